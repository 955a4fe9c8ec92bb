#pragma once
// The few looks the viewer screens share until the application theme lands: colour pairs for the
// light and the dark appearance, the footer colours, scaled sizes, the symbol glyphs that stand in
// for the platform's symbol images, and the thin brand band along a footer's top edge.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace telvarin::ansichten::viewer {

// One fixed colour as a pair: six hex digits with an opacity for each appearance.
struct Farbpaar {
  const char* hell;
  double hellDeckung;
  const char* dunkel;
  double dunkelDeckung;
};

// Whether the widget's palette is a dark one.
bool dunkel(const QWidget* w);
// The pair resolved for the widget's appearance.
QColor farbe(const QWidget* w, const Farbpaar& paar);

namespace Farben {
inline constexpr Farbpaar grau{"55617a", 1, "b0bdd2", 1};      // quiet texts and symbols
inline constexpr Farbpaar tinte{"0f1729", 1, "e9eff8", 1};     // strong text
inline constexpr Farbpaar flaeche{"eef1f7", 1, "16223a", 1};   // plain surfaces
inline constexpr Farbpaar kraeftig{"ffffff", 1, "111a2c", 1};  // strong surfaces and footers
inline constexpr Farbpaar blau{"0b74cc", 1, "4fb3f7", 1};      // focus ring, key symbol
inline constexpr Farbpaar gruen{"12854a", 1, "41cf83", 1};     // session password
inline constexpr Farbpaar orange{"ff9500", 1, "ff9f0a", 1};    // the system orange
}  // namespace Farben

// The footer and its chart.
namespace Fussleistenfarbe {
inline constexpr Farbpaar trennlinie{"000000", 0.1, "ffffff", 0.12};
inline constexpr Farbpaar label{"0b0b0c", 1, "f5f5f7", 1};
inline constexpr Farbpaar label2{"000000", 0.56, "ffffff", 0.6};
inline constexpr Farbpaar label3{"000000", 0.34, "ffffff", 0.36};
inline constexpr Farbpaar akzent{"007aff", 1, "0a84ff", 1};
}  // namespace Fussleistenfarbe

// A length scaled by the application's font factor (half points).
double skaliert(double laenge);
// The system font at a scaled size.
QFont schrift(double groesse, QFont::Weight gewicht = QFont::Normal, bool festbreite = false);

// The glyph that stands for a symbol name; the name stays readable as the "symbol" property.
QString symbolzeichen(const QString& name);

// A label that shows one symbol.
class Symbol final : public QLabel {
  Q_OBJECT
 public:
  explicit Symbol(const QString& name = {}, QWidget* parent = nullptr);
  void setzen(const QString& name);
  QString name() const { return property("symbol").toString(); }
};

// A text colour for a label.
void einfaerben(QWidget* w, const QColor& c);

// The brand gradient band laid over a footer's top edge.
class Markenband final : public QWidget {
  Q_OBJECT
 public:
  explicit Markenband(QWidget* parent, double hoehe = 2.5);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Sets the object name and the accessible name in one go: the object name is the fixed identifier
// that scripted checks look for.
void kennzeichnen(QWidget* w, const QString& kennung, const QString& beschriftung = {});

}  // namespace telvarin::ansichten::viewer

namespace telvarin::ansichten::viewer {

// The reduce-motion setting: the application's "wenigerBewegung" property (set by the shell from
// the desktop's setting); off when unset.
bool wenigerBewegung();

// The focus ring over a capsule-shaped input: a 2.5-point blue outline inside the widget's edge
// that fades in and out; it takes no clicks.
class Fokusring final : public QWidget {
  Q_OBJECT
 public:
  explicit Fokusring(QWidget* ueber);
  void setzeSichtbar(bool sichtbar);
  bool sichtbar() const { return sichtbar_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool sichtbar_ = false;
};

// Fills the widget's rect as a capsule (radius 0: half the height) or rounded rectangle with a
// surface colour and a hairline border.
void flaecheMalen(QWidget* w, const Farbpaar& fuellung, double radius = 0);

}  // namespace telvarin::ansichten::viewer

namespace telvarin::ansichten::viewer {

// A small busy indicator: a ring of dots that turns while shown.
class Drehrad final : public QWidget {
  Q_OBJECT
 public:
  explicit Drehrad(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void timerEvent(QTimerEvent*) override;

 private:
  int schritt_ = 0;
  int takt_ = 0;
};

}  // namespace telvarin::ansichten::viewer
