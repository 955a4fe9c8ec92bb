/*
 * Converts between bytes and base64 text by shifting 6-bit groups through a 32-bit buffer. Both
 * directions rest on the one alphabet string, from which the reverse table is built at compile
 * time, so they cannot drift apart.
 */
#include "base64.hpp"

#include <array>

namespace quandel::base64 {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A byte outside the alphabet keeps -1, which dekodieren takes as the sign to refuse the text.
constexpr std::array<std::int8_t, 256> werte_tabelle() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) {
    v = -1;
  }
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}

constexpr auto werte = werte_tabelle();

}  // namespace

std::string kodieren(std::span<const std::uint8_t> daten) {
  std::string aus;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  aus.reserve((daten.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= daten.size(); i += 3) {
    const std::uint32_t n = (daten[i] << 16) | (daten[i + 1] << 8) | daten[i + 2];
    aus += alphabet[(n >> 18) & 63];
    aus += alphabet[(n >> 12) & 63];
    aus += alphabet[(n >> 6) & 63];
    aus += alphabet[n & 63];
  }
  const std::size_t rest = daten.size() - i;
  if (rest > 0) {
    // With the single byte 0x4D left, n is 0x4D0000 and its two upper groups are 19 and 16, which
    // gives "TQ==".
    std::uint32_t n = daten[i] << 16;
    if (rest == 2) {
      n |= daten[i + 1] << 8;
    }
    aus += alphabet[(n >> 18) & 63];
    aus += alphabet[(n >> 12) & 63];
    aus += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    aus += '=';
  }
  return aus;
}

std::optional<std::vector<std::uint8_t>> dekodieren(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t polster = 0;
  while (polster < text.size() && text[text.size() - 1 - polster] == '=') {
    ++polster;
  }
  if (polster > 2) {
    return std::nullopt;
  }
  const std::string_view kern = text.substr(0, text.size() - polster);
  std::vector<std::uint8_t> aus;
  aus.reserve(text.size() / 4 * 3);
  std::uint32_t puffer = 0;
  int bits = 0;
  for (const char c : kern) {
    const std::int8_t v = werte[static_cast<unsigned char>(c)];
    if (v < 0) {
      return std::nullopt;  // "=" inside the text lands here too
    }
    puffer = (puffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Fewer than 8 bits wait before each character, so at most one byte completes here: for "TQ=="
    // 12 bits are held after the Q, the upper 8 give 0x4D and 4 stay behind.
    if (bits >= 8) {
      bits -= 8;
      aus.push_back(static_cast<std::uint8_t>(puffer >> bits));
      puffer &= (1u << bits) - 1;
    }
  }
  return aus;
}

}  // namespace quandel::base64
