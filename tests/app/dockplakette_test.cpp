/*
 * Checks how DockPlakette puts a badge on the window icon, from its geometry up to live windows.
 * lage() places disc, ring and shadow on a canvas, pfeil() outlines the arrow, mitPlakette()
 * renders an icon with the badge, and zeigen() switches the badge on the windows on and off. The
 * picture test takes its sampling points from lage(), so the geometry itself is pinned by the
 * first test's numbers. The last test replaces the process-wide application icon and leaves it
 * replaced.
 */
#include "kern/dockplakette.hpp"

#include "qt_anwendung.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace telvarin::kern {
namespace {

TEST(DockPlakette, OrtRingUndSchattenFolgenDerKuerzerenSeite) {
  // Lengths are shares of m, the shorter side: diameter 0.3, ring 0.022, shadow offset 0.012, blur
  // 0.03. The disc's centre uses each side by itself, 0.78 of the width and 0.22 of the height.
  // For 100 by 50 the centre is (78, 11), and taking off half of d = 15 gives the corner (70.5,
  // 3.5).
  const struct {
    QSizeF leinwand;
    double m, x, y, d, kante, versatz, unschaerfe;
  } faelle[] = {
      // 22 % from the top is 78 % from the bottom.
      {{128, 128}, 128, 80.64, 128 * 0.22 - 19.2, 38.4, 2.816, 1.536, 3.84},
      {{100, 50}, 50, 78 - 7.5, 11 - 7.5, 15, 1.1, 0.6, 1.5},
      {{50, 100}, 50, 39 - 7.5, 22 - 7.5, 15, 1.1, 0.6, 1.5},
  };
  for (const auto& f : faelle) {
    const auto l = DockPlakette::lage(f.leinwand);
    EXPECT_DOUBLE_EQ(l.m, f.m);
    EXPECT_NEAR(l.scheibe.x(), f.x, 1e-9);
    EXPECT_NEAR(l.scheibe.y(), f.y, 1e-9);
    EXPECT_NEAR(l.scheibe.width(), f.d, 1e-9);
    EXPECT_NEAR(l.scheibe.height(), f.d, 1e-9);
    EXPECT_NEAR(l.kante, f.kante, 1e-9);
    EXPECT_NEAR(l.schatten.versatz.y(), f.versatz, 1e-9);  // downwards
    EXPECT_EQ(l.schatten.versatz.x(), 0);
    EXPECT_NEAR(l.schatten.unschaerfe, f.unschaerfe, 1e-9);
    EXPECT_NEAR(l.schatten.farbe.alphaF(), 0.35, 0.01);
  }
  EXPECT_EQ(DockPlakette::scheibenfarbe(), QColor(11, 116, 204));
}

TEST(DockPlakette, PfeilZeigtNachObenUndNurDieBreiteBestimmtSeineGroesse) {
  const QRectF r(10, 20, 100, 40);  // the height plays no part
  const QPainterPath p = DockPlakette::pfeil(r);
  const QPointF c = r.center();
  // The offsets are shares of the width of 100, so the arrow is 52 tall and reaches beyond this
  // rectangle of height 40 at both ends. The eighth point repeats the tip, which closes the
  // outline.
  const QPointF punkte[] = {{c.x(), c.y() - 26},        {c.x() - 20, c.y() - 2},    {c.x() - 7.25, c.y() - 2},
                            {c.x() - 7.25, c.y() + 26}, {c.x() + 7.25, c.y() + 26}, {c.x() + 7.25, c.y() - 2},
                            {c.x() + 20, c.y() - 2},    {c.x(), c.y() - 26}};
  ASSERT_EQ(p.elementCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(p.elementAt(i).x, punkte[i].x(), 1e-9) << i;
    EXPECT_NEAR(p.elementAt(i).y, punkte[i].y(), 1e-9) << i;
  }
}

TEST(DockPlakette, DasMarkierteSymbolHatVierfacheDichteUndDiePlaketteDarueber) {
  qtAnwendung();
  QImage symbol(128, 128, QImage::Format_ARGB32_Premultiplied);
  symbol.fill(QColor(200, 30, 30));
  const QImage bild = DockPlakette::mitPlakette(symbol);
  EXPECT_EQ(bild.size(), QSize(512, 512));
  EXPECT_DOUBLE_EQ(bild.devicePixelRatio(), 4.0);
  const auto l = DockPlakette::lage({128, 128});
  // punkt is in icon points while pixelColor() counts real pixels, hence the factor 4: (5, 120)
  // reads pixel (20, 480).
  auto pixel = [&](QPointF punkt) { return bild.pixelColor((punkt * 4).toPoint()); };
  const QPointF c = l.scheibe.center();
  const double r = l.scheibe.width() / 2;
  const QColor scheibe = pixel(c + QPointF(0.8 * r, 0));
  EXPECT_NEAR(scheibe.red(), 11, 3);
  EXPECT_NEAR(scheibe.green(), 116, 3);
  EXPECT_NEAR(scheibe.blue(), 204, 3);
  EXPECT_EQ(pixel(c), QColor(Qt::white));                                // the arrow's shaft
  EXPECT_EQ(pixel(c + QPointF(r + l.kante / 2, 0)), QColor(Qt::white));  // the ring
  EXPECT_EQ(pixel({5, 120}), QColor(200, 30, 30));                       // the icon elsewhere
  // An icon too small to draw comes back unchanged.
  QImage leer;
  EXPECT_TRUE(DockPlakette::mitPlakette(leer).isNull());
  QImage winzig(1, 1, QImage::Format_ARGB32);
  winzig.setDevicePixelRatio(16);  // a sixteenth of a point: below a quarter pixel at four times
  EXPECT_EQ(DockPlakette::mitPlakette(winzig).size(), QSize(1, 1));
}

TEST(DockPlakette, DieFensterTragenDiePlaketteDasAnwendungssymbolBleibtSchlicht) {
  qtAnwendung();
  QImage grund(64, 64, QImage::Format_ARGB32_Premultiplied);
  grund.fill(Qt::gray);
  QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(grund)));
  const qint64 schluessel = QGuiApplication::windowIcon().cacheKey();
  QWindow fenster;
  DockPlakette::zeigen(true);
  const QImage mit = fenster.icon().pixmap(64, 64).toImage();
  // QImage counts images of different formats as unequal, so without the conversion this check
  // would pass even with no badge drawn.
  EXPECT_NE(mit, grund.convertToFormat(mit.format()));
  // What the screens draw (the connect form's and the waiting screen's large icon) has no badge.
  EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), schluessel);
  DockPlakette::zeigen(true);  // twice: drawn afresh, the same picture
  EXPECT_EQ(fenster.icon().pixmap(64, 64).toImage(), mit);
  DockPlakette::zeigen(false);
  // This also holds when the window's own icon is cleared, because QWindow::icon() then returns
  // the application's.
  EXPECT_EQ(fenster.icon().pixmap(64, 64).toImage(), QGuiApplication::windowIcon().pixmap(64, 64).toImage());
  EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), schluessel);
}

}  // namespace
}  // namespace telvarin::kern
