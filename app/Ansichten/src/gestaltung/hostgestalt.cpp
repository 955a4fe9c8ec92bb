/*
 * Supplies colours, painted surfaces and self-fitting labels. The free functions turn theme values
 * into colours or hand a path to the shared surface painter. The label keeps its unshrunk font as
 * the reference, and both a new text and a resize lead back to the same fitting step.
 */
#include "gestaltung/hostgestalt.hpp"

#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace telvarin::ansichten::gestalt {

QColor orange() { return Farbwelt::farbe(Farbwelt::orange(), Erscheinung::hell); }
QColor rot() { return QColor(255, 59, 48); }
QColor systemgruen() { return QColor(52, 199, 89); }

// Multiplies the alpha already there instead of replacing it: a colour at 0.5 with cover 0.6 ends
// at 0.3.
QColor mitDeckung(QColor c, double deckung) {
  c.setAlphaF(static_cast<float>(c.alphaF() * deckung));
  return c;
}

QColor zweitrangig(const QWidget& w) { return mitDeckung(w.palette().color(QPalette::WindowText), 0.6); }

void flaeche(QPainter& p, const QWidget& w, const QPainterPath& form, bool kraeftig) {
  zeichnen(p, form, flaechenrahmen(false, kraeftig), Farbwelt::erscheinung(&w));
}

void passwortkapsel(QPainter& p, const QWidget& w, const QRectF& r) {
  // The capsule's soft shadow would fall outside the widget; the surface itself is drawn whole.
  Rahmenwerte werte = passwortrahmen();
  werte.schatten.clear();
  zeichnen(p, kapselform(r), werte, Farbwelt::erscheinung(&w));
}

}  // namespace telvarin::ansichten::gestalt

namespace telvarin::ansichten::gestalt {

Schrumpftext::Schrumpftext(QFont schrift, double mindestmass, QWidget* eltern)
    : QLabel(eltern), schrift_(std::move(schrift)), mindestmass_(mindestmass) {
  setFont(schrift_);
  setWordWrap(false);
}

void Schrumpftext::setText(const QString& text) {
  QLabel::setText(text);
  einpassen();
}

// Width is measured at the smallest allowed font, height at the full one, so the label's minimum
// height stays put while its text shrinks.
QSize Schrumpftext::minimumSizeHint() const {
  QFont klein = schrift_;
  klein.setPointSizeF(schrift_.pointSizeF() * mindestmass_);
  const QFontMetrics m(klein);
  return {m.horizontalAdvance(text()), QFontMetrics(schrift_).height()};
}

void Schrumpftext::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  einpassen();
}

void Schrumpftext::einpassen() {
  const double voll = QFontMetricsF(schrift_).horizontalAdvance(text());
  double mass = 1;
  // Measured from schrift_, not the current font, so repeated fits do not add up and the text
  // grows back. With mindestmass_ 0.7, a text 100 wide gets 0.8 in a width of 80, but stays at 0.7
  // in 50.
  if (voll > 0 && width() > 0 && voll > width()) mass = std::max(mindestmass_, width() / voll);
  QFont f = schrift_;
  f.setPointSizeF(schrift_.pointSizeF() * mass);
  if (f != font()) setFont(f);
}

void Rundflaeche::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath form;
  form.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.fillPath(form, mitDeckung(palette().color(QPalette::WindowText), deckung_));
}

}  // namespace telvarin::ansichten::gestalt
