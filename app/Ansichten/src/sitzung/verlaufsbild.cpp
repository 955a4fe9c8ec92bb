/*
 * Turns a list of optional values into a small chart, either bars or a filled line. setzen stores
 * the values and asks for a repaint; paintEvent then passes them with the widget's size to one of
 * two static functions, which return plain geometry and touch no widget state. Both align the
 * newest value to the right, and missing values leave gaps without shifting the others.
 */
#include "sitzung/verlaufsbild.hpp"

#include "gestaltung/sitzungsgestalt.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace telvarin::ansichten {

using namespace viewer;

namespace {

// Bars always divide the width into this many slots, so callers should pass no more values than
// that: a longer list gives negative slots left of the widget. The 11 in kurvenpunkte is the
// matching number of gaps between twelve points.
constexpr double faecher = 12;

std::vector<double> vorhandene(const std::vector<std::optional<double>>& werte) {
  std::vector<double> v;
  for (const auto& w : werte) {
    if (w) v.push_back(*w);
  }
  return v;
}

}  // namespace

Verlaufsbild::Verlaufsbild(std::vector<std::optional<double>> werte, bool balken, bool grau, QWidget* parent)
    : QWidget(parent), werte_(std::move(werte)), balken_(balken), grau_(grau) {
  setObjectName(QStringLiteral("verlaufsbild"));
  setFixedSize(112, 17);
}

void Verlaufsbild::setzen(std::vector<std::optional<double>> werte, bool balken, bool grau) {
  if (werte == werte_ && balken == balken_ && grau == grau_) return;
  werte_ = std::move(werte);
  balken_ = balken;
  grau_ = grau;
  update();
}

// Heights are relative to the largest value, from 2 up to 15. At 112 x 17, the list {none, 2, 4}
// puts 2 in slot 10 with height 8.5 and opacity 0.85, and 4 in slot 11 with height 15 and opacity
// 0.9.
std::vector<Verlaufsbild::Balkenfach> Verlaufsbild::balkenfaecher(const std::vector<std::optional<double>>& werte,
                                                                  QSizeF groesse) {
  const auto v = vorhandene(werte);
  if (v.empty()) return {};
  const double m = *std::max_element(v.begin(), v.end());
  // The divisor is at least 1, so a list of zeros does not divide by zero.
  const double d = m <= 1 ? 1 : m;
  const double n = static_cast<double>(werte.size());
  const double breite = groesse.width() / faecher;
  std::vector<Balkenfach> ergebnis;
  for (std::size_t i = 0; i < werte.size(); ++i) {
    if (!werte[i]) continue;
    const double s = faecher - n + static_cast<double>(i);
    const double a = std::min(1.0, *werte[i] / d);
    const double h = 13 * a + 2;
    ergebnis.push_back({QRectF(breite * s, groesse.height() - h, breite - 2, h), 0.35 + 0.05 * s});
  }
  return ergebnis;
}

// Each missing value ends a segment, and no returned segment is empty. At width 112, {10, none,
// 20, 15} gives one segment with y 15 and another with y 2 and 8.5, ending at x 112.
std::vector<std::vector<QPointF>> Verlaufsbild::kurvenpunkte(const std::vector<std::optional<double>>& werte,
                                                             QSizeF groesse) {
  const auto v = vorhandene(werte);
  if (v.empty()) return {};
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const double r = *hi - *lo <= 1 ? 1 : *hi - *lo;
  const double n = static_cast<double>(werte.size());
  std::vector<std::vector<QPointF>> segmente;
  std::vector<QPointF> offen;
  for (std::size_t i = 0; i < werte.size(); ++i) {
    if (!werte[i]) {
      if (!offen.empty()) segmente.push_back(std::move(offen));
      // A moved-from vector has unspecified content, so it is cleared before collecting again.
      offen.clear();
      continue;
    }
    const double x = groesse.width() - groesse.width() / 11 * (n - 1 - static_cast<double>(i));
    offen.emplace_back(x, (*hi - *werte[i]) / r * 13 + 2);
  }
  if (!offen.empty()) segmente.push_back(std::move(offen));
  return segmente;
}

void Verlaufsbild::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF groesse = size();
  const QColor farbeZeichnen = Farbwelt::farbe(grau_ ? Farbwelt::label3() : Farbwelt::akzent(), this);
  // This early exit also guarantees that segmente.back() below has a segment to return.
  if (vorhandene(werte_).empty()) {
    QPen stift(Farbwelt::farbe(Farbwelt::label3(), this), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    stift.setDashPattern({2, 3});
    stift.setMiterLimit(10);
    p.setPen(stift);
    p.drawLine(QPointF(0, groesse.height() / 2), QPointF(groesse.width(), groesse.height() / 2));
    return;
  }
  if (balken_) {
    p.setPen(Qt::NoPen);
    for (const Balkenfach& b : balkenfaecher(werte_, groesse)) {
      QColor c = farbeZeichnen;
      c.setAlphaF(static_cast<float>(c.alphaF() * b.deckung));
      QPainterPath form;
      form.addRoundedRect(b.feld, 1, 1);
      p.fillPath(form, c);
    }
    return;
  }
  const auto segmente = kurvenpunkte(werte_, groesse);
  for (const auto& seg : segmente) {
    QPainterPath linie(seg.front());
    for (std::size_t i = 1; i < seg.size(); ++i) linie.lineTo(seg[i]);
    QPainterPath flaeche = linie;
    flaeche.lineTo(seg.back().x(), groesse.height());
    flaeche.lineTo(seg.front().x(), groesse.height());
    flaeche.closeSubpath();
    QColor f = farbeZeichnen;
    f.setAlphaF(static_cast<float>(f.alphaF() * 0.13));
    p.fillPath(flaeche, f);
    QPen stift(farbeZeichnen, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    stift.setMiterLimit(10);
    p.strokePath(linie, stift);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(farbeZeichnen);
  // The dot marks the newest known value, which lies left of the edge when the latest values are
  // missing.
  p.drawEllipse(segmente.back().back(), 1.9, 1.9);
}

}  // namespace telvarin::ansichten
