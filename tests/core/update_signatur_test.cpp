/*
 * Checks Ed25519 signature verification against published vectors, and the base64 text that
 * carries the signature. Helpers turn hex into keys and signature text, which the tests pass to
 * pruefen_mit with a key they choose; pruefen takes no key. The expected errors split in two:
 * Unlesbar when the text or the key cannot be turned into usable values, PasstNicht when both can
 * but the signature does not verify. The tests share just the constant vector table, so their
 * order does not matter.
 */
#include "base64.hpp"
#include "hilfen_zugang.hpp"
#include "quandel/update_signatur.hpp"

#include <gtest/gtest.h>

namespace {

namespace us = quandel::update_signatur;
using testhilfe::hex;

// Copies by the length of the hex text, so h must not decode to more bytes than the key holds;
// bytes a shorter text leaves out stay zero.
us::Schluessel schluessel(std::string_view h) {
  us::Schluessel k{};
  const auto b = hex(h);
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

struct Rfc8032 {
  const char* name;
  const char* schluessel;
  const char* daten;
  const char* signatur;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Rfc8032 rfc8032[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "027beceea1ec40a"},
};

std::string b64(std::string_view h) { return quandel::base64::kodieren(hex(h)); }

TEST(UpdateSignatur, Rfc8032VektorenGelten) {
  for (const auto& v : rfc8032) {
    const auto daten = hex(v.daten);
    EXPECT_TRUE(us::pruefen_mit(schluessel(v.schluessel), daten, b64(v.signatur)).has_value()) << v.name;
    // A signature for other data, or with one data byte changed, does not fit.
    auto andere = daten;
    // Appending works for TEST 1 too, whose data is empty and has no byte to change.
    andere.push_back(0);
    EXPECT_EQ(us::pruefen_mit(schluessel(v.schluessel), andere, b64(v.signatur)).error(), us::Fehler::PasstNicht)
        << v.name;
  }
  auto daten = hex("af82");
  daten[1] ^= 1;
  EXPECT_EQ(us::pruefen_mit(schluessel(rfc8032[2].schluessel), daten, b64(rfc8032[2].signatur)).error(),
            us::Fehler::PasstNicht);
}

TEST(UpdateSignatur, TextformUndLaenge) {
  const auto& v = rfc8032[1];
  const auto k = schluessel(v.schluessel);
  const auto daten = hex(v.daten);
  const std::string sig = b64(v.signatur);
  // 64 bytes are 21 groups of three and one byte over: 22 * 4 = 88 characters, the last two
  // padding. The cuts at 85 and 86 below rely on this.
  ASSERT_EQ(sig.size(), 88u);
  ASSERT_EQ(sig.substr(86), "==");

  std::string url = sig;
  for (auto& c : url) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  ASSERT_NE(url, sig) << "the vector must contain + or / for this case";

  struct Fall {
    const char* name;
    std::string text;
    bool gilt;
  };
  // Whitespace is accepted around the text but not inside it. Some bad texts keep the valid length
  // of 88, so a length check alone would miss them: three = signs, a = in place of a character,
  // and 65 bytes, which encode as 22 * 4 = 88.
  const std::vector<Fall> faelle = {
      {"Zeilenende am Schluss", sig + "\n", true},
      {"Leerraum ringsum", " \t" + sig + "\r\n ", true},
      {"in zwei Zeilen", sig.substr(0, 40) + "\n" + sig.substr(40), false},
      {"ohne Auffüllung", sig.substr(0, 86), false},
      {"drei =", sig.substr(0, 85) + "===", false},
      {"= in der Mitte", sig.substr(0, 40) + "=" + sig.substr(41), false},
      {"URL-Alphabet", url, false},
      {"leer", "", false},
      {"nur Leerraum", "  \n", false},
      {"63 Bytes", b64(std::string(v.signatur).substr(0, 126)), false},
      {"65 Bytes", b64(std::string(v.signatur) + "00"), false},
  };
  for (const auto& f : faelle) {
    const auto r = us::pruefen_mit(k, daten, f.text);
    if (f.gilt) {
      EXPECT_TRUE(r.has_value()) << f.name;
    } else {
      ASSERT_FALSE(r.has_value()) << f.name;
      EXPECT_EQ(r.error(), us::Fehler::Unlesbar) << f.name;
    }
  }
}

TEST(UpdateSignatur, StrengePruefung) {
  const auto& v = rfc8032[1];
  const auto daten = hex(v.daten);
  // 64 bytes of any content that do not verify.
  EXPECT_EQ(us::pruefen_mit(schluessel(v.schluessel), daten, b64(std::string(128, '7'))).error(),
            us::Fehler::PasstNicht);

  // S + L: the same signature with a non-canonical scalar, which lax verifiers accept.
  auto sig = hex(v.signatur);
  // The group order L, lowest byte first, as S is stored in bytes 32 to 63 of the signature.
  // Adding it leaves S times the base point unchanged, so the equation still holds and the refusal
  // has to come from a range check on S.
  const auto l = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned uebertrag = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // At most 255 + 255 + 1 = 511, so the carry is 0 or 1.
    const unsigned s = sig[32 + i] + l[i] + uebertrag;
    sig[32 + i] = static_cast<std::uint8_t>(s);
    uebertrag = s >> 8;
  }
  EXPECT_EQ(us::pruefen_mit(schluessel(v.schluessel), daten, quandel::base64::kodieren(sig)).error(),
            us::Fehler::PasstNicht);

  // A small-order key (the neutral element) with a signature whose R is small-order too.
  const auto neutral = schluessel("0100000000000000000000000000000000000000000000000000000000000000");
  // R is the neutral element and S is 0, so with the neutral key the equation holds whatever the
  // data; arithmetic alone would accept it.
  const std::string klein =
      b64("0100000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(us::pruefen_mit(neutral, daten, klein).error(), us::Fehler::PasstNicht);

  // A key that is not a point of the curve cannot be built: unreadable.
  us::Schluessel kein_punkt{};
  kein_punkt[0] = 2;
  EXPECT_EQ(us::pruefen_mit(kein_punkt, daten, b64(v.signatur)).error(), us::Fehler::Unlesbar);
}

TEST(UpdateSignatur, EingebauterSchluessel) {
  // This signature is valid for this data under the TEST 2 key, so the refusal shows that pruefen
  // checks against another key.
  EXPECT_EQ(us::pruefen(hex("72"), b64(rfc8032[1].signatur)).error(), us::Fehler::PasstNicht);
  EXPECT_EQ(us::pruefen({}, "kein base64!").error(), us::Fehler::Unlesbar);
  EXPECT_EQ(us::text(us::Fehler::Unlesbar), "Signatur unlesbar (kein base64 oder nicht 64 Bytes)");
  EXPECT_EQ(us::text(us::Fehler::PasstNicht), "Signatur passt nicht zu den Daten");
}

TEST(Base64, HinUndZurueck) {
  // Lengths 0 to 7 cover the three remainders modulo 3, hence endings with no, one and two =
  // signs.
  for (std::size_t n = 0; n < 8; ++n) {
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(0xF0 + i * 7);
    const auto text = quandel::base64::kodieren(d);
    EXPECT_EQ(text.size() % 4, 0u);
    if (n == 0) {
      EXPECT_FALSE(quandel::base64::dekodieren(text).has_value());  // the empty text is refused
    } else {
      EXPECT_EQ(quandel::base64::dekodieren(text), d) << text;
    }
  }
  EXPECT_EQ(quandel::base64::kodieren(testhilfe::bytes("foobar")), "Zm9vYmFy");
  EXPECT_EQ(quandel::base64::dekodieren("Zm8="), testhilfe::bytes("fo"));
  // Bits left over by a shortened last group are not looked at.
  EXPECT_EQ(quandel::base64::dekodieren("Zm9="), testhilfe::bytes("fo"));
}

}  // namespace
