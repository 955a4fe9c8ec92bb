/*
 * Checks RTP packets from header fields to bytes and back, together with the 16-bit sequence
 * arithmetic that receivers rely on. Valid headers are built, parsed and compared field by field,
 * and damaged copies of a good packet must be refused. Further tests insert or overwrite a header
 * extension in a finished packet and confirm that payload, padding and the other elements survive.
 * The last ones pin down comparison and unwrapping of sequence numbers around 65535.
 */
#include <rtc/rtp.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the round-trip table. The header is filled by position: marker, payload type,
// sequence number, timestamp, SSRC, CSRCs, extensions.
struct BuildCase {
  std::string name;
  rtc::rtp::Header header;
  Bytes payload;
  std::uint8_t padding;
};

TEST(Rtp, BuildThenParseKeepsEveryField) {
  // The one-byte extension form holds ids 1 to 14 with 1 to 16 data bytes, so id 14 with 16 bytes
  // is its upper corner. Id 200 or an element of 40 bytes forces the two-byte form.
  const std::vector<BuildCase> cases = {
      {"plain", {false, 102, 1, 90000, 0x11223344, {}, {}}, {1, 2, 3}, 0},
      {"marker and wrap values", {true, 127, 65535, 0xffffffff, 0xffffffff, {}, {}}, {9}, 0},
      {"csrcs", {false, 96, 7, 8, 9, {1, 2, 0xdeadbeef}, {}}, {4, 5}, 0},
      {"one-byte extension (transport-wide sequence)", {false, 102, 3, 4, 5, {}, {{5, {0x12, 0x34}}}}, {7}, 0},
      {"one-byte extensions, several", {false, 102, 3, 4, 5, {}, {{1, {1}}, {14, Bytes(16, 0xab)}}}, {}, 0},
      {"two-byte extension (id above 14)", {false, 102, 3, 4, 5, {}, {{200, {1, 2, 3}}}}, {8}, 0},
      {"two-byte extension (element above 16)", {false, 102, 3, 4, 5, {}, {{2, Bytes(40, 7)}}}, {8}, 0},
      {"padding", {false, 102, 3, 4, 5, {}, {}}, {1, 2, 3, 4, 5}, 7},
      {"everything", {true, 1, 2, 3, 4, {10, 11}, {{3, {1, 2, 3}}}}, Bytes(300, 0x5a), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = rtc::rtp::build(c.header, c.payload, c.padding);
    ASSERT_TRUE(bytes);
    auto p = rtc::rtp::Packet::parse(*bytes);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->marker(), c.header.marker);
    EXPECT_EQ(p->payload_type(), c.header.payload_type);
    EXPECT_EQ(p->sequence_number(), c.header.sequence_number);
    EXPECT_EQ(p->timestamp(), c.header.timestamp);
    EXPECT_EQ(p->ssrc(), c.header.ssrc);
    // Must stop the test on a mismatch, since the loop below indexes by the expected count.
    ASSERT_EQ(p->csrc_count(), c.header.csrcs.size());
    for (std::size_t i = 0; i < c.header.csrcs.size(); ++i) EXPECT_EQ(p->csrc(i), c.header.csrcs[i]);
    EXPECT_EQ(p->has_extension(), !c.header.extensions.empty());
    for (const auto& e : c.header.extensions) {
      auto found = p->extension(e.id);
      ASSERT_TRUE(found) << int(e.id);
      EXPECT_EQ(Bytes(found->begin(), found->end()), e.data);
    }
    // A packet without extensions must answer a lookup with nothing rather than take payload bytes
    // for elements.
    EXPECT_FALSE(p->extension(13).has_value() && c.header.extensions.empty());
    EXPECT_EQ(Bytes(p->payload().begin(), p->payload().end()), c.payload);
    EXPECT_EQ(p->padding_size(), c.padding);
  }
}

TEST(Rtp, ParseRejectsMalformedPackets) {
  // Offsets used below: 12 fixed bytes, one CSRC up to 16, the extension header up to 20, one
  // element of 3 bytes plus a zero up to 24, then 3 payload bytes, 27 in total.
  const Bytes good = *rtc::rtp::build({false, 102, 1, 2, 3, {7}, {{5, {1, 2}}}}, Bytes{1, 2, 3});
  struct Case {
    std::string name;
    Bytes bytes;
  };
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  // Eleven bytes is one short of the fixed header. A CSRC count of 15 would need 60 bytes, and an
  // extension length of 0x40 words would need 256.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"eleven bytes", Bytes(good.begin(), good.begin() + 11)},
      {"version 1", with([](Bytes& b) { b[0] = (b[0] & 0x3f) | 0x40; })},
      {"CSRC count past the end", with([](Bytes& b) { b[0] = (b[0] & 0xf0) | 0x0f; })},
      {"extension header cut", Bytes(good.begin(), good.begin() + 18)},
      {"extension length past the end", with([](Bytes& b) { b[16 + 3] = 0x40; })},
      {"padding zero", with([](Bytes& b) {
         b[0] |= 0x20;
         b.back() = 0;
       })},
      {"padding past the header", with([](Bytes& b) {
         b[0] |= 0x20;
         // A count of 5 exceeds the 3 payload bytes and would reach back into the extension block.
         b.back() = 5;
       })},
      {"padding flag with no payload", with([](Bytes& b) {
         b[0] |= 0x20;
         // Ends the packet right after the extension block, so there is no byte left to hold a
         // padding count.
         b.resize(24);
       })},
  };
  for (const auto& c : cases) EXPECT_FALSE(rtc::rtp::Packet::parse(c.bytes)) << c.name;
}

TEST(Rtp, ExtensionLookupStopsAtTruncatedElements) {
  // One-byte block: id 1 claims 4 bytes but only 2 remain in the block.
  Bytes b = {0x80, 102, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0xbe, 0xde, 0, 1, 0x13, 0xaa, 0xbb, 0};
  // Sets the extension bit, turning 0x80 into 0x90; without it the block would count as payload
  // and the lookups would prove nothing.
  b[0] |= 0x10;
  auto p = rtc::rtp::Packet::parse(b);
  // Parsing succeeds because the block's own length fits the packet; the bad element only shows
  // when it is looked up.
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->extension(1));
  // An unknown profile carries no elements we can name.
  b[12] = 0x12;
  b[13] = 0x34;
  p = rtc::rtp::Packet::parse(b);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->extension(1));
}

// One value past each limit: payload types have 7 bits, the CSRC count has 4, id 0 is reserved for
// padding, and an element's length byte ends at 255.
TEST(Rtp, BuildRejectsUnencodableHeaders) {
  EXPECT_FALSE(rtc::rtp::build({false, 128, 0, 0, 0, {}, {}}, {}));
  EXPECT_FALSE(rtc::rtp::build({false, 1, 0, 0, 0, std::vector<std::uint32_t>(16, 1), {}}, {}));
  EXPECT_FALSE(rtc::rtp::build({false, 1, 0, 0, 0, {}, {{0, {1}}}}, {}));
  EXPECT_FALSE(rtc::rtp::build({false, 1, 0, 0, 0, {}, {{20, Bytes(256, 1)}}}, {}));
}

TEST(Rtp, SetExtensionAddsOrOverwritesAndKeepsTheRest) {
  struct Case {
    std::string name;
    rtc::rtp::Header header;
    std::uint8_t padding;
  };
  // In the third case the element's last two bytes are zero and fill the block exactly. Padding is
  // zero as well, so trimming zeros to find the end would lose data. In the last case id 5 already
  // has two bytes and is overwritten in place.
  const std::vector<Case> cases = {
      {"no extension yet", {true, 102, 1, 2, 3, {}, {}}, 0},
      {"CSRCs and padding", {false, 102, 1, 2, 3, {7, 8}, {}}, 3},
      {"element ending in zero bytes", {false, 102, 1, 2, 3, {}, {{1, {0x12, 0, 0}}}}, 0},
      {"same id already there", {false, 102, 1, 2, 3, {}, {{2, {9}}, {5, {0xaa, 0xbb}}}}, 0},
  };
  const Bytes payload = {1, 2, 3, 4, 5};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packet = *rtc::rtp::build(c.header, payload, c.padding);
    ASSERT_TRUE(rtc::rtp::set_extension(packet, 5, Bytes{0x12, 0x34}));
    auto p = rtc::rtp::Packet::parse(packet);
    ASSERT_TRUE(p);
    EXPECT_EQ(Bytes(p->payload().begin(), p->payload().end()), payload);
    EXPECT_EQ(p->padding_size(), c.padding);
    EXPECT_EQ(p->csrc_count(), c.header.csrcs.size());
    EXPECT_EQ(p->marker(), c.header.marker);
    EXPECT_EQ(Bytes(p->extension(5)->begin(), p->extension(5)->end()), (Bytes{0x12, 0x34}));
    // Id 5 is left out because it now carries the new value, checked above.
    for (const auto& e : c.header.extensions)
      if (e.id != 5) {
        EXPECT_EQ(Bytes(p->extension(e.id)->begin(), p->extension(e.id)->end()), e.data);
      }
  }
}

// The ids and sizes refused are those just outside the one-byte form: 0 and 15, empty and 17
// bytes.
TEST(Rtp, SetExtensionRefusesWhatItCannotWrite) {
  Bytes plain = *rtc::rtp::build({false, 102, 1, 2, 3, {}, {}}, Bytes{1});
  Bytes two_byte = *rtc::rtp::build({false, 102, 1, 2, 3, {}, {{20, {1}}}}, Bytes{1});
  Bytes with_5 = *rtc::rtp::build({false, 102, 1, 2, 3, {}, {{5, {1}}}}, Bytes{1});
  EXPECT_FALSE(rtc::rtp::set_extension(plain, 0, Bytes{1}));
  EXPECT_FALSE(rtc::rtp::set_extension(plain, 15, Bytes{1}));
  EXPECT_FALSE(rtc::rtp::set_extension(plain, 5, Bytes{}));
  EXPECT_FALSE(rtc::rtp::set_extension(plain, 5, Bytes(17, 1)));
  // The packet already uses the two-byte form because of id 20, and a one-byte element is not
  // mixed into it.
  EXPECT_FALSE(rtc::rtp::set_extension(two_byte, 5, Bytes{1}));
  // An existing element is replaced only by data of the same length; here one byte would have to
  // become two.
  EXPECT_FALSE(rtc::rtp::set_extension(with_5, 5, Bytes{1, 2}));
  Bytes garbage = {1, 2, 3};
  EXPECT_FALSE(rtc::rtp::set_extension(garbage, 5, Bytes{1}));
}

TEST(Rtp, SequenceArithmeticWrapsAround) {
  struct Case {
    std::uint16_t a, b;
    bool newer;
    std::int32_t delta;
  };
  // The delta is the difference read as a signed 16-bit number: 100 - 65000 = -64900, plus 65536
  // gives 636. Exactly half the range, 32768, comes out as -32768 and so is not newer.
  const Case cases[] = {
      {1, 0, true, 1},  {0, 1, false, -1},       {0, 65535, true, 1},       {65535, 0, false, -1},
      {5, 5, false, 0}, {32767, 0, true, 32767}, {32768, 0, false, -32768}, {100, 65000, true, 636},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtc::rtp::seq_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    EXPECT_EQ(rtc::rtp::seq_delta(c.a, c.b), c.delta) << c.a << " vs " << c.b;
  }
}

TEST(Rtp, UnwrapperExtendsAcrossWrapsAndReordering) {
  rtc::rtp::SeqUnwrapper u;
  // The order of steps matters because the unwrapper keeps state. After 65535 the number 1 lies
  // two ahead and becomes 65537, then a late 0 becomes 65536. From 125536, which is 60000 in 16
  // bits, 7000 lies 12536 ahead and gives 138072; the repeated 60000 steps back by the same
  // amount.
  const std::pair<std::uint16_t, std::int64_t> steps[] = {
      {65534, 65534}, {65535, 65535}, {1, 65537},      {0, 65536},     {2, 65538},
      {65533, 65533}, {30000, 95536}, {60000, 125536}, {7000, 138072}, {60000, 125536},
  };
  for (auto [seq, want] : steps) EXPECT_EQ(u.unwrap(seq), want) << seq;
}

}  // namespace
