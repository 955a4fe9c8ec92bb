#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding), used by the update signature
// and the certificate file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::base64 {

std::string kodieren(std::span<const std::uint8_t> daten);

// Strict reading: non-empty, a multiple of 4 long, at most two "=" and only at the end, nothing
// outside the alphabet (no blanks, no line breaks). Bits a shortened last group leaves over are
// ignored. Anything else gives none.
std::optional<std::vector<std::uint8_t>> dekodieren(std::string_view text);

}  // namespace quandel::base64
