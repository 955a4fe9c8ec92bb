/*
 * Checks the store of known peers and the security report built on it, from the exact bytes of the
 * JSON file up to the printed lines. The tests put a file in place with speichern or
 * schreiben_0600, run laden, wiedererkennen or zeige_sicherheit on it, and then compare the
 * result, standard output, the log text and what the file holds afterwards. Several calls on one
 * path build on each other, since a call stores the fingerprint that the next one compares with.
 * The logger, the file size limit and a signal handler belong to the whole process, so tests that
 * change them must put them back.
 */
#include "atomar_schreiben.hpp"
#include "datei_inhalt.hpp"
#include "hilfen_zugang.hpp"
#include "quandel/protokoll.hpp"
#include "zugang/sicherheit.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace quandel::sicherheit;

using testsupport::inhalt;

// Compares whole files, so indentation, key order, escaping and the missing newline at the end are
// part of the format. The first save also has to create the folder above the file.
TEST(BekannteDatei, ByteGenauInBytereihenfolge) {
  testhilfe::Ordner o;
  const auto pfad = o / "ordner/bekannte.json";
  Bekannte b;
  ASSERT_TRUE(b.speichern(pfad).has_value());
  EXPECT_EQ(inhalt(pfad), "{\n  \"version\": 1,\n  \"gegenstellen\": {}\n}");
  struct stat st {};
  ASSERT_EQ(::stat(pfad.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The order of insertion (9, 10, 1) differs from the order in the file. Keys are sorted as text,
  // so "10" comes before "9".
  pruefen_und_merken(b, "9", "AA:BB", 1);
  pruefen_und_merken(b, "10", "CC:DD", 2);
  // The quote inside the fingerprint shows that values are escaped on saving and come back
  // unchanged on loading.
  pruefen_und_merken(b, "1", "EE\"FF", 3);
  ASSERT_TRUE(b.speichern(pfad).has_value());
  EXPECT_EQ(inhalt(pfad),
            "{\n"
            "  \"version\": 1,\n"
            "  \"gegenstellen\": {\n"
            "    \"1\": {\n"
            "      \"fingerprint\": \"EE\\\"FF\",\n"
            "      \"zuletzt_gesehen\": 3\n"
            "    },\n"
            "    \"10\": {\n"
            "      \"fingerprint\": \"CC:DD\",\n"
            "      \"zuletzt_gesehen\": 2\n"
            "    },\n"
            "    \"9\": {\n"
            "      \"fingerprint\": \"AA:BB\",\n"
            "      \"zuletzt_gesehen\": 1\n"
            "    }\n"
            "  }\n"
            "}");
  const auto wieder = Bekannte::laden(pfad);
  ASSERT_TRUE(wieder.has_value());
  EXPECT_EQ(wieder->gegenstellen.size(), 3u);
  EXPECT_EQ(wieder->gegenstellen.at("1").fingerprint, "EE\"FF");
}

TEST(BekannteDatei, LadenRandfaelle) {
  testhilfe::Ordner o;
  const auto pfad = o / "bekannte.json";
  // A missing file is no error: it loads as an empty store of version 1, which is what a first
  // start finds.
  const auto leer = Bekannte::laden(pfad);
  ASSERT_TRUE(leer.has_value());
  EXPECT_EQ(leer->version, 1u);
  EXPECT_TRUE(leer->gegenstellen.empty());

  // For a repeated key the last entry wins. The version may also stand behind the entries.
  ASSERT_TRUE(quandel::datei::schreiben_0600(
      pfad,
      R"({"gegenstellen":{"a":{"fingerprint":"X","zuletzt_gesehen":1},"a":{"fingerprint":"Y","zuletzt_gesehen":2}},"version":1})"));
  const auto doppelt = Bekannte::laden(pfad);
  ASSERT_TRUE(doppelt.has_value());
  EXPECT_EQ(doppelt->gegenstellen.at("a").fingerprint, "Y");

  const std::string json_meldung = "Bekannten-Datei ist kein gültiges JSON: " + pfad.string();
  struct Fall {
    const char* text;
    std::string meldung;
  };
  // An unknown version has its own message; the other rows share the general one. A missing field,
  // a negative time and a fraction count as invalid JSON here, just like the last text, whose
  // outer brace is never closed.
  const std::vector<Fall> faelle = {
      {R"({"version":2,"gegenstellen":{}})", "Bekannten-Datei-Version 2 nicht unterstützt (erwartet 1)"},
      {R"({"version":1,"gegenstellen":{"a":{"fingerprint":"X"}}})", json_meldung},
      {R"({"version":1,"gegenstellen":{"a":{"fingerprint":"X","zuletzt_gesehen":-1}}})", json_meldung},
      {R"({"version":1,"gegenstellen":{"a":{"fingerprint":"X","zuletzt_gesehen":1.5}}})", json_meldung},
      {R"({"version":1,"gegenstellen":{})", json_meldung},
  };
  for (const auto& f : faelle) {
    ASSERT_TRUE(quandel::datei::schreiben_0600(pfad, f.text));
    const auto r = Bekannte::laden(pfad);
    ASSERT_FALSE(r.has_value()) << f.text;
    EXPECT_EQ(r.error().meldung, f.meldung) << f.text;
  }
  // Index 1 is the row without zuletzt_gesehen, so the order of the table matters here. The
  // message stays general, and the parser's detail is found in ursache.
  ASSERT_TRUE(quandel::datei::schreiben_0600(pfad, faelle[1].text));
  EXPECT_NE(Bekannte::laden(pfad).error().ursache->find("missing field `zuletzt_gesehen`"), std::string::npos);

  // A folder exists but cannot be read as a file. Here the system's text is appended to the
  // message itself, and ursache stays empty.
  const auto ordner = Bekannte::laden(o.pfad());
  ASSERT_FALSE(ordner.has_value());
  EXPECT_TRUE(ordner.error().meldung.starts_with("Bekannten-Datei lesen: " + o.pfad().string() + ": "));
  EXPECT_FALSE(ordner.error().ursache.has_value());
}

// Captures what zeige_sicherheit prints and what it logs through the core's logger.
class ZeigeSicherheit : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    // Only the bare message is written, so the tests can search for text without a time or level
    // in front.
    sink_->set_pattern("%v");
    auto& logger = quandel::protokoll::log();
    // The old level must be kept before trace is set, because the logger is shared with the other
    // tests of the process.
    stufe_ = logger.level();
    logger.sinks().push_back(sink_);
    logger.set_level(spdlog::level::trace);
  }
  void TearDown() override {
    auto& logger = quandel::protokoll::log();
    // The sink writes into log_, a member of this fixture. If it stayed in the shared logger, the
    // next log line would go to a stream that no longer exists.
    std::erase(logger.sinks(), sink_);
    logger.set_level(stufe_);
  }

  // The outer optional is empty when there was no short code to report. The inner one is empty
  // when the line was printed but no comparison took place, for want of a path or of a usable
  // file.
  std::pair<std::optional<std::optional<Erkennung>>, std::string> zeige(const std::optional<fs::path>& pfad,
                                                                        const std::string& fp,
                                                                        const std::string& id = "987654321") {
    testing::internal::CaptureStdout();
    auto r = zeige_sicherheit("123456789", id, pfad, std::make_pair(std::string("042042"), fp));
    return {r, testing::internal::GetCapturedStdout()};
  }

  // Declared before sink_, so it is destroyed after it.
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum stufe_ = spdlog::level::off;
};

// Standard output carries report lines only: with the diagnostic log off (no TELVARIN_TRACE), the
// warnings of an unusable known-peers file and of a missing short code print nothing there.
TEST(ZeigeSicherheitAusgabe, WarnungenNurImDiagnoseprotokoll) {
  // The test means something only with the log off, so this is asserted first. ZeigeSicherheit
  // sets the level back in TearDown for the same reason.
  ASSERT_EQ(quandel::protokoll::log().level(), spdlog::level::off);
  testhilfe::Ordner o;
  const auto pfad = o / "bekannte.json";
  ASSERT_TRUE(quandel::datei::schreiben_0600(pfad, R"({"version":2,"gegenstellen":{}})"));
  testing::internal::CaptureStdout();
  // The unusable file does not hold back the report: the line is printed as for an unknown peer.
  zeige_sicherheit("123456789", "1", pfad, std::make_pair(std::string("042042"), std::string("AA:BB")));
  // Without a short code nothing is printed, so the expected output is the line of the first call
  // alone.
  zeige_sicherheit("123456789", "1", pfad, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SICHERHEIT sas=042042 fingerprint=AA:BB bekannt=nein fingerprint_geaendert=nein\n");
}

// Four calls on one file, in a fixed order: the first stores the peer, the second finds it, the
// third brings another fingerprint, and the fourth shows that the new one was stored.
TEST_F(ZeigeSicherheit, NeuBekanntGeaendertBekannt) {
  testhilfe::Ordner o;
  const auto pfad = o / "bekannte.json";
  auto [e1, aus1] = zeige(pfad, "AA:BB");
  EXPECT_EQ(aus1, "SICHERHEIT sas=042042 fingerprint=AA:BB bekannt=nein fingerprint_geaendert=nein\n");
  // Both levels are asserted before the double dereference, which would be undefined on an empty
  // optional.
  ASSERT_TRUE(e1.has_value() && e1->has_value());
  EXPECT_EQ((*e1)->art, Erkennung::Art::Neu);
  EXPECT_TRUE(fs::exists(pfad));

  auto [e2, aus2] = zeige(pfad, "AA:BB");
  EXPECT_EQ(aus2, "SICHERHEIT sas=042042 fingerprint=AA:BB bekannt=ja fingerprint_geaendert=nein\n");

  // Fingerprints are compared with regard to case, so "aa:bb" after "AA:BB" is a change. The peer
  // still counts as known, and a second line names the old value.
  auto [e3, aus3] = zeige(pfad, "aa:bb");
  EXPECT_EQ(aus3,
            "SICHERHEIT sas=042042 fingerprint=aa:bb bekannt=ja fingerprint_geaendert=ja\n"
            "SICHERHEIT hinweis=fingerprint_geaendert peer=987654321 vorher=AA:BB\n");
  EXPECT_EQ(**e3, (Erkennung{Erkennung::Art::Geaendert, "AA:BB"}));
  EXPECT_NE(
      log_.str().find("[123456789] Fingerprint von 987654321 hat gewechselt (vorher AA:BB) — Hinweis, kein Abbruch"),
      std::string::npos);

  // The third call replaced the stored value, so a change is reported once and not again.
  auto [e4, aus4] = zeige(pfad, "aa:bb");
  EXPECT_EQ(aus4, "SICHERHEIT sas=042042 fingerprint=aa:bb bekannt=ja fingerprint_geaendert=nein\n");
}

TEST_F(ZeigeSicherheit, OhnePfadUndOhneKurzcode) {
  auto [e, aus] = zeige(std::nullopt, "AA:BB");
  EXPECT_EQ(aus, "SICHERHEIT sas=042042 fingerprint=AA:BB bekannt=nein fingerprint_geaendert=nein\n");
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->has_value());

  testing::internal::CaptureStdout();
  // With no short code the call ends before it touches the path: neither the file nor its folder
  // is created.
  const auto nichts = zeige_sicherheit("123456789", "1", fs::path("/nirgends/bekannte.json"), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(nichts.has_value());
  EXPECT_NE(log_.str().find("[123456789] kein Kurzcode/Fingerprint für die SICHERHEIT-Zeile"), std::string::npos);
  EXPECT_FALSE(fs::exists("/nirgends"));
}

// A file of another version is left as it is, byte for byte. Saving the new peer over it would
// destroy entries that this version cannot read.
TEST_F(ZeigeSicherheit, UnbrauchbareDateiBleibtUnveraendert) {
  testhilfe::Ordner o;
  const auto pfad = o / "bekannte.json";
  const std::string text = R"({"version":2,"gegenstellen":{}})";
  ASSERT_TRUE(quandel::datei::schreiben_0600(pfad, text));
  auto [e, aus] = zeige(pfad, "AA:BB");
  EXPECT_EQ(aus, "SICHERHEIT sas=042042 fingerprint=AA:BB bekannt=nein fingerprint_geaendert=nein\n");
  EXPECT_FALSE(e->has_value());
  EXPECT_EQ(inhalt(pfad), text);
  EXPECT_NE(log_.str().find(
                "[123456789] Bekannten-Datei nicht nutzbar: Bekannten-Datei-Version 2 nicht unterstützt (erwartet 1)"),
            std::string::npos);
}

TEST_F(ZeigeSicherheit, GeaenderterFingerprintBleibtGemeldetWennSpeichernScheitert) {
  testhilfe::Ordner o;
  const auto pfad = o / "bekannte.json";
  Bekannte viele;
  // An entry takes about 85 bytes, so fifty make some 4200 bytes and a save runs well past the
  // limit of 1024.
  for (int i = 0; i < 50; ++i) pruefen_und_merken(viele, "peer" + std::to_string(i), "00:11:22:33", 1);
  ASSERT_TRUE(viele.speichern(pfad).has_value());
  zeige(pfad, "AA:BB");

  // Saving the file (some kB) fails under a file size limit, as on a full disk; loading still
  // works, and the captured standard output stays below the limit.
  struct rlimit alt {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &alt), 0);
  // SIGXFSZ ends the process by default. Once it is ignored, the write returns an error that the
  // code can handle.
  const auto alter_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit eng = alt;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights.
  eng.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &eng), 0);
  auto [e, aus] = zeige(pfad, "CC:DD");
  ::setrlimit(RLIMIT_FSIZE, &alt);
  std::signal(SIGXFSZ, alter_handler);

  EXPECT_EQ(aus,
            "SICHERHEIT sas=042042 fingerprint=CC:DD bekannt=ja fingerprint_geaendert=ja\n"
            "SICHERHEIT hinweis=fingerprint_geaendert peer=987654321 vorher=AA:BB\n");
  // The change is recognised before the save, and a failed save must not swallow it.
  ASSERT_TRUE(e.has_value() && e->has_value());
  EXPECT_EQ((*e)->art, Erkennung::Art::Geaendert);
  EXPECT_NE(log_.str().find("[123456789] Bekannten-Datei nicht nutzbar: Bekannten-Datei schreiben: " + pfad.string()),
            std::string::npos);
  // The old file is intact, so the next session still sees the change.
  EXPECT_EQ(Bekannte::laden(pfad)->gegenstellen.at("987654321").fingerprint, "AA:BB");
}

TEST(Wiedererkennen, ZeitUndOhnePfad) {
  testhilfe::Ordner o;
  const auto pfad = o / "b.json";
  // This variant takes the time from the caller, so even 0 is stored as given.
  const auto r = wiedererkennen_at(pfad, "x", "FP", 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Bekannte::laden(pfad)->gegenstellen.at("x").zuletzt_gesehen, 0u);
  const auto jetzt = wiedererkennen(pfad, "x", "FP");
  ASSERT_TRUE(jetzt.has_value());
  // Read as Unix seconds this is a moment in November 2023, so the test fails if the second call
  // leaves the 0 from above in place.
  EXPECT_GT(Bekannte::laden(pfad)->gegenstellen.at("x").zuletzt_gesehen, 1'700'000'000u);
  // Having no path is a success with an empty recognition, not an error.
  const auto ohne = wiedererkennen(std::nullopt, "x", "FP");
  ASSERT_TRUE(ohne.has_value());
  EXPECT_FALSE(ohne->erkennung.has_value());
}

}  // namespace
