/*
 * Paints the symbols in logical coordinates on a transparent pixmap of double resolution, so they
 * stay sharp on dense screens.
 */
#include "einstellungen/symbole.hpp"

#include "kern/dockplakette.hpp"

#include <QPainter>

namespace telvarin::ansichten::symbole {

namespace {

QPixmap leer(int groesse) {
  QPixmap p(groesse * 2, groesse * 2);  // drawn at twice the size, shown at the size
  p.setDevicePixelRatio(2);
  p.fill(Qt::transparent);
  return p;
}

}  // namespace

QPixmap lupe(int groesse, const QColor& farbe) {
  QPixmap p = leer(groesse);
  QPainter m(&p);
  m.setRenderHint(QPainter::Antialiasing);
  const double g = groesse;
  // Pen and shape are fractions of the size: at 14 the ring is 7.7 wide and the handle runs from
  // 8.4 to 12.32.
  m.setPen(QPen(farbe, g * 0.12, Qt::SolidLine, Qt::RoundCap));
  m.drawEllipse(QRectF(g * 0.12, g * 0.12, g * 0.55, g * 0.55));
  m.drawLine(QPointF(g * 0.6, g * 0.6), QPointF(g * 0.88, g * 0.88));
  return p;
}

QPixmap pfeilKreis(int groesse, const QColor& farbe) {
  QPixmap p = leer(groesse);
  QPainter m(&p);
  m.setRenderHint(QPainter::Antialiasing);
  m.setPen(Qt::NoPen);
  // The half-unit inset leaves room for the smoothed edge.
  const QRectF r(0.5, 0.5, groesse - 1.0, groesse - 1.0);
  m.setBrush(farbe);
  m.drawEllipse(r);
  m.setBrush(Qt::white);
  m.drawPath(kern::DockPlakette::pfeil(r));
  return p;
}

}  // namespace telvarin::ansichten::symbole
