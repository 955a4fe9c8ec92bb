#pragma once
// An on/off choice drawn as a tick box: a small rounded square, filled in the accent colour with a
// white tick when on, a light square with a grey border when off, faded while locked; the label
// beside it.

#include "gestaltung/wahlfeld.hpp"

namespace telvarin::ansichten {

class Kaestchen : public Wahlfeld {
 public:
  using Wahlfeld::Wahlfeld;

 protected:
  QSizeF zeichengroesse() const override;
  int abstand() const override { return 6; }
  void zeichenMalen(QPainter& p, const QRectF& box) const override;
};

}  // namespace telvarin::ansichten
