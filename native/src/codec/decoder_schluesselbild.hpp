#pragma once
// A key frame made here, for the decoder to run once before the stream comes: libavcodec makes its
// tables for the picture size and its per-picture buffers at the first picture of a size, and a
// viewer's first picture waited for that (and for the fresh memory under it).

#include <cstdint>
#include <optional>
#include <vector>

namespace shim {

// The three NAL units, each without a start code.
struct Schluesselbild {
  std::vector<std::uint8_t> sps, pps, scheibe;
};

// A grey w x h picture in Constrained Baseline, coded as the session's encoder codes its pictures
// (CAVLC, 4:2:0, one reference frame, deblocking on): every macroblock intra 16x16 with DC
// prediction and no residual, one byte each (8160 bytes at 1080p). None for sizes a stream cannot
// carry so (odd, or outside 16-8192 a side).
std::optional<Schluesselbild> schluesselbild(std::int32_t w, std::int32_t h);

}  // namespace shim
