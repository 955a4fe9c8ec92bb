/*
 * Decodes UTF-8 strictly and builds text clean-up on the decoded characters, removing separators
 * either at the ends or everywhere. Session passwords and device numbers lose every separator,
 * while fixed passwords keep those between other characters. The functions walk the text through
 * je_zeichen and copy or slice the original bytes, so broken sequences survive the clean-up and
 * have to be found with ist_gueltiges_utf8.
 */
#include "basis/normierung.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace basis::normierung {

namespace detail {

// Requires pos < s.size(). The lead byte sets the length and the first bits, then each
// continuation byte adds six: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
std::pair<char32_t, std::size_t> zeichen_bei(std::string_view s, std::size_t pos) {
  // Invalid sequences come back as U+FFFD of length 1, which is never a separator.
  constexpr std::pair<char32_t, std::size_t> ungueltig{0xFFFD, 1};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    return {b0, 1};
  }
  std::size_t n = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return ungueltig;
  }
  if (pos + n > s.size()) {
    return ungueltig;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      return ungueltig;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms, such as C0 80 for zero, so each character has just one
  // accepted encoding. Surrogates and values past the Unicode range fail too.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return ungueltig;
  }
  return {c, n};
}

}  // namespace detail

bool ist_leerraum(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The zero-width characters and the byte order mark are not whitespace, so trimme_leerraum leaves
// them in place.
bool ist_trenner(char32_t c) { return ist_leerraum(c) || c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF; }

namespace {

// The byte range left when characters matching pred are cut from both ends.
template <class Pred>
std::string_view trimme(std::string_view s, Pred pred) {
  std::size_t anfang = s.size();
  std::size_t ende = 0;
  bool gefunden = false;
  std::size_t pos = 0;
  // One forward pass finds both ends: the start is fixed at the first kept character, the end
  // moves with each one. For " a b " they become 1 and 4, giving "a b".
  je_zeichen(s, [&](char32_t c, std::string_view bytes) {
    if (!pred(c)) {
      if (!gefunden) {
        anfang = pos;
        gefunden = true;
      }
      ende = pos + bytes.size();
    }
    pos += bytes.size();
  });
  return gefunden ? s.substr(anfang, ende - anfang) : std::string_view{};
}

}  // namespace

std::string_view trimme_leerraum(std::string_view s) { return trimme(s, ist_leerraum); }

std::string normiere_sitzungspasswort(std::string_view s) {
  std::string aus;
  je_zeichen(s, [&](char32_t c, std::string_view bytes) {
    if (!ist_trenner(c)) {
      aus += bytes;
    }
  });
  return aus;
}

std::optional<std::string> geraetenummer(std::string_view s) {
  // Nine digits with a separator of at most four bytes between any two of them and at both ends.
  constexpr std::size_t laengste_schreibweise = 9 + 10 * 4;
  // The limit covers the total length, not each gap, and is checked before any text is copied.
  if (s.size() > laengste_schreibweise) return std::nullopt;
  auto nummer = normiere_sitzungspasswort(s);
  // Nine bytes that are all ASCII digits are required, so digits from other scripts fail.
  if (nummer.size() != 9 || !std::all_of(nummer.begin(), nummer.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return nummer;
}

std::string normiere_festes_passwort(std::string_view s) { return std::string(trimme(s, ist_trenner)); }

bool ist_gueltiges_utf8(std::string_view s) {
  bool gueltig = true;
  // The decoder gives a broken sequence as a one-byte U+FFFD; a real U+FFFD has three bytes.
  je_zeichen(s, [&](char32_t c, std::string_view bytes) { gueltig = gueltig && !(c == 0xFFFD && bytes.size() == 1); });
  return gueltig;
}

// Expects a valid code point, as surrogates and too large values are not checked here. 0x20AC
// becomes E2 82 AC.
void utf8_anhaengen(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Counts code points, not bytes or visible characters: a letter followed by a combining accent
// counts as two.
std::size_t zeichenzahl(std::string_view s) {
  std::size_t n = 0;
  je_zeichen(s, [&](char32_t, std::string_view) { ++n; });
  return n;
}

}  // namespace basis::normierung
