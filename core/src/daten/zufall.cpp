/*
 * Makes the byte stream by stepping a 64-bit state and mixing a copy of it.
 */
#include "daten/zufall.hpp"

#include <algorithm>

namespace quandel::daten {

std::uint64_t Zufall::naechster() {
  zustand_ += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = zustand_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Zufall::fuellen(std::span<std::uint8_t> puffer) {
  std::size_t i = 0;
  while (i < puffer.size()) {
    // Twelve bytes take two values and lose half of the second, so splitting a fill off a multiple
    // of 8 changes what follows.
    const auto w = naechster();
    const std::size_t n = std::min<std::size_t>(8, puffer.size() - i);
    for (std::size_t b = 0; b < n; ++b) puffer[i + b] = static_cast<std::uint8_t>(w >> (8 * b));
    i += n;
  }
}

}  // namespace quandel::daten
