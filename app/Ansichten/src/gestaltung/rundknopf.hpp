#pragma once
// The prominent circular button: a filled disc in the accent colour with its symbol in white,
// greyed while disabled, a shade darker while pressed, a focus ring while it has keyboard focus.

#include <QToolButton>

namespace telvarin::ansichten {

class Rundknopf : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace telvarin::ansichten
