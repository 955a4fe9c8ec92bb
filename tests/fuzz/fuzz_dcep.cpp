// DCEP messages come straight from the peer: parsing must never read past the input, and what
// parses must build back to the same leading bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "impl/dcep.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dcep = rtc::impl::dcep;
  auto parsed = dcep::parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  if (const auto* open = std::get_if<dcep::Open>(&*parsed)) {
    auto wire = dcep::build(*open);
    if (wire.size() > size) std::abort();
    for (std::size_t i = 0; i < wire.size(); ++i)
      if (wire[i] != data[i]) std::abort();
  }
  return 0;
}
