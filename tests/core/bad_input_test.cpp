// Hostile texts given to every message reader end in an error text, never in a crash or a hang.

#include "quandel/daten/daten_msg.hpp"
#include "quandel/input/input_msg.hpp"
#include "quandel/zugang/pake_nachricht.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <gtest/gtest.h>

namespace json = basis::json;

namespace {

// Gives one text per reader. A reader that accepts the input adds an empty string, so it fails the
// later comparison instead of dropping out of it.
std::vector<std::string> fehltexte(std::string_view text) {
  std::vector<std::string> out;
  auto note = [&](const auto& r) { out.push_back(r ? std::string() : r.error().message()); };
  note(quandel::signal::lesen(text));
  note(quandel::input::lesen(text));
  note(quandel::daten::lesen(text));
  // The pake reader takes a parsed value and not text, so the text is parsed first and a parse
  // error stands in as its entry.
  auto wert = json::parse(text);
  if (wert) {
    note(quandel::pake::aus_wert(*wert));
  } else {
    out.push_back(wert.error().message());
  }
  return out;
}

TEST(BadInput, EveryReaderGivesTheSameSyntaxErrorText) {
  struct Fall {
    std::string text;
    std::string fehler;
  };
  // The outer object already takes one level, so the 128th bracket opens level 129, at column 5 +
  // 128 = 133.
  const std::string tief = std::string(129, '[') + std::string(129, ']');
  // Columns count bytes from 1. The number case ends at 5 + 30 digits + 4 = 39. The last case
  // needs its explicit length of 8, or the string would end at the zero byte.
  const Fall cases[] = {
      {"{\"t\":\"\xc3\x28\"}", "invalid unicode code point at line 1 column 7"},
      {"{\"\xf8\x88\x80\x80\x80\":1}", "invalid unicode code point at line 1 column 3"},
      {"{\"x\":" + tief + ",\"t\":\"move\",\"type\":\"offer\"}", "recursion limit exceeded at line 1 column 133"},
      {"{\"x\":\"" + std::string(10 * 1024 * 1024, 'a'), "EOF while parsing a string at line 1 column 10485766"},
      {"{\"x\":123456789012345678901234567890e400}", "number out of range at line 1 column 39"},
      {std::string("{\"t\"\0:1}", 8), "expected `:` at line 1 column 5"},
  };
  for (const auto& c : cases) {
    for (const auto& text : fehltexte(c.text)) EXPECT_EQ(text, c.fehler) << c.text.substr(0, 60);
  }
}

TEST(BadInput, LargeValidMessagesAreRead) {
  const std::string riesig(10 * 1024 * 1024, 'x');
  auto m = quandel::input::lesen(R"({"t":"key","c":")" + riesig + R"(","d":true})");
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<quandel::input::Key>(m->wert).c->size(), riesig.size());
  // This is valid JSON, so the error names the value and gives no line or column.
  auto s = quandel::input::lesen(R"({"t":"move","x":0,"y":0,"s":99999999999999999999999})");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "invalid value: integer `99999999999999999999999`, expected u64");
}

}  // namespace
