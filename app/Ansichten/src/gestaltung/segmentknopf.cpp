/*
 * Paints one segment of a switch by hand in place of the style's push button look. The button's
 * own checked state decides whether the plate appears, and setzen stores the caption's weight in
 * the widget font and its colour in farbe_ for the next paint.
 */
#include "gestaltung/segmentknopf.hpp"

#include "gestaltung/fokusring.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace telvarin::ansichten {

namespace {
constexpr int schattenraum = 2;
}  // namespace

Segmentknopf::Segmentknopf(const QString& text, Rahmenwerte platte, double radius, QMargins innen, QWidget* eltern)
    : QPushButton(text, eltern), platte_(std::move(platte)), radius_(radius), innen_(innen), farbe_(Farbwelt::tinte()) {
  setCheckable(true);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
}

void Segmentknopf::setzen(bool gewaehlt, QFont::Weight gewicht, const Farbwelt::Ton& farbe) {
  // Emits toggled, not clicked, when the state really changes; slots connected directly to it run
  // before the weight and colour below are in place.
  setChecked(gewaehlt);
  QFont f = font();
  f.setWeight(gewicht);
  setFont(f);
  farbe_ = farbe;
  update();
}

QSize Segmentknopf::sizeHint() const {
  // Measured in the heavier weight, so that choosing a segment does not move the other one; two
  // more pixels below for the plate's shadow.
  QFont fett = font();
  fett.setWeight(QFont::DemiBold);
  const QFontMetrics m(fett);
  return {m.horizontalAdvance(text()) + innen_.left() + innen_.right() + 2,
          m.height() + innen_.top() + innen_.bottom() + schattenraum};
}

void Segmentknopf::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  maler.setRenderHint(QPainter::Antialiasing);
  // The half pixel keeps edges crisp, and the bottom strip stays free for the shadow. At a height
  // of 24 the plate is 21 high, so a capsule gets a radius of 10.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - schattenraum);
  const double rund = radius_ < 0 ? r.height() / 2 : std::min(radius_, r.height() / 2);
  QPainterPath form;
  form.addRoundedRect(r, rund, rund);
  if (isChecked()) zeichnen(maler, form, platte_, Farbwelt::erscheinung(this));
  if (fokusringZeigen(*this)) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), this);
    ring.setAlphaF(0.5f);
    maler.strokePath(form, QPen(ring, 1.5));
  }
  maler.setFont(font());
  maler.setPen(Farbwelt::farbe(farbe_, this));
  maler.drawText(r, Qt::AlignCenter, text());
}

}  // namespace telvarin::ansichten
