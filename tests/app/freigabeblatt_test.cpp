#include "sitzung/freigabeblatt.hpp"

#include "hostbuehne.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace telvarin::ansichten;
using telvarin::kern::Freigabeart;
using telvarin::kern::Freigabehinweis;

namespace {

QLabel* labelMit(const QWidget& w, const QString& text) {
  for (auto* l : w.findChildren<QLabel*>()) {
    if (l->text() == text) return l;
  }
  return nullptr;
}

QPushButton* knopfMit(const QWidget& w, const QString& text) {
  for (auto* k : w.findChildren<QPushButton*>()) {
    if (k->text() == text) return k;
  }
  return nullptr;
}

class BlattTest : public HostBuehne {
 protected:
  telvarin::kern::Anzeigelage lage;  // what the sheet finds when it looks
  int geprueft = 0;
  std::unique_ptr<QWidget> bildschirm;

  void SetUp() override {
    mitHandkern();
    bildschirm = std::make_unique<QWidget>();
    FreigabeBlatt::anbinden(*modell, *bildschirm, [this] {
      ++geprueft;
      return lage;
    });
    bildschirm->show();
  }
  void TearDown() override { bildschirm.reset(); }
  Freigabehinweis melden(Freigabeart art, const QString& text = QStringLiteral("Wortlaut\nzweite Zeile")) {
    Freigabehinweis h{QUuid::createUuid(), art, text};
    modell->setzeFreigabehinweis(h);
    return h;
  }
};

TEST_F(BlattTest, NenntDieUrsacheDieDieseSitzungZeigtUndWasZuTunIst) {
  using telvarin::kern::Anzeigelage;
  struct Fall {
    Freigabeart art;
    Anzeigelage lage;
    const char* ueberschrift;
    const char* abhilfeBeginn;
  };
  const Fall faelle[] = {
      {Freigabeart::bildschirmaufnahme,
       {QString(), false, false, false},
       "Bildschirmaufnahme ist nicht freigegeben",
       "Kein X-Server erreichbar (DISPLAY ist nicht gesetzt) → "},
      {Freigabeart::bildschirmaufnahme,
       {QStringLiteral(":7"), false, false, false},
       "Bildschirmaufnahme ist nicht freigegeben",
       "Kein X-Server erreichbar (DISPLAY=:7 antwortet nicht) → "},
      {Freigabeart::bedienungshilfen,
       {QStringLiteral(":7"), false, true, false},
       "Bedienungshilfen sind nicht freigegeben",
       "Der X-Server bietet die Erweiterung XTEST nicht an → "},
      // Under Wayland the desktop's own dialog gives the screen: until it did, the sheet says what
      // that dialog will ask.
      {Freigabeart::bildschirmaufnahme,
       {QStringLiteral(":0"), true, true, true, false, true},
       "Bildschirmaufnahme ist nicht freigegeben",
       "Dies ist eine Wayland-Sitzung: beim ersten Freigeben fragt der Desktop selbst"},
      // Once that approval is kept, looking again speaks of it, not of an X server.
      {Freigabeart::bildschirmaufnahme,
       {QStringLiteral(":0"), true, true, true, true, true},
       "Bildschirmaufnahme ist nicht freigegeben",
       "Die Zustimmung des Desktops ist gemerkt: Telvarin teilt den Bildschirm dieser Wayland-Sitzung"},
      // KDE Plasma: its portal's dialog asks for picture and input, Debian 12's in every session.
      {Freigabeart::bildschirmaufnahme,
       {QStringLiteral(":0"), true, true, true, false, true, true},
       "Bildschirmaufnahme ist nicht freigegeben",
       "Dies ist eine Wayland-Sitzung von KDE Plasma: Telvarin zeigt den Bildschirm und nimmt Maus und Tastatur"},
      // A wlroots desktop (sway) shares without a dialog: none is promised.
      {Freigabeart::bildschirmaufnahme,
       {QStringLiteral(":0"), true, true, true, false, false, false, true},
       "Bildschirmaufnahme ist nicht freigegeben",
       "Dies ist eine Wayland-Sitzung eines wlroots-Desktops (z. B. sway): er gibt seinen Bildschirm ohne eigenen "
       "Dialog her"},
      // The core reported it while the session looks fine now: every cause with its remedy.
      {Freigabeart::bedienungshilfen,
       {QStringLiteral(":0"), false, true, true},
       "Bedienungshilfen sind nicht freigegeben",
       "Jetzt ist ein X-Server mit XTEST erreichbar (DISPLAY=:0). "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.abhilfeBeginn);
    lage = f.lage;
    melden(f.art);
    FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
    ASSERT_TRUE(blatt);
    const auto t = FreigabeBlatt::texte(f.art, f.lage);
    EXPECT_EQ(t.ueberschrift, QString::fromUtf8(f.ueberschrift));
    EXPECT_TRUE(labelMit(*blatt, t.ueberschrift));
    EXPECT_TRUE(labelMit(*blatt, t.grund));
    auto* abhilfe = blatt->findChild<QLabel*>(QStringLiteral("abhilfe"));
    ASSERT_TRUE(abhilfe);
    EXPECT_EQ(abhilfe->text(), t.abhilfe);
    EXPECT_TRUE(t.abhilfe.startsWith(QString::fromUtf8(f.abhilfeBeginn))) << t.abhilfe.toStdString();
    EXPECT_TRUE(abhilfe->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(knopfMit(*blatt, QStringLiteral("Systemeinstellungen öffnen")));
  }
}

// The hand before the heading stands as tall and about as wide as the heading's capitals, not as a
// thin sign.
TEST_F(BlattTest, DasSymbolDerUeberschriftIstSoGrossWieIhreGrossbuchstaben) {
  melden(Freigabeart::bedienungshilfen);
  FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
  ASSERT_NE(blatt, nullptr);
  auto* symbol = blatt->findChild<QLabel*>(QStringLiteral("ueberschriftSymbol"));
  auto* ueberschrift = labelMit(*blatt, blatt->windowTitle());
  ASSERT_TRUE(symbol && ueberschrift);
  const auto tinte = [](QLabel& l) {
    QImage bild(l.grab().toImage());
    int oben = bild.height(), unten = -1, links = bild.width(), rechts = -1;
    const QRgb grund = bild.pixel(0, 0);
    for (int y = 0; y < bild.height(); ++y)
      for (int x = 0; x < bild.width(); ++x)
        if (bild.pixel(x, y) != grund)
          oben = std::min(oben, y), unten = std::max(unten, y), links = std::min(links, x),
          rechts = std::max(rechts, x);
    return QSize(rechts - links + 1, unten - oben + 1);
  };
  const double gross = QFontMetricsF(ueberschrift->font()).capHeight();
  EXPECT_GE(tinte(*symbol).height(), gross);
  EXPECT_GE(tinte(*symbol).width(), gross * 0.8);
}

// Windows on the test platform's 1280 × 720 screen (at x 800), with room for the sheet below their top.
TEST_F(BlattTest, DasBlattHaengtMittigAmOberenRandSeinesFensters) {
  for (const QRect fenster : {QRect(900, 40, 900, 640), QRect(840, 260, 700, 420)}) {
    bildschirm->setGeometry(fenster);
    melden(Freigabeart::bildschirmaufnahme);
    FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
    ASSERT_NE(blatt, nullptr);
    QCoreApplication::processEvents();
    const QRect ort = blatt->frameGeometry();
    EXPECT_NEAR(ort.center().x(), fenster.center().x(), 2) << "sheet at " << ort.x() << "," << ort.y();
    EXPECT_EQ(ort.top(), fenster.top());
    modell->setzeFreigabehinweis(std::nullopt);
  }
}

// A sheet opened at launch, before the window manager placed the window: it follows the window to
// where it lands.
TEST_F(BlattTest, DasBlattFolgtSeinemFensterWennEsSpaeterPlatziertWird) {
  bildschirm->setGeometry(QRect(800, 0, 700, 420));
  melden(Freigabeart::bildschirmaufnahme);
  FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
  ASSERT_NE(blatt, nullptr);
  const QRect fenster(1300, 200, 700, 420);
  bildschirm->setGeometry(fenster);
  QCoreApplication::processEvents();
  const QRect ort = blatt->frameGeometry();
  EXPECT_NEAR(ort.center().x(), fenster.center().x(), 2) << "sheet at " << ort.x() << "," << ort.y();
  EXPECT_EQ(ort.top(), fenster.top());
}

TEST_F(BlattTest, ErneutPruefenZeigtDieSitzungWieSieJetztIstOhneZuSchliessen) {
  lage = {QString(), false, false, false};
  melden(Freigabeart::bedienungshilfen);
  FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
  ASSERT_TRUE(blatt);
  auto* abhilfe = blatt->findChild<QLabel*>(QStringLiteral("abhilfe"));
  EXPECT_TRUE(abhilfe->text().startsWith(u"Kein X-Server erreichbar"));
  const int vorher = geprueft;
  lage = {QStringLiteral(":3"), false, true, false};  // the user started an X server without XTEST
  knopfMit(*blatt, QStringLiteral("Erneut prüfen"))->click();
  EXPECT_EQ(geprueft, vorher + 1);
  EXPECT_TRUE(abhilfe->text().startsWith(u"Der X-Server bietet die Erweiterung XTEST nicht an"));
  EXPECT_EQ(FreigabeBlatt::gezeigt(*bildschirm), blatt);
  EXPECT_TRUE(modell->werte().freigabehinweis());
}

TEST_F(BlattTest, DerWortlautDesKernsIstEingeklapptBisErGefragtUndUnveraendertGezeigtWird) {
  melden(Freigabeart::bedienungshilfen, QStringLiteral("Zeile eins\nZeile zwei"));
  FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
  ASSERT_TRUE(blatt);
  QLabel* wortlaut = labelMit(*blatt, QStringLiteral("Zeile eins\nZeile zwei"));
  ASSERT_TRUE(wortlaut);
  EXPECT_FALSE(wortlaut->isVisible());
  auto* auf = blatt->findChild<QToolButton*>();
  ASSERT_TRUE(auf);
  EXPECT_EQ(auf->text(), QStringLiteral("Wortlaut des Kerns"));
  auf->click();
  EXPECT_TRUE(wortlaut->isVisible());
  EXPECT_TRUE(wortlaut->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(BlattTest, JedesSchliessenLoeschtDenHinweisUndEinNeuerErsetztDasBlatt) {
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));

  melden(Freigabeart::bedienungshilfen);
  knopfMit(*FreigabeBlatt::gezeigt(*bildschirm), QStringLiteral("Schließen"))->click();
  EXPECT_FALSE(modell->werte().freigabehinweis());
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));

  // Return is the default action.
  melden(Freigabeart::bedienungshilfen);
  QKeyEvent zurueck(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(FreigabeBlatt::gezeigt(*bildschirm), &zurueck);
  EXPECT_FALSE(modell->werte().freigabehinweis());

  // Escape: the system's dismissal hands none to the binding.
  melden(Freigabeart::bildschirmaufnahme);
  FreigabeBlatt::gezeigt(*bildschirm)->reject();
  EXPECT_FALSE(modell->werte().freigabehinweis());
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));

  const auto erster = melden(Freigabeart::bildschirmaufnahme);
  const auto zweiter = melden(Freigabeart::bedienungshilfen);
  FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
  ASSERT_TRUE(blatt);
  EXPECT_EQ(blatt->hinweis().id, zweiter.id);
  EXPECT_NE(blatt->hinweis().id, erster.id);
  const auto alle = bildschirm->findChildren<FreigabeBlatt*>();
  EXPECT_EQ(std::count_if(alle.begin(), alle.end(), [](const FreigabeBlatt* b) { return b->isVisible(); }), 1);
}

TEST_F(BlattTest, EinVerborgenerBildschirmZeigtKeinBlattUndBehaeltDenHinweis) {
  bildschirm->hide();
  melden(Freigabeart::bedienungshilfen);
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));
  bildschirm->show();
  EXPECT_TRUE(FreigabeBlatt::gezeigt(*bildschirm));
  bildschirm->hide();
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));
  EXPECT_TRUE(modell->werte().freigabehinweis());
}

// The desktop's own dialog is raised when a viewer rings, possibly after the sheet: a sheet (re)opened
// then would stand over the question the user must answer. It waits while the dialog asks, and is
// back when the question ended without a picture.
TEST_F(BlattTest, WaehrendDerDesktopFragtStehtKeinBlattUeberSeinemDialog) {
  using telvarin::kern::Kernereignis;
  using telvarin::kern::Sitzungszustand;
  auto& kern = static_cast<Handkern&>(modell->kern());
  modell->verbinden();
  for (const auto z : {Sitzungszustand::signaling, Sitzungszustand::prueftZugang, Sitzungszustand::verbunden})
    kern.zustand(0, z);
  melden(Freigabeart::bildschirmaufnahme);
  ASSERT_TRUE(FreigabeBlatt::gezeigt(*bildschirm));
  kern.melde(0, {Kernereignis::Zeile{QStringLiteral("FREIGABE-DIALOG am=host frist_s=120")}});
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));
  melden(Freigabeart::bildschirmaufnahme);  // the screen's sheet opened anew while the dialog asks
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));

  kern.zustand(0, Sitzungszustand::getrennt);
  EXPECT_TRUE(FreigabeBlatt::gezeigt(*bildschirm));
  EXPECT_TRUE(modell->werte().freigabehinweis());
}

}  // namespace
