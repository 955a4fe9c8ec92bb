#pragma once
// The keyboard as the input shim sees it. Callers speak in the desktop's virtual key codes and
// event flags (kept from the platform the viewer and the wire were made for); the X server speaks
// in keycodes, keysyms and modifier state. This module translates between the two. The keycode
// side assumes the evdev numbering that Xorg, Xwayland and Xvfb use.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inp.h"

namespace shim::tastatur {

// Event flags of the desktop's events.
inline constexpr std::uint64_t kFlagFeststell = INP_FLAG_FESTSTELL;
inline constexpr std::uint64_t kFlagShift = INP_FLAG_SHIFT;
inline constexpr std::uint64_t kFlagControl = INP_FLAG_CONTROL;
inline constexpr std::uint64_t kFlagOption = INP_FLAG_OPTION;
inline constexpr std::uint64_t kFlagCommand = INP_FLAG_COMMAND;

// X keycodes (and xkbcommon's) are evdev codes plus this.
inline constexpr std::uint32_t kEvdevVersatz = 8;

// X modifier state bits.
inline constexpr std::uint16_t kXShift = 0x01;
inline constexpr std::uint16_t kXLock = 0x02;
inline constexpr std::uint16_t kXControl = 0x04;
inline constexpr std::uint16_t kXMod1 = 0x08;  // Alt: the Option key
inline constexpr std::uint16_t kXMod4 = 0x40;  // Super: the Command key

// The X keycode of a virtual key code; 0 when the key has none.
std::uint8_t x_taste(int virtuell);
// The X key posted for a virtual key code: as x_taste, except that the Command keys are pressed as
// the right Control key, since shortcuts on X11 desktops use Control.
std::uint8_t x_taste_zum_posten(int virtuell);
// The event flag of a virtual modifier key (Shift, Control, Option, Command, either hand); 0 for
// other keys.
std::uint64_t modifier_flag(int virtuell);
// The virtual key code of an X keycode; 0 when there is none (as for keys posted with a text).
int virtuell(std::uint8_t x_taste);

// The X modifier bit a modifier key sets; 0 for other keys.
std::uint16_t modifier_bit(std::uint8_t x_taste);
// The left-hand X key of a modifier bit of the state (kXShift, kXControl, kXMod1, kXMod4), or 0.
std::uint8_t modifier_taste(std::uint16_t bit);

// Event flags of an X modifier state, and the X modifier bits that event flags ask for
// (Shift, Control, Option; Command asks for Control; caps lock is a state, not something to press).
std::uint64_t flags_aus_zustand(std::uint16_t zustand);
std::uint16_t zustand_aus_flags(std::uint64_t flags);

// For back-ends that press keys by evdev code (X keycode minus 8): the left-hand modifier keys that
// event flags ask for (Shift, Control, Option; Command as Control) and that are not among the held
// keys `unten`, in the order to press them.
std::vector<std::uint32_t> fehlende_modifier(std::uint64_t flags, const std::set<std::uint32_t>& unten);
// A key of the host's layout that types a character: its evdev code, and whether Shift reaches it.
struct Tastenort {
  std::uint32_t evdev = 0;
  bool shift = false;
};
// Says on standard error that the host's layout cannot type the character; INP_ERR_UNTYPABLE, which
// the key's acknowledgement reports (never dropped in silence).
int untippbar(char32_t zeichen);

// The other case of a Latin-1 letter, else the character itself: a key let go may be reported in
// the other case than it was pressed (Shift let go first).
char32_t anderer_fall(char32_t z);

// The character a keysym types, 0 when none; and the keysym that types a character, 0 when none.
// Keys without a character of their own (function keys, Insert, forward Delete, Home, End, Page Up
// and Down) stand for the private-use characters the desktop's key events carry for them:
// U+F704-U+F726 F1-F35, U+F727 Insert, U+F728 Delete, U+F729 Home,
// U+F72B End, U+F72C Page Up, U+F72D Page Down.
char32_t zeichen(std::uint32_t keysym);
std::uint32_t keysym_fuer(char32_t zeichen);

// The first two keysyms (plain and shifted) of every keycode, as the core protocol gives them.
class Belegung {
 public:
  // Replaces the keysyms of count keycodes from first on; keysyms holds count rows of per entries.
  void ersetzen(std::uint8_t erste, int anzahl, int je_taste, const std::uint32_t* keysyms);
  // Keysym of a key under a modifier state, by the core protocol's rules for group 1.
  std::uint32_t keysym(std::uint8_t taste, std::uint16_t zustand) const;
  // Whether no keysym is bound to the key.
  bool leer(std::uint8_t taste) const { return reihen_[taste][0] == 0 && reihen_[taste][1] == 0; }

 private:
  std::array<std::array<std::uint32_t, 2>, 256> reihen_{};
};

// The characters a key event types under a modifier state, as UTF-8 (Control turns letters into
// control characters, as terminals expect); empty when none.
std::string text(const Belegung& b, std::uint8_t taste, std::uint16_t zustand);

// UTF-16 to code points; nothing for unpaired surrogates.
std::optional<std::vector<char32_t>> zeichen_aus(const std::uint16_t* text, int len);

}  // namespace shim::tastatur
