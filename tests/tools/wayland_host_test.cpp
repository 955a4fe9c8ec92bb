// A host on a Wayland desktop: a headless GNOME desktop of the test's own with a fullscreen client
// in four colours, the host session there with the session's environment (Xwayland on DISPLAY as in
// every GNOME session, and once more without one), the viewer on a private X server, the relay on
// 127.0.0.1. A call the host refuses leaves no portal session open and shares nothing, though the
// portal's first steps ran when it rang. Once the portal's dialog is approved the viewer shows the
// four colours region by region, and keys and clicks the viewer sends arrive in the client as
// written (a character the host's layout lacks is reported, not dropped). A refused dialog ends
// the session on both sides.
// A desktop that refuses remote input still shows its picture, and both sides say "nur Ansicht".
// GNOME Shell's indicator shows the screen as shared only during a session.
#include "umfang.hpp"
#include "anwendungsviewer.hpp"
#include "dateihilfen.hpp"
#include "xvfb.hpp"
#include "wl_kopierer.hpp"
#include "desktop_sitzung.hpp"
#include "prozess.hpp"
#include "warten.hpp"
#include "wayland_desktop.hpp"
#include "xclip.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using testsupport::gesehen;
using testsupport::kHostId;
using testsupport::verlauf;
using testsupport::vierfarben_abwarten;
using testsupport::WaylandDesktop;

namespace {

// The desktop portal's ScreenCast calls and its back-end's session ends as the desktop's bus
// carries them (dbus-monitor, once it listens); null when it does not listen.
std::unique_ptr<Prozess> portal_mithoeren(const WaylandDesktop& d) {
  auto p = d.starten({"/usr/bin/dbus-monitor", "--session", "interface='org.freedesktop.portal.ScreenCast'",
                      "interface='org.freedesktop.impl.portal.Session'"});
  // A monitor is told first that it lost its own name.
  if (!p->warte_auf("member=NameLost", 10s)) return nullptr;
  return p;
}

// The viewer hears that the host's desktop asked and nobody answered, and its session ends.
void viewer_hoert_unbeantwortet(Prozess& viewer) {
  EXPECT_TRUE(
      viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"freigabe_unbeantwortet\" text2=\"Der "
                       "Host hat die Freigabe seines Bildschirms nicht bestätigt",
                       15s))
      << verlauf(viewer);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 15s)) << verlauf(viewer);
}

class WaylandHost : public testsupport::Desktoptest {
 protected:
  void SetUp() override {
    REQUIRE_WAYLAND_DESKTOP();
    Desktoptest::SetUp();
  }

  Prozess host_starten(const WaylandDesktop& d, const std::vector<std::string>& zusatz = {},
                       const std::map<std::string, std::string>& env_zusatz = {}) {
    auto env = d.umgebung();
    for (const auto& [k, w] : env_zusatz) env[k] = w;
    return paar().host_starten(env, zusatz);
  }
  Prozess viewer_starten(const std::string& code, std::map<std::string, std::string> env = {},
                         const std::vector<std::string>& zusatz = {}) {
    return paar().viewer_starten(code, zusatz, std::move(env));
  }
  std::string bereit(Prozess& host) { return paar().bereit(host); }
  // A running session on this test's GNOME desktop.
  std::unique_ptr<testsupport::DesktopSitzung> sitzung(testsupport::Sitzungsoptionen optionen = {}) {
    return std::make_unique<testsupport::DesktopSitzung>(testsupport::Desktop::gnome, GetParam(), heim_,
                                                         std::move(optionen));
  }
};

TEST_P(WaylandHost, NachAbgewiesenemAnrufSiehtDerViewerDasBildUndSeineEingabenKommenAn) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  auto& viewer_schirm = paar().schirm();
  auto portal = portal_mithoeren(desktop);
  ASSERT_TRUE(portal);

  auto host = host_starten(desktop, {"--sitzungen", "2"});
  const auto code = bereit(host);

  // A caller with a wrong code: the portal's first steps ran when it rang, and the refusal closed
  // what they opened; the share itself (Start, where the desktop shows its dialog or indicator)
  // never came.
  {
    auto anderer = code;
    anderer[0] = anderer[0] == '2' ? '3' : '2';
    auto falsch = viewer_starten(anderer);
    ASSERT_TRUE(host.warte_auf("ZUGANG verweigert", 20s)) << verlauf(host);
    EXPECT_EQ(falsch.warten(10s), 0);
  }
  EXPECT_TRUE(portal->warte_auf("member=CreateSession", 5s)) << verlauf(*portal);
  EXPECT_TRUE(portal->warte_auf("interface=org.freedesktop.impl.portal.Session; member=Close", 5s)) << verlauf(*portal);
  EXPECT_TRUE(testsupport::warte_bis([&] { return desktop.portal_sitzungen() == 0; }, 5s, 100ms));
  portal->lesen_fuer(200ms);
  for (const auto& z : portal->verlauf()) EXPECT_EQ(z.find("member=Start"), std::string::npos) << z;
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;

  // The next caller, admitted, gets the picture.
  const auto neuer_code = bereit(host);
  auto klicker = desktop.dialog_beantworten(true);
  auto viewer = viewer_starten(neuer_code);
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  klicker.reset();
  EXPECT_TRUE(portal->warte_auf("member=Start", 5s)) << verlauf(*portal);
  // The host said once which desktop it shares, and why: the session's, not its Xwayland.
  testsupport::wirt_einmal_genannt(host, "[wirt] gnome-wayland: Wayland-Sitzung");

  EXPECT_LT(vierfarben_abwarten(viewer_schirm, WaylandDesktop::kFarben), 0.01) << verlauf(viewer);

  // Clicks at the picture's corners land at the monitor's corners; keys arrive as written (what
  // the client heard before, the dialog's clicks, does not count).
  ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(viewer, *client, host, testsupport::eckklicks(),
                                                        testsupport::gemeinsame_tasten("")));
  testsupport::umlaut_nicht_tippbar(viewer, host);

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}

TEST_P(WaylandHost, AbgelehnterDialogIstAufBeidenSeitenEineAblehnung) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto host = host_starten(desktop);
  const auto code = bereit(host);
  auto klicker = desktop.dialog_beantworten(false);
  auto viewer = viewer_starten(code);
  // The host says so; the viewer is told why instead of staying connected without a picture.
  EXPECT_TRUE(host.warte_auf(
      "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"sitzung\" text2=\"[" + kHostId + "] Bildschirmfreigabe abgelehnt",
      40s))
      << verlauf(host);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;
  EXPECT_TRUE(
      viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"freigabe_abgelehnt\" text2=\"Der Host "
                       "gibt seinen Bildschirm nicht frei",
                       15s))
      << verlauf(viewer);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 15s)) << verlauf(viewer);
  EXPECT_EQ(viewer.warten(5s), 0);
}

// A host nobody sits at: while its desktop's dialog waits, both sides say so with the longest
// wait; when that runs out, the session ends on both sides with that reason in words.
TEST_P(WaylandHost, UnbeantworteterDialogWirdAufBeidenSeitenGesagt) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto host = host_starten(desktop, {}, {{"TELVARIN_FREIGABE_FRIST_S", "8"}});
  const auto code = bereit(host);
  auto viewer = viewer_starten(code);
  // Nobody answers the dialog: the host's own screen and the viewer's hear that it waits, and how long.
  EXPECT_TRUE(gesehen(host, "FREIGABE-DIALOG am=host frist_s=", 20s)) << verlauf(host);
  EXPECT_TRUE(gesehen(viewer, "FREIGABE-DIALOG am=gegenstelle frist_s=", 20s)) << verlauf(viewer);
  for (const auto& z : viewer.verlauf()) {
    if (z.starts_with("FREIGABE-DIALOG am=gegenstelle frist_s=")) {
      const int s = std::stoi(z.substr(std::string("FREIGABE-DIALOG am=gegenstelle frist_s=").size()));
      EXPECT_GE(s, 1) << z;
      EXPECT_LE(s, 8) << z;
    }
  }
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"sitzung\" text2=\"[" + kHostId +
                                 "] Bildschirmfreigabe nicht bestätigt: der Dialog des Desktops blieb unbeantwortet",
                             20s))
      << verlauf(host);
  for (const auto& z : host.verlauf()) {
    EXPECT_EQ(z.find("Desktop-Portal ist nicht erreichbar"), std::string::npos) << z;
    EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;
  }
  viewer_hoert_unbeantwortet(viewer);
  for (const auto& z : viewer.verlauf())
    EXPECT_EQ(z.find("Die Gegenstelle hat die Sitzung beendet"), std::string::npos) << z;
  EXPECT_EQ(viewer.warten(5s), 0);
}

TEST_P(WaylandHost, OhneFernsteuerungNurAnsichtAufBeidenSeiten) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  auto& viewer_schirm = paar().schirm();
  // The dialog is answered through a remote-desktop session made before the bus refuses new ones.
  auto klicker = desktop.dialog_beantworten(true);
  ASSERT_TRUE(klicker->warte_auf("BEREIT", 20s));
  ASSERT_TRUE(desktop.fernsteuerung_sperren());

  auto host = host_starten(desktop);
  const auto code = bereit(host);
  auto viewer = viewer_starten(code);
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  klicker.reset();
  EXPECT_TRUE(gesehen(host, "NUR-ANSICHT rolle=host", 5s)) << verlauf(host);
  EXPECT_TRUE(gesehen(viewer, "NUR-ANSICHT rolle=viewer", 20s)) << verlauf(viewer);
  // The permission sheet does not come: nobody could allow it during the session.
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("BEDIENUNGSHILFEN-FEHLT"), std::string::npos) << z;

  EXPECT_LT(vierfarben_abwarten(viewer_schirm, WaylandDesktop::kFarben), 0.01) << verlauf(viewer);

  // What the viewer types and clicks goes nowhere.
  client->lesen_fuer(500ms);
  const auto schon = client->verlauf().size();
  for (const char* e : {"eingabe 1 0.25 0.25 0 0\n", "eingabe 2 0.25 0.25 0 0\n", "eingabe 6 0.5 0.5 -1 0 q\n",
                        "eingabe 7 0.5 0.5 -1 0 q\n", "eingabe 6 0.5 0.5 36 0 \n", "eingabe 7 0.5 0.5 36 0 \n"})
    ASSERT_TRUE(viewer.eingeben(e));
  client->lesen_fuer(2s);
  EXPECT_EQ(client->verlauf().size(), schon) << verlauf(*client);

  viewer.signal(SIGINT);
  EXPECT_TRUE(gesehen(viewer, "FENSTER-WEITERLEITUNG gesendet=0 ", 10s)) << verlauf(viewer);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}

// The host's user stops sharing in the desktop (GNOME's panel closes the portal's screencast): both
// sides end the session, and the viewer says why, instead of a connected session whose picture
// froze.
TEST_P(WaylandHost, FreigabeImDesktopBeendetEndetDieSitzungAufBeidenSeiten) {
  const auto s = sitzung();
  ASSERT_NO_FATAL_FAILURE(s->starten());
  auto& desktop = s->desktop().gnome();
  auto& host = s->host();
  auto& viewer = s->viewer();
  ASSERT_LT(vierfarben_abwarten(s->paar().schirm(), WaylandDesktop::kFarben), 0.01) << verlauf(viewer);

  const auto gestoppt = std::chrono::steady_clock::now();
  ASSERT_TRUE(desktop.freigabe_im_desktop_beenden());
  EXPECT_TRUE(
      viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"freigabe_beendet\" text2=\"Der Host hat die "
                       "Bildschirmfreigabe beendet.\"",
                       20s))
      << verlauf(viewer);
  std::printf(
      "stopped sharing -> the viewer told: %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gestoppt).count()));
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 15s)) << verlauf(viewer);
  EXPECT_EQ(viewer.warten(10s), 0);
  // The host's end of the connection does not replace the reason.
  for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("gegenstelle_beendet"), std::string::npos) << z;
  // The host's session ends with its reason, not as a disconnection; it takes the next ring.
  EXPECT_TRUE(gesehen(
      host,
      "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"sitzung\" text2=\"[" + kHostId + "] Bildschirmfreigabe beendet",
      15s))
      << verlauf(host);
  EXPECT_TRUE(gesehen(host, "EREIGNIS art=zustand a=6 ", 15s)) << verlauf(host);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("neu angefragt"), std::string::npos) << z;
}

// A monitor change closes the portal's screencast in mutter: the host asks for it again with the
// stored approval (nobody answers a dialog now), sends the new geometry, and the viewer's picture
// follows the turned monitor; a click lands on the monitor as it is now, and the moves before it
// do not ask mutter for the monitor's size each.
TEST_P(WaylandHost, MonitorAenderungBildFolgtOhneNeuenDialog) {
  const auto s = sitzung();
  ASSERT_NO_FATAL_FAILURE(s->starten());
  auto& desktop = s->desktop().gnome();
  auto& client = s->client();
  auto& host = s->host();
  auto& viewer = s->viewer();
  auto& viewer_schirm = s->paar().schirm();
  ASSERT_LT(vierfarben_abwarten(viewer_schirm, WaylandDesktop::kFarben), 0.01) << verlauf(viewer);

  // A quarter turn: the monitor is 720 x 1280 now, and the fullscreen client fills it so.
  ASSERT_TRUE(desktop.monitor_drehen(1));
  const auto neu = host.warte_auf("SENDE-GEOMETRIE quelle_px=720x1280 ", 30s);
  ASSERT_TRUE(neu) << verlauf(host);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*neu, m, std::regex(R"(bild=(\d+)x(\d+))"))) << *neu;
  const int bw = std::stoi(m[1]), bh = std::stoi(m[2]);
  EXPECT_GT(bh, bw) << *neu;
  EXPECT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE bild=" + std::to_string(bw) + "x" + std::to_string(bh), 20s))
      << verlauf(viewer) << "---- host\n"
      << verlauf(host);
  EXPECT_LT(vierfarben_abwarten(viewer_schirm, WaylandDesktop::kFarben, bw, bh), 0.01) << verlauf(viewer);

  client.lesen_fuer(500ms);
  const auto schon = client.verlauf().size();
  // The monitor's size is read from mutter only after it told of a change, not per pointer event:
  // the reads of the stream's parameters while 100 moves (paced, so that the host does not fold
  // them into one) and the click go in.
  auto lauscher = desktop.starten({"/usr/bin/dbus-monitor", "--session",
                                   "type='method_call',member='Get',arg0='org.gnome.Mutter.ScreenCast.Stream'"});
  ASSERT_TRUE(lauscher->warte_auf("member=NameLost", 10s));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(viewer.eingeben("eingabe 0 0." + std::to_string(100 + i) + " 0.5 0 0\n"));
    std::this_thread::sleep_for(20ms);
  }
  for (int art : {1, 2}) ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.25 0.75 0 0\n"));
  ASSERT_TRUE(client.warte_auf("KLICK knopf=1", 20s)) << verlauf(client);
  ASSERT_GT(client.verlauf().size(), schon);
  const std::string klick = client.verlauf().back();
  ASSERT_TRUE(std::regex_search(klick, m, std::regex(R"(x=(\d+) y=(\d+))"))) << klick;
  EXPECT_NEAR(std::stoi(m[1]), 180, 3) << klick;
  EXPECT_NEAR(std::stoi(m[2]), 960, 3) << klick;
  lauscher->lesen_fuer(500ms);
  const auto groessenfragen =
      std::count_if(lauscher->verlauf().begin(), lauscher->verlauf().end(),
                    [](const std::string& z) { return z.find("member=Get") != std::string::npos; });
  std::printf("reads of the monitor's size for 100 moves and a click after the turn: %ld\n",
              static_cast<long>(groessenfragen));
  EXPECT_LE(groessenfragen, 4);

  // The session goes on: it ends when the viewer leaves.
  for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("freigabe_beendet"), std::string::npos) << z;
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}

// A monitor change while the approval is not kept ("Remember this selection" not ticked: no kept
// approval to ask again with) brings the desktop's dialog once more, and it is the first dialog
// again: both sides hear that the host approves, with the same longest wait. Answered, the turned
// monitor's picture comes and the session goes on; unanswered, the dialog is taken away when the
// wait runs out and the session ends on both sides with that reason, not as a share stopped.
TEST_P(WaylandHost, MonitorAenderungFragtWiederWieBeimErstenMal) {
  const int frist_s = 15 * testsupport::zeitfaktor;
  for (const bool antworten : {true, false}) {
    SCOPED_TRACE(antworten ? "answered" : "not answered");
    WaylandDesktop desktop(heim_, GetParam());
    ASSERT_EQ(desktop.fehler(), "");
    auto client = desktop.vierfarben();
    ASSERT_TRUE(client);
    auto& viewer_schirm = paar().schirm();
    auto host = host_starten(desktop, {}, {{"TELVARIN_FREIGABE_FRIST_S", std::to_string(frist_s)}});
    const auto code = bereit(host);
    auto klicker = desktop.dialog_beantworten(true);
    auto viewer = viewer_starten(code);
    ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
    klicker.reset();
    ASSERT_LT(vierfarben_abwarten(viewer_schirm, WaylandDesktop::kFarben), 0.01) << verlauf(viewer);
    viewer.lesen_fuer(300ms);  // what the first dialog told is read

    std::filesystem::remove(heim_ / ".config" / "Telvarin" / "bildschirmfreigabe");
    // A quarter turn: the monitor is 720 x 1280 now, and the desktop asks in its dialog.
    ASSERT_TRUE(desktop.monitor_drehen(1));
    const auto gedreht = std::chrono::steady_clock::now();
    const auto am_host = host.warte_auf("FREIGABE-DIALOG am=host frist_s=", 30s);
    ASSERT_TRUE(am_host) << verlauf(host);
    EXPECT_NE(am_host->find("frist_s=" + std::to_string(frist_s)), std::string::npos) << *am_host;
    const auto am_viewer = viewer.warte_auf("FREIGABE-DIALOG am=gegenstelle frist_s=", 20s);
    ASSERT_TRUE(am_viewer) << verlauf(viewer);
    const int gesagt = std::stoi(am_viewer->substr(am_viewer->find("frist_s=") + 8));
    EXPECT_GE(gesagt, frist_s - 10) << *am_viewer;
    EXPECT_LE(gesagt, frist_s) << *am_viewer;
    ASSERT_TRUE(testsupport::warte_bis([&] { return desktop.dialog_offen(); }, 20s, 100ms)) << verlauf(host);

    if (antworten) {
      const auto bild = testsupport::gedrehten_monitor_freigeben(desktop, host, viewer);
      ASSERT_TRUE(bild);
      const auto [bw, bh] = *bild;
      EXPECT_LT(vierfarben_abwarten(viewer_schirm, WaylandDesktop::kFarben, bw, bh), 0.01) << verlauf(viewer);
      viewer.signal(SIGINT);
      EXPECT_EQ(viewer.warten(5s), 0);
      EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s)) << verlauf(host);
      for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("art=fehler"), std::string::npos) << z;
    } else {
      EXPECT_TRUE(
          host.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"sitzung\" text2=\"[" + kHostId +
                             "] Bildschirmfreigabe nicht bestätigt: der Dialog des Desktops blieb unbeantwortet",
                         std::chrono::seconds(frist_s + 30)))
          << verlauf(host);
      const auto gewartet = std::chrono::steady_clock::now() - gedreht;
      EXPECT_GE(gewartet, std::chrono::seconds(frist_s - 1));
      viewer_hoert_unbeantwortet(viewer);
      EXPECT_EQ(viewer.warten(10s), 0);
      // Nothing asks at the desktop for a session that is gone.
      EXPECT_TRUE(testsupport::warte_bis([&] { return !desktop.dialog_offen(); }, 5s, 100ms));
      for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("freigabe_beendet"), std::string::npos) << z;
      EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 15s)) << verlauf(host);
    }
    host.signal(SIGINT);
    EXPECT_EQ(host.warten(10s), 0) << verlauf(host);
  }
}

// A moving screen keeps moving on the viewer's side: the portal's stream delivers frame after frame
// for as long as the session lasts, not only its first ones.
TEST_P(WaylandHost, BewegtesBildKommtLaufendAn) {
  const auto s = sitzung({.client = {"--bewegt"}, .viewer_umgebung = {{"TELVARIN_BILDHASH", "1"}}});
  ASSERT_NO_FATAL_FAILURE(s->starten());
  auto& viewer = s->viewer();
  auto& viewer_schirm = s->paar().schirm();
  ASSERT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE", 20s)) << verlauf(viewer);

  // The viewer's screen every 100 ms until it changed 50 times: the quadrants trade colours 30
  // times a second, so a stream that keeps delivering gets there in about five seconds (later on a
  // loaded machine, which paints fewer pictures a second), one that stalled after its first frames
  // never does. (How many pictures came is counted by the decoder below.)
  int wechsel = 0;
  auto vorher = viewer_schirm.raster(32);
  testsupport::warte_bis(
      [&] {
        auto jetzt = viewer_schirm.raster(32);
        if (test::abweichung(vorher, jetzt, 24) > 0.2) ++wechsel;
        vorher = std::move(jetzt);
        return wechsel >= 50;
      },
      60s, 100ms);
  EXPECT_GE(wechsel, 50) << "changes of the viewer's screen";

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  // The decoder saw as many different pictures (they do not repeat within the run).
  viewer.lesen_fuer(300ms);
  std::optional<std::string> ergebnis;
  for (const auto& z : viewer.verlauf())
    if (z.find("EMPFAENGER-ERGEBNIS assembled=") != std::string::npos) ergebnis = z;
  ASSERT_TRUE(ergebnis) << verlauf(viewer);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*ergebnis, m, std::regex(R"(verschiedene_bilder=(\d+))"))) << *ergebnis;
  EXPECT_GE(std::stoi(m[1]), 50) << *ergebnis;
}

// GNOME Shell says "screen is being shared" only while a viewer is connected: not while the host
// waits, on during the session, off again after it (GNOME keeps it a few seconds longer) while the
// host waits for its next caller. The portal's approval is given once on plain mutter, whose
// dialog the test can answer, and kept in the home both desktops share; there a second session's
// first key arrives, through the remote-desktop session opened anew for it. (The headless seat has
// a keyboard only while a session's devices exist, so each session gives the client a new one: a
// key sent before the client took it goes nowhere, which a desk's own keyboard spares the client.
// The key waits for that, not for a time that a busy machine overruns.)
TEST_P(WaylandHost, FreigabeanzeigeNurWaehrendDerSitzung) {
  if (const auto fehlt = WaylandDesktop::fehlendes_fuer_gnome_shell(); !fehlt.empty())
    GTEST_SKIP() << "no headless GNOME Shell for this test: " << fehlt << " is missing (scripts/install-deps)";
  {
    WaylandDesktop mutter(heim_, GetParam());
    ASSERT_EQ(mutter.fehler(), "");
    auto client = mutter.vierfarben({"--tastatur"});
    ASSERT_TRUE(client);
    const auto tastaturen = [&] {
      client->lesen_fuer(100ms);
      return std::ranges::count(client->verlauf(), std::string("TASTATUR da"));
    };
    auto host = host_starten(mutter, {"--sitzungen", "2"});
    auto code = bereit(host);
    {
      auto klicker = mutter.dialog_beantworten(true);
      auto viewer = viewer_starten(code);
      ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
      viewer.signal(SIGINT);
      EXPECT_EQ(viewer.warten(5s), 0);
    }
    // The next session opens the desktop's input anew once its share started (with the kept
    // approval, no dialog): its very first key arrives.
    code = bereit(host);
    auto viewer = viewer_starten(code);
    ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
    ASSERT_TRUE(gesehen(viewer, "Eingabekanal offen", 20s)) << verlauf(viewer);
    ASSERT_TRUE(testsupport::warte_bis([&] { return tastaturen() >= 2; }, 20s)) << verlauf(*client) << verlauf(host);
    for (int art : {6, 7}) ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 -1 0 q\n"));
    EXPECT_TRUE(client->warte_auf("TASTE name=q", 10s)) << verlauf(*client) << verlauf(host);
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
  }

  WaylandDesktop desktop(heim_, GetParam(), testsupport::Shell::gnome_shell);
  ASSERT_EQ(desktop.fehler(), "");
  auto host = host_starten(desktop, {"--sitzungen", "2"});
  const auto code = bereit(host);
  const auto vorher = testsupport::warte_bis([&] { return desktop.freigabe_angezeigt(); }, 20s, 200ms);
  ASSERT_TRUE(vorher) << "GNOME Shell did not answer";
  EXPECT_FALSE(*vorher) << "shown while the host only waits";

  auto viewer = viewer_starten(code);
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  ASSERT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE", 20s)) << verlauf(viewer);
  EXPECT_TRUE(testsupport::warte_bis([&] { return desktop.freigabe_angezeigt() == true; }, 10s, 200ms))
      << "not shown during the session";

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 10s)) << verlauf(host);
  EXPECT_TRUE(testsupport::warte_bis([&] { return desktop.freigabe_angezeigt() == false; }, 10s, 200ms))
      << "still shown after the session\n"
      << verlauf(host);
  // The host waits for its next caller, and the desktop still says nothing is shared.
  EXPECT_FALSE(bereit(host).empty()) << verlauf(host);
  EXPECT_EQ(desktop.freigabe_angezeigt(), false);
}

// A session that ends while the desktop's dialog still asks takes the dialog away, whether the
// viewer left or nobody answered in time: left open it would ask for a session that is gone (and a
// second caller would meet two dialogs).
TEST_P(WaylandHost, EinOffenerDialogGehtMitSeinerSitzung) {
  if (const auto fehlt = WaylandDesktop::fehlendes_fuer_gnome_shell(); !fehlt.empty())
    GTEST_SKIP() << "no headless GNOME Shell for this test: " << fehlt << " is missing (scripts/install-deps)";
  WaylandDesktop desktop(heim_, GetParam(), testsupport::Shell::gnome_shell);
  ASSERT_EQ(desktop.fehler(), "");
  const auto dialoge = [&] {
    return desktop
        .shell_auswerten(
            "global.get_window_actors().filter(a => a.meta_window.get_wm_class() == 'xdg-desktop-portal-gnome').length")
        .value_or("?");
  };
  struct Fall {
    const char* name;
    int frist_s;       // how long the dialog may wait
    bool viewer_geht;  // the viewer leaves while it asks, else its time runs out
  };
  // The short time is also the next caller's, whose dialog must show within it: under the
  // sanitizers on two cores the desktop took longer than 5 s to show one.
  for (const Fall f :
       {Fall{"the viewer leaves", 120, true}, Fall{"nobody answers in time", 5 * testsupport::zeitfaktor, false}}) {
    SCOPED_TRACE(f.name);
    // The host goes on waiting for its next caller, as a host does.
    auto host = host_starten(desktop, {"--sitzungen", "2"}, {{"TELVARIN_FREIGABE_FRIST_S", std::to_string(f.frist_s)}});
    auto viewer = viewer_starten(bereit(host));
    ASSERT_TRUE(host.warte_auf("FREIGABE-DIALOG am=host", 40s)) << verlauf(host) << "viewer:\n"
                                                                << viewer.verlauf_text();
    if (f.viewer_geht) {
      // The viewer leaves once the user could see the question.
      ASSERT_TRUE(testsupport::warte_bis([&] { return dialoge() == "1"; }, 20s)) << dialoge();
      viewer.signal(SIGINT);
      EXPECT_EQ(viewer.warten(10s), 0);
    }
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 30s)) << verlauf(host);
    const auto code = bereit(host);
    EXPECT_FALSE(code.empty()) << verlauf(host);
    EXPECT_TRUE(testsupport::warte_bis([&] { return dialoge() == "0"; }, 10s)) << "a dialog stayed: " << dialoge();
    // The next caller meets one dialog, its own (the desktop's portal refused the session of a
    // caller just after a dialog went unanswered).
    auto naechster = viewer_starten(code);
    EXPECT_TRUE(host.warte_auf("FREIGABE-DIALOG am=host", 40s)) << verlauf(host) << "viewer:\n"
                                                                << naechster.verlauf_text();
    EXPECT_TRUE(testsupport::warte_bis([&] { return dialoge() == "1"; }, 20s)) << dialoge();
    naechster.signal(SIGINT);
    EXPECT_EQ(naechster.warten(10s), 0);
    host.signal(SIGINT);
    EXPECT_EQ(host.warten(10s), 0) << verlauf(host);
    // Nothing of the session stays open at the desktop, and the next host meets it so.
    EXPECT_TRUE(testsupport::warte_bis([&] { return desktop.portal_sitzungen() == 0; }, 20s, 100ms))
        << desktop.portal_sitzungen();
  }
}

// An approval withdrawn (what the settings' "Freigabe zurücknehmen" does: the kept approval's file
// deleted) is asked for again: the first share asks in the desktop's dialog, the second goes out
// without one on the kept approval, and after the withdrawal the third asks again.
TEST_P(WaylandHost, ZurueckgenommeneFreigabeFragtWieder) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto host = host_starten(desktop, {"--sitzungen", "3"});
  const auto freigabe = heim_ / ".config" / "Telvarin" / "bildschirmfreigabe";
  const auto dialoge = [&] {
    return std::count_if(host.verlauf().begin(), host.verlauf().end(),
                         [](const std::string& z) { return z.starts_with("FREIGABE-DIALOG am=host"); });
  };
  // One session; true when its picture went out.
  const auto teilen = [&](bool antworten) {
    const auto code = bereit(host);
    auto klicker = antworten ? desktop.dialog_beantworten(true) : nullptr;
    auto viewer = viewer_starten(code);
    const bool gestartet = host.warte_auf("Aufnahme gestartet", 40s).has_value();
    klicker.reset();
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 10s)) << verlauf(host);
    return gestartet;
  };
  ASSERT_TRUE(teilen(true)) << verlauf(host);
  EXPECT_EQ(dialoge(), 1) << verlauf(host);
  ASSERT_TRUE(std::filesystem::exists(freigabe));
  ASSERT_TRUE(teilen(false)) << verlauf(host);
  EXPECT_EQ(dialoge(), 1) << "a dialog although the approval is kept\n" << verlauf(host);

  std::filesystem::remove(freigabe);
  ASSERT_TRUE(teilen(true)) << verlauf(host);
  EXPECT_EQ(dialoge(), 2) << "no dialog after the approval was withdrawn\n" << verlauf(host);
  EXPECT_TRUE(std::filesystem::exists(freigabe));
}

// The clipboard between the viewer's X clipboard and a Wayland client on GNOME: with the session's
// Xwayland (which mutter keeps in step with the Wayland clipboard) both ways, read and written by
// wl-paste and wl-copy there. Without one the host can neither read nor write its clipboard: both
// sides say sharing is off for that reason before anyone copies, a text copied on the viewer is
// answered with it, and one copied on the host does not come.
TEST_P(WaylandHost, ZwischenablageMitWaylandClient) {
  if (std::string_view(XCLIP).empty()) GTEST_SKIP() << "xclip fehlt (scripts/install-deps)";
  if (!std::filesystem::exists("/usr/bin/wl-copy") || !std::filesystem::exists("/usr/bin/wl-paste"))
    GTEST_SKIP() << "wl-clipboard fehlt (scripts/install-deps)";
  const bool ohne = GetParam() == testsupport::Xwayland::ohne;
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  // Sharing on from the start on both sides.
  auto host = host_starten(desktop, {"--modus", "1"});
  const auto code = bereit(host);
  auto klicker = desktop.dialog_beantworten(true);
  auto viewer = viewer_starten(code, {}, {"--modus", "1"});
  // Copied once each side's own sharing runs and knows the other's: a text there before is not new.
  const std::string host_modus = ohne ? "modus=aus grund=desktop_fehlt" : "modus=an ";
  ASSERT_TRUE(viewer.warte_auf("ZWISCHENABLAGE gegenstelle " + host_modus, 40s)) << verlauf(viewer);
  ASSERT_TRUE(gesehen(host, "ZWISCHENABLAGE gegenstelle modus=an", 10s)) << verlauf(host);
  ASSERT_TRUE(gesehen(viewer, "ZWISCHENABLAGE modus=an ", 10s)) << verlauf(viewer);
  ASSERT_TRUE(gesehen(host, "ZWISCHENABLAGE " + host_modus, 10s)) << verlauf(host);
  // The viewer's screen hears why before anything is copied (the application says it in words).
  const std::string ohne_ablage = " c=0 d=0 text1=\"gegenstelle_desktop_fehlt\"";
  if (ohne) {
    EXPECT_TRUE(gesehen(viewer, "EREIGNIS art=zwischenablage a=0 b=0" + ohne_ablage, 10s)) << verlauf(viewer);
  }

  // Texts end with a line break: the clients' output is read line by line.
  const std::string hin = "Vom Viewer kopiert: Grüße\n";
  Prozess halter({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", paar().anzeige()}}, false, true);
  ASSERT_TRUE(halter.eingeben(hin));
  halter.eingabe_schliessen();
  const std::string zurueck = "Vom Wayland-Client kopiert: äöü\n";
  if (ohne) {
    EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zwischenablage a=0 b=" + std::to_string(hin.size()) + ohne_ablage, 15s))
        << verlauf(viewer) << verlauf(host);
    // Host to viewer: the text the Wayland client copies never comes (what the words above say).
    testsupport::WlKopierer kopierer(desktop.umgebung(), zurueck);
    viewer.lesen_fuer(3s);
    EXPECT_FALSE(gesehen(viewer, "ZWISCHENABLAGE gesetzt=ja", 0s)) << verlauf(viewer);
  } else {
    // Viewer to host: read by a Wayland client on the desktop.
    std::optional<std::string> dort;
    testsupport::warte_bis(
        [&] {
          auto paste = desktop.starten({"/usr/bin/wl-paste", "--no-newline"});
          dort = paste->zeile(2s);
          paste->warten(2s);
          if (dort) *dort += "\n";
          return dort == hin;
        },
        15s, 200ms);
    EXPECT_EQ(dort.value_or("(nichts)"), hin) << verlauf(host) << verlauf(viewer);

    // Host to viewer: copied by a Wayland client on the desktop, read on the viewer's display.
    testsupport::WlKopierer kopierer(desktop.umgebung(), zurueck);
    EXPECT_EQ(test::zwischenablage_abwarten(paar().anzeige(), zurueck), zurueck) << verlauf(host) << verlauf(viewer);
  }
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
}

// The application as viewer of a GNOME host without Xwayland, sharing the clipboard on both sides:
// its session window says in words, from the start, that texts copied on either side do not get
// across, because the host's desktop lets nobody read or write its clipboard; a text copied on
// the viewer's desktop meanwhile leaves the same words, and the host's own line says why its
// sharing is off.
TEST(WaylandHostAnwendung, OhneXwaylandSagtDasSitzungsfensterDassKeinTextHinueberkommt) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  REQUIRE_WAYLAND_DESKTOP();
  if (std::string_view(XCLIP).empty()) GTEST_SKIP() << "xclip fehlt (scripts/install-deps)";
  testsupport::XServer viewer_x;
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  const test::TempOrdner ordner{"telvarin-gnome-ablage",
                                {"home/.config/Telvarin", "home/.config/telvarin", "run", "host"}};
  ASSERT_TRUE(test::anwendung_vorbereiten(ordner));
  WaylandDesktop desktop(ordner / "host", testsupport::Xwayland::ohne);
  ASSERT_EQ(desktop.fehler(), "");
  test::Vermittlung v;
  auto env = desktop.umgebung();
  env.insert({{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", "info"}});
  auto host = test::sitzung({"--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zeilen",
                             "--zugangsart", "2", "--zugang-datei", (ordner / "zugang.json").string(), "--modus", "1"},
                            env, true, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 30s)) << verlauf(host);
  test::warte_bis_angemeldet(v.url(), "111222333");
  auto klicker = desktop.dialog_beantworten(true);

  test::anwendung_einrichten(ordner.pfad(), v.url());
  auto umgebung = test::anwendung_als_viewer(ordner.pfad(), v.url());
  umgebung.insert({{"DISPLAY", viewer_x.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"TELVARIN_ZWISCHENABLAGE", "an"}});
  Prozess viewer({TELVARIN_PROGRAMM}, umgebung, true);
  const std::string worte =
      "ZWISCHENABLAGE-HINWEIS Der Desktop der Gegenstelle lässt seine Zwischenablage nicht lesen und nicht "
      "schreiben (GNOME nur über Xwayland): dort kopierte Texte kommen hier nicht an, hier kopierte nicht dort.";
  ASSERT_TRUE(viewer.warte_auf(worte, 60s)) << viewer.verlauf_text() << verlauf(host);
  EXPECT_TRUE(gesehen(host, "ZWISCHENABLAGE modus=aus grund=desktop_fehlt", 5s)) << verlauf(host);

  // Copied on the viewer's desktop: the host answers with the same reason, and the words stay.
  Prozess halter({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", viewer_x.display()}}, false, true);
  ASSERT_TRUE(halter.eingeben("Vom Viewer kopiert\n"));
  halter.eingabe_schliessen();
  EXPECT_TRUE(gesehen(host, "ZWISCHENABLAGE abgelehnt grund=desktop_fehlt len=19", 20s)) << verlauf(host);
  viewer.lesen_fuer(1s);
  std::vector<std::string> hinweise;
  for (const auto& z : viewer.verlauf())
    if (z.starts_with("ZWISCHENABLAGE-HINWEIS ")) hinweise.push_back(z);
  // (The peer's mode may show the plain "does not share" for the moment before its reason.)
  ASSERT_FALSE(hinweise.empty());
  EXPECT_EQ(hinweise.back(), worte) << viewer.verlauf_text();
  viewer.signal(SIGTERM);
  viewer.warten(10s);
#endif
}

INSTANTIATE_TEST_SUITE_P(Sitzung, WaylandHost,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

}  // namespace
