/*
 * Checks what the host's session window shows while the core reports. The tests push states, log
 * lines and path, security and file events through a hand-driven core into the model, and the
 * window takes over what the model already knows when it is made and follows later changes. A test
 * first brings a session to connected, then makes the window, then reads labels back by object
 * name. Both orders occur on purpose: some events come before the window exists, others while it
 * is shown.
 */
#include "host/hostansicht.hpp"

#include "host/freigabekopf.hpp"
#include "sitzung/freigabeblatt.hpp"
#include "sitzung/sicherheitsfeld.hpp"
#include "sitzung/sitzungswerkzeuge.hpp"
#include "sitzung/uebertragungenknopf.hpp"

#include "hostbuehne.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

using namespace telvarin::ansichten;
using namespace telvarin::kern;

namespace {

// Log lines are a channel of their own: the window's rows for picture and input change on the
// wording of such lines, so the tests pass them as the core would print them.
Kernereignis zeile(const char* text) { return {Kernereignis::Zeile{QString::fromUtf8(text)}}; }
// The size is the same for every event, so tests tell receptions apart by name and phase alone.
Kernereignis datei(Dateiphase phase, const char* name) {
  Dateiereignis e;
  e.phase = phase;
  e.name = QString::fromUtf8(name);
  e.gesamt = 10;
  return {Kernereignis::Datei{e}};
}

TEST(HostAnsichtTexte, WegZwischenablageUndUebertragungstexte) {
  // Without a kind of path there is nothing to name, so the dash wins even though the relay flag
  // is set.
  EXPECT_EQ(HostAnsicht::wegText(QString(), true), QStringLiteral("—"));
  EXPECT_EQ(HostAnsicht::wegText(QStringLiteral("srflx"), false), QStringLiteral("direkt (srflx)"));
  EXPECT_EQ(HostAnsicht::wegText(QStringLiteral("relay"), true), QStringLiteral("über Relay (relay)"));

  // The text is put together from state, cause and last transfer, and missing parts take their
  // separators with them. The known cause "flag" is put into words, while an unknown one such as
  // "neu_code" appears as it came.
  EXPECT_EQ(HostAnsicht::zwischenablageText(true, QStringLiteral("flag"), QStringLiteral("Zuletzt x, 3 Byte")),
            QStringLiteral("wird abgeglichen — hier umgeschaltet. Zuletzt x, 3 Byte"));
  EXPECT_EQ(HostAnsicht::zwischenablageText(false, QStringLiteral("neu_code"), QString()),
            QStringLiteral("wird nicht abgeglichen — neu_code"));
  EXPECT_EQ(HostAnsicht::zwischenablageText(false, QString(), QString()), QStringLiteral("wird nicht abgeglichen"));

  // The core's display report in words; a report without a size shows no row.
  const std::pair<const char*, const char*> bildschirme[] = {
      {"punkte=1920x1080 modus_punkte=1920x1080 pixel=1920x1080 faktor=1.00 quellen_einig=ja", "1920 × 1080 Pixel"},
      {"punkte=1440x900 modus_punkte=1440x900 pixel=2880x1800 faktor=2.00 quellen_einig=ja",
       "2880 × 1800 Pixel (1440 × 900 Punkte)"},
      {"id=1 1920x1080 @ 0,0", "1920 × 1080 Pixel"},
      {"skala=1", ""},
      {"", ""},
  };
  // The pixel size is what counts; points follow in brackets only when they differ, as with 2880 ×
  // 1800 pixels on 1440 × 900 points. A report with a bare size and no key works too.
  for (const auto& [bericht, text] : bildschirme)
    EXPECT_EQ(HostAnsicht::bildschirmText(QString::fromUtf8(bericht)), QString::fromUtf8(text)) << bericht;

  Empfangsliste liste;
  EXPECT_EQ(HostAnsicht::uebertragungenTitel(liste), QStringLiteral("Keine Übertragungen"));
  // Each name is taken in twice, the second time as received. The title counts three and not six,
  // so the second report updates the entry of the first.
  for (const char* n : {"a", "b", "c"}) {
    Dateiereignis e;
    e.name = QString::fromLatin1(n);
    liste.aufnehmen(e);
    e.phase = Dateiphase::empfangen;
    liste.aufnehmen(e);
  }
  EXPECT_EQ(HostAnsicht::uebertragungenTitel(liste), QStringLiteral("Übertragungen (3)"));
  // A single running entry changes the title from the total to the number still running: 1, not 3.
  liste.eintraege[1].phase = Dateiphase::fortschritt;
  EXPECT_EQ(HostAnsicht::uebertragungenTitel(liste), QStringLiteral("Übertragungen (1 laufen)"));
}

class VerbundenTest : public HostBuehne {
 protected:
  // Not owned here, and replaced by each verbunden(); null before the first call.
  Handkern* kern = nullptr;
  // Members of this class are destroyed before those of the base, so the window goes before the
  // model it was built on.
  std::unique_ptr<HostAnsicht> ansicht;

  // A host session that a viewer joined; von empty: the ring carried no number.
  void verbunden(Zugangsart art = Zugangsart::einmalcode, const char* von = "555666777") {
    // The old window refers to the old model, so it has to go before the stage is set up anew.
    ansicht.reset();
    kern = &mitHandkern(art);
    kern->zugangsdatei = true;  // a fixed password is set: every kind admits
    // This is what makes the model open a session at the core; before it there is no event target
    // to report to.
    modell->wartenBeginnen();
    melde({Kernereignis::Zustand{Sitzungszustand::wartet}});
    // The ring is the only carrier of the caller's number, so leaving it out gives a connected
    // session with an unknown peer. Passing a null pointer is not allowed, as the first character
    // is read.
    if (*von) melde({Kernereignis::Klingel{QString::fromLatin1(von), QStringLiteral("code")}});
    melde({Kernereignis::Zustand{Sitzungszustand::prueftZugang}});
    melde({Kernereignis::Zustand{Sitzungszustand::verbunden}});
  }
  void zeigen() {
    ansicht = std::make_unique<HostAnsicht>(*modell);
    ansicht->resize(1000, 800);
    ansicht->show();
  }
  // Reports to the newest session. With none opened, the index wraps round and the core's at()
  // throws instead of reaching a wrong target.
  void melde(Kernereignis e) { kern->melde(kern->aufrufe.size() - 1, std::move(e)); }
  // Rows are found by a fixed prefix and the row's name, so "Weg" reads the label "angabeWeg".
  // Renaming an object in the window breaks these lookups.
  QString wert(const char* zeile) {
    return kind<QLabel>(*ansicht, QStringLiteral("angabe") + QString::fromLatin1(zeile)).text();
  }
  // Reads the name of the symbol from the label's dynamic property, since the drawn character
  // would not say which symbol was meant.
  QString symbol(const char* zeile) {
    return kind<QLabel>(*ansicht, QStringLiteral("symbol") + QString::fromLatin1(zeile)).property("symbol").toString();
  }
  // Qt calls a widget visible only when all its ancestors are shown too, so this needs zeigen()
  // first.
  bool sichtbar(const QString& name) { return kind(*ansicht, name).isVisible(); }
  QString karte(const char* teil) { return kind<QLabel>(*ansicht, QString::fromLatin1(teil)).text(); }
};

TEST_F(VerbundenTest, KarteNenntDieGegenstelleNachGespeichertemNamenDannNummerDannErsatz) {
  verbunden(Zugangsart::einmalcode, "123456789");
  // Renamed before the window exists: the card must pick up the stored name as it is built.
  modell->geraete().umbenennen(QStringLiteral("123456789"), QStringLiteral("Werkstatt"));
  zeigen();
  EXPECT_EQ(karte("karteTitel"), QStringLiteral("Werkstatt ist verbunden"));

  // The new setup no longer knows the name, so the card falls back to the number, grouped in
  // threes.
  verbunden(Zugangsart::einmalcode, "123456789");
  zeigen();
  EXPECT_EQ(karte("karteTitel"), QStringLiteral("123 456 789 ist verbunden"));

  verbunden(Zugangsart::einmalcode, "");
  // Makes sure the last case really tests the substitute wording and not a number left from the
  // rounds before.
  ASSERT_TRUE(modell->zielId().isEmpty());
  zeigen();
  EXPECT_EQ(karte("karteTitel"), QStringLiteral("Die Gegenstelle ist verbunden"));
}

TEST_F(VerbundenTest, KopfsatzFolgtDerZugangsart) {
  // With both kinds the sentence has to join two lifetimes: the session's password ends with the
  // session, the fixed one outlasts it.
  struct Fall {
    Zugangsart art;
    const char* satz;
  };
  for (const Fall& f :
       {Fall{Zugangsart::festesPasswort, "Das feste Passwort gilt weiter."},
        Fall{Zugangsart::einmalcode, "Das Passwort dieser Sitzung gilt, bis Du trennst."},
        Fall{Zugangsart::beides, "Das Passwort dieser Sitzung gilt, bis Du trennst, das feste weiter."}}) {
    // Each access kind needs a whole new session, as it is handed over when the stage is set up.
    verbunden(f.art);
    zeigen();
    EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("sitzungSatz")).text(), QString::fromUtf8(f.satz));
    EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("sitzungLaeuft")).text(), QStringLiteral("Sitzung läuft"));
    EXPECT_TRUE(ansicht->findChild<FreigabeKopf*>());
  }
}

TEST_F(VerbundenTest, ZeilenFolgenDenBerichtenDesKerns) {
  verbunden();
  zeigen();
  EXPECT_EQ(wert("Zustand"), QStringLiteral("Verbunden"));
  EXPECT_EQ(wert("Bild"), QStringLiteral("noch nicht"));
  EXPECT_EQ(karte("karteSatz"), QStringLiteral("Verbunden — der Bildstrom läuft noch nicht."));
  EXPECT_EQ(wert("Eingaben"), QStringLiteral("—"));
  EXPECT_EQ(wert("Weg"), QStringLiteral("—"));
  EXPECT_EQ(symbol("Weg"), QStringLiteral("arrow.left.arrow.right"));
  EXPECT_EQ(wert("Uebertragungen"), QStringLiteral("Keine Übertragungen"));
  // Six rows, five dividers: the figure rows wait for their reports.
  for (const char* z : {"Injektionsflaeche", "BilanzMaus", "BilanzTastatur"}) {
    EXPECT_FALSE(sichtbar(QStringLiteral("zeile") + QString::fromLatin1(z)));
    EXPECT_FALSE(sichtbar(QStringLiteral("trenner") + QString::fromLatin1(z)));
  }
  // The first row has nothing above it to be divided from, so its divider must not exist at all,
  // whereas those of the waiting rows exist but are hidden.
  EXPECT_FALSE(ansicht->findChild<QWidget*>(QStringLiteral("trennerZustand")));

  // The path stands, but only a frame that went out makes the picture "go out"; a desktop that gives
  // none is named in the row and the band until one comes.
  melde(zeile("BITRATE-START kbps=4000 rolle=host"));
  EXPECT_EQ(wert("Bild"), QStringLiteral("noch nicht"));
  auto* band = ansicht->findChild<QLabel*>(QStringLiteral("unterbrechungsBand"));
  ASSERT_TRUE(band);
  melde(zeile("BILD-FEHLT am=host desktop=kde seit_s=5 — KDE Plasma liefert kein Bild dieses Bildschirms"));
  // The row names the cause, the card keeps its general sentence, and the band shows only the part
  // of the log line after the dash, without the fields meant for machines.
  EXPECT_EQ(wert("Bild"), QStringLiteral("kommt nicht vom Desktop"));
  EXPECT_EQ(karte("karteSatz"), QStringLiteral("Verbunden — der Bildstrom läuft noch nicht."));
  EXPECT_TRUE(sichtbar(QStringLiteral("unterbrechungsBand")));
  EXPECT_EQ(band->text(), QStringLiteral("KDE Plasma liefert kein Bild dieses Bildschirms"));
  // One frame that went out is enough to clear the failure everywhere: row, band and card change
  // together.
  melde(zeile("BILD-HINAUS nach_ms=6000"));
  EXPECT_EQ(wert("Bild"), QStringLiteral("geht hinaus"));
  EXPECT_FALSE(sichtbar(QStringLiteral("unterbrechungsBand")));
  EXPECT_EQ(karte("karteSatz"), QStringLiteral("Sieht diesen Bildschirm und steuert ihn — bis Du trennst."));

  struct Tap {
    const char* zeile;
    const char* wert;
  };
  // The cases run in one session, so the second also shows that a later report replaces an earlier
  // one.
  for (const Tap& t : {Tap{"HOST-EVENT-TAP aktiv=ja", "werden angenommen"},
                       Tap{"HOST-EVENT-TAP aktiv=nein", "werden NICHT angenommen (Event-Tap kam nicht zustande)"}}) {
    melde(zeile(t.zeile));
    EXPECT_EQ(wert("Eingaben"), QString::fromUtf8(t.wert));
  }
  // A host that shows but cannot be controlled says so in its row, its card and its toolbar's capsule.
  EXPECT_FALSE(sichtbar(QStringLiteral("nurAnsicht")));
  melde(zeile("NUR-ANSICHT rolle=host — Eingaben lassen sich auf diesem Desktop nicht absetzen"));
  EXPECT_EQ(wert("Eingaben"), QStringLiteral("nur Ansicht"));
  EXPECT_EQ(karte("karteSatz"), QStringLiteral("Sieht diesen Bildschirm, steuert ihn aber nicht — bis Du trennst."));
  EXPECT_TRUE(sichtbar(QStringLiteral("nurAnsicht")));
  EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("nurAnsichtText")).text(), QStringLiteral("nur Ansicht"));

  // The relay flag decides both wording and symbol; before any path was known, the row showed the
  // symbol of a direct one.
  melde({Kernereignis::Weg{QStringLiteral("relay"), true}});
  EXPECT_EQ(wert("Weg"), QStringLiteral("über Relay (relay)"));
  EXPECT_EQ(symbol("Weg"), QStringLiteral("arrow.triangle.branch"));

  // Comes from the model and not from the core, and the row still has to follow.
  modell->zwischenablageSetzen(true);
  EXPECT_EQ(wert("Zwischenablage"), QStringLiteral("wird abgeglichen — hier umgeschaltet"));

  melde(zeile("HOST-TASTATUR zeichen=12 tasten=14"));
  EXPECT_TRUE(sichtbar(QStringLiteral("zeileBilanzTastatur")));
  EXPECT_TRUE(sichtbar(QStringLiteral("trennerBilanzTastatur")));
  // Compared with the model's text, so its wording is free to change; the next check keeps two
  // empty texts from passing as equal.
  EXPECT_EQ(wert("BilanzTastatur"), modell->werte().hostbericht().tastaturBilanz);
  EXPECT_FALSE(wert("BilanzTastatur").isEmpty());
  // A keyboard report reveals the keyboard row alone; the mouse row goes on waiting for its own.
  EXPECT_FALSE(sichtbar(QStringLiteral("zeileBilanzMaus")));
  // Figure rows in the monospaced caption font, the others not.
  const QString fest = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("angabeBilanzTastatur")).font().family(), fest);
  EXPECT_NE(kind<QLabel>(*ansicht, QStringLiteral("angabeZustand")).font().family(), fest);
}

TEST_F(VerbundenTest, FingerabdruckbandNurBeiGeaenderterGegenstelleUndSicherheitsplatzWennDatenDaSind) {
  struct Fall {
    std::optional<Wiedererkennung> erkennung;
    bool band;
  };
  // The first case sends no security data at all. New and known peers fill the security field but
  // raise no band; only a changed one does both.
  for (const Fall& f : {Fall{std::nullopt, false}, Fall{Wiedererkennung::neu, false},
                        Fall{Wiedererkennung::bekannt, false}, Fall{Wiedererkennung::geaendert, true}}) {
    SCOPED_TRACE(f.band);
    verbunden();
    if (f.erkennung) {
      // Reported before the window is made, so the window must read it from the model when it is
      // built.
      melde({Kernereignis::Sicherheit{
          Sicherheitsangaben{QStringLiteral("417902"), QStringLiteral("AB:CD"), *f.erkennung}}});
    }
    zeigen();
    EXPECT_EQ(sichtbar(QStringLiteral("fingerprintBand")), f.band);
    EXPECT_EQ(ansicht->sicherheitsfeld()->isVisible(), f.erkennung.has_value());
    EXPECT_EQ(ansicht->sicherheitsfeld()->angaben().has_value(), f.erkennung.has_value());
  }
  // The loop ends with the changed peer, and its window is still open here; putting another case
  // last would break this check. The short code 417902 is shown in groups of three.
  EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("fingerprintBand")).accessibleName(),
            QStringLiteral("Der Fingerprint der Gegenstelle hat sich geändert. Die Verbindung bleibt bestehen — "
                           "sprich den Kurzcode 417 902 mit der Gegenseite ab."));
}

TEST_F(VerbundenTest, DerKnopfDerKarteBeendetDieSitzung) {
  verbunden();
  zeigen();
  // Setting up the session may already have counted a disconnect, so only the rise after the click
  // is checked.
  const int vorher = kern->trennungen;
  kind<QPushButton>(*ansicht, QStringLiteral("trennenKarte")).click();
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::getrennt);
  EXPECT_GT(kern->trennungen, vorher);
  EXPECT_TRUE(geloggt(QStringLiteral("APP getrennt")));
}

TEST_F(VerbundenTest, JederNeueEmpfangOeffnetDasPopover) {
  verbunden();
  zeigen();
  // Collects each reported change of the list, including those made from the toolbar or by
  // setzeUebertragungenOffen.
  std::vector<bool> gemeldet;
  QObject::connect(ansicht.get(), &HostAnsicht::uebertragungenOffenGeaendert,
                   [&](bool offen) { gemeldet.push_back(offen); });
  melde(datei(Dateiphase::beginnt, "a.txt"));
  EXPECT_TRUE(ansicht->uebertragungenOffen());
  // The toolbar's list follows, and closing it there closes it here.
  EXPECT_TRUE(ansicht->werkzeuge()->uebertragungen()->offen());
  // The test acts on the toolbar's list alone, so the window's state can only change if the two
  // are tied in this direction as well.
  ansicht->werkzeuge()->uebertragungen()->setzeOffen(false);
  EXPECT_FALSE(ansicht->uebertragungenOffen());
  ansicht->werkzeuge()->uebertragungen()->setzeOffen(true);
  EXPECT_EQ(wert("Uebertragungen"), QStringLiteral("Übertragungen (1 laufen)"));
  ansicht->setzeUebertragungenOffen(false);
  // The same reception's progress leaves the closed list closed; the next reception opens it.
  melde(datei(Dateiphase::fortschritt, "a.txt"));
  EXPECT_FALSE(ansicht->uebertragungenOffen());
  melde(datei(Dateiphase::beginnt, "b.txt"));
  EXPECT_TRUE(ansicht->uebertragungenOffen());
  // In turn: a.txt opens, the toolbar closes and opens, the window's own call closes, b.txt opens.
  // The progress report adds nothing because the state did not change.
  EXPECT_EQ(gemeldet, (std::vector<bool>{true, false, true, false, true}));

  // A window made while entries are listed stays closed until the next reception.
  ansicht.reset();
  zeigen();
  EXPECT_FALSE(ansicht->uebertragungenOffen());
  melde(datei(Dateiphase::beginnt, "c.txt"));
  EXPECT_TRUE(ansicht->uebertragungenOffen());
}

TEST_F(VerbundenTest, MeldetSeineBreiteUndZeigtEinenRechtehinweis) {
  verbunden();
  // Not made by zeigen(), because the listener must be connected before the first width is
  // reported.
  ansicht = std::make_unique<HostAnsicht>(*modell);
  std::vector<double> breiten;
  QObject::connect(ansicht.get(), &HostAnsicht::breiteGemeldet, [&](double b) { breiten.push_back(b); });
  ansicht->resize(1000, 800);
  ansicht->show();
  ansicht->resize(1200, 800);
  // Qt holds back the resize event of a hidden window until it is shown, so 1000 is reported once
  // for resize and show together, then 1200.
  EXPECT_EQ(breiten, (std::vector<double>{1000, 1200}));
  EXPECT_EQ(ansicht->breite(), 1200);

  // Set while the window is already open, so the sheet has to appear in answer to the model's
  // change, without further help from the test.
  modell->setzeFreigabehinweis(
      Freigabehinweis{QUuid::createUuid(), Freigabeart::bedienungshilfen, QStringLiteral("x")});
  EXPECT_TRUE(FreigabeBlatt::gezeigt(*ansicht));
}

}  // namespace
