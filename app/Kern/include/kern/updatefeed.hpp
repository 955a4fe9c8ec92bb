#pragma once
// The update feed: a short UTF-8 text that names the newest release of one platform.
//
//   telvarin-update 2
//   version=1.4.2
//   plattform=linux-x86_64
//   adresse=https://example.org/Telvarin-1.4.2
//   laenge=12345678
//   sha256=<64 lower-case hex digits: the package's SHA-256>
//   signatur=<base64 of the publisher's Ed25519 signature over the release statement>
//
// Lines end in LF or CRLF; blank lines and unknown keys are skipped; every known key must appear
// exactly once. The version is one to three dot-separated decimal numbers.
//
// The signature covers the release statement (aussage), never the feed text: which version for
// which platform, and exactly which bytes (length and SHA-256). Whoever serves the feed can change
// its lines, but not so that the signature still fits: an older signed package cannot be
// labelled as a newer version, nor one platform's package as another's. Only the address is
// unsigned; the bytes found there must have the signed length and hash.

#include "kern/fassung.hpp"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <boost/system/result.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace telvarin::kern {

enum class Feedfehler {
  zuGross,
  keinKopf,
  zeileKaputt,
  doppelt,
  fehlt,
  versionKaputt,
  plattformKaputt,
  adresseKaputt,
  laengeKaputt,
  pruefsummeKaputt,
  signaturKaputt
};

// "feed_zu_gross", "feed_kopf", "feed_zeile", "feed_doppelt", "feed_fehlt", "feed_version",
// "feed_plattform", "feed_adresse", "feed_laenge", "feed_sha256", "feed_signatur".
QString wort(Feedfehler f);

[[noreturn]] inline void throw_exception_from_error(Feedfehler f, const boost::source_location&) {
  throw std::runtime_error(wort(f).toStdString());
}

using Pruefsumme = std::array<std::uint8_t, 32>;  // SHA-256

struct Updateeintrag {
  QString version;           // as written, for display
  Fassung::Teile teile;      // its numbers; missing ones are 0
  QString plattform;         // the system the package is built for, e.g. "linux-x86_64"
  QUrl adresse;              // https only
  std::uint64_t laenge = 0;  // the package's size in bytes
  Pruefsumme sha256{};       // the package's SHA-256
  QString signatur;          // base64 of the publisher's signature over aussage()
  friend bool operator==(const Updateeintrag&, const Updateeintrag&) = default;
};

namespace Updatefeed {

inline constexpr qsizetype hoechstgroesse = 64 * 1024;
inline constexpr qsizetype plattformHoechstens = 32;

boost::system::result<Updateeintrag, Feedfehler> lesen(const QByteArray& text);
// The feed text of an entry, which lesen() reads back as the same entry when it is a valid one.
QByteArray schreiben(const Updateeintrag& eintrag);

// The release statement the publisher signs, LF after every line:
//
//   telvarin-update-aussage 1
//   version=<major>.<minor>.<bau>     (the numbers, so that "2.0" and "2.0.0" state the same)
//   plattform=<plattform>
//   laenge=<decimal, no leading zero>
//   sha256=<64 lower-case hex digits>
//
// Refused: a platform that is not 1 to 32 of a-z 0-9 . _ - (it could not be read back
// unambiguously), and the length 0.
boost::system::result<QByteArray, Feedfehler> aussage(const Updateeintrag& eintrag);

// One to three dot-separated decimal numbers of at most nine digits each.
std::optional<Fassung::Teile> fassungLesen(QByteArrayView text);
// The platform this program is built for: "linux-" and the processor architecture.
QString eigenePlattform();
// Whether a release is newer than the running one.
bool istNeuer(const Fassung::Teile& angeboten, const Fassung::Teile& laufend);

}  // namespace Updatefeed

}  // namespace telvarin::kern
