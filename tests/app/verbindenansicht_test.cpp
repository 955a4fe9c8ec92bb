#include "gestaltung/fusszeilenrand.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/rollenhinweis.hpp"
#include "sitzung/sicherheitsfeld.hpp"
#include "viewer/geraetemenue.hpp"
#include "viewer/passwortkapsel.hpp"
#include "viewer/verbindenansicht.hpp"

#include "viewer_umgebung.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

using namespace telvarin::ansichten;
using namespace telvarin::kern;
using namespace viewertest;
using namespace std::chrono_literals;

namespace {

class VerbindenTest : public ViewerTest {
 protected:
  std::unique_ptr<VerbindenAnsicht> form;

  void SetUp() override {
    ViewerTest::SetUp();
    modell->zugangsartWaehlen(Zugangsart::festesPasswort);
    form = std::make_unique<VerbindenAnsicht>(*modell);
  }
  void TearDown() override { form.reset(); }

  QLineEdit* zielFeld() { return kind<QLineEdit>(form.get(), QStringLiteral("zielId")); }
  QToolButton* pfeil() { return kind<QToolButton>(form.get(), QStringLiteral("verbinden")); }
  PasswortKapsel* kapsel() { return form->findChild<PasswortKapsel*>(); }
  QString text(const char* name) { return kind<QLabel>(form.get(), QString::fromLatin1(name))->text(); }
  void tippen(QLineEdit* feld, const QString& t) {
    feld->setText(t);
    emit feld->textEdited(t);
  }
  // A finished connection to the target, so that the device list knows it.
  void bekannt(const QString& ziel, Zugangsart art, const QString& name = {}) {
    modell->geraete().verbindungGeglueckt(ziel, Sitzungsrolle::viewer, art, std::chrono::system_clock::now());
    if (!name.isEmpty()) modell->geraete().umbenennen(ziel, name);
  }
};

TEST_F(VerbindenTest, GetippteNummerWirdBlankGespeichertUndInDreiergruppenGezeigt) {
  struct Fall {
    const char* getippt;
    const char* gespeichert;
    const char* gezeigt;
  } faelle[] = {
      {"123456789", "123456789", "123 456 789"},
      {"123 456 789", "123456789", "123 456 789"},
      {"12 34", "1234", "123 4"},
      // Only digits are taken, nine at most; letters and other signs typed or pasted drop out.
      {"1234567890", "123456789", "123 456 789"},
      {"12a3-456.789x", "123456789", "123 456 789"},
      {"ab c\u200B", "", ""},
      {"", "", ""},
  };
  for (const Fall& f : faelle) {
    // Key by key, as the user types: the field's filter sees every key.
    modell->setzeZielId(QString());
    for (const QChar c : QString::fromUtf8(f.getippt)) {
      QKeyEvent taste(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(zielFeld(), &taste);
    }
    EXPECT_EQ(modell->zielId(), QString::fromUtf8(f.gespeichert)) << f.getippt;
    EXPECT_EQ(zielFeld()->text(), QString::fromUtf8(f.gezeigt)) << f.getippt;
  }
}

TEST_F(VerbindenTest, EineNeueNummerUebernimmtDieArtDerBekanntenGegenstelleDieselbeErneutGetipptNicht) {
  bekannt(QStringLiteral("123456789"), Zugangsart::einmalcode);
  tippen(zielFeld(), QStringLiteral("123456789"));
  EXPECT_EQ(modell->zugangsteil().zugangsart(), Zugangsart::einmalcode);
  modell->zugangsartWaehlen(Zugangsart::festesPasswort);
  tippen(zielFeld(), QStringLiteral("123 456 789"));
  EXPECT_EQ(modell->zugangsteil().zugangsart(), Zugangsart::festesPasswort);
}

TEST_F(VerbindenTest, VerbindenknopfFolgtZielGeheimnisUndZustand) {
  struct Fall {
    const char* ziel;
    const char* geheimnis;
    bool frei;
    const char* weil;  // the disabled arrow's help tag
  } faelle[] = {{"", "", false, "Zuerst die Nummer der Gegenstelle eintippen."},
                {"123456789", "", false, "Zuerst das Passwort der Gegenstelle eintippen."},
                {"", "geheim", false, "Zuerst die Nummer der Gegenstelle eintippen."},
                {"  ", "geheim", false, "Zuerst die Nummer der Gegenstelle eintippen."},
                {"123456789", "geheim", true, ""}};
  for (const Fall& f : faelle) {
    modell->setzeZielId(QString::fromUtf8(f.ziel));
    modell->zugangsteil().setzeGeheimnis(QString::fromUtf8(f.geheimnis));
    EXPECT_EQ(pfeil()->isEnabled(), f.frei) << f.ziel << "/" << f.geheimnis;
    EXPECT_EQ(pfeil()->toolTip(), QString::fromUtf8(f.weil)) << f.ziel << "/" << f.geheimnis;
  }
  EXPECT_EQ(pfeil()->property("symbol").toString(), QStringLiteral("arrow.right"));
  EXPECT_EQ(pfeil()->accessibleName(), QStringLiteral("Verbinden"));

  // While the session is being set up the row is locked and the capsule and hints go away.
  pfeil()->click();
  EXPECT_FALSE(geloggt(QStringLiteral("APP erneut verbinden (Klick)")));
  wecker->vorruecken(200ms);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::signaling);
  EXPECT_FALSE(pfeil()->isEnabled());
  EXPECT_EQ(pfeil()->toolTip(), QStringLiteral("Eine Verbindung läuft bereits."));
  EXPECT_FALSE(kind<QWidget>(form.get(), QStringLiteral("zielFeld"))->isEnabled());
  EXPECT_FALSE(sichtbar(kapsel()));
  EXPECT_FALSE(sichtbar(kind<QWidget>(form.get(), QStringLiteral("hinweisreihe"))));
  EXPECT_FALSE(kind<QToolButton>(form.get(), QStringLiteral("weitereAngaben"))->isEnabled());
  EXPECT_EQ(text("zustandText"), QStringLiteral("Vermittlung …"));
  EXPECT_TRUE(sichtbar(form->findChild<QWidget*>(QStringLiteral("drehrad"))));
}

TEST_F(VerbindenTest, NachEinerBeendetenSitzungVerbindetDerKnopfNeuUndSagtEs) {
  modell->setzeZielId(QStringLiteral("123456789"));
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("geheim"));
  form->verbindenAusloesen();
  wecker->vorruecken(10s);
  ASSERT_EQ(modell->werte().zustand(), Sitzungszustand::bildLaeuft);
  modell->trennen();
  EXPECT_EQ(pfeil()->property("symbol").toString(), QStringLiteral("arrow.clockwise"));
  EXPECT_EQ(pfeil()->accessibleName(), QStringLiteral("Erneut verbinden"));
  EXPECT_TRUE(sichtbar(kapsel()));
  EXPECT_EQ(text("tafelTitel"), QStringLiteral("Getrennt"));
  EXPECT_EQ(text("tafelText"),
            QStringLiteral("Die Sitzung ist beendet. ↻ verbindet noch einmal mit denselben Angaben."));
  // Return in the number field connects again.
  emit zielFeld()->returnPressed();
  EXPECT_EQ(wieOft(QStringLiteral("APP erneut verbinden (Klick)")), 1);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::leer);
}

// An end before any connection stood (the number answered not, or the user stopped the attempt)
// disconnected nothing.
TEST_F(VerbindenTest, EinEndeVorJederVerbindungHeisstNichtGetrennt) {
  modell->setzeZielId(QStringLiteral("123456789"));
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("geheim"));
  form->verbindenAusloesen();
  wecker->vorruecken(200ms);
  ASSERT_FALSE(modell->werte().verbindung().sicherheit);
  modell->trennen();
  EXPECT_EQ(text("tafelTitel"), QStringLiteral("Nicht verbunden"));
  EXPECT_EQ(text("zustandText"), QStringLiteral("Nicht verbunden"));
}

TEST_F(VerbindenTest, ZustandstafelnFuerAblehnungSperreUndAndereZustaende) {
  EXPECT_FALSE(sichtbar(kind<QWidget>(form.get(), QStringLiteral("tafel"))));
  spielen(Probefall::abgewiesen);
  ASSERT_EQ(modell->werte().zustand(), Sitzungszustand::abgewiesen);
  EXPECT_TRUE(sichtbar(kind<QWidget>(form.get(), QStringLiteral("tafel"))));
  // The title names the refusal in words; the model's state text carries the reason's code word.
  EXPECT_EQ(text("tafelTitel"), QStringLiteral("Zugang verweigert"));
  // The text below does not say the title again.
  EXPECT_EQ(text("tafelText"), QStringLiteral("Passwort oder Code stimmt nicht."));

  modell->probe(Probefall::gesperrt);
  ASSERT_TRUE(bisZustand(Sitzungszustand::gesperrt));
  EXPECT_EQ(text("tafelTitel"), QStringLiteral("Gesperrt für 30 s"));
  EXPECT_EQ(text("zustandText"), QStringLiteral("Gesperrt für 30 s"));
  EXPECT_EQ(text("tafelText"), QStringLiteral("Nach zu vielen Fehlversuchen sperrt die Gegenstelle den Zugang. Der "
                                              "Zähler läuft; danach ist ein neuer Versuch möglich."));
  wecker->vorruecken(1s);
  EXPECT_EQ(text("tafelTitel"), QStringLiteral("Gesperrt für 29 s"));
  EXPECT_FALSE(pfeil()->isEnabled());
  wecker->vorruecken(30s);
  EXPECT_EQ(text("tafelTitel"), QStringLiteral("Sperre abgelaufen"));
  EXPECT_EQ(text("tafelText"), QStringLiteral("Die Sperre ist abgelaufen — ein neuer Versuch ist möglich."));
}

TEST_F(VerbindenTest, AblehnungOhneFehlertextFaelltAufDenFestenRatZurueck) {
  spielen(Probefall::abgewiesen);
  ASSERT_EQ(modell->werte().zustand(), Sitzungszustand::abgewiesen);
  // A fresh session clears the error text; the model's refusal then carries none.
  const auto tafel = VerbindenAnsicht::tafelFuer(*modell);
  ASSERT_TRUE(tafel);
  EXPECT_TRUE(tafel->orange);
  EXPECT_EQ(tafel->symbol, QStringLiteral("hand.raised.fill"));
  EXPECT_EQ(modell->werte().texte().abweisungsgrund, QStringLiteral("falsches_passwort"));
  EXPECT_EQ(tafel->titel, QStringLiteral("Zugang verweigert"));  // no code word in the title
  modell->probe(Probefall::ablauf);
  wecker->vorruecken(5s);
  EXPECT_FALSE(VerbindenAnsicht::tafelFuer(*modell));
}

TEST_F(VerbindenTest, HinweistexteNachArtUndGeheimnis) {
  struct Fall {
    Zugangsart art;
    bool leer;
    bool ausBund;
    const char* text;
  } faelle[] = {
      {Zugangsart::einmalcode, true, false, "Passwort dieser Sitzung · wie beim Gegenüber angezeigt · ↵ verbindet"},
      {Zugangsart::festesPasswort, true, true, "Festes Passwort der Gegenstelle · ↵ verbindet"},
      {Zugangsart::festesPasswort, false, true, "Festes Passwort steht im Schlüsselbund · ↵ verbindet"},
      {Zugangsart::beides, false, false, "Festes Passwort steht im Feld · ↵ verbindet"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(VerbindenAnsicht::hinweistext(f.art, f.leer, f.ausBund), QString::fromUtf8(f.text));
  }
  EXPECT_EQ(VerbindenAnsicht::merkenHilfe(),
            QStringLiteral("Speichert das Passwort nach erfolgreichem Verbinden im Schlüsselbund dieses Rechners "
                           "(Secret Service) — unter "
                           "„org.telvarin.Telvarin.zugang“ mit der Ziel-ID als Konto. Beim nächsten Mal füllt die App "
                           "das Feld selbst."));
  // The checkbox belongs to the fixed password only and is bound to the model.
  auto* merken = kind<QCheckBox>(form.get(), QStringLiteral("merken"));
  EXPECT_TRUE(sichtbar(merken));
  merken->setChecked(!modell->zugangsteil().merkenImSchluesselbund());
  EXPECT_EQ(merken->isChecked(), modell->zugangsteil().merkenImSchluesselbund());
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  EXPECT_FALSE(sichtbar(merken));
  EXPECT_EQ(text("hinweis"), QStringLiteral("Passwort dieser Sitzung · wie beim Gegenüber angezeigt · ↵ verbindet"));
}

TEST_F(VerbindenTest, ZeileDerBekanntenGegenstelleUndCodehinweis) {
  EXPECT_FALSE(sichtbar(kind<QLabel>(form.get(), QStringLiteral("bekannteGegenstelle"))));
  bekannt(QStringLiteral("123456789"), Zugangsart::festesPasswort, QStringLiteral("Werkstatt"));
  tippen(zielFeld(), QStringLiteral("123456789"));
  auto* zeile = kind<QLabel>(form.get(), QStringLiteral("bekannteGegenstelle"));
  EXPECT_TRUE(sichtbar(zeile));
  EXPECT_TRUE(zeile->accessibleName().startsWith(QStringLiteral("Bekannt: Werkstatt · zuletzt ")))
      << zeile->accessibleName().toStdString();

  auto* vorrat = kind<QLabel>(form.get(), QStringLiteral("vorratshinweis"));
  EXPECT_FALSE(sichtbar(vorrat));
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("AB0"));
  EXPECT_TRUE(sichtbar(vorrat));
  EXPECT_TRUE(vorrat->text().endsWith(*modell->geheimnisVorratshinweis()));
}

TEST_F(VerbindenTest, SicherheitsfeldErscheintMitDenDatenDesModells) {
  auto* feld = form->findChild<SicherheitsFeld*>();
  ASSERT_NE(feld, nullptr);
  EXPECT_FALSE(sichtbar(feld));
  modell->setzeZielId(QStringLiteral("123456789"));
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("geheim"));
  form->verbindenAusloesen();
  wecker->vorruecken(10s);
  modell->trennen();
  EXPECT_TRUE(sichtbar(feld));
  EXPECT_FALSE(feld->kompakt());
  EXPECT_EQ(feld->angaben(), modell->werte().verbindung().sicherheit);
}

// Under "Getrennt" the form shows the ended session's short code and fingerprint as that session's:
// greyed, under its own heading, with no status word of a current peer and without the warning of a
// changed fingerprint (which says the connection stays). The next attempt takes them away.
TEST_F(VerbindenTest, NachDemEndeStehenKurzcodeUndFingerprintAlsDieDerBeendetenSitzung) {
  auto* feld = form->findChild<SicherheitsFeld*>();
  ASSERT_NE(feld, nullptr);
  const auto feldtext = [&](const char* name) { return kind<QLabel>(feld, QString::fromLatin1(name))->text(); };
  modell->setzeZielId(QStringLiteral("123456789"));
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("geheim"));
  for (const auto fall : {Probefall::ablauf, Probefall::fingerprintGeaendert}) {
    SCOPED_TRACE(static_cast<int>(fall));
    modell->probe(fall);
    ASSERT_TRUE(bisZustand(Sitzungszustand::verbunden));
    // While the session runs, the code is the one to read out.
    EXPECT_EQ(feldtext("ueberschrift"), QStringLiteral("Kurzcode zum Vorlesen"));
    EXPECT_EQ(feldtext("kurzcode"), QStringLiteral("417 902"));
    EXPECT_EQ(sichtbar(kind<QWidget>(feld, QStringLiteral("fingerprintHinweis"))),
              fall == Probefall::fingerprintGeaendert);
    modell->trennen();
    ASSERT_TRUE(bisZustand(Sitzungszustand::getrennt));
    EXPECT_EQ(text("tafelTitel"), QStringLiteral("Getrennt"));
    ASSERT_TRUE(sichtbar(feld));
    EXPECT_TRUE(feld->beendet());
    EXPECT_EQ(feldtext("ueberschrift"), QStringLiteral("Kurzcode der beendeten Sitzung"));
    EXPECT_EQ(feldtext("status"), QStringLiteral("Sitzung beendet"));
    EXPECT_TRUE(feldtext("fingerprint").startsWith(QStringLiteral("Fingerprint der letzten Gegenstelle ")));
    EXPECT_EQ(kind<QLabel>(feld, QStringLiteral("kurzcode"))->palette().color(QPalette::WindowText),
              feld->palette().color(QPalette::PlaceholderText));
    EXPECT_FALSE(sichtbar(kind<QWidget>(feld, QStringLiteral("fingerprintHinweis"))));
    // A new attempt: nothing of the last session is left until its admission.
    form->verbindenAusloesen();
    wecker->vorruecken(200ms);
    EXPECT_FALSE(sichtbar(feld));
    modell->trennen();
    ASSERT_TRUE(bisZustand(Sitzungszustand::getrennt));
  }
}

TEST_F(VerbindenTest, ErsterFokusUndFokusNachWahlEinerGegenstelle) {
  EXPECT_EQ(form->einstiegsfeld(), VerbindenAnsicht::Feld::ziel);
  modell->setzeZielId(QStringLiteral("123456789"));
  EXPECT_EQ(form->einstiegsfeld(), VerbindenAnsicht::Feld::geheimnis);
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("x"));
  EXPECT_EQ(form->einstiegsfeld(), VerbindenAnsicht::Feld::ziel);

  modell->setzeZielId({});
  modell->zugangsteil().setzeGeheimnis({});
  form->show();
  form->activateWindow();
  ASSERT_TRUE(laufenBis([&] { return form->fokus() == VerbindenAnsicht::Feld::ziel; }, 2s));

  // A peer without a stored secret: the secret field takes the focus.
  bekannt(QStringLiteral("111222333"), Zugangsart::festesPasswort);
  auto* menue = form->findChild<GeraeteMenue*>();
  emit menue->liste()->aboutToShow();
  auto* eintrag = menue->liste()->findChild<QAction*>(QStringLiteral("geraet.111222333"));
  ASSERT_NE(eintrag, nullptr);
  eintrag->trigger();
  EXPECT_EQ(modell->zielId(), QStringLiteral("111222333"));
  EXPECT_EQ(form->fokus(), VerbindenAnsicht::Feld::geheimnis);
  // "Neue Gegenstelle …" empties both and goes back to the number.
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("x"));
  kind<QAction>(menue->liste(), QStringLiteral("geraetNeu"))->trigger();
  EXPECT_EQ(modell->zielId(), QString());
  EXPECT_EQ(modell->zugangsteil().geheimnis(), QString());
  EXPECT_EQ(form->fokus(), VerbindenAnsicht::Feld::ziel);
}

TEST_F(VerbindenTest, EntfernenImMenueNimmtDieGegenstelleAusDerGeraeteliste) {
  bekannt(QStringLiteral("111222333"), Zugangsart::festesPasswort);
  bekannt(QStringLiteral("444555666"), Zugangsart::einmalcode);
  auto* menue = form->findChild<GeraeteMenue*>();
  emit menue->liste()->aboutToShow();
  auto* weg = kind<QMenu>(menue->liste(), QStringLiteral("geraetEntfernen"));
  ASSERT_NE(weg, nullptr);
  kind<QAction>(weg, QStringLiteral("entfernen.111222333"))->trigger();
  EXPECT_FALSE(modell->geraete().eintrag(QStringLiteral("111222333")));
  EXPECT_TRUE(modell->geraete().eintrag(QStringLiteral("444555666")));
  EXPECT_EQ(menue->liste()->findChild<QAction*>(QStringLiteral("geraet.111222333")), nullptr);
}

TEST_F(VerbindenTest, EingabetasteAndernortsImFensterDruecktDenPfeilknopf) {
  modell->setzeZielId(QStringLiteral("123456789"));
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("geheim"));
  form->show();
  form->activateWindow();
  auto* merken = kind<QCheckBox>(form.get(), QStringLiteral("merken"));
  merken->setFocus();
  ASSERT_TRUE(laufenBis([&] { return merken->hasFocus(); }, 2s));
  EXPECT_FALSE(attrappe().spielt());
  QKeyEvent taste(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(merken, &taste);
  EXPECT_TRUE(attrappe().spielt());
}

TEST_F(VerbindenTest, NameEinerBekanntenGegenstelleWirdEinmalZugeschnittenGespeichert) {
  modell->setzeZielId(QStringLiteral("444555666"));
  form->angabenOeffnen(true);
  auto* name = kind<QLineEdit>(form->angabenBlatt(), QStringLiteral("geraetName"));
  EXPECT_FALSE(name->isEnabled());
  EXPECT_EQ(name->toolTip(), QStringLiteral("Steht erst zur Verfügung, wenn diese Gegenstelle einmal erreicht wurde."));
  form->angabenOeffnen(false);

  bekannt(QStringLiteral("444555666"), Zugangsart::festesPasswort);
  form->angabenOeffnen(true);
  EXPECT_TRUE(name->isEnabled());
  tippen(name, QStringLiteral("  Büro  "));
  form->angabenOeffnen(false);
  EXPECT_FALSE(form->angabenOffen());
  EXPECT_EQ(modell->geraete().eintrag(QStringLiteral("444555666"))->name, QStringLiteral("Büro"));
  EXPECT_EQ(form->name(), QStringLiteral("  Büro  "));
  // A new target reloads the name.
  modell->setzeZielId(QStringLiteral("777"));
  EXPECT_EQ(form->name(), QString());
}

TEST_F(VerbindenTest, EinstellungsknopfSchliesstDasPopoverBevorErDasFensterVerlangt) {
  QStringList gewuenscht;
  bool warOffen = true;
  QObject::connect(form.get(), &VerbindenAnsicht::fensterOeffnen, [&](const QString& id) {
    gewuenscht << id;
    warOffen = form->angabenOffen();
  });
  form->angabenOeffnen(true);
  kind<QAbstractButton>(form->angabenBlatt(), QStringLiteral("netz"))->click();
  EXPECT_EQ(gewuenscht, QStringList{QStringLiteral("einstellungen")});
  EXPECT_FALSE(warOffen);
}

TEST_F(VerbindenTest, RechtehinweisOeffnetDasBlattUndSchliessenLoeschtIhn) {
  form->show();
  spielen(Probefall::freigabeFehlt);
  ASSERT_TRUE(modell->werte().freigabehinweis());
  FreigabeBlatt* blatt = nullptr;
  ASSERT_TRUE(laufenBis([&] { return (blatt = FreigabeBlatt::gezeigt(*form)) != nullptr; }, 2s));
  EXPECT_EQ(blatt->hinweis().art, Freigabeart::bedienungshilfen);
  blatt->reject();
  EXPECT_TRUE(laufenBis([&] { return !modell->werte().freigabehinweis(); }, 2s));
}

TEST_F(VerbindenTest, FussleisteHaeltDenRaumFreiDenDasHauptfensterVerlangt) {
  Fusszeilenrand::setzen(form.get(), 42);
  EXPECT_DOUBLE_EQ(form->fusszeilenrand(), 42);
}

TEST_F(VerbindenTest, FussleisteTraegtDenRollenhinweisSolangeDasModellIhnHaelt) {
  spielen(Probefall::ablauf);
  ASSERT_EQ(modell->werte().zustand(), Sitzungszustand::bildLaeuft);
  modell->rolleWaehlen(Sitzungsrolle::host);
  auto* leiste = form->findChild<Rollenhinweisleiste*>(QStringLiteral("rollenhinweis"));
  ASSERT_NE(leiste, nullptr);
  EXPECT_FALSE(leiste->isHidden());
  EXPECT_EQ(leiste->text(), QStringLiteral("Erst trennen, dann Rolle wechseln"));
  EXPECT_EQ(leiste->accessibleName(), QStringLiteral("Erst trennen, dann Rolle wechseln"));
  wecker->vorruecken(Sitzungsmodell::rollenhinweisDauer);
  EXPECT_TRUE(laufenBis([&] { return leiste->isHidden(); }, 2s));
}

}  // namespace
