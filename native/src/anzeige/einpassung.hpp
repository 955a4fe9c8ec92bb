#pragma once
// Where a picture lies when it is fitted into an area with its aspect and centred: shared by the
// window painter and the picture way, which keeps pictures already fitted to the application's area.

#include <algorithm>
#include <cstdint>

namespace shim::disp {

struct Einpassung {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Einpassung&) const = default;
};

// The picture of bw x bh fitted into w x h with its aspect, centred; as px_scale_bgra places it.
// All four sizes at least 1.
inline Einpassung einpassen(std::uint32_t bw, std::uint32_t bh, std::uint32_t w, std::uint32_t h) {
  std::uint64_t fw = w, fh = h;
  if (std::uint64_t{bw} * h < std::uint64_t{bh} * w)
    fw = std::uint64_t{bw} * h / bh;
  else
    fh = std::uint64_t{bh} * w / bw;
  const auto pw = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(fw, 1, w));
  const auto ph = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(fh, 1, h));
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

}  // namespace shim::disp
