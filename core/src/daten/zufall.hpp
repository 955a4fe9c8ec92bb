#pragma once
// A seeded pseudo-random byte source for probes and synthetic send sources: SplitMix64, the same
// bytes for the same seed on every machine.

#include <cstdint>
#include <span>

namespace quandel::daten {

class Zufall {
 public:
  explicit Zufall(std::uint64_t saat) : zustand_(saat) {}
  // One 64-bit value per 8 bytes, little-endian; a last partial step writes only its low bytes.
  // The state carries over to the next call.
  void fuellen(std::span<std::uint8_t> puffer);

 private:
  std::uint64_t naechster();
  std::uint64_t zustand_;
};

}  // namespace quandel::daten
