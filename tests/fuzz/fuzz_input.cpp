// Any bytes as an input-channel text: an InputMsg or an error text; what was read is written and
// read back unchanged.
#include "quandel/input/input_msg.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace input = quandel::input;
  auto m = input::lesen(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  auto back = input::lesen(input::schreiben(*m));
  if (!back || *back != *m) std::abort();
  return 0;
}
