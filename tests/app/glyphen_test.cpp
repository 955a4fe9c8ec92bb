// Every symbol the screens draw as text renders with a real glyph from the installed fonts
// (scripts/install-deps brings Symbola beside DejaVu): none comes out as the empty box.

#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include "glyphenpruefung.hpp"
#include "qt_anwendung.hpp"

#include <QApplication>

#include <gtest/gtest.h>

using namespace telvarin::ansichten;

namespace {

TEST(Glyphen, EverySymbolRendersInEveryFontTheScreensUse) {
  qtAnwendung();
  const QStringList glyphen = alleGlyphen();
  ASSERT_GT(glyphen.size(), 40);
  const QFont schriften[] = {QApplication::font(), schrift(13), schrift(13, QFont::DemiBold),
                             schrift(10, QFont::Normal, true), schriftInQtPunkten(13, QFont::Bold)};
  for (const QFont& s : schriften) {
    for (const QString& g : glyphen) {
      EXPECT_TRUE(fehlendeGlyphen(g, s).isEmpty())
          << "U+" << QString::number(g.toUcs4().front(), 16).toUpper().toStdString() << " in "
          << s.family().toStdString();
    }
  }
}

// The check itself sees a box: a private-use character no font here draws.
TEST(Glyphen, TheCheckFindsACharacterNoFontHas) {
  qtAnwendung();
  EXPECT_EQ(fehlendeGlyphen(QStringLiteral("a\uE000b"), QApplication::font()), QStringList{QStringLiteral("\uE000")});
  EXPECT_TRUE(fehlendeGlyphen(QStringLiteral("Grüße — „Strg+Q“ · ↵"), QApplication::font()).isEmpty());
}

}  // namespace
