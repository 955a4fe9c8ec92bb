/*
 * Turns the theme's colour pairs, the global text scale and symbol names into what the host
 * screens paint. Colours are resolved for the appearance of the widget at hand, lengths and
 * non-fixed fonts go through s(), and symbol names become text glyphs, except the two locks, which
 * symbolMalen draws as shapes. The capsule functions build a path and hand it with a set of frame
 * values to the theme's drawing. The label classes cope with narrow widths in two ways:
 * Schrumpftext recomputes its font on each new text or size, while Kappzeile shortens the text as
 * it paints.
 */
#include "host/gestalt.hpp"

#include <kern/fassung.hpp>

#include <QFontDatabase>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace telvarin::ansichten::gestalt {


QColor orange() { return QColor(255, 149, 0); }
QColor rot() { return QColor(255, 59, 48); }
QColor systemgruen() { return QColor(52, 199, 89); }

QColor farbe(const Farbwelt::Ton& ton, const QWidget& w) { return Farbwelt::farbe(ton, Farbwelt::erscheinung(&w)); }

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 with
// deckung 0.5 ends at 0.25.
QColor mitDeckung(QColor c, double deckung) {
  c.setAlphaF(static_cast<float>(c.alphaF() * deckung));
  return c;
}

double s(double laenge) { return kern::Schriftmass::mass(laenge); }

// With fest the size skips the text scale, but the pixel to point factor still applies: 12 becomes
// 9 points either way when the scale leaves 12 unchanged.
QFont schrift(double groesse, QFont::Weight gewicht, bool monospace, bool fest) {
  QFont f = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  // Points of the layout are logical pixels; Qt's point is 4/3 of one at 96 dpi.
  f.setPointSizeF((fest ? groesse : s(groesse)) * 0.75);
  f.setWeight(gewicht);
  return f;
}

// Sets the three text roles together, so the same call works for labels, text fields and buttons.
// The other roles of the widget's palette stay as they were.
void textfarbe(QWidget& w, const QColor& c) {
  QPalette pal = w.palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  w.setPalette(pal);
}

QString glyphe(const QString& symbol) {
  static const QHash<QString, QString> tabelle{
      {QStringLiteral("doc.on.doc"), QStringLiteral("❐")},
      {QStringLiteral("checkmark"), QStringLiteral("✓")},
      {QStringLiteral("laptopcomputer"), QStringLiteral("▭")},
      {QStringLiteral("pencil"), QStringLiteral("✎")},
      {QStringLiteral("key.horizontal.fill"), QStringLiteral("⚷")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("↻")},
      {QStringLiteral("lock.trianglebadge.exclamationmark"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("✖")},
      {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("❢")},
      {QStringLiteral("circle.fill"), QStringLiteral("●")},
      {QStringLiteral("hand.raised.fill"), QStringLiteral("☝")},
      {QStringLiteral("xmark.circle"), QStringLiteral("⊗")},
      {QStringLiteral("rectangle.on.rectangle.angled"), QStringLiteral("▣")},
      {QStringLiteral("hand.tap"), QStringLiteral("☝")},
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("⤨")},
      {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("⇄")},
      {QStringLiteral("doc.on.clipboard"), QStringLiteral("❏")},
      {QStringLiteral("arrow.up.arrow.down.circle"), QStringLiteral("⇅")},
      {QStringLiteral("ruler"), QStringLiteral("▦")},
      {QStringLiteral("cursorarrow"), QStringLiteral("➚")},
      {QStringLiteral("keyboard"), QStringLiteral("⌨")},
  };
  // An unknown name yields a bullet instead of an empty text, so a missing entry shows up on
  // screen. The lock names have no entry here.
  return tabelle.value(symbol, QStringLiteral("•"));
}

// Pen, brush, font and render hint are put back at the end, so callers can go on painting with
// their own settings.
void symbolMalen(QPainter& p, const QRectF& feld, const QString& symbol, const QColor& farbe, const QFont& schrift) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (symbol == u"lock" || symbol == u"lock.fill") {
    // No font here has a padlock: body and shackle, sized from the font.
    const double h = QFontMetricsF(schrift).capHeight() * 1.25;
    // With h = 10 the body is 9 wide and 6 high and starts 1 above the centre; the shackle's box
    // is 5.6 by 8 and starts 5.5 above it. The whole lock thus reaches from 5.5 above to 5 below
    // the centre and looks centred in the field.
    const QRectF koerper(feld.center().x() - h * 0.45, feld.center().y() - h * 0.1, h * 0.9, h * 0.6);
    const QRectF buegel(koerper.left() + h * 0.17, koerper.top() - h * 0.45, h * 0.56, h * 0.8);
    p.setPen(QPen(farbe, std::max(1.2, h * 0.12)));
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse.
    // The two lines below carry its ends down to the body.
    p.drawArc(buegel, 0, 180 * 16);
    p.drawLine(QPointF(buegel.left(), buegel.center().y()), QPointF(buegel.left(), koerper.top()));
    p.drawLine(QPointF(buegel.right(), buegel.center().y()), QPointF(buegel.right(), koerper.top()));
    if (symbol == u"lock.fill") {
      p.setBrush(farbe);
    } else {
      p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(koerper, h * 0.1, h * 0.1);
  } else {
    p.setFont(schrift);
    p.setPen(farbe);
    p.drawText(feld, Qt::AlignCenter, glyphe(symbol));
  }
  p.restore();
}

void symbolSetzen(QLabel& label, const QString& symbol) {
  label.setProperty("symbol", symbol);
  label.setText(glyphe(symbol));
}

QPainterPath kapselform(const QRectF& r) {
  QPainterPath pfad;
  // Half the shorter side rounds the ends fully: 200 by 40 gives a radius of 20, and a square
  // becomes a circle.
  const double radius = std::min(r.width(), r.height()) / 2;
  pfad.addRoundedRect(r, radius, radius);
  return pfad;
}

void flaeche(QPainter& p, const QWidget& w, const QPainterPath& form, bool kraeftig) {
  zeichnen(p, form, flaechenrahmen(false, kraeftig), Farbwelt::erscheinung(&w));
}

void passwortkapsel(QPainter& p, const QWidget& w, const QRectF& r) {
  // The capsule's soft shadow would fall outside the widget; the surface itself is drawn whole.
  Rahmenwerte werte = passwortrahmen();
  // Works on a copy of the theme's values, so the shadow is dropped for this drawing alone.
  werte.schatten.clear();
  zeichnen(p, kapselform(r), werte, Farbwelt::erscheinung(&w));
}

}  // namespace telvarin::ansichten::gestalt

namespace telvarin::ansichten::gestalt {

// schrift_ keeps the full-size font as the reference for every later fit; the label's own font()
// may be a shrunken one.
Schrumpftext::Schrumpftext(QFont schrift, double mindestmass, QWidget* eltern)
    : QLabel(eltern), schrift_(std::move(schrift)), mindestmass_(mindestmass) {
  setFont(schrift_);
  setWordWrap(false);
}

// QLabel::setText is not virtual. A call through a QLabel reference bypasses this method, and the
// font is then not refitted until the next resize.
void Schrumpftext::setText(const QString& text) {
  QLabel::setText(text);
  einpassen();
}

// The width is that of the smallest permitted font, so a layout may squeeze the label that far.
// The height stays that of the full font, so the row does not change height as the text shrinks.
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
  // A text 200 wide in a label of 150 gets the factor 0.75. At a width of 100 it would be 0.5, but
  // a mindestmass of 0.6 holds it there and the text no longer fits.
  if (voll > 0 && width() > 0 && voll > width()) mass = std::max(mindestmass_, width() / voll);
  QFont f = schrift_;
  f.setPointSizeF(schrift_.pointSizeF() * mass);
  // Setting a font makes the label announce new size hints; skipping an equal one avoids needless
  // layout passes out of resizeEvent.
  if (f != font()) setFont(f);
}

// A minimum width of 1 lets the layout make the label narrower than its text, which is what gives
// the ellipsis its use.
QSize Kappzeile::minimumSizeHint() const { return {1, QLabel::minimumSizeHint().height()}; }

void Kappzeile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const QRect feld = contentsRect();
  // Replaces QLabel's own painting, so just plain text appears here. text() still returns the
  // uncut string.
  p.drawText(feld, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, feld.width()));
}

void Rundflaeche::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath form;
  form.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The fill derives from the current text colour, so it follows a palette change without being
  // set again.
  p.fillPath(form, mitDeckung(palette().color(QPalette::WindowText), deckung_));
}

}  // namespace telvarin::ansichten::gestalt
