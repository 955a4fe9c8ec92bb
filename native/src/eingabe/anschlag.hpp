#pragma once
// How a key of the viewer's reaches the host's desktop, the same on every desktop: it goes down and up
// at the viewer's press, and the viewer's release has nothing left to do. A desktop repeats a key held
// longer than its repeat delay (Wayland clients on their own, from the compositor's repeat info, which
// no client request turns off for a virtual keyboard; the X server by its own timer), and over a slow
// link the viewer's release may come a second after its press: the host typed the character again and
// again. The repeats the viewer wants come as its own presses, each of them typed (the X server drops
// a second press of a key held down once its repeat is off). A modifier key named by its code
// (without a text) is held as the viewer holds it: the keys typed meanwhile get it.

#include <cstdint>

#include "eingabe/tastatur.hpp"

namespace shim::tastatur {

// senden(runter, flags) sends the key one way: 0 or an error code. Both ways carry the flags: a
// client sees the key go up under the modifiers it went down with.
template <class Senden>
int anschlagen(int keycode, bool mit_text, bool runter, std::uint64_t flags, Senden&& senden) {
  if (!mit_text && modifier_flag(keycode) != 0) return senden(runter, flags);
  if (!runter) return 0;
  const int r = senden(true, flags);
  return r != 0 ? r : senden(false, flags);
}

}  // namespace shim::tastatur
