// Two users, each with the application on a private X server of its own, the relay on 127.0.0.1.
// The host's user reads the session password off the host's screen (selects it with the mouse: the
// X selection holds what the screen shows) and the viewer's user types it into the connect form.
// Checked where the users see it: which password the host shows after each end of a session and
// each change of its access kind, and that it admits; that the viewer the host cut off is not let
// in again; that a known peer picked from the connect form's menu is called from the viewer role;
// and that both session windows' clocks show the same time.
#include "bildschirm.hpp"
#include "verlaufszeilen.hpp"
#include "sitzungskennungen.hpp"
#include "prozess.hpp"
#include "tastenaufzeichnung.hpp"
#include "vermittlung_prozess.hpp"
#include "umfang.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::programm;
using test::Prozess;
using test::Vermittlung;
using test::xdotool;

#ifdef TELVARIN_PROGRAMM
#define TELVARIN_PROGRAMM_ODER_LEER TELVARIN_PROGRAMM
#else
#define TELVARIN_PROGRAMM_ODER_LEER ""
#endif

namespace {

using testsupport::festes_passwort;
using testsupport::host_id;
using testsupport::viewer_id;

std::string ganzer_verlauf(Prozess& p) {
  p.lesen_fuer(200ms);
  std::string alles;
  for (const auto& z : p.verlauf()) alles += z + "\n";
  return alles;
}

using testsupport::zaehlen;

// Waits until a side printed teil at least n times in all.
bool warte_auf_anzahl(Prozess& p, std::string_view teil, std::size_t n, std::chrono::milliseconds frist) {
  return testsupport::warte_bis([&] { return zaehlen(p, teil) >= n; }, frist, 50ms);
}

// What a short program prints on a display.
std::string ausgabe(const std::string& display, std::vector<std::string> argv) {
  Prozess p(std::move(argv), {{"DISPLAY", display}});
  while (p.zeile(5s)) {
  }
  p.warten(5s);
  std::string s;
  for (const auto& z : p.verlauf()) s += z + "\n";
  return s;
}

// Position and size of the visible top-level window with exactly that title.
struct Rahmen {
  int x = 0, y = 0, w = 0, h = 0;
};
std::optional<Rahmen> fenster(const std::string& display, const std::string& titel) {
  const auto text = ausgabe(display, {programm("xdotool"), "search", "--onlyvisible", "--name", "^" + titel + "$",
                                      "getwindowgeometry", "--shell", "%@"});
  std::smatch m;
  static const std::regex re(R"(X=(-?\d+)\nY=(-?\d+)\nWIDTH=(\d+)\nHEIGHT=(\d+))");
  if (!std::regex_search(text, m, re)) return std::nullopt;
  return Rahmen{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

std::optional<Rahmen> warte_auf_fenster(const std::string& display, const std::string& titel) {
  return testsupport::warte_bis([&] { return fenster(display, titel); }, 15s, 100ms);
}

// The session password the host's window shows, as its user reads it: a triple click selects the
// line of text under the pointer; the first line down the window that reads like a session
// password ("abcd efgh") is it. The selection first holds a mark of the test's own, so that a click
// that selected nothing is never read as a password.
struct Gezeigt {
  std::string passwort;
  int x, y;  // where it is shown: the capsule's lock button
  friend bool operator==(const Gezeigt& a, const Gezeigt& b) { return a.passwort == b.passwort; }
};
// vorher: where it was shown last (the scan starts a little above).
std::optional<Gezeigt> gezeigtes_passwort(const std::string& display, const std::optional<Gezeigt>& vorher = {}) {
  const auto r = warte_auf_fenster(display, "Telvarin");
  if (!r) return std::nullopt;
  const auto lesen = [&](int y) -> std::optional<std::string> {
    Prozess marke({programm("xclip"), "-selection", "primary", "-i", "-quiet"}, {{"DISPLAY", display}}, true, true);
    marke.eingeben("keine-auswahl");
    marke.eingabe_schliessen();
    marke.warte_auf("Waiting for selection requests", 2s);
    xdotool(display, {"mousemove", std::to_string(r->x + r->w / 2), std::to_string(y), "click", "--repeat", "3",
                      "--delay", "60", "1"});
    // xclip writes no line end of its own.
    const auto text = ausgabe(display, {"/bin/sh", "-c", programm("xclip") + " -selection primary -o; echo"});
    static const std::regex muster(R"(^([A-Za-z0-9]{4}) ([A-Za-z0-9]{4})\n?$)");
    std::smatch m;
    if (!std::regex_match(text, m, muster)) return std::nullopt;
    return m[1].str() + m[2].str();
  };
  for (int y = vorher ? vorher->y - 32 : r->y + r->h / 2; y < r->y + r->h - 60; y += 8) {
    const auto passwort = lesen(y);
    if (!passwort) continue;
    // The first line hit lies up to 8 pixels below the text's top; the capsule's buttons sit at the
    // middle of its line, 20 to 28 pixels below that top.
    return Gezeigt{*passwort, r->x + r->w - 96, y + 20};
  }
  return std::nullopt;
}

// A popover or menu is a window of its own: waits until a second one is shown.
bool warte_auf_aufklapper(const std::string& display) {
  return testsupport::warte_bis(
      [&] {
        const auto t = ausgabe(display, {programm("xdotool"), "search", "--onlyvisible", "--class", "."});
        return std::count(t.begin(), t.end(), '\n') >= 2;
      },
      5s, 50ms);
}

// In the popover of the capsule's lock button: types a new fixed password and saves it
// (festes_sichern), or ticks "Festes Passwort" and closes the popover with Esc (fest_dazu).
enum class ImPopover { festes_sichern, fest_dazu };
void im_popover(const std::string& display, const Gezeigt& g, ImPopover was) {
  const auto klick = [&](int dx, int dy) {
    ASSERT_EQ(xdotool(display, {"mousemove", std::to_string(g.x + dx), std::to_string(g.y + dy), "click", "1"}), 0);
  };
  klick(0, 0);
  ASSERT_TRUE(warte_auf_aufklapper(display)) << g.x << "," << g.y;
  if (was == ImPopover::fest_dazu) {
    klick(-133, 112);
    ASSERT_EQ(xdotool(display, {"key", "Escape"}), 0);
  } else {
    klick(-44, 187);
    ASSERT_EQ(xdotool(display, {"type", "--delay", "20", std::string(festes_passwort)}), 0);
    klick(108, 187);
  }
}

// The "↻" button at the right end of the connect form's number field, once a session ended and
// its window is gone.
void erneut_klicken(const std::string& display) {
  ASSERT_TRUE(testsupport::warte_bis([&] { return !fenster(display, "Telvarin — .*"); }, 15s, 100ms));
  const auto r = warte_auf_fenster(display, "Telvarin");
  ASSERT_TRUE(r);
  ASSERT_EQ(xdotool(display, {"mousemove", std::to_string(r->x + r->w - 53), std::to_string(r->y + 244), "click", "1"}),
            0);
}

// The "Trennen" button at the right end of a session toolbar.
void trennen_klicken(const std::string& display, const std::string& titel) {
  const auto r = warte_auf_fenster(display, titel);
  ASSERT_TRUE(r) << titel;
  ASSERT_EQ(xdotool(display, {"mousemove", std::to_string(r->x + r->w - 48), std::to_string(r->y + 37), "click", "1"}),
            0);
}

// The ink of a part of a screen: the pixels that differ from its most frequent colour, cut to
// their bounding box and written as rows of '#' and '.', so that the same text drawn on two screens
// (over backgrounds that may differ a little, one pixel lower) reads the same.
std::string tinte(const std::vector<std::array<std::uint8_t, 3>>& punkte, int breite) {
  if (punkte.empty() || breite <= 0) return {};
  std::map<std::array<std::uint8_t, 3>, int> haeufigkeit;
  for (const auto& p : punkte) ++haeufigkeit[p];
  const auto grund = std::max_element(haeufigkeit.begin(), haeufigkeit.end(), [](auto& a, auto& b) {
                       return a.second < b.second;
                     })->first;
  const int hoehe = static_cast<int>(punkte.size()) / breite;
  const auto gefaerbt = [&](int x, int y) {
    const auto& p = punkte[static_cast<std::size_t>(y * breite + x)];
    int abstand = 0;
    for (int k = 0; k < 3; ++k) abstand = std::max(abstand, std::abs(int(p[k]) - int(grund[k])));
    return abstand > 60;
  };
  int x0 = breite, x1 = -1, y0 = hoehe, y1 = -1;
  for (int y = 0; y < hoehe; ++y)
    for (int x = 0; x < breite; ++x)
      if (gefaerbt(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  std::string bild;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) bild += gefaerbt(x, y) ? '#' : '.';
    bild += '\n';
  }
  return bild;
}

class Anwendungspaar : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"xdotool", "xclip"})
      if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
#ifndef TELVARIN_PROGRAMM
    GTEST_SKIP() << "ohne die Anwendung gebaut";
#endif
    ASSERT_FALSE(host_x_.display().empty()) << host_x_.fehler();
    ASSERT_FALSE(viewer_x_.display().empty()) << viewer_x_.fehler();
    for (const char* seite : {"host", "viewer"}) {
      std::filesystem::create_directories(ordner_ / seite / "home/.config/Telvarin");
      std::filesystem::create_directories(ordner_ / seite / "run");
      chmod((ordner_ / seite / "run").c_str(), 0700);
      std::ofstream(ordner_ / seite / "home/.config/Telvarin/org.telvarin.Telvarin.ini")
          << "[General]\nnetz.vermittlung=" << v_.url() << "\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
    }
  }
  void TearDown() override { std::filesystem::remove_all(ordner_); }

  std::map<std::string, std::string> umgebung(const std::string& seite, const std::string& display) const {
    return {{"DISPLAY", display},
            {"HOME", (ordner_ / seite / "home").string()},
            {"XDG_RUNTIME_DIR", (ordner_ / seite / "run").string()},
            {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
            {"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
            {"QT_QPA_PLATFORM", "xcb"}};
  }

  // The host shares at once with a session password.
  Prozess host_starten() {
    auto env = umgebung("host", host_x_.display());
    env.insert({{"TELVARIN_ROLLE", "host"},
                {"TELVARIN_FREIGABEART", "einmalcode"},
                {"TELVARIN_EIGENE_ID", host_id},
                {"TELVARIN_START", "1"},
                {"TELVARIN_GERAETE", "aus"}});
    return Prozess({TELVARIN_PROGRAMM_ODER_LEER}, env, true);
  }

  // A viewer's connect form; geraete: its list of known peers (none: the list is off); zugang: the
  // kind of password it calls with.
  Prozess viewer_starten(std::optional<std::filesystem::path> geraete, bool mit_ziel,
                         const std::string& zugang = "einmalcode") {
    auto env = umgebung("viewer", viewer_x_.display());
    env.insert({{"TELVARIN_ROLLE", "viewer"},
                {"TELVARIN_ZUGANG", zugang},
                {"TELVARIN_EIGENE_ID", viewer_id},
                {"TELVARIN_GERAETE", geraete ? geraete->string() : std::string("aus")}});
    if (mit_ziel) env.insert({"TELVARIN_ZIEL", host_id});
    return Prozess({TELVARIN_PROGRAMM_ODER_LEER}, env, true);
  }

  // Types the password into the connect form (the device number field first, then on with Tab)
  // and connects with Return; true once both sides show the session. A window just shown on a busy
  // machine may not take the first keys yet: as its user would, the test types again when the
  // form did not start to connect.
  bool verbinden(Prozess& host, Prozess& viewer, const std::string& passwort) {
    const std::size_t vorher = zaehlen(host, "MENUELEISTE punkt=verbunden");
    const auto d = viewer_x_.display();
    bool klingelt = false;
    for (int versuch = 0; versuch < 3 && !klingelt; ++versuch) {
      const auto r = warte_auf_fenster(d, "Telvarin");
      if (!r) return false;
      xdotool(d, {"mousemove", std::to_string(r->x + r->w / 2), std::to_string(r->y + 245), "click", "1"});
      xdotool(d, {"key", "Tab", "ctrl+a"});
      xdotool(d, {"type", "--delay", "30", passwort});
      xdotool(d, {"key", "Return"});
      klingelt = warte_auf_anzahl(viewer, "APP rolle=viewer", 1, 10s);
    }
    // Connected on both sides, and the viewer's session window shows the picture (laid out).
    return klingelt && warte_auf_anzahl(viewer, "MENUELEISTE punkt=verbunden", 1, 30s) &&
           warte_auf_anzahl(host, "MENUELEISTE punkt=verbunden", vorher + 1, 30s) &&
           warte_auf_anzahl(viewer, "EINGABE fenster=", 1, 20s);
  }

  testsupport::XServer host_x_, viewer_x_;
  std::filesystem::path ordner_ =
      std::filesystem::temp_directory_path() / ("telvarin-anwendungspaar-" + std::to_string(getpid()));
  Vermittlung v_;
};

}  // namespace

// The password the host shows when it waits admits again after a session the viewer ended and
// after a new fixed password under the same kind. A new kind (the lock popover's tick, closed with
// Esc) is in force at once: the host shows a new password, which admits, and a caller with the
// fixed password is admitted beside it.
TEST_F(Anwendungspaar, DasGezeigtePasswortGiltBisZuEinerNeuenArt) {
  auto host = host_starten();
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_id, 20s)) << ganzer_verlauf(host);
  auto gezeigt = gezeigtes_passwort(host_x_.display());
  ASSERT_TRUE(gezeigt) << ganzer_verlauf(host);

  enum class Was { viewer_trennt, festes_passwort, fest_dazu };
  std::size_t wartet = 1;
  const auto einlassen = [&](const std::string& passwort, const std::string& zugang) {
    auto viewer = viewer_starten(std::nullopt, true, zugang);
    ASSERT_TRUE(verbinden(host, viewer, passwort)) << ganzer_verlauf(viewer) << ganzer_verlauf(host);
    trennen_klicken(viewer_x_.display(), "Telvarin — 111 222 333");
    ASSERT_TRUE(warte_auf_anzahl(host, "KLINGEL wartet id=" + host_id, ++wartet, 20s)) << ganzer_verlauf(host);
  };
  const struct {
    const char* name;
    Was was;
    bool neu;  // the host shows a new password afterwards
  } faelle[] = {
      {"der Viewer trennt", Was::viewer_trennt, false},
      {"ein festes Passwort gesichert", Was::festes_passwort, false},
      {"Haken beim festen Passwort, Esc", Was::fest_dazu, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto vorher = *gezeigt;
    if (f.was == Was::viewer_trennt) {
      einlassen(vorher.passwort, "einmalcode");
    } else {
      im_popover(host_x_.display(), vorher, f.was == Was::fest_dazu ? ImPopover::fest_dazu : ImPopover::festes_sichern);
      // The host waits again, with what the popover put in force.
      ASSERT_TRUE(warte_auf_anzahl(host, "KLINGEL wartet id=" + host_id, ++wartet, 20s)) << ganzer_verlauf(host);
    }
    gezeigt = gezeigtes_passwort(host_x_.display(), vorher);
    ASSERT_TRUE(gezeigt) << ganzer_verlauf(host);
    if (f.neu) {
      EXPECT_NE(gezeigt->passwort, vorher.passwort);
    } else {
      EXPECT_EQ(gezeigt->passwort, vorher.passwort);
    }
    // What the host shows now admits.
    if (f.was != Was::viewer_trennt) einlassen(gezeigt->passwort, "einmalcode");
  }
  // The tick closed with Esc holds: the fixed password admits too.
  einlassen(std::string(festes_passwort), "fest");
  EXPECT_EQ(zaehlen(host, "ZUGANG verbunden art=fest"), 1u) << ganzer_verlauf(host);
}

// The attacker is the viewer the host just cut off: its "↻" calls again at once with the password
// it was admitted with. It is refused and the host stays waiting; the host's window shows a new
// password, which admits the next caller.
TEST_F(Anwendungspaar, NachDemTrennenDesHostsLaesstDasAltePasswortNiemandenMehrHerein) {
  auto host = host_starten();
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_id, 20s)) << ganzer_verlauf(host);
  const auto alt = gezeigtes_passwort(host_x_.display());
  ASSERT_TRUE(alt) << ganzer_verlauf(host);
  {
    auto viewer = viewer_starten(std::nullopt, true);
    ASSERT_TRUE(verbinden(host, viewer, alt->passwort)) << ganzer_verlauf(viewer) << ganzer_verlauf(host);
    trennen_klicken(host_x_.display(), "Telvarin( — .*)?");  // titled after the peer during a session
    ASSERT_TRUE(warte_auf_anzahl(host, "KLINGEL wartet id=" + host_id, 2, 20s)) << ganzer_verlauf(host);
    ASSERT_TRUE(warte_auf_anzahl(viewer, "zustand=getrennt", 1, 20s)) << ganzer_verlauf(viewer);
    erneut_klicken(viewer_x_.display());
    EXPECT_TRUE(warte_auf_anzahl(host, "ZUGANG verweigert grund=falsches_passwort", 1, 20s))
        << ganzer_verlauf(viewer) << ganzer_verlauf(host);
    EXPECT_TRUE(warte_auf_anzahl(viewer, "zustand=abgewiesen", 1, 20s)) << ganzer_verlauf(viewer);
    // Nobody got in: both sides were admitted once, and the host waits again.
    EXPECT_TRUE(warte_auf_anzahl(host, "KLINGEL wartet id=" + host_id, 3, 20s)) << ganzer_verlauf(host);
    EXPECT_EQ(zaehlen(host, "ZUGANG verbunden"), 1u) << ganzer_verlauf(host);
    EXPECT_EQ(zaehlen(viewer, "ZUGANG verbunden"), 1u) << ganzer_verlauf(viewer);
  }
  const auto neu = gezeigtes_passwort(host_x_.display(), alt);
  ASSERT_TRUE(neu) << ganzer_verlauf(host);
  EXPECT_NE(neu->passwort, alt->passwort);
  auto viewer = viewer_starten(std::nullopt, true);
  EXPECT_TRUE(verbinden(host, viewer, neu->passwort)) << ganzer_verlauf(viewer) << ganzer_verlauf(host);
}

// A peer this machine once shared its screen with, picked from the connect form's menu: the window
// stays on "Zugreifen" and calls it; the host is rung and admits the viewer with its password.
TEST_F(Anwendungspaar, EinGewaehltesGeraetWirdAngerufen) {
  auto host = host_starten();
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_id, 20s)) << ganzer_verlauf(host);
  const auto gezeigt = gezeigtes_passwort(host_x_.display());
  ASSERT_TRUE(gezeigt) << ganzer_verlauf(host);
  const auto geraete = ordner_ / "viewer" / "geraete.json";
  std::ofstream(geraete) << R"({"version": 1, "geraete": [{"zielId": ")" << host_id
                         << R"(", "name": "", "rolle": "host", "zugangsart": "beides"}]})";
  auto viewer = viewer_starten(geraete, false);
  const auto r = warte_auf_fenster(viewer_x_.display(), "Telvarin");
  ASSERT_TRUE(r);
  const auto d = viewer_x_.display();
  // The menu at the field's left end; its first entry is the peer.
  ASSERT_EQ(xdotool(d, {"mousemove", std::to_string(r->x + 55), std::to_string(r->y + 245), "click", "1"}), 0);
  ASSERT_TRUE(warte_auf_aufklapper(d));
  ASSERT_EQ(xdotool(d, {"key", "Down", "Return"}), 0);
  // The focus went to the password, where the user types what the host shows.
  ASSERT_EQ(xdotool(d, {"type", "--delay", "30", gezeigt->passwort}), 0);
  ASSERT_EQ(xdotool(d, {"key", "Return"}), 0);
  EXPECT_TRUE(warte_auf_anzahl(host, "MENUELEISTE punkt=verbunden", 1, 30s))
      << ganzer_verlauf(host) << ganzer_verlauf(viewer);
  EXPECT_TRUE(warte_auf_anzahl(viewer, "MENUELEISTE punkt=verbunden", 1, 30s)) << ganzer_verlauf(viewer);
  EXPECT_EQ(zaehlen(viewer, "APP rolle=host"), 0u) << ganzer_verlauf(viewer);
  EXPECT_EQ(zaehlen(viewer, "APP rolle=viewer"), 1u) << ganzer_verlauf(viewer);
}

// Both session windows' clocks count from the admission: looked at on both screens at the same
// moment they show the same time. The viewer's counted from its first picture and moved with its
// reports every few seconds; the host's from the admission, every second on its own beat.
TEST_F(Anwendungspaar, BeideUhrenZeigenDieselbeSitzungszeit) {
  auto host = host_starten();
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_id, 20s)) << ganzer_verlauf(host);
  const auto gezeigt = gezeigtes_passwort(host_x_.display());
  ASSERT_TRUE(gezeigt) << ganzer_verlauf(host);
  auto viewer = viewer_starten(std::nullopt, true);
  ASSERT_TRUE(verbinden(host, viewer, gezeigt->passwort)) << ganzer_verlauf(viewer) << ganzer_verlauf(host);
  const auto hostfenster = warte_auf_fenster(host_x_.display(), "Telvarin( — .*)?");
  const auto viewerfenster = warte_auf_fenster(viewer_x_.display(), "Telvarin — 111 222 333");
  ASSERT_TRUE(hostfenster && viewerfenster);
  test::Bildschirm hostschirm(host_x_.display()), viewerschirm(viewer_x_.display());
  ASSERT_TRUE(hostschirm.da() && viewerschirm.da());
  // The clock stands at the footer's left end, along the window's bottom edge.
  constexpr int breite = 64, hoehe = 28;
  const auto uhr = [&](test::Bildschirm& schirm, const Rahmen& r) {
    return tinte(schirm.ausschnitt(static_cast<std::int16_t>(r.x + 6), static_cast<std::int16_t>(r.y + r.h - hoehe - 2),
                                   breite, hoehe),
                 breite);
  };
  // A look every 250 ms; under the sanitizers each side's admission and repaint may lag by seconds.
  constexpr int blicke = 24, sekunde = 4 * testsupport::zeitfaktor;
  std::vector<std::string> host_blicke, viewer_blicke;
  for (int i = 0; i < blicke; ++i) {
    host_blicke.push_back(uhr(hostschirm, *hostfenster));
    viewer_blicke.push_back(uhr(viewerschirm, *viewerfenster));
    std::this_thread::sleep_for(250ms);
  }
  // The host's clock ran through the six seconds: what was looked at is the clock.
  EXPECT_GE(std::set<std::string>(host_blicke.begin(), host_blicke.end()).size(), 4u);
  // Each side counts from its own moment of admission, which on a busy machine (two cores, the
  // sanitizers) may lie most of a second apart: what the viewer shows the host showed within a
  // second of it. Counted from the first picture the viewer's clock was seconds behind and agreed in
  // none of the looks.
  int gleich = 0;
  for (int i = 0; i < blicke; ++i)
    for (int j = std::max(0, i - sekunde); j <= std::min(blicke - 1, i + sekunde); ++j)
      if (!viewer_blicke[i].empty() && viewer_blicke[i] == host_blicke[j]) {
        ++gleich;
        break;
      }
  EXPECT_GE(gleich, blicke * 3 / 4) << gleich << " von " << blicke << " Blicken binnen einer Sekunde gleich";
  if (const char* ordner = std::getenv("TELVARIN_BILDSCHIRME")) {
    for (const auto& [seite, display] :
         {std::pair{"host", host_x_.display()}, std::pair{"viewer", viewer_x_.display()}})
      ausgabe(display, {"/bin/sh", "-c", std::string("import -window root ") + ordner + "/paar-" + seite + ".png"});
  }
}
