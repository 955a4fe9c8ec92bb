// A scaled monitor on a GNOME desktop (headless mutter, Xwayland on DISPLAY as a session has it):
// one of 2560x1440 at scale 2 in mutter's physical layout mode (GNOME's default) and in its logical
// one (GNOME's fractional scaling), and at a fractional scale there. The viewer, on a private X
// server of the monitor's shape, gets the whole monitor in its pixels and upright, and a click at a
// point of the viewer's picture lands at that point of the fullscreen four-colour client, which
// counts in the monitor's points. The same when the scale goes from 1 to 2 while the viewer is
// connected: the picture keeps following the desktop, and clicks still land.
#include "bildschirm.hpp"
#include "sitzungskennungen.hpp"
#include "desktop_sitzung.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "wayland_desktop.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;
using testsupport::WaylandDesktop;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;

// The monitor, and the viewer's screen of its shape.
constexpr testsupport::MonitorGroesse kMonitor{2560, 1440};
constexpr int kSchirmW = 1280, kSchirmH = 720;
constexpr testsupport::Vierfarben kFarben = WaylandDesktop::kFarben;

using testsupport::gesehen;
using testsupport::text1;
using testsupport::verlauf;

// The four-colour client's size in the monitor's points, from its "BEREIT WxH".
std::pair<int, int> client_groesse(const Prozess& client) {
  std::smatch m;
  for (const auto& z : client.verlauf())
    if (std::regex_search(z, m, std::regex(R"(BEREIT (\d+)x(\d+))"))) return {std::stoi(m[1]), std::stoi(m[2])};
  return {0, 0};
}

class GnomeSkalierung : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WAYLAND_DESKTOP();
    heim_ = std::filesystem::temp_directory_path() / ("telvarin-gnome-skalierung-" + std::to_string(getpid()));
    std::filesystem::create_directories(heim_);
    xvfb_ = std::make_unique<testsupport::XServer>(kSchirmW, kSchirmH);
    ASSERT_FALSE(xvfb_->display().empty()) << xvfb_->fehler();
  }
  void TearDown() override {
    std::error_code f;
    std::filesystem::remove_all(heim_, f);
  }

  Prozess host_starten(const WaylandDesktop& d, const Vermittlung& v) {
    auto env = d.umgebung();
    env["QUANDEL_UDP_ADDR"] = "127.0.0.1:0";
    env["TELVARIN_TRACE"] = "info";
    return test::sitzung(
        {"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "1"}, env, true,
        true);
  }

  // The viewer, admitted by the host's one-time code, showing the picture over the whole screen.
  Prozess viewer_starten(Prozess& host, const Vermittlung& v, test::Bildschirm& schirm) {
    std::string code;
    if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
    test::warte_bis_angemeldet(v.url(), host_id);
    return test::sitzung(
        {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt", "--zeilen", "--zugangsart",
         "1", "--geheimnis", code, "--anzeige-fenster", std::to_string(schirm.vollbild())},
        {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
         {"TELVARIN_TRACE", "info"},
         {"DISPLAY", xvfb_->display()},
         {"WAYLAND_DISPLAY", ""},
         {"XDG_SESSION_TYPE", "x11"}},
        true, true);
  }

  // Approves the portal's share dialog until the host's capture runs: its monitor row and "Share"
  // clicked through mutter's remote-desktop interface, in the monitor's pixels. GNOME centres the
  // dialog, drawn at the monitor's scale (mutter_fern.py's points are those of a 1280x720 monitor
  // at scale 1).
  bool freigeben(const WaylandDesktop& d, Prozess& host, double skala) {
    const auto punkt = [&](int x, int y) {
      return std::to_string(std::lround(kMonitor.breite / 2.0 + (x - 640) * skala)) + "," +
             std::to_string(std::lround(kMonitor.hoehe / 2.0 + (y - 360) * skala));
    };
    const auto fern = testsupport::hilfsskript("mutter_fern.py").string();
    return testsupport::warte_bis(
        [&] {
          if (gesehen(host, "Aufnahme gestartet", 1s)) return true;
          auto klicker = d.starten({"/usr/bin/python3", fern, "klick", punkt(640, 386), punkt(852, 233)});
          klicker->warten(20s);
          return false;
        },
        60s, 0ms);
  }

  // Clicks at the points of the viewer's picture (shares of its width and height) and returns where
  // the client heard them, in its points; fewer when it did not hear them all.
  std::vector<std::pair<int, int>> klicken(Prozess& viewer, Prozess& client,
                                           const std::vector<std::pair<double, double>>& punkte) {
    client.lesen_fuer(300ms);
    const auto schon = client.verlauf().size();
    for (const auto& [nx, ny] : punkte)
      for (int art : {1, 2})
        viewer.eingeben("eingabe " + std::to_string(art) + " " + std::to_string(nx) + " " + std::to_string(ny) +
                        " 0 0\n");
    std::vector<std::pair<int, int>> gehoert;
    testsupport::warte_bis(
        [&] {
          client.lesen_fuer(200ms);
          gehoert.clear();
          std::smatch m;
          for (auto i = schon; i < client.verlauf().size(); ++i)
            if (std::regex_search(client.verlauf()[i], m, std::regex(R"(KLICK knopf=1 x=(\d+) y=(\d+))")))
              gehoert.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
          return gehoert.size() >= punkte.size();
        },
        20s, 0ms);
    return gehoert;
  }

  // Clicks near the picture's four corners, and expects them at those shares of the client's size
  // (w x h points), within two points. The headless seat has a pointer only while a session's
  // devices exist, and the host makes them with the first event after a share (re)started: a click
  // sent before the client took the pointer goes nowhere (a desk's own mouse spares a client this).
  // So a move goes first, and the clicks wait until the client holds the pointer, not for a time
  // that a busy machine overruns.
  void klicks_treffen(Prozess& viewer, Prozess& client, int w, int h, const std::string& wo) {
    ASSERT_TRUE(viewer.eingeben("eingabe 0 0.5 0.5 0 0\n"));
    const auto haelt_zeiger = [&] {
      client.lesen_fuer(100ms);
      const auto& v = client.verlauf();
      const auto z = std::find_if(v.rbegin(), v.rend(), [](const std::string& l) { return l.starts_with("ZEIGER "); });
      return z != v.rend() && *z == "ZEIGER da";
    };
    ASSERT_TRUE(testsupport::warte_bis(haelt_zeiger, 20s)) << wo << "\n" << verlauf(client);
    const std::vector<std::pair<double, double>> punkte{{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}};
    const auto gehoert = klicken(viewer, client, punkte);
    ASSERT_EQ(gehoert.size(), punkte.size()) << wo << "\n" << verlauf(client);
    for (std::size_t i = 0; i < punkte.size(); ++i) {
      EXPECT_NEAR(gehoert[i].first, punkte[i].first * w, 2) << wo << ": click " << i;
      EXPECT_NEAR(gehoert[i].second, punkte[i].second * h, 2) << wo << ": click " << i;
    }
  }

  std::filesystem::path heim_;
  std::unique_ptr<testsupport::XServer> xvfb_;
};

// Scaled before the session: the whole monitor in its pixels, clicks where they point.
TEST_F(GnomeSkalierung, SkalierterMonitorGanzesBildUndKlicksTreffen) {
  struct Fall {
    const char* name;
    bool logisch;
    double skala;  // one mutter offers for the monitor
  };
  const Fall faelle[] = {
      {"physical layout, scale 2", false, 2.0},
      {"logical layout, scale 2", true, 2.0},
      {"logical layout, scale 1.5", true, 1.4953271150588989},  // mutter's for 2560x1440: 1712x963 points
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // A home of its own: the approval and mutter's settings of one case are not the next one's.
    WaylandDesktop desktop(heim_ / std::to_string(&fall - faelle), testsupport::Xwayland::mit,
                           testsupport::Shell::mutter, kMonitor);
    ASSERT_EQ(desktop.fehler(), "");
    ASSERT_TRUE(desktop.monitor_einstellen(fall.skala, fall.logisch));
    auto client = desktop.vierfarben({"--zeiger"});
    ASSERT_TRUE(client);
    // The client fills the monitor, in points.
    const auto [w, h] = client_groesse(*client);
    EXPECT_EQ(w, std::lround(kMonitor.breite / fall.skala)) << verlauf(*client);
    EXPECT_EQ(h, std::lround(kMonitor.hoehe / fall.skala)) << verlauf(*client);

    test::Bildschirm schirm(xvfb_->display());
    ASSERT_TRUE(schirm.da());
    Vermittlung v;
    auto host = host_starten(desktop, v);
    auto viewer = viewer_starten(host, v, schirm);
    // The host names the desktop's scale, and its mode in the client's points (before the share).
    char display[160];
    std::snprintf(display, sizeof display,
                  "HOST-DISPLAY punkte=2560x1440 modus_punkte=%dx%d pixel=2560x1440 faktor=%.2f quellen_einig=ja", w, h,
                  fall.skala);
    EXPECT_TRUE(gesehen(host, display, 20s)) << verlauf(host);
    ASSERT_TRUE(freigeben(desktop, host, fall.skala)) << verlauf(host);
    // The picture the host sends is the monitor's pixels, shown whole and upright.
    EXPECT_TRUE(gesehen(host, "SENDE-GEOMETRIE quelle_px=2560x1440 ", 20s)) << verlauf(host);
    EXPECT_LT(testsupport::vierfarben_abwarten(schirm, kFarben, kSchirmW, kSchirmH), 0.01) << verlauf(viewer);
    ASSERT_TRUE(gesehen(viewer, "Eingabekanal offen", 10s)) << verlauf(viewer);
    klicks_treffen(viewer, *client, w, h, fall.name);

    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 10s)) << verlauf(host);
  }
}

// Scale 1 to 2 during the session, in both layout modes: the viewer's picture follows the desktop
// without a dialog (the client closed and opened anew at the new scale shows up there), and clicks
// land at the new scale.
TEST_F(GnomeSkalierung, SkalierungWaehrendDerSitzung) {
  for (const bool logisch : {false, true}) {
    SCOPED_TRACE(logisch ? "logical layout" : "physical layout");
    WaylandDesktop desktop(heim_ / (logisch ? "logisch" : "physisch"), testsupport::Xwayland::mit,
                           testsupport::Shell::mutter, kMonitor);
    ASSERT_EQ(desktop.fehler(), "");
    if (logisch) {
      ASSERT_TRUE(desktop.monitor_einstellen(1.0, true));
    }
    auto client = desktop.vierfarben({"--zeiger"});
    ASSERT_TRUE(client);
    ASSERT_EQ(client_groesse(*client), std::pair(kMonitor.breite, kMonitor.hoehe)) << verlauf(*client);

    test::Bildschirm schirm(xvfb_->display());
    ASSERT_TRUE(schirm.da());
    Vermittlung v;
    auto host = host_starten(desktop, v);
    auto viewer = viewer_starten(host, v, schirm);
    ASSERT_TRUE(freigeben(desktop, host, 1.0)) << verlauf(host);
    ASSERT_LT(testsupport::vierfarben_abwarten(schirm, kFarben, kSchirmW, kSchirmH), 0.01) << verlauf(viewer);
    ASSERT_TRUE(gesehen(viewer, "Eingabekanal offen", 10s)) << verlauf(viewer);
    klicks_treffen(viewer, *client, kMonitor.breite, kMonitor.hoehe, "scale 1");

    ASSERT_TRUE(desktop.monitor_einstellen(2.0, logisch));
    // The picture follows (in the logical layout mutter closes the share and the host asks for it
    // again; in the physical one the stream goes on): the client gone leaves the desktop's
    // background, a new one at scale 2 fills the monitor again.
    client->signal(SIGTERM);
    client->warten(5s);
    EXPECT_TRUE(testsupport::warte_bis(
        [&] { return testsupport::vierfarben_abweichung(schirm, kFarben, kSchirmW, kSchirmH) > 0.5; }, 20s, 200ms))
        << "the viewer still shows the closed client";
    client = desktop.vierfarben({"--zeiger"});
    ASSERT_TRUE(client);
    ASSERT_EQ(client_groesse(*client), std::pair(kMonitor.breite / 2, kMonitor.hoehe / 2)) << verlauf(*client);
    EXPECT_LT(testsupport::vierfarben_abwarten(schirm, kFarben, kSchirmW, kSchirmH), 0.01) << verlauf(viewer);
    klicks_treffen(viewer, *client, kMonitor.breite / 2, kMonitor.hoehe / 2, "scale 2");

    // The session goes on until the viewer leaves.
    for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("freigabe_beendet"), std::string::npos) << z;
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 10s)) << verlauf(host);
  }
}

}  // namespace
