// A host with two monitors side by side shares its primary monitor: the viewer (the application,
// on a private X server of its own) shows that monitor alone and unsqueezed, a click at 30 % of the
// picture lands at 30 % of that monitor, and when another monitor becomes the primary one during
// the session the picture and the clicks follow it. The host runs on an Xorg server with two real
// RandR outputs; the relay on 127.0.0.1.
#include "anwendungsviewer.hpp"
#include "tastenaufzeichnung.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"
#include "zwei_monitore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using test::ersatzgeheimnis;
using test::Prozess;
using test::Vermittlung;
using testsupport::MonitorFlaeche;
using testsupport::ZweiMonitore;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;

// Quadrant colours, none of them grey or white as the application's own surfaces are.
constexpr std::array<std::uint32_t, 4> kLinksFarben{0xd02020, 0xd020d0, 0xf09020, 0x9020f0};
constexpr std::array<std::uint32_t, 4> kRechtsFarben{0x20c020, 0x2020d0, 0xd0d020, 0x20d0d0};

using test::programm;

// Where the viewer's screen shows a picture of four quadrants: the quadrants' centres of mass (so
// that a few pixels of the same colour elsewhere do not count), the picture spanned by them, and
// how many pixels carry a colour of the other monitor's.
struct Bildlage {
  double x = 0, y = 0, w = 0, h = 0;
  double fremd_anteil = 0;
  double schief = 0;  // how far the four quadrants' centres are off a rectangle, in picture sizes
};
std::optional<Bildlage> bild_finden(const std::string& display, const std::array<std::uint32_t, 4>& farben,
                                    const std::array<std::uint32_t, 4>& fremde) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  struct Zu {
    xcb_connection_t* c;
    ~Zu() { xcb_disconnect(c); }
  } zu{c};
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const auto nah = [](const std::uint8_t* p, std::uint32_t f) {
    return std::abs(int(p[2]) - int(f >> 16 & 0xff)) < 40 && std::abs(int(p[1]) - int(f >> 8 & 0xff)) < 40 &&
           std::abs(int(p[0]) - int(f & 0xff)) < 40;
  };
  std::array<double, 4> sx{}, sy{}, n{};
  double fremd = 0;
  constexpr int schritt = 2;
  for (int y = 0; y < s->height_in_pixels; y += schritt) {
    auto* zeile = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0,
                                                    static_cast<std::int16_t>(y), s->width_in_pixels, 1, ~0u),
                                      nullptr);
    if (zeile == nullptr) return std::nullopt;
    const std::uint8_t* p = xcb_get_image_data(zeile);
    for (int x = 0; x < s->width_in_pixels; x += schritt) {
      for (int i = 0; i < 4; ++i) {
        if (nah(p + 4 * x, farben[i])) sx[i] += x, sy[i] += y, n[i] += 1;
        if (nah(p + 4 * x, fremde[i])) fremd += 1;
      }
    }
    std::free(zeile);
  }
  for (double k : n)
    if (k < 100) return std::nullopt;
  // Top left and bottom right quadrant: their centres are a quarter of the picture in from its edges.
  std::array<double, 4> mx{}, my{};
  for (int i = 0; i < 4; ++i) mx[i] = sx[i] / n[i], my[i] = sy[i] / n[i];
  Bildlage b;
  b.w = 2 * (mx[3] - mx[0]);
  b.h = 2 * (my[3] - my[0]);
  b.x = mx[0] - b.w / 4;
  b.y = my[0] - b.h / 4;
  b.fremd_anteil = fremd * schritt * schritt / std::max(1.0, b.w * b.h);
  // Whole quadrants have their centres on a rectangle; one partly covered (by anything drawn over the
  // picture) moves its centre off it, and the picture's place read from it would be wrong.
  b.schief =
      std::max({std::abs(mx[0] - mx[2]), std::abs(mx[1] - mx[3]), std::abs(my[0] - my[1]), std::abs(my[2] - my[3])}) /
      std::max(1.0, std::min(b.w, b.h));
  return b;
}

using test::xdotool;

// The size of the picture the viewer last said it lays out (its measurement line) when that picture
// is the monitor's: the surface clicks are mapped through.
std::optional<std::pair<double, double>> gemeldetes_videobild(Prozess& viewer, const MonitorFlaeche& m) {
  viewer.lesen_fuer(0ms);
  const auto& verlauf = viewer.verlauf();
  for (auto z = verlauf.rbegin(); z != verlauf.rend(); ++z) {
    std::smatch t;
    if (!std::regex_search(*z, t,
                           std::regex(R"(^EINGABE fenster=\S+ flaeche=\S+ bild=(\d+)x(\d+) videobild=(\d+)x(\d+))")))
      continue;
    if (std::stoi(t[1]) != m.w || std::stoi(t[2]) != m.h) return std::nullopt;
    return std::pair{std::stod(t[3]), std::stod(t[4])};
  }
  return std::nullopt;
}

}  // namespace

TEST(MehrereMonitore, DerViewerZeigtUndBedientDenHauptmonitor) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  if (programm("xdotool").empty() || programm("xrandr").empty()) GTEST_SKIP() << "xdotool/xrandr fehlen";
  ZweiMonitore host_x;
  if (host_x.display().empty()) GTEST_SKIP() << "kein X-Server mit zwei Monitoren: " << host_x.fehler();
  testsupport::XServer viewer_x;
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  testsupport::Quadranten links(host_x.display(), ZweiMonitore::kLinks, kLinksFarben);
  testsupport::Quadranten rechts(host_x.display(), ZweiMonitore::kRechts, kRechtsFarben);

  const test::TempOrdner ordner{"telvarin-monitore", {"home/.config/Telvarin", "home/.config/telvarin", "run"}};
  ASSERT_TRUE(test::anwendung_vorbereiten(ordner));

  Vermittlung v;
  auto host = test::fester_host(v, host_x.display(), ordner / "zugang.json");
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  test::warte_bis_angemeldet(v.url(), host_id);
  test::anwendung_einrichten(ordner.pfad(), v.url());
  auto umgebung = test::anwendung_als_viewer(ordner.pfad(), v.url());
  umgebung.insert({{"DISPLAY", viewer_x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  Prozess viewer({TELVARIN_PROGRAMM}, umgebung, true);
  ASSERT_TRUE(host.warte_auf("SENDE-GEOMETRIE quelle_px=1280x1024 ", 30s)) << host.verlauf_text();
  ASSERT_TRUE(viewer.warte_auf("Fenster-Maus wird an den Host weitergereicht", 30s)) << viewer.verlauf_text();

  struct Schritt {
    std::string name;
    std::vector<std::string> xrandr;  // the change before the step, none for the start
    std::string geometrie;            // the host's send geometry after it
    MonitorFlaeche monitor;
    const std::array<std::uint32_t, 4>& farben;
    const std::array<std::uint32_t, 4>& fremde;
    testsupport::Quadranten& klickziel;
  };
  const std::vector<Schritt> schritte{
      {"Start", {}, "", ZweiMonitore::kRechts, kRechtsFarben, kLinksFarben, rechts},
      {"anderer Hauptmonitor",
       {"--output", "DUMMY0", "--primary"},
       "SENDE-GEOMETRIE quelle_px=1920x1080 rahmen=1920x1080 bild=1920x1080",
       ZweiMonitore::kLinks,
       kLinksFarben,
       kRechtsFarben,
       links},
  };
  for (const auto& s : schritte) {
    SCOPED_TRACE(s.name);
    if (!s.xrandr.empty()) {
      ASSERT_TRUE(host_x.xrandr(s.xrandr));
      ASSERT_TRUE(host.warte_auf(s.geometrie, 10s)) << host.verlauf_text();
    }
    // The picture: this monitor's quadrants with its aspect, nothing of the other monitor; and where
    // it stays. The window is fitted to a new picture's aspect after the picture first shows (on a
    // busy machine a second later): a click counts once the picture on the screen is the one the
    // viewer says it laid out, and two looks agree.
    std::optional<Bildlage> bild, zuvor;
    testsupport::warte_bis(
        [&] {
          zuvor = std::exchange(bild, bild_finden(viewer_x.display(), s.farben, s.fremde));
          const auto stimmt = [&](const std::optional<Bildlage>& b) {
            return b && std::abs(b->w / b->h - double(s.monitor.w) / s.monitor.h) < 0.03 && b->fremd_anteil < 0.002 &&
                   b->schief < 0.01;
          };
          const auto gemeldet = gemeldetes_videobild(viewer, s.monitor);
          return stimmt(bild) && stimmt(zuvor) && std::abs(bild->x - zuvor->x) < 1 &&
                 std::abs(bild->y - zuvor->y) < 1 && std::abs(bild->w - zuvor->w) < 1 &&
                 std::abs(bild->h - zuvor->h) < 1 && gemeldet && std::abs(gemeldet->first - bild->w) < 4 &&
                 std::abs(gemeldet->second - bild->h) < 4;
        },
        20s, 300ms);
    ASSERT_TRUE(bild) << viewer.verlauf_text();
    EXPECT_NEAR(bild->w / bild->h, double(s.monitor.w) / s.monitor.h, 0.03);
    EXPECT_LT(bild->fremd_anteil, 0.002);
    EXPECT_LT(bild->schief, 0.01) << "the picture is partly covered";

    // A click at 30 % of the picture lands at 30 % of the monitor.
    const auto vorher = s.klickziel.klicks().size();
    ASSERT_EQ(xdotool(viewer_x.display(), {"mousemove", std::to_string(std::lround(bild->x + 0.3 * bild->w)),
                                           std::to_string(std::lround(bild->y + 0.3 * bild->h)), "click", "1"}),
              0);
    std::vector<std::pair<int, int>> klicks;
    testsupport::warte_bis([&] { return (klicks = s.klickziel.klicks()).size() > vorher; }, 5s, 50ms);
    ASSERT_GT(klicks.size(), vorher) << host.verlauf_text();
    const auto [kx, ky] = klicks.back();
    const std::string gesehen = "picture seen at " + std::to_string(bild->x) + "," + std::to_string(bild->y) + " " +
                                std::to_string(bild->w) + "x" + std::to_string(bild->h) + " off a rectangle by " +
                                std::to_string(bild->schief) + "\n" + viewer.verlauf_text();
    EXPECT_NEAR(kx, s.monitor.x + 0.3 * (s.monitor.w - 1), 12) << gesehen;
    EXPECT_NEAR(ky, s.monitor.y + 0.3 * (s.monitor.h - 1), 12) << gesehen;
  }
  viewer.signal(SIGTERM);
  EXPECT_TRUE(viewer.warten(10s));
#endif
}
