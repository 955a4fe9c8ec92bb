// The SCTP checksum we write equals the one usrsctp writes itself.

#include "impl/crc32c.hpp"

#include <gtest/gtest.h>
#include <usrsctp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Crc32c, SealedChecksumEqualsUsrsctpsForEveryLengthAndIgnoresTheOldField) {
  std::mt19937 random(5);
  for (std::size_t size : {12, 13, 15, 16, 17, 31, 100, 1200, 1212, 9000, 16012}) {
    std::vector<std::uint8_t> packet(size);
    for (auto& b : packet) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> reference = packet;
    std::memset(reference.data() + 8, 0, 4);
    const std::uint32_t expected = usrsctp_crc32c(reference.data(), reference.size());
    rtc::impl::seal_sctp_checksum(packet);  // the field held random bytes before
    std::uint32_t written;
    std::memcpy(&written, packet.data() + 8, 4);
    EXPECT_EQ(written, expected) << size;
    EXPECT_TRUE(std::equal(packet.begin() + 12, packet.end(), reference.begin() + 12)) << size;
  }
  // RFC 3720 B.4: 32 bytes of zeros have CRC32c 0x8a9136aa, sent least significant byte first.
  std::vector<std::uint8_t> zeros(32);
  rtc::impl::seal_sctp_checksum(zeros);
  EXPECT_EQ(std::vector<std::uint8_t>(zeros.begin() + 8, zeros.begin() + 12),
            (std::vector<std::uint8_t>{0xaa, 0x36, 0x91, 0x8a}));
  std::vector<std::uint8_t> short_packet(11, 0x5a);
  rtc::impl::seal_sctp_checksum(short_packet);
  EXPECT_EQ(short_packet, std::vector<std::uint8_t>(11, 0x5a));
}

}  // namespace
