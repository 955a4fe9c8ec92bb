#pragma once
// An on/off choice drawn as a tick box: a small rounded square, filled in the accent colour with a
// white tick when on, a light square with a grey border when off, and the label beside it.

#include <QCheckBox>

namespace telvarin::ansichten {

class Kaestchen : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& punkt) const override { return rect().contains(punkt); }

 private:
  double kante() const;
};

}  // namespace telvarin::ansichten
