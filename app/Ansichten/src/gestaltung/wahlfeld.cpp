/*
 * Measures and paints a check box whose mark comes from a subclass; sizeHint and paintEvent ask
 * the same zeichengroesse and abstand, so the room reserved fits what is drawn.
 */
#include "gestaltung/wahlfeld.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

QSize Wahlfeld::sizeHint() const {
  const QSizeF z = zeichengroesse();
  const QSize t = fontMetrics().size(Qt::TextShowMnemonic, text());
  // A mark 15.2 wide, a gap of 6 and a label of 40 give 16 + 46 + 2 = 64.
  const int breite = static_cast<int>(std::ceil(z.width())) + (text().isEmpty() ? 0 : abstand() + t.width()) + 2;
  return {breite, std::max(static_cast<int>(std::ceil(z.height())), t.height()) + 2};
}

void Wahlfeld::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  maler.setRenderHint(QPainter::Antialiasing);
  const QSizeF z = zeichengroesse();
  const QRectF feld(1, (height() - z.height()) / 2, z.width(), z.height());
  // Pens, brushes or transforms set by the subclass must not carry over to the label.
  maler.save();
  zeichenMalen(maler, feld);
  maler.restore();
  if (!text().isEmpty()) {
    maler.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    maler.setFont(font());
    const QRectF zeile(feld.right() + abstand(), 0, width() - feld.right() - abstand(), height());
    maler.drawText(zeile, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic), text());
  }
}

}  // namespace telvarin::ansichten
