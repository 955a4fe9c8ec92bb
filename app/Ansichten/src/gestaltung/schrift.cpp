/*
 * Turns layout points into Qt fonts and sets fonts and text colours on widgets. Lengths pass
 * through one shared text scale, then fonts through the pixel-to-point factor.
 */
#include "gestaltung/schrift.hpp"

#include "kern/fassung.hpp"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace telvarin::ansichten {

namespace {

// Qt's point is 4/3 of a logical pixel at 96 dpi.
constexpr double qtPunktJePixel = 0.75;
// The body text's size in layout points.
constexpr double koerpertext = 13;

QFont systemschrift(double qtPunkte, QFont::Weight gewicht, bool festbreite) {
  QFont f = festbreite ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  f.setPointSizeF(qtPunkte);
  f.setWeight(gewicht);
  return f;
}

}  // namespace

double skaliert(double laenge) { return kern::Schriftmass::mass(laenge); }

QFont schrift(double punkte, QFont::Weight gewicht, bool festbreite, bool fest) {
  // With fest the text scale is skipped: 12 layout points then give 9 Qt points.
  return systemschrift((fest ? punkte : skaliert(punkte)) * qtPunktJePixel, gewicht, festbreite);
}

void schriftSetzen(QWidget* widget, double punkte, QFont::Weight gewicht) {
  // Starts from the widget's own font, so its family and slant stay.
  QFont f = widget->font();
  f.setPointSizeF(skaliert(punkte) * qtPunktJePixel);
  f.setWeight(gewicht);
  widget->setFont(f);
}

void schriftBeiGrossschrift(QWidget* widget) {
  // At normal scale the widget keeps the font it has; the tolerance absorbs rounding in the
  // factor.
  if (std::abs(kern::Schriftmass::faktor() - 1) > 0.001) schriftSetzen(widget, koerpertext);
}

void textfarbe(QWidget& widget, const QColor& farbe) {
  QPalette p = widget.palette();
  // Labels, inputs and buttons read their text colour from different roles, so all three are set.
  p.setColor(QPalette::WindowText, farbe);
  p.setColor(QPalette::Text, farbe);
  p.setColor(QPalette::ButtonText, farbe);
  widget.setPalette(p);
}

}  // namespace telvarin::ansichten
