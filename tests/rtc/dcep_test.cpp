/*
 * Checks how data channel open and acknowledge messages are written and read. One test builds an
 * Open, compares its bytes with a hand-written header and parses them back field by field. The
 * other feeds damaged byte strings to parse and expects an error for each, then shows that an
 * exact length and an empty label still pass.
 */
#include "impl/dcep.hpp"

#include <gtest/gtest.h>

namespace {

namespace dcep = rtc::impl::dcep;
using Bytes = std::vector<std::uint8_t>;

TEST(Dcep, OpenRoundTripsWithItsWireLayout) {
  dcep::Open open;
  open.channel_type = 0x81;
  open.priority = 0x0102;
  open.reliability = 0x03040506;
  open.label = "zwischenablage";
  open.protocol = "json";
  Bytes wire = dcep::build(open);
  // Type byte, channel type, priority and reliability in big-endian order, then two 16-bit
  // lengths: 14 for the label and 4 for the protocol.
  Bytes header = {0x03, 0x81, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 14, 0x00, 4};
  ASSERT_GE(wire.size(), header.size());
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 12), header);
  EXPECT_EQ(std::string(wire.begin() + 12, wire.end()), "zwischenablagejson");

  auto parsed = dcep::parse(wire);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto& back = std::get<dcep::Open>(*parsed);
  EXPECT_EQ(back.channel_type, open.channel_type);
  EXPECT_EQ(back.priority, open.priority);
  EXPECT_EQ(back.reliability, open.reliability);
  EXPECT_EQ(back.label, open.label);
  EXPECT_EQ(back.protocol, open.protocol);

  EXPECT_EQ(dcep::build(dcep::Ack{}), Bytes{0x02});
  auto ack = dcep::parse(Bytes{0x02});
  ASSERT_TRUE(ack);
  EXPECT_TRUE(std::holds_alternative<dcep::Ack>(*ack));
}

TEST(Dcep, TruncatedOrUnknownMessagesAreErrors) {
  // 18 bytes: the 12-byte header, five for the label and one for the protocol. Cutting two off the
  // end leaves four of the five announced label bytes.
  Bytes good = dcep::build(dcep::Open{0, 0, 0, "datei", "p"});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"unknown type", {0x07}},
      {"open without header", {0x03, 0x00, 0x00}},
      {"open one byte short of its header", Bytes(good.begin(), good.begin() + 11)},
      {"label cut short", Bytes(good.begin(), good.end() - 2)},
      {"lengths beyond the message", {0x03, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
  };
  for (const auto& c : cases) EXPECT_FALSE(dcep::parse(c.bytes)) << c.name;
  // Exactly as long as announced, and with an empty label, is fine.
  EXPECT_TRUE(dcep::parse(good));
  EXPECT_TRUE(dcep::parse(dcep::build(dcep::Open{})));
}

}  // namespace
