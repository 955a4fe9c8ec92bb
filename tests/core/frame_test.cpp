// Pictures in memory: conversion and scaling against straightforward references, the strip in
// NV12, the NV12 hash and refused buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "quandel/media/frame.hpp"

namespace fr = quandel::media::frame;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes random_bgra(std::uint32_t h, std::uint32_t stride, unsigned seed) {
  Bytes b(std::size_t{stride} * h);
  std::mt19937 rng(seed);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// BT.709 limited range by the book: one pixel or one 2 x 2 block at a time, floors spelled out.
Bytes reference_nv12(const Bytes& src, std::uint32_t w, std::uint32_t h, std::uint32_t stride) {
  Bytes out(std::size_t{w} * h + std::size_t{w} * (h / 2), 0);
  auto px = [&](std::uint32_t x, std::uint32_t y, int c) { return int{src[std::size_t{y} * stride + 4 * x + c]}; };
  for (std::uint32_t y = 0; y < h / 2 * 2; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out[std::size_t{y} * w + x] =
          static_cast<std::uint8_t>((16 * px(x, y, 0) + 157 * px(x, y, 1) + 47 * px(x, y, 2) + 128) / 256 + 16);
  for (std::uint32_t by = 0; by < h / 2; ++by)
    for (std::uint32_t bx = 0; bx < w / 2; ++bx) {
      int s[3] = {0, 0, 0};
      for (std::uint32_t dy = 0; dy < 2; ++dy)
        for (std::uint32_t dx = 0; dx < 2; ++dx)
          for (int c = 0; c < 3; ++c) s[c] += px(2 * bx + dx, 2 * by + dy, c);
      const double cb = std::floor((-26.0 * s[2] - 87.0 * s[1] + 112.0 * s[0] + 512) / 1024);
      const double cr = std::floor((112.0 * s[2] - 102.0 * s[1] - 10.0 * s[0] + 512) / 1024);
      const std::size_t at = std::size_t{w} * h + std::size_t{by} * w + 2 * bx;
      out[at] = static_cast<std::uint8_t>(128 + cb);
      out[at + 1] = static_cast<std::uint8_t>(128 + cr);
    }
  return out;
}

}  // namespace

TEST(Frame, Nv12MatchesReference) {
  struct Case {
    std::uint32_t w, h, stride;
  };
  // Small, odd, padded, and tall enough to be split over threads.
  for (const Case c : {Case{2, 2, 8}, Case{7, 5, 32}, Case{64, 48, 256}, Case{33, 301, 140}, Case{640, 360, 2560}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Bytes src = random_bgra(c.h, c.stride, c.w * 31 + c.h);
    Bytes out(std::size_t{c.w} * c.h + std::size_t{c.w} * (c.h / 2), 0);
    ASSERT_TRUE(fr::bgra_to_nv12(src, c.w, c.h, c.stride, out));
    EXPECT_EQ(out, reference_nv12(src, c.w, c.h, c.stride));
  }
}

TEST(Frame, KnownColours) {
  struct Case {
    std::uint8_t b, g, r;
    std::uint8_t y, cb, cr;
  };
  for (const Case c : {Case{255, 255, 255, 235, 127, 128}, Case{0, 0, 0, 16, 128, 128}}) {
    Bytes src(2 * 2 * 4);
    for (int i = 0; i < 4; ++i) src[4 * i] = c.b, src[4 * i + 1] = c.g, src[4 * i + 2] = c.r, src[4 * i + 3] = 255;
    Bytes nv12(6);
    ASSERT_TRUE(fr::bgra_to_nv12(src, 2, 2, 8, nv12));
    EXPECT_EQ(nv12, (Bytes{c.y, c.y, c.y, c.y, c.cb, c.cr}));
  }
  // Y 235 with neutral chroma is white again; Y 16 black.
  const Bytes nv12 = {235, 16, 235, 16, 128, 128};
  Bytes bgra(2 * 2 * 4);
  fr::nv12_zu_bgra(nv12, 2, 2, 2, 4, bgra, 2, 2, 8);
  EXPECT_EQ(bgra, (Bytes{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(Frame, Nv12BackToBgraScalesAndStaysInBounds) {
  // 4 x 2 source, luma 16..235 across, red-ish chroma; shown at 8 x 4.
  const Bytes nv12 = {16, 100, 180, 235, 16, 100, 180, 235, 100, 200, 150, 90};
  Bytes out(8 * 4 * 4, 7);
  fr::nv12_zu_bgra(nv12, 4, 2, 4, 8, out, 8, 4, 32);
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t j = 0; j < 8; ++j) {
      const std::uint8_t* p = out.data() + i * 32 + j * 4;
      // Nearest neighbour: destination column j reads source column j / 2.
      EXPECT_EQ(p[0], out[(i * 32) + (j / 2 * 2) * 4]) << i << "," << j;
      EXPECT_EQ(p[3], 255);
    }
  // A truncated source reads black luma and neutral chroma; a short destination is not overrun.
  Bytes short_out(4 * 2 * 4 - 2, 9);
  fr::nv12_zu_bgra(Bytes{235, 235}, 4, 2, 4, 8, short_out, 4, 2, 16);
  EXPECT_EQ(short_out[0], 255);
  EXPECT_EQ(short_out[8], 0);                     // column 2: no luma byte, black
  EXPECT_EQ(short_out[short_out.size() - 1], 9);  // the last pixel did not fit and was skipped
}

TEST(Frame, ScalingFitsWithBlackBars) {
  const std::uint32_t sw = 1920, sh = 1080, dw = 1280, dh = 1024;
  Bytes src(std::size_t{sw} * sh * 4, 200);
  Bytes dst(std::size_t{dw} * dh * 4, 1);
  ASSERT_TRUE(fr::scale_bgra(src, sw, sh, sw * 4, dst, dw, dh, dw * 4));
  auto at = [&](std::uint32_t x, std::uint32_t y) { return dst.data() + (std::size_t{y} * dw + x) * 4; };
  for (std::uint32_t y : {0u, 151u, 872u, 1023u}) EXPECT_EQ(at(640, y)[0], 0) << y;  // bars
  for (std::uint32_t y : {152u, 500u, 871u}) EXPECT_EQ(at(640, y)[0], 200) << y;     // picture
  EXPECT_EQ(at(0, 152)[0], 200);
  EXPECT_EQ(at(1279, 871)[3], 255);
  EXPECT_EQ(at(0, 0)[3], 255);
}

TEST(Frame, ScalingMatchesBilinearReference) {
  const std::uint32_t sw = 9, sh = 7, dw = 5, dh = 4, ss = 40;
  const Bytes src = random_bgra(sh, ss, 5);
  Bytes dst(dw * dh * 4);
  ASSERT_TRUE(fr::scale_bgra(src, sw, sh, ss, dst, dw, dh, dw * 4));
  // Fitted: 9 x 7 into 5 x 4 -> 5 wide, 7 * 5 / 9 = 3 high; the one black row goes below (the
  // top margin (4 - 3) / 2 rounds down to 0).
  auto tap = [](std::uint32_t s, std::uint32_t f, std::uint32_t i, std::uint32_t& a, std::uint32_t& b,
                std::uint32_t& fr_) {
    const long long p = (long long)s * 256 * (2 * i + 1) / (2 * f) - 128;
    a = 0, fr_ = 0;
    if (p > 0) {
      a = std::uint32_t(p / 256), fr_ = std::uint32_t(p % 256);
      if (a + 1 >= s) a = s - 1, fr_ = 0;
    }
    b = fr_ ? a + 1 : a;
  };
  for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(dst[3 * dw * 4 + c], c == 3 ? 255 : 0);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      std::uint32_t x0, x1, fx, y0, y1, fy;
      tap(sw, 5, x, x0, x1, fx);
      tap(sh, 3, y, y0, y1, fy);
      for (int c = 0; c < 3; ++c) {
        auto p = [&](std::uint32_t xx, std::uint32_t yy) { return std::uint32_t{src[yy * ss + xx * 4 + c]}; };
        const std::uint32_t v = ((256 - fx) * (256 - fy) * p(x0, y0) + fx * (256 - fy) * p(x1, y0) +
                                 (256 - fx) * fy * p(x0, y1) + fx * fy * p(x1, y1) + 32768) /
                                65536;
        EXPECT_EQ(dst[(y * dw + x) * 4 + c], v) << x << "," << y << "," << c;
      }
    }
}

TEST(Frame, ScalingEdgeSizes) {
  Bytes dst(4 * 4 * 4, 9);
  ASSERT_TRUE(fr::scale_bgra({}, 0, 0, 0, dst, 4, 4, 16));  // no source: all opaque black
  for (std::size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], i % 4 == 3 ? 255 : 0);
  ASSERT_TRUE(fr::scale_bgra({}, 0, 0, 0, {}, 0, 4, 0));  // no destination: nothing
  // Refused: a source or destination too small for its stated size.
  Bytes src(10 * 10 * 4);
  EXPECT_FALSE(fr::scale_bgra(src, 10, 11, 40, dst, 4, 4, 16));
  EXPECT_FALSE(fr::scale_bgra(src, 10, 10, 40, dst, 4, 5, 16));
  EXPECT_FALSE(fr::scale_bgra(src, 10, 10, 39, dst, 4, 4, 16));
  Bytes nv12(10);
  EXPECT_FALSE(fr::bgra_to_nv12(src, 10, 10, 40, nv12));
  EXPECT_FALSE(fr::synthetic_bgra(dst, 5, 4, 20, 0));
  EXPECT_FALSE(fr::embed_timestamp(dst, 16, 1));
}

TEST(Frame, SyntheticPattern) {
  Bytes b(300 * 2 * 4);
  ASSERT_TRUE(fr::synthetic_bgra(b, 300, 2, 1200, 200));
  // Pixel (x, y) of frame n: B = n + x, G = n + y, R = 2n + x + y, modulo 256.
  const std::uint8_t* p = b.data() + 1200 + 299 * 4;
  EXPECT_EQ(p[0], (200 + 299) % 256);
  EXPECT_EQ(p[1], (200 + 1) % 256);
  EXPECT_EQ(p[2], (400 + 299 + 1) % 256);
  EXPECT_EQ(p[3], 255);
}

TEST(Frame, StripInNv12RoundTrips) {
  const std::uint32_t w = 1600, h = 30;
  Bytes nv12(std::size_t{w} * h * 3 / 2, 77);
  for (const std::uint64_t t : {0x0123456789abcdefull, ~0ull, 0ull, 1ull}) {
    fr::embed_timestamp_nv12(nv12, w, h, t);
    EXPECT_EQ(fr::read_timestamp_nv12(nv12, w), t);
    EXPECT_EQ(fr::read_timestamp_nv12_stride(nv12, w), t);
  }
  EXPECT_EQ(nv12[std::size_t{w} * h + 1535], 128);   // chroma beneath is neutral
  EXPECT_EQ(nv12[std::size_t{w} * h + 1536], 77);    // and only beneath the strip
  EXPECT_EQ(nv12[std::size_t{w} * h + 12 * w], 77);  // only the first 12 chroma rows
  EXPECT_EQ(nv12[24 * w], 77);                       // luma below the strip untouched

  // Narrower than 1536, too short or too small a buffer: nothing stamped, nothing read.
  Bytes narrow(1534 * 30 * 3 / 2, 200);
  fr::embed_timestamp_nv12(narrow, 1534, 30, 5);
  EXPECT_EQ(narrow, Bytes(narrow.size(), 200));
  EXPECT_EQ(fr::read_timestamp_nv12(narrow, 1534), 0u);
  Bytes small(std::size_t{w} * h, 200);
  fr::embed_timestamp_nv12(small, w, h, 5);
  EXPECT_EQ(small, Bytes(small.size(), 200));
  EXPECT_EQ(fr::read_timestamp_nv12(Bytes(12 * 1536 + 1535, 255), 1536), 0u);
  EXPECT_EQ(fr::read_timestamp_nv12(Bytes(12 * 1536 + 1536, 255), 1536), ~0ull);

  // The BGRA strip reads back through NV12.
  Bytes bgra(std::size_t{w} * h * 4, 90);
  ASSERT_TRUE(fr::embed_timestamp(bgra, w * 4, 0xfeedfacecafef00dull));
  Bytes conv(std::size_t{w} * h * 3 / 2);
  ASSERT_TRUE(fr::bgra_to_nv12(bgra, w, h, w * 4, conv));
  EXPECT_EQ(fr::read_timestamp_nv12(conv, w), 0xfeedfacecafef00dull);
}

TEST(Frame, Nv12Hash) {
  const std::uint32_t w = 40, h = 40;
  Bytes luma(std::size_t{w} * h, 50);
  const std::uint64_t base = fr::content_hash_nv12(luma, w, h, w);
  EXPECT_NE(base, 0x14650FB0739D0383ull);
  luma[3 * w + 4] = 1;   // strip rows
  luma[30 * w + 5] = 1;  // odd column
  luma[31 * w + 4] = 1;  // odd row
  EXPECT_EQ(fr::content_hash_nv12(luma, w, h, w), base);
  luma[30 * w + 4] = 1;
  EXPECT_NE(fr::content_hash_nv12(luma, w, h, w), base);
  EXPECT_EQ(fr::content_hash_nv12(luma, w, 24, w), 0x14650FB0739D0383ull);
  EXPECT_EQ(fr::content_hash_nv12(luma, w, h, w - 1), 0x14650FB0739D0383ull);
  EXPECT_EQ(fr::content_hash_nv12(luma, 0, h, w), 0x14650FB0739D0383ull);
  // Rows past the buffer end the hash instead of being read.
  const Bytes part(luma.begin(), luma.begin() + 27 * w);
  EXPECT_EQ(fr::content_hash_nv12(part, w, h, w), fr::content_hash_nv12(luma, w, 27, w));
  EXPECT_GE(fr::thread_anzahl(), 1u);
}
