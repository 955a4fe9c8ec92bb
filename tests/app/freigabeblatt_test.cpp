#include "ansichten/freigabeblatt.hpp"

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
  std::vector<QUrl> geoeffnet;
  std::unique_ptr<QWidget> bildschirm;

  void SetUp() override {
    mitHandkern();
    bildschirm = std::make_unique<QWidget>();
    FreigabeBlatt::anbinden(*modell, *bildschirm, [this](const QUrl& u) { geoeffnet.push_back(u); });
    bildschirm->show();
  }
  void TearDown() override { bildschirm.reset(); }
  Freigabehinweis melden(Freigabeart art, const QString& text = QStringLiteral("Wortlaut\nzweite Zeile")) {
    Freigabehinweis h{QUuid::createUuid(), art, text};
    modell->setzeFreigabehinweis(h);
    return h;
  }
};

TEST_F(BlattTest, ExplainsEachPermissionAndOpensItsPaneWithoutClosing) {
  struct Fall {
    Freigabeart art;
    const char* ueberschrift;
    const char* pfadEnde;
    const char* bereich;
  };
  const Fall faelle[] = {
      {Freigabeart::bildschirmaufnahme, "Bildschirmaufnahme ist nicht freigegeben",
       "Aufnahme von Bildschirm & Systemaudio", "Privacy_ScreenCapture"},
      {Freigabeart::bedienungshilfen, "Bedienungshilfen sind nicht freigegeben", "Bedienungshilfen",
       "Privacy_Accessibility"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.bereich);
    geoeffnet.clear();
    melden(f.art);
    FreigabeBlatt* blatt = FreigabeBlatt::gezeigt(*bildschirm);
    ASSERT_TRUE(blatt);
    const auto t = FreigabeBlatt::texte(f.art);
    EXPECT_EQ(t.ueberschrift, QString::fromUtf8(f.ueberschrift));
    EXPECT_TRUE(labelMit(*blatt, t.ueberschrift));
    EXPECT_TRUE(labelMit(*blatt, t.grund));
    ASSERT_TRUE(labelMit(*blatt, t.pfad));
    EXPECT_TRUE(t.pfad.endsWith(QString::fromUtf8(f.pfadEnde)));
    EXPECT_TRUE(labelMit(*blatt, t.pfad)->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto* oeffnen = knopfMit(*blatt, QStringLiteral("Systemeinstellungen öffnen"));
    ASSERT_TRUE(oeffnen);
    oeffnen->click();
    oeffnen->click();
    ASSERT_EQ(geoeffnet.size(), 2u);
    EXPECT_TRUE(geoeffnet[0].toString().endsWith(QString::fromUtf8(f.bereich)));
    EXPECT_EQ(FreigabeBlatt::gezeigt(*bildschirm), blatt);
    EXPECT_TRUE(modell->freigabehinweis());
  }
}

TEST_F(BlattTest, CoreWordingIsFoldedAwayUntilAskedForAndShownUnchanged) {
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

TEST_F(BlattTest, ClosingInAnyWayClearsTheNoticeAndANewNoticeReplacesTheSheet) {
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));

  melden(Freigabeart::bedienungshilfen);
  knopfMit(*FreigabeBlatt::gezeigt(*bildschirm), QStringLiteral("Schließen"))->click();
  EXPECT_FALSE(modell->freigabehinweis());
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));

  // Return is the default action.
  melden(Freigabeart::bedienungshilfen);
  QKeyEvent zurueck(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(FreigabeBlatt::gezeigt(*bildschirm), &zurueck);
  EXPECT_FALSE(modell->freigabehinweis());

  // Escape: the system's dismissal hands none to the binding.
  melden(Freigabeart::bildschirmaufnahme);
  FreigabeBlatt::gezeigt(*bildschirm)->reject();
  EXPECT_FALSE(modell->freigabehinweis());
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

TEST_F(BlattTest, AHiddenScreenShowsNoSheetAndKeepsTheNotice) {
  bildschirm->hide();
  melden(Freigabeart::bedienungshilfen);
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));
  bildschirm->show();
  EXPECT_TRUE(FreigabeBlatt::gezeigt(*bildschirm));
  bildschirm->hide();
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*bildschirm));
  EXPECT_TRUE(modell->freigabehinweis());
}

}  // namespace
