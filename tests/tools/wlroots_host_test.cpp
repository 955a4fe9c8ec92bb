// A host on a wlroots desktop: a headless sway of the test's own (run as an ordinary user) whose
// background is four coloured quadrants, the host session there, the viewer on a private X server,
// the relay on 127.0.0.1, the host with the session's environment (its Xwayland on DISPLAY, or
// without one). The viewer shows the quadrants region by region (screencopy), and keys
// and a click it sends arrive in a Wayland client on the desktop (the virtual keyboard and pointer),
// also a character the host's keymap lacks. Another mode of the output during the session reaches
// the viewer as a new geometry.
#include "bildschirm.hpp"
#include "prozess.hpp"
#include "sway_desktop.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;
using testsupport::SwayDesktop;

namespace {

const std::string host_id = "111222333";
const std::string viewer_id = "444555666";
constexpr std::array<std::uint32_t, 4> kFarben{0x20c020, 0x2020d0, 0xd0d020, 0x20d0d0};

std::vector<std::uint32_t> quadranten() {
  std::vector<std::uint32_t> px(std::size_t{SwayDesktop::kBreite} * SwayDesktop::kHoehe);
  for (int y = 0; y < SwayDesktop::kHoehe; ++y)
    for (int x = 0; x < SwayDesktop::kBreite; ++x)
      px[std::size_t(y) * SwayDesktop::kBreite + x] =
          kFarben[(y >= SwayDesktop::kHoehe / 2 ? 2 : 0) + (x >= SwayDesktop::kBreite / 2 ? 1 : 0)];
  return px;
}

std::string text1(const std::string& zeile) {
  const auto a = zeile.find("text1=\"") + 7;
  return zeile.substr(a, zeile.find('"', a) - a);
}

std::string verlauf(const Prozess& p) {
  std::string alles;
  for (const auto& z : p.verlauf())
    if (z.find("art=zeile") == std::string::npos) alles += z + "\n";
  return alles;
}

std::string programm(const std::string& name) {
  for (const char* ordner : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (std::filesystem::exists(ordner + name)) return ordner + name;
  return {};
}

// The share of grid points of the viewer's screen off the colour of their quadrant (points near
// the middle lines, where edges blur and the pointer is drawn, left out).
double abweichung(test::Bildschirm& s) {
  const int w = SwayDesktop::kBreite, h = SwayDesktop::kHoehe, spalten = (w + 15) / 16;
  const auto raster = s.raster(16);
  if (raster.size() != static_cast<std::size_t>(spalten * ((h + 15) / 16))) return 1;
  std::size_t gezaehlt = 0, falsch = 0;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const int x = static_cast<int>(i % spalten) * 16, y = static_cast<int>(i / spalten) * 16;
    if (std::abs(x - w / 2) < 24 || std::abs(y - h / 2) < 24) continue;
    const std::uint32_t soll = kFarben[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
    const int bgr[3] = {int(soll & 0xff), int((soll >> 8) & 0xff), int(soll >> 16)};
    ++gezaehlt;
    for (int k = 0; k < 3; ++k)
      if (std::abs(raster[i][k] - bgr[k]) > 24) {
        ++falsch;
        break;
      }
  }
  return gezaehlt == 0 ? 1 : double(falsch) / double(gezaehlt);
}

}  // namespace

class WlrootsHost : public ::testing::TestWithParam<testsupport::Xwayland> {};

TEST_P(WlrootsHost, ViewerSiehtDasBildUndSeineEingabenKommenAn) {
  if (programm("wev").empty() || programm("stdbuf").empty()) GTEST_SKIP() << "wev fehlt (scripts/install-deps)";
  SwayDesktop desktop(quadranten(), GetParam());
  if (!desktop.fehler().empty()) GTEST_SKIP() << "kein sway-Desktop: " << desktop.fehler();
  Prozess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
  const auto nummer = xvfb.zeile(10s);
  ASSERT_TRUE(nummer) << "no X server for the viewer";
  const std::string viewer_anzeige = ":" + *nummer;
  test::Bildschirm viewer_schirm(viewer_anzeige);
  ASSERT_TRUE(viewer_schirm.da());

  Vermittlung v;
  auto host_env = desktop.umgebung();
  host_env.insert({{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", "info"}});
  auto host =
      test::sitzung({"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "1"},
                    host_env, true);
  std::string code;
  if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
  test::warte_bis_angemeldet(v.url(), host_id);
  auto viewer = test::sitzung(
      {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt", "--zeilen", "--zugangsart", "1",
       "--geheimnis", code, "--anzeige-fenster", std::to_string(viewer_schirm.vollbild())},
      {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
       {"TELVARIN_TRACE", "info"},
       {"DISPLAY", viewer_anzeige},
       {"WAYLAND_DISPLAY", ""},
       {"XDG_SESSION_TYPE", "x11"}},
      true, true);
  ASSERT_TRUE(host.warte_auf("SENDE-GEOMETRIE quelle_px=1280x720 ", 30s)) << verlauf(host);
  // The host said once which desktop it shares, and why.
  EXPECT_EQ(std::count_if(host.verlauf().begin(), host.verlauf().end(),
                          [](const std::string& z) { return z.starts_with("[wirt] "); }),
            1)
      << verlauf(host);
  EXPECT_TRUE(std::any_of(host.verlauf().begin(), host.verlauf().end(), [](const std::string& z) {
    return z.starts_with("[wirt] wlroots: Wayland-Sitzung");
  })) << verlauf(host);

  double zuletzt = 1;
  testsupport::warte_bis(
      [&] {
        zuletzt = abweichung(viewer_schirm);
        return zuletzt < 0.01;
      },
      20s, 200ms);
  EXPECT_LT(zuletzt, 0.01) << verlauf(viewer);

  // A client that writes down what it receives, over the whole output.
  Prozess wev({programm("stdbuf"), "-oL", programm("wev")}, desktop.umgebung());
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
}

INSTANTIATE_TEST_SUITE_P(Sitzung, WlrootsHost,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

namespace {

bool gesehen(Prozess& p, std::string_view teil, std::chrono::milliseconds frist) {
  for (const auto& z : p.verlauf())
    if (z.find(teil) != std::string::npos) return true;
  return p.warte_auf(teil, frist).has_value();
}

// A host on a Wayland desktop whose clipboard cannot be written (no Xwayland to hold it): a text the
// viewer copies does not get across, and the viewer's screen hears so instead of both screens
// saying the clipboard is shared.
TEST(WlrootsHostZwischenablage, UnschreibbareAblageDesHostsSagtDerViewer) {
  if (std::string_view(XCLIP).empty()) GTEST_SKIP() << "xclip fehlt (scripts/install-deps)";
  SwayDesktop desktop(quadranten(), testsupport::Xwayland::ohne);
  if (!desktop.fehler().empty()) GTEST_SKIP() << "kein sway-Desktop: " << desktop.fehler();
  Prozess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
  const auto nummer = xvfb.zeile(10s);
  ASSERT_TRUE(nummer) << "no X server for the viewer";
  const std::string viewer_anzeige = ":" + *nummer;
  test::Bildschirm viewer_schirm(viewer_anzeige);
  ASSERT_TRUE(viewer_schirm.da());

  Vermittlung v;
  auto host_env = desktop.umgebung();
  host_env.insert({{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", "info"}});
  auto host =
      test::sitzung({"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "1"},
                    host_env, true, true);
  std::string code;
  if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
  test::warte_bis_angemeldet(v.url(), host_id);
  auto viewer = test::sitzung(
      {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt", "--zeilen", "--zugangsart", "1",
       "--geheimnis", code, "--anzeige-fenster", std::to_string(viewer_schirm.vollbild())},
      {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
       {"TELVARIN_TRACE", "info"},
       {"DISPLAY", viewer_anzeige},
       {"WAYLAND_DISPLAY", ""},
       {"XDG_SESSION_TYPE", "x11"}},
      true, true);
  ASSERT_TRUE(viewer.warte_auf("ZWISCHENABLAGE gegenstelle modus=", 30s)) << verlauf(viewer);
  ASSERT_TRUE(host.eingeben("zwischenablage an\n"));
  ASSERT_TRUE(viewer.eingeben("zwischenablage an\n"));
  ASSERT_TRUE(viewer.warte_auf("ZWISCHENABLAGE gegenstelle modus=an", 10s)) << verlauf(viewer);
  // Copied once the viewer's own sharing runs: a text there before is not new to it.
  ASSERT_TRUE(gesehen(viewer, "ZWISCHENABLAGE modus=an ", 10s)) << verlauf(viewer);

  const std::string text = "Vom Viewer kopiert\n";
  Prozess halter({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", viewer_anzeige}}, false, true);
  ASSERT_TRUE(halter.eingeben(text));
  halter.eingabe_schliessen();
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zwischenablage a=0 b=" + std::to_string(text.size()) +
                                   " c=0 d=0 text1=\"gegenstelle_schreibfehler\"",
                               15s))
      << verlauf(viewer) << verlauf(host);
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
}

}  // namespace
