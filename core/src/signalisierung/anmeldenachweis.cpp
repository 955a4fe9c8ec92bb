/*
 * Proves that a device holds a private key by signing a challenge, and checks such proofs. The
 * signing side writes its public key with schluessel_hex() and signs with unterschreiben(); the
 * checking side hands both hex texts to pruefen(). Both build the signed bytes with the same
 * text() helper, so a proof holds only for the same challenge and the same spelling of the number.
 * schluessel_zulaessig() narrows public keys to one encoding before OpenSSL parses anything.
 */
#include "quandel/signalisierung/anmeldenachweis.hpp"

#include "basis/openssl.hpp"

#include <openssl/x509.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quandel::anmeldenachweis {

namespace {

using Bytes = std::vector<std::uint8_t>;

// What is signed: a fixed label, so that the signature serves nothing else, then challenge and number.
std::string text(std::string_view herausforderung, std::string_view nummer) {
  return fmt::format("telvarin-anmeldung\n{}\n{}", herausforderung, nummer);
}

std::string hex(const Bytes& b) {
  std::string s;
  s.reserve(2 * b.size());
  for (const auto c : b) s += fmt::format("{:02x}", c);
  return s;
}

// Strict inverse of hex(): an odd length, more than 4096 digits (2048 bytes) or a character
// outside 0-9 and a-f, upper case included, gives none. An empty text gives an empty vector, not
// none, so pruefen() tests for that separately.
std::optional<Bytes> aus_hex(std::string_view s) {
  if (s.size() % 2 != 0 || s.size() > 4096) return std::nullopt;
  Bytes b;
  b.reserve(s.size() / 2);
  const auto ziffer = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hoch = ziffer(s[i]), tief = ziffer(s[i + 1]);
    if (hoch < 0 || tief < 0) return std::nullopt;
    // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
    b.push_back(static_cast<std::uint8_t>(hoch * 16 + tief));
  }
  return b;
}

// The DER form of every P-256 public key named by its curve, uncompressed: SubjectPublicKeyInfo
// with the EC algorithm and the prime256v1 name, then the bit string of the 65-byte point.
constexpr std::string_view p256_vorspann = "3059301306072a8648ce3d020106082a8648ce3d030107034200";
// In hex digits, not bytes: 52 for the prefix and 130 for the point make 182.
constexpr std::size_t p256_laenge = p256_vorspann.size() + 2 * 65;

}  // namespace

// Looks only at the length, the prefix and the point's first byte, where 04 marks an uncompressed
// point. The digits after it are left to aus_hex() and d2i_PUBKEY() in pruefen().
bool schluessel_zulaessig(std::string_view schluessel) {
  return schluessel.size() == p256_laenge && schluessel.starts_with(p256_vorspann) &&
         schluessel.substr(p256_vorspann.size(), 2) == "04";
}

Ergebnis<std::string> schluessel_hex(EVP_PKEY* schluessel) {
  unsigned char* roh = nullptr;
  const int n = i2d_PUBKEY(schluessel, &roh);
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself. The handle takes it
  // over before n is checked, so each return path frees it.
  const basis::Griff<unsigned char, basis::openssl_frei> der(roh);
  if (n <= 0) return Fehler{"öffentlicher Schlüssel nicht lesbar", {}};
  return Ergebnis<std::string>(boost::system::in_place_value, hex(Bytes(der.get(), der.get() + n)));
}

Ergebnis<std::string> unterschreiben(EVP_PKEY* schluessel, std::string_view herausforderung, std::string_view nummer) {
  const auto t = text(herausforderung, nummer);
  basis::MdCtxGriff ctx(EVP_MD_CTX_new());
  std::size_t n = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, schluessel) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(t.data()), t.size()) != 1)
    return Fehler{"Anmeldenachweis nicht unterschreibbar", {}};
  // The call with a null buffer only reported the largest size the signature can have; the second
  // call signs.
  Bytes sig(n);
  if (EVP_DigestSign(ctx.get(), sig.data(), &n, reinterpret_cast<const unsigned char*>(t.data()), t.size()) != 1)
    return Fehler{"Anmeldenachweis nicht unterschreibbar", {}};
  // n now holds the real length. A DER-encoded ECDSA signature varies in size and is often shorter
  // than that maximum, so the unused tail has to go before the hex text is made.
  sig.resize(n);
  return Ergebnis<std::string>(boost::system::in_place_value, hex(sig));
}

bool pruefen(std::string_view schluessel, std::string_view nachweis, std::string_view herausforderung,
             std::string_view nummer) {
  // Decided on the text alone: a key of another group or with explicit parameters costs no parsing
  // and no curve arithmetic.
  if (!schluessel_zulaessig(schluessel)) return false;
  const auto der = aus_hex(schluessel);
  const auto sig = aus_hex(nachweis);
  if (!der || !sig || der->empty() || sig->empty()) return false;
  const unsigned char* p = der->data();
  basis::PkeyGriff pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())));
  // d2i_PUBKEY moves p past what it has read, so a p that is not at the end means extra bytes
  // after the key.
  if (!pkey || p != der->data() + der->size() || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_EC) return false;
  const auto t = text(herausforderung, nummer);
  basis::MdCtxGriff ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify answers 1 only for a matching signature; a mismatch and an error give other
  // values, and both count as false.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), reinterpret_cast<const unsigned char*>(t.data()),
                          t.size()) == 1;
}

}  // namespace quandel::anmeldenachweis
