#pragma once
// One pixel of a captured frame (4 bytes each, B, G, R first) as 0xRRGGBB.

#include <cstddef>
#include <cstdint>

#include "sck.h"

namespace testsupport {

inline std::uint32_t rgb(SckFrame* f, int x, int y) {
  const std::uint8_t* p = sck_frame_data(f) + std::size_t(y) * sck_frame_stride(f) + std::size_t(x) * 4;
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

}  // namespace testsupport
