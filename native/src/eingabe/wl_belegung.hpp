#pragma once
// The keyboard layout a Wayland compositor gives its clients (the keymap of its seat's keyboard):
// what a character typed into it through a keysym can become. The compositor's own, so the desktop's
// layout settings need not be read.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "eingabe/tastatur.hpp"

struct xkb_keymap;

namespace shim::wl {

// The keysyms the compositor's layout types (its first group, every level); none when no compositor
// answers at WAYLAND_DISPLAY or it gives no keymap.
std::optional<std::set<std::uint32_t>> tippbare_keysyms();
// The same for a layout by its xkb name and variant (empty: xkbcommon's default layout, from the
// environment's XKB_DEFAULT_*): what a compositor that compiles the desktop's layout settings types.
std::set<std::uint32_t> keysyms_des_layouts(const std::string& layout = {}, const std::string& variante = {});

// Where each keysym sits on the compositor's layout (the first group's first two levels; the plain
// level first). None when no compositor answers or it gives no keymap.
std::optional<std::map<std::uint32_t, tastatur::Tastenort>> tastenorte();

// How many virtual key codes (0..127) have a key that types a character without modifiers, as the
// X server's layout table counts them (inp_layout_tasten): on a keymap at hand, and on the
// compositor's (none when no compositor answers or it gives no keymap).
int layout_tasten(xkb_keymap* belegung);
std::optional<int> layout_tasten();

}  // namespace shim::wl
