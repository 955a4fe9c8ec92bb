#include "ansichten/videoflaeche.hpp"

#include <QPainter>

#include <cstdint>

namespace telvarin::ansichten {

VideoFlaeche::VideoFlaeche(Anhaengen anhaengen, QWidget* parent) : QWidget(parent), anhaengen_(std::move(anhaengen)) {
  setObjectName(QStringLiteral("videoFlaeche"));
  setAttribute(Qt::WA_NativeWindow);
  // The core draws here; Qt only lays the black ground before the first picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

kern::Anzeigeflaeche* VideoFlaeche::alsFlaeche(WId fenster) {
  return reinterpret_cast<kern::Anzeigeflaeche*>(static_cast<std::uintptr_t>(fenster));
}

void VideoFlaeche::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The handle is only final once the window sits in its parent on screen; it goes over once.
  if (angehaengt_) return;
  angehaengt_ = true;
  anhaengen_(alsFlaeche(winId()));
}

void VideoFlaeche::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

}  // namespace telvarin::ansichten
