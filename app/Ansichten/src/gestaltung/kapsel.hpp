#pragma once
// The capsule (stadium) shape that pills, capsules and selectors share.

#include <QPainterPath>
#include <QRectF>

namespace telvarin::ansichten {

// A capsule filling the rectangle: round ends of half its shorter side.
QPainterPath kapselform(const QRectF& r);

}  // namespace telvarin::ansichten
