#pragma once
// An on/off choice drawn as a switch: a capsule track (green when on, grey when off) with a white
// knob at its end, and the label beside it.

#include "gestaltung/wahlfeld.hpp"

namespace telvarin::ansichten {

class Schalter : public Wahlfeld {
 public:
  using Wahlfeld::Wahlfeld;

 protected:
  QSizeF zeichengroesse() const override;
  int abstand() const override { return 7; }
  void zeichenMalen(QPainter& p, const QRectF& bahn) const override;
};

}  // namespace telvarin::ansichten
