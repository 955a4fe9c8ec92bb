#pragma once
// The monitor a shared X screen shows: RandR's primary monitor, else the first one it lists, else
// the whole screen. The capture grabs this rectangle and input lands on it, so both ask here.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace shim {

struct Monitor {
  int16_t x = 0, y = 0;
  uint16_t w = 0, h = 0;
  bool operator==(const Monitor&) const = default;
};

// Announces the RandR version this client speaks (monitors came with 1.5) and asks for the events
// that tell of changed outputs, modes and screen sizes on root. The extension's first event code,
// 0 without RandR. Once per connection, before hauptmonitor.
uint8_t monitore_beobachten(xcb_connection_t* c, xcb_window_t root);

// Whether an event from the connection is one of the RandR events asked for above.
bool ist_monitor_ereignis(uint8_t randr_erstes, const xcb_generic_event_t* e);

// The monitor on that screen, clipped to the screen's size now; one round trip. None when the
// server did not answer.
std::optional<Monitor> hauptmonitor(xcb_connection_t* c, const xcb_screen_t* bildschirm);

}  // namespace shim
