#include "ansichten/hauptfenster.hpp"
#include "ansichten/menueleistensymbol.hpp"
#include "ansichten/telvarinapp.hpp"
#include "einstellungen/updatekapsel.hpp"
#include "gestaltung/fusszeilenrand.hpp"
#include "host/freigebenansicht.hpp"
#include "kern/aktualisierung.hpp"
#include "shell/hauptansicht.hpp"
#include "shell/menueleistentafel.hpp"
#include "shell/rollenwerkzeugleiste.hpp"
#include "shell/tueransicht.hpp"
#include "viewer/sitzungsansicht.hpp"
#include "viewer/verbindenansicht.hpp"

#include "shell_hilfen.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolBar>

#include "kern/kennungen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace telvarin;
using namespace telvarin::ansichten;
using kern::Sitzungsrolle;
using kern::Sitzungszustand;
using namespace std::chrono_literals;

namespace {

TEST(Befehle, TitelKuerzelUndWasSieTun) {
  Anwendungsprobe p;
  auto befehle = p.befehle();
  // An empty key sequence in this table demands that the item has no shortcut.
  const std::map<QString, QKeySequence> kuerzel{
      {"Über Telvarin", {}},
      {"Einstellungen …", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
      {"Protokoll", QKeySequence(Qt::CTRL | Qt::Key_L)},
      {"Freigeben", QKeySequence(Qt::CTRL | Qt::Key_1)},
      {"Zugreifen", QKeySequence(Qt::CTRL | Qt::Key_2)},
      {"Beenden", QKeySequence(QKeySequence::Quit)},
  };
  for (const auto& [titel, taste] : kuerzel) {
    // Ends the test at a missing title, before the lookups below use the entry as a pointer.
    ASSERT_TRUE(befehle.contains(titel)) << titel.toStdString();
    EXPECT_EQ(befehle[titel]->shortcut(), taste) << titel.toStdString();
    EXPECT_TRUE(befehle[titel]->isEnabled()) << titel.toStdString();
  }
  // No self-update here: the update item is there, but disabled.
  ASSERT_TRUE(befehle.contains("Nach Aktualisierungen suchen …"));
  EXPECT_FALSE(befehle["Nach Aktualisierungen suchen …"]->isEnabled());

  befehle["Freigeben"]->trigger();
  EXPECT_EQ(p.modell().rolle(), Sitzungsrolle::host);
  // Choosing a role from the menu also leaves the start screen, just as a click on one of its
  // cards does.
  EXPECT_FALSE(p.modell().rollenstand().tuerOffen);
  befehle["Zugreifen"]->trigger();
  EXPECT_EQ(p.modell().rolle(), Sitzungsrolle::viewer);

  befehle["Protokoll"]->trigger();
  QWidget* protokoll = p.app->fenster("protokoll");
  ASSERT_NE(protokoll, nullptr);
  EXPECT_EQ(protokoll->windowTitle(), "Protokoll");
  befehle["Protokoll"]->trigger();
  EXPECT_EQ(p.app->fenster("protokoll"), protokoll);  // brought forward, not made again
  befehle["Einstellungen …"]->trigger();
  ASSERT_NE(p.app->fenster("einstellungen"), nullptr);
  // The window is looked up by its id; its title is worded differently from both the id and the
  // menu item.
  EXPECT_EQ(p.app->fenster("einstellungen")->windowTitle(), "Netz und Vermittlung");
}

TEST(Befehle, ProbemenueListetDieFaelleDerAttrappeUndSpieltSie) {
  Anwendungsprobe p;
  QMenu* probe = p.menue("Probebild");
  ASSERT_NE(probe, nullptr);
  const auto faelle = kern::KernAttrappe::alleProbefaelle();
  ASSERT_EQ(probe->actions().size(), static_cast<qsizetype>(faelle.size()));
  EXPECT_EQ(probe->actions().front()->text(), kern::beschriftung(faelle.front()));
  probe->actions().front()->trigger();
  // The log carries the raw value of the case while the menu shows its label, so the two are
  // compared with different functions.
  EXPECT_TRUE(p.a.geloggt("APP probebild=" + kern::rohwert(faelle.front()) + " (Attrappe)"));
}

TEST(Befehle, KeinProbemenueOhneFaelle) {
  // An empty list of cases removes the whole menu instead of leaving an empty one.
  Anwendungsprobe p(std::vector<kern::Probefall>{});
  EXPECT_EQ(p.menue("Probebild"), nullptr);
}

TEST(Befehle, RollenbefehleLehntDasModellWaehrendEinerSitzungAb) {
  Anwendungsprobe p;
  p.viewerVerbunden();
  // The item stays enabled during a session. It is the model that refuses, keeps the role and sets
  // the hint.
  p.befehle()["Freigeben"]->trigger();
  EXPECT_EQ(p.modell().rolle(), Sitzungsrolle::viewer);
  EXPECT_TRUE(p.modell().rollenstand().hinweis);
  // The update item tells that it waits for the session to end.
  p.app->hauptfenster().starten();
  EXPECT_TRUE(p.befehle().contains("Nach Aktualisierungen suchen … (nach der Sitzung)"));
}

TEST(HauptAnsicht, InhaltUndTitelNachZustandRolleUndStartbildschirm) {
  using I = HauptAnsicht::Inhalt;
  struct Fall {
    Sitzungszustand zustand;
    Sitzungsrolle rolle;
    bool tuer;
    I inhalt;
  };
  // A running session outranks the open start screen: verbunden with tuer true still gives the
  // host's session. In the other states the start screen wins while it is open, even at
  // prueftZugang, and only after it the role picks between the two forms.
  const Fall faelle[] = {
      {Sitzungszustand::verbunden, Sitzungsrolle::host, true, I::hostSitzung},
      {Sitzungszustand::bildLaeuft, Sitzungsrolle::viewer, true, I::viewerSitzung},
      {Sitzungszustand::wartet, Sitzungsrolle::viewer, false, I::verbinden},
      {Sitzungszustand::prueftZugang, Sitzungsrolle::viewer, true, I::tuer},
      {Sitzungszustand::getrennt, Sitzungsrolle::host, false, I::freigeben},
      {Sitzungszustand::leer, Sitzungsrolle::host, true, I::tuer},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(HauptAnsicht::inhaltFuer(f.zustand, f.rolle, f.tuer), f.inhalt) << static_cast<int>(f.zustand);
  }
  // The number enters the title only in a session and only if there is one, in groups of three
  // digits.
  EXPECT_EQ(HauptAnsicht::titelFuer(Sitzungszustand::verbunden, "123456789"), "Telvarin — 123 456 789");
  EXPECT_EQ(HauptAnsicht::titelFuer(Sitzungszustand::verbunden, ""), "Telvarin");
  EXPECT_EQ(HauptAnsicht::titelFuer(Sitzungszustand::wartet, "123456789"), "Telvarin");
}

TEST(HauptAnsicht, FolgtDemModellVomStartbildschirmZurSitzungUndZurueck) {
  Anwendungsprobe p;
  HauptAnsicht& h = p.app->hauptfenster();
  h.starten();
  EXPECT_EQ(h.inhalt(), HauptAnsicht::Inhalt::tuer);
  EXPECT_NE(qobject_cast<TuerAnsicht*>(h.bildschirm()), nullptr);
  EXPECT_TRUE(h.rollenleiste()->isHidden());
  // Outside a session footers keep the empty capsule row (12) and 7 more free.
  EXPECT_DOUBLE_EQ(h.fusszeilenrand(), 19);
  // The margin also has to reach the current screen as a property, since the footers read it from
  // there.
  EXPECT_DOUBLE_EQ(h.bildschirm()->property("fusszeilenrand").toDouble(), 19);

  p.viewerVerbunden();
  EXPECT_EQ(h.inhalt(), HauptAnsicht::Inhalt::viewerSitzung);
  EXPECT_NE(qobject_cast<SitzungsAnsicht*>(h.bildschirm()), nullptr);
  EXPECT_EQ(h.windowTitle(), "Telvarin — 123 456 789");
  EXPECT_TRUE(h.rollenleiste()->isHidden());
  EXPECT_DOUBLE_EQ(h.fusszeilenrand(), 0);

  // After a session the form of the role appears and not the start screen, and the toolbar for
  // switching roles comes back.
  p.modell().trennen();
  EXPECT_EQ(h.inhalt(), HauptAnsicht::Inhalt::verbinden);
  EXPECT_NE(qobject_cast<VerbindenAnsicht*>(h.bildschirm()), nullptr);
  EXPECT_FALSE(h.rollenleiste()->isHidden());
  EXPECT_EQ(h.windowTitle(), "Telvarin");
}

TEST(HauptAnsicht, VerbindenformularOeffnetDasEinstellungsfensterUeberDieShell) {
  Anwendungsprobe p;
  HauptAnsicht& h = p.app->hauptfenster();
  h.starten();
  p.viewerVerbunden();
  p.modell().trennen();
  // Fetched after the disconnect, because the session had another widget as its screen. The cast
  // gives null if the wrong one is up.
  auto* form = qobject_cast<VerbindenAnsicht*>(h.bildschirm());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(p.app->fenster(QStringLiteral("einstellungen")), nullptr);
  // Emitting the signal takes the place of a click in the form, so this tests only the way from
  // the form through the shell to the window.
  emit form->fensterOeffnen(QStringLiteral("einstellungen"));
  EXPECT_NE(p.app->fenster(QStringLiteral("einstellungen")), nullptr);
}

TEST(HauptAnsicht, StartaufgabeWendetDieSchalterAnUndRichtetDasMenueleistensymbolEin) {
  Anwendungsprobe p;
  // Has to come before starten(), which applies the switch; the role then leads straight to the
  // sharing form, past the start screen.
  qputenv("TELVARIN_ROLLE", "host");
  p.app->hauptfenster().starten();
  EXPECT_EQ(p.modell().rolle(), Sitzungsrolle::host);
  EXPECT_EQ(p.app->hauptfenster().inhalt(), HauptAnsicht::Inhalt::freigeben);
  EXPECT_NE(qobject_cast<FreigebenAnsicht*>(p.app->hauptfenster().bildschirm()), nullptr);
  EXPECT_NE(Menueleistensymbol::gemeinsam().eintrag(), nullptr);
}

TEST(Rollenwerkzeugleiste, WechseltDieRolleUeberDasModell) {
  Attrappenmodell a;
  // Starts from the state behind the start screen, so that the toolbar alone is responsible for
  // the changes of role below.
  a.m->setzeTuerOffen(false);
  QStringList geoeffnet;
  RollenWerkzeugleiste leiste(*a.m, [&] { geoeffnet << "einstellungen"; });
  auto* umschalter = leiste.findChild<QWidget*>("rolle");
  ASSERT_NE(umschalter, nullptr);
  EXPECT_EQ(umschalter->accessibleName(), "Rolle: Zugreifen");

  leiste.segmentFreigeben()->click();
  EXPECT_EQ(a.m->rolle(), Sitzungsrolle::host);
  EXPECT_EQ(umschalter->accessibleName(), "Rolle: Freigeben");
  // The count is taken so that the second click on the active segment can be shown to add no
  // further line.
  EXPECT_EQ(a.anzahl("APP rolle=host weg=tuer"), 1u);
  leiste.segmentFreigeben()->click();  // the active segment asks nothing
  EXPECT_EQ(a.anzahl("APP rolle=host weg=tuer"), 1u);

  // While the host merely waits, the wait ends and the role changes.
  a.m->wartenBeginnen();
  ASSERT_TRUE(a.bis(Sitzungszustand::wartet));
  // Waiting is no session yet. A running attempt to connect, in contrast, makes the model refuse
  // the change, as the next test shows.
  leiste.segmentZugreifen()->click();
  EXPECT_EQ(a.m->rolle(), Sitzungsrolle::viewer);

  EXPECT_EQ(leiste.einstellungen()->objectName(), "einstellungen");
  EXPECT_EQ(leiste.einstellungen()->accessibleName(), "Einstellungen");
  EXPECT_EQ(leiste.einstellungen()->toolTip(), "Netz, Vermittlung und die Angaben dieses Rechners (Strg+,)");
  leiste.einstellungen()->click();
  EXPECT_EQ(geoeffnet, QStringList{"einstellungen"});
}

TEST(Rollenwerkzeugleiste, EinAbgelehnterWechselBehaeltDieRolleUndZeigtDenHinweis) {
  Attrappenmodell a;
  RollenWerkzeugleiste leiste(*a.m, [] {});
  a.m->rolleWaehlen(Sitzungsrolle::viewer);
  a.m->setzeZielId("123456789");
  a.m->zugangsteil().setzeGeheimnis("geheimes-passwort");
  a.m->verbinden();
  // Stops at the check of the access, before any connection stands. That stage already blocks a
  // change of role, and the toolbar must fall back to the role of the model instead of showing the
  // clicked segment.
  ASSERT_TRUE(a.bis(Sitzungszustand::prueftZugang));
  leiste.segmentFreigeben()->click();
  EXPECT_EQ(a.m->rolle(), Sitzungsrolle::viewer);
  EXPECT_EQ(a.m->rollenstand().hinweis, QStringLiteral("Erst trennen, dann Rolle wechseln"));
  EXPECT_EQ(leiste.findChild<QWidget*>("rolle")->accessibleName(), "Rolle: Zugreifen");
}

TEST(TuerAnsicht, KartenWaehlenDieRolleUndDieNummernzeileLiestZifferFuerZiffer) {
  Attrappenmodell a;
  TuerAnsicht tuer(*a.m);
  auto* nummer = tuer.findChild<QLabel*>("eigeneNummer");
  ASSERT_NE(nummer, nullptr);
  EXPECT_EQ(nummer->text(), "Meine ID: 987 654 321 · Pruefstand");
  // The spaces between the digits make a screen reader speak them one at a time instead of as one
  // large number.
  EXPECT_EQ(nummer->accessibleName(), "Meine Nummer: 9 8 7 6 5 4 3 2 1 · Pruefstand");
  // The line follows a change of the name without being rebuilt by hand; with an empty name the
  // separator stays at its end.
  a.m->zugangsteil().setzeGeraeteName("");
  EXPECT_EQ(nummer->text(), "Meine ID: 987 654 321 · ");
  EXPECT_GE(tuer.minimumSizeHint().width(), 480);
  EXPECT_GE(tuer.minimumSizeHint().height(), 460);

  auto* host = tuer.findChild<QAbstractButton*>("tuerFreigeben");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->accessibleName(),
            "Meinen Bildschirm freigeben. Jemand hilft mir. Ich zeige Nummer und Passwort und warte.");
  host->click();
  EXPECT_EQ(a.m->rolle(), Sitzungsrolle::host);
  EXPECT_FALSE(a.m->rollenstand().tuerOffen);
  EXPECT_TRUE(a.geloggt("APP rolle=host weg=tuer"));

  // The start screen under test stands alone, with no main window to replace it, so its footer can
  // be watched while the model goes on to wait.
  a.m->wartenBeginnen();
  ASSERT_TRUE(a.bis(Sitzungszustand::wartet));
  auto* fuss = tuer.findChild<QWidget*>("zustand");
  EXPECT_EQ(fuss->accessibleName(), a.m->zustandstext());
  bool antenne = false;
  // A label's picture cannot be compared by name, so the icon is recognised by the property that
  // carries its symbol.
  for (QLabel* l : fuss->findChildren<QLabel*>())
    antenne = antenne || l->property("symbol") == "antenna.radiowaves.left.and.right";
  EXPECT_TRUE(antenne);
}

TEST(Hauptfenster, EinHauptfensterBeimSchliessenVerborgenUndWiederGezeigt) {
  Anwendungsprobe p;
  HauptAnsicht& h = p.app->hauptfenster();
  h.starten();
  // Away from the pointer: a window under it gets an enter event, whose pointing device Qt would
  // tear down after the test process's static application.
  h.move(300, 300);
  h.show();
  // Registering the same window twice must not add a second watcher, or one close would be handled
  // twice.
  Hauptfenster::anmelden(&h);
  Hauptfenster::anmelden(&h);
  EXPECT_EQ(h.findChildren<Fensterwache*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  EXPECT_EQ(Hauptfenster::fenster(), &h);
  EXPECT_EQ(h.objectName(), "hauptfenster");

  // close() returns false when the close event was ignored. The application goes on without a
  // visible window, and the hint tells where it went.
  EXPECT_FALSE(h.close());  // refused: only hidden
  EXPECT_FALSE(h.isVisible());
  // Showing the hint does not count as seen. The mark is set only when the user opens the panel,
  // which happens further down.
  EXPECT_FALSE(p.merker->value(Menueleistensymbol::schliesshinweisSchluessel).toBool());
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE fenster=versteckt"));
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE hinweis=gezeigt dauer_s=4"));
  ASSERT_NE(Menueleistensymbol::gemeinsam().hinweis(), nullptr);
  EXPECT_EQ(Menueleistensymbol::gemeinsam().hinweis()->objectName(), "schliesshinweis");
  // The clock moves by exactly the four seconds that the log line names.
  p.a.wecker->vorruecken(4s);
  EXPECT_EQ(Menueleistensymbol::gemeinsam().hinweis(), nullptr);

  EXPECT_TRUE(Hauptfenster::zeigen());
  EXPECT_TRUE(h.isVisible());
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE fenster=gezeigt"));
  // Counts the top-level windows of that name, since zeigen() has to bring back the hidden window
  // and not build another.
  int hauptfenster = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) hauptfenster += w->objectName() == "hauptfenster" ? 1 : 0;
  EXPECT_EQ(hauptfenster, 1);

  // Missed once, shown again at the next close; once the user opened the item, no more.
  h.close();
  EXPECT_EQ(p.a.anzahl("MENUELEISTE hinweis=gezeigt dauer_s=4"), 2u);
  // Opening the panel proves that the user has found the icon. That sets the mark, and the next
  // close logs the skipped hint while the count stays at 2.
  Menueleistensymbol::gemeinsam().tafelOeffnen();
  Menueleistensymbol::gemeinsam().tafelSchliessen();
  EXPECT_TRUE(p.merker->value(Menueleistensymbol::schliesshinweisSchluessel).toBool());
  EXPECT_TRUE(Hauptfenster::zeigen());
  h.close();
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE hinweis=uebersprungen grund=symbol_gefunden"));
  EXPECT_EQ(p.a.anzahl("MENUELEISTE hinweis=gezeigt dauer_s=4"), 2u);
}

TEST(Menueleistensymbol, MenuetexteUndMomentaufnahmenFolgenDemZustand) {
  Anwendungsprobe p;
  p.app->hauptfenster().starten();
  auto& symbol = Menueleistensymbol::gemeinsam();
  ASSERT_NE(symbol.menue(), nullptr);
  // Reads the menu anew at each call, because its first row changes with the state. Separators
  // have no text worth comparing and are left out.
  auto texte = [&] {
    QStringList t;
    for (QAction* a : symbol.menue()->actions()) {
      if (!a->isSeparator()) t << a->text();
    }
    return t;
  };
  // QMenu shows what follows a tab in an item's text in the shortcut column, so the keys are part
  // of the text here.
  EXPECT_EQ(texte(), (QStringList{"Telvarin · Nicht verbunden", "Freigeben", "Zugreifen", "Fenster zeigen",
                                  "Netz und Vermittlung …\tStrg+,", "Beenden\tStrg+Q"}));
  p.hostWartet();
  EXPECT_EQ(symbol.eintrag()->toolTip(), "Telvarin · " + p.modell().zustandstext());
  EXPECT_EQ(texte().front(), "Telvarin · " + p.modell().zustandstext());
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE punkt=bereit plakette=nein passwortkarte=ja kurz=Bereit"));
  // The state may be refreshed several times on the way to waiting, but the line has to appear
  // once for the one visible change.
  EXPECT_EQ(p.a.anzahl("MENUELEISTE punkt=bereit plakette=nein passwortkarte=ja kurz=Bereit"), 1u);

  // The menu's rows log and act like the panel's.
  for (QAction* a : symbol.menue()->actions()) {
    // The row is found by its object name, which stays the same if the wording changes.
    if (a->objectName() == "tafelFenster") a->trigger();
  }
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE zeile=fensterZeigen"));
  EXPECT_TRUE(p.app->hauptfenster().isVisible());
}

TEST(Menueleistensymbol, TafelZeigtDasPasswortEinesWartendenHostsUndKopiertDieGezeigteForm) {
  Anwendungsprobe p;
  p.app->hauptfenster().starten();
  auto& symbol = Menueleistensymbol::gemeinsam();
  // A click toggles: this one opens the panel and the one at the end closes it, after which
  // tafel() is null.
  symbol.geklickt();
  ASSERT_NE(symbol.tafel(), nullptr);
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE tafel=auf"));
  Menueleistentafel* tafel = symbol.tafel();
  // The card is the parent of the password label and is hidden as a whole. isHidden() asks for
  // this widget's own state, so the checks do not depend on the panel being on screen.
  auto* passwortkarte = tafel->findChild<QLabel*>("tafelPasswort")->parentWidget();
  EXPECT_TRUE(passwortkarte->isHidden());
  EXPECT_EQ(tafel->findChild<QLabel*>("tafelZustandswort")->text(), "Nicht verbunden");

  p.hostWartet();
  EXPECT_FALSE(passwortkarte->isHidden());
  EXPECT_EQ(tafel->findChild<QLabel*>("tafelZustandswort")->text(), "Bereit");
  EXPECT_EQ(tafel->findChild<QLabel*>("tafelNummer")->text(), "987 654 321");

  tafel->findChild<QPushButton*>("tafelNummerKopieren")->click();
  // The copy has the spaces of the number as it is shown, not the bare nine digits.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "987 654 321");
  EXPECT_EQ(tafel->quittung(), Menueleistentafel::Kopierziel::nummer);
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE kopiert=nummer"));
  // Lets 600 ms pass between the two copies. After the second wait 1200 ms have gone since the
  // first copy but only 600 since the second, and that tells the first timer from the second.
  p.a.wecker->vorruecken(600ms);
  tafel->findChild<QPushButton*>("tafelPasswortKopieren")->click();
  // The clipboard gets the password in its readable form too; comparing with the raw session
  // password would miss a difference in the grouping.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            kern::Kennungen::passwortLesbar(p.modell().zugangsteil().sitzungspasswort()));
  // The first copy's timer clears the receipt, whichever button shows it.
  p.a.wecker->vorruecken(600ms);
  EXPECT_FALSE(tafel->quittung());

  symbol.geklickt();
  EXPECT_EQ(symbol.tafel(), nullptr);
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE tafel=zu"));
}

}  // namespace

namespace {

TEST(HauptAnsicht, GeskripteteAktionenLaufenWennDieSitzungFuerDieRolleSteht) {
  struct Fall {
    const char* rolle;
    const char* probe;
    const char* wort;
    const char* zeile;
  };
  // "An" with a capital letter and "aus" in small ones show that the word is read without regard
  // to case. Each role has a probe that brings its own kind of session up.
  const Fall faelle[] = {
      {"viewer", "ablauf", "An", "ZWISCHENABLAGE umschalten=an quelle=schalter"},
      {"host", "zahlenHost", "aus", "ZWISCHENABLAGE umschalten=aus quelle=schalter"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.probe);
    Anwendungsprobe p;
    // All three switches are in place before starten() applies them.
    qputenv("TELVARIN_ROLLE", f.rolle);
    qputenv("TELVARIN_PROBE", f.probe);
    qputenv("TELVARIN_ZWISCHENABLAGE", f.wort);
    p.app->hauptfenster().starten();
    // Directly after the start no session stands, so the action must still be waiting. The 20
    // seconds on the injected clock carry the probe into its session, and then it has to run
    // exactly once.
    EXPECT_EQ(p.a.anzahl(QString::fromUtf8(f.zeile)), 0u);
    p.a.wecker->vorruecken(20s);
    EXPECT_EQ(p.a.anzahl(QString::fromUtf8(f.zeile)), 1u);
  }
}

}  // namespace

#include "shell/szenen.hpp"

namespace {

TEST(Szenen, VorgabegroessenWachsenMitDemSchriftfaktorSchrumpfenAberNie) {
  struct Fall {
    double faktor;
    QSize haupt, protokoll, einstellungen;
  };
  // The sizes scale from 620 by 560, 720 by 420 and 460 by 760. At 1.4 the main window is 868 by
  // 784, at 1.25 it is 775 by 700. The settings window grows in width only: 460 times 1.4 is 644
  // while the height stays 760. A factor of 1.0005 would give 620.31 and leaves the size alone,
  // and 0.8 counts as 1.
  const Fall faelle[] = {
      {1.0, {620, 560}, {720, 420}, {460, 760}},  {1.0005, {620, 560}, {720, 420}, {460, 760}},
      {1.4, {868, 784}, {1008, 588}, {644, 760}}, {1.25, {775, 700}, {900, 525}, {575, 760}},
      {0.8, {620, 560}, {720, 420}, {460, 760}},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(Szenen::standardgroesse(Szenen::haupt, f.faktor), f.haupt) << f.faktor;
    EXPECT_EQ(Szenen::standardgroesse(Szenen::protokoll, f.faktor), f.protokoll) << f.faktor;
    EXPECT_EQ(Szenen::standardgroesse(Szenen::einstellungen, f.faktor), f.einstellungen) << f.faktor;
  }
}

}  // namespace

#include <QTimer>

namespace {

TEST(Hauptfenster, BeendenSchliesstDasHauptfensterOhneSchliesshinweis) {
  Anwendungsprobe p;
  HauptAnsicht& h = p.app->hauptfenster();
  h.starten();
  h.move(300, 300);
  h.show();
  // Posted to the event loop, because a quit requested before exec() runs would have no effect.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  // If the quit is refused, this ends the loop after three seconds with code 7, which fails the
  // comparison with 0 below instead of blocking the test run.
  QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });  // a refused quit would hang here
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(h.isVisible());
  EXPECT_FALSE(p.a.geloggt("MENUELEISTE fenster=versteckt"));
  // Quitting must not touch the stored mark at all; contains() would also notice a value of false.
  EXPECT_FALSE(p.merker->contains(Menueleistensymbol::schliesshinweisSchluessel));
  // After the quit a user's close is guarded again.
  h.show();
  h.close();
  EXPECT_TRUE(p.a.geloggt("MENUELEISTE fenster=versteckt"));
}

}  // namespace

namespace {

TEST(Hauptfenster, FindetEinFensterBeimNamenWennDasEingetrageneFehltUndSagtWennKeinesDaIst) {
  qtAnwendung();
  std::vector<QString> zeilen;
  Hauptfenster::setzeMelden([&](const QString& z) { zeilen.push_back(z); });
  auto erstes = std::make_unique<QWidget>();
  // The first window is registered, the second only carries the name. As long as both exist, the
  // registered one has to win.
  Hauptfenster::anmelden(erstes.get());
  auto zweites = std::make_unique<QWidget>();
  zweites->setObjectName("hauptfenster");
  EXPECT_EQ(Hauptfenster::fenster(), erstes.get());
  // Destroying the registered window must clear the registration, otherwise fenster() would hand
  // out a dangling pointer. The search by name then finds the second window.
  erstes.reset();
  EXPECT_EQ(Hauptfenster::fenster(), zweites.get());
  zweites.reset();
  EXPECT_EQ(Hauptfenster::fenster(), nullptr);
  EXPECT_FALSE(Hauptfenster::zeigen());
  EXPECT_EQ(zeilen, std::vector<QString>{"MENUELEISTE fenster=fehlt weg=swiftui"});
  // The callback holds a reference to the local vector and the registration is shared by the
  // process, so it has to be removed before the test returns.
  Hauptfenster::setzeMelden({});
}

}  // namespace

namespace {

TEST(Menueleistensymbol, DerHinweisBleibtVierSekundenAbSeinemLetztenZeigenUndDieTafelSchliesstIhn) {
  Anwendungsprobe p;
  p.app->hauptfenster().starten();
  auto& symbol = Menueleistensymbol::gemeinsam();
  symbol.hinweisZeigen();
  p.a.wecker->vorruecken(2s);
  // The second showing at 2 s restarts the four seconds. At 4.5 s the hint is still there,
  // although the first showing would have ended at 4 s; at 6.1 s it is gone, since its end is due
  // at 6 s.
  symbol.hinweisZeigen();
  p.a.wecker->vorruecken(2500ms);
  EXPECT_NE(symbol.hinweis(), nullptr);
  p.a.wecker->vorruecken(1600ms);
  EXPECT_EQ(symbol.hinweis(), nullptr);
  EXPECT_EQ(p.a.anzahl("MENUELEISTE hinweis=gezeigt dauer_s=4"), 2u);

  // Shown afresh, with its four seconds still ahead, so only the opening of the panel can have
  // closed it.
  symbol.hinweisZeigen();
  symbol.tafelOeffnen();
  EXPECT_EQ(symbol.hinweis(), nullptr);
  EXPECT_NE(symbol.tafel(), nullptr);
}

TEST(Menueleistensymbol, SymbolTraegtDenPunktUntenRechtsUndDiePlaketteObenRechts) {
  qtAnwendung();
  // Drawn at 18 pixels, the design size of the icon, so that pixel positions equal the coordinates
  // of the drawing.
  auto bild = [](Zustandspunkt punkt, bool plakette, bool dunkel) {
    return Menueleistensymbol::ringbild(18, punkt, plakette, dunkel).pixmap(18, 18).toImage();
  };
  // Pixel (14, 14) lies in the dot around (14.6, 14.5); (15, 4) in the badge around (12.85, 5.15).
  EXPECT_EQ(bild(Zustandspunkt::bereit, false, false).pixelColor(14, 14).rgb(), QColor(0x12, 0x85, 0x4a).rgb());
  EXPECT_EQ(bild(Zustandspunkt::bereit, false, true).pixelColor(14, 14).rgb(), QColor(0x41, 0xcf, 0x83).rgb());
  EXPECT_EQ(bild(Zustandspunkt::verbunden, false, true).pixelColor(14, 14).rgb(), QColor(0x1e, 0x9c, 0xf0).rgb());
  // Without dot or badge only the rim of the rings' halo may touch those pixels.
  EXPECT_LT(bild(Zustandspunkt::keiner, false, false).pixelColor(14, 14).alpha(), 64);
  // The badge is asked for without a dot, so that its colour is checked independently of the
  // state.
  EXPECT_EQ(bild(Zustandspunkt::keiner, true, false).pixelColor(15, 4).rgb(), QColor(0x0b, 0x74, 0xcc).rgb());
  EXPECT_LT(bild(Zustandspunkt::keiner, false, false).pixelColor(15, 4).alpha(), 64);
}

// WCAG's contrast ratio of two opaque colours.
double kontrast(QColor a, QColor b) {
  auto leuchte = [](QColor c) {
    // Undoes the sRGB curve: a straight line for very dark values and a power above them. The
    // three weights below add up to 1, so white has a luminance of 1 and black of 0.
    auto kanal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * kanal(c.redF()) + 0.7152 * kanal(c.greenF()) + 0.0722 * kanal(c.blueF());
  };
  const double x = leuchte(a), y = leuchte(b);
  // Larger over smaller makes the order of the arguments irrelevant. The result runs from 1 for
  // equal colours to 1.05 / 0.05 = 21 for black on white.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(Menueleistensymbol, RingeSindAufHellenUndDunklenLeistenInJedemErscheinungsbildLesbar) {
  qtAnwendung();
  // The status area's ground is the desktop's: the icon must stand out on both kinds of panel.
  for (const bool dunkel : {false, true}) {
    for (const QColor grund :
         {QColor(0xf2, 0xf2, 0xf2), QColor(0xd8, 0xdc, 0xe0), QColor(0x1c, 0x1c, 0x1e), QColor(0x2e, 0x34, 0x40)}) {
      const int seite = 72;  // four pixels a point, so that the ring's band is sampled finely
      QImage bild(seite, seite, QImage::Format_RGB32);
      // The ground has to be painted first: the contrast is measured on the blended pixels,
      // including the half-transparent edge of the rings.
      bild.fill(grund);
      {
        QPainter p(&bild);
        p.drawPixmap(0, 0,
                     Menueleistensymbol::ringbild(seite, Zustandspunkt::keiner, false, dunkel).pixmap(seite, seite));
      }
      // Pixels per point of the 18-point drawing, here 72 / 18 = 4. The geometry below is in
      // points and is multiplied by this only when a pixel is read.
      const double e = seite / 18.0;
      // Every 10 degrees around each ring, somewhere across its band a pixel stands out 3:1.
      for (const double mx : {6.6, 11.4}) {
        for (int grad = 0; grad < 360; grad += 10) {
          const double w = grad * M_PI / 180;
          // Where the other ring crosses, its stroke covers this one and is checked on its own round.
          const double andere = mx < 9 ? 11.4 : 6.6;
          // Takes the point on this ring, measures its distance to the other centre and compares
          // it with the other radius. For the left ring at 60 degrees the distance is about 4.49,
          // only 0.39 off 4.1, so the point is covered and skipped. At 0 degrees it is 0.7, which
          // is 3.4 off, and the point is checked.
          if (std::abs(std::hypot(mx + 4.1 * std::cos(w) - andere, 4.1 * std::sin(w)) - 4.1) < 1.75) continue;
          double bester = 1;
          // Walks across the band from radius 2.3 to 5.9 and keeps the best contrast. One pixel
          // that stands out is enough, because stroke and halo differ in brightness and only one
          // of them may contrast with a given ground.
          for (double r = 4.1 - 1.8; r <= 4.1 + 1.8; r += 0.1) {
            const int x = static_cast<int>((mx + r * std::cos(w)) * e),
                      y = static_cast<int>((9.0 + r * std::sin(w)) * e);
            bester = std::max(bester, kontrast(bild.pixelColor(x, y), grund));
          }
          EXPECT_GE(bester, 3.0) << "dunkel=" << dunkel << " grund=" << grund.name().toStdString() << " ring " << mx
                                 << " bei " << grad << "°";
        }
      }
    }
  }
}

}  // namespace

namespace {

// An update model that has found version 2.1.
std::unique_ptr<kern::Aktualisierungsmodell> gefunden(const QTemporaryDir& ordner) {
  // The find is reported to the model directly, so no search has to run for it.
  auto m = stummesUpdate(ordner);
  m->fundGemeldet(QStringLiteral("2.1"), std::nullopt);
  return m;
}

TEST(HauptAnsicht, KapselzeileTraegtDasUpdateUndFussleistenHaltenIhreBreiteFrei) {
  Attrappenmodell a;
  auto aktualisierung = gefunden(a.ordner);
  HauptAnsicht h(*a.m, *aktualisierung, [](const QString&) {});
  h.starten();
  auto* kapsel = h.kapselreihe()->findChild<Updatekapsel*>();
  ASSERT_NE(kapsel, nullptr);
  const double breite = h.kapselreihe()->width();
  // The row holds 12 points of space and the capsule; the 1 taken off allows for rounding. Footers
  // keep 7 more free, so the margin is the row's width plus 7, where an empty row gave 12 + 7 =
  // 19.
  EXPECT_GT(breite, 12 + kapsel->sizeHint().width() - 1);
  EXPECT_DOUBLE_EQ(h.fusszeilenrand(), breite + 7);
  EXPECT_DOUBLE_EQ(Fusszeilenrand::lesen(h.bildschirm()), breite + 7);
  EXPECT_EQ(Menueleistensymbol::gemeinsam().stand().tooltip(), "Version 2.1 installieren …");

  a.m->rolleWaehlen(Sitzungsrolle::viewer);
  a.m->setzeZielId("123456789");
  a.m->zugangsteil().setzeGeheimnis("geheimes-passwort");
  a.m->verbinden();
  ASSERT_TRUE(a.bis(Sitzungszustand::verbunden));
  // The session hides the row although the update is still on offer, and the footers get their
  // full width back.
  EXPECT_TRUE(h.kapselreihe()->isHidden());
  EXPECT_DOUBLE_EQ(h.fusszeilenrand(), 0);
  // The icon is shared by the process while the models of this test end with it, so no panel may
  // stay open on them.
  Menueleistensymbol::gemeinsam().tafelSchliessen();
}

}  // namespace

namespace {

TEST(Menueleistentafel, UpdatekachelSperrtWaehrendEinerSitzungUndDerRollenhinweisErscheint) {
  Attrappenmodell a;
  auto aktualisierungsmodell = gefunden(a.ordner);
  kern::Aktualisierungsmodell& aktualisierung = *aktualisierungsmodell;
  int geschlossen = 0;
  Tafelhandlungen h;
  // Only the closing is observed; the other handlers stay empty in this test.
  h.schliessen = [&] { ++geschlossen; };
  Menueleistentafel tafel(*a.m, aktualisierung, h, a.wecker);
  auto* kachel = tafel.findChild<QWidget*>("tafelUpdate");
  auto* knopf = tafel.findChild<QPushButton*>("tafelInstallieren");
  auto* sperre = tafel.findChild<QLabel*>("tafelUpdateSperre");
  auto* hinweis = tafel.findChild<QLabel*>("tafelRollenhinweis");
  EXPECT_FALSE(kachel->isHidden());
  EXPECT_TRUE(knopf->isEnabled());
  EXPECT_EQ(knopf->toolTip(), "Version 2.1 installieren …");
  EXPECT_TRUE(sperre->isHidden());
  EXPECT_TRUE(hinweis->isHidden());

  a.m->rolleWaehlen(Sitzungsrolle::viewer);
  a.m->setzeZielId("123456789");
  a.m->zugangsteil().setzeGeheimnis("geheimes-passwort");
  a.m->verbinden();
  ASSERT_TRUE(a.bis(Sitzungszustand::verbunden));
  // The panel stands here without the application around it, so the test itself passes the
  // session's state on to the update model. Without this step the button would stay enabled.
  aktualisierung.sitzungslage(kern::Sitzungslage::von(*a.m));
  EXPECT_FALSE(knopf->isEnabled());
  EXPECT_FALSE(sperre->isHidden());

  // The refusal reaches the panel through the model: the role stays, and the hint ends with the
  // same sentence the model gives the toolbar.
  tafel.findChild<QPushButton*>("tafelFreigeben")->click();
  EXPECT_EQ(a.m->rolle(), Sitzungsrolle::viewer);
  EXPECT_FALSE(hinweis->isHidden());
  EXPECT_TRUE(hinweis->text().endsWith("Erst trennen, dann Rolle wechseln"));

  tafel.findChild<QPushButton*>("tafelNetz")->click();
  EXPECT_TRUE(a.geloggt("MENUELEISTE zeile=netzblatt"));
  // Exactly one closing in total, which also shows that the refused click on the role left the
  // panel open for its hint to be read.
  EXPECT_EQ(geschlossen, 1);
}

}  // namespace
