// The signalling message and its payloads: golden texts, defaults, and the refusals with and
// without position.

#include "quandel/zugang/pake_nachricht.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <gtest/gtest.h>

namespace json = basis::json;
using quandel::signal::RTCIceCandidateInit;
using quandel::signal::RTCSdpType;
using quandel::signal::RTCSessionDescription;
using quandel::signal::Signal;
namespace sig = quandel::signal;

namespace {

// Returns "gelesen" on success, so a text that should have been refused shows up as a plain
// mismatch against the expected error.
std::string lesefehler(std::string_view text) {
  auto s = sig::lesen(text);
  return s ? "gelesen" : s.error().message();
}

// The text is exact in both directions: wert must be written as precisely these characters, and
// they must read back to an equal wert.
struct Golden {
  Signal wert;
  std::string_view text;
};

TEST(Signal, GoldenTextsWrittenAndReadBack) {
  // Payloads travel as plain JSON values whose keys come out sorted, hence "sdp" before "type",
  // while the message around them keeps its fixed order of type, to, from, payload.
  const json::Value beschreibung = sig::als_wert(RTCSessionDescription{RTCSdpType::Offer, "v=0\r\n"});
  // Empty and unset fields are pinned too: an empty sender is written as "", a ring without
  // payload as null, and a candidate's missing sdpMid as null, while its missing url does not
  // appear at all.
  const Golden cases[] = {
      {Signal{Signal::Register{"123456789"}}, R"({"type":"register","peer_id":"123456789"})"},
      {Signal{Signal::Offer{"2", "1", beschreibung}},
       R"({"type":"offer","to":"2","from":"1","payload":{"sdp":"v=0\r\n","type":"offer"}})"},
      {Signal{Signal::Answer{"1", "", sig::als_wert(RTCSessionDescription{RTCSdpType::Answer, "a"})}},
       R"({"type":"answer","to":"1","from":"","payload":{"sdp":"a","type":"answer"}})"},
      {Signal{Signal::Ice{"2", "1",
                          sig::als_wert(RTCIceCandidateInit{"candidate:1 1 udp 1 h 9 typ host", std::nullopt, 0,
                                                            std::nullopt, std::nullopt})}},
       R"({"type":"ice","to":"2","from":"1","payload":{"candidate":"candidate:1 1 udp 1 h 9 typ host","sdpMLineIndex":0,"sdpMid":null,"usernameFragment":null}})"},
      {Signal{Signal::Klingel{"2", "1", "fest", json::Value()}},
       R"({"type":"klingel","to":"2","from":"1","zugang":"fest","payload":null})"},
      {Signal{Signal::Fehler{"unbekannt", ""}}, R"({"type":"fehler","grund":"unbekannt","text":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sig::schreiben(c.wert), c.text);
    auto back = sig::lesen(c.text);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c.wert) << c.text;
  }
}

TEST(Signal, PakePayloadKeysComeOutSorted) {
  using quandel::pake::PakeNachricht;
  const PakeNachricht hallo{PakeNachricht::AnruferHallo{{65, 1},
                                                        {"a",
                                                         "b\x1f"
                                                         "fest"},
                                                        {}}};
  const Signal s{Signal::Pake{"2", "1", quandel::pake::als_wert(hallo)}};
  EXPECT_EQ(
      sig::schreiben(s),
      R"({"type":"pake","to":"2","from":"1","payload":{"parteien":["a","b\u001ffest"],"schritt":"anrufer_hallo","spake":[65,1]}})");
  // The two lists hold different numbers so that a swap of bestaetigung and bindung would show.
  const PakeNachricht bindung{PakeNachricht::AnruferBindung{{1}, {2}}};
  EXPECT_EQ(json::to_compact(quandel::pake::als_wert(bindung)),
            R"({"bestaetigung":[1],"bindung":[2],"schritt":"anrufer_bindung"})");
}

// An empty wert marks a text that must be refused, and fehler then holds the whole message,
// position included if there is one.
struct Lesefall {
  std::string_view text;
  std::optional<Signal> wert;
  std::string_view fehler;
};

TEST(Signal, ReadingEdgeCases) {
  // Syntax errors and errors about the type tag carry a position; errors in the fields of a known
  // type do not. The column is where the offending token ends: in {"type":"hallo"} the value's
  // closing quote is character 15. In the array form the tag comes first and the fields follow by
  // position; a ring may leave out its trailing fields, an offer may not leave out its payload,
  // though an explicit null is accepted.
  const Lesefall cases[] = {
      {R"({"type":"offer"})", std::nullopt, "missing field `to`"},
      {R"({"type":"hallo"})", std::nullopt,
       "unknown variant `hallo`, expected one of `register`, `offer`, `answer`, `ice`, `pake`, `klingel`, "
       "`fehler` at line 1 column 15"},
      {R"({"type":"offer","to":"b","payload":{}})", Signal{Signal::Offer{"b", "", json::Value::Object{}}}, ""},
      {R"({"to":"b","payload":1,"from":"a","type":"answer"})", Signal{Signal::Answer{"b", "a", 1}}, ""},
      {R"({"type":"klingel","to":"b"})", Signal{Signal::Klingel{"b", "", "", json::Value()}}, ""},
      {R"({"type":"fehler","grund":"x"})", Signal{Signal::Fehler{"x", ""}}, ""},
      {R"({"type":"offer","to":"b","payload":null})", Signal{Signal::Offer{"b", "", json::Value()}}, ""},
      {R"(["register","me"])", Signal{Signal::Register{"me"}}, ""},
      {R"(["klingel","b"])", Signal{Signal::Klingel{"b", "", "", json::Value()}}, ""},
      {R"(["offer","b"])", std::nullopt, "invalid length 2, expected struct variant Signal::Offer with 3 elements"},
      {R"(["register","a","b"])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"([])", std::nullopt, "missing field `type` at line 1 column 2"},
      {R"({})", std::nullopt, "missing field `type` at line 1 column 2"},
      {R"({"type":"register","type":"register"})", std::nullopt, "duplicate field `type` at line 1 column 25"},
      {R"({"type":"register","peer_id":"a","peer_id":"b"})", std::nullopt, "duplicate field `peer_id`"},
      {R"({"type":"register","peer_id":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"type":"register","peer_id":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"type":7})", std::nullopt, "invalid type: integer `7`, expected variant identifier at line 1 column 9"},
      {R"("offer")", std::nullopt,
       "invalid type: string \"offer\", expected internally tagged enum Signal at line 1 column 7"},
      {R"({"type":"register","peer_id":"a"} x)", std::nullopt, "trailing characters at line 1 column 35"},
      {R"({"type":"register","peer_id":"a","x":[1,]})", std::nullopt, "trailing comma at line 1 column 41"},
      {R"({"type":"Offer"})", std::nullopt,
       "unknown variant `Offer`, expected one of `register`, `offer`, `answer`, `ice`, `pake`, `klingel`, "
       "`fehler` at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto got = sig::lesen(c.text);
    if (c.wert) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.wert) << c.text;
    } else {
      // Reads the text a second time through the helper, so an unwanted success is compared as
      // "gelesen" instead of touching an error that isn't there.
      EXPECT_EQ(lesefehler(c.text), c.fehler) << c.text;
    }
  }
}

// A registration's proof of the device key travels in the object form only, after the number; a
// registration without it is written as every peer writes it, and the array form reads as before.
TEST(Signal, RegistrierungMitNachweisNurInDerObjektform) {
  const std::string mit = R"({"type":"register","peer_id":"me","schluessel":"ab","nachweis":"cd"})";
  EXPECT_EQ(sig::schreiben(Signal{Signal::Register{"me", "ab", "cd"}}), mit);
  // An empty proof field is left out when writing, not written as "".
  EXPECT_EQ(sig::schreiben(Signal{Signal::Register{"me", "ab"}}),
            R"({"type":"register","peer_id":"me","schluessel":"ab"})");
  EXPECT_EQ(sig::schreiben(Signal{Signal::Register{"me"}}), R"({"type":"register","peer_id":"me"})");
  EXPECT_EQ(sig::lesen(mit).value(), (Signal{Signal::Register{"me", "ab", "cd"}}));
  // Keys may come in any order, and a schluessel that is not a string reads as empty instead of
  // refusing the registration; a peer_id of the wrong type, by contrast, is an error.
  EXPECT_EQ(sig::lesen(R"({"nachweis":"cd","peer_id":"me","type":"register","schluessel":7})").value(),
            (Signal{Signal::Register{"me", "", "cd"}}));
  // The array form of a registration takes the number alone, so a further element is refused.
  EXPECT_FALSE(sig::lesen(R"(["register","me","ab"])"));
}

TEST(Signal, OfferWithoutFromIsWrittenWithEmptyFrom) {
  // The payload arrives with "type" first and is written with "sdp" first: reading and writing
  // again does not preserve the sender's key order.
  auto s = sig::lesen(R"({"type":"offer","to":"b","payload":{"type":"offer","sdp":"x"}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(sig::schreiben(*s), R"({"type":"offer","to":"b","from":"","payload":{"sdp":"x","type":"offer"}})");
}

TEST(SignalPayload, SessionDescriptionConversion) {
  // Dereferences without a check, so the inputs here must be valid JSON; what is under test is the
  // conversion after parsing.
  auto wert = [](std::string_view text) { return *json::parse(text); };
  // Unknown keys such as "extra" are ignored.
  auto pr = sig::beschreibung_aus_wert(wert(R"({"type":"pranswer","sdp":"v=0","extra":1})"));
  ASSERT_TRUE(pr);
  EXPECT_EQ(*pr, (RTCSessionDescription{RTCSdpType::Pranswer, "v=0"}));
  // The array form gives the fields by position, type before sdp.
  auto arr = sig::beschreibung_aus_wert(wert(R"(["answer","s"])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, (RTCSessionDescription{RTCSdpType::Answer, "s"}));

  const std::pair<std::string_view, std::string_view> refusals[] = {
      {"null", "invalid type: null, expected struct RTCSessionDescription"},
      {R"({"type":"offer"})", "missing field `sdp`"},
      {R"({"type":"Offer","sdp":""})",
       "unknown variant `Offer`, expected one of `Unspecified`, `offer`, `pranswer`, `answer`, `rollback`"},
      {R"({"type":1,"sdp":""})", "invalid type: integer `1`, expected enum RTCSdpType"},
      {R"({"type":{"offer":null,"answer":null},"sdp":""})", "invalid value: map, expected map with a single key"},
  };
  for (const auto& [text, fehler] : refusals) {
    auto r = sig::beschreibung_aus_wert(wert(text));
    ASSERT_FALSE(r) << text;
    // The conversion sees a parsed value and no text, so its errors must carry no position: the
    // expected error is built with nullopt, and one with a line and column would not compare
    // equal.
    EXPECT_EQ(r.error(), json::Error(std::string(fehler), std::nullopt)) << text;
  }
}

TEST(SignalPayload, IceCandidateConversion) {
  // Field order is candidate, sdpMid, sdpMLineIndex, usernameFragment, url.
  const RTCIceCandidateInit voll{"c", "0", 1, "uf", "turn:x"};
  EXPECT_EQ(json::to_compact(sig::als_wert(voll)),
            R"({"candidate":"c","sdpMLineIndex":1,"sdpMid":"0","url":"turn:x","usernameFragment":"uf"})");
  // Unset fields are not treated alike: sdpMid, sdpMLineIndex and usernameFragment are written as
  // null, url is left out.
  const RTCIceCandidateInit leer{"c", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_compact(sig::als_wert(leer)),
            R"({"candidate":"c","sdpMLineIndex":null,"sdpMid":null,"usernameFragment":null})");
  EXPECT_EQ(*sig::kandidat_aus_wert(sig::als_wert(voll)), voll);
  // A key that is absent reads as an unset field, giving the same value as the candidate with
  // nothing but its text.
  EXPECT_EQ(*sig::kandidat_aus_wert(*json::parse(R"({"candidate":"c"})")), leer);

  // The index is a u16, so 65535 is the largest. 70000 must be refused and not wrapped to 70000 -
  // 65536 = 4464, which would name another media line; -1 is refused for the same reason.
  auto gross = sig::kandidat_aus_wert(*json::parse(R"({"candidate":"c","sdpMLineIndex":70000})"));
  ASSERT_FALSE(gross);
  EXPECT_EQ(gross.error().message(), "invalid value: integer `70000`, expected u16");
  auto negativ = sig::kandidat_aus_wert(*json::parse(R"({"candidate":"c","sdpMLineIndex":-1})"));
  EXPECT_EQ(negativ.error().message(), "invalid value: integer `-1`, expected u16");
  auto falsch = sig::kandidat_aus_wert(*json::parse(R"(7)"));
  EXPECT_EQ(falsch.error().message(), "invalid type: integer `7`, expected struct RTCIceCandidateInit");
}

}  // namespace
