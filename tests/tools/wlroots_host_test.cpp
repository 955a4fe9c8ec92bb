// A host on a wlroots desktop: a headless sway of the test's own (run as an ordinary user) whose
// background is four coloured quadrants, the host session there, the viewer on a private X server,
// the relay on 127.0.0.1, the host with the session's environment (its Xwayland on DISPLAY, or
// without one). The viewer shows the quadrants region by region (screencopy), and keys
// and a click it sends arrive in a Wayland client on the desktop (the virtual keyboard and pointer),
// also a character the host's keymap lacks. Another mode of the output during the session reaches
// the viewer as a new geometry.
#include "wl_kopierer.hpp"
#include "desktop_sitzung.hpp"
#include "prozess.hpp"
#include "sway_desktop.hpp"
#include "warten.hpp"
#include "xclip.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using testsupport::gesehen;
using testsupport::SwayDesktop;
using testsupport::verlauf;

namespace {

constexpr testsupport::Vierfarben kWlrootsFarben{0x20c020, 0x2020d0, 0xd0d020, 0x20d0d0};

// The viewer's screen shows the quadrants in a picture of that shape.
double quadranten_abwarten(test::Bildschirm& s, int bild_w = SwayDesktop::kBreite, int bild_h = SwayDesktop::kHoehe) {
  return testsupport::vierfarben_abwarten(s, kWlrootsFarben, bild_w, bild_h);
}

// The viewer on a private X server showing the picture over all of it, and the host with the
// desktop's environment, admitted by its one-time code through the relay on 127.0.0.1; both with
// the same further flags.
struct Paar {
  explicit Paar(const SwayDesktop& desktop, const std::vector<std::string>& zusatz = {})
      : host(sitzungen.host_starten(desktop.umgebung(), zusatz)),
        viewer(sitzungen.viewer_starten(sitzungen.bereit(host), zusatz)) {}

  testsupport::Sitzungspaar sitzungen;
  Prozess host;
  Prozess viewer;
};

}  // namespace

class WlrootsHost : public ::testing::TestWithParam<testsupport::Xwayland> {};

TEST_P(WlrootsHost, ViewerSiehtDasBildUndSeineEingabenKommenAn) {
  if (testsupport::programm("wev").empty() || testsupport::programm("stdbuf").empty())
    GTEST_SKIP() << "wev fehlt (scripts/install-deps)";
  SwayDesktop desktop(SwayDesktop::viertel(kWlrootsFarben), GetParam());
  if (!desktop.fehler().empty()) GTEST_SKIP() << "kein sway-Desktop: " << desktop.fehler();
  Paar paar(desktop);
  ASSERT_EQ(paar.sitzungen.fehler(), "");
  auto& host = paar.host;
  auto& viewer = paar.viewer;
  auto& viewer_schirm = paar.sitzungen.schirm();
  ASSERT_TRUE(host.warte_auf("SENDE-GEOMETRIE quelle_px=1280x720 ", 30s)) << verlauf(host);
  // The host said once which desktop it shares, and why.
  testsupport::wirt_einmal_genannt(host, "[wirt] wlroots: Wayland-Sitzung");

  EXPECT_LT(quadranten_abwarten(viewer_schirm), 0.01) << verlauf(viewer);

  // A client that writes down what it receives, over the whole output.
  Prozess wev({testsupport::programm("stdbuf"), "-oL", testsupport::programm("wev")}, desktop.umgebung());
  ASSERT_TRUE(wev.warte_auf("xdg_toplevel] configure", 10s));
  ASSERT_TRUE(viewer.warte_auf("Eingabekanal offen", 10s)) << verlauf(viewer);

  static const std::regex ort_re(R"(x, y: (\d+)\.\d+, (\d+)\.\d+)");
  std::string ort;
  // The pointer goes onto wev's surface first: a click sent before the compositor has mapped it goes
  // to no client (seen under load). The last move ends where the click will be.
  const bool drauf = testsupport::warte_bis(
      [&] {
        for (const char* x : {"0.29", "0.3"})
          if (!viewer.eingeben(std::string("eingabe 0 ") + x + " 0.3 0 0\n")) return false;
        bool eingetreten = false;
        while (auto z = wev.zeile(50ms)) {
          std::smatch m;
          if (z->find("wl_pointer] enter") != std::string::npos) eingetreten = true;
          if (std::regex_search(*z, m, ort_re)) ort = m[1].str() + "," + m[2].str();
        }
        return eingetreten;
      },
      10s, 100ms);
  ASSERT_TRUE(drauf) << verlauf(host);

  // A click at 30 % of the picture; keys as text with their modifier mask (1 Shift, 2 Control, 16
  // shortcut) or a special key's code.
  for (int art : {1, 2}) ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.3 0.3 0 0\n"));
  struct Taste {
    int code, maske;
    std::string text;
  };
  const Taste tasten[] = {
      {-1, 0, "q"}, {-1, 1, "H"},        {8, 2 | 16, "c"},
      {36, 0, ""},  {-1, 0, "\xC3\xA4"},  // ä: not on the host's (US) keymap, typed by a key bound to it
      {-1, 0, "7"}};
  for (const auto& t : tasten)
    for (int art : {6, 7})
      ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 " + std::to_string(t.code) + " " +
                                  std::to_string(t.maske) + " " + t.text + "\n"));

  // wev's first keyboard (it binds one each time the seat announces it): the keysyms going down
  // with the modifiers held; the pointer's place at the press of its button.
  const std::vector<std::string> erwartet{
      "button 272 at 384,216", "q", "Shift+H", "Control+c", "Return", "adiaeresis", "7"};
  std::vector<std::string> gehoert;
  std::string tastatur, modifier;
  bool unten = false;
  static const std::regex taste_re(R"(\[(\d+):\s+wl_keyboard\] key:.*state: (\d))"), sym_re(R"(sym: (\S+))"),
      mod_re(R"(\[(\d+):\s+wl_keyboard\] modifiers)"), gedrueckt_re(R"(depressed: [0-9a-f]+:?\s*(.*))"),
      knopf_re(R"(button: (\d+) \(\w+\), state: 1)");
  bool mod_folgt = false;
  testsupport::warte_bis(
      [&] {
        while (auto z = wev.zeile(50ms)) {
          std::smatch m;
          if (std::regex_search(*z, m, taste_re)) {
            if (tastatur.empty()) tastatur = m[1];
            unten = m[1] == tastatur && m[2] == "1";
          } else if (unten && std::regex_search(*z, m, sym_re)) {
            unten = false;
            const std::string s = m[1];
            if (!s.starts_with("Shift") && !s.starts_with("Control")) gehoert.push_back(modifier + s);
          } else if (std::regex_search(*z, m, mod_re)) {
            mod_folgt = m[1] == tastatur || tastatur.empty();
          } else if (mod_folgt && std::regex_search(*z, m, gedrueckt_re)) {
            mod_folgt = false;
            std::string namen = m[1];
            modifier.clear();
            for (const char* n : {"Shift", "Control"})
              if (namen.find(n) != std::string::npos) modifier += std::string(n) + "+";
          } else if (std::regex_search(*z, m, ort_re)) {
            ort = m[1].str() + "," + m[2].str();
          } else if (std::regex_search(*z, m, knopf_re)) {
            gehoert.push_back("button " + m[1].str() + " at " + ort);
          }
        }
        return gehoert.size() >= erwartet.size();
      },
      15s, 0ms);
  EXPECT_EQ(gehoert, erwartet) << verlauf(host);

  // Another mode of the output during the session: the host sends the new geometry and the
  // viewer's picture comes at it.
  ASSERT_TRUE(desktop.befehl({"output", "HEADLESS-1", "mode", "1024x768"}));
  EXPECT_TRUE(host.warte_auf("SENDE-GEOMETRIE quelle_px=1024x768 rahmen=1920x1080 bild=1024x768", 10s))
      << verlauf(host);
  EXPECT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE bild=1024x768", 10s)) << verlauf(viewer);
  // Pointer events take the new size from the output's mode event (not from a round trip each): a
  // click in the middle of the picture lands in the middle of the output as it is now.
  wev.lesen_fuer(300ms);
  for (int art : {0, 1, 2}) ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 0 0\n"));
  std::optional<std::pair<int, int>> klick;
  testsupport::warte_bis(
      [&] {
        while (auto z = wev.zeile(50ms)) {
          std::smatch m;
          if (std::regex_search(*z, m, ort_re)) ort = m[1].str() + "," + m[2].str();
          if (std::regex_search(*z, m, knopf_re) && !ort.empty())
            klick = std::pair{std::stoi(ort.substr(0, ort.find(','))), std::stoi(ort.substr(ort.find(',') + 1))};
        }
        return klick.has_value();
      },
      10s, 0ms);
  ASSERT_TRUE(klick) << verlauf(host);
  EXPECT_NEAR(klick->first, 512, 2) << ort;
  EXPECT_NEAR(klick->second, 384, 2) << ort;

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
  // The session's end counts the keymap the keys went by, the compositor's; an X server's table,
  // unbuilt without Xwayland, does not make the shortcuts that arrived above "unsicher".
  EXPECT_TRUE(gesehen(host, "HOST-TASTATURLAYOUT-ENDE ", 5s)) << verlauf(host);
  host.lesen_fuer(300ms);
  static const std::regex ende_re(R"(HOST-TASTATURLAYOUT-ENDE tasten=(\d+) nachbau=(\d+))");
  for (const auto& z : host.verlauf()) {
    EXPECT_EQ(z.find("Tastenkürzel unsicher"), std::string::npos) << z;
    if (std::smatch m; std::regex_search(z, m, ende_re)) {
      EXPECT_GE(std::stoi(m[1].str()), 48) << z;
      EXPECT_EQ(m[2].str(), "0") << z;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sitzung, WlrootsHost,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

namespace {

// Where wev, covering the output, hears the viewer's click at fx, fy of the picture: "x,y" in its
// surface's points, or empty. The pointer goes onto its surface first (a click before the
// compositor has mapped it goes to no client).
std::string klick_ort(Prozess& viewer, Prozess& wev, const std::string& fx, const std::string& fy) {
  static const std::regex ort_re(R"(x, y: (\d+)\.\d+, (\d+)\.\d+)"), knopf_re(R"(button: \d+ \(\w+\), state: 1)");
  std::string ort;
  const bool drauf = testsupport::warte_bis(
      [&] {
        if (!viewer.eingeben("eingabe 0 " + fx + " " + fy + " 0 0\n")) return false;
        bool bewegt = false;
        while (auto z = wev.zeile(50ms)) {
          std::smatch m;
          if (std::regex_search(*z, m, ort_re)) {
            ort = m[1].str() + "," + m[2].str();
            bewegt = true;
          }
        }
        return bewegt;
      },
      10s, 100ms);
  if (!drauf) return {};
  for (int art : {1, 2})
    if (!viewer.eingeben("eingabe " + std::to_string(art) + " " + fx + " " + fy + " 0 0\n")) return {};
  std::string bei_klick;
  testsupport::warte_bis(
      [&] {
        while (auto z = wev.zeile(50ms)) {
          std::smatch m;
          if (std::regex_search(*z, m, ort_re)) ort = m[1].str() + "," + m[2].str();
          if (std::regex_search(*z, m, knopf_re)) bei_klick = ort;
        }
        return !bei_klick.empty();
      },
      10s, 0ms);
  return bei_klick;
}

// Whether a place "x,y" lies within a point of x, y (the pointer's place goes through fractions).
bool bei(const std::string& ort, int x, int y) {
  const auto komma = ort.find(',');
  if (komma == std::string::npos) return false;
  return std::abs(std::stoi(ort.substr(0, komma)) - x) <= 1 && std::abs(std::stoi(ort.substr(komma + 1)) - y) <= 1;
}

}  // namespace

// A turned output (a monitor stood on its side): the viewer's picture stands upright, in the
// output's shape, and a click near a corner of it lands there on the desktop; the same after a turn
// the other way during the session, and on an output at scale 2.
TEST(WlrootsHostAusgabe, GedrehteUndSkalierteAusgabeAufrechtUndKlickTrifft) {
  if (testsupport::programm("wev").empty() || testsupport::programm("stdbuf").empty())
    GTEST_SKIP() << "wev fehlt (scripts/install-deps)";
  SwayDesktop desktop(SwayDesktop::viertel(kWlrootsFarben));
  if (!desktop.fehler().empty()) GTEST_SKIP() << "kein sway-Desktop: " << desktop.fehler();
  ASSERT_TRUE(desktop.befehl({"output", "HEADLESS-1", "transform", "90"}));
  Paar paar(desktop);
  ASSERT_EQ(paar.sitzungen.fehler(), "");
  auto& host = paar.host;
  auto& viewer = paar.viewer;
  ASSERT_TRUE(host.warte_auf("SENDE-GEOMETRIE quelle_px=720x1280 ", 30s)) << verlauf(host);
  EXPECT_LT(quadranten_abwarten(paar.sitzungen.schirm(), 720, 1280), 0.01) << verlauf(viewer);

  ASSERT_TRUE(viewer.warte_auf("Eingabekanal offen", 10s)) << verlauf(viewer);
  // A click near a corner of the picture, where wev (covering the output while it runs) hears it.
  const auto klick = [&](const std::string& fx, const std::string& fy) {
    Prozess wev({testsupport::programm("stdbuf"), "-oL", testsupport::programm("wev")}, desktop.umgebung());
    if (!wev.warte_auf("xdg_toplevel] configure", 10s)) return std::string("(kein wev)");
    return klick_ort(viewer, wev, fx, fy);
  };
  // Near the bottom left corner of the standing picture: 10 % of 720, 90 % of 1280.
  const auto ecke = klick("0.1", "0.9");
  EXPECT_TRUE(bei(ecke, 72, 1152)) << ecke << "\n" << verlauf(host);

  // Turned the other way during the session: upright again, the click near the opposite corner.
  ASSERT_TRUE(desktop.befehl({"output", "HEADLESS-1", "transform", "270"}));
  EXPECT_LT(quadranten_abwarten(paar.sitzungen.schirm(), 720, 1280), 0.01) << verlauf(viewer);
  const auto andere_ecke = klick("0.9", "0.1");
  EXPECT_TRUE(bei(andere_ecke, 648, 128)) << andere_ecke << "\n" << verlauf(host);

  // Upright at scale 2: the picture in the output's pixels, the click in the desktop's points.
  ASSERT_TRUE(desktop.befehl({"output", "HEADLESS-1", "transform", "normal", "scale", "2"}));
  EXPECT_TRUE(host.warte_auf("SENDE-GEOMETRIE quelle_px=1280x720 ", 10s)) << verlauf(host);
  EXPECT_LT(quadranten_abwarten(paar.sitzungen.schirm()), 0.01) << verlauf(viewer);
  const auto skaliert = klick("0.9", "0.9");
  EXPECT_TRUE(bei(skaliert, 576, 324)) << skaliert << "\n" << verlauf(host);

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
}

// An output scaled from before the session, at 200 % and at 150 % (which sway tells wl_output as a
// whole 2): the host names the desktop's scale (its pixels per point), the viewer gets the output's
// pixels, and a click at a known point of the picture lands on that point of a client covering the
// output.
TEST(WlrootsHostAusgabe, SkalierteAusgabeVonAnfangAnFaktorUndKlick) {
  if (testsupport::programm("wev").empty() || testsupport::programm("stdbuf").empty())
    GTEST_SKIP() << "wev fehlt (scripts/install-deps)";
  for (const auto& [skala, faktor] : {std::pair{"2", "2.00"}, std::pair{"1.5", "1.50"}}) {
    SCOPED_TRACE(faktor);
    SwayDesktop desktop(SwayDesktop::viertel(kWlrootsFarben));
    if (!desktop.fehler().empty()) GTEST_SKIP() << "kein sway-Desktop: " << desktop.fehler();
    ASSERT_TRUE(desktop.befehl({"output", "HEADLESS-1", "scale", skala}));
    Paar paar(desktop);
    ASSERT_EQ(paar.sitzungen.fehler(), "");
    auto& host = paar.host;
    auto& viewer = paar.viewer;
    // sway's points: the pixels over the scale, rounded down (853x480 at 150 %).
    const int punkte_w = static_cast<int>(SwayDesktop::kBreite / std::stod(skala));
    const int punkte_h = static_cast<int>(SwayDesktop::kHoehe / std::stod(skala));
    const auto pixel = std::to_string(SwayDesktop::kBreite) + "x" + std::to_string(SwayDesktop::kHoehe);
    EXPECT_TRUE(host.warte_auf("HOST-DISPLAY punkte=" + pixel + " modus_punkte=" + std::to_string(punkte_w) + "x" +
                                   std::to_string(punkte_h) + " pixel=" + pixel + " faktor=" + faktor + " ",
                               30s))
        << verlauf(host);
    EXPECT_LT(quadranten_abwarten(paar.sitzungen.schirm()), 0.01) << verlauf(viewer);
    ASSERT_TRUE(viewer.warte_auf("Eingabekanal offen", 10s)) << verlauf(viewer);
    Prozess wev({testsupport::programm("stdbuf"), "-oL", testsupport::programm("wev")}, desktop.umgebung());
    ASSERT_TRUE(wev.warte_auf("xdg_toplevel] configure", 10s));
    // A quarter across, three quarters down: that point of the output's points.
    const auto ort = klick_ort(viewer, wev, "0.25", "0.75");
    EXPECT_TRUE(bei(ort, punkte_w / 4, punkte_h * 3 / 4)) << ort << "\n" << verlauf(host);
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
  }
}

namespace {

// The text on the desktop's Wayland clipboard as a Wayland client there reads it (texts here end
// with a line break).
std::optional<std::string> wayland_ablage(const std::map<std::string, std::string>& umgebung) {
  Prozess paste({testsupport::programm("wl-paste"), "--no-newline"}, umgebung);
  std::optional<std::string> z = paste.zeile(2s);
  paste.warten(2s);
  if (z) *z += "\n";
  return z;
}

}  // namespace

// Clipboard both ways between the viewer's X clipboard and a Wayland client on the host's sway
// (wl-copy and wl-paste), with Xwayland beside it and without: the host holds the compositor's own
// clipboard through data-control, not its Xwayland's.
class WlrootsHostZwischenablage : public ::testing::TestWithParam<testsupport::Xwayland> {};

TEST_P(WlrootsHostZwischenablage, TextKommtInBeideRichtungenAn) {
  if (std::string_view(XCLIP).empty()) GTEST_SKIP() << "xclip fehlt (scripts/install-deps)";
  if (testsupport::programm("wl-copy").empty() || testsupport::programm("wl-paste").empty())
    GTEST_SKIP() << "wl-clipboard fehlt (scripts/install-deps)";
  SwayDesktop desktop(SwayDesktop::viertel(kWlrootsFarben), GetParam());
  if (!desktop.fehler().empty()) GTEST_SKIP() << "kein sway-Desktop: " << desktop.fehler();
  // Sharing on from the start on both sides (a switch during the session would do as well).
  Paar paar(desktop, {"--modus", "1"});
  ASSERT_EQ(paar.sitzungen.fehler(), "");
  auto& host = paar.host;
  auto& viewer = paar.viewer;
  // Copied once each side's own sharing runs and knows the other's: a text there before is not new.
  ASSERT_TRUE(viewer.warte_auf("ZWISCHENABLAGE gegenstelle modus=an", 30s)) << verlauf(viewer);
  ASSERT_TRUE(gesehen(host, "ZWISCHENABLAGE gegenstelle modus=an", 10s)) << verlauf(host);
  ASSERT_TRUE(gesehen(viewer, "ZWISCHENABLAGE modus=an ", 10s)) << verlauf(viewer);
  // The host names the clipboard that carries the texts: the compositor's, also beside Xwayland.
  ASSERT_TRUE(gesehen(host, "ZWISCHENABLAGE modus=an ", 10s)) << verlauf(host);
  EXPECT_TRUE(gesehen(host, " quelle=wlr-data-control", 1s)) << verlauf(host);

  // Viewer to host: copied on the viewer's display, read by a Wayland client on the desktop.
  const std::string hin = "Vom Viewer kopiert: Grüße\n";
  {
    Prozess halter({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", paar.sitzungen.anzeige()}}, false,
                   true);
    ASSERT_TRUE(halter.eingeben(hin));
    halter.eingabe_schliessen();
    std::optional<std::string> dort;
    testsupport::warte_bis(
        [&] {
          dort = wayland_ablage(desktop.umgebung());
          return dort == hin;
        },
        15s, 200ms);
    EXPECT_EQ(dort.value_or("(nichts)"), hin) << verlauf(host) << verlauf(viewer);
  }

  // Host to viewer: copied by a Wayland client on the desktop, read on the viewer's display.
  const std::string zurueck = "Vom Wayland-Client kopiert: äöü\n";
  testsupport::WlKopierer kopierer(desktop.umgebung(), zurueck);
  EXPECT_EQ(test::zwischenablage_abwarten(paar.sitzungen.anzeige(), zurueck), zurueck)
      << verlauf(host) << verlauf(viewer);

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Sitzung, WlrootsHostZwischenablage,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);
