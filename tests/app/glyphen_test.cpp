// Every symbol the screens draw as text renders with a real glyph from the installed fonts
// (scripts/install-deps brings Symbola beside DejaVu): none comes out as the empty box.

#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include "glyphenpruefung.hpp"
#include "qt_anwendung.hpp"

#include <QApplication>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace telvarin::ansichten;

namespace {

TEST(Glyphen, JedesSymbolErscheintInJederSchriftDerBildschirme) {
  qtAnwendung();
  const QStringList glyphen = alleGlyphen();
  ASSERT_GT(glyphen.size(), 40);
  const QFont schriften[] = {QApplication::font(), schrift(13), schrift(13, QFont::DemiBold),
                             schrift(10, QFont::Normal, true), schrift(13, QFont::Bold)};
  for (const QFont& s : schriften) {
    for (const QString& g : glyphen) {
      EXPECT_TRUE(fehlendeGlyphen(g, s).isEmpty())
          << "U+" << QString::number(g.toUcs4().front(), 16).toUpper().toStdString() << " in "
          << s.family().toStdString();
    }
  }
}

// The check itself sees a box: a private-use character no font here draws.
TEST(Glyphen, DiePruefungFindetEinZeichenDasKeineSchriftHat) {
  qtAnwendung();
  EXPECT_EQ(fehlendeGlyphen(QStringLiteral("a\uE000b"), QApplication::font()), QStringList{QStringLiteral("\uE000")});
  EXPECT_TRUE(fehlendeGlyphen(QStringLiteral("Grüße — „Strg+Q“ · ↵"), QApplication::font()).isEmpty());
}

// The exclamation circle reads as one: a ring, the stroke in its upper half and the dot under it
// (a circled i, as a font would give, has its dot on top).
TEST(Glyphen, DasAusrufekreiszeichenHatSeinenPunktUnterDemStrich) {
  qtAnwendung();
  Symbol symbol(QStringLiteral("exclamationmark.circle"), Zeichensatz::betrachter);
  QFont f = symbol.font();
  f.setPixelSize(40);
  symbol.setFont(f);
  symbol.resize(48, 48);
  QPalette p = symbol.palette();
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Window, Qt::white);
  symbol.setPalette(p);
  symbol.setAutoFillBackground(true);
  const QImage bild = symbol.grab().toImage();
  const double d = std::min(QFontMetricsF(f).height() * 0.8, 47.0);
  const double oben = 24 - d / 2;
  auto tinte = [&](double x, double y) { return qGray(bild.pixel(static_cast<int>(x), static_cast<int>(y))) < 128; };
  EXPECT_TRUE(tinte(24 - d / 2 + 1, 24)) << "ring, left";
  EXPECT_TRUE(tinte(24 + d / 2 - 2, 24)) << "ring, right";
  EXPECT_TRUE(tinte(24, oben + d * 0.4)) << "stroke";
  EXPECT_FALSE(tinte(24, oben + d * 0.65)) << "gap";
  EXPECT_TRUE(tinte(24, oben + d * 0.74)) << "dot";
}

}  // namespace
