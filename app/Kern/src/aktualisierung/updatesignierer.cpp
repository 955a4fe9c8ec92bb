/*
 * Builds a signed update feed from a package and an Ed25519 private key in PEM form, and derives
 * the matching public key. feed() measures and hashes the package itself, signs the statement from
 * Updatefeed::aussage(), and returns the text only if Updatefeed::lesen() accepts it. Failures
 * come back as short words, some of them shared with the feed reader.
 */
#include "kern/updatesignierer.hpp"

#include "basis/openssl.hpp"

#include <QCryptographicHash>

#include <openssl/pem.h>

#include <algorithm>

namespace telvarin::kern::Updatesignierer {

namespace {

Signierfehler fehler(const char* text) { return Signierfehler{QString::fromLatin1(text)}; }

// The returned handle owns the key. Other key types are refused here, so the callers can rely on
// the fixed Ed25519 sizes of 64 bytes for a signature and 32 for a public key.
boost::system::result<basis::PkeyGriff, Signierfehler> laden(const QByteArray& pem) {
  basis::BioGriff bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
  // No pass phrase is asked for: an encrypted key is unreadable here.
  auto keinePassphrase = [](char*, int, int, void*) { return -1; };
  basis::PkeyGriff schluessel(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, keinePassphrase, nullptr) : nullptr);
  if (!schluessel) return fehler("schluessel_unlesbar");
  if (EVP_PKEY_get_id(schluessel.get()) != EVP_PKEY_ED25519) return fehler("schluessel_art");
  return schluessel;
}

}  // namespace

boost::system::result<QByteArray, Signierfehler> feed(const QByteArray& schluessel, const QByteArray& paket,
                                                      const Angaben& angaben) {
  auto griff = laden(schluessel);
  if (!griff) return griff.error();
  Updateeintrag e;
  e.version = angaben.version;
  // Characters beyond Latin-1 become '?', which is no digit, so such a version is refused here.
  const auto teile = Updatefeed::fassungLesen(angaben.version.toLatin1());
  if (!teile) return Signierfehler{wort(Feedfehler::versionKaputt)};
  e.teile = *teile;
  e.plattform = angaben.plattform;
  e.adresse = angaben.adresse;
  e.laenge = static_cast<std::uint64_t>(paket.size());
  const QByteArray hash = QCryptographicHash::hash(paket, QCryptographicHash::Sha256);
  std::copy(hash.begin(), hash.end(), e.sha256.begin());
  // Also refuses an empty package, since a length of 0 has no valid statement.
  const auto aussage = Updatefeed::aussage(e);
  if (!aussage) return Signierfehler{wort(aussage.error())};

  std::array<unsigned char, 64> signatur{};
  // Goes in as the room available and comes back as the bytes written, hence the comparison after
  // signing.
  std::size_t laenge = signatur.size();
  basis::MdCtxGriff md(EVP_MD_CTX_new());
  // Ed25519 signs the message itself: no digest of its own.
  if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, griff->get()) != 1 ||
      EVP_DigestSign(md.get(), signatur.data(), &laenge, reinterpret_cast<const unsigned char*>(aussage->constData()),
                     static_cast<std::size_t>(aussage->size())) != 1 ||
      laenge != signatur.size()) {
    return fehler("signieren");
  }
  // The 64 bytes become 88 base64 characters, padding included.
  e.signatur = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(signatur.data()), static_cast<qsizetype>(laenge)).toBase64());
  QByteArray text = Updatefeed::schreiben(e);
  // The address, too, must be one the program takes.
  if (const auto zurueck = Updatefeed::lesen(text); !zurueck) return Signierfehler{wort(zurueck.error())};
  // In place: a QByteArray would also convert to the failure's text.
  return boost::system::result<QByteArray, Signierfehler>(boost::system::in_place_value, std::move(text));
}

// Returns the raw 32 key bytes, without PEM or any other wrapping.
boost::system::result<std::array<std::uint8_t, 32>, Signierfehler> oeffentlich(const QByteArray& schluessel) {
  auto griff = laden(schluessel);
  if (!griff) return griff.error();
  std::array<std::uint8_t, 32> k{};
  std::size_t laenge = k.size();
  if (EVP_PKEY_get_raw_public_key(griff->get(), k.data(), &laenge) != 1 || laenge != k.size()) {
    return fehler("schluessel_unlesbar");
  }
  return k;
}

}  // namespace telvarin::kern::Updatesignierer
