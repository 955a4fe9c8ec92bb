#pragma once
// The update badge: a blue disc with a white up-arrow and a white ring in the upper right of the
// application icon, shown while an update waits. The desktop has no Dock tile: zeigen() badges the
// icons of the open windows (what the task bar shows), while the application's own icon, which the
// screens draw, stays plain; the status item draws the badge itself.
//
// Drawing coordinates are the painter's: y grows downwards.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace telvarin::kern::DockPlakette {

struct Schatten {
  QColor farbe;
  QPointF versatz;
  double unschaerfe = 0;
};

// Where the badge sits on a canvas: m is its shorter side.
struct Lage {
  double m = 0;
  QRectF scheibe;     // the disc's bounds, diameter 0.3 m, centred at 78 % of the width and 22 % of the height
  double kante = 0;   // ring width, 0.022 m
  Schatten schatten;  // black at 0.35, 0.012 m downwards, blurred 0.03 m
};
Lage lage(QSizeF leinwand);

// The disc colour, 0b74cc.
QColor scheibenfarbe();

// Gives the open windows the badged application icon, or the plain one.
void zeigen(bool an);
// A copy of the icon at four times its density with the badge over it; the icon itself when it
// cannot be drawn (a side below a quarter of a pixel).
QImage mitPlakette(const QImage& symbol);
// The badge at its place on a canvas of the given size.
void zeichnen(QPainter& maler, QSizeF leinwand);
// The badge in a disc rectangle: a white ellipse grown by the ring width (the only part with
// the shadow), the blue disc over it, the white arrow on top.
void zeichnen(QPainter& maler, const QRectF& scheibe, double kantenbreite, const std::optional<Schatten>& schatten);
// The closed outline of the arrow; only the rectangle's width sets its size.
QPainterPath pfeil(const QRectF& scheibe);

}  // namespace telvarin::kern::DockPlakette
