#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "pixel.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bgra(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes px(size_t{w} * h * 4);
  for (auto& b : px) b = static_cast<uint8_t>(gen());
  return px;
}

Bytes nv12_of(const Bytes& bgra, uint32_t w, uint32_t h) {
  Bytes out(size_t{w} * h * 3 / 2);
  px_bgra_to_nv12(bgra.data(), w, h, w * 4, out.data(), w, out.data() + size_t{w} * h, w, 1);
  return out;
}

// The vector kernels (16 and 8 pixels at a time) give what the per-pixel tail gives: each picture
// converted whole equals it converted as columns of 2 pixels (1 for an odd last one), which take
// only the tail; widths around the vector sizes, padded rows. Pure colours land on BT.709's
// limited-range values.
TEST(Pixel, Nv12VectorEqualsPerPixel) {
  struct Case {
    uint32_t w, h, pad;
  };
  for (const Case c : {Case{1, 2, 0}, Case{7, 4, 0}, Case{8, 2, 4}, Case{16, 2, 0}, Case{23, 6, 0}, Case{33, 4, 8},
                       Case{64, 2, 0}, Case{1920, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pad " << c.pad);
    const uint32_t stride = c.w * 4 + c.pad;
    const Bytes src = random_bgra(stride / 4 + 1, c.h, c.w);
    Bytes whole(size_t{c.w} * c.h * 3 / 2 + c.w, 7), columns(whole.size(), 7);
    uint8_t* uv_whole = whole.data() + size_t{c.w} * c.h;
    uint8_t* uv_columns = columns.data() + size_t{c.w} * c.h;
    px_bgra_to_nv12(src.data(), c.w, c.h, stride, whole.data(), c.w, uv_whole, c.w, 1);
    for (uint32_t x = 0; x < c.w; x += 2)
      px_bgra_to_nv12(src.data() + size_t{4} * x, std::min(2u, c.w - x), c.h, stride, columns.data() + x, c.w,
                      uv_columns + x, c.w, 1);
    ASSERT_EQ(whole, columns);
  }
  struct Colour {
    uint8_t b, g, r, y, cb, cr;
  };
  for (const Colour k :
       {Colour{0, 0, 0, 16, 128, 128}, Colour{255, 255, 255, 235, 128, 128}, Colour{0, 0, 255, 63, 102, 240},
        Colour{0, 255, 0, 173, 42, 26}, Colour{255, 0, 0, 32, 240, 118}}) {
    SCOPED_TRACE(testing::Message() << "bgr " << int(k.b) << "," << int(k.g) << "," << int(k.r));
    constexpr uint32_t w = 24, h = 2;
    Bytes src(size_t{w} * h * 4);
    for (size_t i = 0; i < src.size(); i += 4) src[i] = k.b, src[i + 1] = k.g, src[i + 2] = k.r, src[i + 3] = 0;
    const Bytes out = nv12_of(src, w, h);
    for (uint32_t i = 0; i < w * h; ++i) ASSERT_NEAR(out[i], k.y, 1) << "luma " << i;
    for (uint32_t i = 0; i < w; i += 2) {
      ASSERT_NEAR(out[w * h + i], k.cb, 1) << "cb " << i;
      ASSERT_NEAR(out[w * h + i + 1], k.cr, 1) << "cr " << i;
    }
  }
}

// Only the rows of changed bands (from the first row on) take the new picture; the rest keeps the
// old one, luma and chroma alike.
TEST(Pixel, ConvertsOnlyChangedBands) {
  constexpr uint32_t w = 40, h = 52, band = 8;  // the last band is short
  const Bytes old_px = random_bgra(w, h, 1), new_px = random_bgra(w, h, 2);
  const Bytes before = nv12_of(old_px, w, h), after = nv12_of(new_px, w, h);
  struct Case {
    std::vector<uint64_t> changed;
    uint64_t since;
    uint32_t first;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 1}, 1, 0},   // nothing newer
      {{5, 5, 5, 5, 5, 5, 5}, 1, 0},   // everything
      {{2, 1, 3, 3, 1, 1, 2}, 1, 0},   // runs in the middle and at both ends
      {{2, 1, 3, 3, 1, 1, 2}, 2, 0},   // only what is newer than since
      {{4, 4, 1, 1, 1, 1, 1}, 1, 10},  // the strip's rows (before first) stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "since " << c.since << " first " << c.first);
    Bytes out = before;
    px_bgra_to_nv12_changed(new_px.data(), w, h, w * 4, out.data(), w, out.data() + size_t{w} * h, w, c.first,
                            c.changed.data(), c.changed.size(), band, c.since, 1);
    auto takes_new = [&](uint32_t row) { return row >= c.first && c.changed[row / band] > c.since; };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const size_t at = size_t{y} * w + x;
        ASSERT_EQ(out[at], takes_new(y) ? after[at] : before[at]) << "luma " << x << "," << y;
      }
    for (uint32_t y = 0; y < h / 2; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const size_t at = size_t{w} * h + size_t{y} * w + x;
        ASSERT_EQ(out[at], takes_new(2 * y) ? after[at] : before[at]) << "chroma " << x << "," << y;
      }
  }
}

// The capture's fast downscale: the same fit, black bars and opaque fourth byte as the bilinear
// one; at 2:1 each pixel is the rounded mean of its 2 x 2 source block; elsewhere close to the bilinear
// picture on smooth content.
TEST(Pixel, FastScaleFitsAndAverages) {
  constexpr uint32_t sw = 64, sh = 36;
  Bytes src(size_t{sw} * sh * 4);
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < sw; ++x) {
      uint8_t* p = src.data() + (size_t{y} * sw + x) * 4;
      p[0] = static_cast<uint8_t>(3 * x), p[1] = static_cast<uint8_t>(5 * y),
      p[2] = static_cast<uint8_t>(2 * x + 2 * y);
      p[3] = 0;  // X's padding byte, not alpha
    }
  {
    Bytes half(32 * 18 * 4);
    px_scale_bgra_fast(src.data(), sw, sh, sw * 4, half.data(), 32, 18, 32 * 4, 0, 18, 4);
    for (uint32_t y = 0; y < 18; ++y)
      for (uint32_t x = 0; x < 32; ++x)
        for (uint32_t c = 0; c < 4; ++c) {
          auto s = [&](uint32_t xx, uint32_t yy) { return uint32_t{src[(size_t{yy} * sw + xx) * 4 + c]}; };
          const uint32_t mean =
              (s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1) + 2) / 4;
          const int got = half[(size_t{y} * 32 + x) * 4 + c];
          ASSERT_EQ(got, c == 3 ? 255 : int(mean)) << x << "," << y << " channel " << c;
        }
  }
  // Into 40 x 40: 40 x 22 fitted, 9 black rows above, 9 below.
  constexpr uint32_t dw = 40, dh = 40;
  Bytes fast(size_t{dw} * dh * 4, 7), exact(size_t{dw} * dh * 4, 7);
  px_scale_bgra_fast(src.data(), sw, sh, sw * 4, fast.data(), dw, dh, dw * 4, 0, dh, 4);
  px_scale_bgra(src.data(), sw, sh, sw * 4, exact.data(), dw, dh, dw * 4, 4);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      const uint8_t* f = fast.data() + (size_t{y} * dw + x) * 4;
      const uint8_t* e = exact.data() + (size_t{y} * dw + x) * 4;
      ASSERT_EQ(f[3], 255) << x << "," << y;
      const bool bar = y < 9 || y >= 31;
      for (int c = 0; c < 3; ++c) {
        if (bar) {
          ASSERT_EQ(f[c], 0) << x << "," << y;
        }
        // Box and bilinear weigh neighbours differently; on this gradient they stay a few steps apart.
        ASSERT_LE(std::abs(int(f[c]) - int(e[c])), 6) << x << "," << y << " channel " << c;
      }
    }
  // Row ranges (through bars and picture, empty, past the end) write what the whole run wrote
  // there and nothing else.
  struct Range {
    uint32_t first, last;
  };
  for (const Range r : {Range{0, 12}, Range{5, 33}, Range{20, 21}, Range{30, 30}, Range{31, 99}, Range{50, 60}}) {
    SCOPED_TRACE(testing::Message() << r.first << ".." << r.last);
    Bytes part(fast.size(), 7);
    px_scale_bgra_fast(src.data(), sw, sh, sw * 4, part.data(), dw, dh, dw * 4, r.first, r.last, 4);
    for (uint32_t y = 0; y < dh; ++y)
      for (uint32_t i = 0; i < dw * 4; ++i) {
        const size_t at = size_t{y} * dw * 4 + i;
        ASSERT_EQ(part[at], y >= r.first && y < r.last ? fast[at] : 7) << "row " << y;
      }
  }
}

// At exactly 2:1 the fast downscale gives the bilinear rule's bytes (whose samples fall midway in
// each 2 x 2 block there): widths with and without a tail past the vector kernel's 8 pixels, padded
// source rows, bars on either axis, and row ranges that write only their rows.
TEST(Pixel, FastHalvingEqualsBilinear) {
  struct Case {
    uint32_t sw, sh, pad, dw, dh, first, last;
  };
  const Case cases[] = {
      {3840, 2160, 0, 1920, 1080, 0, 1080},  // the 4K screen at the send size
      {2 * 37, 2 * 5, 0, 37, 5, 0, 5},       // tail of 5 after the vector part
      {2 * 8, 2 * 3, 12, 8, 3, 0, 3},        // exactly one vector, padded source rows
      {2, 2, 4, 1, 1, 0, 1},                 // a single pixel
      {2 * 40, 2 * 10, 0, 40, 16, 0, 16},    // bars above and below
      {2 * 21, 2 * 30, 8, 33, 30, 0, 30},    // bars left and right, odd fitted width
      {2 * 64, 2 * 36, 0, 64, 36, 7, 23},    // only some rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " rows " << c.first
                                    << ".." << c.last);
    const uint32_t sstride = c.sw * 4 + c.pad;
    const Bytes src = random_bgra(sstride / 4 + 1, c.sh, c.sw);
    Bytes fast(size_t{c.dw} * c.dh * 4, 7), exact(fast.size(), 7);
    px_scale_bgra_fast(src.data(), c.sw, c.sh, sstride, fast.data(), c.dw, c.dh, c.dw * 4, c.first, c.last, 4);
    px_scale_bgra(src.data(), c.sw, c.sh, sstride, exact.data(), c.dw, c.dh, c.dw * 4, 4);
    for (uint32_t y = 0; y < c.dh; ++y)
      for (uint32_t i = 0; i < c.dw * 4; ++i) {
        const size_t at = size_t{y} * c.dw * 4 + i;
        ASSERT_EQ(fast[at], y >= c.first && y < c.last ? exact[at] : 7) << "row " << y << " byte " << i;
      }
  }
}

}  // namespace
