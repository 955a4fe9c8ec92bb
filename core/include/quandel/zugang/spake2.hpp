#pragma once
// SPAKE2 over the edwards25519 group, asymmetric form: side A (the caller) and side B (the
// callee) share a password and two identities and end with the same 32-byte secret, or fail.
//
// Choices both peers must share (frozen by the known-answer test):
// - M and N are the edwards25519 points of RFC 9382 (seeds "edwards25519 point generation seed (M)"
//   and "(N)").
// - The password scalar w is SHA-512 over the password bytes, reduced modulo the group order.
// - A message is 33 bytes: the side byte 'A' or 'B', then the compressed element
//   pA = x*G + w*M (side A) or pB = y*G + w*N (side B).
// - The shared element is K = h*x*(pB - w*N) = h*y*(pA - w*M) with the cofactor h = 8.
// - The secret is SHA-256 over the RFC 9382 transcript: each of identity A, identity B, A's
//   message, B's message, K and w preceded by its length as 8 bytes little-endian.

#include "quandel/fehler.hpp"
#include "basis/zufall.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quandel::spake2 {

inline constexpr std::size_t nachricht_laenge = 33;
using Nachricht = std::array<std::uint8_t, nachricht_laenge>;
using Geheimnis = std::array<std::uint8_t, 32>;

enum class Seite : std::uint8_t { A = 'A', B = 'B' };

class Spake2 {
 public:
  static Ergebnis<Spake2> starten(Seite seite, std::span<const std::uint8_t> passwort, std::string_view identitaet_a,
                                  std::string_view identitaet_b, const basis::Zufallsquelle& zufall = {});

  Spake2(Spake2&&) noexcept = default;
  Spake2& operator=(Spake2&&) noexcept = default;
  Spake2(const Spake2&) = delete;
  Spake2& operator=(const Spake2&) = delete;
  ~Spake2();

  const Nachricht& nachricht() const { return nachricht_; }

  // Refuses a peer message of the wrong length, with the wrong side byte, whose element is not a
  // canonical point of the prime-order group (small-order and mixed points included), or that
  // leads to the neutral element.
  Ergebnis<Geheimnis> beenden(std::span<const std::uint8_t> fremde_nachricht) const;

 private:
  Spake2() = default;

  Seite seite_{Seite::A};
  std::array<std::uint8_t, 32> w_{};
  std::array<std::uint8_t, 32> x_{};
  std::string identitaet_a_;
  std::string identitaet_b_;
  Nachricht nachricht_{};
};

}  // namespace quandel::spake2
