/*
 * Checks a remote session's viewer widgets against a scripted core and a clock that the tests
 * advance themselves. A test starts a script with probe(), waits for a session state, builds the
 * view on the model, then feeds core events through kern().ziel and reads labels, buttons and log
 * lines back by object name. A second group drives the bare input surface with synthetic Qt events
 * and compares the Eingabe values its callback collects. Two plain tests cover the static text and
 * symbol helpers. Order matters in the session tests: the state reached before machen() decides
 * what the new view has to show at once.
 */
#include "sitzung/fussleiste.hpp"
#include "sitzung/sitzungswerkzeuge.hpp"
#include "sitzung/uebertragungenknopf.hpp"
#include "viewer/eingabeflaeche.hpp"
#include "viewer/sitzungsansicht.hpp"
#include "viewer/videoflaeche.hpp"

#include "viewer_umgebung.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QTest>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

using namespace telvarin::ansichten;
using namespace telvarin::kern;
using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Leaves the view unbuilt at first, so a test can bring the model to the state it needs. Pointers
// fetched with kind<> belong to the current view and must be fetched again after ansicht.reset().
class SitzungsTest : public ViewerTest {
 protected:
  // Null until machen() runs; platte(), platteDa() and bildzeileDa() need it set.
  std::unique_ptr<SitzungsAnsicht> ansicht;
  // On a second call the new view is constructed before the assignment destroys the old one, so
  // tests that count attaching and detaching call ansicht.reset() first.
  void machen() { ansicht = std::make_unique<SitzungsAnsicht>(*modell); }
  // Drops the view while the fixture's model, on which it was built, still exists.
  void TearDown() override { ansicht.reset(); }
  QString platte(const char* zeile) { return kind<QLabel>(ansicht.get(), QString::fromLatin1(zeile))->text(); }
  // isHidden() reads the widget's own flag, whereas isVisible() would be false for every child as
  // long as the view itself is not shown.
  bool platteDa() { return !kind<QWidget>(ansicht.get(), QStringLiteral("hinweisPlatte"))->isHidden(); }
  bool bildzeileDa() { return !kind<QLabel>(ansicht.get(), QStringLiteral("bild"))->isHidden(); }
};

// Runs the same script twice. In the first half the plate outlives the state bildLaeuft and gains
// the picture size; in the second, after bauen(true), that state takes the plate away.
TEST_F(SitzungsTest, HinweistafelNachZustandBildgroesseUndKern) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::verbunden));
  machen();
  EXPECT_TRUE(platteDa());
  EXPECT_EQ(platte("zustand"), QStringLiteral("Verbunden"));
  // The size line stays hidden until the picture runs, since there is no size to name yet.
  EXPECT_FALSE(bildzeileDa());
  EXPECT_EQ(platte("videostrom"), QStringLiteral("Kein Videostrom — die Anzeigefläche bleibt schwarz"));
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  // A core without a picture keeps the plate, now with the picture size.
  EXPECT_TRUE(platteDa());
  EXPECT_TRUE(bildzeileDa());
  EXPECT_EQ(platte("bild"), QStringLiteral("Bild 1920×1080"));
  EXPECT_EQ(platte("zustand"), QStringLiteral("Bild läuft"));

  // The view has to go before bauen() sets up the next run, because it was built on the model of
  // the first one.
  ansicht.reset();
  bauen(true);
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::verbunden));
  machen();
  EXPECT_TRUE(platteDa());
  // No name of the binding for the user: until the first picture, only the state.
  EXPECT_TRUE(kind<QLabel>(ansicht.get(), QStringLiteral("videostrom"))->isHidden());
  EXPECT_EQ(platte("zustand"), QStringLiteral("Verbunden"));
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  // The counterpart of the first half: the same state, bildLaeuft, now hides the plate instead of
  // relabelling it.
  EXPECT_FALSE(platteDa());
}

// While the host's desktop asks its user, the viewer reads so over the black; the picture ends it.
TEST_F(SitzungsTest, DerDialogDesHostsStehtUeberDemSchwarzBisDasBildLaeuft) {
  modell->probe(Probefall::ablauf);
  // Stops before the first picture on purpose. In bildLaeuft the later change of state could not
  // happen, and that change is what must hide the band.
  ASSERT_TRUE(bisZustand(Sitzungszustand::verbunden));
  machen();
  auto* band = kind<QLabel>(ansicht.get(), QStringLiteral("unterbrechungsBand"));
  EXPECT_TRUE(band->isHidden());
  // Plays a log line into the model as if the core had reported it. The field frist_s=120 comes
  // back in the band as "höchstens 120 s".
  kern().ziel(Kernereignis{Kernereignis::Zeile{QStringLiteral("FREIGABE-DIALOG am=gegenstelle frist_s=120")}});
  EXPECT_FALSE(band->isHidden());
  // Spelled out in full, so the wording is pinned at this one place; the other tests compare
  // against freigabeDialogText(false, 120).
  EXPECT_EQ(band->text(),
            QStringLiteral("Der Host bestätigt gerade die Freigabe seines Bildschirms (höchstens 120 s) …"));
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  EXPECT_TRUE(band->isHidden());
}

// After a monitor change the host's desktop may ask again while pictures ran: the viewer reads so,
// and the picture of the new size ends it (the state stays "Bild läuft" throughout).
TEST_F(SitzungsTest, DerZweiteDialogNachEinerMonitoraenderungEndetMitDemNeuenBild) {
  modell->probe(Probefall::ablauf);
  // Pictures already run when the dialog arrives, so no change of state is left that could clear
  // the band.
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  auto* band = kind<QLabel>(ansicht.get(), QStringLiteral("unterbrechungsBand"));
  kern().ziel(Kernereignis{Kernereignis::Zeile{QStringLiteral("FREIGABE-DIALOG am=gegenstelle frist_s=120")}});
  EXPECT_FALSE(band->isHidden());
  EXPECT_EQ(band->text(), Sitzungsmodell::freigabeDialogText(false, 120));
  // The script's picture is 1920×1080, so 720×1280 is a real change of size. The geometry event
  // alone has to end the notice.
  kern().ziel(Kernereignis{Kernereignis::Geometrie{720, 1280}});
  EXPECT_TRUE(band->isHidden()) << band->text().toStdString();
}

// A character the host's layout cannot type is said on the typist's screen for a moment.
TEST_F(SitzungsTest, EinNichtTippbaresZeichenStehtKurzAufDemBildschirmDesViewers) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  auto* band = kind<QLabel>(ansicht.get(), QStringLiteral("unterbrechungsBand"));
  EXPECT_TRUE(band->isHidden());
  // The line carries the character, but the band shows only the general text from
  // nichtTippbarText().
  kern().ziel(Kernereignis{Kernereignis::Zeile{QString::fromUtf8(
      "EINGABE-NICHT-TIPPBAR zeichen=\"*\" — die Tastaturbelegung des Hosts hat dafür keine Taste")}});
  EXPECT_FALSE(band->isHidden());
  EXPECT_EQ(band->text(), Sitzungsmodell::nichtTippbarText());
  // Advances the clock by exactly the display time: the notice must be gone when the limit is
  // reached, not a tick later.
  wecker->vorruecken(Sitzungsmodell::nichtTippbarDauer);
  EXPECT_TRUE(band->isHidden());
}

// Input the host dropped because its desktop has not approved the share is said on the viewer's
// screen under what the host's dialog asks, for a moment.
TEST_F(SitzungsTest, EingabeVorDerFreigabeStehtUnterDemDialogDesHosts) {
  modell->probe(Probefall::ablauf);
  // The session has to be short of its first picture, because the picture would end the dialog
  // notice this test needs in the band.
  ASSERT_TRUE(bisZustand(Sitzungszustand::verbunden));
  machen();
  auto* band = kind<QLabel>(ansicht.get(), QStringLiteral("unterbrechungsBand"));
  kern().ziel(Kernereignis{Kernereignis::Zeile{QStringLiteral("FREIGABE-DIALOG am=gegenstelle frist_s=120")}});
  const QString dialog = Sitzungsmodell::freigabeDialogText(false, 120);
  EXPECT_EQ(band->text(), dialog);
  kern().ziel(Kernereignis{Kernereignis::Zeile{QString::fromUtf8(
      "EINGABE-OHNE-FREIGABE rolle=viewer — der Desktop des Hosts hat die Freigabe noch nicht bestätigt; Eingaben "
      "gehen erst danach durch, bis dahin werden sie verworfen")}});
  EXPECT_FALSE(band->isHidden());
  // The dialog keeps the first line and the notice follows after a line break, so neither replaces
  // the other.
  EXPECT_EQ(band->text(), dialog + QLatin1Char('\n') + Sitzungsmodell::ohneFreigabeText());
  EXPECT_TRUE(Sitzungsmodell::ohneFreigabeText().contains(QStringLiteral("noch nicht bestätigt")));
  // This notice runs for the same time as the one for an untypable character. Afterwards only its
  // own text has to be gone from the band.
  wecker->vorruecken(Sitzungsmodell::nichtTippbarDauer);
  EXPECT_FALSE(band->text().contains(Sitzungsmodell::ohneFreigabeText())) << band->text().toStdString();
}

// The host's dialog, its desktop giving no picture and a character that did not arrive share the
// band, one line each: none hides another, and each goes on its own.
TEST_F(SitzungsTest, DialogFehlendesBildUndNichtTippbaresTeilenSichDasBand) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::verbunden));
  machen();
  auto* band = kind<QLabel>(ansicht.get(), QStringLiteral("unterbrechungsBand"));
  // Feeds one raw log line into the model. fromUtf8 is needed because the lines contain dashes and
  // umlauts.
  const auto zeile = [&](const char* z) { kern().ziel(Kernereignis{Kernereignis::Zeile{QString::fromUtf8(z)}}); };
  zeile("FREIGABE-DIALOG am=gegenstelle frist_s=120");
  zeile("BILD-FEHLT am=gegenstelle desktop=kde seit_s=5 — Der Desktop des Hosts (KDE Plasma) liefert kein Bild");
  zeile("EINGABE-NICHT-TIPPBAR zeichen=\"ä\" — die Tastaturbelegung des Hosts hat dafür keine Taste");
  const QString dialog = Sitzungsmodell::freigabeDialogText(false, 120);
  // Just the part after the dash reaches the user; the fields am=, desktop= and seit_s= stay in
  // the log.
  const QString bild = QStringLiteral("Der Desktop des Hosts (KDE Plasma) liefert kein Bild");
  EXPECT_FALSE(band->isHidden());
  // All three notices are joined by single line breaks, with the dialog first, the absent picture
  // second and the typing notice last.
  EXPECT_EQ(band->text(), dialog + u'\n' + bild + u'\n' + Sitzungsmodell::nichtTippbarText());
  // The viewer's first decoded picture answers the missing one; the other notices stay.
  zeile("EMPFAENGER-ZWISCHENSTAND fps=30 lat_med_ms=- dauer_s=1 decoded=3");
  // The middle line drops out without leaving an empty one. The clock has not moved, so the typing
  // notice is still within its time.
  EXPECT_EQ(band->text(), dialog + u'\n' + Sitzungsmodell::nichtTippbarText());
}

// One view lives through both scripts, so the band has to follow the model rather than be settled
// at construction. The short code is shown as two groups of three digits, ready to be read aloud.
TEST_F(SitzungsTest, GeaenderterFingerabdruckZeigtDasWarnbandMitLesbaremCode) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  auto* band = kind<QWidget>(ansicht.get(), QStringLiteral("fingerprintBand"));
  EXPECT_TRUE(band->isHidden());
  // Starts the second script without rebuilding the view; band therefore still points at a live
  // widget.
  modell->probe(Probefall::fingerprintGeaendert);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  EXPECT_FALSE(band->isHidden());
  EXPECT_EQ(kind<QLabel>(ansicht.get(), QStringLiteral("fingerprintBandText"))->text(),
            QStringLiteral("Der Fingerprint der Gegenstelle hat sich geändert. Die Verbindung bleibt bestehen — "
                           "sprich den Kurzcode 417 902 mit der Gegenseite ab."));
}

// While clipboard texts do not get across, the session view says so in a line of its own.
TEST_F(SitzungsTest, ZwischenablagehinweisZeigtWasNichtAnkommt) {
  spielen(Probefall::ablauf);
  machen();
  auto* hinweis = kind<QLabel>(ansicht.get(), QStringLiteral("zwischenablageHinweis"));
  EXPECT_TRUE(hinweis->isHidden());
  modell->zwischenablageSetzen(true);
  const auto zeile = [&](const char* z) { kern().ziel(Kernereignis{Kernereignis::Zeile{QString::fromUtf8(z)}}); };
  // The reason begleitet is not shown to the user; the hint only says that the other side is not
  // sharing.
  zeile("ZWISCHENABLAGE gegenstelle modus=aus grund=begleitet");
  EXPECT_FALSE(hinweis->isHidden());
  EXPECT_EQ(hinweis->text(), QStringLiteral("Die Gegenstelle teilt die Zwischenablage gerade nicht."));
  // The peer's modus=an withdraws the hint at once, with no time limit involved.
  zeile("ZWISCHENABLAGE gegenstelle modus=an grund=flag");
  EXPECT_TRUE(hinweis->isHidden());
  // 4'194'304 bytes are 4 × 1024 × 1024, which the hint writes as "4,0 MB". Counting in millions
  // would give 4,2, so the expected text also fixes the unit and the decimal comma.
  kern().ziel(Kernereignis{
      Kernereignis::Zwischenablage{Zwischenablagerichtung::gesendet, 4'194'304, QStringLiteral("zu_gross")}});
  EXPECT_FALSE(hinweis->isHidden());
  EXPECT_TRUE(hinweis->text().startsWith(QStringLiteral("Der kopierte Text ist mit 4,0 MB zu groß")));
}

// Follows the display surface through building, showing, hiding and destroying the view. The
// core's list of surfaces and the number of log lines must both stay at one for the session.
TEST_F(SitzungsTest, VideoflaecheWirdJeSitzungEinmalAngehaengtUndEinmalGeloest) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  // Building the view hands nothing to the core, even though the picture already runs; show() does
  // that.
  EXPECT_TRUE(kern().flaechen.empty());
  // A view that never came on screen has nothing to detach.
  ansicht.reset();
  EXPECT_FALSE(geloggt(QStringLiteral("ANZEIGE Layer geloest")));
  machen();
  ansicht->show();
  ASSERT_EQ(kern().flaechen.size(), 1u);
  // Compared as Anzeigeflaeche, the type in which the core received it.
  EXPECT_EQ(kern().flaechen.front(), static_cast<Anzeigeflaeche*>(ansicht->videoflaeche()));
  // Two null pointers would pass the comparison above, so the surface is also checked to exist.
  EXPECT_NE(kern().flaechen.front(), nullptr);
  EXPECT_TRUE(attrappe().anzeigeHaengt());
  EXPECT_EQ(wieOft(QStringLiteral("ANZEIGE Layer angehaengt")), 1);
  // This line may appear some time after show(), so the test waits up to two seconds instead of
  // checking at once.
  EXPECT_TRUE(laufenBis([&] { return geloggt(QStringLiteral("EINGABE deckschicht=aktiv")); }, 2s));
  // Hiding and showing again must not hand over the surface a second time, nor, as counted further
  // down, log a second detach.
  ansicht->hide();
  ansicht->show();
  EXPECT_EQ(kern().flaechen.size(), 1u);
  ansicht->hide();
  EXPECT_FALSE(attrappe().anzeigeHaengt());
  EXPECT_EQ(wieOft(QStringLiteral("ANZEIGE Layer geloest")), 1);
  // Destroying a view that is already hidden must not detach again, so the count stays at one.
  ansicht.reset();
  EXPECT_EQ(wieOft(QStringLiteral("ANZEIGE Layer geloest")), 1);
}

// Sends exactly 100 events and follows the summary line, which is due at every 50th. Event 1 is a
// move, 2 to 49 are button presses, 50 has an unknown kind, 51 is a key and 52 to 100 are moves.
TEST_F(SitzungsTest, EingabeWirdGezaehltGemeldetUndUnveraendertWeitergegeben) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  const QString zaehler = QStringLiteral("EINGABE zaehler bewegung=");
  // Counts summary lines over the whole log, so the expected values are running totals and not the
  // number since the last check.
  auto zaehlerzeilen = [&] {
    int n = 0;
    for (const auto& z : modell->protokollbuch().protokoll()) n += z.text.startsWith(zaehler) ? 1 : 0;
    return n;
  };
  // eingabeWeiterleiten is static and takes the model, so this test needs no view. The first event
  // is logged with its kind and with coordinates to four decimals.
  SitzungsAnsicht::eingabeWeiterleiten(*modell, Eingabe{Eingabeart::bewegung, 0.5, 0.5, 0, 0, {}});
  EXPECT_TRUE(geloggt(QStringLiteral("EINGABE erstes_ereignis kind=0 nx=0.5000 ny=0.5000")));
  for (int i = 2; i <= 49; ++i)
    SitzungsAnsicht::eingabeWeiterleiten(*modell, Eingabe{Eingabeart::linksAb, 0.25, 0.75, 0, 0, {}});
  // 1 + 48 = 49 events so far, one short of the first summary.
  EXPECT_EQ(zaehlerzeilen(), 0);
  // Event number 50, with a kind outside the named ones and every field filled, so that a dropped
  // or altered field would show up in the comparison below.
  SitzungsAnsicht::eingabeWeiterleiten(*modell, Eingabe{static_cast<Eingabeart>(42), 0.1, 0.2, 3, 4, "x"});
  EXPECT_EQ(zaehlerzeilen(), 1);
  SitzungsAnsicht::eingabeWeiterleiten(*modell, Eingabe{Eingabeart::tasteAb, 0, 0, -1, 24, "a"});
  // Event 51 adds no summary line, which shows that the line belongs to the 50th event and not to
  // every event after it.
  EXPECT_EQ(zaehlerzeilen(), 1);
  for (int i = 52; i <= 100; ++i)
    SitzungsAnsicht::eingabeWeiterleiten(*modell, Eingabe{Eingabeart::bewegung, 0, 0, 0, 0, {}});
  EXPECT_EQ(zaehlerzeilen(), 2);
  EXPECT_EQ(wieOft(QStringLiteral("EINGABE erstes_ereignis kind=0 nx=0.5000 ny=0.5000")), 1);
  // The counter's tasteAb holds the 48 linksAb presses, so it stands for mouse buttons. With 51
  // moves that makes 99; the single key press is the remaining one in summe().
  EXPECT_EQ(modell->werte().lauf().eingabeZaehler.summe(), 100);
  EXPECT_EQ(modell->werte().lauf().eingabeZaehler.tasteAb, 48);
  // The unknown kind counts as a move and still goes to the core as it was.
  EXPECT_EQ(modell->werte().lauf().eingabeZaehler.bewegung, 51);
  ASSERT_EQ(kern().eingaben.size(), 100u);
  // Index 49 is the 50th event, the one with the unknown kind. The core gets 42 and not the move
  // it was counted as.
  EXPECT_EQ(kern().eingaben[49], (MitschreibenderKern::Ereignis{static_cast<Eingabeart>(42), 0.1, 0.2, 3, 4, "x"}));
  EXPECT_EQ(kern().eingaben[50], (MitschreibenderKern::Ereignis{Eingabeart::tasteAb, 0, 0, -1, 24, "a"}));

  // A new session starts counting afresh and reports its first event again.
  modell->setzeZielId(QStringLiteral("123456789"));
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("geheim"));
  // Starts the next session through trennen() and verbinden() instead of a script; target id and
  // secret are set beforehand.
  modell->trennen();
  modell->verbinden();
  SitzungsAnsicht::eingabeWeiterleiten(*modell, Eingabe{Eingabeart::bewegung, 0.5, 0.5, 0, 0, {}});
  // The log keeps the first session's lines, so the count rises to two, while summe() starts again
  // and stands at one.
  EXPECT_EQ(wieOft(QStringLiteral("EINGABE erstes_ereignis kind=0 nx=0.5000 ny=0.5000")), 2);
  EXPECT_EQ(modell->werte().lauf().eingabeZaehler.summe(), 1);
}

TEST_F(SitzungsTest, UebertragungslisteOeffnetSichBeiJedemEmpfang) {
  modell->probe(Probefall::datenkanal);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  auto* knopf = ansicht->werkzeuge()->uebertragungen();
  // With no entries the button is disabled, and its tooltip says why there is nothing to open.
  EXPECT_FALSE(knopf->isEnabled());
  EXPECT_EQ(knopf->toolTip(), QStringLiteral("Keine Übertragungen"));
  // Moves the clock on until the script delivers its first file, for at most ten seconds of its
  // time. The size is asserted afterwards because the wait can also end at that limit.
  wecker->vorrueckenBis([&] { return !modell->werte().uebertragungen().eintraege.empty(); }, 10s);
  ASSERT_EQ(modell->werte().uebertragungen().eintraege.size(), 1u);
  EXPECT_TRUE(knopf->offen());
  // Opened by the reception it takes no input: a popup would grab the keys typed for the host.
  EXPECT_EQ(knopf->liste()->windowType(), Qt::ToolTip);
  EXPECT_TRUE(knopf->liste()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(knopf->isEnabled());
  EXPECT_EQ(knopf->toolTip(), QStringLiteral("Übertragungen (1 laufen)"));
  // Opened by the user's click it is a popup, which Esc and a click outside close.
  knopf->setzeOffen(false);
  // Closed first, so the click opens the list anew and its window type changes from ToolTip to
  // Popup.
  knopf->click();
  EXPECT_TRUE(knopf->offen());
  EXPECT_EQ(knopf->liste()->windowType(), Qt::Popup);
  // The first file's progress does not open it again once closed; the next reception does.
  knopf->setzeOffen(false);
  // Waits for bytes to arrive on the first entry. Progress changes the entry but not the number of
  // entries, and the list must stay closed.
  wecker->vorrueckenBis([&] { return modell->werte().uebertragungen().eintraege.front().bytes > 0; }, 10s);
  EXPECT_FALSE(knopf->offen());
  wecker->vorrueckenBis([&] { return modell->werte().uebertragungen().eintraege.size() >= 2; }, 10s);
  ASSERT_GE(modell->werte().uebertragungen().eintraege.size(), 2u);
  EXPECT_TRUE(knopf->offen());
  EXPECT_EQ(knopf->liste()->windowType(), Qt::ToolTip);
  // Gives the script time to finish its transfers. The title then changes from the number still
  // running to the total number of entries.
  wecker->vorruecken(20s);
  const auto n = modell->werte().uebertragungen().eintraege.size();
  EXPECT_EQ(knopf->toolTip(), QStringLiteral("Übertragungen (%1)").arg(n));

  // Rows, newest first: the refused one on top, the received file with its link at the bottom.
  const auto zeilen = knopf->liste()->zeilen();
  ASSERT_EQ(zeilen.size(), n);
  // The model appends new entries at the back and the list shows them in reverse, so the first row
  // matches the last entry.
  EXPECT_EQ(zeilen.front()->uebertragung().id, modell->werte().uebertragungen().eintraege.back().id);
  const Uebertragungszeile* empfangen = zeilen.back();
  EXPECT_EQ(empfangen->uebertragung().phase, Dateiphase::empfangen);
  EXPECT_FALSE(kind<QPushButton>(empfangen, QStringLiteral("imFinderZeigen"))->isHidden());
  EXPECT_EQ(kind<QLabel>(empfangen, QStringLiteral("zusatz"))->text(), empfangen->uebertragung().zusatz());
  EXPECT_TRUE(kind<QProgressBar>(empfangen, QStringLiteral("fortschritt"))->isHidden());
  // A refused file has nothing on disk to show, so its row offers no link and carries the warning
  // symbol.
  for (const auto* z : zeilen) {
    if (z->uebertragung().phase != Dateiphase::abgelehnt) continue;
    EXPECT_EQ(Uebertragungszeile::phasensymbol(z->uebertragung()), QStringLiteral("exclamationmark.triangle"));
    EXPECT_TRUE(kind<QPushButton>(z, QStringLiteral("imFinderZeigen"))->isHidden());
  }

  // The next admitted session empties the list; its first transfer opens it again.
  modell->probe(Probefall::datenkanal);
  // Starting the script does not clear the old entries; that happens only when the new session
  // reaches verbunden, as the next two lines check.
  EXPECT_FALSE(modell->werte().uebertragungen().eintraege.empty());
  wecker->vorrueckenBis([&] { return modell->werte().zustand() == Sitzungszustand::verbunden; }, 20s);
  EXPECT_TRUE(modell->werte().uebertragungen().eintraege.empty());
  wecker->vorrueckenBis([&] { return !modell->werte().uebertragungen().eintraege.empty(); }, 20s);
  EXPECT_TRUE(knopf->offen());
}

TEST(UebertragungszeileTest, SymboleUndFortschrittsanteil) {
  Uebertragung u;
  u.richtung = Uebertragungsrichtung::versand;
  u.phase = Dateiphase::fortschritt;
  // More bytes than the announced total: 300 of 200 would be 1.5, but the share is capped at 1.0.
  u.bytes = 300;
  u.gesamt = 200;
  EXPECT_EQ(Uebertragungszeile::richtungssymbol(u), QStringLiteral("arrow.up"));
  EXPECT_EQ(Uebertragungszeile::phasensymbol(u), QStringLiteral("arrow.down.circle"));
  EXPECT_EQ(Uebertragungszeile::anteil(u), 1.0);
  // With an unknown total there is no share at all, which differs from a share of 0 and avoids
  // dividing by zero.
  u.gesamt = 0;
  EXPECT_EQ(Uebertragungszeile::anteil(u), std::nullopt);
  u.phase = Dateiphase::gesendet;
  EXPECT_EQ(Uebertragungszeile::phasensymbol(u), QStringLiteral("checkmark.circle"));
  Empfangsliste liste;
  EXPECT_EQ(UebertragungenKnopf::titel(liste), QStringLiteral("Keine Übertragungen"));
  liste.eintraege = {u, u, u};
  EXPECT_EQ(UebertragungenKnopf::titel(liste), QStringLiteral("Übertragungen (3)"));
  // beginnt counts as running and gesendet does not. As soon as one entry runs, the title gives
  // the running ones, 1, and not all 3.
  liste.eintraege[1].phase = Dateiphase::beginnt;
  EXPECT_EQ(UebertragungenKnopf::titel(liste), QStringLiteral("Übertragungen (1 laufen)"));
}

TEST(SitzungswerkzeugeText, BreitenschwelleZwischenablagehilfeUndWeg) {
  // The limit is 1200 times the factor, so 1680 at 1.4. 1199.5 is still narrow, so the width is
  // not rounded up. At 1.0004 the product is 1200.48, yet 1200 counts as wide, so a tiny excess in
  // the factor must not move the limit.
  struct Fall {
    double breite, faktor;
    bool breit;
  } faelle[] = {{1199.5, 1, false}, {1200, 1, true}, {1679, 1.4, false}, {1680, 1.4, true}, {1200, 1.0004, true}};
  for (const Fall& f : faelle) EXPECT_EQ(Sitzungswerkzeuge::istBreit(f.breite, f.faktor), f.breit) << f.breite;

  EXPECT_EQ(Sitzungswerkzeuge::zwischenablageHilfe(true, {}, {}), QStringLiteral("Zwischenablage wird abgeglichen."));
  // A known reason is put into words for the user. The unknown xyz below passes through as it is,
  // and the last transfer follows as a sentence of its own.
  EXPECT_EQ(Sitzungswerkzeuge::zwischenablageHilfe(false, QStringLiteral("unbeaufsichtigt"), {}),
            QStringLiteral("Zwischenablage wird nicht abgeglichen — eigenes Gerät (festes Passwort)."));
  EXPECT_EQ(Sitzungswerkzeuge::zwischenablageHilfe(true, QStringLiteral("xyz"), QStringLiteral("Zuletzt x, 3 Byte")),
            QStringLiteral("Zwischenablage wird abgeglichen — xyz. Zuletzt x, 3 Byte."));
  // Without a path there is only a dash, even with the flag set. Otherwise the flag chooses
  // between direct and relay, and the path's own name stands in brackets.
  EXPECT_EQ(Statuskapsel::wegtext({}, true), QStringLiteral("—"));
  EXPECT_EQ(Statuskapsel::wegtext(QStringLiteral("host"), false), QStringLiteral("direkt (host)"));
  EXPECT_EQ(Statuskapsel::wegtext(QStringLiteral("relay"), true), QStringLiteral("über Relay (relay)"));
}

TEST_F(SitzungsTest, LeistenbeschriftungenSchaltenUndTrennen) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  // The tools are built without the view, at a width of 1000 and so below the limit of 1200: short
  // labels first, long ones after setzeBreite().
  Sitzungswerkzeuge w(*modell, 1000);
  auto* ablage = kind<QToolButton>(&w, QStringLiteral("zwischenablage"));
  EXPECT_EQ(ablage->accessibleName(), QStringLiteral("Ablage"));
  EXPECT_EQ(kind<QToolButton>(&w, QStringLiteral("datei"))->accessibleName(), QStringLiteral("Datei"));
  EXPECT_EQ(w.uebertragungen()->accessibleName(), QStringLiteral("Keine Übertragungen"));
  w.setzeBreite(1200);
  EXPECT_EQ(ablage->accessibleName(), QStringLiteral("Zwischenablage"));
  EXPECT_EQ(kind<QToolButton>(&w, QStringLiteral("datei"))->accessibleName(), QStringLiteral("Datei senden"));
  EXPECT_EQ(w.uebertragungen()->accessibleName(), QStringLiteral("Übertragungen"));
  EXPECT_EQ(kind<QToolButton>(&w, QStringLiteral("trennen"))->accessibleName(), QStringLiteral("Trennen"));

  EXPECT_EQ(kind<QWidget>(&w, QStringLiteral("weg"))->accessibleName(), QStringLiteral("Weg, direkt (srflx)"));
  // Skips the tooltip's first line and compares everything after it.
  EXPECT_EQ(kind<QWidget>(&w, QStringLiteral("sicherheit"))->toolTip().section(u'\n', 1),
            QStringLiteral("neue Gegenstelle"));

  // Read before the click, so the test holds whichever way the clipboard switch starts.
  const bool vorher = modell->werte().zwischenablage().an;
  ablage->click();
  EXPECT_EQ(modell->werte().zwischenablage().an, !vorher);
  EXPECT_EQ(ablage->isChecked(), !vorher);
  // The text up to "nicht abgeglichen" is 37 characters long, so 40 are enough to tell on from
  // off. The rest is left open, because the real tooltip may end with the last transfer.
  EXPECT_EQ(ablage->toolTip().left(40),
            Sitzungswerkzeuge::zwischenablageHilfe(!vorher, QStringLiteral("flag"), {}).left(40));
  // The log names the state after the click: a switch that was on writes aus.
  EXPECT_TRUE(geloggt(QStringLiteral("ZWISCHENABLAGE umschalten=") +
                      (vorher ? QStringLiteral("aus") : QStringLiteral("an")) + QStringLiteral(" quelle=schalter")));

  kind<QToolButton>(&w, QStringLiteral("trennen"))->click();
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::getrennt);
  EXPECT_TRUE(geloggt(QStringLiteral("APP getrennt")));
}

TEST_F(SitzungsTest, EineGewaehlteDateiWirdGesendetUndOeffnetDieListe) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  Sitzungswerkzeuge w(*modell, 1000);
  int gefragt = 0;
  // Replaces the file dialog. An empty result stands for a cancelled choice, after which nothing
  // is sent and the list stays closed.
  w.setzeDateiwahl([&](QWidget*) -> std::optional<QUrl> {
    ++gefragt;
    return std::nullopt;
  });
  kind<QToolButton>(&w, QStringLiteral("datei"))->click();
  EXPECT_EQ(gefragt, 1);
  EXPECT_FALSE(w.uebertragungen()->offen());

  const QString pfad = ordner.filePath(QStringLiteral("brief.txt"));
  // The second picker returns a local file. The log carries only the file's name, not its path.
  w.setzeDateiwahl([&](QWidget*) { return std::optional(QUrl::fromLocalFile(pfad)); });
  kind<QToolButton>(&w, QStringLiteral("datei"))->click();
  EXPECT_TRUE(geloggt(QStringLiteral("DATEI senden=ja name=brief.txt bytes=0")));
  EXPECT_EQ(modell->werte().uebertragungen().eintraege.size(), 1u);
  EXPECT_TRUE(w.uebertragungen()->offen());

  // Without a session the model refuses the file; the list opens anyway.
  w.uebertragungen()->setzeOffen(false);
  modell->trennen();
  kind<QToolButton>(&w, QStringLiteral("datei"))->click();
  EXPECT_TRUE(geloggt(QStringLiteral("DATEI senden=nein grund=nicht_angenommen name=brief.txt")));
  EXPECT_TRUE(w.uebertragungen()->offen());
  // The dummy's sending script of the accepted file runs out.
  wecker->vorruecken(2s);
}

// Tests the input surface without model or core: whatever it reports lands in ereignisse, in
// order.
class FlaechenTest : public ::testing::Test {
 protected:
  // Declared before flaeche and so destroyed after it, because the surface's callback writes into
  // this list.
  std::vector<Eingabe> ereignisse;
  std::unique_ptr<EingabeFlaeche> flaeche;
  void SetUp() override {
    // Qt needs its application object before the first widget is constructed.
    qtAnwendung();
    // The picture size is given up front. Of the three callbacks only the first is recorded; the
    // other two are accepted and ignored.
    flaeche = std::make_unique<EingabeFlaeche>(
        QSizeF(1920, 1080), [this](const Eingabe& e) { ereignisse.push_back(e); }, [](bool) {},
        [](QSizeF, QSizeF, QSizeF) {});
    // A square surface with a 16:9 picture leaves bars above and below: the picture covers y from
    // 218.75 to 781.25, which the mouse tests build on.
    flaeche->resize(1000, 1000);
  }
  // knopf is the button that changed and gehalten the set held after the event, so a press
  // includes its button and a release does not. sendEvent delivers directly; ereignisse is
  // complete on return.
  void maus(QEvent::Type typ, QPointF wo, Qt::MouseButton knopf, Qt::MouseButtons gehalten) {
    QMouseEvent e(typ, wo, flaeche->mapToGlobal(wo), knopf, gehalten, Qt::NoModifier);
    QCoreApplication::sendEvent(flaeche.get(), &e);
  }
  void taste(QEvent::Type typ, int key, Qt::KeyboardModifiers m, const QString& text) {
    QKeyEvent e(typ, key, m, text);
    QCoreApplication::sendEvent(flaeche.get(), &e);
  }
};

TEST_F(FlaechenTest, BildWirdMittigMitBalkenEingepasst) {
  // The width limits the scale: 1000 / 1920 × 1080 gives a height of 562.5, and half of the
  // remaining 437.5 is the offset of 218.75. In the next case the height limits it, and 80 spare
  // pixels become 40 on each side.
  EXPECT_EQ(EingabeFlaeche::bildrechteck(QSizeF(1000, 1000), QSizeF(1920, 1080)), QRectF(0, 218.75, 1000, 562.5));
  EXPECT_EQ(EingabeFlaeche::bildrechteck(QSizeF(2000, 1080), QSizeF(1920, 1080)), QRectF(40, 0, 1920, 1080));
  // While no picture size is known, the whole surface counts as the picture.
  EXPECT_EQ(EingabeFlaeche::bildrechteck(QSizeF(800, 600), std::nullopt), QRectF(0, 0, 800, 600));
  EXPECT_TRUE(EingabeFlaeche::bildrechteck(QSizeF(0, 600), QSizeF(1920, 1080)).isEmpty());
}

TEST_F(FlaechenTest, MausereignisseImBildUndGehalteneTastenBegrenzt) {
  // The middle of the surface is the middle of the picture: (500 − 218.75) / 562.5 = 0.5.
  maus(QEvent::MouseMove, QPointF(500, 500), Qt::NoButton, Qt::NoButton);
  // A press on the bar above the picture is neither reported nor held.
  maus(QEvent::MouseButtonPress, QPointF(500, 100), Qt::LeftButton, Qt::LeftButton);
  maus(QEvent::MouseMove, QPointF(500, 100), Qt::NoButton, Qt::LeftButton);
  maus(QEvent::MouseButtonRelease, QPointF(500, 100), Qt::LeftButton, Qt::NoButton);
  // A press inside holds the button: moves and the release outside are clamped.
  maus(QEvent::MouseButtonPress, QPointF(250, 781.25), Qt::RightButton, Qt::RightButton);
  // The press before it lies exactly on the lower edge, 781.25, and still counts as inside with y
  // = 1.0. This point is left of and below the picture, so it is reported as 0.0 and 1.0.
  maus(QEvent::MouseMove, QPointF(-50, 900), Qt::NoButton, Qt::RightButton);
  maus(QEvent::MouseButtonRelease, QPointF(-50, 900), Qt::RightButton, Qt::NoButton);
  // The middle button is not passed on, not even inside the picture, so the expected list ends
  // with the right button's release.
  maus(QEvent::MouseButtonPress, QPointF(500, 500), Qt::MiddleButton, Qt::MiddleButton);
  const std::vector<Eingabe> erwartet{{Eingabeart::bewegung, 0.5, 0.5, 0, 0, {}},
                                      {Eingabeart::rechtsAb, 0.25, 1.0, 0, 0, {}},
                                      {Eingabeart::bewegung, 0.0, 1.0, 0, 0, {}},
                                      {Eingabeart::rechtsAuf, 0.0, 1.0, 0, 0, {}}};
  EXPECT_EQ(ereignisse, erwartet);
}

TEST_F(FlaechenTest, TastenTragenCodeMaskeUndText) {
  taste(QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier, QStringLiteral("a"));
  taste(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("\r"));
  taste(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier, QString());
  taste(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, QString());
  taste(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString());  // a modifier alone: nothing
  ASSERT_EQ(ereignisse.size(), 4u);
  // A key with a character travels as code -1 plus its text. The mask is 1 for Shift, 2 for
  // Control, 4 for Alt and 24 for Meta, and these add up: Shift with Control gives 3 in the next
  // line.
  EXPECT_EQ(ereignisse[0], (Eingabe{Eingabeart::tasteAb, 0, 0, -1, 24, "a"}));
  EXPECT_EQ(ereignisse[1], (Eingabe{Eingabeart::tasteAb, 0, 0, 36, 3, {}}));  // travels by its key code
  EXPECT_EQ(ereignisse[2], (Eingabe{Eingabeart::tasteAb, 0, 0, 123, 4, {}}));
  EXPECT_EQ(ereignisse[3], (Eingabe{Eingabeart::tasteAb, 0, 0, 48, 1, {}}));  // Shift+Tab: Tab with Shift
}

// What a key sends as its characters: never a control character, and the private-use character
// of a key that has none.
TEST_F(FlaechenTest, Tastenzeichen) {
  struct Fall {
    int key;
    Qt::KeyboardModifiers m;
    QString text, soll;
  };
  const QString ohne;
  // With Control held, Qt delivers a control character as text, so the letter is taken from the
  // key, and Shift decides its case. The function keys run on in sequence: F1 is 0xF704, F5 four
  // higher at 0xF708, F12 eleven higher at 0xF70F.
  const std::vector<Fall> faelle{
      {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), QStringLiteral("c")},
      {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x14"), QStringLiteral("T")},
      {Qt::Key_BracketLeft, Qt::ControlModifier, QStringLiteral("\x1b"), QStringLiteral("[")},
      {Qt::Key_Space, Qt::ControlModifier, QString(QChar(0)), QStringLiteral(" ")},
      {Qt::Key_Adiaeresis, Qt::ShiftModifier, QStringLiteral("Ä"), QStringLiteral("Ä")},
      {Qt::Key_Ntilde, Qt::NoModifier, QStringLiteral("ñ"), QStringLiteral("ñ")},
      {0x20AC, Qt::NoModifier, QStringLiteral("€"), QStringLiteral("€")},
      {Qt::Key_F1, Qt::NoModifier, ohne, QString(QChar(0xF704))},
      {Qt::Key_F5, Qt::ShiftModifier, ohne, QString(QChar(0xF708))},
      {Qt::Key_F12, Qt::NoModifier, ohne, QString(QChar(0xF70F))},
      {Qt::Key_Insert, Qt::NoModifier, ohne, QString(QChar(0xF727))},
      {Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"), QString(QChar(0xF728))},
      {Qt::Key_Home, Qt::NoModifier, ohne, QString(QChar(0xF729))},
      {Qt::Key_End, Qt::NoModifier, ohne, QString(QChar(0xF72B))},
      {Qt::Key_PageUp, Qt::NoModifier, ohne, QString(QChar(0xF72C))},
      {Qt::Key_PageDown, Qt::NoModifier, ohne, QString(QChar(0xF72D))},
      {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), ohne},  // travels as its key code
  };
  for (const Fall& f : faelle) EXPECT_EQ(EingabeFlaeche::tastentext(f.key, f.m, f.text), f.soll) << f.key;
}

// A key goes up with what it went down with (Shift let go first changes nothing); repeated
// presses are sent, their releases not; losing the focus releases every key still held.
TEST_F(FlaechenTest, TastenGehenHochWieSieRuntergingen) {
  // Press and release share key and scan code 57 but differ in modifiers and text. The release
  // must still carry mask 1 and the capital letter.
  QKeyEvent ab(QEvent::KeyPress, Qt::Key_Ntilde, Qt::ShiftModifier, 57, 0, 0, QStringLiteral("Ñ"));
  QCoreApplication::sendEvent(flaeche.get(), &ab);
  QKeyEvent auf(QEvent::KeyRelease, Qt::Key_Ntilde, Qt::NoModifier, 57, 0, 0, QStringLiteral("ñ"));
  QCoreApplication::sendEvent(flaeche.get(), &auf);
  taste(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  // The final argument marks an auto-repeat. Were this release sent, the host would see X go up
  // while it is still held.
  QKeyEvent wiederholt_auf(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
  QCoreApplication::sendEvent(flaeche.get(), &wiederholt_auf);
  QKeyEvent wiederholt_ab(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
  QCoreApplication::sendEvent(flaeche.get(), &wiederholt_ab);
  // X and C both come without a scan code and are held together, so the two must still be told
  // apart when the focus is lost.
  taste(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
  QFocusEvent weg(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(flaeche.get(), &weg);
  QFocusEvent nochmal(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(flaeche.get(), &nochmal);  // nothing is held any more
  const std::vector<Eingabe> soll{{Eingabeart::tasteAb, 0, 0, -1, 1, "Ñ"}, {Eingabeart::tasteAuf, 0, 0, -1, 1, "Ñ"},
                                  {Eingabeart::tasteAb, 0, 0, -1, 0, "x"}, {Eingabeart::tasteAb, 0, 0, -1, 0, "x"},
                                  {Eingabeart::tasteAb, 0, 0, -1, 2, "c"}, {Eingabeart::tasteAuf, 0, 0, -1, 2, "c"},
                                  {Eingabeart::tasteAuf, 0, 0, -1, 0, "x"}};
  // Must hold before the comparisons below, which step four elements into both lists.
  ASSERT_EQ(ereignisse.size(), soll.size());
  // The order in which held keys are released is not part of the contract.
  EXPECT_TRUE(std::is_permutation(ereignisse.begin() + 4, ereignisse.end(), soll.begin() + 4));
  // The first four events, Ñ down and up and X down twice, have a fixed order. Only the last three
  // may be permuted.
  EXPECT_TRUE(std::equal(soll.begin(), soll.begin() + 4, ereignisse.begin()));
}

TEST_F(FlaechenTest, RollweitenUndDerRueckrufvertrag) {
  // Coarse wheels pass whole steps on, and even half a step becomes 1 so that it is not lost.
  // Precise devices are scaled down: 25 becomes 3, and a small movement of 4 becomes 0.
  struct Fall {
    double delta;
    bool praezise;
    std::int32_t weite;
  } faelle[] = {{1, false, 1}, {-2, false, -2}, {25, true, 3}, {-25, true, -3}, {4, true, 0}, {0.5, false, 1}};
  for (const Fall& f : faelle) EXPECT_EQ(EingabeFlaeche::rollweite(f.delta, f.praezise), f.weite) << f.delta;

  // Qt counts 120 units for a wheel notch, so -240 without a pixel delta is two steps, reported as
  // -2 at the pointer's place in the picture.
  QWheelEvent rad(QPointF(500, 500), flaeche->mapToGlobal(QPointF(500, 500)), QPoint(0, 0), QPoint(0, -240),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(flaeche.get(), &rad);
  ASSERT_EQ(ereignisse.size(), 1u);
  EXPECT_EQ(ereignisse[0], (Eingabe{Eingabeart::rad, 0.5, 0.5, -2, 0, {}}));
}

// In the session window Tab and Shift+Tab, and a key the window has a shortcut for, go to the
// remote side; the focus stays on the picture.
TEST_F(SitzungsTest, TabUndKuerzelBleibenBeimBild) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  int ausgeloest = 0;
  // A shortcut that would normally consume Ctrl+W. Its counter has to stay at 0, while the key
  // still reaches the core.
  auto* kuerzel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), ansicht.get());
  QObject::connect(kuerzel, &QShortcut::activated, [&] { ++ausgeloest; });
  ansicht->show();
  QApplication::setActiveWindow(ansicht.get());
  // Keyboard focus exists only in an active window, so everything below depends on this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(ansicht.get()));
  auto* flaeche = kind<EingabeFlaeche>(ansicht.get(), QStringLiteral("eingabeFlaeche"));
  ASSERT_EQ(QApplication::focusWidget(), flaeche);
  // Drops whatever showing and activating the window may have recorded, so that only the four key
  // clicks are compared.
  kern().eingaben.clear();
  QTest::keyClick(flaeche, Qt::Key_Tab);
  QTest::keyClick(flaeche, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(flaeche, Qt::Key_Space);
  QTest::keyClick(flaeche, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), flaeche);
  EXPECT_EQ(ausgeloest, 0);
  std::vector<std::pair<std::int32_t, std::int32_t>> tasten;  // key code and mask of each press
  std::vector<QByteArray> texte;
  // keyClick sends a press and a release; only the presses are collected.
  for (const auto& e : kern().eingaben)
    if (e.art == Eingabeart::tasteAb) {
      tasten.emplace_back(e.i1, e.i2);
      texte.push_back(e.text);
    }
  // Tab and Shift+Tab travel by key code 48 with masks 0 and 1. Space and Ctrl+W go as text with
  // code -1, and Ctrl+W keeps mask 2 with the plain letter w.
  EXPECT_EQ(tasten, (std::vector<std::pair<std::int32_t, std::int32_t>>{{48, 0}, {48, 1}, {-1, 0}, {-1, 2}}));
  EXPECT_EQ(texte.back(), QByteArray("w"));
}

TEST_F(SitzungsTest, MasseWerdenJeFlaechengroesseEinmalProtokolliert) {
  modell->probe(Probefall::ablauf);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  machen();
  ansicht->resize(1000, 800);
  ansicht->show();
  // Counts the measurement lines in the whole log, so each new size must raise the number by
  // exactly one.
  auto messzeilen = [&] {
    int n = 0;
    for (const auto& z : modell->protokollbuch().protokoll()) n += z.text.startsWith(u"EINGABE fenster=") ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(laufenBis([&] { return messzeilen() == 1; }, 2s));
  // Keeps running a little longer, so that a repeated line for the same size would have time to
  // appear.
  laufenFuer(50ms);
  EXPECT_EQ(messzeilen(), 1);
  ansicht->resize(1200, 900);
  EXPECT_TRUE(laufenBis([&] { return messzeilen() == 2; }, 2s));
  // The host's screen changed its size: the same surface maps clicks onto another picture.
  kern().ziel(Kernereignis{Kernereignis::Geometrie{1280, 1024}});
  // The surface kept its size and only the picture changed, yet a new line is due, because the
  // mapping of clicks depends on both.
  ASSERT_TRUE(laufenBis([&] { return messzeilen() == 3; }, 2s));
  QString letzte;
  // Runs through without stopping, so the newest matching line is left at the end.
  for (const auto& z : modell->protokollbuch().protokoll())
    if (z.text.startsWith(u"EINGABE fenster=")) letzte = z.text;
  // The spaces around the size keep a longer number from matching.
  EXPECT_TRUE(letzte.contains(u" bild=1280x1024 ")) << letzte.toStdString();
}

}  // namespace
