// Records described by a field table: the shapes of the two files (a flat record, and a record
// holding a map of records), written indented and read with positioned errors.

#include "basis/json.hpp"

#include <gtest/gtest.h>

namespace json = basis::json;

namespace {

// The defaulted comparison covers every member, so a field that is lost or mixed up on the way
// through JSON shows up as inequality once its value differs.
struct Flach {
  std::uint32_t version = 0;
  std::string salt_hex;
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
  std::string w_hex;
  friend bool operator==(const Flach&, const Flach&) = default;
};

struct Eintrag {
  std::string fingerprint;
  std::uint64_t zuletzt_gesehen = 0;
  friend bool operator==(const Eintrag&, const Eintrag&) = default;
};

// The std::map keeps its keys sorted, and that fixes the order in which the entries are written,
// whatever the order of insertion.
struct Liste {
  std::uint32_t version = 0;
  std::map<std::string, Eintrag> gegenstellen;
  friend bool operator==(const Liste&, const Liste&) = default;
};

}  // namespace

// The unnamed namespace is closed above because a specialisation must stand in a namespace that
// encloses basis::json. It must also come before the first use that would instantiate the codec
// for this type.
template <>
struct basis::json::Codec<Flach> : json::RecordCodec<Flach> {
  // The order of the fields here sets both the order of writing and the positions in the array
  // form. The name "Flach" appears in messages such as "expected struct Flach with 6 elements".
  static constexpr auto form =
      json::record<Flach>("Flach", json::field("version", &Flach::version), json::field("salt_hex", &Flach::salt_hex),
                          json::field("m_cost", &Flach::m_cost), json::field("t_cost", &Flach::t_cost),
                          json::field("p_cost", &Flach::p_cost), json::field("w_hex", &Flach::w_hex));
};

template <>
struct basis::json::Codec<Eintrag> : json::RecordCodec<Eintrag> {
  static constexpr auto form = json::record<Eintrag>("Eintrag", json::field("fingerprint", &Eintrag::fingerprint),
                                                     json::field("zuletzt_gesehen", &Eintrag::zuletzt_gesehen));
};

template <>
struct basis::json::Codec<Liste> : json::RecordCodec<Liste> {
  // The map member needs no field table of its own: its keys are free, and each value is read and
  // written through the codec of Eintrag.
  static constexpr auto form = json::record<Liste>("Liste", json::field("version", &Liste::version),
                                                   json::field("gegenstellen", &Liste::gegenstellen));
};

namespace {

const Flach flach{1, "00ff", 19456, 2, 1, "abcd"};

// Record fields keep the order of the table, so salt_hex comes before m_cost although it sorts
// after it. Only the keys of the map are sorted.
TEST(JsonRecord, WrittenIndentedInDeclarationOrder) {
  EXPECT_EQ(json::to_indented(flach),
            "{\n  \"version\": 1,\n  \"salt_hex\": \"00ff\",\n  \"m_cost\": 19456,\n  \"t_cost\": 2,\n"
            "  \"p_cost\": 1,\n  \"w_hex\": \"abcd\"\n}");
  // Entry "b" is given first but "a" is written first, as the map orders them.
  Liste liste{1, {{"b", {"AA:BB", 7}}, {"a", {"CC", 0}}}};
  EXPECT_EQ(json::to_indented(liste),
            "{\n  \"version\": 1,\n  \"gegenstellen\": {\n    \"a\": {\n      \"fingerprint\": \"CC\",\n"
            "      \"zuletzt_gesehen\": 0\n    },\n    \"b\": {\n      \"fingerprint\": \"AA:BB\",\n"
            "      \"zuletzt_gesehen\": 7\n    }\n  }\n}");
  // An empty map is closed on the same line, without a line break between the braces.
  EXPECT_EQ(json::to_indented(Liste{1, {}}), "{\n  \"version\": 1,\n  \"gegenstellen\": {}\n}");
}

TEST(JsonRecord, ReadInAnyOrderWithExtrasAndArrayForm) {
  auto a = json::from_text<Flach>(json::to_indented(flach));
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(*a, flach);
  // The keys come in reverse order, and the unknown "extra" is skipped together with its nested
  // values.
  auto b = json::from_text<Flach>(
      R"({"w_hex":"abcd","extra":[1,{"x":null}],"p_cost":1,"t_cost":2,"m_cost":19456,"salt_hex":"00ff","version":1})");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(*b, flach);
  auto c = json::from_text<Flach>(R"([1,"00ff",19456,2,1,"abcd"])");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(*c, flach);
  // A key that appears twice in a map is no error, and the later entry wins. A repeated field of a
  // record is refused instead. The second entry also shows that a nested record may use the array
  // form.
  auto d = json::from_text<Liste>(
      R"({"version":1,"gegenstellen":{"x":{"fingerprint":"A","zuletzt_gesehen":1},"x":["B",2]}})");
  ASSERT_TRUE(d) << d.error().message();
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(*d, (Liste{1, {{"x", {"B", 2}}}}));
}

struct ErrorCase {
  std::string_view input;
  std::string_view expected;
};

// The column is that of the last character read when the error is found. A wrong number is
// reported at its last digit, so 4294967296, one more than a u32 holds, starts at column 12 and
// gives 21. A missing field is reported at the closing brace of its own record, and a wrong
// sequence at its opening bracket.
TEST(JsonRecord, ErrorsFromTextCarryPositions) {
  // Skipped values are still checked for range. In the last case -1e-400 passes because it only
  // underflows, and the unknown x may repeat, but the 40 digits with e270 make about 1.2e309,
  // above the largest double.
  const ErrorCase cases[] = {
      {R"({"salt_hex":"00","m_cost":1,"t_cost":2,"p_cost":3,"w_hex":""})",
       "missing field `version` at line 1 column 61"},
      {R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {R"({"version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
      {R"({"version":null})", "invalid type: null, expected u32 at line 1 column 15"},
      {R"({"version":1,"salt_hex":5})", "invalid type: integer `5`, expected a string at line 1 column 25"},
      {R"("x")", "invalid type: string \"x\", expected struct Flach at line 1 column 3"},
      {R"([1,"00ff"])", "invalid length 2, expected struct Flach with 6 elements at line 1 column 10"},
      {R"([1,"00ff",1,2,3,"w",7,8])", "invalid length 8, expected 6 elements in sequence at line 1 column 24"},
      {"{\n  \"version\": 1,\n  \"salt_hex\": 2\n}",
       "invalid type: integer `2`, expected a string at line 3 column 15"},
      {R"({"version":1,"gegenstellen":{"x":{"fingerprint":"A"}}})",
       "missing field `zuletzt_gesehen` at line 1 column 52"},
      {R"({"version":1,"gegenstellen":[]})", "invalid type: sequence, expected a map at line 1 column 29"},
      {R"([1,"a",1,2,3,"b"] x)", "trailing characters at line 1 column 19"},
      {R"({"x":1e400,"version":1})", "number out of range at line 1 column 10"},
      {R"({"x":[1],"y":{"z":-1e-400},"x":1234567890123456789012345678901234567890e270})",
       "number out of range at line 1 column 75"},
  };
  for (const auto& c : cases) {
    // The input itself picks the record type: texts that mention "gegenstellen" are read as Liste,
    // all others as Flach.
    const bool liste = c.input.find("gegenstellen") != std::string_view::npos;
    const std::string got =
        liste ? json::from_text<Liste>(c.input).error().message() : json::from_text<Flach>(c.input).error().message();
    EXPECT_EQ(got, c.expected) << c.input;
  }
}

// A parsed value no longer knows where it stood in the text, so the same kind of error that
// from_text reports with line and column comes here with an empty position.
TEST(JsonRecord, ErrorsFromValueCarryNoPosition) {
  auto v = json::parse(R"({"version":1,"gegenstellen":{"x":{"fingerprint":7,"zuletzt_gesehen":1}}})");
  ASSERT_TRUE(v);
  auto r = json::from_value<Liste>(*v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), json::Error("invalid type: integer `7`, expected a string", std::nullopt));
  // The keys stand in the other order in the text, but the two values are equal because objects
  // compare by key and not by order of writing.
  EXPECT_EQ(json::to_value(Liste{1, {}}), *json::parse(R"({"gegenstellen":{},"version":1})"));
}

}  // namespace
