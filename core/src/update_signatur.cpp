/*
 * Checks a base64 Ed25519 signature over a block of data. pruefen uses the built-in key and
 * pruefen_mit any given one. Input is decoded and the key tested for being a curve point before
 * libsodium verifies, so malformed input and a mismatch give different errors.
 */
#include "quandel/update_signatur.hpp"

#include "base64.hpp"
#include "basis/openssl.hpp"
#include "krypto.hpp"
#include "basis/normierung.hpp"

#include <openssl/bn.h>
#include <sodium.h>

namespace quandel::update_signatur {

const Schluessel update_schluessel = {0x62, 0xc6, 0x9e, 0x53, 0x86, 0x7d, 0x25, 0x28, 0x0f, 0x20, 0x98,
                                      0x9b, 0x59, 0x11, 0x94, 0x6b, 0xbd, 0x3c, 0xc9, 0x1d, 0xf3, 0x58,
                                      0xcb, 0x55, 0x2a, 0xb6, 0x94, 0xbe, 0xde, 0xac, 0x30, 0xf9};

std::string_view text(Fehler f) {
  switch (f) {
    case Fehler::Unlesbar: return "Signatur unlesbar (kein base64 oder nicht 64 Bytes)";
    case Fehler::PasstNicht: return "Signatur passt nicht zu den Daten";
  }
  return {};
}

namespace {

using Bn = basis::BignumGriff;

// Whether the 32 bytes decompress to a point of edwards25519: with y taken modulo p,
// x^2 = (y^2 - 1) / (d*y^2 + 1) must have a root. Order and canonical form are left to the strict
// verification, which refuses small-order and non-canonical keys.
bool ist_kurvenpunkt(const Schluessel& k) {
  std::array<std::uint8_t, 32> be{};
  // The key stores y with the lowest byte first, while BN_bin2bn expects the highest first.
  for (std::size_t i = 0; i < 32; ++i) {
    be[i] = k[31 - i];
  }
  // The top bit is the sign of x and not part of y.
  be[0] &= 0x7F;
  basis::BnCtxGriff ctx(BN_CTX_new());
  Bn p(BN_new()), d(BN_new()), y(BN_bin2bn(be.data(), 32, nullptr)), y2(BN_new()), u(BN_new()), v(BN_new()),
      vinv(nullptr), q(BN_new()), eins(BN_new());
  BIGNUM* p_roh = p.get();
  BIGNUM* d_roh = d.get();
  // The chain computes u = y^2 - 1 and v = d*y^2 + 1 modulo p. A failed allocation or operation
  // stops it and counts as no point, so an error leads to refusal.
  if (!ctx || !p || !d || !y || !y2 || !u || !v || !q || !eins ||
      BN_dec2bn(&p_roh, "57896044618658097711785492504343953926634992332820282019728792003956564819949") == 0 ||
      BN_dec2bn(&d_roh, "37095705934669439343138083508754565189542113879843219016388785533085940283555") == 0 ||
      BN_one(eins.get()) != 1 || BN_nnmod(y.get(), y.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_sub(u.get(), y2.get(), eins.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_add(v.get(), v.get(), eins.get(), p.get(), ctx.get()) != 1) {
    return false;
  }
  // Returns null if v has no inverse, which also means refusal.
  vinv.reset(BN_mod_inverse(nullptr, v.get(), p.get(), ctx.get()));
  if (!vinv || BN_mod_mul(q.get(), u.get(), vinv.get(), p.get(), ctx.get()) != 1) {
    return false;
  }
  // p is prime, so a Kronecker symbol of 1 means a square root exists. Zero has the root 0 but the
  // symbol 0, hence its own test.
  return BN_is_zero(q.get()) || BN_kronecker(q.get(), p.get(), ctx.get()) == 1;
}

}  // namespace

Ergebnis pruefen_mit(const Schluessel& schluessel, std::span<const std::uint8_t> daten, std::string_view signatur) {
  krypto::sodium_bereit();
  const auto roh = base64::dekodieren(basis::normierung::trimme_leerraum(signatur));
  // The length must be checked before verification, which reads a fixed number of bytes from roh.
  // A key that is no curve point is reported as Unlesbar too.
  if (!roh || roh->size() != crypto_sign_ed25519_BYTES || !ist_kurvenpunkt(schluessel)) {
    return Fehler::Unlesbar;
  }
  if (crypto_sign_ed25519_verify_detached(roh->data(), daten.data(), daten.size(), schluessel.data()) != 0) {
    return Fehler::PasstNicht;
  }
  return {};
}

Ergebnis pruefen(std::span<const std::uint8_t> daten, std::string_view signatur) {
  return pruefen_mit(update_schluessel, daten, signatur);
}

}  // namespace quandel::update_signatur
