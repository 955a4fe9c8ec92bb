#pragma once
// Whether a block of data carries a valid Ed25519 signature of the update publisher.

#include <boost/system/result.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace quandel::update_signatur {

enum class Fehler { Unlesbar, PasstNicht };

// "Signatur unlesbar (kein base64 oder nicht 64 Bytes)" / "Signatur passt nicht zu den Daten".
std::string_view text(Fehler f);

[[noreturn]] inline void throw_exception_from_error(Fehler f, const boost::source_location&) {
  throw std::runtime_error(std::string(text(f)));
}

using Ergebnis = boost::system::result<void, Fehler>;
using Schluessel = std::array<std::uint8_t, 32>;

// The publisher's key, built in.
extern const Schluessel update_schluessel;

// The signature text is trimmed, then must be strict base64 of exactly 64 bytes; the key must be
// a point of the curve (else Unlesbar). Verification is strict RFC 8032 (canonical scalar, no
// small-order key or commitment); a failure is PasstNicht.
Ergebnis pruefen_mit(const Schluessel& schluessel, std::span<const std::uint8_t> daten, std::string_view signatur);
Ergebnis pruefen(std::span<const std::uint8_t> daten, std::string_view signatur);

}  // namespace quandel::update_signatur
