#pragma once
// Runs of changed row bands: what the capture copies and the encoder converts again.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace shim {

// Calls body(y0, y1) for each run of bands (band_zeilen rows each) whose entry in changed is above
// since, cut to the rows [first, height).
template <class Rumpf>
void geaenderte_laeufe(const uint64_t* geaendert, size_t baender, uint32_t band_zeilen, uint64_t seit, uint32_t erste,
                       uint32_t hoehe, const Rumpf& rumpf) {
  for (size_t b = erste / band_zeilen; b < baender && b * band_zeilen < hoehe;) {
    if (geaendert[b] <= seit) {
      ++b;
      continue;
    }
    const auto y0 = std::max(erste, static_cast<uint32_t>(b * band_zeilen));
    while (b < baender && geaendert[b] > seit) ++b;
    rumpf(y0, static_cast<uint32_t>(std::min<size_t>(hoehe, b * band_zeilen)));
  }
}

}  // namespace shim
