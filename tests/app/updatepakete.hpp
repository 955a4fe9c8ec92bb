#pragma once
// The publisher's side for the update tests: a key of their own (RFC 8032's first test key),
// feeds for packages signed with it by the real signer, and the engine's signature check with
// that key in place of the one built into the core.

#include "kern/selbstaktualisierer.hpp"
#include "kern/updatesignierer.hpp"

#include "basis/openssl.hpp"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

namespace telvarin::kern {

inline const QByteArray probeschluessel =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";

// Ed25519 with the test key's public half, answering as quandel_update_signatur_pruefen does.
inline Selbstaktualisierer::Signaturpruefer probepruefer() {
  const auto paar = Updatesignierer::oeffentlich(probeschluessel);
  EXPECT_TRUE(paar);
  const auto schluessel = paar ? *paar : std::array<std::uint8_t, 32>{};
  return [schluessel](const QByteArray& aussage, const QString& signatur) -> std::int32_t {
    const auto roh = QByteArray::fromBase64Encoding(signatur.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!roh || roh.decoded.size() != 64) return -2;
    basis::PkeyGriff k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, schluessel.data(), schluessel.size()));
    basis::MdCtxGriff md(EVP_MD_CTX_new());
    if (!k || !md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, k.get()) != 1) return -2;
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(roh.decoded.constData()), 64,
                            reinterpret_cast<const unsigned char*>(aussage.constData()),
                            static_cast<std::size_t>(aussage.size())) == 1
               ? 0
               : -1;
  };
}

// The feed the publisher writes for paket; an empty text (and a test failure) when it cannot.
inline QByteArray signierterFeed(const QByteArray& paket, const QString& version, const QUrl& adresse,
                                 const QString& plattform = Updatefeed::eigenePlattform()) {
  const auto f = Updatesignierer::feed(probeschluessel, paket, {version, plattform, adresse});
  EXPECT_TRUE(f) << f.error().text.toStdString();
  return f ? *f : QByteArray();
}

// The feed with one of its lines replaced, as whoever serves it can do.
inline QByteArray umgeschrieben(QByteArray feed, const QByteArray& schluessel, const QByteArray& wert) {
  const qsizetype anfang = feed.indexOf('\n' + schluessel + '=');
  EXPECT_GE(anfang, 0) << schluessel.toStdString();
  if (anfang < 0) return feed;
  const qsizetype von = anfang + 2 + schluessel.size();
  return feed.replace(von, feed.indexOf('\n', von) - von, wert);
}

}  // namespace telvarin::kern
