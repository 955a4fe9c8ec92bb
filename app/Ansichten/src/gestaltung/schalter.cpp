/*
 * Measures and paints the switch mark; track, knob and ring all derive from the track's height.
 */
#include "gestaltung/schalter.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/fokusring.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

QSizeF Schalter::zeichengroesse() const {
  // As tall as the label's line, twice as wide as tall less a little.
  const double h = std::max(14.0, std::round(fontMetrics().height() * 0.95));
  // A font height of 20 gives a track 19 high and 33 wide.
  return {std::round(h * 1.75), h};
}

void Schalter::zeichenMalen(QPainter& p, const QRectF& bahn) const {
  QColor grund =
      isChecked() ? Farbwelt::farbe(Farbwelt::bereitgruen(), this) : Farbwelt::farbe(Farbwelt::trennlinie(), this);
  // Strengthens the separator colour's alpha for the off track, capped at 1; the halving for a
  // disabled switch comes after the cap and so still shows.
  if (!isChecked()) grund.setAlphaF(std::min(1.0f, grund.alphaF() * 2.2f));
  if (!isEnabled()) grund.setAlphaF(grund.alphaF() * 0.5f);
  p.setPen(Qt::NoPen);
  p.setBrush(grund);
  p.drawRoundedRect(bahn, bahn.height() / 2, bahn.height() / 2);
  const double d = bahn.height() - 4;
  // The knob keeps two pixels of track around it: on a 33 by 19 track it is 15 across and starts
  // at 2 when off, 16 when on.
  const QRectF knauf(isChecked() ? bahn.right() - 2 - d : bahn.left() + 2, bahn.top() + 2, d, d);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawEllipse(knauf.translated(0, 0.75));
  p.setBrush(Qt::white);
  p.drawEllipse(knauf);
  if (fokusringZeigen(*this)) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), this);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bahn.adjusted(-1, -1, 1, 1), bahn.height() / 2 + 1, bahn.height() / 2 + 1);
  }
}

}  // namespace telvarin::ansichten
