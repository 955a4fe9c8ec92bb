/*
 * Turns pairs of hex colours for the light and dark appearance into the colours, gradients and
 * surfaces that get painted. The tables hand out unresolved pairs; an appearance is applied only
 * when farbe(), aufgeloest() or a paint routine needs a QColor, and the hex digits then pass
 * through zerlegen(). The frame functions merely describe a surface as a Rahmenwerte, which
 * zeichnen() paints from the shadows up to the border. The backdrop and the brand band are painted
 * straight from their own tables.
 */
#include "gestaltung/farbwelt.hpp"

#include "gestaltung/schatten.hpp"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

namespace Farbwelt {

namespace {

QColor mitDeckung(const QString& hex, double deckung) {
  const auto [r, g, b] = zerlegen(hex);
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(deckung));
}

// Takes the dark colour first, while Ton stores the light one first, hence the swap. The pairs
// written out as Ton{...} further down follow the order of Ton, light before dark.
Ton paar(const char* dunkel, double dunkelDeckung, const char* hell, double hellDeckung) {
  return {QString::fromLatin1(hell), hellDeckung, QString::fromLatin1(dunkel), dunkelDeckung};
}

}  // namespace

std::array<double, 3> zerlegen(const QString& hex) {
  constexpr std::array<double, 3> magenta{1, 0, 1};
  // The length is checked before the sign is dropped, so a sign counts as one of the six
  // characters: "+12345" is read as 012345, that is red 1, green 35, blue 69 of 255.
  if (hex.size() != 6) return magenta;
  QStringView ziffern(hex);
  if (ziffern.startsWith(u'+')) ziffern = ziffern.mid(1);
  unsigned wert = 0;
  for (QChar z : ziffern) {
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps only 0 to 9, for
    // which the subtraction gives the digit's value.
    const int stelle = z.isDigit() && z.unicode() < 128               ? z.unicode() - u'0'
                       : (z.unicode() >= u'a' && z.unicode() <= u'f') ? z.unicode() - u'a' + 10
                       : (z.unicode() >= u'A' && z.unicode() <= u'F') ? z.unicode() - u'A' + 10
                                                                      : -1;
    if (stelle < 0) return magenta;
    // At most six digits of four bits each, so the value stays within 24 bits. "0b74cc" ends as
    // 11, 116 and 204, which is about 0.04, 0.45 and 0.8.
    wert = wert * 16 + static_cast<unsigned>(stelle);
  }
  return {((wert >> 16) & 0xFF) / 255.0, ((wert >> 8) & 0xFF) / 255.0, (wert & 0xFF) / 255.0};
}

QColor farbe(const Ton& ton, Erscheinung erscheinung) {
  return erscheinung == Erscheinung::dunkel ? mitDeckung(ton.dunkel, ton.dunkelDeckung)
                                            : mitDeckung(ton.hell, ton.hellDeckung);
}

// Without a widget the default palette decides. Lightness runs from 0 to 255, and exactly 128
// still counts as light.
Erscheinung erscheinung(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QPalette();
  return palette.color(QPalette::Window).lightness() < 128 ? Erscheinung::dunkel : Erscheinung::hell;
}

QColor farbe(const Ton& ton, const QWidget* widget) { return farbe(ton, erscheinung(widget)); }

QColor abgeschwaecht(const QWidget& widget, double deckung) {
  QColor c = widget.palette().color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(deckung));
  return c;
}

QGradientStops Verlauf::aufgeloest(Erscheinung erscheinung) const {
  QGradientStops stops;
  for (const auto& [stelle, ton] : halte) stops.append({stelle, farbe(ton, erscheinung)});
  return stops;
}

Ton tinte() { return paar("e9eff8", 1, "0f1729", 1); }
Ton zweitrangig() { return paar("b0bdd2", 1, "55617a", 1); }
Ton bereitgruen() { return paar("41cf83", 1, "12854a", 1); }
Ton fussgrund() { return paar("111a2c", 1, "ffffff", 1); }
Ton blau() { return paar("4fb3f7", 1, "0b74cc", 1); }
Ton flaeche() { return paar("16223a", 1, "eef1f7", 1); }
Ton haarlinie() { return paar("e9eff8", 0.12, "0f1729", 0.10); }
Ton orange() { return paar("ff9f0a", 1, "ff9500", 1); }
Ton trennlinie() { return paar("ffffff", 0.12, "000000", 0.1); }
Ton label() { return paar("f5f5f7", 1, "0b0b0c", 1); }
Ton label2() { return paar("ffffff", 0.6, "000000", 0.56); }
Ton label3() { return paar("ffffff", 0.36, "000000", 0.34); }
Ton akzent() { return paar("0a84ff", 1, "007aff", 1); }

std::vector<Bandhalt> bandstufen(bool bereit) {
  if (bereit) {
    return {{"1e9cf0", 1, 0}, {"2a9ad0", 1, 0.34}, {"35c977", 1, 0.62}, {"35c977", 1, 1}};
  }
  return {{"1e9cf0", 1, 0}, {"1e9cf0", 1, 0.26}, {"2a86c8", 1, 0.46}, {"35c977", 0.35, 0.74}, {"35c977", 0.18, 1}};
}

QGradientStops bandhalte(bool bereit) {
  QGradientStops stops;
  for (const Bandhalt& h : bandstufen(bereit)) stops.append({h.stelle, mitDeckung(h.hex, h.deckung)});
  return stops;
}

Verlauf markenverlauf() { return {{0.18, 0}, {0.82, 1}, {{0, Ton::einfach("0f74bd")}, {1, Ton::einfach("0a5ea0")}}}; }

Verlauf kopflicht() {
  return {{0, 0.5},
          {1, 0.5},
          {{0, Ton::einfach("1e9cf0", 0.34)}, {0.7, Ton::einfach("35c977", 0.28)}, {1, Ton::einfach("000000", 0)}}};
}

Verlauf kartenrand(bool kraeftig) {
  if (kraeftig) {
    return {
        {0.25, 0},
        {0.75, 1},
        {{0, Ton::einfach("1e9cf0", 0.85)}, {0.62, Ton::einfach("35c977", 0.75)}, {1, Ton::einfach("1e9cf0", 0.22)}}};
  }
  return {{0.25, 0},
          {0.75, 1},
          {{0, Ton::einfach("1e9cf0", 0.30)}, {0.62, Ton::einfach("35c977", 0.22)}, {1, Ton::einfach("1e9cf0", 0.10)}}};
}

// Later glows lie over earlier ones. The first has its centre below the lower edge, at 1.18 of the
// height; with a half axis of 1.0 and its end at 0.62 it reaches up to 1.18 - 0.62 = 0.56 of the
// height.
std::vector<Licht> lichter() {
  return {{paar("0c1c3a", 0.95, "ced9ec", 0.7), 0.5, 1.18, 1.4, 1.0, 0.62},
          {paar("35c977", 0.24, "35c977", 0.115), 0.88, 0.24, 0.96, 0.7, 0.55},
          {paar("1e9cf0", 0.36, "1e9cf0", 0.14), 0.14, 0.06, 1.15, 0.78, 0.58}};
}

Verlauf grund() {
  return {{0.396, 0},
          {0.604, 1},
          {{0, paar("0c1729", 1, "f8fafd", 1)},
           {0.46, paar("080e1c", 1, "f4f6fa", 1)},
           {1, paar("060a14", 1, "edf1f7", 1)}}};
}

namespace {

// Maps the unit coordinates onto r: with a left edge of 10 and a width of 200, x = 0.25 lands at
// 60.
QLinearGradient linear(const Verlauf& v, const QRectF& r, Erscheinung e) {
  QLinearGradient g(r.left() + v.von.x() * r.width(), r.top() + v.von.y() * r.height(),
                    r.left() + v.bis.x() * r.width(), r.top() + v.bis.y() * r.height());
  g.setStops(v.aufgeloest(e));
  return g;
}

}  // namespace

Nachthimmel::Nachthimmel(QWidget* parent) : QWidget(parent) {
  // It covers every pixel: what lies below need not be painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void himmelMalen(QPainter& maler, const QRectF& r, Erscheinung e) {
  maler.save();
  maler.setRenderHint(QPainter::Antialiasing);
  maler.fillRect(r, linear(grund(), r, e));
  for (const Licht& l : lichter()) {
    // An elliptical glow: a circular gradient squeezed into the glow's frame.
    const double breite = std::max(1.0, r.width() * l.halbachseX * 2);
    const double hoehe = std::max(1.0, r.height() * l.halbachseY * 2);
    QRadialGradient g(QPointF(0, 0), 1);
    const QColor voll = farbe(l.ton, e);
    // The same colour at opacity 0, so the glow fades out without drifting towards another hue.
    QColor leer = voll;
    leer.setAlphaF(0);
    g.setColorAt(0, voll);
    // The factors 0.5 and 2 cancel out, so 0.62 stays 0.62; the clamp keeps the stop in the range
    // 0 to 1 that setColorAt() accepts. Past the last stop the gradient stays transparent, which
    // leaves the corners of the square unpainted.
    g.setColorAt(std::clamp(l.cssEnde * 0.5 * 2, 0.0, 1.0), leer);
    maler.save();
    maler.translate(r.left() + r.width() * l.mitteX, r.top() + r.height() * l.mitteY);
    maler.scale(breite / 2, hoehe / 2);
    maler.fillRect(QRectF(-1, -1, 2, 2), g);
    maler.restore();
  }
  maler.restore();
}

void Nachthimmel::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  maler.setClipRect(rect());
  const QWidget* fenster = window();
  // The window's origin in this widget's coordinates: 30 below the window's top edge it is y =
  // -30, so the sky starts above the widget and lines up with its neighbours.
  himmelMalen(maler, QRectF(mapFrom(fenster, QPoint(0, 0)), fenster->size()), erscheinung(this));
}

Markenband::Markenband(bool bereit, double hoehe, QWidget* parent) : QWidget(parent), bereit_(bereit) {
  // Rounded up, so a fractional height such as 2.5 gets 3 whole pixels and is not cut off.
  setFixedHeight(static_cast<int>(std::ceil(hoehe)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Markenband::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  QLinearGradient g(0, 0, width(), 0);
  g.setStops(bandhalte(bereit_));
  maler.fillRect(rect(), g);
}

}  // namespace Farbwelt

Rahmenwerte flaechenrahmen(bool schatten, bool kraeftig, const Darstellung& d) {
  using Farbwelt::Ton;
  Rahmenwerte w;
  w.fuellung = kraeftig ? Farbwelt::fussgrund() : Farbwelt::flaeche();
  // Raised contrast makes the hairline both denser (0.24 instead of 0.10 or 0.12) and twice as
  // wide.
  w.rand = d.kontrastErhoeht ? Ton{"0f1729", 0.24, "e9eff8", 0.24} : Farbwelt::haarlinie();
  w.randbreite = d.kontrastErhoeht ? 1 : 0.5;
  // Without shadows both entries stay in the list at opacity 0; zeichnen() still passes them on.
  w.schatten = {{Ton::einfach("000000", schatten ? 0.08 : 0), 1, {0, 1}},
                {Ton::einfach("000000", schatten ? 0.07 : 0), 9, {0, 4}}};
  return w;
}

Rahmenwerte kartenrahmen(bool kraeftig, const Darstellung& d) {
  using Farbwelt::Ton;
  Rahmenwerte w;
  w.fuellung = Farbwelt::fussgrund();
  // rand stays unset here: the border is the gradient alone, stroked with the same randbreite.
  w.randverlauf = Farbwelt::kartenrand(kraeftig);
  w.randbreite = d.kontrastErhoeht ? 2 : 1.5;
  w.schatten = {{Ton::einfach("000000", 0.08), 1, {0, 1}}, {Ton::einfach("000000", 0.07), 11, {0, 5}}};
  return w;
}

Rahmenwerte passwortrahmen(const Darstellung& d) {
  using Farbwelt::Ton;
  Rahmenwerte w;
  // Without transparency the fill has to be opaque in both appearances, so the dark one gets a
  // colour of its own in place of thin white.
  w.fuellung = d.ohneTransparenz ? Ton{"ffffff", 1, "20303d", 1} : Ton{"ffffff", 0.88, "ffffff", 0.09};
  w.glanz = Farbwelt::Verlauf{
      {0, 0.2}, {1, 0.8}, {{0, Ton{"35c977", 0.22, "41cf83", 0.14}}, {1, Ton{"1e9cf0", 0.08, "1e9cf0", 0.05}}}};
  w.lichtkante =
      Farbwelt::Verlauf{{0.5, 0}, {0.5, 1}, {{0, Ton{"ffffff", 0.85, "ffffff", 0.16}}, {1, Ton::einfach("ffffff", 0)}}};
  w.rand = Ton{"12854a", 0.32, "41cf83", 0.46};
  w.randbreite = d.kontrastErhoeht ? 2.5 : 1.5;
  w.schatten = {{Ton::einfach("189658", 0.26), 15, {0, 8}}};
  return w;
}

Rahmenwerte kopfelrahmen(const Darstellung& d) {
  using Farbwelt::Ton;
  Rahmenwerte w;
  w.fuellung = d.ohneTransparenz ? Ton{"ffffff", 1, "26323f", 1} : Ton{"ffffff", 0.66, "ffffff", 0.10};
  w.rand = d.kontrastErhoeht ? Ton{"0f1729", 0.24, "e9eff8", 0.24} : Ton{"0f1729", 0.10, "ffffff", 0.22};
  w.randbreite = d.kontrastErhoeht ? 1 : 0.5;
  return w;
}

namespace {

// A stroke of that width inside the outline only: twice as wide, clipped to the shape.
void innenStrich(QPainter& maler, const QPainterPath& form, const QBrush& pinsel, double breite) {
  maler.save();
  // Intersecting keeps a clip the caller has set; replacing it would let the stroke reach outside
  // that area.
  maler.setClipPath(form, Qt::IntersectClip);
  // A width of 0.5 gives a pen of 1, whose outer half is clipped away. A width of 0 would not hide
  // the line, since Qt draws such a pen one pixel wide.
  QPen stift(pinsel, breite * 2);
  stift.setJoinStyle(Qt::MiterJoin);
  stift.setCapStyle(Qt::FlatCap);
  maler.setPen(stift);
  maler.setBrush(Qt::NoBrush);
  maler.drawPath(form);
  maler.restore();
}

}  // namespace

// The order is the stacking: shadows, fill, sheen, highlight line, border. All gradients are laid
// over the shape's bounding rectangle. If both rand and randverlauf are set, the gradient is drawn
// over the solid border.
void zeichnen(QPainter& maler, const QPainterPath& form, const Rahmenwerte& werte, Erscheinung e) {
  maler.save();
  maler.setRenderHint(QPainter::Antialiasing);
  const QRectF r = form.boundingRect();
  for (const Schatten& s : werte.schatten) {
    weicherSchatten(maler, form, Farbwelt::farbe(s.ton, e), s.radius, s.versatz);
  }
  maler.fillPath(form, Farbwelt::farbe(werte.fuellung, e));
  if (werte.glanz) {
    maler.fillPath(form, Farbwelt::linear(*werte.glanz, r, e));
  }
  if (werte.lichtkante) innenStrich(maler, form, Farbwelt::linear(*werte.lichtkante, r, e), 1);
  if (werte.rand) innenStrich(maler, form, Farbwelt::farbe(*werte.rand, e), werte.randbreite);
  if (werte.randverlauf) innenStrich(maler, form, Farbwelt::linear(*werte.randverlauf, r, e), werte.randbreite);
  maler.restore();
}

}  // namespace telvarin::ansichten
