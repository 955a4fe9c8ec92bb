#include "viewer/videoflaeche.hpp"

#include "viewer/eingabeflaeche.hpp"

#include <QPainter>
#include <QRegion>
#include <QtMath>
#include <QPaintEvent>
#include <QResizeEvent>

namespace telvarin::ansichten {

namespace {

QSize geraetepixel(const QWidget& w) {
  const qreal r = w.devicePixelRatioF();
  return QSize(qRound(w.width() * r), qRound(w.height() * r));
}

}  // namespace

VideoFlaeche::VideoFlaeche(Anhaengen anhaengen, Melden melden, QWidget* parent)
    : QWidget(parent), anhaengen_(std::move(anhaengen)), melden_(std::move(melden)) {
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
  if (melden_) melden_(geraetepixel(*this));
}

void VideoFlaeche::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (angehaengt_ && melden_) melden_(geraetepixel(*this));
}

void VideoFlaeche::neuesBild(QImage bild, std::uint64_t nummer, kern::Bildaenderung aenderung) {
  if (nummer <= nummer_ || bild.isNull()) return;
  // Only the rows that differ from the picture shown, when the core knows them; a resize meanwhile
  // has asked for the whole surface anyway.
  const bool teilweise = aenderung.seit != 0 && aenderung.seit == nummer_ && bild.size() == bild_.size();
  // The picture before goes back to the core as bild_ lets it go.
  bild_ = std::move(bild);
  nummer_ = nummer;
  if (!teilweise) {
    update();
    return;
  }
  bool skaliert = false;
  const QRectF ziel = zielrechteck(skaliert);
  // A scaled row also blends the source rows beside it into the pixels around.
  const int rand = skaliert ? 1 : 0;
  const qreal proZeile = ziel.height() / bild_.height();
  QRegion neu;
  for (const QRect& z : aenderung.zeilen) {
    const QRectF zeilen(ziel.left(), ziel.top() + (z.top() - rand) * proZeile, ziel.width(),
                        (z.height() + 2 * rand) * proZeile);
    neu += zeilen.toAlignedRect().adjusted(-rand, -rand, rand, rand) & rect();
  }
  if (!neu.isEmpty()) update(neu);
}

QRectF VideoFlaeche::zielrechteck(bool& skaliert) const {
  const QSize pixel = geraetepixel(*this);
  const QSize bild = bild_.size();
  const qreal r = devicePixelRatioF();
  skaliert = !(bild.width() <= pixel.width() && bild.height() <= pixel.height() &&
               (bild.width() == pixel.width() || bild.height() == pixel.height()));
  // In logical units: the image keeps its ratio of 1, as setting another would copy the core's
  // buffer it may be.
  if (!skaliert)
    return QRectF((pixel.width() - bild.width()) / 2 / r, (pixel.height() - bild.height()) / 2 / r, bild.width() / r,
                  bild.height() / r);
  return EingabeFlaeche::bildrechteck(size(), QSizeF(bild));
}

void VideoFlaeche::bildFehlt(const QString& grund) {
  if (fehlt_ == grund) return;
  fehlt_ = grund;
  emit fehltGeaendert();
}

void VideoFlaeche::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (nummer_ == 0) {
    p.fillRect(e->rect(), Qt::black);
    return;
  }
  // A picture the core fitted to this surface is drawn as it is, centred as the core centres it;
  // one of another size (the last one before a resize) is scaled into the rectangle the input
  // surface maps the pointer to, so that a click lands where it shows. Only the bars beside it are
  // painted black: each pixel once.
  bool skaliert = false;
  const QRectF ziel = zielrechteck(skaliert);
  if (skaliert) p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The bars reach under the picture's edge where it falls between pixels; the picture covers it.
  const int links = qCeil(ziel.left()), oben = qCeil(ziel.top());
  const QRect innen(links, oben, qFloor(ziel.right()) - links, qFloor(ziel.bottom()) - oben);
  for (const QRect& b : QRegion(e->rect()).subtracted(innen)) p.fillRect(b, Qt::black);
  // Rectangle by rectangle: into one rectangle Qt copies the picture row by row as it is, into a
  // region of several it takes its general way (fetching and blending each span, spread over its
  // thread pool), which cost as much as the whole copy.
  const QRegion bereich = e->region();
  if (bereich.rectCount() <= 1) {
    p.drawImage(ziel, bild_);
    return;
  }
  for (const QRect& r : bereich) {
    p.setClipRect(r);
    p.drawImage(ziel, bild_);
  }
}

}  // namespace telvarin::ansichten
