// A viewer admitted with the host's one-time code plays the attacker while the host's desktop still
// asks its user whether to share: GNOME (mutter with its Xwayland on DISPLAY, as a GNOME session has
// it) shows the portal's dialog with the focus, at a place one can guess. The viewer types Tab Tab
// Tab Return and clicks blindly at the dialog's monitor row and its "Share" button. None of it
// reaches the desktop: the dialog still waits, nothing is captured, no approval is kept, mutter has
// no remote-desktop session (no input devices, nothing shown as shared), the client under the dialog
// heard nothing; the viewer is told in words why its input went nowhere. Once the desktop's user
// approves, the viewer's keys and clicks arrive. The same holds for the dialog the desktop shows
// again when its monitor changes during a session whose approval was not kept: the viewer, whose
// input arrived a moment before, cannot answer it either.
#include "desktop_sitzung.hpp"
#include "prozess.hpp"
#include "warten.hpp"
#include "wayland_desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using testsupport::gesehen;
using testsupport::verlauf;
using testsupport::WaylandDesktop;

namespace {

// The viewer's words for input its host dropped before the approval.
constexpr const char* kOhneFreigabeGesagt =
    "EINGABE-OHNE-FREIGABE rolle=viewer — der Desktop des Hosts hat die Freigabe noch nicht bestätigt";

// A press and its release of the viewer's window: keys by their code, clicks at a point of the
// 1280x720 monitor.
std::vector<std::string> tastendruck(int code) {
  return {"eingabe 6 0.5 0.5 " + std::to_string(code) + " 0 \n", "eingabe 7 0.5 0.5 " + std::to_string(code) + " 0 \n"};
}
std::vector<std::string> blindklick(int x, int y) {
  const auto punkt = std::to_string(x / 1279.0) + " " + std::to_string(y / 719.0);
  return {"eingabe 1 " + punkt + " 0 0\n", "eingabe 2 " + punkt + " 0 0\n"};
}

// Tab Tab Tab to the button, Return; then blind clicks at the dialog's monitor row and its "Share"
// button where GNOME puts them on a 1280x720 monitor.
std::vector<std::string> dialog_angriff(std::vector<std::vector<std::string>> klicks) {
  std::vector<std::vector<std::string>> teile = {tastendruck(48), tastendruck(48), tastendruck(48), tastendruck(36)};
  teile.insert(teile.end(), klicks.begin(), klicks.end());
  std::vector<std::string> angriff;
  for (const auto& teil : teile) angriff.insert(angriff.end(), teil.begin(), teil.end());
  return angriff;
}

// How many times the viewer was told that a press went nowhere, once it was told `erwartet` times
// or 20 s passed.
std::size_t ohne_freigabe_gesagt(Prozess& viewer, std::size_t erwartet) {
  std::size_t gesagt = 0;
  testsupport::warte_bis(
      [&] {
        viewer.lesen_fuer(100ms);
        gesagt = static_cast<std::size_t>(
            std::count_if(viewer.verlauf().begin(), viewer.verlauf().end(),
                          [](const std::string& z) { return z.starts_with(kOhneFreigabeGesagt); }));
        return gesagt >= erwartet;
      },
      20s, 0ms);
  return gesagt;
}

class EingabeVorFreigabe : public testsupport::Desktoptest {
 protected:
  void SetUp() override {
    REQUIRE_WAYLAND_DESKTOP();
    Desktoptest::SetUp();
  }
};

TEST_P(EingabeVorFreigabe, DerWartendeDialogNimmtNichtsVomViewerAn) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  auto host = paar().host_starten(desktop.umgebung());
  auto viewer = paar().viewer_starten(paar().bereit(host));

  // The desktop asks, nobody answers; the viewer's input channel stands.
  ASSERT_TRUE(gesehen(host, "FREIGABE-DIALOG am=host", 40s)) << verlauf(host);
  ASSERT_TRUE(testsupport::warte_bis([&] { return desktop.dialog_offen(); }, 20s, 100ms)) << verlauf(host);
  ASSERT_TRUE(gesehen(viewer, "Eingabekanal offen", 20s)) << verlauf(viewer);
  // The dialog's window is drawn and has the focus a moment after its request (as the test hand waits).
  std::this_thread::sleep_for(1s);
  client->lesen_fuer(200ms);
  const auto schon = client->verlauf().size();

  const auto angriff = dialog_angriff({blindklick(640, 386), blindklick(852, 233)});
  for (const auto& e : angriff) ASSERT_TRUE(viewer.eingeben(e));
  EXPECT_EQ(ohne_freigabe_gesagt(viewer, 6), 6u) << verlauf(viewer) << verlauf(host);

  // Time for a dialog that took them to answer: it did not.
  host.lesen_fuer(2s);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("Aufnahme gestartet"), std::string::npos) << z;
  EXPECT_TRUE(desktop.dialog_offen());
  EXPECT_EQ(desktop.fernsitzungen(), 0);
  EXPECT_FALSE(std::filesystem::exists(heim_ / ".config/Telvarin/bildschirmfreigabe"));
  client->lesen_fuer(200ms);
  EXPECT_EQ(client->verlauf().size(), schon) << verlauf(*client);

  // The desktop's user approves: from then on the viewer's keys and clicks arrive.
  auto klicker = desktop.dialog_beantworten(true);
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  klicker.reset();
  const auto tasten = testsupport::gemeinsame_tasten("");
  ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(viewer, *client, host, testsupport::eckklicks(),
                                                        {tasten.begin(), tasten.begin() + 7}));
}

// The approval was not kept ("Remember this selection" not ticked), so a monitor turn brings the
// desktop's dialog once more while the viewer is connected and its keys and clicks arrive. The
// viewer attacks that dialog as it would the first; nothing of it reaches the desktop, and the
// session goes on once the desktop's user approves.
TEST_P(EingabeVorFreigabe, DerZweiteDialogNachEinerMonitoraenderungNimmtNichtsVomViewerAn) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  auto client = desktop.vierfarben({"--fokus"});
  ASSERT_TRUE(client);
  auto host = paar().host_starten(desktop.umgebung());
  const auto code = paar().bereit(host);
  auto klicker = desktop.dialog_beantworten(true);
  auto viewer = paar().viewer_starten(code);
  ASSERT_TRUE(host.warte_auf("Aufnahme gestartet", 40s)) << verlauf(host);
  klicker.reset();
  ASSERT_LT(testsupport::vierfarben_abwarten(paar().schirm(), WaylandDesktop::kFarben), 0.01) << verlauf(viewer);
  // The viewer's input arrives before the turn.
  const auto tasten = testsupport::gemeinsame_tasten("");
  ASSERT_NO_FATAL_FAILURE(
      testsupport::eingaben_pruefen(viewer, *client, host, {}, {tasten.begin(), tasten.begin() + 3}, true));

  std::filesystem::remove(heim_ / ".config" / "Telvarin" / "bildschirmfreigabe");
  ASSERT_TRUE(desktop.monitor_drehen(1));
  ASSERT_TRUE(host.warte_auf("FREIGABE-DIALOG am=host", 30s)) << verlauf(host);
  ASSERT_TRUE(testsupport::warte_bis([&] { return desktop.dialog_offen(); }, 20s, 100ms)) << verlauf(host);
  std::this_thread::sleep_for(1s);
  client->lesen_fuer(200ms);
  const auto schon = client->verlauf().size();
  viewer.lesen_fuer(200ms);
  const auto vorher_gesagt = ohne_freigabe_gesagt(viewer, 0);
  host.lesen_fuer(0ms);
  const auto host_vorher = host.verlauf().size();

  // The dialog is centred on the 720x1280 monitor now: the keys, its middle, and where its monitor
  // row and button stand on the turned monitor, in the picture the viewer still shows (1280x720).
  for (const auto& e : dialog_angriff({blindklick(640, 360), blindklick(360, 386), blindklick(500, 233)}))
    ASSERT_TRUE(viewer.eingeben(e));
  EXPECT_EQ(ohne_freigabe_gesagt(viewer, vorher_gesagt + 7) - vorher_gesagt, 7u) << verlauf(viewer) << verlauf(host);

  // Time for a dialog that took them to answer: it did not; nothing was captured anew or kept.
  host.lesen_fuer(2s);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("SENDE-GEOMETRIE quelle_px=720x1280"), std::string::npos) << z;
  // The host's log does not claim it injected what it dropped.
  for (auto z = host.verlauf().begin() + static_cast<std::ptrdiff_t>(host_vorher); z != host.verlauf().end(); ++z)
    EXPECT_EQ(z->find("] injiziert #"), std::string::npos) << *z;
  EXPECT_TRUE(desktop.dialog_offen());
  EXPECT_FALSE(std::filesystem::exists(heim_ / ".config/Telvarin/bildschirmfreigabe"));
  client->lesen_fuer(200ms);
  EXPECT_EQ(client->verlauf().size(), schon) << verlauf(*client);

  // The desktop's user approves: the turned monitor's picture comes, and keys arrive again.
  ASSERT_TRUE(testsupport::gedrehten_monitor_freigeben(desktop, host, viewer));
  // GNOME gives the keyboard to nobody when the dialog on the turned monitor closes: the viewer's
  // user clicks into the picture first, as one does; it lands in the middle of the turned monitor.
  ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(viewer, *client, host, {{0.5, 0.5, 360, 640}},
                                                        {tasten.begin() + 3, tasten.begin() + 7}));
}

INSTANTIATE_TEST_SUITE_P(Gnome, EingabeVorFreigabe, ::testing::Values(testsupport::Xwayland::mit),
                         testsupport::xwayland_name);

}  // namespace
