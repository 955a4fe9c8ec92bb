#include "quandel/daten/utf16.hpp"

#include <algorithm>

namespace quandel::daten::utf16 {
namespace {

constexpr char32_t ersatz = 0xFFFD;

void utf8_anhaengen(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at text[i] and its length in bytes; U+FFFD and 1 for a byte that starts no
// valid sequence (overlong forms and surrogates included).
std::pair<char32_t, std::size_t> utf8_lesen(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return {ersatz, 1};
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto f = static_cast<unsigned char>(text[i + k]);
    if ((f & 0xC0) != 0x80) return {ersatz, 1};
    cp = (cp << 6) | (f & 0x3F);
  }
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {ersatz, 1};
  return {cp, n};
}

}  // namespace

std::vector<char16_t> string_nach_utf16(std::string_view text) {
  std::vector<char16_t> out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = utf8_lesen(text, i);
    i += n;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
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
      utf8_anhaengen(t.text, 0x10000 + ((u - 0xD800) << 10) + (einheiten[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      utf8_anhaengen(t.text, ersatz);
      ++t.ersetzt;
    } else {
      utf8_anhaengen(t.text, u);
    }
  }
  return t;
}

std::size_t bis_nul(std::span<const char16_t> einheiten) {
  return static_cast<std::size_t>(std::find(einheiten.begin(), einheiten.end(), u'\0') - einheiten.begin());
}

}  // namespace quandel::daten::utf16
