#pragma once
// What only the viewer screens draw: the focus ring of their inputs, their surface fill, the busy
// indicator and their object names. Colours come from the application theme, fonts and symbols
// from the shared helpers.

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include <QString>
#include <QWidget>

namespace telvarin::ansichten::viewer {

// Sets the object name and the accessible name in one go: the object name is the fixed identifier
// that scripted checks look for.
void kennzeichnen(QWidget* w, const QString& kennung, const QString& beschriftung = {});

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
void flaecheMalen(QWidget* w, const Farbwelt::Ton& fuellung, double radius = 0);

// Colours a warning band: its text in the colour, its background in the colour at grunddeckung.
void warnbandFaerben(QWidget& band, const QColor& farbe, float grunddeckung);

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
