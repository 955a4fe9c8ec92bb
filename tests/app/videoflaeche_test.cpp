// The video surface paints the picture the core hands it itself: fitted with its
// proportions on black, repainted only for a new picture, in the same rectangle the input surface
// maps clicks to; and when no picture can come, the session window says so on its plate.
#include "viewer/eingabeflaeche.hpp"
#include "viewer/sitzungsansicht.hpp"
#include "viewer/videoflaeche.hpp"

#include "viewer_umgebung.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>

#include <ostream>

using namespace telvarin::ansichten;
using namespace telvarin::kern;
using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Top left, top right, bottom left, bottom right.
const std::array<QRgb, 4> kViertel{qRgb(220, 40, 40), qRgb(40, 200, 60), qRgb(40, 80, 220), qRgb(230, 210, 40)};

QImage vierfarbig(int w, int h) {
  QImage bild(w, h, QImage::Format_RGB32);
  QPainter p(&bild);
  p.fillRect(0, 0, w / 2, h / 2, QColor(kViertel[0]));
  p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(kViertel[1]));
  p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(kViertel[2]));
  p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(kViertel[3]));
  return bild;
}

bool nahe(QRgb ist, QRgb soll) {
  return std::abs(qRed(ist) - qRed(soll)) <= 8 && std::abs(qGreen(ist) - qGreen(soll)) <= 8 &&
         std::abs(qBlue(ist) - qBlue(soll)) <= 8;
}

// Where a picture of that size lies in a surface of that size: as large as fits, centred.
QRectF eingepasst(QSizeF flaeche, QSizeF bild) {
  const double s = std::min(flaeche.width() / bild.width(), flaeche.height() / bild.height());
  const QSizeF g = bild * s;
  return {QPointF((flaeche.width() - g.width()) / 2, (flaeche.height() - g.height()) / 2), g};
}

// The colour at a fraction of the rectangle.
QRgb bei(const QImage& bild, const QRectF& r, double fx, double fy) {
  return bild.pixel(int(r.x() + fx * r.width()), int(r.y() + fy * r.height()));
}

// The four quadrants at their centres, and black in the middle of every bar the fitting leaves.
void pruefeBild(const QImage& bild, const QRectF& r) {
  EXPECT_TRUE(nahe(bei(bild, r, 0.25, 0.25), kViertel[0]));
  EXPECT_TRUE(nahe(bei(bild, r, 0.75, 0.25), kViertel[1]));
  EXPECT_TRUE(nahe(bei(bild, r, 0.25, 0.75), kViertel[2]));
  EXPECT_TRUE(nahe(bei(bild, r, 0.75, 0.75), kViertel[3]));
  // Just inside the corners: the picture reaches the edges of its rectangle.
  EXPECT_TRUE(nahe(bei(bild, r.adjusted(2, 2, -2, -2), 0, 0), kViertel[0]));
  EXPECT_TRUE(nahe(bei(bild, r.adjusted(2, 2, -2, -2), 0.999, 0.999), kViertel[3]));
  const QRgb schwarz = qRgb(0, 0, 0);
  if (r.x() >= 4) {
    EXPECT_EQ(bild.pixel(int(r.x() / 2), bild.height() / 2), schwarz) << "bar on the left";
    EXPECT_EQ(bild.pixel(int(r.right() + r.x() / 2), bild.height() / 2), schwarz) << "bar on the right";
  }
  if (r.y() >= 4) {
    EXPECT_EQ(bild.pixel(bild.width() / 2, int(r.y() / 2)), schwarz) << "bar above";
    EXPECT_EQ(bild.pixel(bild.width() / 2, int(r.bottom() + r.y() / 2)), schwarz) << "bar below";
  }
}

struct Masse {
  int w, h;
};
void PrintTo(const Masse& m, std::ostream* os) { *os << "surface " << m.w << "x" << m.h; }

class VideoFlaecheMalt : public ::testing::TestWithParam<Masse> {};

TEST_P(VideoFlaecheMalt, DasBildEingepasstMitSeinenProportionenAufSchwarz) {
  qtAnwendung();
  const int w = GetParam().w, h = GetParam().h;
  VideoFlaeche flaeche([](Anzeigeflaeche*) {}, nullptr);
  flaeche.resize(w, h);
  EXPECT_EQ(flaeche.grab().toImage().pixel(w / 2, h / 2), qRgb(0, 0, 0)) << "black before the first picture";
  flaeche.neuesBild(vierfarbig(160, 90), 1, {});
  EXPECT_EQ(flaeche.bildnummer(), 1u);
  pruefeBild(flaeche.grab().toImage(), eingepasst(QSizeF(w, h), QSizeF(160, 90)));
}

INSTANTIATE_TEST_SUITE_P(Flaechen, VideoFlaecheMalt,
                         ::testing::Values(Masse{400, 400},    // bars above and below
                                           Masse{400, 100},    // bars left and right
                                           Masse{320, 180},    // exact fit, scaled up
                                           Masse{150, 300},    // tall surface, scaled down
                                           Masse{1000, 90}));  // as high as the picture

// The surface tells the core its size once it is shown and with every resize, and a picture the
// core fitted to that size is painted as it is, pixel for pixel (a checkerboard of single pixels
// stays black and white; scaling, or placing it half a pixel off, would grey it), centred in its
// bars as the core centres it.
TEST(VideoFlaeche, NenntIhreGroesseUndMaltEinPassendesBildWieEsIst) {
  qtAnwendung();
  QImage streifen(400, 225, QImage::Format_RGB32);
  for (int y = 0; y < streifen.height(); ++y)
    for (int x = 0; x < streifen.width(); ++x)
      streifen.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  std::vector<QSize> gemeldet;
  VideoFlaeche flaeche([](Anzeigeflaeche*) {}, [&](QSize s) { gemeldet.push_back(s); });
  flaeche.resize(400, 300);
  EXPECT_TRUE(gemeldet.empty()) << "nothing before it is shown";
  flaeche.show();
  flaeche.resize(400, 301);
  EXPECT_EQ(gemeldet, (std::vector<QSize>{QSize(400, 300), QSize(400, 301)}));
  flaeche.resize(400, 300);
  flaeche.neuesBild(streifen, 1, {});
  const QImage bild = flaeche.grab().toImage();
  const int oben = (300 - 225) / 2;
  for (int x = 0; x < 400; ++x) {
    ASSERT_EQ(bild.pixel(x, oben + 100), streifen.pixel(x, 100)) << "column " << x;
  }
  EXPECT_EQ(bild.pixel(200, oben - 1), qRgb(0, 0, 0)) << "bar above";
  EXPECT_EQ(bild.pixel(201, oben + 225), qRgb(0, 0, 0)) << "bar below";
  EXPECT_EQ(bild.pixel(201, oben), streifen.pixel(201, 0)) << "first row of the picture";
  flaeche.hide();
}

// A picture that brings nothing new (no picture, or one not newer than the one shown) paints
// nothing; a new picture paints once.
TEST(VideoFlaeche, MaltNurFuerEinNeuesBildNeu) {
  qtAnwendung();
  const QImage bild = vierfarbig(64, 36);
  std::vector<Anzeigeflaeche*> angehaengt;
  VideoFlaeche flaeche([&](Anzeigeflaeche* f) { angehaengt.push_back(f); }, nullptr);
  flaeche.resize(320, 180);
  struct Zaehler : QObject {
    int malen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      malen += e->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } zaehler;
  flaeche.installEventFilter(&zaehler);
  flaeche.show();
  flaeche.hide();
  flaeche.show();
  EXPECT_EQ(angehaengt, std::vector<Anzeigeflaeche*>{&flaeche}) << "handed to the core once";
  laufenFuer(100ms);
  zaehler.malen = 0;
  flaeche.neuesBild(QImage(), 3, {});  // no picture
  laufenFuer(100ms);
  EXPECT_EQ(zaehler.malen, 0);
  flaeche.neuesBild(bild, 5, {});
  laufenFuer(100ms);
  EXPECT_EQ(zaehler.malen, 1);
  EXPECT_EQ(flaeche.bildnummer(), 5u);
  flaeche.neuesBild(bild, 5, {});  // the same picture again
  flaeche.neuesBild(bild, 4, {});  // an older one
  laufenFuer(100ms);
  EXPECT_EQ(zaehler.malen, 1);
  EXPECT_EQ(flaeche.bildnummer(), 5u);
}

// Rows y to y + n - 1 as a change names them.
QRegion reihen(std::initializer_list<std::pair<int, int>> laeufe) {
  QRegion r;
  for (auto [y, n] : laeufe) r += QRect(0, y, 1, n);
  return r;
}

// A picture the core says differs from the one shown only in some rows repaints only those, and
// what the window shows is still the whole picture: the window's own pixels (what the partial
// repaints left there) equal a whole new paint of the surface after every picture, for a picture
// painted as it is and for one scaled (of another size than the surface, as after a resize), and
// across a picture that names no picture before or one not shown. The sizes are logical pixels,
// times the surface's device pixel ratio.
struct Teilfall {
  int bildW, bildH;
  const char* name;
};
void PrintTo(const Teilfall& f, std::ostream* os) { *os << f.name; }

class VideoFlaecheTeilweise : public ::testing::TestWithParam<Teilfall> {};

TEST_P(VideoFlaecheTeilweise, ZeigtNachJedemBildDasGanzeBild) {
  qtAnwendung();
  VideoFlaeche flaeche([](Anzeigeflaeche*) {}, nullptr);
  flaeche.resize(400, 300);
  struct Maler : QObject {
    int malen = 0, hoehe = 0;  // paints, and the height of the last one
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++malen, hoehe = static_cast<QPaintEvent*>(e)->rect().height();
      return false;
    }
  } maler;
  flaeche.installEventFilter(&maler);
  flaeche.show();
  ASSERT_TRUE(laufenBis([&] { return maler.malen > 0; }, 2s));
  // The sizes in device pixels (run with QT_SCALE_FACTOR for another ratio than 1).
  const int w = qRound(GetParam().bildW * flaeche.devicePixelRatioF()),
            h = qRound(GetParam().bildH * flaeche.devicePixelRatioF());
  // Every row a colour of its own, and what each change writes over it another.
  QImage soll(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) std::fill_n(reinterpret_cast<QRgb*>(soll.scanLine(y)), w, qRgb(y % 256, 90, y / 2 % 256));
  struct Schritt {
    Bildaenderung aenderung;
    std::vector<std::pair<int, int>> geaendert;  // the rows really changed: first, how many
  };
  const int mitte = h / 2;
  const Schritt schritte[] = {
      {{0, {}}, {{0, h}}},                                                        // the first: whole
      {{1, reihen({{mitte, 10}})}, {{mitte, 10}}},                                // a band in the middle
      {{2, reihen({{0, 1}, {h - 1, 1}})}, {{0, 1}, {h - 1, 1}}},                  // the first row and the last
      {{3, {}}, {}},                                                              // nothing changed
      {{4, reihen({{7, h / 3}, {mitte + 5, 4}})}, {{7, h / 3}, {mitte + 5, 4}}},  // a third, and a band apart
      {{2, reihen({{20, 5}})}, {{0, h}}},                                         // against a picture not shown: whole
      {{6, reihen({{3, 2}})}, {{3, 2}}},
      {{0, {}}, {{0, h}}},                            // none before known: whole
      {{8, reihen({{h - 12, 12}})}, {{h - 12, 12}}},  // the bottom band
  };
  int teilweise = 0;
  for (std::uint64_t nummer = 1; const Schritt& s : schritte) {
    SCOPED_TRACE(::testing::Message() << "picture " << nummer);
    for (auto [von, n] : s.geaendert)
      for (int y = von; y < von + n; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(soll.scanLine(y)), w, qRgb(y % 256, int(nummer * 23 % 256), 200));
    const int vorher = maler.malen;
    flaeche.neuesBild(soll.copy(), nummer, s.aenderung);
    if (!s.geaendert.empty()) {
      ASSERT_TRUE(laufenBis([&] { return maler.malen > vorher; }, 2s));
    }
    laufenFuer(20ms);
    teilweise += maler.malen > vorher && maler.hoehe < flaeche.height();
    const QImage fenster =
        flaeche.screen()->grabWindow(flaeche.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage ganz = flaeche.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(fenster.size(), ganz.size());
    for (int y = 0; y < ganz.height(); ++y)
      ASSERT_TRUE(std::equal(reinterpret_cast<const QRgb*>(fenster.constScanLine(y)),
                             reinterpret_cast<const QRgb*>(fenster.constScanLine(y)) + ganz.width(),
                             reinterpret_cast<const QRgb*>(ganz.constScanLine(y))))
          << "row " << y << " of the window is not the picture's";
    ++nummer;
  }
  EXPECT_GE(teilweise, 4) << "pictures that repainted only some rows of the surface";
}

INSTANTIATE_TEST_SUITE_P(Bilder, VideoFlaecheTeilweise,
                         ::testing::Values(Teilfall{400, 225, "wie_es_ist"},    // fitted: painted as it is
                                           Teilfall{320, 180, "vergroessert"},  // scaled up
                                           Teilfall{640, 360, "verkleinert"}),  // scaled down
                         [](const auto& i) { return std::string(i.param.name); });

// Pictures that came while the main thread was busy reach the surface as one: their changes
// together, against the picture before the first, only while each follows the one before.
TEST(Bildaenderung, FolgendeAenderungenDeckenZusammenAlleZeilen) {
  struct Fall {
    Bildaenderung erste;
    std::uint64_t nummer;  // of the picture erste belongs to
    Bildaenderung danach, soll;
  };
  const Fall faelle[] = {
      {{4, reihen({{10, 5}})}, 5, {5, reihen({{30, 2}})}, {4, reihen({{10, 5}, {30, 2}})}},  // apart
      {{4, reihen({{10, 20}})}, 5, {5, reihen({{12, 3}})}, {4, reihen({{10, 20}})}},         // one within the other
      {{4, reihen({{10, 5}})}, 5, {5, reihen({{13, 5}})}, {4, reihen({{10, 8}})}},           // overlapping
      {{4, {}}, 5, {5, reihen({{7, 1}})}, {4, reihen({{7, 1}})}},                            // nothing, then a row
      {{4, reihen({{7, 1}})}, 5, {5, {}}, {4, reihen({{7, 1}})}},                            // a row, then nothing
      {{4, reihen({{10, 5}})}, 5, {3, reihen({{10, 5}})}, {}},  // not against the picture before: unknown
      {{0, {}}, 5, {5, reihen({{10, 5}})}, {}},                 // the first unknown: unknown
      {{4, reihen({{10, 5}})}, 5, {0, {}}, {}},                 // the later unknown: unknown
  };
  for (const Fall& f : faelle) {
    const Bildaenderung ist = f.erste.gefolgtVon(f.nummer, f.danach);
    EXPECT_TRUE(ist == f.soll) << "against " << f.erste.seit << " then " << f.danach.seit << ": got against "
                               << ist.seit << " rows " << ist.zeilen.boundingRect().top() << "-"
                               << ist.zeilen.boundingRect().bottom() << " in " << ist.zeilen.rectCount();
  }
}

class SitzungsbildTest : public ViewerTest {
 protected:
  std::unique_ptr<SitzungsAnsicht> ansicht;
  void TearDown() override { ansicht.reset(); }
  void bildLaeuft() {
    bauen(true);
    modell->probe(Probefall::ablauf);
    ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
    ansicht = std::make_unique<SitzungsAnsicht>(*modell);
    ansicht->resize(1100, 1000);
    ansicht->show();
    ASSERT_EQ(kern().flaechen, std::vector<Anzeigeflaeche*>{ansicht->videoflaeche()});
  }
};

// The picture lies where the clicks are mapped: a click on a quadrant's centre reaches the core at
// that quadrant's centre, a click on the bar reaches it not at all.
TEST_F(SitzungsbildTest, KlicksLandenWoDasBildGemaltIst) {
  bildLaeuft();
  ASSERT_EQ(modell->werte().bildgroesse(), QSizeF(1920, 1080));
  VideoFlaeche* video = ansicht->videoflaeche();
  video->neuesBild(vierfarbig(1920, 1080), 1, {});
  ASSERT_TRUE(laufenBis([&] { return video->bildnummer() == 1; }, 2s));
  EXPECT_FALSE(sichtbar(kind<QWidget>(ansicht.get(), QStringLiteral("hinweisPlatte"))));
  EXPECT_EQ(video->size(), ansicht->eingabeflaeche()->size());
  const QRectF r = eingepasst(QSizeF(video->size()), QSizeF(1920, 1080));
  ASSERT_GE(r.y(), 4) << "the test wants bars above and below";
  pruefeBild(video->grab().toImage(), r);

  const auto klick = [&](QPointF wo) {
    for (auto typ : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(typ, wo, video->mapToGlobal(wo), Qt::LeftButton,
                    typ == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(video, &e);
    }
  };
  const auto gruen = r.topLeft() + QPointF(0.75 * r.width(), 0.25 * r.height());
  ASSERT_TRUE(nahe(video->grab().toImage().pixel(gruen.toPoint()), kViertel[1]));
  klick(gruen);
  ASSERT_EQ(kern().eingaben.size(), 2u);
  EXPECT_EQ(kern().eingaben[0].art, telvarin::kern::Eingabeart::linksAb);
  EXPECT_NEAR(kern().eingaben[0].nx, 0.75, 0.002);
  EXPECT_NEAR(kern().eingaben[0].ny, 0.25, 0.002);
  klick(QPointF(r.center().x(), r.y() / 2));
  EXPECT_EQ(kern().eingaben.size(), 2u) << "a click on the bar above is not sent";
}

// A core that cannot hand out pictures: the plate stays over the black surface and says why,
// rather than black under "Bild läuft".
TEST_F(SitzungsbildTest, EinBildDasNichtKommenKannStehtAufDerTafel) {
  bildLaeuft();
  auto* platte = kind<QWidget>(ansicht.get(), QStringLiteral("hinweisPlatte"));
  auto* zeile = kind<QLabel>(ansicht.get(), QStringLiteral("videostrom"));
  EXPECT_FALSE(sichtbar(platte));
  int meldungen = 0;
  QObject::connect(ansicht->videoflaeche(), &VideoFlaeche::fehltGeaendert, [&] { ++meldungen; });
  const QString grund = QStringLiteral("Das Bild lässt sich hier nicht zeigen: es steht kein H.264-Decoder bereit.");
  ansicht->videoflaeche()->bildFehlt(grund);
  ansicht->videoflaeche()->bildFehlt(grund);
  EXPECT_EQ(meldungen, 1);
  EXPECT_TRUE(sichtbar(platte));
  EXPECT_TRUE(sichtbar(zeile));
  EXPECT_EQ(zeile->text(), grund);
  EXPECT_EQ(kind<QLabel>(ansicht.get(), QStringLiteral("zustand"))->text(), QStringLiteral("Bild läuft"));
}

}  // namespace
