#pragma once
// Whether a viewer's X screen shows a picture in four coloured quadrants (the four-colour client of
// a test desktop), checked on a grid over the part of the screen the picture fills: a picture cut,
// shrunk or turned puts grid points into the wrong colour.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "bildschirm.hpp"
#include "warten.hpp"

namespace testsupport {

// A part of the screen: where a picture is shown.
struct Flaeche {
  int x = 0, y = 0, w = 0, h = 0;
};

// The part of a screen of schirm_w x schirm_h a picture of bild_w x bild_h fills, centred with its
// aspect kept (bars beside or above it).
inline Flaeche eingepasst(int schirm_w, int schirm_h, int bild_w, int bild_h) {
  Flaeche f{0, 0, schirm_w, schirm_h};
  if (bild_w * schirm_h > bild_h * schirm_w)
    f.h = schirm_w * bild_h / bild_w;
  else
    f.w = schirm_h * bild_w / bild_h;
  f.x = (schirm_w - f.w) / 2;
  f.y = (schirm_h - f.h) / 2;
  return f;
}

// The share of grid points of f on a screen of schirm_w x schirm_h off the colour of their quadrant
// (farben 0xRRGGBB: top left, top right, bottom left, bottom right); points near the middle lines
// and the edges, where edges blur and the pointer is drawn, left out. 1 when the screen cannot be
// read.
inline double vierfarben_abweichung(test::Bildschirm& s, int schirm_w, int schirm_h,
                                    const std::array<std::uint32_t, 4>& farben, Flaeche f) {
  const auto raster = s.raster(16);
  const int spalten = (schirm_w + 15) / 16;
  if (raster.size() != static_cast<std::size_t>(spalten * ((schirm_h + 15) / 16))) return 1;
  std::size_t gezaehlt = 0, falsch = 0;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const int x = static_cast<int>(i % spalten) * 16 - f.x, y = static_cast<int>(i / spalten) * 16 - f.y;
    if (x < 8 || y < 8 || x >= f.w - 8 || y >= f.h - 8) continue;
    if (std::abs(x - f.w / 2) < 24 || std::abs(y - f.h / 2) < 24) continue;
    const std::uint32_t soll = farben[(x >= f.w / 2 ? 1 : 0) + (y >= f.h / 2 ? 2 : 0)];
    const int bgr[3] = {int(soll & 0xff), int((soll >> 8) & 0xff), int(soll >> 16)};
    ++gezaehlt;
    for (int k = 0; k < 3; ++k)
      if (std::abs(raster[i][k] - bgr[k]) > 24) {
        ++falsch;
        break;
      }
  }
  return gezaehlt == 0 ? 1 : double(falsch) / double(gezaehlt);
}

// Waits up to frist for the share off to fall below 1 %; the last share off.
inline double vierfarben_abwarten(test::Bildschirm& s, int schirm_w, int schirm_h,
                                  const std::array<std::uint32_t, 4>& farben, Flaeche f,
                                  std::chrono::milliseconds frist = std::chrono::seconds(20)) {
  double zuletzt = 1;
  warte_bis(
      [&] {
        zuletzt = vierfarben_abweichung(s, schirm_w, schirm_h, farben, f);
        return zuletzt < 0.01;
      },
      frist, std::chrono::milliseconds(200));
  return zuletzt;
}

}  // namespace testsupport
