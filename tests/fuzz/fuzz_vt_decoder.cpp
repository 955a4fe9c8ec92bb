// The measuring decoder on arbitrary access units: unit splitting, the parameter-set cache, the
// codec's reopening and the kept picture's conversion, one decoder across many inputs so that
// cached state meets new bytes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "shim_griffe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static shim::VtDecoderGriff dec(vt_decoder_create(64, 64));
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  std::uint64_t latency = 0, hash = 0;
  std::int32_t decoded = 0;
  vt_decoder_decode(dec.get(), data, static_cast<std::int32_t>(size), &latency, &decoded, &hash);
  std::int32_t w = 0, h = 0;
  // The kept picture as BGRA, into a buffer of exactly the size it needs.
  if (vt_decoder_last_size(dec.get(), &w, &h) == 1 && std::size_t(w) * std::size_t(h) <= (std::size_t{1} << 22)) {
    std::vector<std::uint8_t> bgra(std::size_t(w) * std::size_t(h) * 4);
    vt_decoder_last_picture_bgra(dec.get(), bgra.data(), bgra.size(), w * 4);
  }
  return 0;
}
