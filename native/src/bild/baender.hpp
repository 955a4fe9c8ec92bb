#pragma once
// Runs of changed row bands: what the capture copies and the encoder converts again.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace shim {

// Calls body(y0, y1) for each run of bands (band_rows rows each) whose entry in changed is above
// since, cut to the rows [first, height).
template <class Body>
void changed_runs(const uint64_t* changed, size_t bands, uint32_t band_rows, uint64_t since, uint32_t first,
                  uint32_t height, const Body& body) {
  for (size_t b = first / band_rows; b < bands && b * band_rows < height;) {
    if (changed[b] <= since) {
      ++b;
      continue;
    }
    const auto y0 = std::max(first, static_cast<uint32_t>(b * band_rows));
    while (b < bands && changed[b] > since) ++b;
    body(y0, static_cast<uint32_t>(std::min<size_t>(height, b * band_rows)));
  }
}

}  // namespace shim
