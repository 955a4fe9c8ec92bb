/*
 * Checks the access file on disk and the secrets taken from it: saving and loading a ZugangDatei,
 * choosing its path, building the host's own secrets and deriving the client's fixed verifier. One
 * sample record and its exact JSON text serve several tests: the round trip compares against both,
 * the error cases edit the text, and the tests of the host's secrets save the record first. Tests
 * that touch the disk work in a testhilfe::Ordner of their own. The path rules depend on the
 * process environment, so they run in a fixture that puts it back afterwards.
 */
#include "atomar_schreiben.hpp"
#include "datei_inhalt.hpp"
#include "hilfen_zugang.hpp"
#include "quandel/zugang/zugang.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace quandel::zugang;
using testhilfe::bytes;

// w_hex simply counts from 00 to 1f. It has the 32 bytes that w() demands but belongs to no
// password, so it serves for comparing and not for deriving. The order of the values is also the
// order of the array form read further down.
const ZugangDatei beispiel{1,     "00112233445566778899aabbccddeeff",
                           19456, 2,
                           1,     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"};

// Compared byte for byte with the saved file, so the indent, the key order and the missing newline
// at the end all count.
const char* const beispiel_text =
    "{\n"
    "  \"version\": 1,\n"
    "  \"salt_hex\": \"00112233445566778899aabbccddeeff\",\n"
    "  \"m_cost\": 19456,\n"
    "  \"t_cost\": 2,\n"
    "  \"p_cost\": 1,\n"
    "  \"w_hex\": \"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\"\n"
    "}";

using testsupport::inhalt;

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper but not the
// calling test.
void schreibe(const fs::path& p, std::string_view text) { ASSERT_TRUE(quandel::datei::schreiben_0600(p, text)); }

// Compares field by field, so a field added to ZugangDatei must be added here too, or a difference
// in it goes unnoticed.
bool gleich(const ZugangDatei& a, const ZugangDatei& b) {
  return a.version == b.version && a.salt_hex == b.salt_hex && a.m_cost == b.m_cost && a.t_cost == b.t_cost &&
         a.p_cost == b.p_cost && a.w_hex == b.w_hex;
}

TEST(Zugangsdatei, ByteGenauMitModus0600UndZurueck) {
  testhilfe::Ordner o;
  // Neither "neu" nor "ordner" exists yet, so speichern has to create both levels.
  const auto pfad = o / "neu/ordner/zugang.json";
  ASSERT_TRUE(beispiel.speichern(pfad).has_value());
  EXPECT_EQ(inhalt(pfad), beispiel_text);
  struct stat st {};
  ASSERT_EQ(::stat(pfad.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto gelesen = ZugangDatei::laden(pfad);
  ASSERT_TRUE(gelesen.has_value()) << gelesen.error().meldung;
  EXPECT_TRUE(gleich(*gelesen, beispiel));

  ::chmod(pfad.c_str(), 0644);
  // The file now stands at 0644. Saving over it must give 0600 again, so the mode may not be taken
  // over from the file being replaced.
  ASSERT_TRUE(beispiel.speichern(pfad).has_value());
  ASSERT_EQ(::stat(pfad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(beispiel.speichern(o / "bloss.json").has_value());
}

TEST(Zugangsdatei, AndereFormenWerdenGelesen) {
  testhilfe::Ordner o;
  // The first text has another key order and an unknown key, which is skipped. The second has no
  // keys at all: its values are assigned by position.
  const std::vector<std::string> texte = {
      R"({"w_hex":"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f","p_cost":1,"t_cost":2,)"
      R"("m_cost":19456,"salt_hex":"00112233445566778899aabbccddeeff","version":1,"extra":[true]})",
      R"([1,"00112233445566778899aabbccddeeff",19456,2,1,"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"])",
  };
  for (const auto& t : texte) {
    schreibe(o / "z.json", t);
    const auto d = ZugangDatei::laden(o / "z.json");
    ASSERT_TRUE(d.has_value()) << t << ": " << d.error().meldung;
    EXPECT_TRUE(gleich(*d, beispiel)) << t;
  }
  // Hex strings are not judged when reading; the verifier length is checked where it is used.
  schreibe(o / "z.json", R"({"version":1,"salt_hex":"xyz","m_cost":1,"t_cost":0,"p_cost":0,"w_hex":""})");
  const auto d = ZugangDatei::laden(o / "z.json");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->w().error().meldung, "w hat 0 Bytes, erwartet 32");
}

TEST(Zugangsdatei, FehlerDerTeile) {
  testhilfe::Ordner o;
  const auto pfad = o / "z.json";
  struct Fall {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::string meldung;
    // Tells failures with an underlying cause, from reading the file or parsing the JSON, from the
    // refused version number, which is well-formed and has no cause beneath it.
    bool mit_ursache;
  };
  const std::string json_meldung = "Zugangsdatei ist kein gültiges JSON: " + pfad.string();
  // Offset 15 in the sample text is the digit of the version: two characters for the first line,
  // then thirteen for the indent, the key, the colon and the space. 4294967296 is 2^32, one more
  // than 32 bits hold, so it counts as bad JSON and not as an unsupported version. A cut after 60
  // characters falls inside the salt string.
  const std::vector<Fall> faelle = {
      {"fehlt", std::nullopt, "Zugangsdatei lesen: " + pfad.string(), true},
      {"Version 2", std::string(beispiel_text).replace(15, 1, "2"),
       "Zugangsdatei-Version 2 nicht unterstützt (erwartet 1)", false},
      {"ohne version", R"({"salt_hex":"00","m_cost":8,"t_cost":1,"p_cost":1,"w_hex":""})", json_meldung, true},
      {"Version über 32 Bit", std::string(beispiel_text).replace(15, 1, "4294967296"), json_meldung, true},
      {"abgeschnitten", std::string(beispiel_text).substr(0, 60), json_meldung, true},
      {"zu lang", std::string(beispiel_text) + "\n{}", json_meldung, true},
      {"negative Kosten", std::string(beispiel_text).replace(std::string(beispiel_text).find("19456"), 5, "-1"),
       json_meldung, true},
  };
  for (const auto& f : faelle) {
    // Clears what the previous row wrote; without it the row that has no text would find an old
    // file.
    std::filesystem::remove(pfad);
    if (f.text) schreibe(pfad, *f.text);
    const auto r = ZugangDatei::laden(pfad);
    ASSERT_FALSE(r.has_value()) << f.name;
    EXPECT_EQ(r.error().meldung, f.meldung) << f.name;
    EXPECT_EQ(r.error().ursache.has_value(), f.mit_ursache) << f.name;
  }
  schreibe(pfad, R"({"salt_hex":"00","m_cost":8,"t_cost":1,"p_cost":1,"w_hex":""})");
  // The message names just the file, so the parser's reason has to be looked up in ursache.
  EXPECT_NE(ZugangDatei::laden(pfad).error().ursache->find("missing field `version`"), std::string::npos);
}

TEST(Zugangsdatei, SchreibfehlerNenntDenPfad) {
  testhilfe::Ordner o;
  // A plain file stands where the target needs a folder. Creating that folder fails, and the
  // message names the folder, not the file to be written.
  schreibe(o / "datei", "x");
  const auto r = beispiel.speichern(o / "datei/z.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().meldung, "Verzeichnis anlegen: " + (o / "datei").string());
  const auto w = beispiel.speichern(o.pfad());  // a folder stands at the path: the rename fails
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().meldung, "Zugangsdatei schreiben: " + o.pfad().string());
  EXPECT_TRUE(w.error().ursache.has_value());
}

// The environment belongs to the whole process, so a change left behind by one test would reach
// those run after it.
class ZugangsdateiPfad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"QUANDEL_ZUGANG_DATEI", "HOME"}) {
      // The value is copied into a string because a later setenv may invalidate the pointer from
      // getenv. A variable that is not set gets no entry.
      if (const char* v = std::getenv(n)) alt_.emplace_back(n, v);
    }
  }
  // Both variables are removed before the saved ones are set again. One that did not exist at the
  // start has no entry in alt_ and so ends up unset once more.
  void TearDown() override {
    ::unsetenv("QUANDEL_ZUGANG_DATEI");
    ::unsetenv("HOME");
    for (const auto& [n, v] : alt_) ::setenv(n.c_str(), v.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> alt_;
};

TEST_F(ZugangsdateiPfad, Regeln) {
  ::setenv("QUANDEL_ZUGANG_DATEI", "/env/z.json", 1);
  ::setenv("HOME", "/home/h", 1);
  // The order of precedence is the given path, then QUANDEL_ZUGANG_DATEI, then HOME; each check
  // below takes one source away.
  EXPECT_EQ(zugang_datei_pfad("/given.json"), "/given.json");
  EXPECT_EQ(zugang_datei_pfad(std::nullopt), "/env/z.json");
  ::setenv("QUANDEL_ZUGANG_DATEI", "", 1);
  // A variable that is set but empty still decides and gives an empty path. The default under HOME
  // is reached only when it is unset.
  EXPECT_EQ(zugang_datei_pfad(std::nullopt), "");
  ::unsetenv("QUANDEL_ZUGANG_DATEI");
  EXPECT_EQ(zugang_datei_pfad(std::nullopt), "/home/h/.config/telvarin/zugang.json");
  ::setenv("HOME", "/home/\xff", 1);
  // The byte ff cannot occur in UTF-8. Such a HOME is treated like a missing one, and the path
  // starts at the current folder.
  EXPECT_EQ(zugang_datei_pfad(std::nullopt), "./.config/telvarin/zugang.json");
  ::unsetenv("HOME");
  EXPECT_EQ(zugang_datei_pfad(std::nullopt), "./.config/telvarin/zugang.json");
}

TEST(EigeneGeheimnisse, NeuMitCode) {
  testhilfe::Ordner o;
  const auto pfad = o / "zugang.json";
  // Begleitet needs no access file.
  const auto b = EigeneGeheimnisse::neu_mit_code(Zugang::Begleitet, pfad, "abcdefgh");
  ASSERT_TRUE(b.has_value());
  // uebernommen says whether the code passed in was used.
  EXPECT_TRUE(b->uebernommen);
  EXPECT_EQ(b->geheimnisse.einmalcode, "abcdefgh");
  EXPECT_FALSE(b->geheimnisse.verifier.has_value());

  // Both of these kinds need the verifier from the file, so a missing file fails the whole call.
  for (const auto z : {Zugang::Unbeaufsichtigt, Zugang::Beides}) {
    const auto r = EigeneGeheimnisse::neu_mit_code(z, pfad, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().meldung, "Zugangsdatei lesen: " + pfad.string());
  }
  ASSERT_TRUE(beispiel.speichern(pfad).has_value());
  // The "0" is not in the code alphabet, so the wish is dropped without an error and a valid code
  // is drawn from the given random source.
  const auto beides = EigeneGeheimnisse::neu_mit_code(Zugang::Beides, pfad, "abcdefg0", testhilfe::fester_zufall(9));
  ASSERT_TRUE(beides.has_value());
  EXPECT_FALSE(beides->uebernommen);
  ASSERT_TRUE(beides->geheimnisse.einmalcode.has_value());
  EXPECT_NE(*beides->geheimnisse.einmalcode, "abcdefg0");
  EXPECT_TRUE(ist_gueltiges_sitzungspasswort(*beides->geheimnisse.einmalcode));
  EXPECT_EQ(testhilfe::hex_von(*beides->geheimnisse.verifier), beispiel.w_hex);

  // The wished code is valid here, but this kind of access has no one-time code, so it is left
  // unused.
  const auto fest = EigeneGeheimnisse::neu_mit_code(Zugang::Unbeaufsichtigt, pfad, "abcdefgh");
  ASSERT_TRUE(fest.has_value());
  EXPECT_FALSE(fest->geheimnisse.einmalcode.has_value());
  EXPECT_FALSE(fest->uebernommen);
}

TEST(ClientZugang, CodeUndFestesPasswort) {
  const auto code = client_zugang("code", " ABcd 2345\u200b");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->art, ZugangArt::Code);
  // In a code, separators go wherever they stand, and upper and lower case stay. The fixed
  // password below loses just the blanks at its ends: "  mein Pass  " keeps the one in the middle.
  EXPECT_EQ(code->bytes, bytes("ABcd2345"));
  const std::string leer = "QUANDEL_ZUGANG_PASS ist leer — festes Passwort bzw. Einmalcode setzen und erneut versuchen";
  EXPECT_EQ(client_zugang("code", " \u200b ").error().meldung, leer);
  // Input that is empty once the separators are gone gives the same message as an empty variable.
  EXPECT_EQ(client_zugang("fest", "   ").error().meldung, leer);
  // A fixed password needs no file here: the verifier is made once the host names salt and costs.
  const auto fest = client_zugang("fest", "  mein Pass  ");
  ASSERT_TRUE(fest.has_value());
  EXPECT_EQ(fest->art, ZugangArt::Fest);
  EXPECT_EQ(fest->bytes, bytes("mein Pass"));
}

TEST(ClientZugang, FesterVerifierAusDenAngabenDesHosts) {
  testhilfe::Ordner o;
  const auto pfad = o / "zugang.json";
  const auto host = ZugangDatei::neu(bytes("mein Pass"));
  ASSERT_TRUE(host.has_value());
  const auto vom_host = host->ableitung().value();
  // Same password as for host but a new random salt, so the two w_hex values differ. That shows
  // which salt and costs a verifier was really made with.
  const auto andere = ZugangDatei::neu(bytes("mein Pass")).value();

  struct Fall {
    std::string name;
    std::optional<Ableitung> angaben;
    std::optional<ZugangDatei> lokale_datei;
    std::string erwartet;  // the verifier's hex, or the start of the error
  };
  // Builds details as a peer might send them: the salt is a run of equal bytes whose length is
  // free to choose, 16 by default.
  auto kosten = [&](std::uint32_t m, std::uint32_t t, std::uint32_t p, std::size_t salt = 16) {
    return Ableitung{std::vector<std::uint8_t>(salt, 7), m, t, p};
  };
  const std::string abgelehnt = "Argon2-Kosten der Gegenstelle abgelehnt: ";
  // The bounds for a peer are 1048576 KiB, 16 passes, 16 lanes and 64 salt bytes, and the rows
  // exceed one each. The row with 17 lanes asks for 64 * 17 = 1088 KiB, above Argon2's minimum of
  // 8 KiB per lane, so nothing but the lanes can be at fault. A salt of 4 bytes is within the peer
  // bounds but below Argon2's minimum of 8.
  const std::vector<Fall> faelle{
      // The host's salt and costs give its verifier without any local file, and win over one.
      {"angaben_ohne_datei", vom_host, std::nullopt, host->w_hex},
      {"angaben_vor_eigener_datei", vom_host, andere, host->w_hex},
      // An older host names none: the local file's salt and costs are used, as before.
      {"ohne_angaben_kopie", std::nullopt, *host, host->w_hex},
      {"ohne_angaben_eigene_datei", std::nullopt, andere, andere.w_hex},
      {"ohne_angaben_ohne_datei", std::nullopt, std::nullopt,
       "feste Zugangsart, die Gegenstelle nennt kein Salt und die Datei " + pfad.string() + " ist nicht lesbar"},
      // Costs beyond the bounds for a peer are refused before anything is allocated.
      {"speicher", kosten(fremd_max_m_kib + 1, 1, 1), std::nullopt,
       abgelehnt + "Speicher 1048577 KiB über der Grenze von 1048576 KiB"},
      {"speicher_riesig", kosten(0xFFFFFFF0u, 2, 1), std::nullopt, abgelehnt + "Speicher 4294967280 KiB"},
      {"zeit", kosten(64, fremd_max_t + 1, 1), std::nullopt, abgelehnt + "Zeitkosten 17 über der Grenze von 16"},
      {"parallel", kosten(64 * 17, 1, fremd_max_p + 1), std::nullopt,
       abgelehnt + "Parallelität 17 über der Grenze von 16"},
      {"salt", kosten(64, 1, 1, fremd_max_salt + 1), std::nullopt, abgelehnt + "Salt-Länge 65 Bytes"},
      // Within the bounds, Argon2's own limits still hold.
      {"salt_zu_kurz", kosten(64, 1, 1, 4), std::nullopt, "Argon2id-Ableitung fehlgeschlagen"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove(pfad);
    if (f.lokale_datei) {
      ASSERT_TRUE(f.lokale_datei->speichern(pfad).has_value());
    }
    const auto v = fester_verifier(bytes("mein Pass"), f.angaben, pfad);
    // A row does not say whether success is expected. An outcome of the wrong sort still fails,
    // because a hex string and an error text do not match each other.
    if (v) {
      EXPECT_EQ(testhilfe::hex_von(*v), f.erwartet);
    } else {
      // Compared as a prefix, since some rows give just the start of the message, such as
      // "Speicher 4294967280 KiB".
      EXPECT_TRUE(v.error().meldung.starts_with(f.erwartet)) << v.error().meldung;
    }
  }
}

TEST(EigeneGeheimnisse, NenntSaltUndKostenNurFuerDenVerifier) {
  testhilfe::Ordner o;
  const auto pfad = o / "zugang.json";
  ASSERT_TRUE(beispiel.speichern(pfad).has_value());
  const auto g = EigeneGeheimnisse::neu_mit_code(Zugang::Beides, pfad, std::nullopt).value().geheimnisse;
  const auto erwartet = beispiel.ableitung().value();
  EXPECT_EQ(g.ableitung_fuer(ZugangArt::Fest), erwartet);
  // With a verifier at hand, an unnamed kind is answered like the fixed one. A one-time code is
  // used without Argon2, so for it there is nothing to name.
  EXPECT_EQ(g.ableitung_fuer(ZugangArt::Unbenannt), erwartet);
  EXPECT_EQ(g.ableitung_fuer(ZugangArt::Code), std::nullopt);
  const auto code = EigeneGeheimnisse::neu_mit_code(Zugang::Begleitet, pfad, std::nullopt).value().geheimnisse;
  // The file exists here as well, but Begleitet loads no verifier from it, so there are no salt
  // and costs to give.
  EXPECT_EQ(code.ableitung_fuer(ZugangArt::Fest), std::nullopt);
}

}  // namespace
