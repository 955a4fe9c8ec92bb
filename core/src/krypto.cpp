/*
 * Computes SHA-256, HMAC-SHA-256 and HKDF-SHA-256 through OpenSSL, and compares and draws bytes
 * through libsodium. Each OpenSSL function builds its own context per call, chains its steps with
 * && so that the first failure skips the rest, and passes the outcome to pruefe, which throws
 * before an unfinished digest could be returned. The libsodium functions call sodium_bereit
 * themselves, so callers have no set-up order to keep.
 */
#include "krypto.hpp"

#include "basis/openssl.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <stdexcept>

namespace quandel::krypto {

namespace {

// These operations fail only when OpenSSL itself is broken (out of memory, missing provider);
// there is no sensible result to give back, so that ends the process rather than yielding wrong keys.
void pruefe(bool ok, const char* was) {
  if (!ok) {
    throw std::runtime_error(std::string("OpenSSL: ") + was);
  }
}

}  // namespace

void sodium_bereit() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls only test the stored result. sodium_init gives 0 on the first success and 1 when the
  // library was already set up, hence the test for >= 0.
  static const int ergebnis = sodium_init();
  pruefe(ergebnis >= 0, "sodium_init");
}

std::span<const std::uint8_t> bytes_von(std::string_view text) {
  // The span borrows the text's memory and copies nothing, so it must not outlive the string
  // behind the view.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Digest sha256(std::span<const std::uint8_t> daten) {
  Digest d{};
  basis::MdCtxGriff ctx(EVP_MD_CTX_new());
  unsigned int laenge = 0;
  pruefe(ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
             EVP_DigestUpdate(ctx.get(), daten.data(), daten.size()) == 1 &&
             EVP_DigestFinal_ex(ctx.get(), d.data(), &laenge) == 1 && laenge == d.size(),
         "SHA-256");
  return d;
}

Digest hmac_sha256(std::span<const std::uint8_t> schluessel, std::span<const std::uint8_t> teil1,
                   std::span<const std::uint8_t> teil2) {
  Digest d{};
  basis::MacGriff mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  pruefe(mac != nullptr, "HMAC holen");
  basis::MacCtxGriff ctx(EVP_MAC_CTX_new(mac.get()));
  // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char*. The
  // parameter only points at it, so it has to live until EVP_MAC_init has read it; the length 0
  // there means "measure the string".
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0), OSSL_PARAM_construct_end()};
  std::size_t laenge = 0;
  pruefe(ctx && EVP_MAC_init(ctx.get(), schluessel.data(), schluessel.size(), params) == 1 &&
             EVP_MAC_update(ctx.get(), teil1.data(), teil1.size()) == 1 &&
             EVP_MAC_update(ctx.get(), teil2.data(), teil2.size()) == 1 &&
             EVP_MAC_final(ctx.get(), d.data(), &laenge, d.size()) == 1 && laenge == d.size(),
         "HMAC-SHA-256");
  return d;
}

Digest hkdf_sha256(std::span<const std::uint8_t> ikm, std::string_view info) {
  Digest d{};
  const std::array<std::uint8_t, 32> salt{};
  basis::PkeyCtxGriff ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  // Goes in as the room in d and comes back as the number of bytes written, so it must hold 32
  // before the derive call.
  std::size_t laenge = d.size();
  pruefe(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
             EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), salt.size()) == 1 &&
             EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) == 1 &&
             EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                         static_cast<int>(info.size())) == 1 &&
             EVP_PKEY_derive(ctx.get(), d.data(), &laenge) == 1 && laenge == d.size(),
         "HKDF-SHA-256");
  return d;
}

bool gleich(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  sodium_bereit();
  // sodium_memcmp takes one length for both sides, so unequal sizes have to be turned away first
  // or it would read past the shorter one.
  if (a.size() != b.size()) {
    return false;
  }
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void zufall(std::span<std::uint8_t> ziel) {
  sodium_bereit();
  randombytes_buf(ziel.data(), ziel.size());
}

}  // namespace quandel::krypto
