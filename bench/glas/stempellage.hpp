#pragma once
// Where the reader finds the stamp (stempel.hpp) on the viewer's screen, and the stamp read from
// pixels there: at the writer's place (a viewer that shows the host's screen 1:1, or scaled to 1920
// wide), or wherever a viewer shows it scaled into a part of its window, found once in a grab.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "stempel.hpp"

namespace glas {

// The stamp's size on a screen w pixels wide (the writer's rule).
inline int gross(int w, int v) { return w > 1920 ? v * w / 1920 : v; }

// The sample points: the middle of each block column and of the two rows of blocks, in screen
// pixels.
struct Lage {
  std::array<int, kBits> spalte{};
  int oben = 0, unten = 0;
};

// The writer's place on a screen w pixels wide.
Lage lage_eins_zu_eins(int w);

// The stamp of a host 1920 wide shown scaled by s, its left upper corner at (x0, y0).
Lage lage_skaliert(double x0, double y0, double s);

// The stamp in BGRA pixels px (breite pixels a row, the screen's pixel (x0, y0) first) at the
// sample points of l; false when it is not whole.
bool stempel_aus(const std::uint8_t* px, std::size_t breite, const Lage& l, int x0, int y0, std::uint32_t& wert);

// The place of the stamp in a grab of a screen w x h (BGRA), shown at any scale from 0.3 to 1.6 of
// a host 1920 wide, whose value lies in the ten seconds before jetzt (the clock both share: a
// place a block off reads a whole stamp too, of another value); none when it shows no such stamp.
std::optional<Lage> lage_suchen(const std::uint8_t* px, int w, int h, std::uint32_t jetzt);

}  // namespace glas
