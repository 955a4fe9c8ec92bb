/*
 * Defines the JSON form of the input messages and the names that buttons and special keys get in
 * logs. Constant tables list the members of a message, and schreiben and lesen hand the work to
 * basis::json, which takes the layout from these Codec specializations. A change to a table
 * therefore changes both what is written and what is accepted. The log_name functions stand apart
 * from that and use their own capitalised lists.
 */
#include "quandel/input/input_msg.hpp"

#include <array>

namespace quandel::input {
using M = InputMsg;
constexpr std::array<std::string_view, 2> button_words{"left", "right"};
// log_name indexes this by the enumerator's numeric value, so the order must follow Button: value
// 1 gives "Right".
constexpr std::array<std::string_view, 2> button_names{"Left", "Right"};
constexpr std::array<std::string_view, 8> key_words{"return", "backspace", "tab", "escape",
                                                    "left",   "right",     "up",  "down"};
// Indexed by the numeric value of SpecialKey; a key whose value lies past the end is logged as
// "?".
constexpr std::array<std::string_view, 8> key_names{"Return", "Backspace", "Tab", "Escape",
                                                    "Left",   "Right",     "Up",  "Down"};
}  // namespace quandel::input

namespace basis::json {

using namespace quandel::input;

template <>
struct Codec<Button> : UnitEnum<Button> {
  static constexpr auto words = button_words;
  static constexpr std::string_view expecting = "string or map";
};

template <>
struct Codec<SpecialKey> : UnitEnum<SpecialKey> {
  static constexpr auto words = key_words;
  static constexpr std::string_view expecting = "string or map";
};

// Left out when zero or empty; a missing member reads as zero or empty, a null one is refused.
constexpr unsigned wahlweise = defaulted | omitted;

// ty, ox and oy must be present. With kc, fl, sy and sx at 0 and tx empty, those three are all
// that is written.
template <>
struct Codec<Observed> : RecordCodec<Observed> {
  static constexpr auto form =
      record<Observed>("Observed", field("ty", &Observed::ty), field("kc", &Observed::kc, wahlweise),
                       field("fl", &Observed::fl, wahlweise), field("sy", &Observed::sy, wahlweise),
                       field("sx", &Observed::sx, wahlweise), field("ox", &Observed::ox), field("oy", &Observed::oy),
                       field("tx", &Observed::tx, wahlweise));
};

// Down and Up share one member list; T must have x, y, b and s or the variant does not compile.
template <class T>
constexpr auto druck(std::string_view tag, std::string_view name) {
  return variant<T>(tag, name, field("x", &T::x), field("y", &T::y), field("b", &T::b), field("s", &T::s, wahlweise));
}

// The value of "t" selects the alternative held in wert. Ack differs from the others that have an
// s: there it is required and is written even at 0. The last two alternatives have no members, so
// the tag is the whole message.
template <>
struct Codec<M> : TaggedCodec<M> {
  static constexpr auto form = tagged<M>(
      "t", "InputMsg", &M::wert,
      variant<M::Move>("move", "Move", field("x", &M::Move::x), field("y", &M::Move::y),
                       field("s", &M::Move::s, wahlweise)),
      druck<M::Down>("down", "Down"), druck<M::Up>("up", "Up"),
      variant<M::Scroll>("scroll", "Scroll", field("x", &M::Scroll::x), field("y", &M::Scroll::y),
                         field("dy", &M::Scroll::dy), field("dx", &M::Scroll::dx),
                         field("s", &M::Scroll::s, wahlweise)),
      variant<M::Key>("key", "Key", field("c", &M::Key::c, wahlweise), field("k", &M::Key::k, wahlweise),
                      field("d", &M::Key::d), field("m", &M::Key::m, wahlweise), field("s", &M::Key::s, wahlweise)),
      // "ax" and "ay" are written as null when absent and must stand in the array form.
      variant<Ack>("ack", "Ack", field("s", &Ack::s), field("ax", &Ack::ax), field("ay", &Ack::ay),
                   field("dx", &Ack::dx), field("dy", &Ack::dy), field("dw", &Ack::dw), field("dh", &Ack::dh),
                   field("o", &Ack::o, wahlweise), field("tt", &Ack::tt, wahlweise), field("nt", &Ack::nt, wahlweise)),
      variant<NurAnsicht>("nur_ansicht", "NurAnsicht"),
      variant<FreigabeAusstehend>("freigabe_ausstehend", "FreigabeAusstehend"));
};

}  // namespace basis::json

namespace quandel::input {

// The cast to size_t turns a negative value into a huge one, so one bounds check covers both ends.
std::string_view log_name(Button b) {
  const auto i = static_cast<std::size_t>(b);
  return i < button_names.size() ? button_names[i] : "?";
}

std::string_view log_name(SpecialKey k) {
  const auto i = static_cast<std::size_t>(k);
  return i < key_names.size() ? key_names[i] : "?";
}

// Gives "None" or, for example, "Some(Left)".
std::string log_name(std::optional<SpecialKey> k) {
  if (!k) return "None";
  return "Some(" + std::string(log_name(*k)) + ")";
}

void schreiben(const InputMsg& m, std::string& out) { basis::json::write_compact(m, out); }

std::string schreiben(const InputMsg& m) { return basis::json::to_compact(m); }

basis::json::Result<InputMsg> lesen(std::string_view text) { return basis::json::from_text<InputMsg>(text); }

}  // namespace quandel::input
