/*
 * Draws the small parts of the viewer screens with QPainter or through the palette. Fokusring lies
 * over its parent, follows its resizing through an event filter and is switched by setzeSichtbar.
 * Drehrad ties its timer to being shown: showEvent starts it, timerEvent advances the step and
 * asks for a repaint, hideEvent stops it. The free functions work on the widget handed in and keep
 * no state.
 */
#include "gestaltung/sitzungsgestalt.hpp"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimerEvent>

#include <cmath>

namespace telvarin::ansichten::viewer {

void kennzeichnen(QWidget* w, const QString& kennung, const QString& beschriftung) {
  w->setObjectName(kennung);
  if (!beschriftung.isEmpty()) w->setAccessibleName(beschriftung);
}

bool wenigerBewegung() { return qApp != nullptr && qApp->property("wenigerBewegung").toBool(); }

namespace {
QPainterPath kapsel(const QRectF& r, double radius) {
  QPainterPath pfad;
  const double rad = radius > 0 ? radius : r.height() / 2;
  pfad.addRoundedRect(r, rad, rad);
  return pfad;
}
}  // namespace

Fokusring::Fokusring(QWidget* ueber) : QWidget(ueber) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("fokusring"));
  setGeometry(ueber->rect());
  // No layout manages the ring, so this filter is what keeps it as large as its parent. The filter
  // returns false, so the parent still gets its events.
  ueber->installEventFilter(this);
  hide();
}

void Fokusring::setzeSichtbar(bool sichtbar) {
  sichtbar_ = sichtbar;
  setVisible(sichtbar);
  if (sichtbar) raise();
}

bool Fokusring::eventFilter(QObject* o, QEvent* e) {
  if (o == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void Fokusring::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen stift(Farbwelt::farbe(Farbwelt::blau(), this), 2.5);
  p.setPen(stift);
  p.drawPath(kapsel(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 0));
}

// Must be called from the paintEvent of w, since Qt allows painting on a widget only there.
void flaecheMalen(QWidget* w, const Farbwelt::Ton& fuellung, double radius) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  QColor rand = w->palette().color(QPalette::WindowText);
  rand.setAlphaF(0.12f);
  p.setPen(QPen(rand, 1));
  p.setBrush(Farbwelt::farbe(fuellung, w));
  p.drawPath(kapsel(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

void warnbandFaerben(QWidget& band, const QColor& farbe, float grunddeckung) {
  QColor grund = farbe;
  grund.setAlphaF(grunddeckung);
  QPalette p = band.palette();
  p.setColor(QPalette::Window, grund);
  p.setColor(QPalette::WindowText, farbe);
  band.setPalette(p);
}

Drehrad::Drehrad(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("drehrad"));
  setFixedSize(12, 12);
}

void Drehrad::showEvent(QShowEvent*) {
  // The zero check keeps a second show from starting another timer whose id would overwrite, and
  // so lose, the first.
  if (takt_ == 0) takt_ = startTimer(100);
}

void Drehrad::hideEvent(QHideEvent*) {
  if (takt_ != 0) killTimer(takt_);
  takt_ = 0;
}

void Drehrad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF mitte = QRectF(rect()).center();
  const double r = width() / 2.0 - 1.5;
  for (int i = 0; i < 8; ++i) {
    QColor c = palette().color(QPalette::WindowText);
    // Opacity climbs from 0.2 to 0.9 around the ring. At schritt_ 0 dot 7 is the strongest, at
    // schritt_ 1 dot 6; a full turn takes 8 ticks of 100 ms.
    c.setAlphaF(static_cast<float>(0.2 + 0.1 * ((i + schritt_) % 8)));
    const double w = i * M_PI / 4;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(mitte.x() + r * std::cos(w), mitte.y() + r * std::sin(w)), 1.2, 1.2);
  }
}

void Drehrad::timerEvent(QTimerEvent*) {
  schritt_ = (schritt_ + 1) % 8;
  update();
}

}  // namespace telvarin::ansichten::viewer
