#pragma once
// The two measurements taken of a decoded picture, over any pixel source: at(x, y, bgr) writes
// the B, G, R bytes of one pixel.

#include <cstdint>

#include "pixel.h"

namespace shim {

template <class Lesen>
uint64_t inhalt_pruefsumme(int32_t w, int32_t h, const Lesen& lesen) {
  uint64_t summe = PX_HASH_START;
  for (int32_t y = PX_STRIP_BLOCK; y < h; y += 2)
    for (int32_t x = 0; x < w; x += 2) {
      uint8_t bgr[3];
      lesen(x, y, bgr);
      for (uint8_t b : bgr) summe = (summe ^ b) * PX_HASH_PRIME;
    }
  return summe;
}

template <class Lesen>
uint64_t streifen_lesen(int32_t w, int32_t h, const Lesen& lesen) {
  if (w < PX_STRIP_WIDTH || h < PX_STRIP_BLOCK) return 0;
  uint64_t wert = 0;
  for (int32_t i = 0; i < PX_STRIP_BITS; ++i) {
    uint8_t bgr[3];
    lesen(PX_STRIP_BLOCK * i + PX_STRIP_BLOCK / 2, PX_STRIP_BLOCK / 2, bgr);
    wert = (wert << 1) | (bgr[0] + bgr[1] + bgr[2] > 386 ? 1u : 0u);
  }
  return wert;
}

}  // namespace shim
