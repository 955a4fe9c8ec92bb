/*
 * Checks the building blocks of access control in memory, without an access file on disk. Typed
 * input is first normalised, then recognised as a kind of access or checked as a code; fixed
 * passwords go through Argon2id to a verifier, and EigeneGeheimnisse picks the material that fits
 * the kind a peer names. Most tests run a table of inputs with the exact result or error text, so
 * a changed message breaks them too. Where chance is involved, a test either feeds in a fixed byte
 * sequence or checks properties that hold for any draw.
 */
#include "hilfen_zugang.hpp"
#include "basis/normierung.hpp"
#include "quandel/zugang/zugang.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using namespace quandel::zugang;
using namespace basis::normierung;
using testhilfe::bytes;
using testhilfe::hex;

TEST(Normierung, Sitzungspasswort) {
  struct Fall {
    std::string ein, aus;
  };
  // Blanks of many sorts vanish wherever they stand, including the zero-width space, the no-break
  // space and the byte order mark. Hyphen, underscore and dot are characters of the input and
  // stay.
  const std::vector<Fall> faelle = {
      {"ABcd 2345", "ABcd2345"},  {"ABcd\u200b2345", "ABcd2345"},
      {"ABcd-2345", "ABcd-2345"}, {"\tAB\u00a0cd\u3000 23\ufeff45\n", "ABcd2345"},
      {"AB_c.d", "AB_c.d"},       {"", ""},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(normiere_sitzungspasswort(f.ein), f.aus) << f.ein;
  }
  EXPECT_EQ(zeichenzahl(normiere_sitzungspasswort("ABcd-2345")), 9u);
}

TEST(Normierung, Geraetenummer) {
  struct Fall {
    std::string ein;
    std::optional<std::string> aus;
  };
  // Nine ASCII digits must remain once the blanks are gone. The last row would leave exactly nine
  // and is still refused, so the raw length is limited as well: its 60 blanks are too many, while
  // the few in the second row pass.
  const std::vector<Fall> faelle = {
      {"123456789", "123456789"},
      {" 123 456\u200b789\n", "123456789"},
      {"12345678", std::nullopt},
      {"1234567890", std::nullopt},
      {"12345678x", std::nullopt},
      {"\uff11\uff12\uff13456789", std::nullopt},  // full-width digits are not ASCII
      {"../../etc", std::nullopt},
      {"", std::nullopt},
      {std::string(900'000, '1'), std::nullopt},
      {"1" + std::string(60, ' ') + "23456789", std::nullopt},
  };
  // The trace is cut to 40 characters because one of the inputs is 900,000 long.
  for (const auto& f : faelle) EXPECT_EQ(geraetenummer(f.ein), f.aus) << f.ein.substr(0, 40);
}

TEST(Normierung, FestesPasswort) {
  EXPECT_EQ(normiere_festes_passwort("  mein Pass  "), "mein Pass");
  // The inner double blank survives; trimming touches the ends alone, where the zero-width space
  // and the line separator U+2028 count as blanks too.
  EXPECT_EQ(normiere_festes_passwort("\u200b mein  Pass\u2028"), "mein  Pass");
  EXPECT_EQ(normiere_festes_passwort("   "), "");
  // A broken UTF-8 byte is kept as it is, never taken for a separator.
  EXPECT_EQ(normiere_festes_passwort(" \xff "), "\xff");
}

TEST(ZugangArt, WoerterErkennen) {
  struct Fall {
    std::string wort;
    std::optional<ZugangArt> art;
  };
  const std::vector<Fall> faelle = {
      {" OTP ", ZugangArt::Code},
      {"Code", ZugangArt::Code},
      {"einmalcode", ZugangArt::Code},
      {"fixed", ZugangArt::Fest},
      {"PassWort", ZugangArt::Fest},
      {"FEST", ZugangArt::Fest},
      {"", std::nullopt},
      {"fest!", std::nullopt},
      {"\u200bfest", std::nullopt},
      {"\u00a0fest\u2003", ZugangArt::Fest},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(parse_zugang_art(f.wort), f.art) << f.wort;
  }
  EXPECT_EQ(wort(ZugangArt::Unbenannt), "unbenannt");
  EXPECT_EQ(wort(Zugang::Beides), "beides");
}

TEST(Einmalcode, GleichverteiltAusDemAlphabet) {
  std::set<char> gesehen;
  for (int i = 0; i < 200; ++i) {
    const std::string c = einmalcode();
    ASSERT_TRUE(ist_gueltiges_sitzungspasswort(c)) << c;
    gesehen.insert(c.begin(), c.end());
  }
  // Each code was found valid, so an equal count means the whole alphabet appeared. With 56
  // characters and 200 * 8 = 1600 draws, the chance that one is missing is about 2 in 10^11, so
  // the test does not fail by bad luck.
  EXPECT_EQ(gesehen.size(), einmalcode_alphabet.size());
}

TEST(Einmalcode, VerwirftWerteImUeberhang) {
  // r = 0 gives index 0; r = 2^64-1 gives 55 but its low half lies in the rejected zone;
  // 0xFF6DB6DB6DB6DB6D is the largest accepted value (index 55) and the next one is rejected;
  // r = 2^63 gives index 28.
  std::vector<std::uint8_t> folge;
  // Appends r with its highest byte first, the order in which the generator must put eight bytes
  // together again: 2^63 becomes 80 followed by seven zero bytes.
  const auto wert = [&](std::uint64_t r) {
    for (int i = 7; i >= 0; --i) folge.push_back(static_cast<std::uint8_t>(r >> (8 * i)));
  };
  wert(0);
  wert(~0ull);
  wert(0xFF6DB6DB6DB6DB6Dull);
  wert(0xFF6DB6DB6DB6DB6Eull);
  wert(0x8000000000000000ull);
  for (int i = 0; i < 5; ++i) wert(0);
  // Traced through: 0 gives "A", the second value is dropped, the third gives "9", the fourth is
  // dropped, 2^63 gives "e", and the five zeros fill up to eight characters. Ten values are used
  // for eight characters.
  EXPECT_EQ(einmalcode(testhilfe::folge(folge)), "A9eAAAAA");
}

// A valid code has exactly eight characters, all from the alphabet. The refused ones are a
// character short, a character long, or end in I, é or 0.
TEST(Einmalcode, GueltigkeitPruefen) {
  EXPECT_TRUE(ist_gueltiges_sitzungspasswort("abcdefgh"));
  EXPECT_FALSE(ist_gueltiges_sitzungspasswort("ABCDEFGI"));
  EXPECT_FALSE(ist_gueltiges_sitzungspasswort("abcdefg"));
  EXPECT_FALSE(ist_gueltiges_sitzungspasswort("abcdefghj"));
  EXPECT_FALSE(ist_gueltiges_sitzungspasswort("abcdefg\u00e9"));
  EXPECT_FALSE(ist_gueltiges_sitzungspasswort("abcdefg0"));
}

TEST(Hex, KodierenUndDekodieren) {
  EXPECT_EQ(hex_kodieren(hex("00ff10ab")), "00ff10ab");
  // Both cases are read, but writing gives lower case, so text with capitals does not come back
  // unchanged.
  EXPECT_EQ(hex_dekodieren("00FF10aB").value(), hex("00ff10ab"));
  EXPECT_TRUE(hex_dekodieren("").value().empty());
  EXPECT_EQ(hex_dekodieren("0G").error().meldung, "ungültiges Hex-Zeichen");
  EXPECT_EQ(hex_dekodieren("abc").error().meldung, "Hex-Zeichenkette ungerader Länge");
}

// Uses the detail function because the vector needs a secret and associated data, which the
// argon2id_ableiten called in the tests below does not take.
TEST(Argon2id, Rfc9106Testvektor) {
  // RFC 9106, section 5.3: Argon2id v0x13, m = 32, t = 3, p = 4 with secret and associated data.
  const auto tag = quandel::zugang::detail::argon2id_ableiten_mit(
      std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(16, 2), std::vector<std::uint8_t>(8, 3),
      std::vector<std::uint8_t>(12, 4), 32, 3, 4);
  ASSERT_TRUE(tag.has_value()) << tag.error().meldung;
  EXPECT_EQ(testhilfe::hex_von(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, KostenWerdenVorherGeprueft) {
  struct Fall {
    std::uint32_t m, t, p;
    std::string meldung;
  };
  // Argon2 wants 8 KiB for each lane, so 7 is too little for one lane and 15 for two. Its own
  // limits are checked before the tighter ones here: the row with 2^24 lanes also breaks the
  // memory bound and the bound of 64 lanes, yet reports "Too many lanes". The last row takes 1024
  // KiB because 65 lanes need at least 520.
  const std::vector<Fall> faelle = {
      {7, 1, 1, "Argon2-Parameter ungültig: Memory cost is too small"},
      {15, 1, 2, "Argon2-Parameter ungültig: Memory cost is too small"},
      {64, 0, 1, "Argon2-Parameter ungültig: Time cost is too small"},
      {64, 1, 0, "Argon2-Parameter ungültig: Too few lanes"},
      {0xFFFFFFFFu, 1, 1u << 24, "Argon2-Parameter ungültig: Too many lanes"},
      // Costs a planted file could use to exhaust the machine are refused before any allocation.
      {argon2_max_m_kib + 1, 1, 1,
       "Argon2-Parameter ungültig: Speicherkosten 4194305 KiB über der Grenze von 4194304 KiB"},
      {64, 65, 1, "Argon2-Parameter ungültig: Zeitkosten 65 über der Grenze von 64"},
      {1024, 1, 65, "Argon2-Parameter ungültig: Parallelität 65 über der Grenze von 64"},
  };
  for (const auto& f : faelle) {
    const auto r = argon2id_ableiten(bytes("pw"), std::vector<std::uint8_t>(16, 1), f.m, f.t, f.p);
    ASSERT_FALSE(r.has_value()) << f.m << "/" << f.t << "/" << f.p;
    EXPECT_EQ(r.error().meldung, f.meldung);
  }
  // The salt is not among the parameters checked beforehand, so 7 bytes fail in the derivation
  // itself, with a different opening of the message. The next length, 8, is accepted.
  const auto kurz = argon2id_ableiten(bytes("pw"), std::vector<std::uint8_t>(7, 1), 64, 1, 1);
  ASSERT_FALSE(kurz.has_value());
  EXPECT_EQ(kurz.error().meldung, "Argon2id-Ableitung fehlgeschlagen: Salt is too short");
  EXPECT_TRUE(argon2id_ableiten(bytes("pw"), std::vector<std::uint8_t>(8, 1), 64, 1, 1).has_value());
}

TEST(ZugangDatei, NeuUndVerifier) {
  const auto a = ZugangDatei::neu(bytes("mein Pass"));
  const auto b = ZugangDatei::neu(bytes("mein Pass"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->version, 1u);
  EXPECT_EQ(a->m_cost, 19456u);
  EXPECT_EQ(a->t_cost, 2u);
  EXPECT_EQ(a->p_cost, 1u);
  EXPECT_TRUE(std::regex_match(a->salt_hex, std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(a->w_hex, std::regex("[0-9a-f]{64}")));
  // A new salt is drawn for each file, so the same password gives different verifiers.
  EXPECT_NE(a->salt_hex, b->salt_hex);
  EXPECT_NE(a->w_hex, b->w_hex);
  // The verifier is Argon2id of the password with the file's own salt and costs.
  const auto salt = hex_dekodieren(a->salt_hex).value();
  EXPECT_EQ(argon2id_ableiten(bytes("mein Pass"), salt, 19456, 2, 1).value(), a->w().value());
  EXPECT_EQ(ZugangDatei::neu({}).error().meldung, "leeres Passwort — QUANDEL_ZUGANG_PASS setzen");

  ZugangDatei leer = *a;
  leer.w_hex = "";
  EXPECT_EQ(leer.w().error().meldung, "w hat 0 Bytes, erwartet 32");
  leer.w_hex = "zz";
  // "zz" would be one byte long, yet the message is about the character: decoding comes before the
  // length check.
  EXPECT_EQ(leer.w().error().meldung, "ungültiges Hex-Zeichen");
}

TEST(Identitaet, ArtHinUndZurueck) {
  EXPECT_EQ(identitaet_mit_art("123456789", ZugangArt::Unbenannt), "123456789");
  // The literal is split after \x1f because a hex escape takes in as many hex digits as follow;
  // written in one piece, the "fe" of "fest" would become part of it.
  EXPECT_EQ(identitaet_mit_art("123456789", ZugangArt::Fest),
            "123456789\x1f"
            "fest");
  struct Fall {
    std::string identitaet, id;
    ZugangArt art;
  };
  // The kind is recognised just when exactly one separator is followed by "fest" or "code" in
  // lower case and nothing else. In any other case the whole string, separator included, stays the
  // id and the kind is Unbenannt, so no part of it is lost.
  const std::vector<Fall> faelle = {
      {"123456789\x1f"
       "fest",
       "123456789", ZugangArt::Fest},
      {"123456789\x1f"
       "code",
       "123456789", ZugangArt::Code},
      {"123456789\x1f"
       "FEST",
       "123456789\x1f"
       "FEST",
       ZugangArt::Unbenannt},
      {"123456789\x1f"
       "fest ",
       "123456789\x1f"
       "fest ",
       ZugangArt::Unbenannt},
      {"123456789\x1f", "123456789\x1f", ZugangArt::Unbenannt},
      {"1\x1f"
       "fest\x1f"
       "code",
       "1\x1f"
       "fest\x1f"
       "code",
       ZugangArt::Unbenannt},
      {"123456789", "123456789", ZugangArt::Unbenannt},
  };
  for (const auto& f : faelle) {
    const auto [id, art] = art_aus_identitaet(f.identitaet);
    EXPECT_EQ(id, f.id);
    EXPECT_EQ(art, f.art);
  }
}

TEST(Anzeige, MaskiertUndKennung) {
  EXPECT_EQ(maskiert("abcdefgh"), "********");
  // One star stands for one character, not one byte: é takes two bytes in UTF-8.
  EXPECT_EQ(maskiert("\u00e9"), "*");
  const auto k1 = kennung(bytes("abcdefgh"));
  EXPECT_EQ(k1, kennung(bytes("abcdefgh")));
  // The two inputs differ in the last letter alone, and that must be enough to change the 16 hex
  // digits.
  EXPECT_NE(k1, kennung(bytes("abcdefgj")));
  EXPECT_TRUE(std::regex_match(k1, std::regex("[0-9a-f]{16}")));
}

TEST(EigeneGeheimnisse, KonstruktorenUndMaterial) {
  EXPECT_EQ(EigeneGeheimnisse::aus_passwort({}).error().meldung, "leeres Passwort — QUANDEL_ZUGANG_PASS setzen");
  EXPECT_EQ(EigeneGeheimnisse::getippt(ZugangArt::Code, {}).error().meldung,
            "leeres Geheimnis — QUANDEL_ZUGANG_PASS setzen");
  // C3 opens a two-byte UTF-8 character whose second byte is missing here.
  EXPECT_EQ(EigeneGeheimnisse::getippt(ZugangArt::Code, std::vector<std::uint8_t>{0x61, 0xC3}).error().meldung,
            "getipptes Sitzungspasswort ist kein gültiges UTF-8");

  const auto code = EigeneGeheimnisse::getippt(ZugangArt::Code, bytes("abcdefgh")).value();
  EXPECT_EQ(code.zugang, Zugang::Begleitet);
  EXPECT_EQ(code.pake_material(ZugangArt::Code), bytes("abcdefgh"));
  // When the peer names no kind, the one secret that exists is used. Naming a kind for which there
  // is no secret gives nullopt and not the other secret.
  EXPECT_EQ(code.pake_material(ZugangArt::Unbenannt), bytes("abcdefgh"));
  EXPECT_EQ(code.pake_material(ZugangArt::Fest), std::nullopt);

  const auto fest = EigeneGeheimnisse::getippt(ZugangArt::Fest, bytes("wwww")).value();
  EXPECT_EQ(fest.zugang, Zugang::Unbeaufsichtigt);
  // The typed bytes are passed on as they are: four bytes are accepted, with none of the 32-byte
  // check that ZugangDatei::w() makes.
  EXPECT_EQ(fest.pake_material(ZugangArt::Fest), bytes("wwww"));
  EXPECT_EQ(fest.pake_material(ZugangArt::Code), std::nullopt);

  EigeneGeheimnisse beides;
  beides.verifier = bytes("w");
  beides.einmalcode = "abcdefgh";
  beides.zugang = Zugang::Beides;
  // With both secrets present, an unnamed kind gets the verifier; the code has to be asked for by
  // name.
  EXPECT_EQ(beides.pake_material(ZugangArt::Unbenannt), bytes("w"));
  EXPECT_EQ(beides.pake_material(ZugangArt::Code), bytes("abcdefgh"));
}

}  // namespace
