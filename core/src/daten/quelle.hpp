#pragma once
// What a file send reads from: an opened file through a 1 MiB buffer, or a seeded synthetic
// stream of pseudo-random bytes for probes.

#include "basis/libc.hpp"
#include "daten/zufall.hpp"
#include "quandel/fehler.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quandel::daten {

class Quelle {
 public:
  // A regular file, opened for reading, with its size; the error names why not.
  static Ergebnis<Quelle> datei(const std::string& pfad);
  static Quelle synthetisch(std::uint64_t saat);

  // The file's size; 0 for a synthetic source (which has no end).
  std::uint64_t groesse() const { return groesse_; }
  // Exactly n bytes: read (an early end of the file is an error) or generated.
  Ergebnis<> fuellen(std::span<std::uint8_t> puffer);

 private:
  struct Offen {
    basis::DateiGriff f;
    std::unique_ptr<std::vector<char>> puffer;  // stays where setvbuf was told it is
  };
  explicit Quelle(std::variant<Offen, Zufall> art, std::uint64_t groesse) : art_(std::move(art)), groesse_(groesse) {}
  std::variant<Offen, Zufall> art_;
  std::uint64_t groesse_ = 0;
};

}  // namespace quandel::daten
