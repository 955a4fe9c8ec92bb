#pragma once
// An on/off choice drawn as a switch: a capsule track (green when on, grey when off) with a white
// knob at its end, and the label beside it. It is a check box to everything that reads it.

#include <QCheckBox>

namespace telvarin::ansichten {

class Schalter : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& punkt) const override { return rect().contains(punkt); }

 private:
  QSizeF spur() const;
};

}  // namespace telvarin::ansichten
