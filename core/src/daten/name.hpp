#pragma once
// Cleaning of file names announced by the peer: no path parts, no characters that some file
// system refuses, no device names, at most 120 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::daten::name {

inline constexpr std::size_t max_bytes = 120;

// What follows the last "/" or "\".
std::string_view basisname(std::string_view name);
// Unicode letters and digits, blank and . - _ ( ) [ ].
bool erlaubt(char32_t c);
// Stem and extension (with its dot); the extension starts at the last dot unless that is the first
// character or the extension would be longer than 17 bytes.
struct Teile {
  std::string_view stamm;
  std::string_view endung;
};
Teile teile(std::string_view name);
// Cuts to limit bytes on a character start, keeping the extension.
std::string kappen(std::string_view name, std::size_t limit = max_bytes);
// "a.txt" → "a (n).txt".
std::string kollisions_variante(std::string_view name, unsigned n);
// unix_sekunden names the fallback "empfangen-{}.bin"; none means 0.
std::string entschaerfen_mit(std::string_view name, std::optional<std::int64_t> unix_sekunden);
std::string entschaerfen(std::string_view name);

}  // namespace quandel::daten::name
