/*
 * Rounds by half the shorter side: 100 by 40 gets radius 20, a square becomes a circle.
 */
#include "gestaltung/kapsel.hpp"

#include <algorithm>

namespace telvarin::ansichten {

QPainterPath kapselform(const QRectF& r) {
  QPainterPath pfad;
  const double radius = std::min(r.width(), r.height()) / 2;
  pfad.addRoundedRect(r, radius, radius);
  return pfad;
}

}  // namespace telvarin::ansichten
