/*
 * Turns one access unit into a picture size and measurements through the VtDecoder passed in.
 */
#include "anzeige/ziel.hpp"

namespace shim::disp {

bool dekodieren(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung, std::int32_t& w,
                std::int32_t& h) {
  DispMessung m{};
  w = h = 0;
  // The size is asked for only after a successful decode, the hash only when messung is given.
  const bool dekodiert = vt_decoder_decode(dec, einheit.data(), static_cast<std::int32_t>(einheit.size()),
                                           &m.latency_ns, &m.decoded, messung ? &m.hash : nullptr) == 1 &&
                         vt_decoder_last_size(dec, &w, &h) == 1;
  m.w = w, m.h = h;
  if (messung) *messung = m;
  return dekodiert;
}

}  // namespace shim::disp
