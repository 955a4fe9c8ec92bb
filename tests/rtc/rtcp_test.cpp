/*
 * Checks the RTCP builder and parser against each other, against fixed byte strings and against
 * input that either must refuse. Small helpers assemble report blocks and transport feedback, and
 * tables of named cases feed them through build and parse. Round trips show that no field is lost,
 * while the fixed bytes catch a mistake that both directions share. The last test covers how lost
 * sequence numbers are packed into NACK pairs and unpacked again.
 */
#include <rtc/rtcp.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace rtc::rtcp;

// Only the SSRC and the loss count vary. The loss count is a signed 24-bit field, so -0x800000 to
// 0x7fffff fits and 0x800000 must be refused.
ReportBlock block(std::uint32_t ssrc, std::int32_t lost) { return {ssrc, 64, lost, 0x00012345, 77, 0xaabbccdd, 65536}; }

// The base sequence number 65530 makes lists of more than six packets run across the 16-bit wrap,
// and the negative reference time exercises sign extension.
TransportFeedback feedback(std::vector<ReceivedPacket> packets) { return {1, 2, 65530, -5, 9, std::move(packets)}; }

// A lost packet has no delta on the wire and parses back with zero, so a nonzero delta here would
// break the comparison after the round trip.
std::vector<ReceivedPacket> repeat(PacketStatus s, std::int32_t delta, std::size_t n) {
  return std::vector<ReceivedPacket>(n, ReceivedPacket{s, s == PacketStatus::not_received ? 0 : delta});
}

// Order matters: the position in the joined list is the packet's offset from the base sequence
// number.
std::vector<ReceivedPacket> operator+(std::vector<ReceivedPacket> a, const std::vector<ReceivedPacket>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Rtcp, EveryPacketTypeSurvivesBuildAndParse) {
  const auto small = PacketStatus::small_delta, large = PacketStatus::large_delta, none = PacketStatus::not_received;
  struct Case {
    std::string name;
    std::vector<Packet> packets;
  };
  // Some values sit on format limits. An SDES chunk ends in one to four zero bytes: "a" gives 4 +
  // 2 + 1 = 7 and needs one, "ab" gives 8 and needs four, since the terminator is required even on
  // a word boundary. A run chunk has 13 bits for its length, so 9000 packets need a second chunk
  // after 8191. A delta of -300 lies outside 0 to 255 and needs the large form.
  const std::vector<Case> cases = {
      {"SR without blocks", {SenderReport{1, 0x0123456789abcdefull, 90000, 10, 1000, {}}}},
      {"SR with blocks", {SenderReport{1, 2, 3, 4, 5, {block(7, -1), block(8, 0x7fffff)}}}},
      {"RR", {ReceiverReport{9, {block(7, -0x800000)}}}},
      {"RR empty", {ReceiverReport{9, {}}}},
      {"SDES CNAME of every padding length", {Sdes{{{1, "a"}, {2, "ab"}, {3, "abc"}, {4, "abcd"}, {5, ""}}}}},
      {"BYE", {Bye{{1, 2}, "gone"}}},
      {"BYE without reason", {Bye{{3}, ""}}},
      {"NACK", {Nack{1, 2, {{100, 0x8001}, {65535, 0}}}}},
      {"PLI with sender 0", {Pli{0, 0x12345678}}},
      {"FIR", {Fir{5, {{6, 1}, {7, 255}}}}},
      {"TWCC one-bit vector", {feedback(repeat(small, 10, 3) + repeat(none, 0, 2) + repeat(small, 0, 1))}},
      {"TWCC two-bit vector", {feedback(repeat(small, 255, 2) + repeat(large, -300, 1) + repeat(none, 0, 1))}},
      {"TWCC runs", {feedback(repeat(small, 4, 20) + repeat(none, 0, 100) + repeat(large, 32767, 9))}},
      {"TWCC run longer than one chunk", {feedback(repeat(small, 1, 9000))}},
      {"TWCC empty", {feedback({})}},
      {"unknown type kept whole", {Unknown{204, 3, {0x83, 204, 0, 1, 1, 2, 3, 4}}}},
      {"unknown feedback format kept whole", {Unknown{206, 15, {0x8f, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}}}},
      {"compound SR SDES NACK PLI",
       {SenderReport{1, 2, 3, 4, 5, {}}, Sdes{{{1, "cname"}}}, Nack{1, 2, {{3, 4}}}, Pli{1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = build(c.packets);
    ASSERT_TRUE(bytes) << bytes.error().message;
    // The RTCP length field counts 32-bit words, so a size that is no multiple of four could not
    // be expressed.
    EXPECT_EQ(bytes->size() % 4, 0u);
    EXPECT_TRUE(is_rtcp(*bytes));
    auto parsed = parse(*bytes);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(*parsed, c.packets);
  }
}

TEST(Rtcp, WireLayoutMatchesTheRfcs) {
  // 0x81 is version 2 with format 1. The length is the word count minus one: 12 bytes are 3 words,
  // written as 2.
  EXPECT_EQ(*build(std::vector<Packet>{Pli{0, 0x01020304}}), (Bytes{0x81, 206, 0, 2, 0, 0, 0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(*build(std::vector<Packet>{Nack{1, 2, {{0x0a0b, 0x0003}}}}),
            (Bytes{0x81, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0x0a, 0x0b, 0, 3}));
  // Three small deltas then two lost: one one-bit vector chunk 1110 0000 ..., three delta bytes,
  // then zeros to the word boundary.
  TransportFeedback fb{1,
                       2,
                       100,
                       1,
                       7,
                       {{PacketStatus::small_delta, 4},
                        {PacketStatus::small_delta, 5},
                        {PacketStatus::small_delta, 6},
                        {PacketStatus::not_received, 0},
                        {PacketStatus::not_received, 0}}};
  // 0xb8 is 1011 1000: vector chunk, one-bit symbols, three received, then zeros for the two lost.
  // Twenty header bytes, two chunk bytes and three deltas make 25, so three zeros fill up to 28
  // bytes, or 7 words, written as length 6.
  EXPECT_EQ(*build(std::vector<Packet>{fb}),
            (Bytes{0x8f, 205, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 100, 0, 5, 0, 0, 1, 7, 0xb8, 0x00, 4, 5, 6, 0, 0, 0}));
}

TEST(Rtcp, ParseRejectsMalformedDatagrams) {
  // One block gives 8 + 24 = 32 bytes, a first byte of 0x81 and a length of 7; the changes below
  // start from these values.
  const Bytes rr = *build(std::vector<Packet>{ReceiverReport{9, {block(7, 3)}}});
  // Takes the bytes by value, so a change never reaches rr and the cases stay independent.
  auto with = [](Bytes b, auto change) {
    change(b);
    return b;
  };
  struct Case {
    std::string name;
    Bytes bytes;
  };
  // In the feedback cases the chunk 0x2005 announces five small deltas but only two bytes follow,
  // and 0x6001 is a run with status 3.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"three bytes", {0x80, 201, 0}},
      {"version 1", with(rr, [](Bytes& b) { b[0] = 0x41; })},
      {"length past the end", with(rr, [](Bytes& b) { b[3] += 1; })},
      {"trailing bytes", with(rr, [](Bytes& b) { b.push_back(0x80); })},
      {"report count past the body", with(rr, [](Bytes& b) { b[0] = 0x82; })},
      {"SR shorter than sender info", {0x80, 200, 0, 1, 0, 0, 0, 1}},
      {"padding in a packet that is not the last", with(rr,
                                                        [&](Bytes& b) {
                                                          b[0] |= 0x20;
                                                          b.insert(b.end(), rr.begin(), rr.end());
                                                        })},
      {"padding count zero", with(rr,
                                  [](Bytes& b) {
                                    b[0] |= 0x20;
                                    b.back() = 0;
                                  })},
      {"padding count past the body", with(rr,
                                           [](Bytes& b) {
                                             b[0] |= 0x20;
                                             // 40 is more than the whole 32-byte packet.
                                             b.back() = 40;
                                           })},
      {"SDES item past the end", {0x81, 202, 0, 2, 0, 0, 0, 1, 1, 9, 'a', 'b'}},
      {"SDES without terminator", {0x81, 202, 0, 2, 0, 0, 0, 1, 1, 2, 'a', 'b'}},
      {"BYE reason past the end", {0x81, 203, 0, 2, 0, 0, 0, 1, 9, 'a', 'b', 'c'}},
      {"BYE sources past the end", {0x82, 203, 0, 1, 0, 0, 0, 1}},
      {"NACK without media SSRC", {0x81, 205, 0, 1, 0, 0, 0, 1}},
      {"PLI without media SSRC", {0x81, 206, 0, 1, 0, 0, 0, 1}},
      {"FIR entry cut", {0x84, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"TWCC header cut", {0x8f, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 5}},
      {"TWCC statuses without chunks", {0x8f, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 5, 0, 0, 0, 0}},
      {"TWCC deltas missing", {0x8f, 205, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 5, 0, 0, 0, 0, 0x20, 0x05, 1, 2}},
      {"TWCC reserved run status", {0x8f, 205, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0x60, 0x01, 0, 0}},
  };
  for (const auto& c : cases) {
    auto r = parse(c.bytes);
    EXPECT_FALSE(r) << c.name;
  }
}

TEST(Rtcp, BuildRefusesFieldsThatDoNotFit) {
  // The count field has five bits, so 31 blocks is the maximum.
  EXPECT_FALSE(build(std::vector<Packet>{ReceiverReport{1, std::vector<ReportBlock>(32)}}));
  EXPECT_FALSE(build(std::vector<Packet>{ReceiverReport{1, {block(1, 0x800000)}}}));
  // An SDES item's length is a single byte, so 255 characters is the limit.
  EXPECT_FALSE(build(std::vector<Packet>{Sdes{{{1, std::string(256, 'x')}}}}));
  // A small delta is one unsigned byte and a large one a signed 16-bit value, so 256 and 40000 are
  // each out of range for their status.
  EXPECT_FALSE(build(std::vector<Packet>{feedback({{PacketStatus::small_delta, 256}})}));
  EXPECT_FALSE(build(std::vector<Packet>{feedback({{PacketStatus::large_delta, 40000}})}));
  // The raw header claims 5 + 1 words, 24 bytes, but only four are given.
  EXPECT_FALSE(build(std::vector<Packet>{Unknown{204, 0, {0x80, 204, 0, 5}}}));
  std::vector<std::uint8_t> out{1, 2};
  EXPECT_FALSE(append(out, Sdes{{{1, std::string(300, 'x')}}}));
  EXPECT_EQ(out, (Bytes{1, 2})) << "a failed append leaves the buffer as it was";
}

TEST(Rtcp, NackPacksSequenceNumbersAcrossTheWrap) {
  struct Case {
    std::vector<std::uint16_t> seqs;
    std::vector<NackPair> pairs;
  };
  // A pair holds a first number and a mask in which bit n stands for first + n + 1. After 5, 6
  // sets bit 0 and 21 sets bit 15, giving 0x8001; 22 is 17 away and starts a new pair. From 65535,
  // the numbers 0 and 1 are distances 1 and 2, giving 0x0003.
  const std::vector<Case> cases = {
      {{5}, {{5, 0}}},
      {{5, 6, 21}, {{5, 0x8001}}},
      {{5, 22}, {{5, 0}, {22, 0}}},
      {{65535, 0, 1}, {{65535, 0x0003}}},
      {{10, 10, 11}, {{10, 0x0001}}},
  };
  for (const auto& c : cases) {
    auto nack = Nack::from_sequence_numbers(1, 2, c.seqs);
    EXPECT_EQ(nack.pairs, c.pairs);
    auto back = nack.sequence_numbers();
    // Dropping neighbouring repeats is enough because the lists are in sequence order; sorting
    // would misplace the numbers after a wrap.
    std::vector<std::uint16_t> unique;
    for (auto s : c.seqs)
      if (unique.empty() || unique.back() != s) unique.push_back(s);
    EXPECT_EQ(back, unique);
  }
}

}  // namespace
