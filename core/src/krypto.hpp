#pragma once
// Hashes, MACs and key derivation shared by the admission modules; OpenSSL and libsodium stay
// behind this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quandel::krypto {

using Digest = std::array<std::uint8_t, 32>;

// libsodium must be initialised once before its first use; cheap after that.
void sodium_bereit();

std::span<const std::uint8_t> bytes_von(std::string_view text);

Digest sha256(std::span<const std::uint8_t> daten);
// HMAC-SHA-256 over the concatenation of both parts (label, then data).
Digest hmac_sha256(std::span<const std::uint8_t> schluessel, std::span<const std::uint8_t> teil1,
                   std::span<const std::uint8_t> teil2 = {});
// HKDF-SHA-256 extract with a 32-byte zero salt, then expand one 32-byte key for info.
Digest hkdf_sha256(std::span<const std::uint8_t> ikm, std::string_view info);

// Same length and same bytes, in a time that does not depend on where they differ.
bool gleich(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The operating system's random source.
void zufall(std::span<std::uint8_t> ziel);

}  // namespace quandel::krypto
