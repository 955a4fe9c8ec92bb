#pragma once
// The encoder's x264 settings in one place, shared with its benchmark (bench/bench_x264.cpp), which
// encodes the same moving screens under other choices and prints time, CPU and PSNR of each.

#include <cstdint>  // before x264.h, which needs it

#include <x264.h>

namespace shim {

// What is chosen per picture size: x264's speed preset and its (slice) threads.
struct X264Wahl {
  const char* preset = "ultrafast";
  int faeden = 1;
};

// The measured best for a picture of w x h on a machine with `kerne` cores.
X264Wahl x264_wahl(int32_t w, int32_t h, uint32_t kerne);

// Zero latency (no lookahead, no B-frames, slices instead of frame threads), Constrained Baseline,
// a constant QP that the encoder's own rate control (codec/bildregelung.hpp) sets per frame,
// parameter sets in front of every key frame, BT.709 colour, length-prefixed units (the encoder
// writes its own start codes). False when x264 refuses.
bool x264_parameter(x264_param_t& p, int32_t w, int32_t h, int32_t fps, X264Wahl wahl);

}  // namespace shim
