#pragma once
// The publisher's side of the update feed: makes the feed that names a package, with the release
// statement (version, platform, the package's length and SHA-256) signed by the publisher's
// Ed25519 key. The program itself only reads feeds; the command-line program updatesignierer
// signs with this.

#include "kern/updatefeed.hpp"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <boost/system/result.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace telvarin::kern {

// "schluessel_unlesbar" (no PEM private key, or one with a pass phrase), "schluessel_art" (not
// Ed25519), "signieren", or the word of the feed's field that cannot be stated (wort(Feedfehler)).
struct Signierfehler {
  QString text;
  friend bool operator==(const Signierfehler&, const Signierfehler&) = default;
};

[[noreturn]] inline void throw_exception_from_error(const Signierfehler& f, const boost::source_location&) {
  throw std::runtime_error(f.text.toStdString());
}

namespace Updatesignierer {

struct Angaben {
  QString version;    // one to three dot-separated numbers, as the feed shows it
  QString plattform;  // the system the package is built for, e.g. "linux-x86_64"
  QUrl adresse;       // where the package will lie (https)
};

// The feed for the package. schluessel: a PEM private key of type Ed25519, as
// "openssl genpkey -algorithm ed25519" writes it. Only a feed that the program reads is made.
boost::system::result<QByteArray, Signierfehler> feed(const QByteArray& schluessel, const QByteArray& paket,
                                                      const Angaben& angaben);
// The key's public half: the 32 bytes the core builds in as the publisher's key.
boost::system::result<std::array<std::uint8_t, 32>, Signierfehler> oeffentlich(const QByteArray& schluessel);

}  // namespace Updatesignierer

}  // namespace telvarin::kern
