#include "einstellungen/updatekapsel.hpp"

#include "kern/aktualisierung.hpp"
#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvarin::ansichten {
namespace {

using kern::Sitzungszustand;

// An adapter that can always check, so that "check now" reaches it.
class Offenrand final : public kern::Aktualisierungsrand {
 public:
  int pruefungen = 0;
  void anbinden(QPointer<kern::Aktualisierungssperre>) override {}
  void starten(std::function<void(bool)> aenderung) override { aenderung(true); }
  void kanalSetzen(kern::Updatekanal) override {}
  void jetztPruefen() override { ++pruefungen; }
  void imHintergrundPruefen() override {}
};

class Kapsel : public ::testing::Test {
 protected:
  Kapsel() {
    qtAnwendung();
    auto r = std::make_unique<Offenrand>();
    rand = r.get();
    modell = std::make_unique<kern::Aktualisierungsmodell>(
        std::move(r), std::make_shared<QSettings>(ordner.filePath("e.ini"), QSettings::IniFormat));
    modell->torOeffnen();
  }
  template <class W>
  W* teil(QWidget& w, const char* name) {
    auto* t = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(t, nullptr) << name;
    return t;
  }
  QTemporaryDir ordner;
  Offenrand* rand = nullptr;
  std::unique_ptr<kern::Aktualisierungsmodell> modell;
};

TEST_F(Kapsel, NenntDieFassungUndIhreGroesse) {
  modell->fundGemeldet("1.4.2", 1500000);
  Updatekapsel kapsel(*modell, " 1.4.2 ");
  kapsel.show();
  auto* knopf = teil<QPushButton>(kapsel, "updatekapsel");
  EXPECT_EQ(knopf->text(), "1.4.2 bereit");
  EXPECT_EQ(knopf->toolTip(), "Version 1.4.2 installieren …");
  EXPECT_EQ(knopf->accessibleName(), "Version 1.4.2 installieren …");
  EXPECT_FALSE(kapsel.offen());
  knopf->click();
  EXPECT_TRUE(kapsel.offen());
  EXPECT_EQ(teil<QLabel>(kapsel, "updatehinweis")->text(), "Version 1.4.2 steht bereit");
  EXPECT_EQ(teil<QLabel>(kapsel, "updateangebot")->text(),
            "2 MB · Telvarin schließt sich, installiert die neue Version und startet wieder.");
  EXPECT_TRUE(teil<QWidget>(kapsel, "updatesitzung")->isHidden());
  EXPECT_EQ(teil<QPushButton>(kapsel, "update-spaeter")->toolTip(), "Beim nächsten Start wird wieder gefragt.");
  modell->fundGemeldet("1.4.2", 250000);  // the size sentence follows the model
  EXPECT_EQ(teil<QLabel>(kapsel, "updateangebot")->text(),
            "unter 1 MB · Telvarin schließt sich, installiert die neue Version und startet wieder.");
  knopf->click();
  EXPECT_FALSE(kapsel.offen());
}

TEST_F(Kapsel, EineLeereFassungLiestSichAlsNeue) {
  Updatekapsel kapsel(*modell, "   ");
  EXPECT_EQ(teil<QPushButton>(kapsel, "updatekapsel")->text(), "Update bereit");
  EXPECT_EQ(teil<QPushButton>(kapsel, "updatekapsel")->toolTip(), "Neue Version installieren …");
  EXPECT_EQ(teil<QLabel>(kapsel, "updatehinweis")->text(), "Eine neue Version steht bereit");
}

TEST_F(Kapsel, InstallierenSchliesstZuerstPrueftDannUndEineSitzungSperrtEs) {
  Updatekapsel kapsel(*modell, "2.0");
  kapsel.show();
  auto* jetzt = teil<QPushButton>(kapsel, "update-jetzt");
  auto* deckung = static_cast<QGraphicsOpacityEffect*>(jetzt->graphicsEffect());
  kapsel.setzeOffen(true);
  EXPECT_TRUE(jetzt->isEnabled());
  EXPECT_DOUBLE_EQ(deckung->opacity(), 1.0);
  // A session that begins while the popover is open disables the button at once.
  modell->sitzungslage({Sitzungszustand::verbunden, false});
  EXPECT_FALSE(jetzt->isEnabled());
  EXPECT_DOUBLE_EQ(deckung->opacity(), 0.55);
  EXPECT_FALSE(teil<QWidget>(kapsel, "updatesitzung")->isHidden());
  teil<QPushButton>(kapsel, "update-spaeter")->click();
  EXPECT_FALSE(kapsel.offen());
  EXPECT_EQ(rand->pruefungen, 0);

  modell->sitzungslage({Sitzungszustand::getrennt, false});
  kapsel.setzeOffen(true);
  bool offenBeimPruefen = true;
  QObject::connect(modell.get(), &kern::Aktualisierungsmodell::meldungenGeaendert, &kapsel,
                   [&] { offenBeimPruefen = kapsel.offen(); });
  jetzt->click();
  EXPECT_FALSE(kapsel.offen());
  EXPECT_FALSE(offenBeimPruefen);
  EXPECT_EQ(rand->pruefungen, 1);
  EXPECT_EQ(modell->meldungen().last(), "APP update pruefen von-hand");
}

}  // namespace
}  // namespace telvarin::ansichten
