/*
 * Holds a surface style and paints it in the widget's current appearance, looked up anew at each
 * paint.
 */
#include "gestaltung/rahmenflaeche.hpp"

#include "gestaltung/schrift.hpp"

#include <QPainter>

#include <algorithm>

namespace telvarin::ansichten {

Rahmenflaeche::Rahmenflaeche(Rahmenwerte werte, double radius, QWidget* eltern)
    : QWidget(eltern), werte_(std::move(werte)), radius_(radius) {}

void Rahmenflaeche::setzeWerte(Rahmenwerte werte) {
  werte_ = std::move(werte);
  update();
}

void Rahmenflaeche::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A radius above half the height is cut to it: in a widget 60 high, r is 59 high, so 40 becomes
  // 29.5.
  const double radius = radius_ < 0 ? r.height() / 2 : std::min(radius_, r.height() / 2);
  QPainterPath form;
  form.addRoundedRect(r, radius, radius);
  zeichnen(maler, form, werte_, Farbwelt::erscheinung(this));
}

void textfarbe(QWidget* widget, const Farbwelt::Ton& ton) { textfarbe(*widget, Farbwelt::farbe(ton, widget)); }

}  // namespace telvarin::ansichten
