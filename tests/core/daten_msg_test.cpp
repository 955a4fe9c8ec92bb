// The data-channel message, the joining of text parts and the binary chunk frame.

#include "quandel/daten/daten_msg.hpp"

#include <gtest/gtest.h>

namespace json = basis::json;
namespace daten = quandel::daten;
using daten::DatenMsg;
using daten::TextSammler;

namespace {

TEST(DatenMsg, WrittenInDeclarationOrderAndReadBack) {
  // Each row is checked both ways, so key order and the lack of spaces are part of the
  // expectation. Optional fields without a value are left out, not written as null. The quittung
  // row holds the largest 64-bit and 32-bit values, 2^64 - 1 and 2^32 - 1, which must survive
  // exactly; going through a double would change the first.
  const std::pair<DatenMsg, std::string_view> cases[] = {
      {DatenMsg{DatenMsg::Kopf{1, "bild.png", 1000, 49152, true}},
       R"({"t":"kopf","u":1,"n":"bild.png","b":1000,"c":49152,"d":true})"},
      {DatenMsg{DatenMsg::Kopf{2, "a", 0, 9, false}}, R"({"t":"kopf","u":2,"n":"a","b":0,"c":9,"d":false})"},
      {DatenMsg{DatenMsg::Kopf{3, "a", 0, 9, std::nullopt}}, R"({"t":"kopf","u":3,"n":"a","b":0,"c":9})"},
      {DatenMsg{DatenMsg::Ende{1, "ab", 0}}, R"({"t":"ende","u":1,"h":"ab","k":0})"},
      {DatenMsg{DatenMsg::Quittung{1, "ab", 18446744073709551615u, 4294967295u, 0, true}},
       R"({"t":"quittung","u":1,"h":"ab","b":18446744073709551615,"k":4294967295,"l":0,"ok":true})"},
      {DatenMsg{DatenMsg::Abbruch{7, "zu_viele"}}, R"({"t":"abbruch","u":7,"g":"zu_viele"})"},
      {DatenMsg{DatenMsg::Text{"hallo\n", std::nullopt, std::nullopt, std::nullopt}}, R"({"t":"text","x":"hallo\n"})"},
      {DatenMsg{DatenMsg::Text{"teil", 5, 0, 2}}, R"({"t":"text","x":"teil","s":5,"p":0,"g":2})"},
      {DatenMsg{DatenMsg::Echo{5, 4}}, R"({"t":"echo","s":5,"b":4})"},
      {DatenMsg{DatenMsg::Leiter{262144}}, R"({"t":"leiter","g":262144})"},
      {DatenMsg{DatenMsg::Fertig{}}, R"({"t":"fertig"})"},
      {DatenMsg{DatenMsg::Modus{false, "begleitet", std::nullopt}}, R"({"t":"modus","a":false,"g":"begleitet"})"},
      {DatenMsg{DatenMsg::Modus{false, "aus", 4194304}}, R"({"t":"modus","a":false,"g":"aus","b":4194304})"},
  };
  for (const auto& [wert, text] : cases) {
    EXPECT_EQ(daten::schreiben(wert), text);
    auto back = daten::lesen(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(*back, wert) << text;
  }
}

// One input and its expected outcome. With wert set the reading must succeed and fehler is not
// looked at; without it fehler is the complete message.
struct Lesefall {
  std::string_view text;
  std::optional<DatenMsg> wert;
  std::string_view fehler;
};

TEST(DatenMsg, ReadingEdgeCases) {
  // Two forms are read: an object with the tag "t" at any position, and an array with the tag
  // first and the fields in declaration order. Lengths in the array messages do not count the tag:
  // ["kopf",1,"a",2] has length 3. Optional fields at the end may be missing or null. Unknown keys
  // are skipped even when repeated, but a known key given twice is an error. Whole numbers written
  // as 1.0 or 1e2 are no u32, and 4294967296 is one too large. Only errors about the tag or the
  // outermost type name a line and column.
  const Lesefall cases[] = {
      {R"({"ok":false,"l":1,"k":2,"b":3,"h":"x","u":4,"t":"quittung"})",
       DatenMsg{DatenMsg::Quittung{4, "x", 3, 2, 1, false}}, ""},
      {R"({"t":"kopf","u":1,"n":"a","b":0,"c":9,"d":null})", DatenMsg{DatenMsg::Kopf{1, "a", 0, 9, std::nullopt}}, ""},
      {R"({"t":"fertig","x":1,"u":[]})", DatenMsg{DatenMsg::Fertig{}}, ""},
      {R"(["fertig"])", DatenMsg{DatenMsg::Fertig{}}, ""},
      {R"(["fertig",1])", std::nullopt, "invalid length 1, expected 0 elements in sequence"},
      {R"(["kopf",1,"a",2,9])", DatenMsg{DatenMsg::Kopf{1, "a", 2, 9, std::nullopt}}, ""},
      {R"(["kopf",1,"a",2])", std::nullopt, "invalid length 3, expected struct variant DatenMsg::Kopf with 5 elements"},
      {R"(["text","x"])", DatenMsg{DatenMsg::Text{"x", std::nullopt, std::nullopt, std::nullopt}}, ""},
      {R"(["text","x",null,1,2])", DatenMsg{DatenMsg::Text{"x", std::nullopt, 1, 2}}, ""},
      {R"(["text"])", std::nullopt, "invalid length 0, expected struct variant DatenMsg::Text with 4 elements"},
      {R"(["leiter"])", std::nullopt, "invalid length 0, expected struct variant DatenMsg::Leiter with 1 element"},
      {R"(["quittung",1,"h",2,3])", std::nullopt,
       "invalid length 4, expected struct variant DatenMsg::Quittung with 6 elements"},
      {R"({"t":"Kopf"})", std::nullopt,
       "unknown variant `Kopf`, expected one of `kopf`, `ende`, `quittung`, `abbruch`, `text`, `echo`, `leiter`, "
       "`fertig`, `modus` at line 1 column 11"},
      // The clipboard mode: told at the start, and as the answer to a text not taken ("b").
      {R"({"t":"modus","a":true,"g":"unbeaufsichtigt"})", DatenMsg{DatenMsg::Modus{true, "unbeaufsichtigt", {}}}, ""},
      {R"({"t":"modus","a":false,"g":"aus","b":12})", DatenMsg{DatenMsg::Modus{false, "aus", 12}}, ""},
      {R"({"t":"modus","g":"aus"})", std::nullopt, "missing field `a`"},
      {R"({"t":3})", std::nullopt, "invalid type: integer `3`, expected variant identifier at line 1 column 6"},
      {R"(12)", std::nullopt,
       "invalid type: integer `12`, expected internally tagged enum DatenMsg at line 1 column 2"},
      {R"({"t":"leiter","g":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"t":"leiter","g":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"t":"leiter","g":1.0})", std::nullopt, "invalid type: floating point `1.0`, expected u32"},
      {R"({"t":"leiter","g":1e2})", std::nullopt, "invalid type: floating point `100.0`, expected u32"},
      {R"({"t":"quittung","u":1,"h":"x","b":1,"k":1,"l":0,"ok":1})", std::nullopt,
       "invalid type: integer `1`, expected a boolean"},
      {R"({"t":"abbruch","u":1,"u":2,"g":"x"})", std::nullopt, "duplicate field `u`"},
      {R"({"t":"abbruch","u":1,"q":2,"q":3,"g":"x"})", DatenMsg{DatenMsg::Abbruch{1, "x"}}, ""},
      {R"({"t":"echo","s":1})", std::nullopt, "missing field `b`"},
      {R"({"t":"ende","k":1})", std::nullopt, "missing field `u`"},
      {R"({"t":"text","x":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"t":"kopf","u":1,"n":"a","b":0,"c":9,"d":"ja"})", std::nullopt,
       "invalid type: string \"ja\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto got = daten::lesen(c.text);
    if (c.wert) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.wert) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      // Compares the whole message, so any change to the wording or the position shows up here.
      EXPECT_EQ(got.error().message(), c.fehler) << c.text;
    }
  }
}

// One call of the collector and its expected result. If neither ganz nor verwurf is set, the part
// was kept and more are awaited.
struct Teil {
  std::string_view text;
  // Number of the part, counted from 0, and the total number of parts. Both are absent for a text
  // sent whole.
  std::optional<std::uint32_t> p, g;
  std::optional<std::string_view> ganz;  // the complete text this part gives
  std::optional<std::string_view> verwurf;
};

// All parts of one call go through the same collector, and each call starts with a new one, so no
// unfinished text passes from one sequence to the next. Failures are reported at lines in this
// helper, which is why they carry the part's index.
void durchspielen(std::initializer_list<Teil> teile) {
  TextSammler sammler;
  int i = 0;
  for (const auto& t : teile) {
    auto e = sammler.teil(t.text, t.p, t.g);
    EXPECT_EQ(e.text.has_value(), t.ganz.has_value()) << "part " << i;
    if (e.text && t.ganz) {
      EXPECT_EQ(*e.text, *t.ganz) << "part " << i;
    }
    // Turns the reason into its word, or into no value when nothing was dropped, so one comparison
    // covers both the missing and the wrong reason.
    EXPECT_EQ(e.verwurf ? std::optional<std::string_view>(daten::wort(*e.verwurf)) : std::nullopt, t.verwurf)
        << "part " << i;
    ++i;
  }
}

TEST(TextSammler, JoinsPartsInOrderAndDropsTheRest) {
  const auto no = std::nullopt;
  // A text without part numbers and part 0 of 1 are both complete at once.
  durchspielen({{"ganz", no, no, "ganz", no}, {"a", 0, 1, "a", no}});
  durchspielen({{"ab", 0, 2, no, no}, {"cd", 1, 2, "abcd", no}});
  durchspielen({{"cd", 1, 2, no, "reihenfolge"}});
  // Part 2 arrives where 1 was due, which discards the text begun with "a". Part 1 is then refused
  // too, although it would have been the next one before.
  durchspielen({{"a", 0, 3, no, no}, {"c", 2, 3, no, "reihenfolge"}, {"b", 1, 3, no, "reihenfolge"}});
  // A new part 0 starts over: "ab" is forgotten without a reason being reported, and the result is
  // "xyz".
  durchspielen({{"ab", 0, 2, no, no}, {"x", 0, 3, no, no}, {"y", 1, 3, no, no}, {"z", 2, 3, "xyz", no}});
  // The number fits but the total changed from 2 to 3, so the part cannot belong to the text
  // begun.
  durchspielen({{"a", 0, 2, no, no}, {"b", 1, 3, no, "reihenfolge"}});
  // Number and total are only valid together; either one alone is refused.
  durchspielen({{"a", 0, no, no, "teilangabe_unvollstaendig"}, {"a", no, 2, no, "teilangabe_unvollstaendig"}});
  // With a total of 2 the numbers go from 0 to 1, so 2 is out of range, and a total of 0 has no
  // valid number.
  durchspielen({{"a", 2, 2, no, "teilnummer_unplausibel"}, {"a", 0, 0, no, "teilnummer_unplausibel"}});
  // A dropped part discards the unfinished text: its next part is out of order.
  durchspielen({{"a", 0, 2, no, no}, {"b", 5, 2, no, "teilnummer_unplausibel"}, {"b", 1, 2, no, "reihenfolge"}});
  // A whole text between the parts of another leaves the unfinished one alone.
  durchspielen({{"a", 0, 2, no, no}, {"w", no, no, "w", no}, {"b", 1, 2, "ab", no}});
}

TEST(TextSammler, RefusesMoreThanOneMebibyte) {
  const std::string half(TextSammler::max_bytes / 2, 'a');
  TextSammler sammler;
  EXPECT_FALSE(sammler.teil(half, 0, 3).verwurf);
  EXPECT_FALSE(sammler.teil(half, 1, 3).verwurf);
  // The two halves reach the limit and are still taken; this single byte goes past it. The limit
  // is on the joined text, not on one part.
  auto e = sammler.teil("x", 2, 3);
  ASSERT_TRUE(e.verwurf);
  EXPECT_EQ(daten::wort(*e.verwurf), "zu_gross");
  // The same collector goes on after the refusal: a whole text of exactly max_bytes is taken, so
  // the limit is inclusive and the refused parts no longer count. One byte more is refused below.
  EXPECT_TRUE(sammler.teil(std::string(TextSammler::max_bytes, 'b'), std::nullopt, std::nullopt).text);
  e = sammler.teil(std::string(TextSammler::max_bytes + 1, 'b'), std::nullopt, std::nullopt);
  ASSERT_TRUE(e.verwurf);
  EXPECT_EQ(daten::wort(*e.verwurf), "zu_gross");
}

TEST(ChunkFrame, HeaderIsBigEndianAndLengthIsBounded) {
  const std::uint8_t nutz[] = {9, 8, 7};
  // Four bytes of id, four bytes of index, then the payload, with the highest byte first:
  // 0x01020304 becomes 1, 2, 3, 4. The index starts with 0xA0, so its top bit is set and has to
  // come back unsigned.
  const auto frame = daten::rahmen_schreiben(0x01020304, 0xA0B0C0D0, nutz);
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0, 9, 8, 7}));
  auto r = daten::rahmen_lesen(frame);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 0x01020304u);
  EXPECT_EQ(r->index, 0xA0B0C0D0u);
  EXPECT_EQ(std::vector<std::uint8_t>(r->nutzdaten.begin(), r->nutzdaten.end()), (std::vector<std::uint8_t>{9, 8, 7}));

  // Eight bytes are a header and nothing else, which is valid and gives an empty payload. Seven
  // are too few.
  const std::vector<std::uint8_t> leer(8, 0);
  ASSERT_TRUE(daten::rahmen_lesen(leer));
  EXPECT_TRUE(daten::rahmen_lesen(leer)->nutzdaten.empty());
  const std::vector<std::uint8_t> kurz(7, 0);
  EXPECT_EQ(daten::rahmen_lesen(kurz).error().text(), "Chunk-Rahmen zu kurz (7 Byte)");
  // rahmen_max bounds the whole frame, header included. It is 262144, as the message for one byte
  // more shows, so at most 262136 bytes of payload fit.
  const std::vector<std::uint8_t> voll(daten::rahmen_max, 0);
  EXPECT_TRUE(daten::rahmen_lesen(voll));
  const std::vector<std::uint8_t> gross(daten::rahmen_max + 1, 0);
  EXPECT_EQ(daten::rahmen_lesen(gross).error().text(), "Chunk-Rahmen zu groß (262145 Byte)");
  // Empty input must give the error as well, before any header byte is read.
  EXPECT_EQ(daten::rahmen_lesen({}).error().text(), "Chunk-Rahmen zu kurz (0 Byte)");
}

}  // namespace
