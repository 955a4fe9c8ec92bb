// Strict base64 reading and the update-signature check on arbitrary text.
#include "base64.hpp"
#include "quandel/update_signatur.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  const std::string_view text(reinterpret_cast<const char*>(daten), laenge);
  if (const auto roh = quandel::base64::dekodieren(text)) {
    // What decodes must encode back to the same text up to the ignored leftover bits.
    const auto wieder = quandel::base64::kodieren(*roh);
    if (wieder.size() != text.size() || quandel::base64::dekodieren(wieder) != roh) {
      std::abort();
    }
  }
  (void)quandel::update_signatur::pruefen({daten, laenge}, text);
  return 0;
}
