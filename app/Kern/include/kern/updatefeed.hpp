#pragma once
// The update feed: a short UTF-8 text that names the newest release.
//
//   telvarin-update 1
//   version=1.4.2
//   adresse=https://example.org/Telvarin-1.4.2
//   laenge=12345678
//   signatur=<base64 of the publisher's Ed25519 signature over the package>
//
// Lines end in LF or CRLF; blank lines and unknown keys are skipped; every known key must appear
// exactly once. The version is one to three dot-separated decimal numbers.

#include "kern/fassung.hpp"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <boost/system/result.hpp>

#include <cstdint>
#include <stdexcept>

namespace telvarin::kern {

enum class Feedfehler { zuGross, keinKopf, zeileKaputt, doppelt, fehlt, versionKaputt, adresseKaputt, laengeKaputt };

// "feed_zu_gross", "feed_kopf", "feed_zeile", "feed_doppelt", "feed_fehlt", "feed_version",
// "feed_adresse", "feed_laenge".
QString wort(Feedfehler f);

[[noreturn]] inline void throw_exception_from_error(Feedfehler f, const boost::source_location&) {
  throw std::runtime_error(wort(f).toStdString());
}

struct Updateeintrag {
  QString version;           // as written, for display
  Fassung::Teile teile;      // its numbers; missing ones are 0
  QUrl adresse;              // https only
  std::uint64_t laenge = 0;  // 0: not announced
  QString signatur;
  friend bool operator==(const Updateeintrag&, const Updateeintrag&) = default;
};

namespace Updatefeed {

inline constexpr qsizetype hoechstgroesse = 64 * 1024;

boost::system::result<Updateeintrag, Feedfehler> lesen(const QByteArray& text);
// Whether a release is newer than the running one.
bool istNeuer(const Fassung::Teile& angeboten, const Fassung::Teile& laufend);

}  // namespace Updatefeed

}  // namespace telvarin::kern
