#pragma once
// Small helpers shared by the admission tests: hex literals, a scratch folder, fixed randomness.

#include "basis/zufall.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testhilfe {

inline std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> aus;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    aus.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return aus;
}

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A fresh folder under the system's temporary folder, removed with everything in it.
class Ordner {
 public:
  Ordner() {
    std::string muster = (std::filesystem::temp_directory_path() / "telvarin-test-XXXXXX").string();
    if (::mkdtemp(muster.data()) == nullptr) {
      throw std::runtime_error("mkdtemp");
    }
    pfad_ = muster;
  }
  Ordner(const Ordner&) = delete;
  Ordner& operator=(const Ordner&) = delete;
  ~Ordner() {
    std::error_code ec;
    std::filesystem::permissions(pfad_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(pfad_, ec);
  }
  const std::filesystem::path& pfad() const { return pfad_; }
  std::filesystem::path operator/(std::string_view name) const { return pfad_ / name; }

 private:
  std::filesystem::path pfad_;
};

// Deterministic bytes: a counter run through a simple mixer, seeded per source.
inline basis::Zufallsquelle fester_zufall(std::uint64_t saat) {
  return [zustand = saat](std::span<std::uint8_t> ziel) mutable {
    for (auto& b : ziel) {
      zustand = zustand * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<std::uint8_t>(zustand >> 56);
    }
  };
}

// Hands out the given bytes in order (and fails the test run when they run out).
inline basis::Zufallsquelle folge(std::vector<std::uint8_t> werte) {
  return [werte = std::move(werte), pos = std::size_t{0}](std::span<std::uint8_t> ziel) mutable {
    for (auto& b : ziel) {
      if (pos >= werte.size()) {
        throw std::runtime_error("Zufallsfolge erschöpft");
      }
      b = werte[pos++];
    }
  };
}

inline std::string hex_von(std::span<const std::uint8_t> b) {
  static constexpr char z[] = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += z[x >> 4];
    s += z[x & 15];
  }
  return s;
}

}  // namespace testhilfe
