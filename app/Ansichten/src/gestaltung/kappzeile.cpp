/*
 * Elides the text at paint time only, so text() keeps the whole string.
 */
#include "gestaltung/kappzeile.hpp"

#include <QPainter>

namespace telvarin::ansichten {

// The width of one ellipsis plus margins lets a layout squeeze the label far below its text's
// width.
QSize Kappzeile::minimumSizeHint() const {
  const QMargins r = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + r.left() + r.right(),
          QLabel::minimumSizeHint().height()};
}

bool Kappzeile::gekappt() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

void Kappzeile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QRect feld = contentsRect();
  p.drawText(feld, static_cast<int>(alignment()), fontMetrics().elidedText(text(), art_, feld.width()));
}

}  // namespace telvarin::ansichten
