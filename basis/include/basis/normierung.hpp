#pragma once
// How typed secrets and words are cleaned before use. Texts are UTF-8; a byte that does not start
// a valid sequence counts as a character of its own that is never white space.

#include <optional>
#include <string>
#include <string_view>

namespace basis::normierung {

// The Unicode White_Space property.
bool ist_leerraum(char32_t c);
// White space plus the zero-width characters U+200B, U+200C, U+200D and U+FEFF.
bool ist_trenner(char32_t c);

// Without white space at both ends (zero-width characters stay).
std::string_view trimme_leerraum(std::string_view s);
// Without any separator.
std::string normiere_sitzungspasswort(std::string_view s);
// Without separators at start and end; separators inside stay.
std::string normiere_festes_passwort(std::string_view s);
// A device number: nine ASCII digits once every separator is gone (so "123 456 789" counts);
// none for anything else. Longer texts are refused before they are looked at.
std::optional<std::string> geraetenummer(std::string_view s);

// Whether s is well-formed UTF-8.
bool ist_gueltiges_utf8(std::string_view s);

// Appends the UTF-8 form of a code point (the caller gives a valid one).
void utf8_anhaengen(std::string& out, char32_t c);

// Number of characters (not bytes).
std::size_t zeichenzahl(std::string_view s);

// Calls f(character, its bytes) for each character of s in order.
template <class F>
void je_zeichen(std::string_view s, F&& f);

namespace detail {
// Decodes the character at s[pos]; gives the character and its byte length (at least 1).
std::pair<char32_t, std::size_t> zeichen_bei(std::string_view s, std::size_t pos);
}  // namespace detail

template <class F>
void je_zeichen(std::string_view s, F&& f) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto [c, n] = detail::zeichen_bei(s, pos);
    f(c, s.substr(pos, n));
    pos += n;
  }
}

}  // namespace basis::normierung
