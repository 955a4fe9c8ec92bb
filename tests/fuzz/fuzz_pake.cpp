// Any bytes as the JSON value of a PAKE payload: a message or an error text without position;
// a message converts back to the same message.
#include "quandel/zugang/pake_nachricht.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = basis::json;
  namespace pake = quandel::pake;
  auto v = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  auto n = pake::aus_wert(*v);
  if (!n) {
    if (n.error().position) std::abort();
    return 0;
  }
  auto back = pake::aus_wert(pake::als_wert(*n));
  if (!back || *back != *n) std::abort();
  return 0;
}
