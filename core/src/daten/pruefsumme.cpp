/*
 * Computes SHA-256 over data that comes in pieces or at once, and formats values for report lines.
 * A digest object is fed through dazu and closed with fertig_hex; the one-shot functions run that
 * same sequence on a fresh object, and the short forms cut its hex text.
 */
#include "quandel/daten/pruefsumme.hpp"

#include "basis/openssl.hpp"
#include "quandel/protokoll.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <chrono>
#include <stdexcept>

namespace quandel::daten {

struct Sha256::Kontext {
  basis::MdCtxGriff ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : k_(std::make_unique<Kontext>()) {
  // Only allocation can fail here; without a digest nothing of a transfer can be checked.
  if (!k_->ctx || EVP_DigestInit_ex(k_->ctx.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::dazu(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(k_->ctx.get(), bytes.data(), bytes.size());
}

// Call it once and last: after the final step the context takes no more data without a new init.
// SHA-256 sets n to 32, which makes 64 characters.
std::string Sha256::fertig_hex() {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(k_->ctx.get(), d.data(), &n);
  return hex(std::span(d.data(), n));
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // High half first: 0x4F becomes "4f".
    out.push_back(ziffern[b >> 4]);
    out.push_back(ziffern[b & 15]);
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 s;
  s.dazu(bytes);
  return s.fertig_hex();
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha8(std::span<const std::uint8_t> bytes) { return sha256_hex(bytes).substr(0, 8); }
std::string sha8(std::string_view text) { return sha256_hex(text).substr(0, 8); }

// Anything under 8 characters, also an empty digest, gives "-".
std::string kurz_hash(std::string_view digest) {
  return digest.size() < 8 ? std::string("-") : std::string(digest.substr(0, 8));
}

std::string mb(std::optional<std::uint64_t> bytes) {
  if (!bytes) return "-";
  // 1'572'864 bytes print as "1.5".
  return fmt::format("{:.1f}", static_cast<double>(*bytes) / 1048576.0);
}

std::string zeitfeld() { return " t_utc=" + protokoll::uhr_utc(std::chrono::system_clock::now()); }

// The peak of the whole process so far, so it does not fall when memory is given back. A failed
// call gives none.
std::optional<std::uint64_t> rss_spitze_bytes() {
  rusage r{};
  if (getrusage(RUSAGE_SELF, &r) != 0 || r.ru_maxrss < 0) return std::nullopt;
  return static_cast<std::uint64_t>(r.ru_maxrss) * 1024u;  // Linux reports KiB
}

}  // namespace quandel::daten
