#pragma once
// What the host screens draw beyond the application theme: the theme's colour pairs resolved for
// a widget, the platform's named colours, fonts and lengths through the global text scale, the
// symbol names drawn as glyphs, and the two surfaces of their capsules.

#include "ansichten/farbwelt.hpp"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainterPath>
#include <QString>
#include <QWidget>

class QPainter;

namespace telvarin::ansichten::gestalt {

// The theme's recurring pairs, by the words these screens use for them.
inline Farbwelt::Ton gruen() { return Farbwelt::bereitgruen(); }
inline Farbwelt::Ton grau() { return Farbwelt::zweitrangig(); }
inline Farbwelt::Ton tinte() { return Farbwelt::tinte(); }
inline Farbwelt::Ton fussgrund() { return Farbwelt::fussgrund(); }

// The platform's named colours.
QColor orange();
QColor rot();
QColor systemgruen();

QColor farbe(const Farbwelt::Ton& ton, const QWidget& w);
QColor mitDeckung(QColor c, double deckung);

// A length through the global text scale (half points).
double s(double laenge);
// The system font at a size in points (logical pixels), through the scale unless fest.
QFont schrift(double groesse, QFont::Weight gewicht = QFont::Normal, bool monospace = false, bool fest = false);

// Text colour of a label from a pair or a colour.
void textfarbe(QWidget& w, const QColor& c);

// A symbol name drawn as one glyph; the name stays readable as the label's "symbol" property.
QString glyphe(const QString& symbol);
void symbolSetzen(QLabel& label, const QString& symbol);
// Draws the symbol centred in the field.
void symbolMalen(QPainter& p, const QRectF& feld, const QString& symbol, const QColor& farbe, const QFont& schrift);

// A one-line label whose font shrinks to fit its width, down to mindestmass of its size.
// A soft rounded fill in the text colour behind a block of rows.
class Rundflaeche : public QWidget {
 public:
  Rundflaeche(double radius, double deckung, QWidget* eltern = nullptr)
      : QWidget(eltern), radius_(radius), deckung_(deckung) {}

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
  double deckung_;
};

class Schrumpftext : public QLabel {
 public:
  Schrumpftext(QFont schrift, double mindestmass, QWidget* eltern = nullptr);
  void setText(const QString& text);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void einpassen();
  QFont schrift_;
  double mindestmass_;
};

// A one-line label that cuts a text too long for it at its end with an ellipsis.
class Kappzeile : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A capsule (stadium) filling the rectangle.
QPainterPath kapselform(const QRectF& r);
// The theme's surface (strong or plain fill, hairline border) without shadow.
void flaeche(QPainter& p, const QWidget& w, const QPainterPath& form, bool kraeftig);
// The theme's password capsule.
void passwortkapsel(QPainter& p, const QWidget& w, const QRectF& r);

}  // namespace telvarin::ansichten::gestalt
