/*
 * Checks the stored certificate and the memory of known peers. A certificate is generated when its
 * file is missing and must come back from disk with the same fingerprint; a file that exists but
 * cannot be read gives an error and stays as it was, since a silent replacement would change the
 * fingerprint peers have remembered. The text form is pinned down to its line ends, also against a
 * file made by another tool. For peers, pruefen_und_merken compares and stores in one step, and
 * sicherheit_zeile turns its result into the report line. The file tests work in a
 * testhilfe::Ordner of their own.
 */
#include "atomar_schreiben.hpp"
#include "datei_inhalt.hpp"
#include "base64.hpp"
#include "hilfen_zugang.hpp"
#include "zugang/sicherheit.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <regex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace quandel::sicherheit;

using testsupport::inhalt;

TEST(Zertifikat, ErzeugtGespeichertUndWiedergeladenGleicherFingerprint) {
  testhilfe::Ordner o;
  // None of these folders exist yet, so the first call has to create them along with the file.
  const auto pfad = o / "tief/im/ordner/zertifikat.pem";
  const auto erst = zertifikat_laden_oder_erzeugen(pfad);
  ASSERT_TRUE(erst.has_value()) << erst.error().meldung;
  struct stat st {};
  ASSERT_EQ(::stat(pfad.c_str(), &st), 0);
  // The mask leaves the permission bits: the file holds the private key, so its owner alone may
  // read and write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string fp = erst->fingerprint();
  // 31 pairs with a colon and one without make 32 bytes in upper-case hex. The case matters
  // because peers' fingerprints are compared as plain text.
  EXPECT_TRUE(std::regex_match(fp, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")));
  const auto wieder = zertifikat_laden_oder_erzeugen(pfad);
  ASSERT_TRUE(wieder.has_value()) << wieder.error().meldung;
  EXPECT_EQ(wieder->fingerprint(), fp);
  EXPECT_EQ(wieder->ablauf(), erst->ablauf());
  EXPECT_EQ(wieder->zertifikat_der(), erst->zertifikat_der());
  EXPECT_EQ(EVP_PKEY_get_bits(wieder->schluessel()), 256);

  // Without a path every call makes a new one.
  const auto a = zertifikat_optional(std::nullopt);
  // Two layers: the outer value says that nothing failed, the empty inner one that no stored
  // certificate is in use.
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->has_value());
  const auto x = Zertifikat::erzeugen();
  const auto y = Zertifikat::erzeugen();
  ASSERT_TRUE(x && y);
  EXPECT_NE(x->fingerprint(), y->fingerprint());
}

TEST(Zertifikat, Dateiform) {
  const auto z = Zertifikat::erzeugen();
  ASSERT_TRUE(z.has_value());
  const std::string text = z->als_text();
  EXPECT_TRUE(text.starts_with("-----BEGIN EXPIRES-----\r\n"));
  EXPECT_NE(text.find("-----END EXPIRES-----\r\n\n-----BEGIN PRIVATE_KEY-----\r\n"), std::string::npos);
  EXPECT_NE(text.find("-----END PRIVATE_KEY-----\r\n\r\n-----BEGIN CERTIFICATE-----\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("-----END CERTIFICATE-----\r\n"));
  // Every line ends in CR LF apart from the one extra LF after the first block; at most 64 per line.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lf = text.find('\n', pos);
    ASSERT_NE(lf, std::string::npos);
    const bool leer_lf = lf == pos;
    EXPECT_TRUE(leer_lf || text[lf - 1] == '\r');
    // Up to 64 characters and the CR, which lies before the LF and is therefore part of the
    // distance.
    EXPECT_LE(lf - pos, 65u);
    pos = lf + 1;
  }
  // The expiry block holds 8 bytes, least significant first.
  const auto ablauf = quandel::base64::dekodieren(text.substr(25, text.find("\r\n", 25) - 25));
  ASSERT_TRUE(ablauf && ablauf->size() == 8);
  std::uint64_t wert = 0;
  // Runs from the last byte to the first, so byte 0 ends up lowest: bytes 1, 2 and then six zeros
  // give 2 * 256 + 1 = 513.
  for (int i = 7; i >= 0; --i) wert = (wert << 8) | (*ablauf)[static_cast<std::size_t>(i)];
  EXPECT_EQ(wert, z->ablauf());
  EXPECT_EQ(Zertifikat::aus_text(text).value().fingerprint(), z->fingerprint());
}

TEST(Zertifikat, AbgelaufenesZertifikatWirdWeiterGenutzt) {
  // The stored certificate is never renewed, so its recorded expiry must not stop its use.
  const auto z = Zertifikat::erzeugen();
  ASSERT_TRUE(z.has_value());
  std::string text = z->als_text();
  const std::string null_ablauf = quandel::base64::kodieren(std::vector<std::uint8_t>(8, 0));
  // Offset 25 is the begin line's 23 characters plus CR LF. Eight bytes take 12 base64 characters
  // whatever their value, so the zeros cover the old expiry exactly and the rest of the file keeps
  // its place.
  text.replace(25, null_ablauf.size(), null_ablauf);
  testhilfe::Ordner o;
  ASSERT_TRUE(quandel::datei::schreiben_0600(o / "z.pem", text));
  const auto wieder = zertifikat_laden_oder_erzeugen(o / "z.pem");
  ASSERT_TRUE(wieder.has_value()) << wieder.error().meldung;
  EXPECT_EQ(wieder->ablauf(), 0u);
  EXPECT_EQ(wieder->fingerprint(), z->fingerprint());
  // Loading must not write the file back either, neither with a new expiry nor with a new
  // certificate.
  EXPECT_EQ(inhalt(o / "z.pem"), text);
}

TEST(Zertifikat, UnlesbareDateiBleibtUnveraendert) {
  const auto z = Zertifikat::erzeugen();
  ASSERT_TRUE(z.has_value());
  const std::string gut = z->als_text();
  // The first block is the one followed by a bare LF, so the first "\n\n" marks its end. The later
  // gap is CR LF CR LF and does not match. Each piece keeps the gap behind it, which lets the
  // cases below put them together again.
  const auto kopf_ende = gut.find("\n\n") + 2;
  const auto zert_anfang = gut.find("-----BEGIN CERTIFICATE-----");
  const std::string kopf = gut.substr(0, kopf_ende);
  const std::string schluessel = gut.substr(kopf_ende, zert_anfang - kopf_ende);
  const std::string zert = gut.substr(zert_anfang);

  struct Fall {
    const char* name;
    std::string text;
    std::string grund;  // start of the reason, empty: any
  };
  std::string falscher_kopf = kopf;
  // Replaced twice: the first pass changes the begin line, so the second finds the end line. With
  // just one of them changed, the block's two labels would disagree and the case would test
  // something else.
  falscher_kopf.replace(falscher_kopf.find("EXPIRES"), 7, "ABLAUFT");
  falscher_kopf.replace(falscher_kopf.find("EXPIRES"), 7, "ABLAUFT");
  // The swapped case adds a CR LF because the certificate block, last in a good file, has no gap
  // behind it. Cutting 40 characters removes the whole end line, 27 with its CR LF, and some of
  // the body.
  const std::vector<Fall> faelle = {
      {"Blöcke vertauscht", kopf + zert + "\r\n" + schluessel,
       "invalid tag (expected: 'PRIVATE_KEY', got 'CERTIFICATE')"},
      {"falsches Etikett", falscher_kopf + schluessel + zert, "invalid tag (expected: 'EXPIRES', got 'ABLAUFT')"},
      {"kein PEM", "hallo welt\n\nnoch mehr", "can't parse PEM"},
      {"leer", "", "can't parse PEM"},
      {"ohne Zertifikat", kopf + schluessel, "kein CERTIFICATE-Block nach dem Schlüssel"},
      {"abgeschnitten", gut.substr(0, gut.size() - 40), "can't parse PEM"},
  };
  testhilfe::Ordner o;
  for (const auto& f : faelle) {
    const auto pfad = o / "zertifikat.pem";
    ASSERT_TRUE(quandel::datei::schreiben_0600(pfad, f.text).has_value());
    const auto r = zertifikat_laden_oder_erzeugen(pfad);
    ASSERT_FALSE(r.has_value()) << f.name;
    const std::string erwartet = "Zertifikat " + pfad.string() + " nicht lesbar: " + f.grund;
    EXPECT_TRUE(r.error().meldung.starts_with(erwartet)) << f.name << ": " << r.error().meldung;
    // The file must still hold the bad text: the user can then repair it, and the old key is not
    // lost to a newly generated one.
    EXPECT_EQ(inhalt(pfad), f.text) << f.name;
  }
}

TEST(Zertifikat, LesefehlerErzeugtKeinNeues) {
  testhilfe::Ordner o;
  // The path is the folder itself: it exists, but it cannot be read as a file.
  const auto r = zertifikat_laden_oder_erzeugen(o.pfad());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().meldung.starts_with("Zertifikat lesen: " + o.pfad().string() + ": "));

  // A regular file stands where the path below needs a folder.
  ASSERT_TRUE(quandel::datei::schreiben_0600(o / "datei", "x").has_value());
  const auto w = zertifikat_laden_oder_erzeugen(o / "datei/unter/z.pem");
  ASSERT_FALSE(w.has_value());
  // "datei/unter/z.pem": reading fails with ENOTDIR, not "missing", so nothing is generated.
  EXPECT_TRUE(w.error().meldung.starts_with("Zertifikat lesen: ")) << w.error().meldung;
}

TEST(Bekannte, NeuBekanntGeaendert) {
  Bekannte b;
  EXPECT_EQ(pruefen_und_merken(b, "123", "AA:BB", 10).art, Erkennung::Art::Neu);
  EXPECT_EQ(pruefen_und_merken(b, "123", "AA:BB", 20).art, Erkennung::Art::Bekannt);
  EXPECT_EQ(b.gegenstellen.at("123").zuletzt_gesehen, 20u);
  // The new fingerprint replaces the stored one as it is reported, so the change is announced once
  // and the same value counts as known on the next call. The old one is handed back in vorher.
  const auto g = pruefen_und_merken(b, "123", "aa:bb", 30);  // case counts
  EXPECT_EQ(g.art, Erkennung::Art::Geaendert);
  EXPECT_EQ(g.vorher, "AA:BB");
  EXPECT_EQ(pruefen_und_merken(b, "123", "aa:bb", 40).art, Erkennung::Art::Bekannt);
  // Peer names are compared by case too: "ABC" and "abc" are two entries, each new on its first
  // call.
  EXPECT_EQ(pruefen_und_merken(b, "ABC", "aa:bb", 50).art, Erkennung::Art::Neu);
  EXPECT_EQ(pruefen_und_merken(b, "abc", "aa:bb", 50).art, Erkennung::Art::Neu);
}

// A missing result reads the same as a new peer. A changed one still counts as known, so both
// fields say ja, and the earlier fingerprint does not appear in the line.
TEST(Bekannte, SicherheitZeile) {
  EXPECT_EQ(sicherheit_zeile("012345", "AA:BB", std::nullopt),
            "SICHERHEIT sas=012345 fingerprint=AA:BB bekannt=nein fingerprint_geaendert=nein");
  EXPECT_EQ(sicherheit_zeile("012345", "AA:BB", Erkennung{Erkennung::Art::Neu, ""}),
            "SICHERHEIT sas=012345 fingerprint=AA:BB bekannt=nein fingerprint_geaendert=nein");
  EXPECT_EQ(sicherheit_zeile("012345", "AA:BB", Erkennung{Erkennung::Art::Bekannt, ""}),
            "SICHERHEIT sas=012345 fingerprint=AA:BB bekannt=ja fingerprint_geaendert=nein");
  EXPECT_EQ(sicherheit_zeile("012345", "AA:BB", Erkennung{Erkennung::Art::Geaendert, "CC"}),
            "SICHERHEIT sas=012345 fingerprint=AA:BB bekannt=ja fingerprint_geaendert=ja");
}

}  // namespace

namespace {

TEST(Zertifikat, AndersErzeugteDateiGleicherFormWirdGelesen) {
  // Made with the openssl command line (P-256 key as PKCS#8, self-signed certificate) and put
  // together in the file form; it also seeds the certificate fuzzer.
  const char* quelle = std::getenv("TELVARIN_SOURCE_DIR");
  // Run by hand, without the variable, the test is skipped instead of failing over a path it
  // cannot know.
  if (quelle == nullptr) {
    GTEST_SKIP() << "TELVARIN_SOURCE_DIR is set by ctest";
  }
  const auto text = quandel::datei::lesen(fs::path(quelle) / "tests/fuzz/corpus/zertifikat/datei");
  // The outer value stands for a read without error, the inner one for a file that was there.
  ASSERT_TRUE(text.has_value() && text->has_value());
  const auto z = Zertifikat::aus_text(**text);
  ASSERT_TRUE(z.has_value()) << z.error().meldung;
  EXPECT_EQ(z->ablauf(), 1'900'000'000u);
  // Writing it out again must give the same bytes, so key and certificate pass through unchanged
  // although another tool encoded them.
  EXPECT_EQ(z->als_text(), **text);
}

}  // namespace
