// The SCTP packet size chosen for a selected path, and the kernel's route MTU it starts from.

#include "impl/path_mtu.hpp"

#include <gtest/gtest.h>

namespace {

using rtc::impl::kMaxSctpPacket;
using rtc::impl::kSafeSctpPacket;
using rtc::impl::SelectedPath;

TEST(PathMtu, PacketSizeGrowsOnlyOnDirectUdpOverARouteClearlyLargerThanEthernet) {
  struct Case {
    const char* what;
    SelectedPath path;
    std::uint32_t size;
  };
  const Case cases[] = {
      {"route unknown", {true, false, false, std::nullopt}, kSafeSctpPacket},
      {"Ethernet", {true, false, false, 1500}, kSafeSctpPacket},
      {"tunnel below Ethernet", {true, false, false, 1280}, kSafeSctpPacket},
      {"just below jumbo", {true, false, false, 8999}, kSafeSctpPacket},
      {"jumbo IPv4", {true, false, false, 9000}, 9000 - 20 - 8 - 65 - 12},
      {"jumbo IPv6", {true, false, true, 9000}, 9000 - 40 - 8 - 65 - 12},
      {"loopback IPv4", {true, false, false, 65536}, kMaxSctpPacket},
      {"loopback IPv6", {true, false, true, 65536}, kMaxSctpPacket},
      {"TURN relay on loopback", {true, true, false, 65536}, kSafeSctpPacket},
      {"ICE-TCP on loopback", {false, false, false, 65536}, kSafeSctpPacket},
  };
  for (const auto& c : cases) EXPECT_EQ(rtc::impl::sctp_packet_size(c.path), c.size) << c.what;
  // One packet always fits one DTLS record (16384 bytes of plaintext).
  EXPECT_LE(kMaxSctpPacket, 16384u);
}

// The size probe's request reaches the peer padded; only its own short reply, with the nonce
// and the size that arrived, proves the size. Replies a third party could forge, or that answer
// a smaller datagram, prove nothing.
TEST(PathMtu, SizeProbeIsConfirmedOnlyByTheReplyToItsOwnRequest) {
  namespace sp = rtc::impl::size_probe;
  const std::uint64_t nonce = 0x0123456789abcdefu;
  const auto request = sp::request(nonce, 16077);
  ASSERT_EQ(request.size(), 16077u);
  EXPECT_TRUE(sp::is_size_probe(request));
  const auto reply = sp::answer(request);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(sp::is_size_probe(*reply));
  EXPECT_TRUE(sp::confirms(*reply, nonce, 16077));
  EXPECT_FALSE(sp::confirms(*reply, nonce + 1, 16077));  // another request's, or guessed
  EXPECT_FALSE(sp::confirms(*reply, nonce, 16078));

  const std::vector<std::uint8_t> truncated(request.begin(), request.begin() + 1200);
  EXPECT_FALSE(sp::confirms(*sp::answer(truncated), nonce, 16077));  // the path cut it short
  EXPECT_FALSE(sp::answer(std::vector<std::uint8_t>(request.begin(), request.begin() + 8)));
  EXPECT_FALSE(sp::answer(*reply));  // a reply is never answered
  EXPECT_FALSE(sp::answer(std::vector<std::uint8_t>{}));
  std::vector<std::uint8_t> longer(reply->begin(), reply->end());
  longer.push_back(0);
  EXPECT_FALSE(sp::confirms(longer, nonce, 16077));
  EXPECT_FALSE(sp::confirms(std::vector<std::uint8_t>(reply->begin(), reply->end() - 1), nonce, 16077));
  EXPECT_FALSE(sp::is_size_probe(std::vector<std::uint8_t>{0x04}));  // the echo probe stays apart
}

TEST(PathMtu, RouteMtuOfLoopbackIsLargeAndUnknownAddressesHaveNone) {
  const auto loopback = rtc::impl::route_mtu("127.0.0.1");
  ASSERT_TRUE(loopback);
  EXPECT_GE(*loopback, 9000u);
  EXPECT_FALSE(rtc::impl::route_mtu("kein.name"));
  EXPECT_FALSE(rtc::impl::route_mtu(""));
  EXPECT_FALSE(rtc::impl::route_mtu("fe80::1%nirgends"));
}

}  // namespace
