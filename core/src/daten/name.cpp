/*
 * Reduces an arbitrary name to a plain file name without directories. entschaerfen passes the
 * current time to entschaerfen_mit, which keeps the last path component, decodes it character by
 * character, replaces what erlaubt rejects with '_', then trims, caps and checks for reserved
 * names. The order matters, because replacing, cutting and prefixing can each undo what another
 * step ensured. Helpers returning string_view or Teile point into the caller's text, which must
 * outlive them.
 */
#include "daten/name.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace quandel::daten::name {
namespace {

// Unicode classes without depending on the process's locale.
locale_t utf8_locale() {
  // Created once on first use and kept for the whole process; if newlocale fails it stays 0, and
  // erlaubt then rejects all non-ASCII characters.
  static const locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return l;
}

// Decodes one UTF-8 character at i; an invalid sequence gives U+FFFD over one byte.
char32_t naechstes(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length, e.g. 0xC3 >> 5 is 6, so two bytes; a stray
  // continuation byte gives 0.
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask strips the length bits: for C3 A4 it leaves 3, and the loop makes (3 << 6) | 0x24 =
  // 0xE4.
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto f = static_cast<unsigned char>(s[i + k]);
    if ((f & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (f & 0x3F);
  }
  i += n;
  return c;
}

bool ist_fortsetzung(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Backs up from limit to a character start, so a cut never splits a character: "aä" has three
// bytes, and limit 2 gives 1.
std::size_t zeichenstart_bis(std::string_view s, std::size_t limit) {
  if (limit >= s.size()) return s.size();
  while (limit > 0 && ist_fortsetzung(s[limit])) --limit;
  return limit;
}

std::string_view trimme_punkt_leer(std::string_view s) {
  const auto ist = [](char c) { return c == '.' || c == ' '; };
  while (!s.empty() && ist(s.front())) s.remove_prefix(1);
  while (!s.empty() && ist(s.back())) s.remove_suffix(1);
  return s;
}

// Entries must be upper case, since the stem is upper-cased before the lookup.
constexpr std::array<std::string_view, 26> reserviert = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "LPT0", "LPT1",   "LPT2",    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

}  // namespace

std::string_view basisname(std::string_view name) {
  const auto pos = name.find_last_of("/\\");
  return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

bool erlaubt(char32_t c) {
  switch (c) {
    case ' ':
    case '.':
    case '-':
    case '_':
    case '(':
    case ')':
    case '[':
    case ']': return true;
    default: break;
  }
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // U+FFFD is refused so that undecodable bytes end up as '_'.
  if (c == 0xFFFD || c > 0x10FFFF) return false;
  const locale_t l = utf8_locale();
  return l != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(c), l) != 0;
}

Teile teile(std::string_view name) {
  const auto punkt = name.rfind('.');
  // An ending is the dot plus at most 16 bytes; a leading dot alone, as in ".profile", starts no
  // ending.
  if (punkt == std::string_view::npos || punkt == 0 || name.size() - punkt > 17) return {name, {}};
  return {name.substr(0, punkt), name.substr(punkt)};
}

// Shortens the stem and keeps the ending: "abcdefghij.txt" with limit 10 becomes "abcdef.txt".
std::string kappen(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  const auto [stamm, endung] = teile(name);
  if (!endung.empty() && endung.size() < limit) {
    const auto n = zeichenstart_bis(stamm, limit - endung.size());
    if (n == 0) return "datei" + std::string(endung);
    return std::string(stamm.substr(0, n)) + std::string(endung);
  }
  const auto n = zeichenstart_bis(name, limit);
  if (n == 0) return "datei";
  return std::string(name.substr(0, n));
}

std::string kollisions_variante(std::string_view name, unsigned n) {
  const auto [stamm, endung] = teile(name);
  return fmt::format("{} ({}){}", stamm, n, endung);
}

std::string entschaerfen_mit(std::string_view roh, std::optional<std::int64_t> unix_sekunden) {
  const auto ersatz = [&] {
    // A missing or negative time counts as 0, giving "empfangen-0.bin".
    return fmt::format("empfangen-{}.bin", std::max<std::int64_t>(unix_sekunden.value_or(0), 0));
  };
  const auto basis = basisname(roh);
  std::string sauber;
  for (std::size_t i = 0; i < basis.size();) {
    // naechstes advances i, so start is needed to copy the character's original bytes.
    const std::size_t start = i;
    const char32_t c = naechstes(basis, i);
    if (erlaubt(c))
      sauber.append(basis.substr(start, i - start));
    else
      sauber.push_back('_');
  }
  auto rest = trimme_punkt_leer(sauber);
  if (rest.empty()) return ersatz();
  std::string name = kappen(rest);
  // The cut may leave a dot or space at the end, so trimming is repeated.
  name = std::string(trimme_punkt_leer(name));
  if (name.empty()) return ersatz();
  // Compares without ending, outer spaces or case: "con .txt" yields "CON" and becomes "_con
  // .txt".
  std::string stamm(teile(name).stamm);
  while (!stamm.empty() && stamm.front() == ' ') stamm.erase(0, 1);
  while (!stamm.empty() && stamm.back() == ' ') stamm.pop_back();
  std::transform(stamm.begin(), stamm.end(), stamm.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  if (std::find(reserviert.begin(), reserviert.end(), stamm) != reserviert.end()) name.insert(0, "_");
  // The added underscore can push the name past max_bytes.
  if (name.size() > max_bytes) name = kappen(name);
  return name;
}

std::string entschaerfen(std::string_view name) {
  const auto jetzt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return entschaerfen_mit(name, jetzt);
}

}  // namespace quandel::daten::name
