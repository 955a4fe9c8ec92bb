#include <gtest/gtest.h>

#include "x264_einstellung.hpp"

namespace {

// The slice threads after a key-frame interval, at 60 frames/s (16.7 ms a frame) unless a row says.
TEST(X264Einstellung, SliceThreadsFollowTheMeasuredEncodeTime) {
  struct Fall {
    double wand_ms;
    int threads;
    int32_t fps;
    uint32_t cores;
    int erwartet;
  };
  const Fall faelle[] = {
      {5.0, 1, 60, 8, 1},    // a third of the period: one thread is enough
      {8.0, 1, 60, 8, 1},    // under half: kept
      {10.0, 1, 60, 8, 2},   // past half: to 40 % of the period (6.7 ms), 10 ms on two
      {12.0, 2, 60, 8, 4},   // 24 ms of work on one thread: four
      {30.0, 1, 60, 4, 4},   // a 4K frame on a machine of four cores: as many as it has
      {60.0, 1, 60, 32, 8},  // never more than eight
      {3.0, 2, 60, 8, 2},    // 6 ms on one thread would be 36 %: kept
      {2.0, 2, 60, 8, 1},    // 4 ms on one would be 24 %: one given back
      {1.0, 4, 60, 8, 3},    // one at a time
      {10.0, 1, 30, 8, 1},   // 30 frames/s: 10 ms is under half of 33 ms
      {0.0, 2, 60, 8, 2},    // nothing measured: unchanged
      {20.0, 2, 0, 8, 2},    // no frame rate: unchanged
      {10.0, 4, 60, 2, 2},   // fewer cores than threads: down to them
  };
  for (const Fall& f : faelle)
    EXPECT_EQ(shim::x264_threads_gemessen(f.wand_ms, f.threads, f.fps, f.cores), f.erwartet)
        << f.wand_ms << " ms on " << f.threads << " thread(s) at " << f.fps << "/s, " << f.cores << " cores";
}

}  // namespace
