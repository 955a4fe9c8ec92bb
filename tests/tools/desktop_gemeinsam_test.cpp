// What a host does alike on every desktop, one row a desktop: a private X server, GNOME (mutter
// with its Xwayland on DISPLAY, as a GNOME session has it, and without one), sway with its Xwayland,
// and KDE Plasma's KWin. On each a running session (tests/support/desktop_sitzung.hpp): the
// four-colour client full screen on the desktop, the host there, the viewer on a private X server,
// the relay on 127.0.0.1. The host names the back-end of the session's desktop once; the viewer
// shows the four colours region by region; keys it sends arrive
// in the client as written, ä as typed where the host can type it and reported where its layout
// lacks it; clicks at the picture's corners land at the monitor's corners.
#include "desktop_sitzung.hpp"
#include "wayland_desktop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

using testsupport::Desktop;
using testsupport::DesktopSitzung;
using testsupport::Xwayland;

namespace {

struct Zeile {
  const char* name;
  Desktop desktop;
  Xwayland xwayland;
  // How the host's line that names the back-end it chose begins.
  const char* wirt;
  // Why the picture cannot be checked there, or none.
  const char* ohne_bild;
  // What the client hears of ä; none where the host's layout lacks it (both sides say so).
  const char* umlaut;
  // Whether the host counts the keys of the layout they go by (GNOME's count stays the X server's
  // table, its Xwayland's: not checked here).
  bool layout;
};

const Zeile kZeilen[] = {
    {"X11", Desktop::x11, Xwayland::ohne, "[wirt] x11: ", nullptr, "TASTE name=adiaeresis text=\xC3\xA4", true},
    {"GnomeMitXwayland", Desktop::gnome, Xwayland::mit, "[wirt] gnome-wayland: Wayland-Sitzung", nullptr, nullptr,
     false},
    {"GnomeOhneXwayland", Desktop::gnome, Xwayland::ohne, "[wirt] gnome-wayland: Wayland-Sitzung", nullptr, nullptr,
     false},
    {"Sway", Desktop::sway, Xwayland::mit, "[wirt] wlroots: Wayland-Sitzung", nullptr,
     "TASTE name=adiaeresis text=\xC3\xA4", true},
    {"Kde", Desktop::kde, Xwayland::mit, "[wirt] portal: Wayland-Sitzung",
     "headless KWin 5.27 sends no frames of a monitor stream (its virtual back-end triggers output frames only on an "
     "output change): the picture stays black; the frame path is checked on GNOME",
     nullptr, true},
};

void PrintTo(const Zeile& z, std::ostream* aus) { *aus << z.name; }

class DesktopGemeinsam : public ::testing::TestWithParam<Zeile> {
 protected:
  void SetUp() override {
    if (const auto fehlt = testsupport::Testdesktop::fehlt(GetParam().desktop); !fehlt.empty())
      GTEST_SKIP() << "no headless " << GetParam().name << " desktop for this test: " << fehlt << " is missing";
    static std::atomic<int> nummer{0};
    heim_ = std::filesystem::temp_directory_path() /
            ("telvarin-desktop-" + std::to_string(getpid()) + "-" + std::to_string(nummer++));
    std::filesystem::create_directories(heim_);
    sitzung_.emplace(GetParam().desktop, GetParam().xwayland, heim_);
    // sway runs as a user of its own, which only root can switch to (as the wlroots tests skip).
    if (GetParam().desktop == Desktop::sway && !sitzung_->desktop().fehler().empty())
      GTEST_SKIP() << "kein sway-Desktop: " << sitzung_->desktop().fehler();
    ASSERT_NO_FATAL_FAILURE(sitzung_->starten());
  }
  void TearDown() override {
    sitzung_.reset();
    std::error_code f;
    std::filesystem::remove_all(heim_, f);
  }

  std::filesystem::path heim_;
  std::optional<DesktopSitzung> sitzung_;
};

// The session's desktop, not its Xwayland: GNOME's and sway's own interfaces, the portal on KDE.
TEST_P(DesktopGemeinsam, DerHostNenntDasBackendDesDesktops) {
  testsupport::wirt_einmal_genannt(sitzung_->host(), GetParam().wirt);
}

TEST_P(DesktopGemeinsam, DerViewerZeigtDieVierFarben) {
  if (GetParam().ohne_bild != nullptr) GTEST_SKIP() << GetParam().ohne_bild;
  auto& s = *sitzung_;
  EXPECT_LT(testsupport::vierfarben_abwarten(s.paar().schirm(), testsupport::WaylandDesktop::kFarben), 0.01)
      << testsupport::verlauf(s.viewer()) << testsupport::verlauf(s.host());
}

// The host counts the keys of the layout they go by (the desktop's own on Wayland, not an X
// server's that may not be there), and does not call it empty where shortcuts arrive.
TEST_P(DesktopGemeinsam, TastenKommenImClientAn) {
  auto& s = *sitzung_;
  const char* umlaut = GetParam().umlaut;
  ASSERT_NO_FATAL_FAILURE(testsupport::eingaben_pruefen(s.viewer(), s.client(), s.host(), {},
                                                        testsupport::gemeinsame_tasten(umlaut ? umlaut : ""), true));
  if (umlaut == nullptr) testsupport::umlaut_nicht_tippbar(s.viewer(), s.host());
  EXPECT_TRUE(testsupport::gesehen(s.host(), "] injiziert #", std::chrono::seconds(10)))
      << testsupport::verlauf(s.host());
  s.host().lesen_fuer(std::chrono::milliseconds(500));  // the lines of the keys after it
  int tasten = -1;
  bool leer = false;
  for (const auto& z : s.host().verlauf()) {
    if (const auto p = z.find("HOST-TASTATURLAYOUT tasten="); p != std::string::npos)
      tasten = std::stoi(z.substr(p + 27));
    leer = leer || z.find("Host-Tastaturlayout leer") != std::string::npos;
    // A key has no point in the host's log of what it injected: "-", not a number.
    if (z.find("] injiziert #") != std::string::npos) {
      EXPECT_EQ(z.find("nan"), std::string::npos) << z;
    }
  }
  if (GetParam().layout) {
    EXPECT_GE(tasten, 48) << testsupport::verlauf(s.host());
    EXPECT_FALSE(leer) << testsupport::verlauf(s.host());
  }
}

TEST_P(DesktopGemeinsam, KlicksTreffenDieEckenDesMonitors) {
  auto& s = *sitzung_;
  testsupport::eingaben_pruefen(s.viewer(), s.client(), s.host(), testsupport::eckklicks(), {}, true);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopGemeinsam, ::testing::ValuesIn(kZeilen),
                         [](const ::testing::TestParamInfo<Zeile>& z) { return std::string(z.param.name); });

}  // namespace
