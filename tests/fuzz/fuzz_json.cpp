// Any bytes: the reader gives a value or an error text; a value read back from either written
// form is the same value.
#include "basis/json.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = basis::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = json::parse(text);
  if (!v) {
    if (v.error().text.empty()) std::abort();
    return 0;
  }
  auto compact = json::parse(json::to_compact(*v));
  auto indented = json::parse(json::to_indented(*v));
  if (!compact || !indented || *compact != *v || *indented != *v) std::abort();
  return 0;
}
