/*
 * Drives the log view as a user would: lines go into the model's log, and the tests read back
 * labels, list, scroll bar, clipboard and transcript file. Filter and transcript are changed on
 * the model or through the view's controls, and either way both sides must agree afterwards. The
 * first tests check the plain functions that split a line into coloured pieces and word the line
 * count; the others put a view on top of a model.
 */
#include "einstellungen/protokollansicht.hpp"

#include "modellbau.hpp"
#include "qt_ausgabe.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

namespace telvarin::ansichten {
namespace {

using kern::Protokollzeile;
using Familie = kern::Protokollfarbe::Familie;
using R = ProtokollAnsicht::Farbrolle;
using St = Protokollzeile::Stufe;

// A known tag word becomes a bold piece in its family's colour, and the rest takes the colour of
// the level: primaer for beleg, sekundaer for hinweis. The blank after the tag goes with the
// second piece, so the pieces joined give the line again. A lone APP yields a single piece with no
// empty one behind it, and an error line stays whole in orange even when it starts with ZUGANG.
TEST(ProtokollZeilentext, MarkenwoerterSindFettInIhrerFamilienfarbeAusserInFehlerzeilen) {
  const struct {
    St stufe;
    const char* text;
    std::vector<ProtokollAnsicht::Stueck> stuecke;
  } faelle[] = {
      {St::beleg,
       "EMPFAENGER-ZWISCHENSTAND rtt=12",
       {{"EMPFAENGER-ZWISCHENSTAND", true, R::familie, Familie::zustand}, {" rtt=12", false, R::primaer, {}}}},
      {St::hinweis, "ZUGANG ok", {{"ZUGANG", true, R::familie, Familie::zugang}, {" ok", false, R::sekundaer, {}}}},
      {St::hinweis, "zustand neu", {{"zustand neu", false, R::sekundaer, {}}}},
      {St::beleg, "RUECKSTAU 3", {{"RUECKSTAU 3", false, R::primaer, {}}}},
      {St::fehler, "ZUGANG verweigert", {{"ZUGANG verweigert", false, R::orange, {}}}},
      {St::beleg, " APP x", {{" APP x", false, R::primaer, {}}}},
      {St::hinweis, "APP", {{"APP", true, R::familie, Familie::zustand}}},
      {St::beleg,
       "DATEI-EMPFANG a b",
       {{"DATEI-EMPFANG", true, R::familie, Familie::datei}, {" a b", false, R::primaer, {}}}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(ProtokollAnsicht::zeilentext(Protokollzeile::neu(f.stufe, QString::fromUtf8(f.text))), f.stuecke)
        << f.text;
  }
}

// The short form is used when shown and total are equal; 0 of 12 needs both numbers.
TEST(ProtokollZeilentext, AnzahlHatKeineEinzahlUndZeigtVerborgeneZeilen) {
  EXPECT_EQ(ProtokollAnsicht::zeilenzahl(0, 0), "0 Zeilen");
  EXPECT_EQ(ProtokollAnsicht::zeilenzahl(1, 1), "1 Zeilen");
  EXPECT_EQ(ProtokollAnsicht::zeilenzahl(0, 12), "0 von 12 Zeilen");
  EXPECT_EQ(ProtokollAnsicht::zeilenzahl(2000, 2000), "2000 Zeilen");
}

class ProtokollFenster : public ::testing::Test {
 protected:
  // Children are found by object name, so renaming a widget in the view breaks the lookup here. A
  // miss is recorded with the name, but the null pointer is still returned.
  template <class W>
  W* teil(const char* name) {
    auto* w = ansicht.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString text(const char* name) { return teil<QLabel>(name)->text(); }
  void zeile(const QString& t, St stufe = St::beleg) { bau.modell->protokollbuch().protokolliere(t, stufe); }
  // Page 1 of the stack holds the line list; otherwise the notice with leertitel and leersatz is
  // expected.
  bool listeSichtbar() { return teil<QStackedWidget>("inhalt")->currentIndex() == 1; }

  // The view refers to the model, so it is declared after it: members are constructed in this
  // order and destroyed in reverse.
  Modellbau bau;
  ProtokollAnsicht ansicht{*bau.modell};
};

TEST_F(ProtokollFenster, LeeresProtokollUndEinFilterDerAllesVerbirgt) {
  bau.modell->protokollbuch().protokollLeeren();
  EXPECT_FALSE(listeSichtbar());
  EXPECT_EQ(text("leertitel"), "Noch keine Zeilen");
  EXPECT_EQ(text("leersatz"), "Sobald eine Sitzung läuft, schreibt der Kern hier mit.");
  EXPECT_EQ(text("zeilenzahl"), "0 Zeilen");
  EXPECT_EQ(text("statuszeile"), "0 Zeilen · Attrappe 1");
  for (int i = 0; i < 12; ++i) zeile(QStringLiteral("ZUGANG ok %1").arg(i));
  EXPECT_TRUE(listeSichtbar());
  EXPECT_EQ(text("zeilenzahl"), "12 Zeilen");
  // An empty page has two causes: no lines at all, or a filter that hides them. The title tells
  // them apart, and the sentence names the 12 lines that are still there.
  bau.modell->protokollbuch().setzeProtokollfilter(QStringLiteral("nirgends"));
  EXPECT_FALSE(listeSichtbar());
  EXPECT_EQ(text("leertitel"), "Kein Treffer");
  EXPECT_EQ(text("leersatz"), "Keine der 12 Zeilen enthält diesen Text.");
  EXPECT_EQ(text("zeilenzahl"), "0 von 12 Zeilen");
  EXPECT_EQ(text("statuszeile"), "0 von 12 Zeilen · Attrappe 1");
}

TEST_F(ProtokollFenster, EineUmgebrocheneZeileLaeuftUnterIhrerMeldungWeiterNichtUnterDerZeit) {
  bau.modell->protokollbuch().protokollLeeren();
  zeile(QStringLiteral("DATEI empfangen=nein grund=kein_platz ") + QString(40, u'x') + QStringLiteral(" name=") +
        QString(60, u'y'));
  auto* liste = teil<QTextBrowser>("zeilenliste");
  // Wrapping depends on the real width, so the window is sized, shown and given a round of events
  // before the layout is read.
  ansicht.resize(420, 300);
  ansicht.show();
  QCoreApplication::processEvents();
  const QTextBlock block = liste->document()->firstBlock();
  const QTextLayout* satz = block.layout();
  ASSERT_NE(satz, nullptr);
  ASSERT_GE(satz->lineCount(), 2) << "the line should wrap at this width";
  // Where the message starts on the first line: after the time and its two blanks.
  const int nachrichtAb = block.text().indexOf(QStringLiteral("DATEI"));
  const double spalte = satz->lineAt(0).cursorToX(nachrichtAb);
  // The first row carries the time, so the check starts at 1: each continuation must begin at the
  // x position of the message above it, give or take a pixel.
  for (int i = 1; i < satz->lineCount(); ++i) EXPECT_NEAR(satz->lineAt(i).x(), spalte, 1.0) << "Zeile " << i;
}

TEST_F(ProtokollFenster, DasFilterfeldAendertDasModellUndFolgtIhm) {
  bau.modell->protokollbuch().protokollLeeren();
  zeile(QStringLiteral("ZUGANG ok"));
  zeile(QStringLiteral("WEG relay"));
  auto* feld = teil<QLineEdit>("protokollfilter");
  auto* loeschen = teil<QToolButton>("filterLoeschen");
  EXPECT_EQ(feld->placeholderText(), "Filtern");
  // isHidden asks for the widget's own flag; isVisible would be false either way, since the window
  // is not shown in this test.
  EXPECT_TRUE(loeschen->isHidden());
  feld->setFocus();
  feld->insert(QStringLiteral("zugang"));  // as typed: one change per keystroke reaches the model
  EXPECT_EQ(bau.modell->protokollbuch().protokollfilter(), "zugang");
  EXPECT_EQ(text("zeilenzahl"), "1 von 2 Zeilen");
  EXPECT_TRUE(teil<QTextBrowser>("zeilenliste")->toPlainText().contains("ZUGANG ok"));
  bau.modell->protokollbuch().setzeProtokollfilter(QStringLiteral("Zugang"));  // a capital letter compares exactly
  // The change came from the model this time, and the field has to take it over. Neither line
  // contains Zugang in this exact spelling, hence 0 of 2.
  EXPECT_EQ(feld->text(), "Zugang");
  EXPECT_EQ(text("zeilenzahl"), "0 von 2 Zeilen");
  bau.modell->protokollbuch().setzeProtokollfilter(QStringLiteral("   "));
  EXPECT_EQ(text("zeilenzahl"), "2 Zeilen");
  EXPECT_FALSE(loeschen->isHidden());  // blanks count as a filter text for the button
  loeschen->click();
  EXPECT_EQ(bau.modell->protokollbuch().protokollfilter(), "");
  EXPECT_EQ(feld->text(), "");
  EXPECT_TRUE(loeschen->isHidden());
}

TEST_F(ProtokollFenster, KopierenNimmtGenauDieGezeigtenZeilenUndLeerenBehaeltDieMitschrift) {
  zeile(QStringLiteral("DATEI senden=ja"));
  zeile(QStringLiteral("WEG relay"));
  zeile(QStringLiteral("DATEI empfangen=ja"));
  // The filter also hides whatever else the model has logged, so just the two DATEI lines are left
  // to copy.
  bau.modell->protokollbuch().setzeProtokollfilter(QStringLiteral("datei"));
  QGuiApplication::clipboard()->clear();
  teil<QPushButton>("kopieren")->click();
  const QString kopiert = QGuiApplication::clipboard()->text();
  const QStringList zeilen = kopiert.split(u'\n');
  ASSERT_EQ(zeilen.size(), 2) << kopiert.toStdString();
  EXPECT_TRUE(zeilen[0].endsWith(QStringLiteral("\tDATEI senden=ja")));
  EXPECT_TRUE(zeilen[1].endsWith(QStringLiteral("\tDATEI empfangen=ja")));

  auto* schalter = teil<QCheckBox>("mitschreiben");
  auto* pfad = teil<QLabel>("mitschriftpfad");
  EXPECT_TRUE(pfad->isHidden());
  schalter->click();
  ASSERT_TRUE(bau.modell->protokollbuch().mitschriftAn());
  EXPECT_TRUE(schalter->isChecked());
  ASSERT_TRUE(bau.modell->protokollbuch().mitschrift().datei());
  EXPECT_FALSE(pfad->isHidden());
  EXPECT_EQ(pfad->text(), kern::Protokollmitschrift::mitTilde(*bau.modell->protokollbuch().mitschrift().datei()));
  EXPECT_TRUE(pfad->text().endsWith(QStringLiteral("-start.log")));
  // Clearing empties the log in memory only. The transcript keeps running on the same file, so its
  // path stays visible and the next line is still written.
  teil<QPushButton>("leeren")->click();
  EXPECT_TRUE(bau.modell->protokollbuch().protokoll().empty());
  EXPECT_EQ(text("zeilenzahl"), "0 Zeilen");
  EXPECT_FALSE(pfad->isHidden());
  zeile(QStringLiteral("DATEI nach dem Leeren"));
  // The file is read while the transcript is running, so records must have reached it without
  // waiting for the end. DATEI senden=ja was logged before the switch was turned on and is there
  // all the same, because a transcript begins with the earlier lines that pass the filter.
  QFile datei(*bau.modell->protokollbuch().mitschrift().datei());
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  const QString inhalt = QString::fromUtf8(datei.readAll());
  EXPECT_TRUE(inhalt.contains("\tDATEI senden=ja\n"));
  EXPECT_FALSE(inhalt.contains("WEG relay"));  // the filter decides what the transcript takes
  EXPECT_TRUE(inhalt.contains("\tDATEI nach dem Leeren\n"));
  schalter->click();
  EXPECT_FALSE(bau.modell->protokollbuch().mitschriftAn());
  EXPECT_TRUE(pfad->isHidden());
}

TEST(ProtokollFensterMitschrift, EineGescheiterteMitschriftLaesstDenSchalterAusUndZeigtEineOrangeZeile) {
  QTemporaryDir ordner;
  QFile sperre(ordner.filePath("datei"));
  ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));  // a file where the folder should be made
  Modellbau bau(ordner.filePath("datei"));
  ProtokollAnsicht ansicht(*bau.modell);
  auto* schalter = ansicht.findChild<QCheckBox*>("mitschreiben");
  // A click checks the box by itself, so after the failed start the view has to take the mark back
  // to match the model.
  schalter->click();
  EXPECT_FALSE(bau.modell->protokollbuch().mitschriftAn());
  EXPECT_FALSE(schalter->isChecked());
  ASSERT_FALSE(bau.modell->protokollbuch().protokoll().empty());
  const auto& letzte = bau.modell->protokollbuch().protokoll().back();
  EXPECT_TRUE(letzte.text.startsWith("APP mitschrift an=nein grund=POSIX_")) << letzte.text.toStdString();
  EXPECT_EQ(ProtokollAnsicht::zeilentext(letzte).front().rolle, ProtokollAnsicht::Farbrolle::orange);
  EXPECT_TRUE(ansicht.findChild<QLabel*>("mitschriftpfad")->isHidden());
}

TEST_F(ProtokollFenster, NeueGezeigteZeilenRollenNachUntenVerborgeneHaltenDieStelle) {
  ansicht.resize(600, 340);
  ansicht.show();
  for (int i = 0; i < 200; ++i) zeile(QStringLiteral("WEG zeile %1").arg(i));
  auto* leiste = teil<QTextBrowser>("zeilenliste")->verticalScrollBar();
  ASSERT_GT(leiste->maximum(), 0);
  EXPECT_EQ(leiste->value(), leiste->maximum());
  // Stands for a reader who has scrolled up. The place is kept while the last shown line stays the
  // same: ZUGANG versteckt fails the WEG filter and moves nothing, while WEG neu is shown and
  // pulls the view to the end.
  leiste->setValue(10);
  bau.modell->protokollbuch().setzeProtokollfilter(QStringLiteral("WEG"));  // same last line: the place stays
  EXPECT_EQ(leiste->value(), 10);
  zeile(QStringLiteral("ZUGANG versteckt"));
  EXPECT_EQ(leiste->value(), 10);
  zeile(QStringLiteral("WEG neu"));
  EXPECT_EQ(leiste->value(), leiste->maximum());
}

TEST_F(ProtokollFenster, AnDerGrenzeGehtDieAeltesteZeileUndDieListeGleichtEinerFrischen) {
  bau.modell->protokollbuch().protokollLeeren();
  for (std::size_t i = 0; i < kern::Protokollbuch::protokollHoechstzahl + 5; ++i) {
    zeile(QStringLiteral("WEG zeile %1").arg(i), i % 7 == 0 ? St::fehler : St::beleg);
  }
  EXPECT_EQ(text("zeilenzahl"), "2000 Zeilen");
  auto* liste = teil<QTextBrowser>("zeilenliste");
  EXPECT_EQ(liste->document()->blockCount(), 2000);
  EXPECT_TRUE(liste->document()->firstBlock().text().endsWith("WEG zeile 5"));
  // The first view followed the log line by line, while this one draws the finished log at once.
  // Equal text shows that both ways lead to the same list.
  ProtokollAnsicht frisch(*bau.modell);
  EXPECT_EQ(frisch.findChild<QTextBrowser*>("zeilenliste")->toPlainText(), liste->toPlainText());
  // A filter change and back draws the same lines again.
  bau.modell->protokollbuch().setzeProtokollfilter(QStringLiteral("zeile 1"));
  EXPECT_LT(liste->document()->blockCount(), 2000);
  bau.modell->protokollbuch().setzeProtokollfilter(QString());
  EXPECT_EQ(frisch.findChild<QTextBrowser*>("zeilenliste")->toPlainText(), liste->toPlainText());
}

}  // namespace
}  // namespace telvarin::ansichten
