#pragma once
// The message of the "input" data channel, tagged by "t": pointer, scroll and key events from the
// viewer, and the host's acknowledgement of every numbered event.

#include "basis/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandel::input {

enum class Button { Left, Right };
enum class SpecialKey { Return, Backspace, Tab, Escape, Left, Right, Up, Down };

// How the values appear in log lines: Left, Return; an optional key as None or Some(Return).
std::string_view log_name(Button b);
std::string_view log_name(SpecialKey k);
std::string log_name(std::optional<SpecialKey> k);

// One event seen by the host's event tap. Members are named by their wire keys.
struct Observed {
  std::int32_t ty = 0;   // platform event type
  std::int32_t kc = 0;   // key code
  std::uint64_t fl = 0;  // flags word
  std::int32_t sy = 0;   // vertical scroll delta
  std::int32_t sx = 0;   // horizontal scroll delta
  double ox = 0;         // location in global display points
  double oy = 0;
  std::string tx;  // characters of a key event
  friend bool operator==(const Observed&, const Observed&) = default;
};

struct Ack {
  std::uint64_t s = 0;       // number of the acknowledged event
  std::optional<double> ax;  // cursor after the injection; written as null when absent
  std::optional<double> ay;
  double dx = 0;  // display area onto which normalised positions are mapped
  double dy = 0;
  double dw = 0;
  double dh = 0;
  std::vector<Observed> o;        // at most 32 in practice; left out when empty
  std::optional<std::string> tt;  // text of the host's typing target
  std::string nt;                 // characters the host's keyboard layout could not type; left out when empty
  friend bool operator==(const Ack&, const Ack&) = default;
};

// Positions are normalised over the shared display; "s" is the optional event number.
struct Move {
  double x = 0;
  double y = 0;
  std::optional<std::uint64_t> s;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Down {
  double x = 0;
  double y = 0;
  Button b = Button::Left;
  std::optional<std::uint64_t> s;
  friend bool operator==(const Down&, const Down&) = default;
};
struct Up {
  double x = 0;
  double y = 0;
  Button b = Button::Left;
  std::optional<std::uint64_t> s;
  friend bool operator==(const Up&, const Up&) = default;
};
struct Scroll {
  double x = 0;
  double y = 0;
  std::int32_t dy = 0;  // lines; vertical before horizontal, on the wire too
  std::int32_t dx = 0;
  std::optional<std::uint64_t> s;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};
struct Key {
  std::optional<std::string> c;  // characters of a key that is not special
  std::optional<SpecialKey> k;
  bool d = false;       // true when going down
  std::uint32_t m = 0;  // modifier mask: Shift 1, Control 2, Option 4, Command 8, shortcut mark 16
  std::optional<std::uint64_t> s;
  friend bool operator==(const Key&, const Key&) = default;
};
// The host's word, when the "input" channel opens, that it shows its screen but cannot take input
// (a Wayland desktop that refused or lacks remote input): the viewer sends none. A peer without it
// drops it as an unreadable message.
struct NurAnsicht {
  friend bool operator==(const NurAnsicht&, const NurAnsicht&) = default;
};
// The host's word that it dropped input because its desktop has not approved the share yet (its
// dialog waits, or asks again): said at the first dropped event of a wait and at each dropped
// press. A peer without it drops it as an unreadable message.
struct FreigabeAusstehend {
  friend bool operator==(const FreigabeAusstehend&, const FreigabeAusstehend&) = default;
};
// The variants are declared beside the message, so that their default member values are usable
// inside it.
struct InputMsg {
  using Move = input::Move;
  using Down = input::Down;
  using Up = input::Up;
  using Scroll = input::Scroll;
  using Key = input::Key;
  using Ack = input::Ack;
  using NurAnsicht = input::NurAnsicht;
  using FreigabeAusstehend = input::FreigabeAusstehend;

  std::variant<Move, Down, Up, Scroll, Key, Ack, NurAnsicht, FreigabeAusstehend> wert;
  friend bool operator==(const InputMsg&, const InputMsg&) = default;
};

// Appends the compact text to out.
void schreiben(const InputMsg& m, std::string& out);
std::string schreiben(const InputMsg& m);
basis::json::Result<InputMsg> lesen(std::string_view text);

}  // namespace quandel::input
