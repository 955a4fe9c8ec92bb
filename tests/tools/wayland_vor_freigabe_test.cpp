// A viewer admitted with the host's one-time code plays the attacker while the host's desktop still
// asks its user whether to share: GNOME (mutter with its Xwayland on DISPLAY, as a GNOME session has
// it) shows the portal's dialog with the focus, at a place one can guess. The viewer types Tab Tab
// Tab Return and clicks blindly at the dialog's monitor row and its "Share" button. None of it
// reaches the desktop: the dialog still waits, nothing is captured, no approval is kept, mutter has
// no remote-desktop session (no input devices, nothing shown as shared), the client under the dialog
// heard nothing; the viewer is told in words why its input went nowhere. Once the desktop's user
// approves, the viewer's keys and clicks arrive.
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

  // Tab Tab Tab to the button, Return; then the dialog's monitor row and "Share" where GNOME puts them.
  std::vector<std::string> angriff;
  for (const auto& teil :
       {tastendruck(48), tastendruck(48), tastendruck(48), tastendruck(36), blindklick(640, 386), blindklick(852, 233)})
    angriff.insert(angriff.end(), teil.begin(), teil.end());
  for (const auto& e : angriff) ASSERT_TRUE(viewer.eingeben(e));

  // Each of the six presses is dropped at the host and said on the viewer's side.
  std::size_t gesagt = 0;
  testsupport::warte_bis(
      [&] {
        viewer.lesen_fuer(100ms);
        gesagt = static_cast<std::size_t>(
            std::count_if(viewer.verlauf().begin(), viewer.verlauf().end(),
                          [](const std::string& z) { return z.starts_with(kOhneFreigabeGesagt); }));
        return gesagt >= 6;
      },
      20s, 0ms);
  EXPECT_EQ(gesagt, 6u) << verlauf(viewer) << verlauf(host);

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

INSTANTIATE_TEST_SUITE_P(Gnome, EingabeVorFreigabe, ::testing::Values(testsupport::Xwayland::mit),
                         testsupport::xwayland_name);

}  // namespace
