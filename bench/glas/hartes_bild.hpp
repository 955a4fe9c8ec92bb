#pragma once
// A picture a video encoder finds hard, a function of a time in milliseconds alone: a plasma that
// changes everywhere every frame (no motion an encoder could predict) under lines of pseudo-text
// in two of every three columns of 640 pixels, scrolling up 60 pixels a second. The stamp writer draws it in mode
// "hart", the pixel reader draws it again from the stamp it reads to measure the quality of the picture that arrived,
// and bench_x264 encodes it.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glas {

class HartesBild {
 public:
  HartesBild() {
    for (std::size_t i = 0; i < sinus_.size(); ++i)
      sinus_[i] = static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(2.0 * M_PI * double(i) / double(sinus_.size())));
    // A colour wheel gone round twice over the sum of three waves (0..765), as BGRA.
    for (std::size_t i = 0; i < farbe_.size(); ++i) {
      const double a = 2.0 * M_PI * double(i) / 384.0;
      farbe_[i] = {static_cast<std::uint8_t>(128 + 110 * std::sin(a)),
                   static_cast<std::uint8_t>(128 + 110 * std::sin(a + 2.1)),
                   static_cast<std::uint8_t>(128 + 110 * std::sin(a + 4.2)), 255};
    }
  }

  // Rows [erste, bis) of the picture at time t_ms into BGRA pixels (row 0 at `bgra`).
  void zeichnen(std::uint8_t* bgra, int w, int erste, int bis, std::size_t stride, std::uint32_t t_ms) const {
    const std::uint32_t t = t_ms;
    // The plasma: three waves, across, down and along the diagonal, each a table for this call.
    std::vector<std::uint16_t> quer(static_cast<std::size_t>(w)), diagonal(static_cast<std::size_t>(w + bis));
    for (std::uint32_t x = 0; x < quer.size(); ++x) quer[x] = sinus_[(x * 3 + t / 4) & kMaske];
    for (std::uint32_t k = 0; k < diagonal.size(); ++k) diagonal[k] = sinus_[(k * 2 + t / 3) & kMaske];
    for (int y = erste; y < bis; ++y) {
      std::uint8_t* zeile_px = bgra + std::size_t(y - erste) * stride;
      const std::uint16_t abwaerts = sinus_[(std::uint32_t(y) * 5 - t / 5) & kMaske];
      const std::uint16_t* d = diagonal.data() + y;
      for (int x = 0; x < w; ++x)
        std::memcpy(zeile_px + std::size_t(x) * 4, &farbe_[quer[std::size_t(x)] + abwaerts + d[x]], 4);
      // The text: rows of 12 pixels scrolled by t; a glyph 6 x 8 in a cell of 8 x 12, its bits from
      // a hash of its cell, a word gap where the hash says so; about a quarter of a glyph's pixels
      // are ink, as in a font.
      const std::uint32_t ty = std::uint32_t(y) + t * 60 / 1000;
      const std::uint32_t zeile = ty / 12, in_zeile = ty % 12;
      if (in_zeile >= 8 || zeile % 9 == 8) continue;
      const std::uint8_t g = (zeile & 1) ? 16 : 240;
      for (int zelle = 0; zelle * 8 < w; ++zelle) {
        if ((zelle * 8 / 640) % 3 == 2) continue;
        const std::uint32_t h = mischen(std::uint32_t(zelle) * 7919u + zeile * 104729u);
        if (h % 7 == 0) continue;  // a word gap
        for (std::uint32_t in_zelle = 0; in_zelle < 6 && zelle * 8 + int(in_zelle) < w; ++in_zelle) {
          const std::uint32_t bit = in_zelle * 4 + in_zeile / 2;
          if (((h >> bit) & (h >> ((bit + 11) % 32)) & 1u) == 0) continue;
          std::uint8_t* p = zeile_px + (std::size_t(zelle) * 8 + in_zelle) * 4;
          p[0] = p[1] = p[2] = g;
        }
      }
    }
  }

 private:
  static constexpr std::uint32_t kMaske = 1023;
  static std::uint32_t mischen(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
  }
  std::array<std::uint8_t, kMaske + 1> sinus_{};
  std::array<std::array<std::uint8_t, 4>, 766> farbe_{};
};

}  // namespace glas
