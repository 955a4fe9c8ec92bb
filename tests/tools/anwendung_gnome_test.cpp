// The application as host in a GNOME Shell session as people have it (Qt on Wayland, Xwayland on
// DISPLAY). The desktop's screen-sharing dialog is a window of the portal's own; GNOME stacks a
// window the user did not open below the one that has the focus, which is the application's own
// window at that moment. The application names its main window to the portal: the dialog then
// belongs to it and comes over it, where the user looks.
#include "dateihilfen.hpp"
#include "sitzungskennungen.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "wayland_desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;
using testsupport::WaylandDesktop;

namespace {

#ifdef TELVARIN_PROGRAMM
constexpr const char* kProgramm = TELVARIN_PROGRAMM;
#else
constexpr const char* kProgramm = "";
#endif

using testsupport::host_id;
constexpr const char* kPasswort = "gnome-dialog-probe";

// The portal's dialog as GNOME Shell has it: the title of the window it belongs to, and whether it
// is painted above that window. An empty text ("") while there is no dialog.
std::string dialog_lage(const WaylandDesktop& d) {
  // The window actors come in the order they are painted, bottom first: what the user sees.
  return d
      .shell_auswerten(
          "let f = global.get_window_actors().map(a => a.meta_window);"
          "let dialog = f.findIndex(w => w.get_wm_class() == 'xdg-desktop-portal-gnome');"
          "let eltern = dialog < 0 ? null : f[dialog].get_transient_for();"
          "dialog < 0 ? '' : 'gehoert=' + (eltern ? eltern.get_title() : '-') +"
          " ' darueber=' + (eltern && dialog > f.indexOf(eltern) ? 'ja' : 'nein')")
      .value_or("");
}

}  // namespace

TEST(AnwendungAufGnome, DerFreigabedialogKommtUeberDasFensterDerAnwendung) {
  REQUIRE_WAYLAND_DESKTOP();
  if (const auto fehlt = WaylandDesktop::fehlendes_fuer_gnome_shell(); !fehlt.empty())
    GTEST_SKIP() << "no headless GNOME Shell for this test: " << fehlt << " is missing (scripts/install-deps)";
  if (std::string(kProgramm).empty()) GTEST_SKIP() << "built without the application";
  test::TempOrdner ordner{"telvarin-anwendung-gnome", {"heim/.config/Telvarin", "viewer"}};
  WaylandDesktop desktop(ordner / "heim", testsupport::Xwayland::mit, testsupport::Shell::gnome_shell);
  ASSERT_EQ(desktop.fehler(), "");
  Vermittlung v;
  std::ofstream(ordner / "heim/.config/Telvarin/org.telvarin.Telvarin.ini")
      << "[General]\nnetz.vermittlung=" << v.url() << "\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
  ASSERT_TRUE(test::zugang_schreiben(ordner / "zugang.json", kPasswort));

  // The application as a GNOME session starts it: Qt on Wayland, DISPLAY naming the Xwayland.
  auto host = desktop.starten({kProgramm}, {{"TELVARIN_ROLLE", "host"},
                                            {"TELVARIN_FREIGABEART", "fest"},
                                            {"TELVARIN_EIGENE_ID", host_id},
                                            {"TELVARIN_START", "1"},
                                            {"TELVARIN_GERAETE", "aus"},
                                            {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
                                            {"QUANDEL_ZUGANG_DATEI", (ordner / "zugang.json").string()},
                                            {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}});
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet id=" + host_id, 30s)) << host->verlauf_text();
  ASSERT_TRUE(host->warte_auf("FREIGABE-FENSTER wayland:", 10s)) << host->verlauf_text();
  test::warte_bis_angemeldet(v.url(), host_id);

  auto viewer = test::sitzung({"--eigene-id", "444555666", "--ziel-id", host_id, "--url", v.url(), "--klingelt",
                               "--zugangsart", "2", "--geheimnis", kPasswort, "--zeilen"},
                              {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"HOME", (ordner / "viewer").string()}}, true);
  ASSERT_TRUE(host->warte_auf("FREIGABE-DIALOG am=host", 40s)) << host->verlauf_text() << viewer.verlauf_text();
  // Mapped, the dialog may take a moment to be stacked over its window: what it settles on counts.
  std::string lage;
  testsupport::warte_bis([&] { return (lage = dialog_lage(desktop)).find("darueber=ja") != std::string::npos; }, 20s,
                         200ms);
  EXPECT_NE(lage.find("gehoert=Telvarin"), std::string::npos) << lage;
  EXPECT_NE(lage.find("darueber=ja"), std::string::npos) << lage;
}
