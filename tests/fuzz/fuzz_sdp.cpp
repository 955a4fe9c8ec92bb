// The SDP reader with arbitrary text; whatever it accepts must write and read back.

#include "impl/sdp.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = rtc::impl::sdp::parse(text);
  if (!parsed) return 0;
  auto again = rtc::impl::sdp::parse(rtc::impl::sdp::write(*parsed));
  if (!again || again->media.size() != parsed->media.size() || again->ice_ufrag != parsed->ice_ufrag) std::abort();
  return 0;
}
