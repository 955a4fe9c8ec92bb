// UTF-8 to UTF-16 and back on arbitrary bytes: never out of bounds, and what one way gives the
// other way takes back without a replacement.
#include "daten/utf16.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  namespace u = quandel::daten::utf16;
  const std::string_view text(reinterpret_cast<const char*>(daten), laenge);
  auto einheiten = u::string_nach_utf16(text);
  if (einheiten.empty() || einheiten.back() != 0) std::abort();
  einheiten.pop_back();
  const auto zurueck = u::utf16_nach_string(einheiten);
  if (zurueck.ersetzt != 0 || u::string_nach_utf16(zurueck.text).size() != einheiten.size() + 1) std::abort();
  // The raw bytes as 16-bit units, with any surrogates they happen to hold.
  std::u16string roh(laenge / 2, u'\0');
  for (std::size_t i = 0; i < roh.size(); ++i) roh[i] = static_cast<char16_t>(daten[2 * i] | (daten[2 * i + 1] << 8));
  (void)u::utf16_nach_string(roh);
  if (u::bis_nul(roh) > roh.size()) std::abort();
  return 0;
}
