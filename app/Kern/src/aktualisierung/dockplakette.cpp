/*
 * Puts a round badge with an upward arrow on a copy of the application icon and gives it to the
 * top-level windows. zeigen picks the source size, mitPlakette renders the icon into a denser
 * image, and zeichnen paints the badge where lage places it. All measures are fractions of the
 * canvas, so the badge scales with the icon.
 */
#include "kern/dockplakette.hpp"

#include "kern/protokoll.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace telvarin::kern::DockPlakette {

namespace {

// Pixels per point of the badged image: an icon of 128 points becomes 512 pixels wide.
constexpr double dichte = 4;

}  // namespace

QColor scheibenfarbe() { return Protokollfarbe::farbeAusHex(QStringLiteral("0b74cc")); }

// The size follows the shorter side, the position each side on its own. On a canvas of 100 by 100
// the disc is 30 across and centred at (78, 22), with a rim of 2.2.
Lage lage(QSizeF leinwand) {
  const double w = leinwand.width();
  const double h = leinwand.height();
  const double m = h < w ? h : w;
  const double d = 0.3 * m;
  QColor schwarz(0, 0, 0);
  schwarz.setAlphaF(0.35F);
  return {m, QRectF(0.78 * w - d / 2, 0.22 * h - d / 2, d, d), 0.022 * m,
          Schatten{schwarz, QPointF(0, 0.012 * m), 0.03 * m}};
}

// y grows downwards, so the tip lies above the centre. With a disc of 30 the tip is 7.8 above it
// and the shaft 4.35 wide.
QPainterPath pfeil(const QRectF& r) {
  const double w = r.width();
  const QPointF c = r.center();
  QPainterPath p;
  p.moveTo(c.x(), c.y() - 0.26 * w);               // tip
  p.lineTo(c.x() - 0.2 * w, c.y() - 0.02 * w);     // left barb
  p.lineTo(c.x() - 0.0725 * w, c.y() - 0.02 * w);  // left shoulder
  p.lineTo(c.x() - 0.0725 * w, c.y() + 0.26 * w);  // left foot
  p.lineTo(c.x() + 0.0725 * w, c.y() + 0.26 * w);  // right foot
  p.lineTo(c.x() + 0.0725 * w, c.y() - 0.02 * w);  // right shoulder
  p.lineTo(c.x() + 0.2 * w, c.y() - 0.02 * w);     // right barb
  p.closeSubpath();
  return p;
}

void zeichnen(QPainter& maler, const QRectF& r, double k, const std::optional<Schatten>& schatten) {
  // The rim is a larger white ellipse with the disc painted over it, so this order of drawing
  // matters.
  const QRectF ring = r.adjusted(-k, -k, k, k);
  maler.save();
  maler.setRenderHint(QPainter::Antialiasing);
  maler.setPen(Qt::NoPen);
  if (schatten && schatten->unschaerfe > 0) {
    // QPainter has no blur: rings of falling strength around the offset ellipse stand in for it.
    constexpr int stufen = 6;
    for (int i = stufen; i >= 1; --i) {
      const double rand = schatten->unschaerfe * i / stufen;
      QColor c = schatten->farbe;
      // Each ellipse carries a sixth of the strength. Near the middle all six overlap, towards the
      // edge fewer do, which gives the fall-off.
      c.setAlphaF(static_cast<float>(schatten->farbe.alphaF() / stufen));
      maler.setBrush(c);
      maler.drawEllipse(ring.translated(schatten->versatz).adjusted(-rand, -rand, rand, rand));
    }
  }
  maler.setBrush(Qt::white);
  maler.drawEllipse(ring);
  maler.setBrush(scheibenfarbe());
  maler.drawEllipse(r);
  maler.setBrush(Qt::white);
  maler.drawPath(pfeil(r));
  maler.restore();
}

void zeichnen(QPainter& maler, QSizeF leinwand) {
  const Lage l = lage(leinwand);
  zeichnen(maler, l.scheibe, l.kante, l.schatten);
}

// Returns the icon unchanged when it has no area or the image cannot be allocated.
QImage mitPlakette(const QImage& symbol) {
  const QSizeF punkte = symbol.deviceIndependentSize();
  const auto breite = static_cast<long long>(std::llround(punkte.width() * dichte));
  const auto hoehe = static_cast<long long>(std::llround(punkte.height() * dichte));
  if (breite < 1 || hoehe < 1) return symbol;
  QImage bild(static_cast<int>(breite), static_cast<int>(hoehe), QImage::Format_ARGB32_Premultiplied);
  if (bild.isNull()) return symbol;
  // Set before the painter opens, so that everything below is drawn in points, not pixels.
  bild.setDevicePixelRatio(dichte);
  bild.fill(Qt::transparent);
  QPainter maler(&bild);
  maler.setCompositionMode(QPainter::CompositionMode_Source);
  maler.drawImage(QRectF(QPointF(0, 0), punkte), symbol);
  // Back to blending before the badge is drawn; in Source mode the translucent shadow would
  // replace the icon's pixels instead of darkening them.
  maler.setCompositionMode(QPainter::CompositionMode_SourceOver);
  zeichnen(maler, punkte);
  maler.end();
  return bild;
}

void zeigen(bool an) {
  // The application's own icon stays as it is: the screens draw it. Only the windows' icons, which
  // the desktop shows in its task bar, carry the badge.
  const QIcon grund = QGuiApplication::windowIcon();
  QIcon symbol = grund;
  if (an && !grund.isNull()) {
    // The largest size the icon offers, badged afresh on every call.
    QSize groesste;
    for (const QSize& s : grund.availableSizes()) {
      if (s.width() * s.height() > groesste.width() * groesste.height()) groesste = s;
    }
    // A default QSize counts as empty, so an icon that lists no sizes is rendered at 128 by 128.
    if (groesste.isEmpty()) groesste = QSize(128, 128);
    symbol = QIcon(QPixmap::fromImage(mitPlakette(grund.pixmap(groesste).toImage())));
  }
  for (QWindow* fenster : QGuiApplication::topLevelWindows()) fenster->setIcon(symbol);
}

}  // namespace telvarin::kern::DockPlakette
