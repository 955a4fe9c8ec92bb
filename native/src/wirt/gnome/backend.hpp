#pragma once
// The GNOME Wayland back-end: the screen through the desktop portal's ScreenCast (frames over
// PipeWire), input through the portal's RemoteDesktop or mutter's own remote-desktop interface.

#include <cstdint>
#include <memory>

#include "wirt/backend.hpp"

namespace shim::gnome {

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t fps,
                                                 std::int32_t* fehler);
// The portal session up to the choice of the monitor, prepared in the background.
std::unique_ptr<wirt::Vorbereitung> vorbereiten();
wirt::Eingabe& eingabe();

}  // namespace shim::gnome
