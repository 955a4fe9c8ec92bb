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
      {"jumbo IPv4", {true, false, false, 9000}, 9000 - 20 - 8 - 65},
      {"jumbo IPv6", {true, false, true, 9000}, 9000 - 40 - 8 - 65},
      {"loopback IPv4", {true, false, false, 65536}, kMaxSctpPacket},
      {"loopback IPv6", {true, false, true, 65536}, kMaxSctpPacket},
      {"TURN relay on loopback", {true, true, false, 65536}, kSafeSctpPacket},
      {"ICE-TCP on loopback", {false, false, false, 65536}, kSafeSctpPacket},
  };
  for (const auto& c : cases) EXPECT_EQ(rtc::impl::sctp_packet_size(c.path), c.size) << c.what;
  // One packet always fits one DTLS record (16384 bytes of plaintext).
  EXPECT_LE(kMaxSctpPacket, 16384u);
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
