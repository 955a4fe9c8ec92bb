#pragma once
// The desktop-portal back-end (KDE Plasma, and any Wayland desktop whose portal offers
// RemoteDesktop and ScreenCast but has no back-end of ours): one RemoteDesktop session of the
// portal with the monitor selected in it, so that one approval covers picture and input. The
// picture comes over PipeWire (pw_strom), input goes through the portal's Notify calls
// (wirt/portal/eingabe.cpp). The pointer is never asked for in the picture: KWin 5.27 crashes at the
// first pointer move while such a stream runs.

#include <cstdint>
#include <memory>
#include <optional>

#include "wirt/backend.hpp"
#include "wirt/dienste/portal_sitzung.hpp"

namespace shim::portalwirt {

// The cursor mode asked of the portal given the modes it offers: hidden, else as metadata, else
// (not on KDE) drawn in; none when only what is not allowed is offered.
std::optional<std::uint32_t> zeigerart(std::uint32_t angeboten, bool kde);

// Starts the share (the portal may ask its user); the capture, or null with *fehler set.
std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t fps,
                                                 std::int32_t* fehler);

// The running share's session, for its input: set when a share starts, dropped with the input's
// session end.
struct Fernsteuerung {
  std::shared_ptr<portal::Sitzung> sitzung;
  std::uint32_t knoten = 0;   // the stream the pointer's positions refer to
  std::int32_t w = 0, h = 0;  // its size in pixels
  std::uint32_t geraete = 0;  // granted: 1 keyboard, 2 pointer
};
std::optional<Fernsteuerung> fernsteuerung();
void fernsteuerung_loslassen();

wirt::Eingabe& eingabe();

}  // namespace shim::portalwirt
