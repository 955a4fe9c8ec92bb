#pragma once
// The timestamp both glass-to-glass programs agree on: 32 bits of the monotonic clock in
// milliseconds as 24 x 24 blocks (white 1, black 0), a row of the bits and below it a row of the
// inverted bits, so that a reader rejects a picture in which the stamp is half old, half new.

#include <cstdint>
#include <ctime>

namespace glas {

inline constexpr int kBits = 32;
inline constexpr int kBlock = 24;
inline constexpr int kLinks = 48;
inline constexpr int kOben = 48;

inline std::uint32_t jetzt_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u);
}

}  // namespace glas
