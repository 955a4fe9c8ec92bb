// The PAKE message as a JSON value: key order on the wire and every refusal of the conversion.

#include "quandel/zugang/pake_nachricht.hpp"

#include <gtest/gtest.h>

namespace json = basis::json;
using quandel::pake::PakeNachricht;
namespace pake = quandel::pake;

namespace {

// Each message is checked in both directions against a fixed text, not just against its own
// output, so a mistake made alike in writing and reading still shows.
TEST(PakeNachricht, EveryStepRoundTripsWithSortedKeys) {
  const std::pair<PakeNachricht, std::string_view> cases[] = {
      {PakeNachricht{PakeNachricht::AnruferHallo{{65, 0, 255},
                                                 {"anrufer",
                                                  "angerufener\x1f"
                                                  "code"},
                                                 {}}},
       R"({"parteien":["anrufer","angerufener\u001fcode"],"schritt":"anrufer_hallo","spake":[65,0,255]})"},
      // A host with a fixed password names its access file's salt and costs.
      {PakeNachricht{PakeNachricht::AnruferHallo{{65},
                                                 {"a",
                                                  "b\x1f"
                                                  "fest"},
                                                 quandel::zugang::Ableitung{{1, 2}, 19456, 2, 1}}},
       R"({"argon2":{"m_cost":19456,"p_cost":1,"salt":[1,2],"t_cost":2},"parteien":["a","b\u001ffest"],"schritt":"anrufer_hallo","spake":[65]})"},
      {PakeNachricht{PakeNachricht::AngerufenerHallo{{66}, {1, 2}}},
       R"({"bestaetigung":[1,2],"schritt":"angerufener_hallo","spake":[66]})"},
      {PakeNachricht{PakeNachricht::AnruferBindung{{3}, {4}}},
       R"({"bestaetigung":[3],"bindung":[4],"schritt":"anrufer_bindung"})"},
      {PakeNachricht{PakeNachricht::AngerufenerBindung{{}}}, R"({"bindung":[],"schritt":"angerufener_bindung"})"},
  };
  for (const auto& [nachricht, text] : cases) {
    const json::Value wert = pake::als_wert(nachricht);
    // Compares the exact text, so key order and spacing count, not just the content.
    EXPECT_EQ(json::to_compact(wert), text);
    // The parse result is used unchecked, so each text in the table has to be valid JSON.
    auto back = pake::aus_wert(*json::parse(text));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, nachricht);
  }
}

// An object may carry members that its step does not use: spake and parteien are ignored here,
// although other steps know them.
TEST(PakeNachricht, ExtraMembersAndArrayFormAreRead) {
  auto a =
      pake::aus_wert(*json::parse(R"({"schritt":"angerufener_bindung","bindung":[9],"spake":[1],"parteien":["a"]})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (PakeNachricht{PakeNachricht::AngerufenerBindung{{9}}}));
  // In the array form the step's name comes first and the fields follow by position. The third
  // field, argon2, may be left off at the end, which reads as no derivation data.
  auto b = pake::aus_wert(*json::parse(R"(["anrufer_hallo",[1],["x","y"]])"));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (PakeNachricht{PakeNachricht::AnruferHallo{{1}, {"x", "y"}, {}}}));
}

// Each row breaks one rule, and the message must name the offending value or field. The texts are
// all valid JSON, so the refusal comes from the conversion and not from the parser.
TEST(PakeNachricht, RefusalsCarryNoPosition) {
  // 256 and -1 are the nearest values outside a byte on either side. Lengths in the array form are
  // counted without the step's name, so ["anrufer_hallo",[1]] has length 1; the message speaks of
  // 3 elements although the last may be absent. Too few and too many elements are worded
  // differently, as the parteien rows with one and three names show.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"schritt":"anrufer_bindung","bestaetigung":[1],"bindung":[256]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"schritt":"anrufer_bindung","bestaetigung":[1],"bindung":[300]})",
       "invalid value: integer `300`, expected u8"},
      {R"({"schritt":"anrufer_bindung","bestaetigung":[1],"bindung":[-1]})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"schritt":"anrufer_bindung","bestaetigung":[1.5],"bindung":[]})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"schritt":"anrufer_bindung","bestaetigung":["a"],"bindung":[]})", "invalid type: string \"a\", expected u8"},
      {R"({"schritt":"anrufer_bindung","bestaetigung":[1]})", "missing field `bindung`"},
      {R"({"schritt":"anrufer_hallo","spake":"abc","parteien":["a","b"]})",
       "invalid type: string \"abc\", expected a sequence"},
      {R"({"schritt":"anrufer_hallo","spake":[],"parteien":["a"]})", "invalid length 1, expected an array of length 2"},
      {R"({"schritt":"anrufer_hallo","spake":[],"parteien":["a","b","c"]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"schritt":"anrufer_hallo","spake":[],"parteien":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"schritt":"anrufer_hallo","spake":[],"parteien":"ab"})",
       "invalid type: string \"ab\", expected an array of length 2"},
      {R"({"schritt":"anrufer_hallo","spake":[],"parteien":["a","b"],"argon2":{"salt":[1],"m_cost":8,"t_cost":1}})",
       "missing field `p_cost`"},
      {R"({"schritt":"anrufer_hallo","spake":[],"parteien":["a","b"],"argon2":{"salt":[1],"m_cost":-8,"t_cost":1,"p_cost":1}})",
       "invalid value: integer `-8`, expected u32"},
      {R"({"schritt":"hallo"})",
       "unknown variant `hallo`, expected one of `anrufer_hallo`, `angerufener_hallo`, `anrufer_bindung`, "
       "`angerufener_bindung`"},
      {R"({"schritt":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"bindung":[]})", "missing field `schritt`"},
      {R"([])", "missing field `schritt`"},
      {R"("anrufer_hallo")", "invalid type: string \"anrufer_hallo\", expected internally tagged enum PakeNachricht"},
      {R"(["anrufer_hallo",[1]])",
       "invalid length 1, expected struct variant PakeNachricht::AnruferHallo with 3 elements"},
      {R"(["angerufener_bindung",[1],[2]])", "invalid length 2, expected 1 element in sequence"},
  };
  for (const auto& [text, fehler] : cases) {
    auto r = pake::aus_wert(*json::parse(text));
    ASSERT_FALSE(r) << text;
    // The whole error is compared, including its empty position: the conversion works on a parsed
    // value, which no longer knows where in the text it stood. Any change of wording fails here
    // too.
    EXPECT_EQ(r.error(), json::Error(std::string(fehler), std::nullopt)) << text;
  }
}

}  // namespace
