// A host on KDE Plasma: a headless KWin of the test's own (its Xwayland on DISPLAY, and once more
// without one) with the portal's KDE back-end, a Wayland client on it that logs keys and clicks,
// the host session there with the session's environment, the viewer on a private X server, the
// relay on 127.0.0.1. The host shares through the desktop portal alone: one RemoteDesktop session
// with the monitor selected in it (one Start: one approval for picture and input), the pointer
// never drawn into the picture (that crashes KWin 5.27 at the first pointer move). Keys and
// clicks the viewer sends arrive in the client as written, a character the layout lacks is
// reported to the viewer, and KWin still runs after the pointer moved across the screen during
// the stream. Until the portal answered, nothing the viewer sends arrives, and the viewer is told why.
// Headless KWin 5.27 sends no frames of a monitor stream, so the picture stays black here: what
// the viewer sees of the host's screen is tested on GNOME (wayland_host_test.cpp), whose frame
// path through PipeWire this back-end shares.
#include "desktop_sitzung.hpp"
#include "kde_desktop.hpp"
#include "prozess.hpp"
#include "warten.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using testsupport::gesehen;
using testsupport::KdeDesktop;
using testsupport::verlauf;

namespace {

// The portal calls on the desktop's bus (dbus-monitor, once it listens); null when it does not.
std::unique_ptr<Prozess> portal_mithoeren(const KdeDesktop& d) {
  auto p = d.starten({"/usr/bin/dbus-monitor", "--session", "interface='org.freedesktop.portal.RemoteDesktop'",
                      "interface='org.freedesktop.portal.ScreenCast'"});
  if (!p->warte_auf("member=NameLost", 10s)) return nullptr;
  return p;
}

class KdeHost : public testsupport::Desktoptest {
 protected:
  void SetUp() override {
    REQUIRE_KDE_DESKTOP();
    Desktoptest::SetUp();
  }
};

TEST_P(KdeHost, EineFreigabeDesPortalsBringtTastenUndKlicksInDenClient) {
  KdeDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  auto portal = portal_mithoeren(desktop);
  ASSERT_TRUE(portal);

  auto host = paar().host_starten(desktop.umgebung());
  auto viewer = paar().viewer_starten(paar().bereit(host));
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

  // The pointer crosses the screen while the stream runs (what crashed KWin with the pointer drawn in).
  for (int i = 0; i <= 20; ++i)
    ASSERT_TRUE(viewer.eingeben("eingabe 0 " + std::to_string(0.05 + 0.045 * i) + " " + std::to_string(0.9 - 0.04 * i) +
                                " 0 0\n"));
  ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(viewer, *client, host, testsupport::eckklicks(),
                                                        testsupport::gemeinsame_tasten("")));
  testsupport::umlaut_nicht_tippbar(viewer, host);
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
  auto env = desktop.umgebung();
  env["XDG_CURRENT_DESKTOP"] = "Budgie";
  env["DBUS_SESSION_BUS_ADDRESS"] = leer.adresse();
  auto host = paar().host_starten(env);
  auto viewer = paar().viewer_starten(paar().bereit(host));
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

// Headless KWin 5.27 gives no frame of a monitor stream (its virtual back-end renders an output only
// when the output changes): the session stands and the viewer sees black. Both sides say so within a
// few seconds, naming KDE Plasma, and the host never says its picture goes out. KDE's portal asks a
// program without an app id nothing (a notification only): neither side says a dialog waits, and the
// host says that it got the share with a notification.
class KdeHostOhneBild : public KdeHost {};

TEST_P(KdeHostOhneBild, BeideSeitenSagenDassKdeKeinBildLiefert) {
  KdeDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto host = paar().host_starten(desktop.umgebung());
  auto viewer = paar().viewer_starten(paar().bereit(host));
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  EXPECT_TRUE(gesehen(host,
                      "BILD-FEHLT am=host desktop=kde seit_s=5 — KDE Plasma (KWin, über das Desktop-Portal) liefert "
                      "kein Bild dieses Bildschirms: seit 5 s kam keins, die Gegenseite sieht Schwarz.",
                      20s))
      << verlauf(host);
  EXPECT_TRUE(gesehen(viewer,
                      "BILD-FEHLT am=gegenstelle desktop=kde seit_s=5 — Der Desktop des Hosts, KDE Plasma (KWin, über "
                      "das Desktop-Portal), liefert kein Bild: seit 5 s kam keins, darum bleibt es hier schwarz.",
                      10s))
      << verlauf(viewer);
  EXPECT_TRUE(gesehen(host,
                      "FREIGABE-BENACHRICHTIGUNG am=host — KDE Plasma (KWin, über das Desktop-Portal) fragt "
                      "nicht nach",
                      1s))
      << verlauf(host);
  host.lesen_fuer(500ms);
  viewer.lesen_fuer(500ms);
  for (const auto& z : host.verlauf()) {
    EXPECT_FALSE(z.starts_with("BILD-HINAUS")) << z;
    EXPECT_FALSE(z.starts_with("FREIGABE-DIALOG")) << z;
  }
  for (const auto& z : viewer.verlauf()) EXPECT_FALSE(z.starts_with("FREIGABE-DIALOG")) << z;
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Sitzungen, KdeHostOhneBild, ::testing::Values(testsupport::Xwayland::mit),
                         testsupport::xwayland_name);

// Plasma asks its user (the portal's notification or dialog) before a share starts. While the
// portal has not answered (its KDE back-end is held here, as a question nobody answers yet), the
// viewer's keys and clicks reach nothing and the viewer is told why in its words; once the portal
// answered they arrive.
class KdeHostVorFreigabe : public KdeHost {};

TEST_P(KdeHostVorFreigabe, BisDasPortalAntwortetKommtNichtsAnUndDerViewerHoertWarum) {
  KdeDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  auto host = paar().host_starten(desktop.umgebung());
  const auto code = paar().bereit(host);
  ASSERT_TRUE(desktop.portal_anhalten(true));
  // The portal goes on however the test ends.
  struct Weiter {
    const KdeDesktop& d;
    ~Weiter() { d.portal_anhalten(false); }
  } weiter{desktop};
  auto viewer = paar().viewer_starten(code);
  ASSERT_TRUE(gesehen(viewer, "Eingabekanal offen", 20s)) << verlauf(viewer) << verlauf(host);
  client->lesen_fuer(200ms);
  const auto schon = client->verlauf().size();
  for (const char* e : {"eingabe 6 0.5 0.5 -1 0 q\n", "eingabe 7 0.5 0.5 -1 0 q\n", "eingabe 6 0.5 0.5 36 0 \n",
                        "eingabe 7 0.5 0.5 36 0 \n", "eingabe 1 0.25 0.25 0 0\n", "eingabe 2 0.25 0.25 0 0\n"})
    ASSERT_TRUE(viewer.eingeben(e));
  // Each of the three presses is dropped at the host and said on the viewer's side.
  std::size_t gesagt = 0;
  testsupport::warte_bis(
      [&] {
        viewer.lesen_fuer(100ms);
        gesagt = static_cast<std::size_t>(
            std::count_if(viewer.verlauf().begin(), viewer.verlauf().end(), [](const std::string& z) {
              return z.starts_with(
                  "EINGABE-OHNE-FREIGABE rolle=viewer — der Desktop des Hosts hat die Freigabe noch nicht bestätigt");
            }));
        return gesagt >= 3;
      },
      5s, 0ms);
  EXPECT_EQ(gesagt, 3u) << verlauf(viewer) << verlauf(host);
  client->lesen_fuer(300ms);
  EXPECT_EQ(client->verlauf().size(), schon) << verlauf(*client);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;

  ASSERT_TRUE(desktop.portal_anhalten(false));
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(
      viewer, *client, host, {testsupport::eckklicks()[0]},
      {{-1, 0, "q", "TASTE name=q text=q shift=0 strg=0"}, {36, 0, "", "TASTE name=Return"}}));
}

INSTANTIATE_TEST_SUITE_P(Sitzungen, KdeHostVorFreigabe, ::testing::Values(testsupport::Xwayland::mit),
                         testsupport::xwayland_name);

// Unattended KDE hosts: KWin's own screencast and fake input, which KWin shows only a program that a
// .desktop file grants them (as the settings' switch writes it, Exec in double quotes). With the
// grant the host shares with --wirt kwin without any portal session and without a dialog, and keys
// and clicks reach the client; a program without it (the same host, no grant: any process of the
// user) gets neither the picture nor input, and the client hears nothing.
class KdeHostUnbeaufsichtigt : public KdeHost {
 protected:
  void pruefen(bool freigabe) {
    const auto anwendungen = heim_ / ".local" / "share" / "applications";
    std::filesystem::create_directories(anwendungen);
    if (freigabe)
      std::ofstream(anwendungen / "org.telvarin.Telvarin-kwin.desktop")
          << "[Desktop Entry]\nType=Application\nName=Telvarin\nExec=\"" << SITZUNG_PROGRAMM
          << "\"\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n";
    KdeDesktop desktop(heim_, GetParam());
    ASSERT_EQ(desktop.fehler(), "");
    auto client = desktop.vierfarben();
    ASSERT_TRUE(client);
    auto portal = portal_mithoeren(desktop);
    ASSERT_TRUE(portal);

    auto host = paar().host_starten(desktop.umgebung(), {"--wirt", "kwin"});
    auto viewer = paar().viewer_starten(paar().bereit(host));
    if (!freigabe) {
      EXPECT_TRUE(host.warte_auf("KWin zeigt Telvarin seine eigene Bildschirmaufnahme und Eingabe nicht", 40s))
          << verlauf(host);
      for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;
      // The viewer hears KWin's refusal in words, not as a session its peer ended.
      EXPECT_TRUE(gesehen(viewer,
                          "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"kwin_verweigert\" text2=\"Der Host teilt seinen "
                          "Bildschirm nicht — KWin (KDE Plasma) gibt Telvarin dort seine Bildschirmaufnahme und "
                          "Eingabe nicht frei",
                          15s))
          << verlauf(viewer);
      EXPECT_TRUE(gesehen(viewer, "EREIGNIS art=zustand a=6 ", 15s)) << verlauf(viewer);
      for (const auto& z : viewer.verlauf())
        EXPECT_EQ(z.find("Die Gegenstelle hat die Sitzung beendet"), std::string::npos) << z;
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
    // KWin's own output stream gives no frame on headless KWin either: both sides name it.
    EXPECT_TRUE(gesehen(host, "BILD-FEHLT am=host desktop=kwin seit_s=5 — KDE Plasma (KWins eigene", 20s))
        << verlauf(host);
    EXPECT_TRUE(gesehen(viewer,
                        "BILD-FEHLT am=gegenstelle desktop=kwin seit_s=5 — Der Desktop des Hosts, KDE Plasma "
                        "(KWins eigene",
                        10s))
        << verlauf(viewer);
    // Two corners; letters, Shift, a character typed with Shift, the shortcut, Return, F5, ä (not on
    // the layout), a digit.
    const auto& ecken = testsupport::eckklicks();
    ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(viewer, *client, host, {ecken[0], ecken[3]},
                                                          {{-1, 0, "q", "TASTE name=q text=q shift=0 strg=0"},
                                                           {-1, 1, "H", "TASTE name=H text=H shift=1 strg=0"},
                                                           {-1, 0, "!", "TASTE name=exclam text=! shift=1 strg=0"},
                                                           {8, 18, "c", "TASTE name=c text=c shift=0 strg=1"},
                                                           {36, 0, "", "TASTE name=Return"},
                                                           {-1, 0, "\xEF\x9C\x88", "TASTE name=F5"},
                                                           {-1, 0, "\xC3\xA4", ""},
                                                           {-1, 0, "7", "TASTE name=7 text=7"}}));
    testsupport::umlaut_nicht_tippbar(viewer, host);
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

// KWin's output scaled, at 200 % and at 150 % (which KWin tells wl_output as a whole 2): the host
// names the desktop's scale (its pixels per point) and clicks at known places of the picture land
// there in the client, whose places count KWin's points; unattended (the grant written) and
// through the portal.
class KdeHostSkaliert : public KdeHost {
 protected:
  // A session at 200 % and one at 150 %, the host started with zusatz (its back-end), each checked.
  void bei_beiden_skalen(const std::vector<std::string>& zusatz);
};

// The host names KWin's scale (faktor, as it prints it) and the stream's pixels as the scale times
// the points; the client's fullscreen window is the screen in KWin's points, which the host names
// too; and clicks at known places of the picture land at the same share of the client's window.
void faktor_und_klicks_pruefen(Prozess& host, Prozess& viewer, Prozess& client, double skala, const char* faktor) {
  ASSERT_TRUE(gesehen(host, "HOST-DISPLAY ", 10s)) << verlauf(host);
  const auto gefunden = std::find_if(host.verlauf().begin(), host.verlauf().end(), [](const std::string& z) {
    return z.find("HOST-DISPLAY punkte=") != std::string::npos;
  });
  ASSERT_NE(gefunden, host.verlauf().end());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*gefunden, m, std::regex(R"(modus_punkte=(\d+)x(\d+) pixel=(\d+)x(\d+) faktor=(\S+))")))
      << *gefunden;
  EXPECT_EQ(m[5].str(), faktor) << *gefunden;
  const auto bereit = std::find_if(client.verlauf().begin(), client.verlauf().end(),
                                   [](const std::string& z) { return z.starts_with("BEREIT "); });
  ASSERT_NE(bereit, client.verlauf().end()) << verlauf(client);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(bereit->c_str(), "BEREIT %dx%d", &w, &h), 2) << *bereit;
  EXPECT_EQ(m[1].str() + "x" + m[2].str(), std::to_string(w) + "x" + std::to_string(h)) << *gefunden;
  EXPECT_NEAR(std::stoi(m[3].str()), skala * w, 1) << *gefunden;
  const auto punkt = [&](double nx, double ny) {
    return testsupport::Klick{nx, ny, static_cast<int>(nx * w), static_cast<int>(ny * h)};
  };
  testsupport::eingaben_pruefen(viewer, client, host, {punkt(0.25, 0.75), punkt(0.9, 0.1)}, {});
}

void KdeHostSkaliert::bei_beiden_skalen(const std::vector<std::string>& zusatz) {
  for (const auto& [skala, faktor] : {std::pair{2.0, "2.00"}, std::pair{1.5, "1.50"}}) {
    SCOPED_TRACE(faktor);
    KdeDesktop desktop(heim_, GetParam(), skala);
    ASSERT_EQ(desktop.fehler(), "");
    auto client = desktop.vierfarben();
    ASSERT_TRUE(client);
    auto host = paar().host_starten(desktop.umgebung(), zusatz);
    auto viewer = paar().viewer_starten(paar().bereit(host));
    ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
    ASSERT_NO_FATAL_FAILURE(faktor_und_klicks_pruefen(host, viewer, *client, skala, faktor));
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
  }
}

TEST_P(KdeHostSkaliert, NenntDenFaktorUndKlicksTreffen) {
  const auto anwendungen = heim_ / ".local" / "share" / "applications";
  std::filesystem::create_directories(anwendungen);
  std::ofstream(anwendungen / "org.telvarin.Telvarin-kwin.desktop")
      << "[Desktop Entry]\nType=Application\nName=Telvarin\nExec=\"" << SITZUNG_PROGRAMM
      << "\"\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,zkde_screencast_unstable_v1\n";
  bei_beiden_skalen({"--wirt", "kwin"});
}

INSTANTIATE_TEST_SUITE_P(Sitzungen, KdeHostSkaliert, ::testing::Values(testsupport::Xwayland::mit),
                         testsupport::xwayland_name);

// KWin's portal hands out the stream in pixels but places the pointer in points: clicks landed at
// twice their distance from the corner at 200 % (clamped at the screen's edge), and with the whole
// scale at 150 % at three quarters of it.
TEST_P(KdeHostSkaliert, UeberDasPortalNenntDenFaktorUndKlicksTreffen) { bei_beiden_skalen({}); }

}  // namespace
