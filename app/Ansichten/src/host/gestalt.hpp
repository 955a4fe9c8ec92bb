#pragma once
// The look the host screens share until the application's theme is available to them: the few
// colour pairs and surfaces they draw, fonts and lengths through the global text scale, and the
// symbol names drawn as glyphs. A pair resolves against the widget's palette: a dark window
// colour picks the dark value.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainterPath>
#include <QString>

class QPainter;
class QWidget;

namespace telvarin::ansichten::gestalt {

struct Farbpaar {
  const char* dunkel;
  const char* hell;
  double dunkelDeckung = 1;
  double hellDeckung = 1;
};

inline constexpr Farbpaar gruen{"41cf83", "12854a"};
inline constexpr Farbpaar grau{"b0bdd2", "55617a"};
inline constexpr Farbpaar tinte{"e9eff8", "0f1729"};
inline constexpr Farbpaar fussgrund{"111a2c", "ffffff"};
// Fill of strong and of plain surfaces, and their border at standard contrast.
inline constexpr Farbpaar flaecheKraeftig{"111a2c", "ffffff"};
inline constexpr Farbpaar flaecheSchlicht{"16223a", "eef1f7"};
inline constexpr Farbpaar flaechenrand{"e9eff8", "0f1729", 0.12, 0.10};
// The password capsule: fill, green border and the green ring of the strong symbol circle.
inline constexpr Farbpaar kapselgrund{"ffffff", "ffffff", 0.09, 0.88};
inline constexpr Farbpaar kapselrand{"41cf83", "12854a", 0.46, 0.32};

// The platform's named colours.
QColor orange();
QColor rot();
QColor systemgruen();

bool istDunkel(const QWidget& w);
QColor farbe(const Farbpaar& paar, const QWidget& w);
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

// A capsule (stadium) filling the rectangle.
QPainterPath kapselform(const QRectF& r);
// The surface of a strong or plain area (fill and inner border), without shadow.
void flaeche(QPainter& p, const QWidget& w, const QPainterPath& form, bool kraeftig);
// The password capsule's surface: fill, sheen, highlight and green border.
void passwortkapsel(QPainter& p, const QWidget& w, const QRectF& r);

}  // namespace telvarin::ansichten::gestalt
