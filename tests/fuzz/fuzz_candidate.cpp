// The candidate reader with arbitrary text; an accepted candidate must write and read back alike.

#include "rtc/description.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = rtc::Candidate::parse(text);
  if (!parsed) return 0;
  auto again = rtc::Candidate::parse(parsed->attribute());
  if (!again || again->attribute() != parsed->attribute()) std::abort();
  return 0;
}
