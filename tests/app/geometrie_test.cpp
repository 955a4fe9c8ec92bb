// Every screen state the dummy core's scenarios and the model's own steps reach, at the window's
// minimum and standard size: nothing outside its window, no overlap within a layout, no cut text.
// The text scale comes from TELVARIN_SCHRIFT (CTest runs this file at 1.0, 1.25 and 1.4). With
// TELVARIN_BILDSCHIRME set to a folder, every state is also saved there as a PNG for review.

#include "ansichten/menueleistensymbol.hpp"
#include "einstellungen/netzeinstellungen.hpp"
#include "einstellungen/protokollansicht.hpp"
#include "einstellungen/updatekapsel.hpp"
#include "gestaltung/kappfeld.hpp"
#include "gestaltung/kappzeile.hpp"
#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/schrift.hpp"
#include "host/freigabeart.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/fassung.hpp"
#include "shell/hauptansicht.hpp"
#include "shell/menueleistentafel.hpp"
#include "shell/szenen.hpp"
#include "sitzung/sitzungswerkzeuge.hpp"
#include "sitzung/uebertragungenknopf.hpp"
#include "viewer/geraetemenue.hpp"
#include "viewer/verbindenansicht.hpp"

#include "geometriepruefung.hpp"
#include "shell_hilfen.hpp"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace telvarin;
using namespace telvarin::ansichten;
using kern::Probefall;
using kern::Sitzungsrolle;
using kern::Sitzungszustand;

namespace {

QString inhaltsname(HauptAnsicht::Inhalt i) {
  switch (i) {
    case HauptAnsicht::Inhalt::hostSitzung: return QStringLiteral("hostsitzung");
    case HauptAnsicht::Inhalt::viewerSitzung: return QStringLiteral("sitzung");
    case HauptAnsicht::Inhalt::tuer: return QStringLiteral("start");
    case HauptAnsicht::Inhalt::freigeben: return QStringLiteral("freigeben");
    case HauptAnsicht::Inhalt::verbinden: return QStringLiteral("verbinden");
  }
  return {};
}

// Lets layouts, queued shows and deferred deletes settle.
void setzen() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Where the review pictures go; empty when none are wanted.
QString bildordner() {
  const QString ordner = qEnvironmentVariable("TELVARIN_BILDSCHIRME");
  if (!ordner.isEmpty()) QDir().mkpath(ordner);
  return ordner;
}

QString faktorname() { return QString::number(kern::Schriftmass::faktor(), 'f', 2); }

// Checks the window at its minimum and its standard size; a finding names screen, state and size.
void fensterAnsehen(QWidget& fenster, const QString& bildschirm, const QString& zustand, QSize standard) {
  const QSize vorher = fenster.size();
  for (const auto& [groessenname, groesse] :
       {std::pair{QStringLiteral("mindestens"), QSize(1, 1)}, std::pair{QStringLiteral("standard"), standard}}) {
    setzen();
    fenster.resize(groesse.expandedTo(fenster.minimumSizeHint()).expandedTo(fenster.minimumSize()));
    setzen();
    for (const QString& b : geometrie::pruefen(&fenster)) {
      ADD_FAILURE() << bildschirm.toStdString() << " / " << zustand.toStdString() << " / " << groessenname.toStdString()
                    << " " << fenster.width() << "×" << fenster.height() << ": " << b.toStdString();
    }
    if (const QString ordner = bildordner(); !ordner.isEmpty()) {
      fenster.grab().save(
          ordner +
          QStringLiteral("/%1-%2-%3-%4.png").arg(bildschirm, zustand, groessenname, faktorname()).replace(u' ', u'_'));
    }
  }
  fenster.resize(vorher);
  setzen();
}

// The main window over the dummy core, an update model that finds what the test reports.
struct Hauptprobe {
  Schalterblock schalter;
  Attrappenmodell a;
  std::unique_ptr<kern::Aktualisierungsmodell> aktualisierung = stummesUpdate(a.ordner);
  std::unique_ptr<HauptAnsicht> fenster;

  Hauptprobe() {
    Darstellung ruhig;
    ruhig.wenigerBewegung = true;
    fenster = std::make_unique<HauptAnsicht>(
        *a.m, *aktualisierung, [](const QString&) {}, ruhig);
    fenster->starten();
    fenster->show();
    setzen();
  }
  ~Hauptprobe() {
    Menueleistensymbol::gemeinsam().abbauen();
    fenster.reset();
    setzen();
  }
  kern::Sitzungsmodell& m() const { return *a.m; }

  void ansehen(const QString& zustand) {
    fensterAnsehen(*fenster, inhaltsname(fenster->inhalt()), zustand,
                   Szenen::standardgroesse(QString::fromLatin1(Szenen::haupt)));
  }
  // Plays the dummy's script to its end and looks at every state it passes.
  void durchspielen(const QString& name, std::chrono::milliseconds hoechstens = std::chrono::seconds(20)) {
    Sitzungszustand zuletzt = m().werte().zustand();
    ansehen(name + QStringLiteral(".") + kern::wort(zuletzt));
    for (std::chrono::milliseconds t{0}; t < hoechstens && (a.kern().spielt() || t.count() == 0);
         t += std::chrono::milliseconds(100)) {
      a.wecker->vorruecken(std::chrono::milliseconds(100));
      if (m().werte().zustand() != zuletzt) {
        zuletzt = m().werte().zustand();
        ansehen(name + QStringLiteral(".") + kern::wort(zuletzt));
      }
    }
    ansehen(name + QStringLiteral(".ende"));
  }
};

// The window at its minimum size, laid out.
void kleinstes(QWidget& fenster) {
  setzen();
  fenster.resize(fenster.minimumSizeHint().expandedTo(fenster.minimumSize()));
  setzen();
}

TEST(Geometrie, StartbildschirmUndFormulareVorEinerSitzung) {
  Hauptprobe p;
  p.m().setzeTuerOffen(true);
  p.ansehen(QStringLiteral("tuer"));
  // The two start cards stand equal, whatever their texts.
  kleinstes(*p.fenster);
  const auto* freigeben = p.fenster->findChild<QWidget*>(QStringLiteral("tuerFreigeben"));
  const auto* zugreifen = p.fenster->findChild<QWidget*>(QStringLiteral("tuerZugreifen"));
  ASSERT_NE(freigeben, nullptr);
  ASSERT_NE(zugreifen, nullptr);
  EXPECT_LE(std::abs(freigeben->width() - zugreifen->width()), 1);
  EXPECT_EQ(freigeben->height(), zugreifen->height());
  p.m().zugangsteil().setzeGeraeteName(
      QStringLiteral("Arbeitsplatzrechner im zweiten Stock des Verwaltungsgebäudes Nord"));
  p.ansehen(QStringLiteral("tuer.langername"));
  p.m().setzeTuerOffen(false);
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  p.ansehen(QStringLiteral("leer"));
  p.m().setzeZielId(QStringLiteral("123456789"));
  p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
  p.ansehen(QStringLiteral("ausgefuellt"));
  for (const auto art : kern::Faelle<kern::Zugangsart>::alle) {
    p.m().zugangsteil().setzeZugangsart(art);
    p.ansehen(QStringLiteral("zugang.") + kern::wort(art));
  }
  p.m().rolleWaehlen(Sitzungsrolle::host);
  for (const auto art : kern::Faelle<kern::Zugangsart>::alle) {
    p.m().setzeFreigabeart(art);
    p.ansehen(QStringLiteral("freigabe.") + kern::wort(art));
  }
}

// The connect form asks for the floor's width, and at the window's standard size its hint stands
// on one line, for every access kind.
TEST(Geometrie, VerbindenformAufDemBodenUndHinweisInEinerZeile) {
  Hauptprobe p;
  p.m().setzeTuerOffen(false);
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  setzen();
  auto* form = p.fenster->findChild<VerbindenAnsicht*>();
  ASSERT_NE(form, nullptr);
  // No wider than the floor of every screen: where one line of the session password's tiles does
  // not fit, they stand in two.
  EXPECT_EQ(form->minimumSizeHint().width(), bildschirmboden().width()) << faktorname().toStdString();
  for (const auto art : kern::Faelle<kern::Zugangsart>::alle) {
    p.m().zugangsteil().setzeZugangsart(art);
    p.fenster->resize(Szenen::standardgroesse(QString::fromLatin1(Szenen::haupt)));
    setzen();
    const auto* hinweis = form->findChild<QLabel*>(QStringLiteral("hinweis"));
    ASSERT_NE(hinweis, nullptr);
    EXPECT_LT(hinweis->height(), 2 * hinweis->fontMetrics().lineSpacing())
        << kern::wort(art).toStdString() << " bei " << faktorname().toStdString() << ": " << hinweis->width() << "×"
        << hinweis->height() << " „" << hinweis->text().toStdString() << "“";
  }
}

TEST(Geometrie, LangeTexteEndenMitAuslassungKurzeErscheinenGanz) {
  const QString langerName =
      QStringLiteral("Arbeitsplatzrechner im zweiten Stock des Verwaltungsgebäudes Nord, Raum 2.117");
  Hauptprobe p;
  p.m().zugangsteil().setzeGeraeteName(langerName);
  p.m().setzeTuerOffen(true);
  kleinstes(*p.fenster);
  auto* nummer = p.fenster->findChild<Kappzeile*>(QStringLiteral("eigeneNummer"));
  ASSERT_NE(nummer, nullptr);
  EXPECT_TRUE(nummer->gekappt());
  EXPECT_TRUE(nummer->text().endsWith(langerName));

  p.m().setzeTuerOffen(false);
  p.m().rolleWaehlen(Sitzungsrolle::host);
  kleinstes(*p.fenster);
  auto* name = p.fenster->findChild<Kappfeld*>(QStringLiteral("geraeteName"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->gekappt());
  EXPECT_EQ(name->text(), langerName);
  EXPECT_LE(name->mapTo(p.fenster.get(), QPoint(name->width(), 0)).x(), p.fenster->width());
  // A short description: the pencil follows its end.
  p.m().zugangsteil().setzeGeraeteName(QStringLiteral("Pult"));
  setzen();
  EXPECT_FALSE(name->gekappt());
  EXPECT_LE(name->width(), name->fontMetrics().horizontalAdvance(QStringLiteral("Pult")) + 12);

  // The session footer's caption shows whole beside the chart in a wide window.
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  p.m().setzeZielId(QStringLiteral("123456789"));
  p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
  p.m().verbinden();
  ASSERT_TRUE(p.a.bis(Sitzungszustand::verbunden));
  p.fenster->resize(1400, 900);
  setzen();
  auto* minute = p.fenster->findChild<Kappzeile*>(QStringLiteral("letzteMinute"));
  ASSERT_NE(minute, nullptr);
  EXPECT_TRUE(minute->isVisible());
  EXPECT_FALSE(minute->gekappt());
  EXPECT_GE(minute->width(), minute->fontMetrics().horizontalAdvance(QStringLiteral("letzte Minute")));
}

TEST(Geometrie, SitzungsfensterZeigtDasBildEinsZuEinsWoPlatzIst) {
  const QSize rest(0, 120);  // toolbar and footer
  const QSize mindestens(900, 740);
  struct Fall {
    QSizeF bild;
    QSize platz;
    QSize erwartet;
  } faelle[] = {
      {{1920, 1080}, {2560, 1400}, {1920, 1200}},  // room: 1:1
      {{1920, 1080}, {1920, 1050}, {1653, 1050}},  // too low: fitted to the height, aspect kept
      {{1920, 1080}, {1600, 1200}, {1600, 1020}},  // too narrow: fitted to the width
      {{640, 480}, {2560, 1400}, {900, 740}},      // a small picture: the window's minimum
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(HauptAnsicht::sitzungsgroesse(f.bild, rest, f.platz, mindestens), f.erwartet)
        << f.bild.width() << "x" << f.bild.height() << " in " << f.platz.width() << "x" << f.platz.height();
  }

  // The window grows for the session (here the screen's room decides) and takes its size back after it.
  Hauptprobe p;
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  setzen();
  const QSize vorher = p.fenster->size();
  p.m().setzeZielId(QStringLiteral("123456789"));
  p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
  p.m().verbinden();
  ASSERT_TRUE(p.a.bis(Sitzungszustand::bildLaeuft));
  setzen();
  ASSERT_TRUE(p.m().werte().bildgroesse().has_value());
  const QRect platz = p.fenster->screen()->availableGeometry();
  const QSize rahmen = p.fenster->frameGeometry().size();
  EXPECT_TRUE(rahmen.width() >= platz.width() - 1 || rahmen.height() >= platz.height() - 1 ||
              p.fenster->width() <= p.fenster->minimumSizeHint().width())
      << rahmen.width() << "x" << rahmen.height();
  EXPECT_TRUE(platz.contains(p.fenster->frameGeometry())) << geometrie::masse(p.fenster->frameGeometry()).toStdString();
  p.m().trennen();
  setzen();
  laufenFuer(std::chrono::milliseconds(50));
  // Back to the earlier size; taller only where the form's "Getrennt" panel needs it, as far as the
  // screen has room.
  const QSize raum = platz.size() - (p.fenster->frameGeometry().size() - p.fenster->size());
  EXPECT_EQ(p.fenster->size(), vorher.expandedTo(p.fenster->minimumSizeHint()).boundedTo(raum));
  EXPECT_LT(p.fenster->width(), 900);
}

TEST(Geometrie, UpdatekapselGefundenWaehrendDasFensterOffenIst) {
  Hauptprobe p;
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  p.aktualisierung->fundGemeldet(QStringLiteral("2.1"), std::nullopt);
  setzen();
  QWidget* reihe = p.fenster->kapselreihe();
  ASSERT_FALSE(reihe->isHidden());
  EXPECT_GT(reihe->width(), 0);
  auto* kapsel = reihe->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(kapsel, nullptr);
  EXPECT_TRUE(kapsel->isVisible());
  EXPECT_TRUE(reihe->rect().contains(kapsel->geometry()));
  p.ansehen(QStringLiteral("update"));
}

TEST(Geometrie, ViewerSitzungUndWartenderHostUeberDasModell) {
  Hauptprobe p;
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  p.m().setzeZielId(QStringLiteral("123456789"));
  p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
  p.m().verbinden();
  p.durchspielen(QStringLiteral("verbinden"), std::chrono::seconds(5));
  p.m().trennen();
  p.durchspielen(QStringLiteral("trennen"), std::chrono::seconds(2));
  p.m().rolleWaehlen(Sitzungsrolle::host);
  p.m().wartenBeginnen();
  p.durchspielen(QStringLiteral("warten"), std::chrono::seconds(5));
}

TEST(Geometrie, DasFensterNimmtNachEinerHostSitzungSeineFruehereGroesseWieder) {
  Hauptprobe p;
  p.m().setzeTuerOffen(false);
  p.m().rolleWaehlen(Sitzungsrolle::host);
  setzen();
  const QSize vorher = p.fenster->size();
  p.m().probe(Probefall::zahlenHost);
  for (int i = 0; i < 100 && p.fenster->inhalt() != HauptAnsicht::Inhalt::hostSitzung; ++i) {
    p.a.wecker->vorruecken(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(p.fenster->inhalt(), HauptAnsicht::Inhalt::hostSitzung);
  setzen();
  p.m().trennen();
  setzen();
  EXPECT_NE(p.fenster->inhalt(), HauptAnsicht::Inhalt::hostSitzung);
  EXPECT_EQ(p.fenster->size(), vorher.expandedTo(p.fenster->minimumSizeHint()));
}

TEST(Geometrie, JedesSzenarioDerKernattrappe) {
  // From each role's form, since the scenario's states show on the screen of the role in front.
  for (const Sitzungsrolle rolle : kern::Faelle<Sitzungsrolle>::alle) {
    for (const Probefall fall : kern::KernAttrappe::alleProbefaelle()) {
      SCOPED_TRACE(kern::rohwert(fall).toStdString());
      Hauptprobe p;
      p.m().setzeTuerOffen(false);
      p.m().rolleWaehlen(rolle);
      p.m().setzeZielId(QStringLiteral("123456789"));
      p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
      p.m().probe(fall);
      p.durchspielen(kern::wort(rolle) + QStringLiteral(".probe.") + kern::rohwert(fall));
    }
  }
}

// One type scale: a text of one role has one pixel size on every screen that shows it, the start
// screen's and the host screens' size (the shell's scale). Read from each screen's widgets as the
// window builds them: start screen, both forms, both sessions.
TEST(Geometrie, EineTextrolleHatAufJedemBildschirmEineGroesse) {
  struct Rolle {
    const char* name;
    std::vector<QString> kennungen;
    std::map<QString, int> gefunden{};  // "screen/widget" → pixel size
  };
  std::vector<Rolle> rollen{
      // The footer's state line and the session footer's words.
      {"fusszeile", {QStringLiteral("zustandText"), QStringLiteral("haken"), QStringLiteral("wort")}},
      // Sentences under a title, in bands and in the security field.
      {"satz",
       {QStringLiteral("freigabeUntertitel"), QStringLiteral("sitzungSatz"), QStringLiteral("fingerprintBand"),
        QStringLiteral("fingerprintBandText"), QStringLiteral("tafelText"), QStringLiteral("bekannteGegenstelle"),
        QStringLiteral("status")}},
  };
  Hauptprobe p;
  const auto lesen = [&](const QString& bildschirm) {
    setzen();
    for (Rolle& r : rollen) {
      for (const QString& kennung : r.kennungen) {
        for (const QWidget* w : p.fenster->findChildren<QWidget*>(kennung)) {
          if (qobject_cast<const QLabel*>(w) == nullptr && qobject_cast<const QAbstractButton*>(w) == nullptr) continue;
          r.gefunden[bildschirm + u'/' + geometrie::pfad(w)] = QFontInfo(w->font()).pixelSize();
        }
      }
    }
  };
  p.m().setzeTuerOffen(true);
  lesen(QStringLiteral("start"));
  p.m().setzeTuerOffen(false);
  p.m().rolleWaehlen(Sitzungsrolle::host);
  lesen(QStringLiteral("freigeben"));
  p.m().rolleWaehlen(Sitzungsrolle::viewer);
  lesen(QStringLiteral("verbinden"));
  p.m().setzeZielId(QStringLiteral("123456789"));
  p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
  p.m().verbinden();
  ASSERT_TRUE(p.a.bis(Sitzungszustand::bildLaeuft));
  lesen(QStringLiteral("sitzung"));
  p.m().trennen();
  ASSERT_TRUE(p.a.bis(Sitzungszustand::getrennt));
  p.m().rolleWaehlen(Sitzungsrolle::host);
  p.m().probe(Probefall::zahlenHost);
  for (int i = 0; i < 100 && p.fenster->inhalt() != HauptAnsicht::Inhalt::hostSitzung; ++i) {
    p.a.wecker->vorruecken(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(p.fenster->inhalt(), HauptAnsicht::Inhalt::hostSitzung);
  lesen(QStringLiteral("hostsitzung"));

  for (const Rolle& r : rollen) {
    // The role shows on the start or host screens and on the viewer's or the session's.
    std::set<QString> bildschirme;
    for (const auto& [ort, px] : r.gefunden) bildschirme.insert(ort.section(u'/', 0, 0));
    EXPECT_GE(bildschirme.size(), 3u) << r.name;
    std::map<int, QStringList> groessen;
    for (const auto& [ort, px] : r.gefunden) groessen[px] << ort.section(u'/', 0, 0) + u':' + ort.section(u'>', -1);
    if (groessen.size() > 1) {
      QStringList zeilen;
      for (const auto& [px, orte] : groessen) zeilen << QStringLiteral("%1 px: %2").arg(px).arg(orte.join(u' '));
      ADD_FAILURE() << r.name << " bei " << faktorname().toStdString() << ": " << zeilen.join(u'\n').toStdString();
    }
  }
}

// Opens each popover of the main window, looks at it (inside the screen, at its control, nothing cut)
// and closes it again.
void popoverAnsehen(const QString& name, QWidget& popover, const QWidget& anker,
                    const std::function<void()>& schliessen) {
  setzen();
  ASSERT_TRUE(popover.isVisible()) << name.toStdString();
  for (const QString& b : geometrie::popoverPruefen(&popover, &anker, geometrie::pfeilabstand)) {
    ADD_FAILURE() << "popover / " << name.toStdString() << ": " << b.toStdString();
  }
  if (const QString ordner = bildordner(); !ordner.isEmpty()) {
    popover.grab().save(ordner + QStringLiteral("/popover-%1-%2.png").arg(name, faktorname()));
  }
  schliessen();
  setzen();
}

TEST(Geometrie, PopoverAnIhremBedienelementAufDemBildschirmUndBenutzbar) {
  Hauptprobe p;
  const QRect schirm = p.fenster->screen()->availableGeometry();
  // In the screen's middle, and at its lower right corner, where a popover placed naively runs
  // off the screen.
  for (const QString& ecke : {QStringLiteral("mitte"), QStringLiteral("ecke")}) {
    p.fenster->resize(p.fenster->minimumSizeHint());
    const QPoint ort = ecke == u"mitte" ? schirm.center() - QPoint(p.fenster->width() / 2, p.fenster->height() / 2)
                                        : schirm.bottomRight() - QPoint(p.fenster->width(), p.fenster->height());
    p.fenster->move(ort.x() < schirm.left() ? schirm.left() : ort.x(), ort.y() < schirm.top() ? schirm.top() : ort.y());
    setzen();

    p.m().rolleWaehlen(Sitzungsrolle::viewer);
    setzen();
    auto* verbinden = p.fenster->findChild<VerbindenAnsicht*>();
    ASSERT_NE(verbinden, nullptr);
    verbinden->angabenOeffnen(true);
    popoverAnsehen(QStringLiteral("angaben.") + ecke, *verbinden->angabenBlatt(),
                   *verbinden->findChild<QWidget*>(QStringLiteral("weitereAngaben")),
                   [&] { verbinden->angabenOeffnen(false); });

    p.aktualisierung->fundGemeldet(QStringLiteral("2.1"), std::nullopt);
    setzen();
    auto* kapsel = p.fenster->kapselreihe()->findChild<Updatekapsel*>();
    ASSERT_NE(kapsel, nullptr);
    kapsel->setzeOffen(true);
    auto* blatt = QApplication::activePopupWidget();
    ASSERT_NE(blatt, nullptr);
    popoverAnsehen(QStringLiteral("update.") + ecke, *blatt, *kapsel, [&] { kapsel->setzeOffen(false); });

    p.m().rolleWaehlen(Sitzungsrolle::host);
    setzen();
    auto* art = p.fenster->findChild<FreigabeartKnopf*>();
    ASSERT_NE(art, nullptr);
    art->oeffnen();
    ASSERT_NE(art->popover(), nullptr);
    popoverAnsehen(QStringLiteral("freigabeart.") + ecke, *art->popover(), *art, [&] { art->popover()->close(); });

    p.m().rolleWaehlen(Sitzungsrolle::viewer);
    p.m().setzeZielId(QStringLiteral("123456789"));
    p.m().zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
    p.m().verbinden();
    ASSERT_TRUE(p.a.bis(Sitzungszustand::verbunden));
    setzen();
    auto* knopf = p.fenster->findChild<UebertragungenKnopf*>();
    ASSERT_NE(knopf, nullptr);
    // On an empty list the button is disabled, but the list it opens is not: its folder link works.
    EXPECT_FALSE(knopf->isEnabled());
    knopf->setzeOffen(true);
    EXPECT_TRUE(knopf->liste()->isEnabled());
    auto* ordner = knopf->liste()->findChild<QAbstractButton*>(QStringLiteral("empfangsordnerZeigen"));
    ASSERT_NE(ordner, nullptr);
    EXPECT_TRUE(ordner->isEnabled());
    popoverAnsehen(QStringLiteral("uebertragungen.") + ecke, *knopf->liste(), *knopf,
                   [&] { knopf->setzeOffen(false); });
    p.m().trennen();
    ASSERT_TRUE(p.a.bis(Sitzungszustand::getrennt));
  }
}

TEST(Geometrie, ProtokollUndEinstellungsfenster) {
  Schalterblock schalter;
  Attrappenmodell a;
  auto aktualisierung = stummesUpdate(a.ordner);
  for (int i = 0; i < 40; ++i) {
    a.m->protokollbuch().protokolliere(
        QStringLiteral("APP zeile %1 mit einem recht langen Text, der über die Breite des Fensters "
                       "hinausreicht und umbrechen oder gekürzt werden muss")
            .arg(i),
        kern::Protokollzeile::Stufe::hinweis);
  }
  for (const char* kennung : {Szenen::protokoll, Szenen::einstellungen}) {
    QWidget fenster;
    auto* spalte = new QVBoxLayout(&fenster);
    spalte->setContentsMargins(0, 0, 0, 0);
    if (kennung == Szenen::protokoll) {
      spalte->addWidget(new ProtokollAnsicht(*a.m, &fenster));
    } else {
      spalte->addWidget(new NetzEinstellungenAnsicht(*a.m, *aktualisierung, {}, &fenster));
    }
    fenster.show();
    setzen();
    fensterAnsehen(fenster, QString::fromLatin1(kennung), QStringLiteral("offen"),
                   Szenen::standardgroesse(QString::fromLatin1(kennung)));
  }
}

// The menu-bar panel in its fullest form (waiting host with password, update tile, role hint) and
// its plainest (viewer, nothing found), shown as the popup it is.
TEST(Geometrie, Menueleistentafel) {
  Schalterblock schalter;
  Attrappenmodell a;
  auto aktualisierung = stummesUpdate(a.ordner);
  a.m->setzeTuerOffen(false);
  Menueleistentafel tafel(*a.m, *aktualisierung, {}, a.wecker);
  tafel.setWindowFlags(Qt::Popup);
  tafel.show();
  const auto ansehen = [&](const QString& zustand) {
    setzen();
    tafel.adjustSize();
    setzen();
    for (const QString& b : geometrie::pruefen(&tafel)) {
      ADD_FAILURE() << "tafel / " << zustand.toStdString() << ": " << b.toStdString();
    }
    if (const QString ordner = bildordner(); !ordner.isEmpty()) {
      tafel.grab().save(ordner + QStringLiteral("/tafel-%1-%2.png").arg(zustand, faktorname()));
    }
  };
  a.m->rolleWaehlen(Sitzungsrolle::viewer);
  ansehen(QStringLiteral("viewer"));
  a.m->rolleWaehlen(Sitzungsrolle::host);
  a.m->wartenBeginnen();
  ASSERT_TRUE(a.bis(Sitzungszustand::wartet));
  aktualisierung->fundGemeldet(QStringLiteral("2.1"), std::nullopt);
  ansehen(QStringLiteral("host.wartet"));
  // A refused role change during a session: the hint and the locked update tile.
  a.m->trennen();
  a.m->rolleWaehlen(Sitzungsrolle::viewer);
  a.m->setzeZielId(QStringLiteral("123456789"));
  a.m->zugangsteil().setzeGeheimnis(QStringLiteral("geheimes-passwort"));
  a.m->verbinden();
  ASSERT_TRUE(a.bis(Sitzungszustand::verbunden));
  aktualisierung->sitzungslage(kern::Sitzungslage::von(*a.m));
  tafel.findChild<QPushButton*>(QStringLiteral("tafelFreigeben"))->click();
  ansehen(QStringLiteral("viewer.verbunden"));
}

// The peer menu with entries of every kind: named and unnamed, both roles, the current target,
// never connected, connected seconds to years ago. Every entry shows whole with its symbol.
TEST(Geometrie, BeschriftungenDerSitzungsleisteWachsenMitDerSchriftgroesse) {
  Attrappenmodell a;
  Sitzungswerkzeuge leiste(*a.m, 1000);
  leiste.show();
  setzen();
  // The body text's size; at scale 1 the labels keep the platform's font, as the body text does.
  const bool grossschrift = std::abs(kern::Schriftmass::faktor() - 1) > 0.001;
  const int koerper = QFontInfo(grossschrift ? schrift(13) : QApplication::font()).pixelSize();
  const auto knoepfe = leiste.findChildren<QToolButton*>();
  ASSERT_GE(knoepfe.size(), 4);
  for (const QToolButton* k : knoepfe) {
    EXPECT_GE(QFontInfo(k->font()).pixelSize(), koerper)
        << k->objectName().toStdString() << " bei " << faktorname().toStdString();
  }
  for (const QString& b : geometrie::pruefen(&leiste)) ADD_FAILURE() << "sitzungswerkzeuge: " << b.toStdString();
}

TEST(Geometrie, SchliesshinweisZeigtSeinenGanzenSatz) {
  Hauptprobe h;
  // With the program's icon beside it, as the program shows it: the sentence wraps onto more lines.
  const QIcon vorher = QApplication::windowIcon();
  QApplication::setWindowIcon(Menueleistensymbol::ringbild(64));
  auto& symbol = Menueleistensymbol::gemeinsam();
  symbol.hinweisZeigen();
  QApplication::setWindowIcon(vorher);
  setzen();
  QWidget* hinweis = symbol.hinweis();
  ASSERT_NE(hinweis, nullptr);
  for (const QString& b : geometrie::pruefen(hinweis)) ADD_FAILURE() << "schliesshinweis: " << b.toStdString();
  EXPECT_GE(hinweis->width(), static_cast<int>(std::max(kern::Schriftmass::mass(270), 270.0)));
  if (const QString ordner = bildordner(); !ordner.isEmpty()) {
    hinweis->grab().save(ordner + QStringLiteral("/schliesshinweis-%1.png").arg(faktorname()));
  }
}

TEST(Geometrie, Gegenstellenmenue) {
  using namespace std::chrono;
  const QDateTime jetzt = QDateTime::currentDateTime();
  const auto vor = [&](seconds s) { return sys_seconds(seconds(jetzt.toSecsSinceEpoch()) - s); };
  std::vector<kern::Geraeteeintrag> geraete{
      {QStringLiteral("123456789"), QStringLiteral("Büro"), Sitzungsrolle::viewer, {}, vor(seconds(40)), {}},
      {QStringLiteral("234567891"), QString(), Sitzungsrolle::host, {}, vor(hours(3)), {}},
      {QStringLiteral("345678912"), QStringLiteral("Werkstatt im Keller"), Sitzungsrolle::host, {}, vor(hours(30)), {}},
      {QStringLiteral("456789123"), QStringLiteral("Laptop Oma"), Sitzungsrolle::viewer, {}, vor(days(16)), {}},
      {QStringLiteral("567891234"), QStringLiteral("Vereinsrechner"), Sitzungsrolle::viewer, {}, vor(days(800)), {}},
      {QStringLiteral("678912345"), QStringLiteral("Neu"), Sitzungsrolle::viewer, {}, std::nullopt, {}},
  };
  Schalterblock schalter;
  Attrappenmodell a;
  QWidget fenster;
  auto* menue = new GeraeteMenue(
      geraete, QStringLiteral("123456789"), [](const auto&) {}, [](const auto&) {}, [] {}, &fenster);
  fenster.resize(200, 100);
  fenster.show();
  setzen();
  menue->liste()->popup(menue->mapToGlobal(QPoint(0, menue->height())));
  setzen();
  QMenu* liste = menue->liste();
  ASSERT_TRUE(liste->isVisible());
  for (QAction* eintrag : liste->actions()) {
    if (eintrag->isSeparator() || eintrag->menu() != nullptr || !eintrag->isEnabled()) continue;
    // Every entry carries its symbol as a picture, and its line fits the menu's width.
    EXPECT_FALSE(eintrag->icon().isNull()) << eintrag->text().toStdString();
    EXPECT_LE(liste->fontMetrics().horizontalAdvance(eintrag->text()), liste->actionGeometry(eintrag).width())
        << eintrag->text().toStdString();
  }
  EXPECT_TRUE(liste->geometry().intersects(liste->screen()->availableGeometry()));
  if (const QString ordner = bildordner(); !ordner.isEmpty()) {
    liste->grab().save(ordner + QStringLiteral("/geraetemenue-%1.png").arg(faktorname()));
  }
  liste->close();
}

}  // namespace
