#pragma once
// An on/off choice that draws its own mark (a switch, a tick box) with the label beside it. It is
// a check box to everything that reads it; the whole row takes the click.

#include <QCheckBox>

namespace telvarin::ansichten {

class Wahlfeld : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // The mark's size for the current font, the room between mark and label, and the mark itself
  // (its focus ring included) drawn into its rectangle.
  virtual QSizeF zeichengroesse() const = 0;
  virtual int abstand() const = 0;
  virtual void zeichenMalen(QPainter& maler, const QRectF& feld) const = 0;

  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& punkt) const override { return rect().contains(punkt); }
};

}  // namespace telvarin::ansichten
