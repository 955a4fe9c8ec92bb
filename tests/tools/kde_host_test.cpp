// A host on KDE Plasma: a headless KWin of the test's own (its Xwayland on DISPLAY, and once more
// without one) with the portal's KDE back-end, a Wayland client on it that logs keys and clicks,
// the host session there with the session's environment, the viewer on a private X server, the
// relay on 127.0.0.1. The host shares through the desktop portal alone: one RemoteDesktop session
// with the monitor selected in it (one Start: one approval for picture and input), the pointer
// never drawn into the picture (that crashes KWin 5.27 at the first pointer move). Keys and
// clicks the viewer sends arrive in the client as written, a character the layout lacks is
// reported to the viewer, and KWin still runs after the pointer moved across the screen during
// the stream.
// Headless KWin 5.27 sends no frames of a monitor stream, so the picture stays black here: what
// the viewer sees of the host's screen is tested on GNOME (wayland_host_test.cpp), whose frame
// path through PipeWire this back-end shares.
#include "bildschirm.hpp"
#include "kde_desktop.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;
using testsupport::KdeDesktop;

namespace {

const std::string host_id = "111222333";
const std::string viewer_id = "444555666";

std::string text1(const std::string& zeile) {
  const auto a = zeile.find("text1=\"") + 7;
  return zeile.substr(a, zeile.find('"', a) - a);
}

bool gesehen(Prozess& p, std::string_view teil, std::chrono::milliseconds frist) {
  for (const auto& z : p.verlauf())
    if (z.find(teil) != std::string::npos) return true;
  return p.warte_auf(teil, frist).has_value();
}

std::string verlauf(const Prozess& p) {
  std::string alles;
  for (const auto& z : p.verlauf())
    if (z.find("art=zeile") == std::string::npos) alles += z + "\n";
  return alles;
}

// The portal calls on the desktop's bus (dbus-monitor, once it listens); null when it does not.
std::unique_ptr<Prozess> portal_mithoeren(const KdeDesktop& d) {
  auto p = d.starten({"/usr/bin/dbus-monitor", "--session", "interface='org.freedesktop.portal.RemoteDesktop'",
                      "interface='org.freedesktop.portal.ScreenCast'"});
  if (!p->warte_auf("member=NameLost", 10s)) return nullptr;
  return p;
}

class KdeHost : public ::testing::TestWithParam<testsupport::Xwayland> {
 protected:
  void SetUp() override {
    REQUIRE_KDE_DESKTOP();
    heim_ = std::filesystem::temp_directory_path() / ("telvarin-kde-host-" + std::to_string(getpid()));
    std::filesystem::create_directories(heim_);
    xvfb_ = std::make_unique<testsupport::XServer>(1280, 720);
    ASSERT_FALSE(xvfb_->display().empty()) << xvfb_->fehler();
    viewer_anzeige_ = xvfb_->display();
  }
  void TearDown() override {
    std::error_code f;
    std::filesystem::remove_all(heim_, f);
  }

  Prozess host_starten(const KdeDesktop& d, const Vermittlung& v) {
    auto env = d.umgebung();
    env["QUANDEL_UDP_ADDR"] = "127.0.0.1:0";
    env["TELVARIN_TRACE"] = "info";
    return test::sitzung(
        {"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "1"}, env, true);
  }

  Prozess viewer_starten(const Vermittlung& v, const std::string& code, std::uint32_t fenster) {
    return test::sitzung({"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt", "--zeilen",
                          "--zugangsart", "1", "--geheimnis", code, "--anzeige-fenster", std::to_string(fenster)},
                         {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                          {"TELVARIN_TRACE", "info"},
                          {"DISPLAY", viewer_anzeige_},
                          {"WAYLAND_DISPLAY", ""},
                          {"XDG_SESSION_TYPE", "x11"}},
                         true, true);
  }

  std::filesystem::path heim_;
  std::unique_ptr<testsupport::XServer> xvfb_;
  std::string viewer_anzeige_;
};

TEST_P(KdeHost, EineFreigabeDesPortalsBringtTastenUndKlicksInDenClient) {
  KdeDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  test::Bildschirm viewer_schirm(viewer_anzeige_);
  ASSERT_TRUE(viewer_schirm.da());
  auto portal = portal_mithoeren(desktop);
  ASSERT_TRUE(portal);

  Vermittlung v;
  auto host = host_starten(desktop, v);
  std::string code;
  if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
  test::warte_bis_angemeldet(v.url(), host_id);
  auto viewer = viewer_starten(v, code, viewer_schirm.vollbild());
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  // The desktop portal alone, because the session is a KDE one: never mutter's interface.
  EXPECT_TRUE(std::any_of(host.verlauf().begin(), host.verlauf().end(), [](const std::string& z) {
    return z.starts_with("[wirt] portal: Wayland-Sitzung") && z.find("KDE Plasma") != std::string::npos;
  })) << verlauf(host);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Mutter"), std::string::npos) << z;
  // The send size has the monitor's shape before the share (from KWin's output), so that the
  // viewer's points are the monitor's.
  EXPECT_TRUE(gesehen(host, "HOST-DISPLAY punkte=1280x720 ", 1s)) << verlauf(host);

  // One RemoteDesktop session with the monitor selected in it, started once; the pointer hidden
  // or as metadata, never drawn in (cursor_mode 2).
  portal->lesen_fuer(500ms);
  std::vector<std::string> schritte;
  bool zeigerart_folgt = false;
  std::vector<std::string> zeigerarten;
  for (const auto& z : portal->verlauf()) {
    if (zeigerart_folgt && z.find("uint32 ") != std::string::npos) {
      zeigerarten.push_back(z.substr(z.find("uint32 ") + 7));
      zeigerart_folgt = false;
    }
    if (z.find("\"cursor_mode\"") != std::string::npos) zeigerart_folgt = true;
    const auto m = z.find("member=");
    if (z.starts_with("method call") && m != std::string::npos)
      schritte.push_back(z.substr(z.find("interface=org.freedesktop.portal.") + 33,
                                  z.find(';', z.find("interface=")) - z.find("interface=") - 33) +
                         "." + z.substr(m + 7));
  }
  const std::vector<std::string> erwartet_schritte = {"RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices",
                                                      "ScreenCast.SelectSources", "RemoteDesktop.Start",
                                                      "ScreenCast.OpenPipeWireRemote"};
  std::vector<std::string> aufbau;
  for (const auto& s : schritte)
    if (!s.starts_with("RemoteDesktop.Notify")) aufbau.push_back(s);
  EXPECT_EQ(aufbau, erwartet_schritte) << verlauf(*portal);
  ASSERT_EQ(zeigerarten.size(), 1u) << verlauf(*portal);
  EXPECT_TRUE(zeigerarten[0] == "1" || zeigerarten[0] == "4") << zeigerarten[0];

  client->lesen_fuer(500ms);
  const auto schon = client->verlauf().size();
  // The pointer crosses the screen while the stream runs (what crashed KWin with the pointer drawn in).
  for (int i = 0; i <= 20; ++i)
    ASSERT_TRUE(viewer.eingeben("eingabe 0 " + std::to_string(0.05 + 0.045 * i) + " " + std::to_string(0.9 - 0.04 * i) +
                                " 0 0\n"));
  struct Klick {
    double nx, ny;
    int x, y;
  };
  const Klick klicks[] = {{0.02, 0.02, 25, 14}, {0.98, 0.02, 1254, 14}, {0.02, 0.98, 25, 705}, {0.98, 0.98, 1254, 705}};
  for (const auto& k : klicks)
    for (int art : {1, 2})
      ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " " + std::to_string(k.nx) + " " +
                                  std::to_string(k.ny) + " 0 0\n"));
  struct Taste {
    int code, maske;
    std::string text, erwartet;
  };
  const Taste tasten[] = {
      {-1, 0, "q", "TASTE name=q text=q shift=0 strg=0"},
      {-1, 0, "z", "TASTE name=z text=z shift=0 strg=0"},
      {-1, 1, "H", "TASTE name=H text=H shift=1 strg=0"},
      {8, 2 | 16, "c", "TASTE name=c text=c shift=0 strg=1"},
      {36, 0, "", "TASTE name=Return"},
      {123, 0, "", "TASTE name=Left"},
      {124, 0, "", "TASTE name=Right"},
      {125, 0, "", "TASTE name=Down"},
      {126, 0, "", "TASTE name=Up"},
      {-1, 0, "\xEF\x9C\x88", "TASTE name=F5"},  // U+F708: the F5 key
      {-1, 0, "\xC3\xA4", ""},                   // ä: not on the host's (US) layout
      {-1, 0, "7", "TASTE name=7 text=7"},
  };
  for (const auto& t : tasten)
    for (int art : {6, 7})
      ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 " + std::to_string(t.code) + " " +
                                  std::to_string(t.maske) + " " + t.text + "\n"));

  std::vector<std::string> erwartet;
  for (const auto& k : klicks)
    erwartet.push_back("KLICK knopf=1 x=" + std::to_string(k.x) + " y=" + std::to_string(k.y));
  for (const auto& t : tasten)
    if (!t.erwartet.empty()) erwartet.push_back(t.erwartet);
  std::vector<std::string> gehoert;
  testsupport::warte_bis(
      [&] {
        client->lesen_fuer(200ms);
        gehoert.assign(client->verlauf().begin() + static_cast<std::ptrdiff_t>(schon), client->verlauf().end());
        return gehoert.size() >= erwartet.size();
      },
      20s, 0ms);
  ASSERT_EQ(gehoert.size(), erwartet.size()) << verlauf(*client) << verlauf(host);
  const std::regex klick(R"(KLICK knopf=1 x=(\d+) y=(\d+))");
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    std::smatch m;
    if (i < std::size(klicks) && std::regex_search(gehoert[i], m, klick)) {
      EXPECT_NEAR(std::stoi(m[1]), klicks[i].x, 2) << gehoert[i];
      EXPECT_NEAR(std::stoi(m[2]), klicks[i].y, 2) << gehoert[i];
    } else {
      EXPECT_NE(gehoert[i].find(erwartet[i]), std::string::npos) << i << ": " << gehoert[i];
    }
  }
  EXPECT_TRUE(gesehen(host, "U+00E4 ist auf der Tastaturbelegung des Hosts nicht tippbar", 5s)) << verlauf(host);
  EXPECT_TRUE(gesehen(viewer, "EINGABE-NICHT-TIPPBAR zeichen=\"*\" ", 5s)) << verlauf(viewer);
  EXPECT_TRUE(desktop.kwin_laeuft());

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
  EXPECT_TRUE(desktop.kwin_laeuft());
}

// A Wayland desktop Telvarin has no back-end for (it names itself Budgie here) whose session bus
// offers no desktop portal: the host does not try the GNOME way, it says in words that this desktop
// cannot be shared, and so does the viewer, instead of a session without a picture.
TEST_P(KdeHost, EinDesktopOhneBackendUndPortalSagtEsAufBeidenSeiten) {
  KdeDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  const auto laufzeit = heim_ / "leerer-bus";
  std::filesystem::create_directories(laufzeit);
  std::ofstream(laufzeit / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n  <type>session</type>\n"
         "  <listen>unix:path="
      << (laufzeit / "bus").string()
      << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" "
         "eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  testsupport::Sitzungsbus leer(laufzeit, desktop.umgebung(), laufzeit / "bus.conf");
  ASSERT_TRUE(leer.laeuft());
  test::Bildschirm viewer_schirm(viewer_anzeige_);
  ASSERT_TRUE(viewer_schirm.da());

  Vermittlung v;
  auto env = desktop.umgebung();
  env["XDG_CURRENT_DESKTOP"] = "Budgie";
  env["DBUS_SESSION_BUS_ADDRESS"] = leer.adresse();
  env["QUANDEL_UDP_ADDR"] = "127.0.0.1:0";
  env["TELVARIN_TRACE"] = "info";
  auto host = test::sitzung(
      {"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "1"}, env, true);
  std::string code;
  if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
  test::warte_bis_angemeldet(v.url(), host_id);
  auto viewer = viewer_starten(v, code, viewer_schirm.vollbild());
  EXPECT_TRUE(host.warte_auf("Wayland-Aufnahme: dieser Desktop lässt sich nicht teilen", 40s)) << verlauf(host);
  EXPECT_TRUE(std::any_of(host.verlauf().begin(), host.verlauf().end(), [](const std::string& z) {
    return z.starts_with("[wirt] portal: ") && z.find("nichts kann diesen Desktop teilen") != std::string::npos;
  })) << verlauf(host);
  for (const auto& z : host.verlauf()) {
    EXPECT_EQ(z.find("gnome-wayland"), std::string::npos) << z;
    EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;
  }
  EXPECT_TRUE(
      viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"freigabe_unmoeglich\" text2=\"Der Desktop "
                       "des Hosts lässt sich nicht teilen",
                       15s))
      << verlauf(viewer);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 15s)) << verlauf(viewer);
  EXPECT_EQ(viewer.warten(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Sitzungen, KdeHost, ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

// Unattended KDE hosts: KWin's own screencast and fake input, which KWin shows only a program that a
// .desktop file grants them (as the settings' switch writes it). With the grant the host shares with
// --wirt kwin without any portal session and without a dialog, and keys and clicks reach the client;
// a program without it (the same host, no grant: any process of the user) gets neither the picture
// nor input, and the client hears nothing.
class KdeHostUnbeaufsichtigt : public KdeHost {
 protected:
  void pruefen(bool freigabe) {
    const auto anwendungen = heim_ / ".local" / "share" / "applications";
    std::filesystem::create_directories(anwendungen);
    if (freigabe)
      std::ofstream(anwendungen / "org.telvarin.Telvarin-kwin.desktop")
          << "[Desktop Entry]\nType=Application\nName=Telvarin\nExec=" << SITZUNG_PROGRAMM
          << "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n";
    KdeDesktop desktop(heim_, GetParam());
    ASSERT_EQ(desktop.fehler(), "");
    auto client = desktop.vierfarben();
    ASSERT_TRUE(client);
    test::Bildschirm viewer_schirm(viewer_anzeige_);
    ASSERT_TRUE(viewer_schirm.da());
    auto portal = portal_mithoeren(desktop);
    ASSERT_TRUE(portal);

    Vermittlung v;
    auto env = desktop.umgebung();
    env["QUANDEL_UDP_ADDR"] = "127.0.0.1:0";
    env["TELVARIN_TRACE"] = "info";
    auto host = test::sitzung({"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen",
                               "--zugangsart", "1", "--wirt", "kwin"},
                              env, true);
    std::string code;
    if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
    test::warte_bis_angemeldet(v.url(), host_id);
    auto viewer = viewer_starten(v, code, viewer_schirm.vollbild());
    if (!freigabe) {
      EXPECT_TRUE(host.warte_auf("KWin zeigt Telvarin seine eigene Bildschirmaufnahme und Eingabe nicht", 40s))
          << verlauf(host);
      for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;
      EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 15s)) << verlauf(viewer);
      client->lesen_fuer(1s);
      for (const auto& z : client->verlauf())
        EXPECT_TRUE(z.starts_with("BEREIT") || z.find("Deprecat") != std::string::npos ||
                    z.find("set_default_size") != std::string::npos)
            << z;
      return;
    }
    ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
    EXPECT_TRUE(gesehen(host, "[wirt] kwin: beim Start vorgegeben", 1s)) << verlauf(host);
    EXPECT_TRUE(gesehen(host, "HOST-DISPLAY punkte=1280x720 ", 1s)) << verlauf(host);
    client->lesen_fuer(500ms);
    const auto schon = client->verlauf().size();
    for (const char* e : {"eingabe 1 0.02 0.02 0 0\n",
                          "eingabe 2 0.02 0.02 0 0\n",
                          "eingabe 1 0.98 0.98 0 0\n",
                          "eingabe 2 0.98 0.98 0 0\n",
                          "eingabe 6 0.5 0.5 -1 0 q\n",
                          "eingabe 7 0.5 0.5 -1 0 q\n",
                          "eingabe 6 0.5 0.5 -1 1 H\n",
                          "eingabe 7 0.5 0.5 -1 1 H\n",
                          "eingabe 6 0.5 0.5 -1 0 !\n",
                          "eingabe 7 0.5 0.5 -1 0 !\n",
                          "eingabe 6 0.5 0.5 8 18 c\n",
                          "eingabe 7 0.5 0.5 8 18 c\n",
                          "eingabe 6 0.5 0.5 36 0 \n",
                          "eingabe 7 0.5 0.5 36 0 \n",
                          "eingabe 6 0.5 0.5 -1 0 \xEF\x9C\x88\n",
                          "eingabe 7 0.5 0.5 -1 0 \xEF\x9C\x88\n",
                          "eingabe 6 0.5 0.5 -1 0 \xC3\xA4\n",
                          "eingabe 7 0.5 0.5 -1 0 \xC3\xA4\n",
                          "eingabe 6 0.5 0.5 -1 0 7\n",
                          "eingabe 7 0.5 0.5 -1 0 7\n"})
      ASSERT_TRUE(viewer.eingeben(e));
    const std::vector<std::string> erwartet = {"KLICK knopf=1 x=25 y=14",
                                               "KLICK knopf=1 x=1254 y=705",
                                               "TASTE name=q text=q shift=0 strg=0",
                                               "TASTE name=H text=H shift=1 strg=0",
                                               "TASTE name=exclam text=! shift=1 strg=0",
                                               "TASTE name=c text=c shift=0 strg=1",
                                               "TASTE name=Return",
                                               "TASTE name=F5",
                                               "TASTE name=7 text=7"};
    std::vector<std::string> gehoert;
    testsupport::warte_bis(
        [&] {
          client->lesen_fuer(200ms);
          gehoert.assign(client->verlauf().begin() + static_cast<std::ptrdiff_t>(schon), client->verlauf().end());
          return gehoert.size() >= erwartet.size();
        },
        20s, 0ms);
    ASSERT_EQ(gehoert.size(), erwartet.size()) << verlauf(*client) << verlauf(host);
    for (std::size_t i = 0; i < erwartet.size(); ++i) {
      if (i < 2) {
        const std::regex klick(R"(KLICK knopf=1 x=(\d+) y=(\d+))");
        std::smatch m, soll;
        ASSERT_TRUE(std::regex_search(gehoert[i], m, klick)) << gehoert[i];
        ASSERT_TRUE(std::regex_search(erwartet[i], soll, klick));
        EXPECT_NEAR(std::stoi(m[1]), std::stoi(soll[1]), 2) << gehoert[i];
        EXPECT_NEAR(std::stoi(m[2]), std::stoi(soll[2]), 2) << gehoert[i];
      } else {
        EXPECT_NE(gehoert[i].find(erwartet[i]), std::string::npos) << i << ": " << gehoert[i];
      }
    }
    EXPECT_TRUE(gesehen(host, "U+00E4 ist auf der Tastaturbelegung des Hosts nicht tippbar", 5s)) << verlauf(host);
    EXPECT_TRUE(gesehen(viewer, "EINGABE-NICHT-TIPPBAR zeichen=\"*\" ", 5s)) << verlauf(viewer);
    // No portal session, no dialog: the grant alone let it in.
    portal->lesen_fuer(200ms);
    for (const auto& z : portal->verlauf()) EXPECT_EQ(z.find("member=CreateSession"), std::string::npos) << z;
    EXPECT_TRUE(desktop.kwin_laeuft());
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
  }
};

TEST_P(KdeHostUnbeaufsichtigt, MitDerFreigabeDerDesktopDateiOhnePortalUndOhneDialog) { pruefen(true); }
TEST_P(KdeHostUnbeaufsichtigt, OhneFreigabeBekommtEinProgrammWederBildNochEingabe) { pruefen(false); }

INSTANTIATE_TEST_SUITE_P(Sitzungen, KdeHostUnbeaufsichtigt,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

}  // namespace
