#pragma once
// A screenshot as tests read it: R, G, B row by row, from a binary PPM as grim writes it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test {

using Rgb = std::array<std::uint8_t, 3>;

struct Foto {
  int w = 0, h = 0;
  std::vector<Rgb> px;
  const Rgb& at(int x, int y) const { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

// A binary PPM of 8-bit samples; empty when it is not one.
inline Foto ppm_lesen(const std::filesystem::path& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  std::string art;
  int w = 0, h = 0, hoechstwert = 0;
  if (!(datei >> art >> w >> h >> hoechstwert) || art != "P6" || hoechstwert != 255 || w <= 0 || h <= 0) return {};
  datei.get();  // the one blank after the header
  std::vector<char> roh(std::size_t(w) * std::size_t(h) * 3);
  if (!datei.read(roh.data(), std::streamsize(roh.size()))) return {};
  Foto f{w, h, {}};
  for (std::size_t i = 0; i < roh.size(); i += 3)
    f.px.push_back({std::uint8_t(roh[i]), std::uint8_t(roh[i + 1]), std::uint8_t(roh[i + 2])});
  return f;
}

}  // namespace test
