#pragma once
// The application's look in one place: colour pairs for the light and the dark appearance, the
// brand gradients, the night-sky backdrop, the brand band and the four surface styles (surfaces,
// start-screen cards, password capsules, toolbar capsules). No state: everything is rebuilt from
// fixed tables whenever it is drawn.

#include "kern/protokoll.hpp"

#include <QColor>
#include <QGradientStops>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace telvarin::ansichten {

using Erscheinung = kern::Protokollfarbe::Erscheinung;

// The accessibility settings the styles follow. Linux desktops report none of them to Qt, so the
// standard values hold unless a caller knows better.
struct Darstellung {
  bool kontrastErhoeht = false;
  bool ohneTransparenz = false;
  bool wenigerBewegung = false;
};

namespace Farbwelt {

// A colour pair: six hex digits and an opacity for each appearance.
struct Ton {
  QString hell;
  double hellDeckung = 1;
  QString dunkel;
  double dunkelDeckung = 1;
  friend bool operator==(const Ton&, const Ton&) = default;
  // The same colour in both appearances.
  static Ton einfach(const QString& hex, double deckung = 1) { return {hex, deckung, hex, deckung}; }
};

// One stop of the brand band.
struct Bandhalt {
  QString hex;
  double deckung = 1;
  double stelle = 0;
  friend bool operator==(const Bandhalt&, const Bandhalt&) = default;
};

// A linear gradient in unit coordinates of the shape it fills (y grows downwards); its stops are
// colour pairs at their locations.
struct Verlauf {
  QPointF von;
  QPointF bis;
  std::vector<std::pair<double, Ton>> halte;
  QGradientStops aufgeloest(Erscheinung erscheinung) const;
};

// Six hex digits (an optional leading "+" is read as the number's sign) as red, green and blue
// in 0…1; anything else is magenta (1, 0, 1), so a wrong value shows at once.
std::array<double, 3> zerlegen(const QString& hex);
// The pair resolved for one appearance.
QColor farbe(const Ton& ton, Erscheinung erscheinung);
// The appearance a widget is drawn in: dark when its window colour is dark.
Erscheinung erscheinung(const QWidget* widget);
// The pair resolved for the appearance the widget is drawn in.
QColor farbe(const Ton& ton, const QWidget* widget);
// The widget's text colour at a reduced opacity (secondary and tertiary text).
QColor abgeschwaecht(const QWidget& widget, double deckung);
inline constexpr double sekundaerDeckung = 0.55;
inline constexpr double tertiaerDeckung = 0.26;

// Recurring pairs.
Ton tinte();        // dark e9eff8 / light 0f1729
Ton zweitrangig();  // dark b0bdd2 / light 55617a
Ton bereitgruen();  // dark 41cf83 / light 12854a
Ton fussgrund();    // dark 111a2c / light ffffff
Ton blau();         // dark 4fb3f7 / light 0b74cc
Ton flaeche();      // dark 16223a / light eef1f7: the soft surface fill
Ton haarlinie();    // dark e9eff8 at 0.12 / light 0f1729 at 0.10: a surface's hairline border
Ton orange();       // dark ff9f0a / light ff9500: the platform's orange, for warnings

// The platform's label colours, as the footers and their charts use them.
Ton trennlinie();  // dark ffffff at 0.12 / light 000000 at 0.1
Ton label();       // dark f5f5f7 / light 0b0b0c
Ton label2();      // dark ffffff at 0.6 / light 000000 at 0.56
Ton label3();      // dark ffffff at 0.36 / light 000000 at 0.34
Ton akzent();      // dark 0a84ff / light 007aff

std::vector<Bandhalt> bandstufen(bool bereit);
QGradientStops bandhalte(bool bereit);
Verlauf markenverlauf();
Verlauf kopflicht();
Verlauf kartenrand(bool kraeftig);

// One glow of the backdrop: centre and half axes as fractions of the backdrop's size; cssEnde is
// where it has faded out, as a fraction of the ellipse's radius.
struct Licht {
  Ton ton;
  double mitteX, mitteY, halbachseX, halbachseY, cssEnde;
};
std::vector<Licht> lichter();
// The backdrop's base gradient.
Verlauf grund();

// Paints the night sky of a backdrop that fills flaeche (which may reach past what the painter
// draws on: a widget showing only a part of its window's sky passes the window's rectangle).
void himmelMalen(QPainter& maler, const QRectF& flaeche, Erscheinung erscheinung);

// The night-sky backdrop behind the main window: its part of one sky that spans its whole window,
// so that whatever the window shows above it (a menu bar) can continue the same sky.
class Nachthimmel final : public QWidget {
 public:
  explicit Nachthimmel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* ereignis) override;
};

// The thin brand band; takes the full width, hoehe points high.
class Markenband final : public QWidget {
 public:
  Markenband(bool bereit, double hoehe, QWidget* parent = nullptr);
  bool bereit() const { return bereit_; }

 protected:
  void paintEvent(QPaintEvent* ereignis) override;

 private:
  bool bereit_;
};

}  // namespace Farbwelt

// A shadow of a surface: colour pair, blur radius and offset.
struct Schatten {
  Farbwelt::Ton ton;
  double radius = 0;
  QPointF versatz;
};

// What one surface style draws: a fill, optionally a gradient sheen over it, a highlight line and
// a border inside the outline (solid or gradient), and the shadows.
struct Rahmenwerte {
  Farbwelt::Ton fuellung;
  std::optional<Farbwelt::Verlauf> glanz;
  std::optional<Farbwelt::Ton> rand;
  std::optional<Farbwelt::Verlauf> randverlauf;
  double randbreite = 0;
  std::optional<Farbwelt::Verlauf> lichtkante;  // a 1-point highlight line inside the outline
  std::vector<Schatten> schatten;
};

// The surface look (farbflaeche): strong or soft fill, hairline border, two soft shadows.
Rahmenwerte flaechenrahmen(bool schatten, bool kraeftig, const Darstellung& d = {});
// The start screen's card look.
Rahmenwerte kartenrahmen(bool kraeftig, const Darstellung& d = {});
// The green password capsule.
Rahmenwerte passwortrahmen(const Darstellung& d = {});
// The toolbar capsule look (kopfelglas).
Rahmenwerte kopfelrahmen(const Darstellung& d = {});

// Draws a style into the shape: fill, sheen, border stroked inside the outline, shadows below.
void zeichnen(QPainter& maler, const QPainterPath& form, const Rahmenwerte& werte, Erscheinung erscheinung);

}  // namespace telvarin::ansichten
