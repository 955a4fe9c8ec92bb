/*
 * Checks the colours and frames of the interface, from the parsing of hex text up to painted
 * pixels. A tone pairs a light and a dark colour, each with its opacity; the frame functions
 * choose tones and widths by contrast and transparency, and the painting code resolves them for
 * one appearance. The value tests compare these tables directly, while the last three paint into
 * an image or grab a widget that is never shown.
 */
#include "gestaltung/farbwelt.hpp"
#include "gestaltung/fensterplatz.hpp"

#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace telvarin::ansichten;
using Farbwelt::Ton;

namespace {

TEST(Farbwelt, ZerlegtHexUndZeigtFalschenTextAlsMagenta) {
  const auto blau = Farbwelt::zerlegen("1e9cf0");
  EXPECT_DOUBLE_EQ(blau[0], 30 / 255.0);
  EXPECT_DOUBLE_EQ(blau[1], 156 / 255.0);
  EXPECT_DOUBLE_EQ(blau[2], 240 / 255.0);
  // Text of the wrong length and text with characters that are no hex digits both end in magenta.
  // "#1e9cf" has exactly six characters, so a check of the length alone would let it through.
  for (const char* falsch : {"1e9cf", "zzzzzz", "", "1e9cf0a", "#1e9cf"}) {
    EXPECT_EQ(Farbwelt::zerlegen(falsch), (std::array<double, 3>{1, 0, 1})) << falsch;
  }
  EXPECT_EQ(Farbwelt::zerlegen("0B74CC"), Farbwelt::zerlegen("0b74cc"));
}

TEST(Farbwelt, PaareLoesenSichJeErscheinungsbildAuf) {
  const Ton ton{"12854a", 0.32, "41cf83", 0.46};
  const QColor hell = Farbwelt::farbe(ton, Erscheinung::hell);
  const QColor dunkel = Farbwelt::farbe(ton, Erscheinung::dunkel);
  // rgb() leaves the opacity out, so colour and opacity are checked apart. The opacity gets a
  // tolerance because QColor stores it as an integer and 0.32 does not come back exactly.
  EXPECT_EQ(hell.rgb(), QColor(0x12, 0x85, 0x4a).rgb());
  EXPECT_NEAR(hell.alphaF(), 0.32, 0.01);
  EXPECT_EQ(dunkel.rgb(), QColor(0x41, 0xcf, 0x83).rgb());
  EXPECT_NEAR(dunkel.alphaF(), 0.46, 0.01);
}

TEST(Farbwelt, BandUndHintergrundstufen) {
  // The not-ready band fades its green end to 0.18; the ready one ends fully green.
  const auto nicht = Farbwelt::bandstufen(false);
  ASSERT_EQ(nicht.size(), 5u);
  EXPECT_EQ(nicht.back(), (Farbwelt::Bandhalt{"35c977", 0.18, 1}));
  EXPECT_EQ(nicht[2], (Farbwelt::Bandhalt{"2a86c8", 1, 0.46}));
  const auto bereit = Farbwelt::bandstufen(true);
  ASSERT_EQ(bereit.size(), 4u);
  EXPECT_EQ(bereit.back(), (Farbwelt::Bandhalt{"35c977", 1, 1}));
  EXPECT_NEAR(Farbwelt::bandhalte(false).back().second.alphaF(), 0.18, 0.01);

  const auto grund = Farbwelt::grund();
  ASSERT_EQ(grund.halte.size(), 3u);
  EXPECT_EQ(grund.halte.front().second.dunkel, "0c1729");
  EXPECT_EQ(grund.halte.back().second.dunkel, "060a14");
  EXPECT_EQ(grund.halte.front().second.hell, "f8fafd");
  EXPECT_EQ(grund.halte.back().second.hell, "edf1f7");
  EXPECT_EQ(Farbwelt::lichter().size(), 3u);
  EXPECT_DOUBLE_EQ(Farbwelt::lichter()[0].mitteY, 1.18);
}

TEST(Farbwelt, FlaechenstileFolgenKontrastUndTransparenz) {
  const Darstellung standard;
  const Darstellung kontrast{.kontrastErhoeht = true};
  const Darstellung ohneTransparenz{.ohneTransparenz = true};

  const auto flaeche = flaechenrahmen(true, true, standard);
  EXPECT_EQ(flaeche.fuellung, (Ton{"ffffff", 1, "111a2c", 1}));
  EXPECT_EQ(flaechenrahmen(true, false).fuellung, (Ton{"eef1f7", 1, "16223a", 1}));
  EXPECT_DOUBLE_EQ(flaeche.randbreite, 0.5);
  // More contrast doubles the rim from 0.5 to 1 and gives it an opacity of 0.24 in both
  // appearances.
  const auto flaecheKontrast = flaechenrahmen(true, true, kontrast);
  EXPECT_DOUBLE_EQ(flaecheKontrast.randbreite, 1);
  EXPECT_EQ(*flaecheKontrast.rand, (Ton{"0f1729", 0.24, "e9eff8", 0.24}));
  // Without shadows the shadow colours are clear.
  for (const auto& s : flaechenrahmen(false, true).schatten) EXPECT_EQ(s.ton.hellDeckung, 0);

  EXPECT_DOUBLE_EQ(kartenrahmen(true).randbreite, 1.5);
  EXPECT_DOUBLE_EQ(kartenrahmen(true, kontrast).randbreite, 2);

  EXPECT_DOUBLE_EQ(passwortrahmen(kontrast).randbreite, 2.5);
  // Without transparency the fill has to be opaque in both appearances, but the gloss on top of it
  // stays.
  EXPECT_EQ(passwortrahmen(ohneTransparenz).fuellung, (Ton{"ffffff", 1, "20303d", 1}));
  EXPECT_TRUE(passwortrahmen(ohneTransparenz).glanz.has_value());

  EXPECT_EQ(kopfelrahmen(ohneTransparenz).fuellung, (Ton{"ffffff", 1, "26323f", 1}));
  EXPECT_EQ(*kopfelrahmen(kontrast).rand, (Ton{"0f1729", 0.24, "e9eff8", 0.24}));
  EXPECT_EQ(*kopfelrahmen(standard).rand, (Ton{"0f1729", 0.10, "ffffff", 0.22}));
}

TEST(Farbwelt, DeckendePasswortkapselZeichnetIhreFuellungImDunkeln) {
  QImage bild(60, 30, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  {
    QPainter maler(&bild);
    QPainterPath kapsel;
    kapsel.addRoundedRect(QRectF(0, 0, 60, 30), 15, 15);
    auto werte = passwortrahmen({.ohneTransparenz = true});
    // Gloss and light edge lie over the fill and would tint the sampled pixel. With both taken
    // off, the centre (30, 15) of the 60 by 30 capsule must show exactly the dark fill 20303d.
    werte.glanz.reset();
    werte.lichtkante.reset();
    zeichnen(maler, kapsel, werte, Erscheinung::dunkel);
  }
  EXPECT_EQ(bild.pixelColor(30, 15).rgb(), QColor(0x20, 0x30, 0x3d).rgb());
}

// A window's content in a scroll area (small screens) lies on the window's own ground, not on the
// palette's plain grey that a scroll area gives its content.
TEST(Farbwelt, RollflaecheLaesstDenHimmelDurch) {
  qtAnwendung();
  constexpr QSize groesse(240, 160);
  // The reference is the same ground at the same size with nothing on it; a different size could
  // shift its gradient under the sampled points.
  Farbwelt::Nachthimmel blank;
  blank.resize(groesse);
  const QImage ohne = blank.grab().toImage();
  Farbwelt::Nachthimmel himmel;
  himmel.resize(groesse);
  auto* spalte = new QVBoxLayout(&himmel);
  // Without margins the scroll area covers the whole window, so the three points, two near corners
  // and one in the centre, all lie on it.
  spalte->setContentsMargins(0, 0, 0, 0);
  auto* rolle = new Rollflaeche(&himmel);
  rolle->setzeInhalt(new QWidget);
  spalte->addWidget(rolle);
  // The window is never shown, so the layout is told to place the scroll area now.
  himmel.layout()->activate();
  const QImage mit = himmel.grab().toImage();
  for (const QPoint p : {QPoint(10, 10), QPoint(120, 80), QPoint(230, 150)})
    EXPECT_EQ(mit.pixelColor(p).rgb(), ohne.pixelColor(p).rgb()) << p.x() << "," << p.y();
}

TEST(Farbwelt, WinzigerHintergrundWirdNochGezeichnet) {
  qtAnwendung();
  Farbwelt::Nachthimmel himmel;
  // One pixel is the smallest size that can still be grabbed, and with it the gradients shrink to
  // almost nothing. The grab must still deliver a picture.
  himmel.resize(1, 1);
  EXPECT_FALSE(himmel.grab().isNull());
}

}  // namespace
