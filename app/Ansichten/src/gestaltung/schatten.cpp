/*
 * Renders a shadow in software. The shape is drawn into an alpha-only image with a margin, its
 * bytes are copied to integers and blurred in alternating row and column passes, and the result is
 * tinted and drawn at the shape's place plus the offset. Callers draw the shape itself afterwards,
 * over the shadow.
 */
#include "gestaltung/schatten.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace telvarin::ansichten {

namespace {

// One box blur of the given half width over the alpha bytes, along rows (schritt 1) or columns.
void kastenblur(std::vector<int>& alpha, int breite, int hoehe, int halb, bool zeilen) {
  const int laenge = zeilen ? breite : hoehe;
  const int linien = zeilen ? hoehe : breite;
  std::vector<int> linie(static_cast<std::size_t>(laenge));
  const int fenster = 2 * halb + 1;
  for (int l = 0; l < linien; ++l) {
    auto at = [&](int i) -> int& { return alpha[static_cast<std::size_t>(zeilen ? l * breite + i : i * breite + l)]; };
    int summe = 0;
    for (int i = -halb; i <= halb; ++i) summe += (i >= 0 && i < laenge) ? at(i) : 0;
    for (int i = 0; i < laenge; ++i) {
      linie[static_cast<std::size_t>(i)] = summe / fenster;
      const int raus = i - halb;
      const int rein = i + halb + 1;
      if (raus >= 0) summe -= at(raus);
      if (rein < laenge) summe += at(rein);
    }
    // Written back only once the line is done, because the running sum still subtracts original
    // values behind the current position.
    for (int i = 0; i < laenge; ++i) at(i) = linie[static_cast<std::size_t>(i)];
  }
}

}  // namespace

void weicherSchatten(QPainter& maler, const QPainterPath& form, const QColor& farbe, double radius, QPointF versatz) {
  if (farbe.alpha() == 0 || form.isEmpty()) return;
  // The margin gives the blur room to spread: radius 4 leaves 5 pixels a side, while three passes
  // of half width 1 reach 3.
  const int rand = static_cast<int>(std::ceil(radius)) + 1;
  const QRectF grenzen = form.boundingRect();
  const int breite = static_cast<int>(std::ceil(grenzen.width())) + 2 * rand;
  const int hoehe = static_cast<int>(std::ceil(grenzen.height())) + 2 * rand;
  // Widened before multiplying so the product cannot overflow int; a shape above 16 million pixels
  // gets no shadow.
  if (breite <= 0 || hoehe <= 0 || static_cast<long long>(breite) * hoehe > 16'000'000) return;
  QImage bild(breite, hoehe, QImage::Format_Alpha8);
  bild.fill(0);
  {
    // The inner scope ends this painter before the image's bytes are read.
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rand - grenzen.left(), rand - grenzen.top());
    p.fillPath(form, Qt::black);
  }
  std::vector<int> alpha(static_cast<std::size_t>(breite) * static_cast<std::size_t>(hoehe));
  for (int y = 0; y < hoehe; ++y) {
    // Read row by row, since QImage pads its scan lines while the vector is packed.
    const uchar* zeile = bild.constScanLine(y);
    for (int x = 0; x < breite; ++x) alpha[static_cast<std::size_t>(y * breite + x)] = zeile[x];
  }
  // Three box passes of a third of the radius each spread like a Gaussian of about half of it.
  const int halb = std::max(1, static_cast<int>(std::lround(radius / 3)));
  for (int durchgang = 0; durchgang < 3; ++durchgang) {
    kastenblur(alpha, breite, hoehe, halb, true);
    kastenblur(alpha, breite, hoehe, halb, false);
  }
  QImage schatten(breite, hoehe, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < hoehe; ++y) {
    auto* zeile = reinterpret_cast<QRgb*>(schatten.scanLine(y));
    for (int x = 0; x < breite; ++x) {
      // Blurred coverage scales the colour's own alpha: 128 at alpha 40 gives 20.
      const int a = alpha[static_cast<std::size_t>(y * breite + x)] * farbe.alpha() / 255;
      zeile[x] = qPremultiply(qRgba(farbe.red(), farbe.green(), farbe.blue(), a));
    }
  }
  maler.drawImage(grenzen.topLeft() - QPointF(rand, rand) + versatz, schatten);
}

}  // namespace telvarin::ansichten
