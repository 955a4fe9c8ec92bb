/*
 * Provides the shared look of the viewer's widgets: colours, fonts, symbol glyphs and rounded
 * shapes, together with a few small widgets that paint themselves. Colours given as a light and
 * dark pair are resolved through farbe, which judges the theme by the widget's own palette, so
 * painting code that calls it each time follows a theme change. Symbols are looked up by name in
 * one table and shown as text. The focus ring follows its parent through an event filter, and the
 * spinner runs a timer only between its show and hide events.
 */
#include "viewer/gestaltung.hpp"

#include <kern/fassung.hpp>

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

namespace telvarin::ansichten::viewer {

// Lightness runs from 0 to 255, so the lower half counts as dark. Without a widget the default
// palette decides.
bool dunkel(const QWidget* w) {
  const QPalette p = w != nullptr ? w->palette() : QPalette();
  return p.color(QPalette::Window).lightness() < 128;
}

// The pair holds its hex digits without the leading "#", which is added here. The opacity comes
// from the pair's separate field.
QColor farbe(const QWidget* w, const Farbpaar& paar) {
  const bool d = dunkel(w);
  QColor c(QStringLiteral("#") + QLatin1String(d ? paar.dunkel : paar.hell));
  c.setAlphaF(static_cast<float>(d ? paar.dunkelDeckung : paar.hellDeckung));
  return c;
}

double skaliert(double laenge) { return kern::Schriftmass::mass(laenge); }

QFont schrift(double groesse, QFont::Weight gewicht, bool festbreite) {
  QFont f = festbreite ? QFont(QStringLiteral("monospace")) : QFont();
  // If no family called "monospace" is found, the hint steers font matching towards a fixed-pitch
  // font.
  if (festbreite) f.setStyleHint(QFont::Monospace);
  f.setPointSizeF(skaliert(groesse));
  f.setWeight(gewicht);
  return f;
}

// The table is built once, on the first call. Several names share a glyph, such as "lock" and
// "lock.fill", so a glyph cannot be traced back to its name; an unknown name yields a bullet.
QString symbolzeichen(const QString& name) {
  static const QHash<QString, QString> zeichen{
      {QStringLiteral("chevron.down"), QStringLiteral("⌄")},
      {QStringLiteral("arrow.right"), QStringLiteral("→")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("↻")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("▭")},
      {QStringLiteral("exclamationmark.circle"), QStringLiteral("ⓘ")},
      {QStringLiteral("hand.raised.fill"), QStringLiteral("✋")},
      {QStringLiteral("hand.raised"), QStringLiteral("✋")},
      {QStringLiteral("lock.fill"), QStringLiteral("🔒")},
      {QStringLiteral("lock"), QStringLiteral("🔒")},
      {QStringLiteral("bolt.horizontal.circle.fill"), QStringLiteral("⚡")},
      {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("⚡")},
      {QStringLiteral("circle.dashed"), QStringLiteral("◌")},
      {QStringLiteral("key.horizontal"), QStringLiteral("⚿")},
      {QStringLiteral("key.horizontal.fill"), QStringLiteral("⚿")},
      {QStringLiteral("lock.shield"), QStringLiteral("⛨")},
      {QStringLiteral("lock.shield.fill"), QStringLiteral("⛨")},
      {QStringLiteral("shield"), QStringLiteral("⛉")},
      {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("⚠")},
      {QStringLiteral("checkmark"), QStringLiteral("✓")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("✓")},
      {QStringLiteral("laptopcomputer"), QStringLiteral("💻")},
      {QStringLiteral("display"), QStringLiteral("▭")},
      {QStringLiteral("plus"), QStringLiteral("+")},
      {QStringLiteral("doc.on.clipboard"), QStringLiteral("⎘")},
      {QStringLiteral("arrow.up.doc"), QStringLiteral("⇪")},
      {QStringLiteral("arrow.up.arrow.down.circle"), QStringLiteral("⇅")},
      {QStringLiteral("xmark.circle"), QStringLiteral("⊗")},
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("⑂")},
      {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("⇄")},
      {QStringLiteral("folder"), QStringLiteral("🗀")},
      {QStringLiteral("arrow.up"), QStringLiteral("↑")},
      {QStringLiteral("arrow.down"), QStringLiteral("↓")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("⇩")},
      {QStringLiteral("cursorarrow"), QStringLiteral("➚")},
      {QStringLiteral("keyboard"), QStringLiteral("⌨")},
  };
  return zeichen.value(name, QStringLiteral("•"));
}

Symbol::Symbol(const QString& name, QWidget* parent) : QLabel(parent) {
  setAccessibleName(QString());
  // An empty name leaves the label blank, whereas passing it to setzen would show the bullet for
  // unknown names.
  if (!name.isEmpty()) setzen(name);
}

void Symbol::setzen(const QString& name) {
  setProperty("symbol", name);
  setText(symbolzeichen(name));
}

// Labels, text fields and buttons take their text colour from different palette roles, so all
// three are set, and for the disabled state too. The Window role stays as it was, so dunkel still
// gives the same answer for this widget.
void einfaerben(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::ButtonText, c);
  w->setPalette(p);
}

Markenband::Markenband(QWidget* parent, double hoehe) : QWidget(parent) {
  // Adding 0.5 before the cast rounds to the nearest pixel: 2.5 becomes 3, 2.4 becomes 2.
  setFixedHeight(static_cast<int>(hoehe + 0.5));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Markenband::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The gradient spans the current width, so its stops move with a resize. The first quarter or so
  // is a single colour, and the right end is translucent and lets the background show through.
  QLinearGradient g(0, 0, width(), 0);
  auto stopp = [&g](double wo, const char* hex, double deckung) {
    QColor c(QStringLiteral("#") + QLatin1String(hex));
    c.setAlphaF(static_cast<float>(deckung));
    g.setColorAt(wo, c);
  };
  stopp(0, "1e9cf0", 1);
  stopp(0.26, "1e9cf0", 1);
  stopp(0.46, "2a86c8", 1);
  stopp(0.74, "35c977", 0.35);
  stopp(1, "35c977", 0.18);
  p.fillRect(rect(), g);
}

void kennzeichnen(QWidget* w, const QString& kennung, const QString& beschriftung) {
  w->setObjectName(kennung);
  // An empty label keeps whatever accessible name the widget already has.
  if (!beschriftung.isEmpty()) w->setAccessibleName(beschriftung);
}

}  // namespace telvarin::ansichten::viewer

#include <QApplication>
#include <QEvent>
#include <QPainterPath>

namespace telvarin::ansichten::viewer {

// Yields false before the application object exists and while the property is unset.
bool wenigerBewegung() { return qApp != nullptr && qApp->property("wenigerBewegung").toBool(); }

namespace {
// A radius of zero or less means half the height, which gives fully round ends: 20 high yields
// radius 10.
QPainterPath kapsel(const QRectF& r, double radius) {
  QPainterPath pfad;
  const double rad = radius > 0 ? radius : r.height() / 2;
  pfad.addRoundedRect(r, rad, rad);
  return pfad;
}
}  // namespace

// The ring is a child of the widget it surrounds, which must not be null, and is destroyed with
// it. It ignores the mouse so that clicks reach what lies beneath.
Fokusring::Fokusring(QWidget* ueber) : QWidget(ueber) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("fokusring"));
  setGeometry(ueber->rect());
  ueber->installEventFilter(this);
  hide();
}

void Fokusring::setzeSichtbar(bool sichtbar) {
  sichtbar_ = sichtbar;
  setVisible(sichtbar);
  // Siblings added after the ring would otherwise cover it.
  if (sichtbar) raise();
}

// The parent already has its new size when the resize event arrives. Returning false lets the
// event go on to the parent.
bool Fokusring::eventFilter(QObject* o, QEvent* e) {
  if (o == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void Fokusring::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen stift(farbe(this, Farben::blau), 2.5);
  p.setPen(stift);
  // A stroke is centred on its path, so an inset of half the 2.5 pen keeps it inside the widget.
  p.drawPath(kapsel(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 0));
}

// Opens its own painter on the widget, so call it from that widget's paintEvent while no other
// painter is active on it. A radius of 0 gives a capsule.
void flaecheMalen(QWidget* w, const Farbpaar& fuellung, double radius) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  QColor rand = w->palette().color(QPalette::WindowText);
  rand.setAlphaF(0.12f);
  p.setPen(QPen(rand, 1));
  p.setBrush(farbe(w, fuellung));
  p.drawPath(kapsel(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

}  // namespace telvarin::ansichten::viewer

#include <QTimerEvent>
#include <cmath>

namespace telvarin::ansichten::viewer {

Drehrad::Drehrad(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("drehrad"));
  setFixedSize(12, 12);
}

void Drehrad::showEvent(QShowEvent*) {
  // A timer id of 0 means none is running; the check keeps a repeated show event from starting a
  // second one.
  if (takt_ == 0) takt_ = startTimer(100);
}

void Drehrad::hideEvent(QHideEvent*) {
  if (takt_ != 0) killTimer(takt_);
  takt_ = 0;
}

// Eight dots sit 45 degrees apart, with opacity from 0.2 to 0.9. At schritt_ 0 dot 7 is the
// strongest, at 1 it is dot 6. With the 12-pixel width the circle's radius is 4.5, so the dots
// reach 5.7 from the centre and stay inside.
void Drehrad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF mitte = QRectF(rect()).center();
  const double r = width() / 2.0 - 1.5;
  for (int i = 0; i < 8; ++i) {
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(0.2 + 0.1 * ((i + schritt_) % 8)));
    const double w = i * M_PI / 4;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(mitte.x() + r * std::cos(w), mitte.y() + r * std::sin(w)), 1.2, 1.2);
  }
}

void Drehrad::timerEvent(QTimerEvent*) {
  // The step wraps within 0 to 7, so one full turn takes eight ticks of 100 ms, about 0.8 seconds.
  schritt_ = (schritt_ + 1) % 8;
  update();
}

}  // namespace telvarin::ansichten::viewer
