#pragma once
// Keys typed through a remote-desktop interface that takes evdev key codes and keysyms (mutter's own
// and the desktop portal's): a text's characters as keysyms, refused where the host's layout cannot
// type them (such an interface drops them without a word), other keys as codes, the modifiers a key
// needs pressed around it, and what is held, so that all of it can be let go. The caller sends.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "eingabe/geraete_eingabe.hpp"

namespace shim::tastatur {

class KeysymTasten final : public Tasten {
 public:
  // Sends one evdev code or keysym, pressed or let go; false when that failed.
  using Senden = std::function<bool(std::uint32_t wert, bool runter)>;
  // The keysyms the host's layout types.
  using Tippbar = std::function<const std::set<std::uint32_t>&()>;
  KeysymTasten(Senden code, Senden sym, Tippbar tippbar)
      : code_senden_(std::move(code)), sym_senden_(std::move(sym)), tippbar_(std::move(tippbar)) {}

  int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) override;
  int modifier(int keycode, std::uint64_t flags) override;
  // Presses or lets go one evdev code; what is pressed is held until let go.
  bool code(std::uint32_t evdev, bool runter);
  // Lets go every code and keysym held.
  void loslassen() override;
  // Forgets what is held without sending (the interface's session is a new one).
  void vergessen() override;

 private:
  bool sym(std::uint32_t keysym, bool runter);

  Senden code_senden_, sym_senden_;
  Tippbar tippbar_;
  std::set<std::uint32_t> codes_unten_, syms_unten_;
  std::map<char32_t, std::uint32_t> text_unten_;  // the keysym each held text key went out as
};

}  // namespace shim::tastatur
