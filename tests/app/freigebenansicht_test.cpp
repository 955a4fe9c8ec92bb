/*
 * Checks the host's waiting screen against a model whose core is played by the test. A test builds
 * the stage with mitAttrappe() or mitHandkern(), shows the view with zeigen(), which may itself
 * start the wait, and then moves the clock or reports events and states as the core would. The
 * view is expected to follow the model without further calls, so titles, capsule, problem panels,
 * footer and overlays are read straight after each step. Log lines and the list of core calls tell
 * whether a wait was started again.
 */
#include "host/freigebenansicht.hpp"

#include "gestaltung/fusszeilenrand.hpp"
#include "host/freigabeart.hpp"
#include "host/kapseln.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/rollenhinweis.hpp"

#include "hostbuehne.hpp"

#include "kern/kennungen.hpp"
#include "kern/protokoll.hpp"

#include <QLabel>

using namespace telvarin::ansichten;
using namespace telvarin::kern;
using namespace std::chrono_literals;

namespace {

// The log line of a password renewed by click. Tests look for it to tell that renewal from a
// restart caused by a new access kind.
const QString neuZeile = QStringLiteral("APP sitzungspasswort neu (Klick) — Warten wird neu gestartet");

QColor hex(const char* h) { return Protokollfarbe::farbeAusHex(QString::fromLatin1(h)); }

class WartenTest : public HostBuehne {
 protected:
  // Built on *modell. As a member of the derived fixture it is destroyed before the base's
  // members; a test that builds a second stage has to reset it first.
  std::unique_ptr<FreigebenAnsicht> ansicht;

  // Showing has effects: the view asks for the access file and may begin to wait. Whatever the
  // core is to answer, such as zugangsdatei, must be set before this call.
  void zeigen() {
    ansicht = std::make_unique<FreigebenAnsicht>(*modell);
    ansicht->resize(600, 700);
    ansicht->show();
  }
  QString text(const char* name) { return kind<QLabel>(*ansicht, QString::fromLatin1(name)).text(); }
  // isVisible() is true only if the ancestors are shown too, so this needs zeigen() first. A
  // widget that does not exist counts as not visible.
  bool sichtbar(const char* name) {
    auto* w = ansicht->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisible();
  }
  QColor fussfarbe() {
    return kind<QLabel>(*ansicht, QStringLiteral("zustandText")).palette().color(QPalette::WindowText);
  }
  // The visible problem panel's identifier, or empty.
  QString tafel() {
    for (const char* k : {"festesPasswortFehlt", "idBelegt", "abweisung"}) {
      if (sichtbar(k)) return QString::fromLatin1(k);
    }
    return {};
  }
  // Speaks for the newest core call, so after a restart the event belongs to the new wait. At
  // least one call must exist: with an empty list, size() - 1 would wrap round to a huge index.
  void melde(Handkern& kern, Kernereignis e) { kern.melde(kern.aufrufe.size() - 1, std::move(e)); }
  void zustand(Handkern& kern, Sitzungszustand z) { kern.zustand(kern.aufrufe.size() - 1, z); }
};

TEST_F(WartenTest, ZeigenStartetDasWartenUndDieKapselZeigtDasPasswortNurWaehrendDesWartens) {
  mitAttrappe(Zugangsart::einmalcode);
  zeigen();
  EXPECT_TRUE(modell->werte().lauf().kernLaeuft);
  // The wait has begun but the state is not yet wartet, so the capsule shows dashes in the
  // password's place.
  EXPECT_EQ(text("einmalcode"), QStringLiteral("–––– ––––"));
  // Two seconds on the hand-driven clock bring the mock to the waiting state; no real time passes.
  wecker->vorruecken(2s);
  ASSERT_EQ(modell->werte().zustand(), Sitzungszustand::wartet);
  ASSERT_EQ(modell->zugangsteil().sitzungspasswort().size(), 8);
  EXPECT_EQ(text("einmalcode"), Kennungen::passwortLesbar(modell->zugangsteil().sitzungspasswort()));
  EXPECT_EQ(text("zustandText"), QStringLiteral("Bereit — wartet auf Verbindung"));
  EXPECT_EQ(kind(*ansicht, QStringLiteral("zustand")).accessibleName(),
            QStringLiteral("Bereit — wartet auf Verbindung"));
  EXPECT_EQ(fussfarbe(), hex("12854a"));
  EXPECT_EQ(tafel(), QString());
  // The first showing is no change of the access kind.
  EXPECT_FALSE(geloggt(neuZeile));

  // A ringing caller under access check: the model still holds the password, the capsule does not.
  modell->probe(Probefall::klingeln);
  wecker->vorruecken(1200ms);
  ASSERT_EQ(modell->werte().zustand(), Sitzungszustand::prueftZugang);
  EXPECT_FALSE(modell->zugangsteil().sitzungspasswort().isEmpty());
  // The capsule goes by the state and not by whether a password exists: the line above has just
  // found one in the model.
  EXPECT_EQ(text("einmalcode"), QStringLiteral("–––– ––––"));
  EXPECT_EQ(fussfarbe(), hex("55617a"));
}

TEST_F(WartenTest, TitelKapselUndUnterzeileFolgenZugangsartUndZugangsdatei) {
  struct Fall {
    Zugangsart art;
    bool datei;
    const char* titel;
    const char* untertitel;
    const char* unterzeileName;
    const char* unterzeile;
    const char* tafel;
  };
  // The panel depends on kind and file together: it appears where a fixed password is part of the
  // kind and the file is absent. The one-time code alone needs no file, so its row expects no
  // panel.
  const Fall faelle[] = {
      {Zugangsart::einmalcode, false, "Dieser Rechner wartet auf eine Verbindung",
       "Gib beides durch: Nummer und Passwort.", "sitzungspasswortUnterzeile",
       "Passwort dieser Sitzung · gilt, bis Du sie beendest", ""},
      {Zugangsart::beides, true, "Dieser Rechner wartet — und ist freigegeben",
       "Beides gilt: das Passwort dieser Sitzung und das feste.", "sitzungspasswortUnterzeile",
       "Passwort dieser Sitzung · gilt, bis Du sie beendest · das feste gilt daneben", ""},
      {Zugangsart::beides, false, "Dieser Rechner wartet — und ist freigegeben",
       "Beides gilt: das Passwort dieser Sitzung und das feste.", "sitzungspasswortUnterzeile",
       "Passwort dieser Sitzung · gilt, bis Du sie beendest · das feste gilt daneben", "festesPasswortFehlt"},
      {Zugangsart::festesPasswort, true, "Dieser Rechner ist unbeaufsichtigt freigegeben",
       "Für diese Sitzung wird kein Passwort erzeugt.", "festesPasswortUnterzeile",
       "Kein Sitzungspasswort · die Gegenstelle kennt das feste", ""},
      {Zugangsart::festesPasswort, false, "Dieser Rechner ist unbeaufsichtigt freigegeben",
       "Für diese Sitzung wird kein Passwort erzeugt.", "festesPasswortUnterzeile",
       "Kein Sitzungspasswort · und noch kein festes — so lässt dieser Rechner niemanden herein",
       "festesPasswortFehlt"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.unterzeile);
    // The view goes before mitHandkern() sets up a new stage, because it was built on the previous
    // model.
    ansicht.reset();
    Handkern& kern = mitHandkern(f.art);
    // Set before zeigen(), since showing is when the view asks for it.
    kern.zugangsdatei = f.datei;
    zeigen();
    // Shown: the access file was asked for.
    EXPECT_EQ(modell->zugangsdateiLiegtVor(), f.datei);
    EXPECT_EQ(text("freigabeTitel"), QString::fromUtf8(f.titel));
    EXPECT_EQ(text("freigabeUntertitel"), QString::fromUtf8(f.untertitel));
    EXPECT_TRUE(sichtbar(f.unterzeileName));
    EXPECT_EQ(text(f.unterzeileName), QString::fromUtf8(f.unterzeile));
    // Capsule and fixed-password display exclude each other. With beides the session password is
    // still made, so the capsule stays.
    const bool fest = f.art == Zugangsart::festesPasswort;
    EXPECT_EQ(sichtbar("einmalcode"), !fest);
    EXPECT_EQ(sichtbar("festesPasswortStand"), fest);
    EXPECT_EQ(tafel(), QString::fromLatin1(f.tafel));
    // Exactly one lock button is in view: green beside the session password, untinted beside the fixed one.
    const auto knoepfe = ansicht->findChildren<FreigabeartKnopf*>();
    const auto sichtbarer = std::find_if(knoepfe.begin(), knoepfe.end(), [](auto* k) { return k->isVisible(); });
    ASSERT_NE(sichtbarer, knoepfe.end());
    EXPECT_EQ((*sichtbarer)->toenung().has_value(), !fest);
  }
}

TEST_F(WartenTest, NurDieErsteZutreffendeProblemtafelErscheint) {
  struct Fall {
    Zugangsart art;
    bool idBelegt, abweisung;
    const char* tafel;
  };
  // The rows run down the order of precedence: missing fixed password, then number taken, then
  // rejection. Each row with several causes expects the foremost one.
  const Fall faelle[] = {
      {Zugangsart::beides, true, true, "festesPasswortFehlt"},
      {Zugangsart::festesPasswort, true, true, "festesPasswortFehlt"},
      {Zugangsart::einmalcode, true, true, "idBelegt"},
      {Zugangsart::einmalcode, false, true, "abweisung"},
      {Zugangsart::einmalcode, false, false, ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.tafel);
    ansicht.reset();
    Handkern& kern = mitHandkern(f.art);
    zeigen();
    if (f.art != Zugangsart::einmalcode) {
      // Without its fixed password the kind admits nobody: the host does not even wait.
      EXPECT_TRUE(kern.aufrufe.empty());
      EXPECT_EQ(tafel(), QString::fromLatin1(f.tafel));
      // No core call exists here, so there is nothing that zustand() or melde() could address; the
      // flags of these rows are not played out.
      continue;
    }
    ASSERT_FALSE(kern.aufrufe.empty());
    zustand(kern, Sitzungszustand::wartet);
    if (f.abweisung) {
      // The core first names the reason and then changes the state. The panel's sentence, checked
      // further down, needs both.
      melde(kern, {Kernereignis::Fehler{QStringLiteral("falsches_passwort"), QString()}});
      zustand(kern, Sitzungszustand::abgewiesen);
      EXPECT_EQ(fussfarbe(), QColor(255, 149, 0));
    }
    // Taken before the number is reported as taken, to compare against in both branches: after a
    // new start, and where nothing but a rejection happened.
    const QString wartetTitel = text("freigabeTitel");
    if (f.idBelegt) melde(kern, {Kernereignis::Fehler{QStringLiteral("id_belegt"), QStringLiteral("Belegt dort.")}});
    EXPECT_EQ(tafel(), QString::fromLatin1(f.tafel));
    // The title says what happens: with the number taken this machine does not wait.
    if (f.idBelegt) {
      zustand(kern, Sitzungszustand::getrennt);
      EXPECT_EQ(text("freigabeTitel"), QStringLiteral("Dieser Rechner wartet nicht"));
      EXPECT_EQ(text("freigabeUntertitel"), QStringLiteral("Bis das unten gelöst ist, kann ihn niemand anrufen."));
      // Waiting again (the user starts anew) brings the waiting title back.
      modell->wartenBeginnen();
      EXPECT_NE(tafel(), QStringLiteral("idBelegt"));
      EXPECT_EQ(text("freigabeTitel"), wartetTitel);
    } else {
      EXPECT_EQ(text("freigabeTitel"), wartetTitel);
    }
  }
  // The last case with a rejection: its sentence is the model's text and the fixed continuation.
  ansicht.reset();
  Handkern& kern = mitHandkern(Zugangsart::einmalcode);
  zeigen();
  melde(kern, {Kernereignis::Fehler{QStringLiteral("falsches_passwort"), QString()}});
  zustand(kern, Sitzungszustand::abgewiesen);
  ASSERT_EQ(tafel(), QStringLiteral("abweisung"));
  EXPECT_EQ(
      kind<QLabel>(kind(*ansicht, QStringLiteral("abweisung")), QStringLiteral("tafelSatz")).text(),
      QStringLiteral("Ein Anruf wurde abgewiesen — das Passwort stimmte nicht. Dieser Rechner wartet weiter — mit "
                     "demselben Passwort. Ein neues gibt es über „Neu\" in der Kapsel."));
  // For a screen reader the panel is one text: its heading, a full stop, then the whole sentence.
  EXPECT_EQ(kind(*ansicht, QStringLiteral("abweisung")).accessibleName(),
            QStringLiteral("Abgewiesen. Ein Anruf wurde abgewiesen — das Passwort stimmte nicht. Dieser Rechner wartet "
                           "weiter — mit demselben Passwort. Ein neues gibt es über „Neu\" in der Kapsel."));
}

TEST_F(WartenTest, JederWechselDerZugangsartStartetDasWartenNeuGezeigtOderNicht) {
  const QString neuArt = QStringLiteral("APP warten neu grund=freigabeart");
  Handkern& kern = mitHandkern(Zugangsart::einmalcode);
  // With the access file present, kinds with a fixed password can be saved although the password
  // passed below is empty.
  kern.zugangsdatei = true;
  modell->wartenBeginnen();
  // The model started this wait itself; no view exists yet. Each later restart must add a further
  // call to this list.
  ASSERT_EQ(kern.aufrufe.size(), 1u);
  // Not shown: the wait starts again all the same, with the new kind.
  ansicht = std::make_unique<FreigebenAnsicht>(*modell);
  ASSERT_EQ(modell->freigabeSichern(Zugangsart::festesPasswort, QString()), Zugangsdateiergebnis::gesichert);
  EXPECT_EQ(wieOft(neuArt), 1);
  ASSERT_EQ(kern.aufrufe.size(), 2u);
  // The configuration of the newest call proves that the new kind reached the core and not just
  // the model.
  EXPECT_EQ(kern.aufrufe.back().konfig.zugangsart, Zugangsart::festesPasswort);
  ansicht->show();
  modell->freigabeSichern(Zugangsart::beides, QString());
  EXPECT_EQ(wieOft(neuArt), 2);
  modell->freigabeSichern(Zugangsart::einmalcode, QString());
  EXPECT_EQ(wieOft(neuArt), 3);
  EXPECT_EQ(kern.aufrufe.back().konfig.zugangsart, Zugangsart::einmalcode);
  // The same kind again restarts nothing for the kind; the renew button of the capsule renews.
  modell->freigabeSichern(Zugangsart::einmalcode, QString());
  EXPECT_EQ(wieOft(neuArt), 3);
  kind<Kapselknopf>(*ansicht, QStringLiteral("passwortNeu")).click();
  // A count of one also shows that none of the kind changes above logged the renewal line.
  EXPECT_EQ(wieOft(neuZeile), 1);
}

TEST_F(WartenTest, ErneutesZeigenFragtNachDerZugangsdateiUndWartetAusserWaehrendEinerSitzung) {
  Handkern& kern = mitHandkern();
  zeigen();
  ASSERT_EQ(kern.aufrufe.size(), 1u);
  zustand(kern, Sitzungszustand::wartet);
  // Shown again while the wait runs: nothing new starts.
  ansicht->hide();
  ansicht->show();
  EXPECT_EQ(kern.aufrufe.size(), 1u);

  ansicht->hide();
  // Ends the wait while the view is hidden, so the next showing has a reason to start one: the
  // list grows from one call to two.
  modell->trennen();
  // Changed while the view is hidden. The model can learn of it only if showing the view asks the
  // core again.
  kern.zugangsdatei = true;
  ansicht->show();
  EXPECT_TRUE(modell->zugangsdateiLiegtVor());
  EXPECT_EQ(kern.aufrufe.size(), 2u);
}

TEST_F(WartenTest, FussleistenfarbeFolgtDemZustand) {
  struct Fall {
    Sitzungszustand z;
    QColor farbe;
  };
  // Green stands for waiting, orange for locked, and the other states listed share one muted
  // colour.
  const Fall faelle[] = {
      {Sitzungszustand::signaling, hex("55617a")},    {Sitzungszustand::wartet, hex("12854a")},
      {Sitzungszustand::prueftZugang, hex("55617a")}, {Sitzungszustand::gesperrt, QColor(255, 149, 0)},
      {Sitzungszustand::getrennt, hex("55617a")},
  };
  Handkern& kern = mitHandkern();
  zeigen();
  for (const auto& f : faelle) {
    SCOPED_TRACE(wort(f.z).toStdString());
    // All states are sent to the same view and the same core call, so each pass also checks that
    // the colour of the previous state is replaced.
    zustand(kern, f.z);
    EXPECT_EQ(fussfarbe(), f.farbe);
    EXPECT_EQ(text("zustandText"), modell->zustandstext());
  }
}

TEST_F(WartenTest, DerFussleistentextLaeuftNieUnterDenFreigehaltenenRaumAmEnde) {
  Handkern& kern = mitHandkern();
  zeigen();
  Fusszeilenrand::setzen(ansicht.get(), 200);
  // The smallest size is the hardest case: 480 wide with 200 kept free. If the footer spans the
  // full width, the text has to end by 280.
  ansicht->resize(ansicht->minimumSizeHint());
  zustand(kern, Sitzungszustand::gesperrt);
  // Lets the event loop run briefly, so that pending layout work is done before positions are
  // measured.
  laufenFuer(std::chrono::milliseconds(20));
  const auto& fuss = kind(*ansicht, QStringLiteral("zustand"));
  // This local hides the fixture's text() for the rest of the test.
  const auto& text = kind<QLabel>(*ansicht, QStringLiteral("zustandText"));
  EXPECT_EQ(ansicht->width(), 480);
  EXPECT_EQ(kind(*ansicht, QStringLiteral("fusszeilenrand")).width(), 200);
  // mapTo() turns the label's right edge into footer coordinates; label and footer need not be
  // parent and child.
  EXPECT_LE(text.mapTo(&fuss, QPoint(text.width(), 0)).x(), fuss.width() - 200);
  // The label still holds the complete state text, so the room was not gained by cutting the
  // string.
  EXPECT_EQ(text.text(), modell->zustandstext());
}

TEST_F(WartenTest, EinAbgelehnterRollenwechselZeigtSeinenHinweisUeberDerFussleiste) {
  Handkern& kern = mitHandkern();
  zeigen();
  auto* auflage = ansicht->findChild<Rollenhinweisauflage*>();
  ASSERT_TRUE(auflage);
  EXPECT_FALSE(auflage->zeigt());
  // During the access check the change of role is refused, and the model leaves a hint in its role
  // state instead.
  zustand(kern, Sitzungszustand::prueftZugang);
  modell->rolleWaehlen(Sitzungsrolle::viewer);
  // The optional is dereferenced below, so an absent hint has to end the test here.
  ASSERT_TRUE(modell->rollenstand().hinweis);
  EXPECT_TRUE(auflage->zeigt());
  EXPECT_EQ(auflage->leiste()->text(), *modell->rollenstand().hinweis);
}

TEST_F(WartenTest, EinOffenerRechtehinweisZeigtSeinBlattUeberDemBildschirm) {
  mitHandkern();
  zeigen();
  EXPECT_FALSE(FreigabeBlatt::gezeigt(*ansicht));
  modell->setzeFreigabehinweis(
      Freigabehinweis{QUuid::createUuid(), Freigabeart::bildschirmaufnahme, QStringLiteral("x")});
  ASSERT_TRUE(FreigabeBlatt::gezeigt(*ansicht));
  FreigabeBlatt::gezeigt(*ansicht)->reject();
  // Rejecting the sheet must clear the hint in the model too, since the model is what called for
  // the sheet.
  EXPECT_FALSE(modell->werte().freigabehinweis());
}

}  // namespace
