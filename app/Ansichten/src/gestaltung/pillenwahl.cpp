/*
 * Paints a selector in two layers: a tinted track with a hairline, and buttons that draw
 * themselves on it without the style's button frame. Each segment takes its look from its
 * "gewaehlt" property at paint time, and the property outranks hovering.
 */
#include "gestaltung/pillenwahl.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/fokusring.hpp"
#include "gestaltung/kapsel.hpp"
#include "gestaltung/schatten.hpp"
#include "gestaltung/schrift.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

void Pillenwahl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath spur = kapselform(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  QColor grund = Farbwelt::farbe(Farbwelt::tinte(), this);
  grund.setAlphaF(0.07f);
  p.fillPath(spur, grund);
  p.setPen(QPen(Farbwelt::farbe(Farbwelt::haarlinie(), this), 1));
  p.drawPath(spur);
}

// Also serves as the minimum size, so a layout does not squeeze a segment below its bold text.
QSize Pillensegment::sizeHint() const {
  // The chosen segment's bold text sets the width, so choosing does not move the segments.
  QFont fett = font();
  fett.setWeight(QFont::DemiBold);
  const QFontMetrics m(fett);
  return {m.horizontalAdvance(text()) + static_cast<int>(std::lround(skaliert(22))),
          m.height() + static_cast<int>(std::lround(skaliert(8)))};
}

void Pillensegment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // An unset property reads as false, so a segment starts out as not chosen.
  const bool gewaehlt = property("gewaehlt").toBool();
  // One pixel more is left free at the bottom than at the top, since the shadow is shifted down by
  // one.
  const QRectF flaeche = QRectF(rect()).adjusted(1, 1, -1, -2);
  if (gewaehlt) {
    const QPainterPath form = kapselform(flaeche);
    // The shadow must come before the white fill, which covers the part of it lying under the
    // capsule.
    weicherSchatten(p, form, QColor(0, 0, 0, 40), 4, QPointF(0, 1));
    p.fillPath(form, Qt::white);
  } else if (underMouse() && isEnabled()) {
    QColor schwebe = Farbwelt::farbe(Farbwelt::tinte(), this);
    schwebe.setAlphaF(0.05f);
    p.fillPath(kapselform(flaeche), schwebe);
  }
  if (fokusringZeigen(*this)) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), this);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    p.drawPath(kapselform(flaeche));
  }
  p.setFont(font());
  // On the white capsule the text keeps the light appearance's ink, whatever the window's.
  p.setPen(gewaehlt ? Farbwelt::farbe(Farbwelt::tinte(), Erscheinung::hell)
                    : Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  p.drawText(flaeche, Qt::AlignCenter, text());
}

}  // namespace telvarin::ansichten
