#pragma once
// UTF-16 conversions for clipboard text that platforms hand over as 16-bit units.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::daten::utf16 {

// The UTF-16 units of a UTF-8 text, then one terminating 0. Bytes that are not UTF-8 become
// U+FFFD.
std::vector<char16_t> string_nach_utf16(std::string_view text);

struct Text {
  std::string text;
  std::size_t ersetzt = 0;  // unpaired surrogates, each given as U+FFFD
};
// UTF-8 of the units, all of them (a 0 unit is a character like any other).
Text utf16_nach_string(std::span<const char16_t> einheiten);

// The index of the first 0 unit, or the length when there is none.
std::size_t bis_nul(std::span<const char16_t> einheiten);

}  // namespace quandel::daten::utf16
