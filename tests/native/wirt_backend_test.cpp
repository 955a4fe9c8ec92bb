// The host's back-end follows the session: a Wayland session is shared through its compositor, also
// with its Xwayland on DISPLAY; an X server only in an X11 session or where no compositor answers.
// The table gives the rule; the desktops below are sessions as users have them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "eingabe/wl_belegung.hpp"
#include "kde_desktop.hpp"
#include "sck.h"
#include "sway_desktop.hpp"
#include "umgebung.hpp"
#include "wayland_desktop.hpp"
#include "wirt/wahl/wahl.hpp"
#include "wirt/dienste/portal_sitzung.hpp"
#include "wirt/portal/backend.hpp"

namespace {

using shim::wirt::Art;
using shim::wirt::Umgebung;

TEST(WirtBackend, FolgtDerSitzung) {
  struct Fall {
    const char* name;
    Umgebung u;
    Art erwartet;
    const char* im_grund;
  };
  const Fall faelle[] = {
      {"nichts gesetzt", {}, Art::X11, "DISPLAY=-"},
      {"X11-Sitzung", {.sitzungstyp = "x11", .x_anzeige = ":0"}, Art::X11, "X11-Sitzung"},
      {"GNOME mit Xwayland auf DISPLAY",
       {.sitzungstyp = "wayland",
        .wayland_anzeige = "wayland-0",
        .x_anzeige = ":0",
        .desktop = "GNOME",
        .compositor = true},
       Art::Gnome,
       "DISPLAY=:0 ist ihr Xwayland"},
      {"nur WAYLAND_DISPLAY, mutter auf dem Bus",
       {.wayland_anzeige = "wayland-1", .compositor = true, .mutter = true},
       Art::Gnome,
       "WAYLAND_DISPLAY"},
      {"KDE Plasma mit Xwayland",
       {.sitzungstyp = "wayland",
        .wayland_anzeige = "wayland-0",
        .x_anzeige = ":0",
        .desktop = "KDE",
        .compositor = true},
       Art::Portal,
       "KDE Plasma über das Desktop-Portal"},
      // KDE with a portal that does not answer: still the portal back-end, whose start says why.
      {"KDE ohne Portal",
       {.sitzungstyp = "wayland", .wayland_anzeige = "wayland-0", .desktop = "KDE", .compositor = true},
       Art::Portal,
       "KDE Plasma"},
      {"anderer Desktop, Portal mit RemoteDesktop",
       {.sitzungstyp = "wayland",
        .wayland_anzeige = "wayland-0",
        .desktop = "Budgie",
        .compositor = true,
        .portal_fern = true},
       Art::Portal,
       "das Desktop-Portal bietet RemoteDesktop"},
      // Never the GNOME way on a desktop that is not GNOME: with nothing to share it, said in words.
      {"anderer Desktop ohne Portal",
       {.sitzungstyp = "wayland", .wayland_anzeige = "wayland-0", .desktop = "Budgie", .compositor = true},
       Art::Portal,
       "nichts kann diesen Desktop teilen"},
      {"ubuntu:GNOME", {.sitzungstyp = "wayland", .desktop = "ubuntu:GNOME", .compositor = true}, Art::Gnome, "Portal"},
      {"Wayland-Sitzung ohne Compositor, mit X-Server",
       {.sitzungstyp = "wayland", .wayland_anzeige = "wayland-0", .x_anzeige = ":5"},
       Art::X11,
       "ohne erreichbaren Compositor"},
      {"Wayland-Sitzung ohne Compositor und ohne X-Server", {.sitzungstyp = "wayland"}, Art::Portal, "nichts kann"},
      {"WAYLAND_DISPLAY in einer X11-Sitzung",
       {.sitzungstyp = "x11", .wayland_anzeige = "wayland-0", .x_anzeige = ":0", .compositor = true},
       Art::X11,
       "X11-Sitzung"},
      {"sway mit Xwayland",
       {.sitzungstyp = "wayland",
        .wayland_anzeige = "wayland-1",
        .x_anzeige = ":1",
        .desktop = "sway",
        .compositor = true,
        .wlroots = true},
       Art::Wlroots,
       "wlroots"},
      {"vorgegeben x11 in einer Wayland-Sitzung",
       {.sitzungstyp = "wayland", .wayland_anzeige = "wayland-0", .vorgabe = Art::X11, .compositor = true},
       Art::X11,
       "vorgegeben"},
      {"vorgegeben GNOME in einer X11-Sitzung",
       {.sitzungstyp = "x11", .x_anzeige = ":0", .vorgabe = Art::Gnome},
       Art::Gnome,
       "vorgegeben"},
      {"vorgegeben wlroots", {.sitzungstyp = "x11", .vorgabe = Art::Wlroots}, Art::Wlroots, "vorgegeben"},
      {"vorgegeben portal auf GNOME",
       {.sitzungstyp = "wayland", .desktop = "GNOME", .vorgabe = Art::Portal, .compositor = true},
       Art::Portal,
       "vorgegeben"},
  };
  for (const auto& f : faelle) {
    const auto wahl = shim::wirt::waehlen(f.u);
    EXPECT_STREQ(shim::wirt::art_name(wahl.art), shim::wirt::art_name(f.erwartet)) << f.name;
    EXPECT_NE(wahl.grund.find(f.im_grund), std::string::npos) << f.name << ": " << wahl.grund;
  }
  // The names a user gives; anything else is refused without touching the choice.
  for (const Art a : {Art::X11, Art::Gnome, Art::Wlroots, Art::Portal})
    EXPECT_EQ(shim::wirt::art_zum_namen(shim::wirt::art_name(a)), a);
  EXPECT_EQ(shim::wirt::art_zum_namen("wayland"), std::nullopt);
  EXPECT_EQ(sck_choose_backend("wayland"), -1);
  EXPECT_EQ(sck_choose_backend(nullptr), -1);
}

// The pointer is never asked for in the picture on KDE (KWin 5.27 crashes at the first pointer move
// while such a stream runs): hidden first, metadata next; drawn in only elsewhere and only when
// nothing else is offered.
TEST(WirtBackend, ZeigerartDesPortals) {
  struct Fall {
    std::uint32_t angeboten;
    bool kde;
    std::optional<std::uint32_t> erwartet;
  };
  const Fall faelle[] = {{7, true, 1},  {6, true, 4},  {2, true, std::nullopt},
                         {2, false, 2}, {4, false, 4}, {0, false, std::nullopt},
                         {7, false, 1}};
  for (const auto& f : faelle)
    EXPECT_EQ(shim::portalwirt::zeigerart(f.angeboten, f.kde), f.erwartet) << f.angeboten << " kde=" << f.kde;
}

class WirtInDerSitzung : public ::testing::TestWithParam<testsupport::Xwayland> {
 protected:
  void TearDown() override {
    std::error_code f;
    std::filesystem::remove_all(heim_, f);
  }
  const std::filesystem::path heim_ =
      std::filesystem::temp_directory_path() / ("telvarin-wirt-" + std::to_string(getpid()));
};

TEST_P(WirtInDerSitzung, GnomeWirdUeberDasPortalGeteilt) {
  REQUIRE_WAYLAND_DESKTOP();
  testsupport::WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  const testsupport::UmgebungAufZeit sitzung(desktop.umgebung());
  const auto u = shim::wirt::sitzung_lesen();
  EXPECT_EQ(u.x_anzeige.has_value(), GetParam() == testsupport::Xwayland::mit);
  const auto wahl = shim::wirt::waehlen(u);
  EXPECT_STREQ(shim::wirt::art_name(wahl.art), "gnome-wayland") << wahl.grund;
}

TEST_P(WirtInDerSitzung, SwayWirdUeberWlrootsGeteilt) {
  testsupport::SwayDesktop desktop({}, GetParam());
  if (!desktop.fehler().empty()) GTEST_SKIP() << "no sway desktop: " << desktop.fehler();
  const testsupport::UmgebungAufZeit sitzung(desktop.umgebung());
  const auto u = shim::wirt::sitzung_lesen();
  EXPECT_EQ(u.x_anzeige.has_value(), GetParam() == testsupport::Xwayland::mit);
  const auto wahl = shim::wirt::waehlen(u);
  EXPECT_STREQ(shim::wirt::art_name(wahl.art), "wlroots") << wahl.grund;
}

// KDE Plasma: the portal back-end, its portal offering RemoteDesktop with keyboard and pointer and
// ScreenCast with a pointer mode other than drawn in; KWin's layout (US here) is what a keysym can
// type.
TEST_P(WirtInDerSitzung, KdeWirdUeberDasPortalGeteilt) {
  REQUIRE_KDE_DESKTOP();
  testsupport::KdeDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  const testsupport::UmgebungAufZeit sitzung(desktop.umgebung());
  const auto u = shim::wirt::sitzung_lesen();
  EXPECT_EQ(u.x_anzeige.has_value(), GetParam() == testsupport::Xwayland::mit);
  EXPECT_FALSE(u.wlroots);
  const auto wahl = shim::wirt::waehlen(u);
  EXPECT_STREQ(shim::wirt::art_name(wahl.art), "portal") << wahl.grund;
  const auto angebot = shim::portal::angebot();
  EXPECT_GE(angebot.fern_version, 1u);
  EXPECT_EQ(angebot.geraete & 3u, 3u);
  EXPECT_GE(angebot.bildschirm_version, 1u);
  EXPECT_TRUE(shim::portalwirt::zeigerart(angebot.zeigerarten, true).has_value()) << angebot.zeigerarten;
  const auto tippbar = shim::wl::tippbare_keysyms();
  ASSERT_TRUE(tippbar);
  EXPECT_TRUE(tippbar->contains(XKB_KEY_a));
  EXPECT_TRUE(tippbar->contains(XKB_KEY_F5));
  EXPECT_FALSE(tippbar->contains(XKB_KEY_adiaeresis));
  EXPECT_GE(shim::wl::layout_tasten().value_or(0), 48);
}

INSTANTIATE_TEST_SUITE_P(Sitzung, WirtInDerSitzung,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

}  // namespace
