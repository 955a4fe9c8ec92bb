#pragma once
// What the link's delay programs (verzoegerer.cpp, tunleitung.cpp) report of themselves: how late
// they let the held packets go against their due time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace netz {

// How late the releases were: 10 µs classes up to 100 ms, and the largest.
struct Verspaetung {
  std::array<std::uint64_t, 10'000> klassen{};
  std::uint64_t n = 0;
  double max_us = 0;

  void zaehlen(double us) {
    ++klassen[std::min<std::size_t>(klassen.size() - 1, static_cast<std::size_t>(us / 10))];
    ++n;
    max_us = std::max(max_us, us);
  }
  double quantil(double q) const {
    std::uint64_t summe = 0;
    for (std::size_t i = 0; i < klassen.size(); ++i)
      if ((summe += klassen[i]) > static_cast<std::uint64_t>(q * static_cast<double>(n))) return double(i) * 10;
    return max_us;
  }
  void drucken() const {
    std::printf("VERZOEGERT n=%llu spaet_p50_us=%.0f spaet_p99_us=%.0f spaet_max_us=%.0f\n",
                static_cast<unsigned long long>(n), quantil(0.5), quantil(0.99), max_us);
    std::fflush(stdout);
  }
};

}  // namespace netz
