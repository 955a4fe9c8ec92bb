// Annex-B splitting, classification and the length-prefixed reader on arbitrary bytes: ranges
// must lie inside the input, be non-empty and in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/annexb.hpp"

namespace ab = quandel::media::annexb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t letztes_ende = 0;
  for (const ab::NalBereich& b : ab::nal_ranges(bytes)) {
    if (b.start >= b.ende || b.ende > size || b.start < letztes_ende) std::abort();
    letztes_ende = b.ende;
  }
  ab::is_keyframe(bytes);
  if (auto annexb = ab::avcc_to_annexb(bytes)) {
    if (annexb->size() != size) std::abort();  // a 4-byte length became a 4-byte start code
  }
  ab::ensure_parameter_sets({data, data + size}, bytes.first(size / 2));
  return 0;
}
