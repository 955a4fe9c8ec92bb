#pragma once
// A widget that lays a surface style (farbwelt.hpp) under its children, in a rounded rectangle or a
// capsule; screens put their cards, capsules and chips in one.

#include "gestaltung/farbwelt.hpp"

#include <QWidget>

namespace telvarin::ansichten {

class Rahmenflaeche : public QWidget {
 public:
  // radius < 0: a capsule (half the height).
  Rahmenflaeche(Rahmenwerte werte, double radius, QWidget* eltern = nullptr);
  void setzeWerte(Rahmenwerte werte);

 protected:
  void paintEvent(QPaintEvent* ereignis) override;

 private:
  Rahmenwerte werte_;
  double radius_;
};

// Sets a widget's text colour to the pair, resolved in the widget's appearance.
void textfarbe(QWidget* widget, const Farbwelt::Ton& ton);

}  // namespace telvarin::ansichten
