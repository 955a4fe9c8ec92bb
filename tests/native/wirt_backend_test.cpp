// The host's back-end follows the session: X11 unless a Wayland session has no X server of its own.
#include <gtest/gtest.h>

#include "wirt_backend.hpp"

namespace {

using shim::wirt::Art;
using shim::wirt::Umgebung;

TEST(WirtBackend, FolgtDerSitzung) {
  struct Fall {
    const char* name;
    Umgebung u;
    Art erwartet;
  };
  const Fall faelle[] = {
      {"nichts gesetzt: X11", {}, Art::X11},
      {"X11-Sitzung", {"x11", std::nullopt, std::nullopt, true}, Art::X11},
      {"Wayland-Sitzung, DISPLAY ist Xwayland", {"wayland", "wayland-0", std::nullopt, false}, Art::Gnome},
      {"nur WAYLAND_DISPLAY", {std::nullopt, "wayland-1", std::nullopt, false}, Art::Gnome},
      {"Wayland-Sitzung mit eigenem X-Server (Xvfb eines Tests)",
       {"wayland", "wayland-0", std::nullopt, true},
       Art::X11},
      {"WAYLAND_DISPLAY in einer X11-Sitzung", {"x11", "wayland-0", std::nullopt, false}, Art::X11},
      {"erzwungen x11", {"wayland", "wayland-0", "x11", false}, Art::X11},
      {"erzwungen wayland", {"x11", std::nullopt, "wayland", true}, Art::Gnome},
      {"unbekannter Zwang zählt nicht", {"x11", std::nullopt, "anderes", true}, Art::X11},
  };
  for (const auto& f : faelle) EXPECT_EQ(shim::wirt::art_aus(f.u), f.erwartet) << f.name;
}

}  // namespace
