#include "gestaltung/schalter.hpp"

#include "ansichten/farbwelt.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

namespace {

constexpr int abstand = 7;  // between track and label

}  // namespace

QSizeF Schalter::spur() const {
  // As tall as the label's line, twice as wide as tall less a little.
  const double h = std::max(14.0, std::round(fontMetrics().height() * 0.95));
  return {std::round(h * 1.75), h};
}

QSize Schalter::sizeHint() const {
  const QSizeF s = spur();
  const QSize t = fontMetrics().size(Qt::TextShowMnemonic, text());
  const int breite = static_cast<int>(std::ceil(s.width())) + (text().isEmpty() ? 0 : abstand + t.width()) + 2;
  return {breite, std::max(static_cast<int>(std::ceil(s.height())), t.height()) + 2};
}

void Schalter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF s = spur();
  const QRectF bahn(1, (height() - s.height()) / 2, s.width(), s.height());
  QColor grund = isChecked() ? Farbwelt::farbe(Farbwelt::bereitgruen(), this) : Farbwelt::farbe(Farbwelt::trennlinie(), this);
  if (!isChecked()) grund.setAlphaF(std::min(1.0f, grund.alphaF() * 2.2f));
  if (!isEnabled()) grund.setAlphaF(grund.alphaF() * 0.5f);
  p.setPen(Qt::NoPen);
  p.setBrush(grund);
  p.drawRoundedRect(bahn, bahn.height() / 2, bahn.height() / 2);
  const double d = bahn.height() - 4;
  const QRectF knauf(isChecked() ? bahn.right() - 2 - d : bahn.left() + 2, bahn.top() + 2, d, d);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawEllipse(knauf.translated(0, 0.75));
  p.setBrush(Qt::white);
  p.drawEllipse(knauf);
  if (hasFocus()) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), this);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bahn.adjusted(-1, -1, 1, 1), bahn.height() / 2 + 1, bahn.height() / 2 + 1);
  }
  if (!text().isEmpty()) {
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.setFont(font());
    const QRectF feld(bahn.right() + abstand, 0, width() - bahn.right() - abstand, height());
    p.drawText(feld, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic), text());
  }
}

}  // namespace telvarin::ansichten
