#pragma once
// The host's input services in typed form: posting pointer, scroll, key and modifier events,
// the main display, the permission to post, the layout table, and the event tap that reports
// what was really posted. A thin layer over the native input shim (inp.h); its name and its
// values (virtual key codes, event flags, event types) are those of the desktop the viewer and
// the wire were made for, whatever the host's own platform.

#include "quandel/input/input_msg.hpp"

#include "basis/eingabecodes.h"
#include "inp.h"

#include <boost/system/result.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandel::input::macos {

// A failure of the shim, by its code: -1 the event could not be made, -2 unknown mouse kind,
// -3 nothing to post (an empty text), -5 a character the host's keyboard layout cannot type, -6 the
// host's desktop has not approved the share (yet): nothing was posted.
struct Code {
  int wert = 0;
  friend bool operator==(const Code&, const Code&) = default;
};
inline constexpr Code kNichtsZuSenden{-3};
inline constexpr Code kNichtTippbar{-5};
inline constexpr Code kNichtFreigegeben{-6};

template <class T = void>
using Ergebnis = boost::system::result<T, Code>;

[[noreturn]] inline void throw_exception_from_error(const Code& c, const boost::source_location&) {
  throw std::runtime_error("Eingabe-Shim Code " + std::to_string(c.wert));
}

struct Rechteck {
  double x = 0, y = 0, w = 0, h = 0;
};
struct Pixelmass {
  std::uint32_t px_w = 0, px_h = 0, pt_w = 0, pt_h = 0;
};

// One row of the modifier steps: the mask bit, the modifier's virtual key code, its event flag.
struct ModifierSchritt {
  std::uint32_t bit;
  int keycode;
  std::uint64_t flag;
};
// Shift, Control, Option, Command: the order modifiers are pressed in.
inline constexpr std::array<ModifierSchritt, 4> modifier_schritte{{
    {QUANDEL_MOD_SHIFT, QUANDEL_TASTE_SHIFT, INP_FLAG_SHIFT},
    {QUANDEL_MOD_CONTROL, QUANDEL_TASTE_CONTROL, INP_FLAG_CONTROL},
    {QUANDEL_MOD_OPTION, QUANDEL_TASTE_OPTION, INP_FLAG_OPTION},
    {QUANDEL_MOD_COMMAND, QUANDEL_TASTE_COMMAND, INP_FLAG_COMMAND},
}};

// Event flags of a modifier mask: Shift, Control, Option and Command moved up by 17 places (the
// shortcut mark never reaches an event).
constexpr std::uint64_t flags_fuer(std::uint32_t maske) {
  constexpr std::uint32_t modifier_bits =
      QUANDEL_MOD_SHIFT | QUANDEL_MOD_CONTROL | QUANDEL_MOD_OPTION | QUANDEL_MOD_COMMAND;
  return std::uint64_t{maske & modifier_bits} << 17;
}
static_assert(flags_fuer(QUANDEL_MOD_SHIFT) == INP_FLAG_SHIFT && flags_fuer(QUANDEL_MOD_COMMAND) == INP_FLAG_COMMAND);
// The virtual key code of a special key.
int keycode_fuer(SpecialKey k);

// What the host knows of its screen, for the record of where input lands. On X11 the desktop
// name is the session's XDG_CURRENT_DESKTOP, the window station is the X display; X has no
// scaling behind the program's back, so the level is "100%" and the program counts as DPI-aware.
struct HostBildschirm {
  std::optional<std::string> desktop;
  std::optional<std::string> fensterstation;
  std::string dpi_stufe;
  std::int32_t px_w = 0, px_h = 0;
  std::int32_t virt_w = 0, virt_h = 0;
  std::int32_t virt_x = 0, virt_y = 0;
  // A second measurement of the pixel size: the whole screen when it shows one monitor only.
  std::optional<std::pair<std::int32_t, std::int32_t>> quelle2_px;
  std::int32_t monitore = 0;
  bool dpi_bewusst = false;

  // The record line for the injection rectangle r.
  std::string belegzeile(const Rechteck& r) const;
};
// The host screen as the X server describes it now.
HostBildschirm host_bildschirm();

bool is_trusted();
bool request_trust();
// The hint shown when posting is not permitted, naming the running program.
std::string tcc_hinweis();

Rechteck main_display_bounds();
Pixelmass main_display_pixels();
std::optional<std::pair<double, double>> cursor_position();

// Moves the pointer, as a drag of the held button when one is held.
Ergebnis<> move_to(std::optional<Button> gehalten, double x, double y);
Ergebnis<> button_down(Button b, double x, double y);
Ergebnis<> button_up(Button b, double x, double y);
Ergebnis<> scroll(std::int32_t wheel1, std::int32_t wheel2, double x, double y);
Ergebnis<> key_special(SpecialKey k, bool down, std::uint32_t maske);
// A key typing the text (UTF-8).
Ergebnis<> key_text(std::string_view text, bool down, std::uint32_t maske);
// A key with modifiers as a shortcut: the modifiers are pressed before the key goes down and
// released after it went up; the key is the layout's key for the character where there is one.
Ergebnis<> key_shortcut(std::string_view text, bool down, std::uint32_t maske);
// Releases the mask's modifiers, Command first; failures are ignored.
void modifier_loesen(std::uint32_t maske);
// Releases every key and button posted down and not released yet.
void alles_loesen();
// Closes what the desktop opened for a session's input (inp_session_end).
void sitzung_beenden();

int layout_tasten();
int layout_nachbau_versuche();

Ergebnis<> tap_start();
// The events the tap recorded since its last reset; the records stay in place.
std::vector<Observed> tap_take();
void tap_reset();
void tap_stop();

}  // namespace quandel::input::macos
