#pragma once
// One segment of a two-way switch (the role switches of the toolbar and the menu-bar panel): its
// caption, and only while it is the chosen one a raised plate behind it (a surface style in a
// rounded rectangle or capsule). It is a checkable push button to everything that reads it.

#include "gestaltung/farbwelt.hpp"

#include <QMargins>
#include <QPushButton>

namespace telvarin::ansichten {

class Segmentknopf final : public QPushButton {
 public:
  // radius < 0: a capsule. innen: the room around the caption.
  Segmentknopf(const QString& text, Rahmenwerte platte, double radius, QMargins innen, QWidget* eltern = nullptr);
  // Chosen or not, with the caption's weight and colour for that state.
  void setzen(bool gewaehlt, QFont::Weight gewicht, const Farbwelt::Ton& farbe);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* ereignis) override;
  // The whole plate's area takes the click, also where nothing is drawn.
  bool hitButton(const QPoint& punkt) const override { return rect().contains(punkt); }

 private:
  Rahmenwerte platte_;
  double radius_;
  QMargins innen_;
  Farbwelt::Ton farbe_;
};

}  // namespace telvarin::ansichten
