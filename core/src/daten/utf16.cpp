/*
 * Converts text between UTF-8 and 16-bit units, character by character in both directions.
 */
#include "daten/utf16.hpp"

#include "basis/normierung.hpp"

#include <algorithm>

namespace quandel::daten::utf16 {

std::vector<char16_t> string_nach_utf16(std::string_view text) {
  std::vector<char16_t> out;
  // No character needs more units than it has bytes, so this holds the whole text and the final 0.
  out.reserve(text.size() + 1);
  // A byte that starts no valid sequence comes as U+FFFD.
  basis::normierung::je_zeichen(text, [&](char32_t cp, std::string_view) {
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten, 0x200,
      // give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  });
  out.push_back(0);
  return out;
}

Text utf16_nach_string(std::span<const char16_t> einheiten) {
  Text t;
  t.text.reserve(einheiten.size());
  for (std::size_t i = 0; i < einheiten.size(); ++i) {
    const char32_t u = einheiten[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < einheiten.size() && einheiten[i + 1] >= 0xDC00 &&
        einheiten[i + 1] <= 0xDFFF) {
      basis::normierung::utf8_anhaengen(t.text, 0x10000 + ((u - 0xD800) << 10) + (einheiten[i + 1] - 0xDC00));
      // The low half is used up here; otherwise the next round would count it as unpaired.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Also reached by a high half at the very end.
      basis::normierung::utf8_anhaengen(t.text, 0xFFFD);
      ++t.ersetzt;
    } else {
      basis::normierung::utf8_anhaengen(t.text, u);
    }
  }
  return t;
}

std::size_t bis_nul(std::span<const char16_t> einheiten) {
  return static_cast<std::size_t>(std::find(einheiten.begin(), einheiten.end(), u'\0') - einheiten.begin());
}

}  // namespace quandel::daten::utf16
