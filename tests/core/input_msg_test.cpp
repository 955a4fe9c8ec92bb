// The input channel's message: the example texts byte for byte, what is left out, the array form,
// the enumeration forms and the refusals with and without position.

#include "quandel/input/input_msg.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace json = basis::json;
namespace input = quandel::input;
using input::Ack;
using input::Button;
using input::InputMsg;
using input::Observed;
using input::SpecialKey;

namespace {

// The initialisers follow the order in which the written object lists its fields: s, ax, ay, dx,
// dy, dw, dh, o, tt, nt. Tests copy this baseline and set single fields on the copy, so changing a
// number here also changes the expected texts that carry 1000012, 1512.0 and 982.0.
const Ack ack_ohne_alles{1000012, std::nullopt, std::nullopt, 0, 0, 1512, 982, {}, std::nullopt, ""};

// Each pair is checked in both directions, so the text must match byte for byte and read back to
// an equal value. The rule for an unset field differs by field. An s without a value is left out,
// but s 0 is written. The m of a key is left out at 0. A c without a value is left out, but an
// empty c is written. In an ack, ax and ay become null, while an empty o, tt or nt leaves no
// trace.
TEST(InputMsg, ExampleTextsWrittenAndReadBack) {
  Ack mit_beobachtung = ack_ohne_alles;
  // Of the eight members only ty, fl, ox and oy reach the expected text, because members that are
  // zero or empty are left out. The reader has to fill in the same zeros and the empty string, or
  // the comparison after reading back fails.
  mit_beobachtung.o.push_back(Observed{1, 0, 256, 0, 0, 640.0, 360.5, ""});
  mit_beobachtung.ax = 640.0;
  mit_beobachtung.ay = 360.5;
  mit_beobachtung.tt = "ab";
  // The expected text holds this character itself, not an escape. The reader takes the escaped
  // spelling as well, which a case of ReadingEdgeCases covers.
  mit_beobachtung.nt = "\u00e4";
  const std::pair<InputMsg, std::string_view> cases[] = {
      {InputMsg{InputMsg::Move{0.5, 0.25, std::nullopt}}, R"({"t":"move","x":0.5,"y":0.25})"},
      {InputMsg{InputMsg::Move{0.5, 0.25, 0}}, R"({"t":"move","x":0.5,"y":0.25,"s":0})"},
      {InputMsg{InputMsg::Down{0.5, 0.5, Button::Right, 1000007}},
       R"({"t":"down","x":0.5,"y":0.5,"b":"right","s":1000007})"},
      {InputMsg{InputMsg::Up{1.0, 0.0, Button::Left, std::nullopt}}, R"({"t":"up","x":1.0,"y":0.0,"b":"left"})"},
      {InputMsg{InputMsg::Scroll{0.5, 0.5, -3, 0, std::nullopt}}, R"({"t":"scroll","x":0.5,"y":0.5,"dy":-3,"dx":0})"},
      {InputMsg{InputMsg::Key{"a", std::nullopt, true, 0, 1000012}}, R"({"t":"key","c":"a","d":true,"s":1000012})"},
      {InputMsg{InputMsg::Key{std::nullopt, SpecialKey::Return, false, 24, std::nullopt}},
       R"({"t":"key","k":"return","d":false,"m":24})"},
      {InputMsg{InputMsg::Key{"", std::nullopt, true, 0, std::nullopt}}, R"({"t":"key","c":"","d":true})"},
      {InputMsg{ack_ohne_alles},
       R"({"t":"ack","s":1000012,"ax":null,"ay":null,"dx":0.0,"dy":0.0,"dw":1512.0,"dh":982.0})"},
      {InputMsg{mit_beobachtung},
       R"({"t":"ack","s":1000012,"ax":640.0,"ay":360.5,"dx":0.0,"dy":0.0,"dw":1512.0,"dh":982.0,"o":[{"ty":1,"fl":256,"ox":640.0,"oy":360.5}],"tt":"ab","nt":"ä"})"},
      {InputMsg{InputMsg::NurAnsicht{}}, R"({"t":"nur_ansicht"})"},
      {InputMsg{InputMsg::FreigabeAusstehend{}}, R"({"t":"freigabe_ausstehend"})"},
  };
  for (const auto& [wert, text] : cases) {
    EXPECT_EQ(input::schreiben(wert), text);
    auto back = input::lesen(text);
    // ASSERT_TRUE leaves the test at the first refused text, so the dereference below is reached
    // only with a value.
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, wert) << text;
  }
}

// Writing has no error path for such values: null is put in place of what has no JSON form.
// Whether that null can be read again depends on the field. It is refused for b and x, which must
// have a value, but it is the normal form of an unset ax.
TEST(InputMsg, ValuesOutsideTheirDomainAreWrittenAsNullAndRefusedByTheReader) {
  // The cast makes a Button that matches no enumerator. The writer gives null for it and log_name
  // gives "?".
  const std::string knopf = input::schreiben(InputMsg{InputMsg::Down{0, 0, static_cast<Button>(7), std::nullopt}});
  EXPECT_EQ(knopf, R"({"t":"down","x":0.0,"y":0.0,"b":null})");
  EXPECT_EQ(input::lesen(knopf).error().message(), "invalid type: null, expected string or map");
  EXPECT_EQ(input::log_name(static_cast<Button>(7)), "?");

  // JSON has no NaN, so only x turns into null and y keeps its value. The reader then misses an
  // f64 and refuses the whole message.
  const std::string text = input::schreiben(InputMsg{InputMsg::Move{std::nan(""), 0.5, std::nullopt}});
  EXPECT_EQ(text, R"({"t":"move","x":null,"y":0.5})");
  EXPECT_EQ(input::lesen(text).error().message(), "invalid type: null, expected f64");
  Ack a = ack_ohne_alles;
  // An infinite ax gives the same text as an ax without a value, so the difference is lost once
  // the message is written.
  a.ax = INFINITY;
  EXPECT_EQ(input::schreiben(InputMsg{a}),
            R"({"t":"ack","s":1000012,"ax":null,"ay":null,"dx":0.0,"dy":0.0,"dw":1512.0,"dh":982.0})");
}

// One text and its expected outcome. If wert is set, the text must be accepted and fehler is not
// looked at. If wert is empty, the text must be refused with exactly the message in fehler.
struct Lesefall {
  std::string_view text;
  std::optional<InputMsg> wert;
  std::string_view fehler;
};

// Refusals come in two kinds. Syntax errors, numbers out of range and trouble with the tag t carry
// a position, such as column 11 for the closing quote of "Move". Trouble with the other fields,
// such as a duplicate x or a missing dx, carries none. Unknown fields are skipped, yet a 1e309
// inside one still refuses the text. Null is accepted for s and k but not for m, which may only be
// missing. Coordinates accept integers, while dy and s refuse 0.0 and 3.0.
TEST(InputMsg, ReadingEdgeCases) {
  // In the array form the tag comes first and the fields follow by position, and lengths in
  // messages do not count the tag. For ["key"], c and k may be missing but d at index 2 may not,
  // hence "invalid length 2". An Observed array may stop after seven of its eight elements,
  // because the last falls back to an empty string; with six, oy is missing. An enumeration value
  // is a string or a map with one key whose value is null or an empty map.
  const Lesefall cases[] = {
      {R"({"x":0.5,"y":0.25,"t":"move"})", InputMsg{InputMsg::Move{0.5, 0.25, std::nullopt}}, ""},
      {R"({"t":"move","x":1,"y":0,"b":"left","tt":"x"})", InputMsg{InputMsg::Move{1.0, 0.0, std::nullopt}}, ""},
      {R"({"t":"move","x":1,"y":0,"s":null})", InputMsg{InputMsg::Move{1.0, 0.0, std::nullopt}}, ""},
      {R"({"t":"key","d":true})", InputMsg{InputMsg::Key{std::nullopt, std::nullopt, true, 0, std::nullopt}}, ""},
      {R"({"t":"key","k":null,"d":true})", InputMsg{InputMsg::Key{std::nullopt, std::nullopt, true, 0, std::nullopt}},
       ""},
      {R"({"t":"key","m":null,"d":true})", std::nullopt, "invalid type: null, expected u32"},
      {R"({"t":"key","k":"Return","d":true})", std::nullopt,
       "unknown variant `Return`, expected one of `return`, `backspace`, `tab`, `escape`, `left`, `right`, `up`, "
       "`down`"},
      {R"({"t":"down","x":0,"y":0,"b":"Left"})", std::nullopt, "unknown variant `Left`, expected `left` or `right`"},
      {R"({"t":"down","x":0,"y":0,"b":{"left":null}})", InputMsg{InputMsg::Down{0, 0, Button::Left, std::nullopt}}, ""},
      {R"({"t":"down","x":0,"y":0,"b":{"right":{}}})", InputMsg{InputMsg::Down{0, 0, Button::Right, std::nullopt}}, ""},
      {R"({"t":"down","x":0,"y":0,"b":0})", std::nullopt, "invalid type: integer `0`, expected string or map"},
      {R"({"t":"down","x":0,"y":0,"b":{}})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"t":"down","x":0,"y":0,"b":{"left":null,"right":null}})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {R"({"t":"down","x":0,"y":0,"b":{"left":1}})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"t":"scroll","x":0,"y":0,"dy":-3})", std::nullopt, "missing field `dx`"},
      {R"({"t":"scroll","x":0,"y":0,"dy":0.0,"dx":0})", std::nullopt,
       "invalid type: floating point `0.0`, expected i32"},
      {R"({"t":"scroll","x":0,"y":0,"dy":2147483648,"dx":0})", std::nullopt,
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"t":"move","x":0,"y":0,"s":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"t":"move","x":0,"y":0,"s":18446744073709551616})", std::nullopt,
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"t":"move","x":0,"y":0,"s":3.0})", std::nullopt, "invalid type: floating point `3.0`, expected u64"},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1512,"dh":982})",
       InputMsg{Ack{1, std::nullopt, std::nullopt, 0, 0, 1512, 982, {}, std::nullopt, ""}}, ""},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"nt":"\u00e4"})",
       InputMsg{Ack{1, std::nullopt, std::nullopt, 0, 0, 1, 1, {}, std::nullopt, "\u00e4"}}, ""},
      {R"({"t":"nur_ansicht"})", InputMsg{InputMsg::NurAnsicht{}}, ""},
      {R"({"t":"freigabe_ausstehend"})", InputMsg{InputMsg::FreigabeAusstehend{}}, ""},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"o":null})", std::nullopt,
       "invalid type: null, expected a sequence"},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"o":[5]})", std::nullopt,
       "invalid type: integer `5`, expected struct Observed"},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"o":[[1,0,0,0,0,2]]})", std::nullopt,
       "invalid length 6, expected struct Observed with 8 elements"},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"o":[[1,0,0,0,0,2,3,"",9]]})", std::nullopt,
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"o":[[1,0,0,0,0,2,3],{"oy":4,"ty":10,"ox":3,"kc":0,"zz":1}]})",
       InputMsg{Ack{1,
                    std::nullopt,
                    std::nullopt,
                    0,
                    0,
                    1,
                    1,
                    {Observed{1, 0, 0, 0, 0, 2, 3, ""}, Observed{10, 0, 0, 0, 0, 3, 4, ""}},
                    std::nullopt,
                    ""}},
       ""},
      {R"({"t":"ack","s":1,"dx":0,"dy":0,"dw":1,"dh":1,"o":[{"ty":1,"ox":1}]})", std::nullopt, "missing field `oy`"},
      {R"(["move",0.5,0.25])", InputMsg{InputMsg::Move{0.5, 0.25, std::nullopt}}, ""},
      {R"(["key"])", std::nullopt, "invalid length 2, expected struct variant InputMsg::Key with 5 elements"},
      {R"(["key",null,"tab",false])", InputMsg{InputMsg::Key{std::nullopt, SpecialKey::Tab, false, 0, std::nullopt}},
       ""},
      {R"(["move",1,2,3,4])", std::nullopt, "invalid length 4, expected 3 elements in sequence"},
      {R"(["ack",1,null,null,0,0,1,1])", InputMsg{Ack{1, std::nullopt, std::nullopt, 0, 0, 1, 1, {}, std::nullopt, ""}},
       ""},
      {R"(["ack",1])", std::nullopt, "invalid length 1, expected struct variant InputMsg::Ack with 10 elements"},
      {R"(["down",0,0])", std::nullopt, "invalid length 2, expected struct variant InputMsg::Down with 4 elements"},
      {R"({"t":"Move","x":0,"y":0})", std::nullopt,
       "unknown variant `Move`, expected one of `move`, `down`, `up`, `scroll`, `key`, `ack`, `nur_ansicht`, "
       "`freigabe_ausstehend` at line 1 "
       "column 11"},
      {R"({"x":0,"y":0})", std::nullopt, "missing field `t` at line 1 column 13"},
      {R"({"t":"move","t":"move"})", std::nullopt, "duplicate field `t` at line 1 column 15"},
      {R"({"t":"move","x":0,"x":1,"y":0})", std::nullopt, "duplicate field `x`"},
      {R"({"t":null})", std::nullopt, "invalid type: null, expected variant identifier at line 1 column 9"},
      {R"(true)", std::nullopt,
       "invalid type: boolean `true`, expected internally tagged enum InputMsg at line 1 column 4"},
      {R"({"t":"move","x":0,"y":0}  )", InputMsg{InputMsg::Move{0, 0, std::nullopt}}, ""},
      {R"({"t":"move","x":0,"y":0}x)", std::nullopt, "trailing characters at line 1 column 25"},
      {R"({"t":"move","x":0,"y":0,"zz":1e309})", std::nullopt, "number out of range at line 1 column 34"},
      {R"({"t":"move","x":1e309,"y":0})", std::nullopt, "number out of range at line 1 column 21"},
  };
  for (const auto& c : cases) {
    auto got = input::lesen(c.text);
    if (c.wert) {
      // The streamed text is evaluated only when the assertion fails, so error() is asked only
      // when there is an error.
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.wert) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      // The whole message is compared, so a position that appears or disappears fails the case
      // too.
      EXPECT_EQ(got.error().message(), c.fehler) << c.text;
    }
  }
}

// Log names are separate from the names on the wire: Button::Right is "Right" here but "right" in
// a message. An optional key is wrapped, giving "Some(Return)" or "None".
TEST(InputMsg, LogNames) {
  EXPECT_EQ(input::log_name(Button::Right), "Right");
  // The empty optional is spelled with its type so that the overload for an optional SpecialKey is
  // chosen.
  EXPECT_EQ(input::log_name(std::optional<SpecialKey>()), "None");
  EXPECT_EQ(input::log_name(std::optional<SpecialKey>(SpecialKey::Return)), "Some(Return)");
  EXPECT_EQ(input::log_name(SpecialKey::Down), "Down");
}

}  // namespace
