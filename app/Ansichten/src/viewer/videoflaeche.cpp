#include "viewer/videoflaeche.hpp"

#include "viewer/eingabeflaeche.hpp"

#include <QPainter>
#include <QPaintEvent>

namespace telvarin::ansichten {

VideoFlaeche::VideoFlaeche(Anhaengen anhaengen, Holen holen, QWidget* parent)
    : QWidget(parent), anhaengen_(std::move(anhaengen)), holen_(std::move(holen)) {
  setObjectName(QStringLiteral("videoFlaeche"));
  // Every pixel is painted here: the picture and the black around it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

void VideoFlaeche::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (angehaengt_) return;
  angehaengt_ = true;
  anhaengen_(this);
}

void VideoFlaeche::neuesBild() {
  if (!holen_) return;
  const std::uint64_t neu = holen_(nummer_, bild_);
  if (neu == nummer_ || bild_.isNull()) return;
  nummer_ = neu;
  update();
}

void VideoFlaeche::bildFehlt(const QString& grund) {
  if (fehlt_ == grund) return;
  fehlt_ = grund;
  emit fehltGeaendert();
}

void VideoFlaeche::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), Qt::black);
  if (nummer_ == 0) return;
  // The rectangle the input surface maps the pointer to, so that a click lands where it shows.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(EingabeFlaeche::bildrechteck(size(), QSizeF(bild_.size())), bild_);
}

}  // namespace telvarin::ansichten
