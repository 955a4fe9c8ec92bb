/*
 * Runs one side of a SPAKE2 exchange over edwards25519 with libsodium. starten hashes the password
 * to the scalar w_, draws the secret scalar x_ and builds the message for the peer; beenden takes
 * the peer's message, strips its password part and hashes the whole exchange into the shared
 * secret. The two sides must take opposite Seite values and name the same identitaet_a and
 * identitaet_b. Different passwords raise no error here: each side just ends up with a different
 * secret.
 */
#include "quandel/zugang/spake2.hpp"

#include "krypto.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <vector>

namespace quandel::spake2 {

namespace {

using Punkt = std::array<std::uint8_t, 32>;

// RFC 9382, edwards25519.
constexpr Punkt punkt_m = {0xd0, 0x48, 0x03, 0x2c, 0x6e, 0xa0, 0xb6, 0xd6, 0x97, 0xdd, 0xc2,
                           0xe8, 0x6b, 0xda, 0x85, 0xa3, 0x3a, 0xda, 0xc9, 0x20, 0xf1, 0xbf,
                           0x18, 0xe1, 0xb0, 0xc6, 0xd1, 0x66, 0xa5, 0xce, 0xcd, 0xaf};
constexpr Punkt punkt_n = {0xd3, 0xbf, 0xb5, 0x18, 0xf4, 0x4f, 0x34, 0x30, 0xf2, 0x9d, 0x0c,
                           0x92, 0xaf, 0x50, 0x38, 0x65, 0xa1, 0xed, 0x32, 0x81, 0xdc, 0x69,
                           0xb3, 0x5d, 0xd8, 0x68, 0xba, 0x85, 0xf8, 0x86, 0xc4, 0xab};

Fehler fehler(std::string text) { return Fehler{std::move(text), std::nullopt}; }

// The 8-byte little-endian length keeps neighbouring fields apart: "ab", "c" and "a", "bc" give
// different input to the hash. A length of 300 (0x012c) is written as 2c 01 and six zero bytes.
void laenge_anhaengen(std::vector<std::uint8_t>& tt, std::span<const std::uint8_t> teil) {
  std::uint64_t n = teil.size();
  for (int i = 0; i < 8; ++i) {
    tt.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  tt.insert(tt.end(), teil.begin(), teil.end());
}

}  // namespace

Spake2::~Spake2() {
  sodium_memzero(w_.data(), w_.size());
  sodium_memzero(x_.data(), x_.size());
}

Ergebnis<Spake2> Spake2::starten(Seite seite, std::span<const std::uint8_t> passwort, std::string_view identitaet_a,
                                 std::string_view identitaet_b, const basis::Zufallsquelle& zufall) {
  krypto::sodium_bereit();
  Spake2 s;
  s.seite_ = seite;
  s.identitaet_a_ = identitaet_a;
  s.identitaet_b_ = identitaet_b;

  std::array<std::uint8_t, crypto_hash_sha512_BYTES> breit{};
  crypto_hash_sha512(breit.data(), passwort.data(), passwort.size());
  crypto_core_ed25519_scalar_reduce(s.w_.data(), breit.data());

  // 64 uniform bytes reduced modulo the order give a scalar without measurable bias.
  if (zufall) {
    zufall(breit);
  } else {
    krypto::zufall(breit);
  }
  crypto_core_ed25519_scalar_reduce(s.x_.data(), breit.data());
  sodium_memzero(breit.data(), breit.size());

  Punkt x_g{};
  Punkt w_mal{};
  if (crypto_scalarmult_ed25519_base_noclamp(x_g.data(), s.x_.data()) != 0) {
    return fehler("Zufallsskalar ist null");
  }
  // The message is x*G plus w times the sender's own point, M for side A and N for side B. beenden
  // picks the point by the peer's side to take the same term away again.
  const Punkt& eigener_punkt = seite == Seite::A ? punkt_m : punkt_n;
  if (crypto_scalarmult_ed25519_noclamp(w_mal.data(), s.w_.data(), eigener_punkt.data()) != 0) {
    return fehler("Passwortskalar ist null");
  }
  s.nachricht_[0] = static_cast<std::uint8_t>(seite);
  crypto_core_ed25519_add(s.nachricht_.data() + 1, x_g.data(), w_mal.data());
  return s;
}

Ergebnis<Geheimnis> Spake2::beenden(std::span<const std::uint8_t> fremd) const {
  krypto::sodium_bereit();
  if (fremd.size() != nachricht_laenge) {
    return fehler(fmt::format("Nachricht hat {} Bytes, erwartet {}", fremd.size(), nachricht_laenge));
  }
  const Seite andere = seite_ == Seite::A ? Seite::B : Seite::A;
  if (fremd[0] != static_cast<std::uint8_t>(andere)) {
    return fehler("falsches Seitenbyte");
  }
  const std::uint8_t* element = fremd.data() + 1;
  if (crypto_core_ed25519_is_valid_point(element) != 1) {
    return fehler("kein gültiger Gruppenpunkt");
  }

  // Remove the peer's password blinding, then multiply by h*x.
  const Punkt& fremder_punkt = andere == Seite::A ? punkt_m : punkt_n;
  Punkt w_mal{};
  Punkt t{};
  Punkt k{};
  // The cofactor 8 as a little-endian scalar.
  std::array<std::uint8_t, 32> acht{8};
  std::array<std::uint8_t, 32> hx{};
  if (crypto_scalarmult_ed25519_noclamp(w_mal.data(), w_.data(), fremder_punkt.data()) != 0) {
    return fehler("Passwortskalar ist null");
  }
  crypto_core_ed25519_sub(t.data(), element, w_mal.data());
  crypto_core_ed25519_scalar_mul(hx.data(), acht.data(), x_.data());
  // Fails when t is the neutral element, as when the peer sent nothing but its w-multiple;
  // otherwise the secret would not depend on x_.
  const int rc = crypto_scalarmult_ed25519_noclamp(k.data(), hx.data(), t.data());
  sodium_memzero(hx.data(), hx.size());
  if (rc != 0) {
    return fehler("gemeinsames Element ist das neutrale Element");
  }

  // Both sides must hash A's message before B's, whoever computes, or their secrets would differ.
  std::span<const std::uint8_t> nachricht_a = seite_ == Seite::A ? std::span<const std::uint8_t>(nachricht_) : fremd;
  std::span<const std::uint8_t> nachricht_b = seite_ == Seite::A ? fremd : std::span<const std::uint8_t>(nachricht_);
  std::vector<std::uint8_t> tt;
  // Room for six length prefixes and all six fields, so tt never reallocates and leaves copies of
  // k and w_ in freed memory that the wipe below does not reach.
  tt.reserve(6 * 8 + identitaet_a_.size() + identitaet_b_.size() + 2 * nachricht_laenge + 64);
  laenge_anhaengen(tt, krypto::bytes_von(identitaet_a_));
  laenge_anhaengen(tt, krypto::bytes_von(identitaet_b_));
  laenge_anhaengen(tt, nachricht_a);
  laenge_anhaengen(tt, nachricht_b);
  laenge_anhaengen(tt, k);
  laenge_anhaengen(tt, w_);
  Geheimnis g = krypto::sha256(tt);
  sodium_memzero(tt.data(), tt.size());
  sodium_memzero(k.data(), k.size());
  return g;
}

}  // namespace quandel::spake2
