#pragma once
// Input into a GNOME Wayland desktop through mutter's own remote-desktop interface
// (org.gnome.Mutter.RemoteDesktop, with a screencast stream of the primary monitor in the same
// session for absolute pointer positions). It asks no one: the host uses it only where the portal
// cannot keep an approval for input and the session is one nobody attends.
// Devices are made when the session starts and kept for its life (the first event of a new device
// is lost, so one is spent at the start). Keys go as evdev key codes where the virtual key code
// names a key, characters as keysyms; a character the desktop's layout cannot type is refused
// (INP_ERR_UNTYPABLE, which the acknowledgement reports), never dropped in silence.

#include <gio/gio.h>

#include <memory>

#include "wirt/backend.hpp"

namespace shim::mutter {

// mutter's display configuration on the session bus: its monitors, their scales, the layout mode.
inline constexpr const char* kAnzeige = "org.gnome.Mutter.DisplayConfig";
inline constexpr const char* kAnzeigePfad = "/org/gnome/Mutter/DisplayConfig";

// A connection of its own to the session bus (signals on it are handled in the thread-default
// main context of the caller); null with *fehler set when there is none.
GDBusConnection* eigener_sitzungsbus(GError** fehler);

// The process's input object; its session starts at the first call that needs it once the desktop
// approved the share.
wirt::Eingabe& eingabe();
// Opens that session now, right after the approval: its devices then stand before the viewer's first
// event (mutter loses events sent before its new devices exist), and the seat has its keyboard.
void nach_freigabe_oeffnen();

}  // namespace shim::mutter
