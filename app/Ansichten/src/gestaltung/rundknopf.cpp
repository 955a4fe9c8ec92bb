/*
 * Paints the whole button itself in order: disc, disabled border, focus ring, then the symbol on
 * top. The colours are settled before anything is drawn, and the disabled state is tested before
 * the pressed one.
 */
#include "gestaltung/rundknopf.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/fokusring.hpp"

#include <QPainter>

#include <algorithm>

namespace telvarin::ansichten {

void Rundknopf::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double seite = std::min(width(), height());
  // Centres the disc on the shorter side with one pixel free around it: a 50 by 30 button gets a
  // disc 28 across, starting at x 11, y 1.
  const QRectF scheibe((width() - seite) / 2 + 1, (height() - seite) / 2 + 1, seite - 2, seite - 2);
  QColor grund = Farbwelt::farbe(Farbwelt::akzent(), this);
  QColor zeichen = Qt::white;
  if (!isEnabled()) {
    grund = Farbwelt::farbe(Farbwelt::flaeche(), this);
    zeichen = Farbwelt::farbe(Farbwelt::label3(), this);
  } else if (isDown()) {
    grund = grund.darker(115);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(grund);
  p.drawEllipse(scheibe);
  if (!isEnabled()) {
    p.setPen(QPen(Farbwelt::farbe(Farbwelt::haarlinie(), this), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(scheibe.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (fokusringZeigen(*this)) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), this);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(scheibe.adjusted(-0.25, -0.25, 0.25, 0.25));
  }
  p.setPen(zeichen);
  p.setFont(font());
  p.drawText(scheibe, Qt::AlignCenter, text());
}

}  // namespace telvarin::ansichten
