#pragma once
// The pill selector: a capsule track holding segment buttons; the chosen segment (property
// "gewaehlt" true) stands on it as a white capsule with a soft shadow, the others are plain text.

#include <QToolButton>
#include <QWidget>

namespace telvarin::ansichten {

// The track behind the segments.
class Pillenwahl : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// One segment of the track.
class Pillensegment : public QToolButton {
 public:
  using QToolButton::QToolButton;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace telvarin::ansichten
