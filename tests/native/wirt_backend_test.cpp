// The host's back-end follows the session: a Wayland session is shared through its compositor, also
// with its Xwayland on DISPLAY; an X server only in an X11 session or where no compositor answers.
#include <gtest/gtest.h>

#include <string>

#include "sck.h"
#include "wirt_backend.hpp"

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
      {"nur WAYLAND_DISPLAY", {.wayland_anzeige = "wayland-1", .compositor = true}, Art::Gnome, "WAYLAND_DISPLAY"},
      {"Wayland-Sitzung ohne Compositor, mit X-Server",
       {.sitzungstyp = "wayland", .wayland_anzeige = "wayland-0", .x_anzeige = ":5"},
       Art::X11,
       "ohne erreichbaren Compositor"},
      {"Wayland-Sitzung ohne Compositor und ohne X-Server", {.sitzungstyp = "wayland"}, Art::Gnome, "Wayland"},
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
  };
  for (const auto& f : faelle) {
    const auto wahl = shim::wirt::waehlen(f.u);
    EXPECT_STREQ(shim::wirt::art_name(wahl.art), shim::wirt::art_name(f.erwartet)) << f.name;
    EXPECT_NE(wahl.grund.find(f.im_grund), std::string::npos) << f.name << ": " << wahl.grund;
  }
  // The names a user gives; anything else is refused without touching the choice.
  for (const Art a : {Art::X11, Art::Gnome, Art::Wlroots})
    EXPECT_EQ(shim::wirt::art_zum_namen(shim::wirt::art_name(a)), a);
  EXPECT_EQ(shim::wirt::art_zum_namen("wayland"), std::nullopt);
  EXPECT_EQ(sck_choose_backend("wayland"), -1);
  EXPECT_EQ(sck_choose_backend(nullptr), -1);
}

}  // namespace
