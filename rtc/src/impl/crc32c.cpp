#include "impl/crc32c.hpp"

#include <usrsctp.h>

#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace rtc::impl {

namespace {

constexpr std::size_t kChecksumAt = 8;
constexpr std::size_t kCommonHeader = 12;

#if defined(__x86_64__)
// Same result as usrsctp_crc32c: initial value all ones, complemented at the end.
__attribute__((target("sse4.2"))) std::uint32_t crc32c_sse42(const std::uint8_t* data, std::size_t size) {
  std::uint64_t crc = 0xffffffffu;
  for (; size >= 8; data += 8, size -= 8) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof(word));
    crc = _mm_crc32_u64(crc, word);
  }
  auto crc32 = static_cast<std::uint32_t>(crc);
  for (; size > 0; ++data, --size) crc32 = _mm_crc32_u8(crc32, *data);
  return ~crc32;
}
#endif

std::uint32_t crc32c(std::uint8_t* data, std::size_t size) {
#if defined(__x86_64__)
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return crc32c_sse42(data, size);
#endif
  return usrsctp_crc32c(data, size);
}

}  // namespace

void seal_sctp_checksum(std::span<std::uint8_t> packet) {
  if (packet.size() < kCommonHeader) return;
  std::memset(packet.data() + kChecksumAt, 0, sizeof(std::uint32_t));
  // In memory order, as usrsctp stores it on a little-endian machine (its value is the
  // complemented CRC, whose bytes are then already in the order the RFC puts on the wire).
  const std::uint32_t sum = crc32c(packet.data(), packet.size());
  std::memcpy(packet.data() + kChecksumAt, &sum, sizeof(sum));
}

}  // namespace rtc::impl
