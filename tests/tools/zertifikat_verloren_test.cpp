// A device whose certificate is gone has a new key, and the relay (with a key folder) keeps its
// number for the old one. Two applications on private X servers: both bind their numbers at a first
// start; after their certificates are removed, both are told why their number is refused (the key
// is new, and until when the relay keeps the number: the time the relay told, to the minute, here
// a week after the first start ended), nothing later buries it, and the "Neue
// Nummer" button gets a number that works: a viewer reaches the host under it. A normal start
// sends the relay nothing before its registration is answered. A host whose relay is out of reach
// says so, and what to check.
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "sitzungskennungen.hpp"
#include "tastenaufzeichnung.hpp"
#include "verlaufszeilen.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>

using namespace std::chrono_literals;
using test::programm;
using test::Prozess;
using test::xdotool;

#ifdef TELVARIN_PROGRAMM
#define NEUER_SCHLUESSEL_PROGRAMM TELVARIN_PROGRAMM
#else
#define NEUER_SCHLUESSEL_PROGRAMM ""
#endif

namespace {

// "bis zum 8. Januar 2027" in a panel's text: that local day's start; none when the text has no
// such day.
std::optional<std::time_t> gesagte_zeit(const std::string& text) {
  static const std::regex zeit(R"(bis zum (\d+)\. (\S+) (\d{4})\.)");
  static constexpr std::array<const char*, 12> monate{"Januar",    "Februar", "März",     "April",
                                                      "Mai",       "Juni",    "Juli",     "August",
                                                      "September", "Oktober", "November", "Dezember"};
  std::smatch m;
  if (!std::regex_search(text, m, zeit)) return std::nullopt;
  const auto monat = std::find(monate.begin(), monate.end(), m[2].str());
  if (monat == monate.end()) return std::nullopt;
  std::tm t{};
  t.tm_mday = std::stoi(m[1].str());
  t.tm_mon = static_cast<int>(monat - monate.begin());
  t.tm_year = std::stoi(m[3].str()) - 1900;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string neuer_schluessel_verlauf(Prozess& p) {
  p.lesen_fuer(200ms);
  std::string alles;
  for (const auto& z : p.verlauf()) alles += z + "\n";
  return alles;
}

class NeuerSchluessel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (programm("xdotool").empty()) GTEST_SKIP() << "xdotool fehlt (scripts/install-deps)";
#ifndef TELVARIN_PROGRAMM
    GTEST_SKIP() << "ohne die Anwendung gebaut";
#endif
    ASSERT_FALSE(host_x_.display().empty()) << host_x_.fehler();
    ASSERT_FALSE(viewer_x_.display().empty()) << viewer_x_.fehler();
    for (const auto& [seite, id] : {std::pair{"host", testsupport::host_id}, {"viewer", testsupport::viewer_id}}) {
      std::filesystem::create_directories(ordner_ / seite / "home/.config/Telvarin");
      std::filesystem::create_directories(ordner_ / seite / "run");
      chmod((ordner_ / seite / "run").c_str(), 0700);
      std::ofstream(ordner_ / seite / "home/.config/Telvarin/org.telvarin.Telvarin.ini")
          << "[General]\ngeraet.id=" << id << "\nnetz.vermittlung=" << v_.url()
          << "\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(ordner_); }

  Prozess starten(const std::string& seite, const std::string& display, std::map<std::string, std::string> env) {
    env.insert({{"DISPLAY", display},
                {"HOME", (ordner_ / seite / "home").string()},
                {"XDG_RUNTIME_DIR", (ordner_ / seite / "run").string()},
                {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
                {"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                {"QT_QPA_PLATFORM", "xcb"},
                {"TELVARIN_GERAETE", "aus"},
                {"TELVARIN_START", "1"}});
    return Prozess({NEUER_SCHLUESSEL_PROGRAMM}, env, true);
  }
  Prozess host_starten() {
    return starten("host", host_x_.display(), {{"TELVARIN_ROLLE", "host"}, {"TELVARIN_FREIGABEART", "einmalcode"}});
  }
  // The viewer calls ziel with the scripted runs' placeholder password: the host answers with a refusal.
  Prozess viewer_starten(const std::string& ziel) {
    return starten("viewer", viewer_x_.display(),
                   {{"TELVARIN_ROLLE", "viewer"}, {"TELVARIN_ZUGANG", "einmalcode"}, {"TELVARIN_ZIEL", ziel}});
  }
  void zertifikat_entfernen(const std::string& seite) {
    const auto datei = ordner_ / seite / "home/.config/Telvarin/zertifikat.pem";
    ASSERT_TRUE(std::filesystem::exists(datei)) << "the certificate lies beside the settings";
    std::filesystem::remove(datei);
    std::filesystem::remove(ordner_ / seite / "home/.config/Telvarin/bekannte.json");
  }
  // The "Neue Nummer" button under the refusal, by its mnemonic, with the pointer over the window.
  void neue_nummer_druecken(const std::string& display) {
    ASSERT_EQ(xdotool(display, {"mousemove", "300", "300"}), 0);
    ASSERT_EQ(xdotool(display, {"search", "--onlyvisible", "--name", "^Telvarin$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool(display, {"key", "alt+n"}), 0);
  }

  testsupport::XServer host_x_, viewer_x_;
  std::filesystem::path ordner_ =
      std::filesystem::temp_directory_path() / ("telvarin-neuer-schluessel-" + std::to_string(getpid()));
  // The relay's key book: made before the relay and removed after it ended.
  test::TempOrdner buch_{"telvarin-neuer-schluessel-buch", {}};
  test::Vermittlung v_{{"--schluesselordner", buch_.pfad().string(), "--bindung-verfall-tage", "7"}};
};

TEST_F(NeuerSchluessel, WirdErklaertUndEineNeueNummerKommtDurch) {
  const std::string& alte_host_nummer = testsupport::host_id;
  const std::string& alte_viewer_nummer = testsupport::viewer_id;
  {
    // First start: both numbers are bound to the devices' keys; the viewer's call reaches the host.
    auto host = host_starten();
    ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + alte_host_nummer, 20s)) << neuer_schluessel_verlauf(host);
    auto viewer = viewer_starten(alte_host_nummer);
    ASSERT_TRUE(host.warte_auf("KLINGEL von=" + alte_viewer_nummer, 20s)) << neuer_schluessel_verlauf(host);
    ASSERT_TRUE(viewer.warte_auf("zustand=abgewiesen", 20s)) << neuer_schluessel_verlauf(viewer);
    // A normal start: each side sent nothing before its registration was answered.
    v_.prozess().lesen_fuer(500ms);
    for (const auto& z : v_.prozess().verlauf()) EXPECT_EQ(z.find("nicht_angemeldet"), std::string::npos) << z;
  }
  // The first start's end: the relay counts the bindings' week from it.
  const auto ende_frueh = std::time(nullptr) - 20;
  zertifikat_entfernen("host");
  zertifikat_entfernen("viewer");
  const auto ende_spaet = std::time(nullptr);
  constexpr std::time_t woche = 7 * 24 * 3600;

  auto host = host_starten();
  std::string host_neu, viewer_neu;
  {
    auto viewer = viewer_starten(alte_host_nummer);
    // Each side says that its key is new, and until when the relay keeps the number for the old
    // one: the relay's day, a week after the first start (not this device's estimate of 90 days).
    const std::regex gesagt(R"(APP nummer abgelehnt schluessel_neu=ja titel=Der Schlüssel dieses Rechners ist neu )"
                            R"(text=Sein Zertifikat fehlte.* bis zum \d+\. \S+ \d{4}\. Bis dahin )"
                            R"(.*„Neue Nummer“.*)");
    for (auto* p : {&host, &viewer}) {
      const auto z = p->warte_auf("APP nummer abgelehnt", 30s);
      ASSERT_TRUE(z) << neuer_schluessel_verlauf(*p);
      EXPECT_TRUE(std::regex_search(*z, gesagt)) << *z;
      const auto zeit = gesagte_zeit(*z);
      ASSERT_TRUE(zeit) << *z;
      // The day of the first start's end a week on (the relay rounds up to whole days).
      EXPECT_GE(*zeit, ende_frueh + woche - 24 * 3600) << *z;
      EXPECT_LE(*zeit, ende_spaet + woche + 24 * 3600) << *z;
    }
    // The viewer's attempt ends (its closing failure came). Nothing the relay refused after the
    // refused registration reached the user ("Erst mit einer Nummer anmelden"); that the model keeps
    // the refusal's text against the attempt's later reports is ModellTest.VergebeneNummer….
    ASSERT_TRUE(viewer.warte_auf("FEHLER grund=sitzung", 20s)) << neuer_schluessel_verlauf(viewer);
    viewer.lesen_fuer(2s);
    host.lesen_fuer(500ms);
    for (auto* p : {&host, &viewer}) {
      const auto alles = neuer_schluessel_verlauf(*p);
      EXPECT_EQ(testsupport::zaehlen(*p, "APP nummer abgelehnt"), 1u) << alles;
      EXPECT_EQ(alles.find("Erst mit einer Nummer anmelden"), std::string::npos) << alles;
    }

    // The way out: a new number on both sides, at once.
    neue_nummer_druecken(host_x_.display());
    const auto neu_host = host.warte_auf("APP neue nummer alt=" + alte_host_nummer + " neu=", 10s);
    ASSERT_TRUE(neu_host) << neuer_schluessel_verlauf(host);
    host_neu = neu_host->substr(neu_host->size() - 9);
    ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_neu, 20s)) << neuer_schluessel_verlauf(host);
    neue_nummer_druecken(viewer_x_.display());
    const auto neu_viewer = viewer.warte_auf("APP neue nummer alt=" + alte_viewer_nummer + " neu=", 10s);
    ASSERT_TRUE(neu_viewer) << neuer_schluessel_verlauf(viewer);
    viewer_neu = neu_viewer->substr(neu_viewer->size() - 9);
    // The viewer called the host's old number again, under its own new one: the relay took the
    // registration and says that nobody waits there.
    ASSERT_TRUE(viewer.warte_auf("KLINGEL unbeantwortet grund=ziel_unbekannt", 20s))
        << neuer_schluessel_verlauf(viewer);
  }
  // With the host's new number the viewer (its application started again) reaches the host.
  auto wieder = viewer_starten(host_neu);
  EXPECT_TRUE(host.warte_auf("KLINGEL von=" + viewer_neu, 30s)) << neuer_schluessel_verlauf(host);
  EXPECT_TRUE(wieder.warte_auf("zustand=abgewiesen", 30s)) << neuer_schluessel_verlauf(wieder);
  EXPECT_EQ(neuer_schluessel_verlauf(wieder).find("APP nummer abgelehnt"), std::string::npos);
}

// The relay out of reach: the application as host says that it does not wait and what to check,
// over its tries, and waits as soon as the relay is back on its address.
TEST_F(NeuerSchluessel, HostOhneVermittlungSagtEsBisSieZurueckIst) {
  const auto port = std::to_string(v_.port());
  v_.prozess().signal(SIGKILL);
  ASSERT_TRUE(v_.prozess().warten(5s).has_value());
  auto host = host_starten();
  const auto gesagt = host.warte_auf("APP vermittlung unerreichbar", 30s);
  ASSERT_TRUE(gesagt) << neuer_schluessel_verlauf(host);
  EXPECT_NE(gesagt->find("127.0.0.1:" + port), std::string::npos) << *gesagt;
  EXPECT_NE(gesagt->find("Adresse der Vermittlung"), std::string::npos) << *gesagt;
  test::Vermittlung zurueck({"--port", port});
  EXPECT_TRUE(host.warte_auf("KLINGEL wartet id=" + testsupport::host_id, 30s)) << neuer_schluessel_verlauf(host);
  EXPECT_TRUE(host.warte_auf("APP vermittlung erreicht", 5s)) << neuer_schluessel_verlauf(host);
}

}  // namespace
