// Reading and writing the SDP subset and the candidate attribute.

#include "impl/demux.hpp"
#include "impl/sdp.hpp"
#include "rtc/description.hpp"

#include <gtest/gtest.h>

namespace {

using namespace rtc::impl;

// Thirty-two hex pairs, the size of a SHA-256 digest. Upper case is the form the parser hands out,
// so this text also serves as the expected value for lower-case input.
constexpr std::string_view kFingerprint =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

// Builds a fresh offer on every call, with one video and one data channel section, so a test may
// alter its copy and still compare against a new one. The transport values and candidates sit on
// the description, not on a section.
sdp::Description sample() {
  sdp::Description d;
  d.session_id = "4711";
  d.session_version = 2;
  // These names must match the mid values of the two sections below.
  d.bundle = {"0", "1"};
  d.ice_ufrag = "uFrg";
  d.ice_pwd = "0123456789abcdefghijkl";
  d.fingerprint = sdp::Fingerprint{"sha-256", std::string(kFingerprint)};
  d.setup = sdp::Setup::actpass;
  sdp::MediaSection video;
  video.kind = "video";
  video.protocol = "UDP/TLS/RTP/SAVPF";
  video.formats = {"102"};
  video.mid = "0";
  video.rtcp_mux = true;
  // Attributes without a field of their own are kept as text, without the leading "a=", and must
  // come back in the same order.
  video.attributes = {"sendonly", "rtpmap:102 H264/90000"};
  sdp::MediaSection data;
  data.kind = "application";
  data.protocol = "UDP/DTLS/SCTP";
  data.formats = {"webrtc-datachannel"};
  data.mid = "1";
  data.sctp_port = 5000;
  data.max_message_size = 262144;
  d.media = {video, data};
  d.candidates = {"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host"};
  d.end_of_candidates = true;
  return d;
}

// Looks at the written text first, because a round trip alone would accept a wrong spelling that
// writer and parser share, and then compares the parsed fields.
TEST(Sdp, WrittenDescriptionReadsBackTheSame) {
  const auto text = sdp::write(sample());
  EXPECT_NE(text.find("a=group:BUNDLE 0 1\r\n"), std::string::npos);
  // The sample sets no port, so the 9 comes from the default; port 0 would mark the section as
  // rejected.
  EXPECT_NE(text.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=fingerprint:sha-256 " + std::string(kFingerprint) + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=rtcp-mux\r\n"), std::string::npos);
  EXPECT_LT(text.find("m=video"), text.find("m=application"));
  // Candidates go once, into the first section.
  EXPECT_EQ(text.find("a=candidate:"), text.rfind("a=candidate:"));
  // The equality above also holds when no candidate was written, as both searches then return
  // npos; this comparison fails in that case.
  EXPECT_LT(text.find("a=candidate:"), text.find("m=application"));

  auto parsed = sdp::parse(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto& d = *parsed;
  EXPECT_EQ(d.session_id, "4711");
  EXPECT_EQ(d.session_version, 2u);
  EXPECT_EQ(d.bundle, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(d.ice_ufrag, "uFrg");
  EXPECT_EQ(d.ice_pwd, "0123456789abcdefghijkl");
  ASSERT_TRUE(d.fingerprint);
  EXPECT_EQ(d.fingerprint->value, kFingerprint);
  EXPECT_EQ(d.setup, sdp::Setup::actpass);
  // Has to stop the test on a mismatch because both sections are indexed below.
  ASSERT_EQ(d.media.size(), 2u);
  EXPECT_EQ(d.media[0].attributes, sample().media[0].attributes);
  EXPECT_TRUE(d.media[0].rtcp_mux);
  EXPECT_TRUE(d.media[1].is_data_channel());
  EXPECT_EQ(d.media[1].sctp_port, 5000);
  EXPECT_EQ(d.media[1].max_message_size, 262144u);
  EXPECT_EQ(d.candidates, sample().candidates);
  EXPECT_TRUE(d.end_of_candidates);
}

// Other stacks put transport attributes at session level, write lower-case fingerprints and
// end lines with LF only.
TEST(Sdp, SessionLevelTransportAttributesAndLowerCaseFingerprint) {
  // ICE credentials and fingerprint stand before the m= line, while setup stands inside the
  // section. Both places must end up in the same description fields.
  const std::string text =
      "v=0\no=- 1 1 IN IP4 0.0.0.0\ns=-\nt=0 0\na=ice-ufrag:sess\na=ice-pwd:sessionpassword0123456\n"
      "a=fingerprint:SHA-256 "
      "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\na=mid:data\na=setup:active\n";
  auto d = sdp::parse(text);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->ice_ufrag, "sess");
  // The two parts are normalised in opposite directions: the algorithm name to lower case, the
  // digest to upper case. Comparing fingerprints as strings depends on this.
  EXPECT_EQ(d->fingerprint->algorithm, "sha-256");
  EXPECT_EQ(d->fingerprint->value, kFingerprint);
  EXPECT_EQ(d->setup, sdp::Setup::active);
  EXPECT_EQ(d->media[0].mid, "data");
  // A missing attribute stays empty instead of turning into a default, so a caller can tell that
  // the peer named no limit.
  EXPECT_FALSE(d->media[0].max_message_size);
}

// With no accepted media section the transport and candidates stay at session level.
TEST(Sdp, DescriptionWithoutAcceptedSectionKeepsItsTransport) {
  auto d = sample();
  // Port 0 marks a section as rejected, so neither of them can carry the transport attributes or
  // candidates.
  for (auto& m : d.media) m.port = 0;
  auto again = sdp::parse(sdp::write(d));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ice_ufrag, d.ice_ufrag);
  EXPECT_EQ(again->fingerprint->value, d.fingerprint->value);
  EXPECT_EQ(again->candidates, d.candidates);
  // The second round has no sections at all, which leaves the session level as the only place for
  // the transport.
  d.media.clear();
  again = sdp::parse(sdp::write(d));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ice_pwd, d.ice_pwd);
  EXPECT_EQ(again->setup, d.setup);
}

TEST(Sdp, MalformedDescriptionsAreRefused) {
  // Most cases append their bad content to these ordinary session lines, so that they get past the
  // version check and reach the rule they are named after.
  const std::string head = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
  // The port 99999 exceeds 16 bits, and AB:C ends in half a hex pair. The last text is over 300
  // KiB.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"no version", "o=- 1 1 IN IP4 0.0.0.0\r\n"},
      {"line without =", head + "garbage\r\n"},
      {"short m= line", head + "m=application 9\r\n"},
      {"media port", head + "m=application 99999 UDP/DTLS/SCTP webrtc-datachannel\r\n"},
      {"setup", head + "a=setup:sideways\r\n"},
      {"fingerprint value", head + "a=fingerprint:sha-256 AB:C\r\n"},
      {"fingerprint without value", head + "a=fingerprint:sha-256\r\n"},
      {"sctp-port", head + "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=sctp-port:x\r\n"},
      {"too large", head + std::string(300 * 1024, 'a')},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(sdp::parse(text)) << name;
}

// Covers the four candidate types, IPv4 and IPv6 addresses and both transports. Absent optional
// fields are expected as empty strings, not as errors.
TEST(Candidate, ParsesTheFieldsAndWritesThemBack) {
  struct Case {
    const char* line;
    rtc::CandidateType type;
    const char* address;
    std::uint16_t port;
    const char* related;
    const char* tcp_type;
  };
  // The second line has the "a=" prefix, an upper-case transport and a trailing "generation 0";
  // none of these may make the parser refuse it.
  const Case cases[] = {
      {"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host", rtc::CandidateType::host, "127.0.0.1", 50000, "", ""},
      {"a=candidate:2 1 UDP 1694498815 203.0.113.7 61000 typ srflx raddr 10.0.0.2 rport 50000 generation 0",
       rtc::CandidateType::srflx, "203.0.113.7", 61000, "10.0.0.2", ""},
      {"candidate:3 1 udp 16777215 198.51.100.1 49152 typ relay raddr 0.0.0.0 rport 0", rtc::CandidateType::relay,
       "198.51.100.1", 49152, "0.0.0.0", ""},
      {"candidate:4 1 tcp 1518280447 ::1 9 typ host tcptype active", rtc::CandidateType::host, "::1", 9, "", "active"},
      {"candidate:5 1 udp 1 10.1.1.1 5 typ prflx", rtc::CandidateType::prflx, "10.1.1.1", 5, "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = rtc::Candidate::parse(c.line);
    ASSERT_TRUE(parsed) << c.line << ": " << parsed.error().message;
    EXPECT_EQ(parsed->type, c.type) << c.line;
    EXPECT_EQ(parsed->address, c.address);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->related_address, c.related);
    EXPECT_EQ(parsed->tcp_type, c.tcp_type);
    // The written form is compared with itself after a second parse, not with the input, because
    // inputs may differ in prefix and letter case while meaning the same.
    auto again = rtc::Candidate::parse(parsed->attribute());
    ASSERT_TRUE(again) << parsed->attribute();
    EXPECT_EQ(again->attribute(), parsed->attribute());
  }
}

TEST(Candidate, MalformedCandidatesAreRefused) {
  // The entries are near misses of a valid line, most with a single field wrong. The priority
  // 99999999999 does not fit in 32 bits, and component numbers start at 1.
  const char* cases[] = {
      "",
      "candidate:",
      "1 1 udp 1 127.0.0.1 5 typ host",                      // no prefix
      "candidate:1 1 udp 1 127.0.0.1 5 typ",                 // no type
      "candidate:1 1 udp 1 127.0.0.1 5 type host",           // "typ" misspelt
      "candidate:1 1 sctp 1 127.0.0.1 5 typ host",           // transport
      "candidate:1 1 udp 1 127.0.0.1 70000 typ host",        // port
      "candidate:1 1 udp 99999999999 127.0.0.1 5 typ host",  // priority
      "candidate:1 0 udp 1 127.0.0.1 5 typ host",            // component
      "candidate:1 1 udp 1 127.0.0.1 5 typ bogus",           // type
      "candidate:1 1 udp -1 127.0.0.1 5 typ host",           // sign
      "candidate:1 1 tcp 1 127.0.0.1 5 typ host",            // tcp without tcptype
      "candidate:1 1 udp 1 127.0.0.1 5 typ srflx raddr 1.2.3.4 rport x",
  };
  for (const char* c : cases) EXPECT_FALSE(rtc::Candidate::parse(c)) << c;
  // The fields in front are well formed, so the refusal comes from the 2000-character tail.
  EXPECT_FALSE(rtc::Candidate::parse("candidate:1 1 udp 1 127.0.0.1 5 typ host " + std::string(2000, 'x')));
}

TEST(Candidate, InitCarriesTheSignallingContext) {
  // The candidate line names the fragment abcd and the separate field names wxyz, so the test can
  // tell which of the two is used.
  rtc::CandidateInit init{"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host ufrag abcd", "0", 0, "wxyz",
                          "turn:example.org:3478?transport=udp"};
  auto c = rtc::Candidate::from_init(init);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->username_fragment, "wxyz");  // the init's fragment wins
  EXPECT_EQ(c->sdp_mid, "0");
  EXPECT_EQ(c->url, "turn:example.org:3478?transport=udp");
  const auto back = c->to_init();
  // The fragment is gone from the line and travels only in its own field, so the two cannot
  // contradict each other on the way back.
  EXPECT_EQ(back.candidate, "candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host");
  EXPECT_EQ(back.sdp_mline_index, 0);
  EXPECT_EQ(back.username_fragment, "wxyz");
  EXPECT_EQ(back.url, init.url);
  // A candidate without a URL yields an absent value rather than an empty string.
  EXPECT_FALSE(rtc::Candidate{}.to_init().url);
}

}  // namespace

namespace {

TEST(Demux, FirstByteDecidesThePath) {
  using rtc::impl::PacketKind;
  // The values sit on both sides of the range edges: 20 to 63 is DTLS, 128 to 191 is RTP, and the
  // bytes tried outside these ranges are other.
  const std::pair<std::uint8_t, PacketKind> cases[] = {
      {0, PacketKind::other},   {3, PacketKind::other}, {4, PacketKind::other}, {19, PacketKind::other},
      {20, PacketKind::dtls},   {22, PacketKind::dtls}, {63, PacketKind::dtls}, {64, PacketKind::other},
      {127, PacketKind::other}, {128, PacketKind::rtp}, {191, PacketKind::rtp}, {192, PacketKind::other},
  };
  for (const auto& [first, kind] : cases) {
    // The remaining bytes stay zero, so only the first one can change the result.
    const std::uint8_t datagram[] = {first, 0, 0};
    EXPECT_EQ(rtc::impl::classify(datagram), kind) << int(first);
  }
  // An empty datagram has no first byte to read and must still get an answer.
  EXPECT_EQ(rtc::impl::classify({}), PacketKind::other);
}

}  // namespace
