/*
 * Measures and paints the tick box mark. Its side follows the label's font, and corners, tick and
 * pen width are fractions of that side, so the mark scales as a whole.
 */
#include "gestaltung/kaestchen.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/fokusring.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

QSizeF Kaestchen::zeichengroesse() const {
  // A font height of 20 gives a side of 16; a height of 14 would give 11 and is raised to 12.
  const double k = std::max(12.0, std::round(fontMetrics().height() * 0.8));
  return {k, k};
}

void Kaestchen::zeichenMalen(QPainter& p, const QRectF& box) const {
  const double k = box.width();
  const double rund = k * 0.25;
  const Erscheinung e = Farbwelt::erscheinung(this);
  // A locked box is drawn faded, as the platform does.
  p.setOpacity(isEnabled() ? 1.0 : 0.45);
  if (isChecked()) {
    p.setPen(Qt::NoPen);
    p.setBrush(Farbwelt::farbe(Farbwelt::akzent(), e));
    p.drawRoundedRect(box, rund, rund);
    QPainterPath haken;
    haken.moveTo(box.left() + k * 0.24, box.top() + k * 0.52);
    haken.lineTo(box.left() + k * 0.42, box.top() + k * 0.70);
    haken.lineTo(box.left() + k * 0.76, box.top() + k * 0.30);
    p.setPen(QPen(Qt::white, std::max(1.5, k * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(haken);
  } else {
    p.setPen(QPen(Farbwelt::farbe(Farbwelt::Ton{"000000", 0.28, "ffffff", 0.3}, e), 1));
    p.setBrush(Farbwelt::farbe(Farbwelt::Ton{"ffffff", 1, "ffffff", 0.1}, e));
    // Inset by half the pen's width, so the one-pixel border stays inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), rund, rund);
  }
  if (fokusringZeigen(*this)) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), e);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // The two-pixel pen runs 1.5 outside the box, leaving a half-pixel gap; the corner radius
    // grows by the same 1.5 to stay concentric.
    p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), rund + 1.5, rund + 1.5);
  }
}

}  // namespace telvarin::ansichten
