#pragma once
// The pure rules of the input views: where a point of the view lies in the aspect-fitted picture,
// which key codes travel as they are, and the modifier mask of an X modifier state.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "disp.h"
#include "eingabe/tastatur.hpp"

namespace shim::disp {

struct NormPunkt {
  double nx = 0;
  double ny = 0;
};

// The point (x, y) of a w x h view (pixels from its top-left corner) as 0..1 of the picture fitted
// and centred in it, with the picture's aspect (the view's own when it is 0 or less). Outside the
// picture: none, or with klemmen the nearest point of the picture. None for an empty view.
inline std::optional<NormPunkt> abbilden(double x, double y, double w, double h, double seitenverhaeltnis,
                                         bool klemmen) {
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const double a = seitenverhaeltnis > 0 ? seitenverhaeltnis : w / h;
  double bild_w = w, bild_h = w / a;
  if (h < w / a) {  // bars left and right
    bild_w = h * a;
    bild_h = h;
  }
  NormPunkt p{(x - (w - bild_w) / 2) / bild_w, (y - (h - bild_h) / 2) / bild_h};
  if (klemmen) return NormPunkt{std::clamp(p.nx, 0.0, 1.0), std::clamp(p.ny, 0.0, 1.0)};
  if (!(p.nx >= 0 && p.nx <= 1 && p.ny >= 0 && p.ny <= 1)) return std::nullopt;
  return p;
}

// The desktop's virtual key code when it is one of the keys that travel as codes, else -1.
inline std::int32_t taste_behalten(int virtuell) {
  switch (virtuell) {
    case QUANDEL_TASTE_ZEILENENDE:
    case QUANDEL_TASTE_TAB:
    case QUANDEL_TASTE_RUECKTASTE:
    case QUANDEL_TASTE_ESCAPE:
    case QUANDEL_TASTE_ENTER:
    case QUANDEL_TASTE_LINKS:
    case QUANDEL_TASTE_RECHTS:
    case QUANDEL_TASTE_RUNTER:
    case QUANDEL_TASTE_HOCH: return virtuell;
    default: return -1;
  }
}

inline std::int32_t modifier_maske(std::uint16_t x_zustand) {
  namespace t = shim::tastatur;
  std::int32_t m = 0;
  if (x_zustand & t::kXShift) m |= QUANDEL_MOD_SHIFT;
  if (x_zustand & t::kXControl) m |= QUANDEL_MOD_CONTROL;
  if (x_zustand & t::kXMod1) m |= QUANDEL_MOD_OPTION;
  if (x_zustand & t::kXMod4) m |= (QUANDEL_MOD_COMMAND | QUANDEL_MOD_KUERZEL);
  return m;
}

}  // namespace shim::disp
