#pragma once
// Characters typed on a host by keys of its own layout (the X server's keyboard mapping, the keymap
// of wlroots' virtual keyboard): the step from one key event of the viewer's to the keys pressed and
// let go, with the modifiers it needs around them. Which key types a character is the back-end's
// (it may bind a spare key to it); the key left down for a character is kept here, so that its
// release finds it again, also when the release names the other case (Shift went up first).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "eingabe/tastatur.hpp"

namespace shim::tastatur {

class ZeichenTasten {
 public:
  // The key that types a character; none when the host cannot type it.
  using Finden = std::function<std::optional<Tastenort>(char32_t zeichen)>;
  // Presses or lets go one key (evdev code).
  using Senden = std::function<void(std::uint32_t evdev, bool runter)>;

  // One key of the viewer's (the inp_ shim's key) on a host whose held modifiers are the X state
  // bits gehalten: a text's characters by the keys finden gives, all but the last pressed and let
  // go (going up, only the last, by the key it went down with), else the virtual key code's key.
  // The modifiers flags ask for that are not held, and Shift where the last key needs it going
  // down, go down before the keys and up after them. 0; INP_ERR_EVENT or INP_ERR_UNTYPABLE with
  // nothing sent.
  int taste(const std::uint16_t* text, int len, int keycode, bool runter, std::uint64_t flags, std::uint16_t gehalten,
            const Finden& finden, const Senden& senden);
  // Forgets the keys left down for characters (all was let go, or the keyboard is a new one).
  void vergessen() { text_unten_.clear(); }

 private:
  std::map<char32_t, std::uint32_t> text_unten_;  // character → the key (evdev code) left down for it
};

}  // namespace shim::tastatur
