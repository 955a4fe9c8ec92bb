#pragma once
// SHA-256 over a stream of bytes and the small text forms the data-channel report lines share.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quandel::daten {

// Running SHA-256; fertig() may be called once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void dazu(std::span<const std::uint8_t> bytes);
  // Lower-case hex, 64 characters.
  std::string fertig_hex();

 private:
  struct Kontext;
  std::unique_ptr<Kontext> k_;
};

std::string hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);
// The first 8 hex characters of the SHA-256.
std::string sha8(std::span<const std::uint8_t> bytes);
std::string sha8(std::string_view text);
// The first 8 characters of a digest text; "-" when it is shorter.
std::string kurz_hash(std::string_view digest);
// Bytes as MiB with one decimal; "-" when absent.
std::string mb(std::optional<std::uint64_t> bytes);
// " t_utc=HH:MM:SS.mmm", the tail of every data-channel report line.
std::string zeitfeld();
// Peak resident memory of the process in bytes; none when unknown.
std::optional<std::uint64_t> rss_spitze_bytes();

}  // namespace quandel::daten
