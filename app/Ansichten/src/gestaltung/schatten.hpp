#pragma once
// A soft drop shadow under a shape: the shape filled in the shadow's colour, blurred by the
// radius (three box blurs, close to a Gaussian of half the radius) and drawn shifted by the offset.

#include <QColor>
#include <QPointF>

class QPainter;
class QPainterPath;

namespace telvarin::ansichten {

void weicherSchatten(QPainter& maler, const QPainterPath& form, const QColor& farbe, double radius, QPointF versatz);

}  // namespace telvarin::ansichten
