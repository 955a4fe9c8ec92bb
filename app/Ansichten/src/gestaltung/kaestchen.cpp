#include "gestaltung/kaestchen.hpp"

#include "ansichten/farbwelt.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

namespace {

constexpr int abstand = 6;  // between box and label

}  // namespace

double Kaestchen::kante() const { return std::max(12.0, std::round(fontMetrics().height() * 0.8)); }

QSize Kaestchen::sizeHint() const {
  const QSize t = fontMetrics().size(Qt::TextShowMnemonic, text());
  const int k = static_cast<int>(std::ceil(kante()));
  return {k + (text().isEmpty() ? 0 : abstand + t.width()) + 2, std::max(k, t.height()) + 2};
}

void Kaestchen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double k = kante();
  const QRectF box(1, (height() - k) / 2, k, k);
  const double rund = k * 0.25;
  // A locked box is drawn faded, as the platform does.
  p.setOpacity(isEnabled() ? 1.0 : 0.45);
  const Erscheinung e = Farbwelt::erscheinung(this);
  if (isChecked()) {
    p.setPen(Qt::NoPen);
    p.setBrush(Farbwelt::farbe(Farbwelt::akzent(), e));
    p.drawRoundedRect(box, rund, rund);
    QPainterPath haken;
    haken.moveTo(box.left() + k * 0.24, box.top() + k * 0.52);
    haken.lineTo(box.left() + k * 0.42, box.top() + k * 0.70);
    haken.lineTo(box.left() + k * 0.76, box.top() + k * 0.30);
    p.setPen(QPen(Qt::white, std::max(1.5, k * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(haken);
  } else {
    p.setPen(QPen(Farbwelt::farbe(Farbwelt::Ton{"000000", 0.28, "ffffff", 0.3}, e), 1));
    p.setBrush(Farbwelt::farbe(Farbwelt::Ton{"ffffff", 1, "ffffff", 0.1}, e));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), rund, rund);
  }
  if (hasFocus()) {
    QColor ring = Farbwelt::farbe(Farbwelt::akzent(), e);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), rund + 1.5, rund + 1.5);
  }
  if (!text().isEmpty()) {
    p.setPen(palette().color(QPalette::Active, foregroundRole()));
    p.setFont(font());
    const QRectF feld(box.right() + abstand, 0, width() - box.right() - abstand, height());
    p.drawText(feld, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic), text());
  }
}

}  // namespace telvarin::ansichten
