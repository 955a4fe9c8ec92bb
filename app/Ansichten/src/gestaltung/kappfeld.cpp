#include "gestaltung/kappfeld.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace telvarin::ansichten {

namespace {

// Where QLineEdit draws its text: the style's contents rectangle less the text margins and the
// fixed two-pixel inset the line edit keeps on each side.
QRect textfeld(const QLineEdit& feld) {
  QStyleOptionFrame o;
  o.initFrom(&feld);
  o.lineWidth = feld.hasFrame() ? feld.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, &feld) : 0;
  QRect r = feld.style()->subElementRect(QStyle::SE_LineEditContents, &o, &feld);
  r = r.marginsRemoved(feld.textMargins());
  return r.adjusted(2, 0, -2, 0);
}

}  // namespace

bool Kappfeld::gekappt() const {
  return !hasFocus() && echoMode() == QLineEdit::Normal &&
         fontMetrics().horizontalAdvance(text()) > textfeld(*this).width();
}

void Kappfeld::paintEvent(QPaintEvent* e) {
  if (!gekappt()) {
    QLineEdit::paintEvent(e);
    return;
  }
  QPainter p(this);
  const QRect feld = textfeld(*this);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(feld, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter),
             fontMetrics().elidedText(text(), Qt::ElideRight, feld.width()));
}

}  // namespace telvarin::ansichten
