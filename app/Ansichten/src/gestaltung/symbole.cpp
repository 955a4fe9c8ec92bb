/*
 * Turns symbol names into something visible, by one of two ways. Most names go through glyphe,
 * which looks up a Unicode sign in the tables, and the sign then becomes a widget's text, painted
 * text or a pixmap. A few shapes are painted from lines and ellipses instead, with proportions
 * taken from the font or the requested size. On widgets the name itself is kept in the "symbol"
 * property, which Symbol reads back when it paints, so text and property have to be set together
 * through symbolSetzen.
 */
#include "gestaltung/symbole.hpp"

#include "gestaltung/schrift.hpp"
#include "kern/dockplakette.hpp"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace telvarin::ansichten {

namespace {

// Built once at the first call and returned by reference, so lookups share one table. Different
// names may share a sign: "display" and "laptopcomputer" both give ▭, so a sign cannot be turned
// back into its name.
const QHash<QString, QString>& zeichentafel() {
  static const QHash<QString, QString> zeichen{
      {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("◉")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("↻")},
      {QStringLiteral("arrow.down"), QStringLiteral("↓")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("⇩")},
      {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("⇄")},
      {QStringLiteral("arrow.right"), QStringLiteral("→")},
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("⤨")},
      {QStringLiteral("arrow.up"), QStringLiteral("↑")},
      {QStringLiteral("arrow.up.arrow.down.circle"), QStringLiteral("⇅")},
      {QStringLiteral("arrow.up.doc"), QStringLiteral("⇪")},
      {QStringLiteral("arrow.up.right.video"), QStringLiteral("↗")},
      {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("↯")},
      {QStringLiteral("bolt.horizontal.circle.fill"), QStringLiteral("⚡")},
      {QStringLiteral("checkmark"), QStringLiteral("✓")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("✓")},
      {QStringLiteral("chevron.down"), QStringLiteral("⌄")},
      {QStringLiteral("circle.dashed"), QStringLiteral("◌")},
      {QStringLiteral("circle.fill"), QStringLiteral("●")},
      {QStringLiteral("cursorarrow"), QStringLiteral("➚")},
      {QStringLiteral("cursorarrow.rays"), QStringLiteral("⌨")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("▭")},
      {QStringLiteral("display"), QStringLiteral("▭")},
      {QStringLiteral("doc.on.clipboard"), QStringLiteral("❏")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("❐")},
      {QStringLiteral("exclamationmark.circle"), QStringLiteral("ⓘ")},
      {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("❢")},
      {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("✖")},
      {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("⚠")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠")},
      {QStringLiteral("folder"), QStringLiteral("🗀")},
      {QStringLiteral("hand.raised"), QStringLiteral("✋")},
      {QStringLiteral("hand.raised.fill"), QStringLiteral("☝")},
      {QStringLiteral("hand.tap"), QStringLiteral("☝")},
      {QStringLiteral("key.horizontal"), QStringLiteral("⚿")},
      {QStringLiteral("key.horizontal.fill"), QStringLiteral("⚷")},
      {QStringLiteral("keyboard"), QStringLiteral("⌨")},
      {QStringLiteral("laptopcomputer"), QStringLiteral("▭")},
      {QStringLiteral("lock"), QStringLiteral("⊘")},
      {QStringLiteral("lock.fill"), QStringLiteral("🔒")},
      {QStringLiteral("lock.shield"), QStringLiteral("⛨")},
      {QStringLiteral("lock.shield.fill"), QStringLiteral("⛨")},
      {QStringLiteral("lock.trianglebadge.exclamationmark"), QStringLiteral("⚠")},
      {QStringLiteral("macwindow"), QStringLiteral("▢")},
      {QStringLiteral("pause.circle"), QStringLiteral("⏸")},
      {QStringLiteral("pencil"), QStringLiteral("✎")},
      {QStringLiteral("plus"), QStringLiteral("+")},
      {QStringLiteral("power"), QStringLiteral("⏻")},
      {QStringLiteral("rectangle.on.rectangle.angled"), QStringLiteral("▣")},
      {QStringLiteral("ruler"), QStringLiteral("▦")},
      {QStringLiteral("shield"), QStringLiteral("⛉")},
      {QStringLiteral("slider.horizontal.3"), QStringLiteral("☰")},
      {QStringLiteral("xmark.circle"), QStringLiteral("⊗")},
  };
  return zeichen;
}

// Holds just the names whose sign differs for the viewer screens; glyphe takes the others from
// zeichentafel. "lock", for example, is 🔒 here and ⊘ there.
const QHash<QString, QString>& betrachtertafel() {
  static const QHash<QString, QString> betrachter{
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("⑂")},
      {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("⚡")},
      {QStringLiteral("doc.on.clipboard"), QStringLiteral("⎘")},
      {QStringLiteral("hand.raised.fill"), QStringLiteral("✋")},
      {QStringLiteral("key.horizontal.fill"), QStringLiteral("⚿")},
      {QStringLiteral("laptopcomputer"), QStringLiteral("💻")},
      {QStringLiteral("lock"), QStringLiteral("🔒")},
  };
  return betrachter;
}

}  // namespace

QString glyphe(const QString& name, Zeichensatz satz) {
  if (satz == Zeichensatz::betrachter) {
    // Both calls return the same static table, which is what makes comparing the two iterators
    // valid. A miss falls through to the standard table below.
    if (const auto it = betrachtertafel().constFind(name); it != betrachtertafel().cend()) return *it;
  }
  return zeichentafel().value(name, QStringLiteral("•"));
}

QStringList alleGlyphen() {
  // The bullet is put in by hand because it is the fallback in glyphe and stands in neither table.
  // The signs after it come in the iteration order of QHash, which must not be relied on.
  QStringList alle{QStringLiteral("•")};
  for (const auto* tafel : {&zeichentafel(), &betrachtertafel()}) {
    for (const QString& g : *tafel) {
      if (!alle.contains(g)) alle << g;
    }
  }
  return alle;
}

void symbolSetzen(QLabel& label, const QString& name, Zeichensatz satz) {
  label.setProperty("symbol", name);
  label.setText(glyphe(name, satz));
}

void symbolSetzen(QAbstractButton& knopf, const QString& name) {
  knopf.setProperty("symbol", name);
  knopf.setText(glyphe(name));
}

QLabel* symbolLabel(const QString& name, double punkte, QWidget* eltern) {
  auto* label = new QLabel(eltern);
  schriftSetzen(label, punkte);
  label->setAccessibleName(QString());
  symbolSetzen(*label, name);
  return label;
}

void symbolMalen(QPainter& p, const QRectF& feld, const QString& name, const QColor& farbe, const QFont& schrift) {
  // The caller's painter gets its pen, brush, font and hints back at the restore below, so several
  // symbols can be painted in a row.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (name == u"lock" || name == u"lock.fill") {
    // Body and shackle, sized from the font.
    const double h = QFontMetricsF(schrift).capHeight() * 1.25;
    // With a cap height of 8, h is 10: the body is 9 wide and 6 high and starts 1 above the
    // centre, while the shackle is 5.6 wide and reaches 5.5 above it. The margin of 0.17 on both
    // sides centres the shackle on the body.
    const QRectF koerper(feld.center().x() - h * 0.45, feld.center().y() - h * 0.1, h * 0.9, h * 0.6);
    const QRectF buegel(koerper.left() + h * 0.17, koerper.top() - h * 0.45, h * 0.56, h * 0.8);
    p.setPen(QPen(farbe, std::max(1.2, h * 0.12)));
    // Angles count in sixteenths of a degree, counterclockwise from three o'clock, so this is the
    // upper half of the ellipse. The two lines after it carry the ends down to the body; at h = 10
    // that gap is 0.5.
    p.drawArc(buegel, 0, 180 * 16);
    p.drawLine(QPointF(buegel.left(), buegel.center().y()), QPointF(buegel.left(), koerper.top()));
    p.drawLine(QPointF(buegel.right(), buegel.center().y()), QPointF(buegel.right(), koerper.top()));
    p.setBrush(name == u"lock.fill" ? QBrush(farbe) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(koerper, h * 0.1, h * 0.1);
  } else {
    p.setFont(schrift);
    p.setPen(farbe);
    p.drawText(feld, Qt::AlignCenter, glyphe(name));
  }
  p.restore();
}

Symbol::Symbol(const QString& name, Zeichensatz satz, QWidget* parent) : QLabel(parent), satz_(satz) {
  setAccessibleName(QString());
  // An empty name must not reach setzen, or the label would show the fallback bullet instead of
  // staying blank.
  if (!name.isEmpty()) setzen(name);
}

void Symbol::setzen(const QString& name) { symbolSetzen(*this, name, satz_); }

void Symbol::paintEvent(QPaintEvent* ereignis) {
  // The label still holds the table's sign as its text, and its size hint comes from that; just
  // the painting is replaced.
  if (name() != u"exclamationmark.circle") {
    QLabel::paintEvent(ereignis);
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor farbe = palette().color(QPalette::WindowText);
  // The circle takes 80 % of the font height but never outgrows the widget: a font height of 20 in
  // a label of 30 by 14 gives min(16, 13) = 13.
  const double d = std::min<double>(QFontMetricsF(font()).height() * 0.8, std::min(width(), height()) - 1.0);
  const QRectF kreis(QPointF(width() / 2.0 - d / 2, height() / 2.0 - d / 2), QSizeF(d, d));
  const double strich = std::max(1.0, d * 0.09);
  p.setPen(QPen(farbe, strich));
  // A pen straddles its outline, so half the stroke is taken off on each side to keep the ring's
  // outer edge on kreis.
  p.drawEllipse(kreis.adjusted(strich / 2, strich / 2, -strich / 2, -strich / 2));
  // The mark: a stroke from the upper quarter to the middle, a dot below.
  p.setPen(QPen(farbe, strich * 1.2, Qt::SolidLine, Qt::RoundCap));
  const double x = kreis.center().x();
  p.drawLine(QPointF(x, kreis.top() + d * 0.25), QPointF(x, kreis.top() + d * 0.57));
  p.setPen(Qt::NoPen);
  p.setBrush(farbe);
  p.drawEllipse(QPointF(x, kreis.top() + d * 0.74), strich * 0.7, strich * 0.7);
}

namespace symbole {

namespace {

QPixmap leer(int groesse) {
  QPixmap p(groesse * 2, groesse * 2);  // drawn at twice the size, shown at the size
  // Has to happen before a painter opens on the pixmap, since the callers then draw in coordinates
  // from 0 to groesse. For a size of 16 the buffer has 32 by 32 pixels.
  p.setDevicePixelRatio(2);
  // A new QPixmap has undefined content, so without this the background could show leftovers.
  p.fill(Qt::transparent);
  return p;
}

}  // namespace

QPixmap lupe(int groesse, const QColor& farbe) {
  QPixmap p = leer(groesse);
  QPainter m(&p);
  m.setRenderHint(QPainter::Antialiasing);
  const double g = groesse;
  m.setPen(QPen(farbe, g * 0.12, Qt::SolidLine, Qt::RoundCap));
  m.drawEllipse(QRectF(g * 0.12, g * 0.12, g * 0.55, g * 0.55));
  // For a size of 100 the ring's edge on this diagonal lies near 59, so the handle starting at 60
  // joins it through the width of the stroke.
  m.drawLine(QPointF(g * 0.6, g * 0.6), QPointF(g * 0.88, g * 0.88));
  return p;
}

QPixmap pfeilKreis(int groesse, const QColor& farbe) {
  QPixmap p = leer(groesse);
  QPainter m(&p);
  m.setRenderHint(QPainter::Antialiasing);
  m.setPen(Qt::NoPen);
  const QRectF r(0.5, 0.5, groesse - 1.0, groesse - 1.0);
  m.setBrush(farbe);
  m.drawEllipse(r);
  m.setBrush(Qt::white);
  // The arrow is worked out from the same rectangle as the disc, so the two keep their proportions
  // at any size.
  m.drawPath(kern::DockPlakette::pfeil(r));
  return p;
}

QPixmap zeichenbild(const QString& name, int groesse, const QColor& farbe, Zeichensatz satz) {
  QPixmap p = leer(groesse);
  QPainter m(&p);
  m.setRenderHint(QPainter::Antialiasing);
  m.setRenderHint(QPainter::TextAntialiasing);
  // The size 1 is a placeholder that the pixel size replaces, which ties the sign to groesse and
  // not to the text scale. A size of 16 gives 12 pixels; the lower bound of 1 matters because
  // QFont rejects a pixel size of 0.
  QFont f = schrift(1);
  f.setPixelSize(std::max(1, static_cast<int>(groesse * 0.8)));
  m.setFont(f);
  m.setPen(farbe);
  m.drawText(QRectF(0, 0, groesse, groesse), Qt::AlignCenter, glyphe(name, satz));
  return p;
}

}  // namespace symbole

}  // namespace telvarin::ansichten
