// The JSON reader and writer: syntax error texts and positions, the float form, string escapes,
// key order of values, and bad input that must end in an error text rather than a crash.

#include "basis/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace json = basis::json;

namespace {

// Both outcomes become one string, so a table can compare them alike. Bad input that is wrongly
// accepted shows as "ok: " followed by what was read.
std::string error_of(std::string_view text) {
  auto v = json::parse(text);
  if (v) return "ok: " + json::to_compact(*v);
  return v.error().message();
}

struct SyntaxCase {
  std::string_view input;
  std::string_view expected;
};

// Columns count bytes from 1. At the end of the input the column is that of the last byte read, so
// empty input gives 0 and three spaces give 3. A raw line break inside a string is reported on the
// line it ends, at column 3, whereas one between tokens starts a new line.
TEST(JsonReader, SyntaxErrorsCarryTextAndPosition) {
  // The byte cases near the end are a stray byte, a cut sequence, an encoded surrogate, an
  // overlong form and a code point above U+10FFFF. Each is reported at the first byte of the bad
  // sequence. A byte order mark is not skipped but refused as "expected value".
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e309", "number out of range at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[\n  1\n  x]", "expected `,` or `]` at line 3 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\xf0\x9f\x98\"", "invalid unicode code point at line 1 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(JsonReader, AcceptsWhitespaceEscapesAndEveryKind) {
  EXPECT_EQ(error_of(" \t\r\n[1, -2, 1.5, true, false, null, \"x\", {}] \n"),
            "ok: [1,-2,1.5,true,false,null,\"x\",{}]");
  // The raw literal hands the backslashes to the reader unchanged. The pair d83d and de00 joins to
  // U+1F600, which is written as four UTF-8 bytes, and the escaped slash comes out plain.
  EXPECT_EQ(error_of(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00")"),
            "ok: \"\\\"\\\\/\\b\\f\\n\\r\\tAé\xf0\x9f\x98\x80\"");
  EXPECT_EQ(error_of("\"\xef\xbf\xbd\""), "ok: \"\xef\xbf\xbd\"");  // a real U+FFFD is a character
  // Without a fraction or exponent this is an integer, so the sign of zero is lost. The float
  // -1e-400 further down keeps it.
  EXPECT_EQ(error_of("-0"), "ok: 0");
  // This is the smallest signed 64-bit integer and the next is the largest unsigned one. Both must
  // survive exactly, without a detour through a double.
  EXPECT_EQ(error_of("-9223372036854775808"), "ok: -9223372036854775808");
  EXPECT_EQ(error_of("18446744073709551615"), "ok: 18446744073709551615");
  // A number too small for a double becomes zero, while one too large is an error.
  EXPECT_EQ(error_of("1e-400"), "ok: 0.0");
  EXPECT_EQ(error_of("-1e-400"), "ok: -0.0");
  EXPECT_EQ(error_of("0.000000000000000000000000000000000000000000000000000000001e-300"), "ok: 0.0");
}

TEST(JsonReader, LaterDuplicateKeyReplacesEarlier) {
  EXPECT_EQ(error_of(R"({"b":1,"a":2,"b":3})"), R"(ok: {"a":2,"b":3})");
}

// The limit is checked when a bracket opens: 128 levels pass, and the 129th is refused at its own
// column.
TEST(JsonReader, NestingLimitIs128Levels) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(json::parse(ok));
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  // Here the second brace already fails as a key, so depth plays no part.
  const std::string objects = std::string(200, '{');
  EXPECT_EQ(error_of(objects), "key must be a string at line 1 column 2");
  std::string mixed;
  // Each round adds five bytes, so the 129th brace stands at 128 * 5 + 1 = 641.
  for (int i = 0; i < 129; ++i) mixed += "{\"a\":";
  EXPECT_EQ(error_of(mixed), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonReader, HugeInputEndsInTextNotCrash) {
  std::string big = "\"" + std::string(10 * 1024 * 1024, 'a') + "\"";
  auto v = json::parse(big);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string()->size(), 10u * 1024 * 1024);
  // Without its closing quote the string runs to the end of the input: one quote and 10 * 1024 *
  // 1024 letters make column 10485761.
  big.pop_back();
  EXPECT_EQ(error_of(big), "EOF while parsing a string at line 1 column 10485761");
  // A million open brackets stop at the same limit, so the depth of the input cannot exhaust the
  // stack.
  const std::string deep(1'000'000, '[');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  // Integers beyond 64 bits are kept as floats inside a value.
  EXPECT_EQ(error_of("123456789012345678901234567890"), "ok: 1.2345678901234568e+29");
  EXPECT_EQ(error_of("1" + std::string(400, '0')), "number out of range at line 1 column 401");
}

struct FloatCase {
  double value;
  std::string_view text;
};

TEST(JsonWriter, FloatForm) {
  // In these cases the positional form runs from 0.00001 to below 1e16, and the exponent form is
  // used outside that range. Whole numbers in positional form get ".0", so they read back as
  // floats. 1234567890123456.7 ends in .8 because doubles are 0.25 apart there and the nearest one
  // is 1234567890123456.75.
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "1e-6"},
      {0.00001, "0.00001"},
      {12.25, "12.25"},
      {2.5e20, "2.5e+20"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {0.5, "0.5"},
      {0.015, "0.015"},
      {12345.0, "12345.0"},
      {-1512.0, "-1512.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123e-7, "0.0000123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::float_text(c.value), c.text) << c.text;
  }
}

TEST(JsonWriter, FloatsReadBackBitForBit) {
  std::mt19937_64 random(20261212);
  for (int i = 0; i < 4000; ++i) {
    double d;
    // Random bits can form an infinity or a NaN, which would be written as null and not read back,
    // so such draws are repeated.
    do {
      d = std::bit_cast<double>(random());
    } while (!std::isfinite(d));
    // Also values of ordinary magnitude, where the positional form is used.
    if (i % 2 == 1) d = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 80) - 60);
    const std::string text = json::float_text(d);
    auto back = json::parse(text);
    ASSERT_TRUE(back) << text;
    const double* f = back->as_float();
    // A null pointer would mean that the text was read as something other than a float, for
    // instance an integer because ".0" was missing.
    ASSERT_NE(f, nullptr) << text;
    // The bits are compared because == would treat 0.0 and -0.0 as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*f), std::bit_cast<std::uint64_t>(d)) << text;
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The space after \x1b ends the hex escape; otherwise the f would be taken as another digit.
  // Byte 7f, the slash and é pass through as they are, and control characters without a short form
  // become four lowercase hex digits.
  json::write_string("a\"b\\c\nd\te\x1b f\x7f/é\b\f\r\x01", out);
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\nd\\te\\u001b f\x7f/é\\b\\f\\r\\u0001\"");
}

// Keys are ordered by byte and not by alphabet: "Zeta" comes before "a" because capitals have
// lower codes, and "é" comes last because it starts with byte c3. This order is independent of
// insertion, unlike the records, which follow their field table.
TEST(JsonValue, ObjectKeysComeOutInByteOrder) {
  json::Value::Object o;
  o.emplace("type", "offer");
  o.emplace("sdp", "v=0");
  o.emplace("Zeta", 1);
  o.emplace("\xc3\xa9", true);
  o.emplace("a", json::Value::Array{json::Value(), json::Value(-3), json::Value(2.0)});
  const json::Value v(std::move(o));
  EXPECT_EQ(json::to_compact(v), R"({"Zeta":1,"a":[null,-3,2.0],"sdp":"v=0","type":"offer","é":true})");
  EXPECT_EQ(json::to_indented(v),
            "{\n  \"Zeta\": 1,\n  \"a\": [\n    null,\n    -3,\n    2.0\n  ],\n  \"sdp\": \"v=0\",\n"
            "  \"type\": \"offer\",\n  \"é\": true\n}");
  EXPECT_EQ(json::to_indented(json::Value(json::Value::Object{})), "{}");
  EXPECT_EQ(json::to_indented(json::Value(json::Value::Array{})), "[]");
}

}  // namespace
