/*
 * Plays the fake core's scripts on a clock moved by hand and checks which events come, when and in
 * what order. Each test starts a script with verbinden or probe, passing ziel as the receiver, and
 * then moves the clock with vorruecken, which delivers the steps that have fallen due into
 * empfangen. Calls that answer at once need no clock. Since no real time is involved, times are
 * compared exactly.
 */
#include "kern/kernattrappe.hpp"

#include "handwecker.hpp"
#include "qt_ausgabe.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace telvarin::kern;
using namespace std::chrono_literals;

namespace {

// One delivered event with the clock's reading at delivery, so a test can check order and time
// together.
struct Empfang {
  std::chrono::milliseconds zeit;
  Kernereignis ereignis;
};

class AttrappeTest : public ::testing::Test {
 protected:
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  KernAttrappe kern{wecker};
  std::vector<Empfang> empfangen;

  Kernanbindung::Ereignisziel ziel() {
    // The receiver captures the fixture and so must not be called after the test object is gone.
    return [this](const Kernereignis& e) { empfangen.push_back({wecker->jetzt(), e}); };
  }
  // Keeps the log lines alone, in order of arrival; other events are left out, so an index here
  // does not match one in empfangen.
  std::vector<QString> zeilen() const {
    std::vector<QString> z;
    for (const auto& e : empfangen) {
      if (const auto* l = std::get_if<Kernereignis::Zeile>(&e.ereignis.fall)) z.push_back(l->text);
    }
    return z;
  }
  // Folds events that came at the same moment into one entry. Comparing with the last entry is
  // enough because the tests only move the clock forward.
  std::vector<std::chrono::milliseconds> zeitpunkte() const {
    std::vector<std::chrono::milliseconds> t;
    for (const auto& e : empfangen) {
      if (t.empty() || t.back() != e.zeit) t.push_back(e.zeit);
    }
    return t;
  }
};

// The url and number set here reappear word for word in the first log line.
Sitzungskonfiguration wartenderHost(Zugangsart art) {
  Sitzungskonfiguration k;
  k.eigeneId = QStringLiteral("123456789");
  k.signalingUrl = QStringLiteral("ws://127.0.0.1:9/ws");
  k.rolle = Sitzungsrolle::host;
  k.zugangsart = art;
  k.wartetAufKlingeln = true;
  return k;
}

TEST_F(AttrappeTest, WartenderHostSpieltEinenCodeschrittNurWennDieZugangsartIhnEnthaelt) {
  struct Fall {
    Zugangsart art;
    std::vector<std::chrono::milliseconds> zeiten;
    std::size_t ereignisse;
    const char* bereit;
  };
  // A one-time code adds 250 ms and two events: the end moves from 300 ms to 550 ms, and five
  // events become seven. beides plays like einmalcode, down to the word begleitet.
  for (const Fall& f : {Fall{Zugangsart::festesPasswort, {150ms, 300ms}, 5, "unbeaufsichtigt"},
                        Fall{Zugangsart::einmalcode, {150ms, 400ms, 550ms}, 7, "begleitet"},
                        Fall{Zugangsart::beides, {150ms, 400ms, 550ms}, 7, "begleitet"}}) {
    SCOPED_TRACE(wort(f.art).toStdString());
    empfangen.clear();
    // The clock runs on from case to case, so times are taken relative to this start.
    const auto start = wecker->jetzt();
    kern.verbinden(wartenderHost(f.art), ziel());
    wecker->vorruecken(10s);
    std::vector<std::chrono::milliseconds> relativ;
    for (auto t : zeitpunkte()) relativ.push_back(t - start);
    EXPECT_EQ(relativ, f.zeiten);
    ASSERT_EQ(empfangen.size(), f.ereignisse);
    EXPECT_EQ(empfangen.back().ereignis, Kernereignis{Kernereignis::Zustand{Sitzungszustand::wartet}});
    EXPECT_EQ(zeilen().front(), QStringLiteral("SIGNALING verbinde url=ws://127.0.0.1:9/ws id=123456789"));
    // The access line is the last but one, since one more log line follows it.
    EXPECT_EQ(zeilen()[zeilen().size() - 2],
              QStringLiteral("ZUGANG bereit modus=") + QLatin1StringView(f.bereit) + QStringLiteral(" annahmen=1"));
    if (f.art != Zugangsart::festesPasswort) {
      // The code itself is not predicted; the test checks its length and that the event and the
      // log line carry the same one.
      const auto* code = std::get_if<Kernereignis::Einmalcode>(&empfangen[2].ereignis.fall);
      ASSERT_NE(code, nullptr);
      EXPECT_EQ(code->code.size(), 8);
      EXPECT_EQ(zeilen()[1], QStringLiteral("ZUGANG einmalcode=") + code->code);
    }
  }
}

TEST_F(AttrappeTest, ViewerMitBeidenArtenSpieltDenNormalenLaufBisZumBild) {
  Sitzungskonfiguration k = KernAttrappe::probekonfiguration();
  k.zugangsart = Zugangsart::beides;
  kern.verbinden(k, ziel());
  wecker->vorruecken(60s);
  ASSERT_FALSE(empfangen.empty());
  EXPECT_EQ(zeilen().back(), QStringLiteral("ATTRAPPE kein Videostrom — die Anzeigefläche bleibt schwarz"));
  // 150 + 600 + 500 + 800 + 400 + 500
  EXPECT_EQ(empfangen.back().zeit, 2950ms);
}

TEST_F(AttrappeTest, SzenarienNutzenDieProbeeinstellung) {
  kern.probe(Probefall::gesperrt, ziel());
  wecker->vorruecken(10s);
  const auto z = zeilen();
  EXPECT_NE(std::find(z.begin(), z.end(), QStringLiteral("ZUGANG gesperrt_s=30 peer=RAS0241")), z.end());
  EXPECT_EQ(empfangen.back().ereignis, Kernereignis{Kernereignis::Zustand{Sitzungszustand::gesperrt}});

  empfangen.clear();
  kern.probe(Probefall::klingeln, ziel());
  wecker->vorruecken(20s);
  // The host's code is not among the events of this script, although the ring it reports is of
  // kind code.
  for (const auto& e : empfangen) EXPECT_FALSE(std::holds_alternative<Kernereignis::Einmalcode>(e.ereignis.fall));
  const auto k = zeilen();
  EXPECT_NE(std::find(k.begin(), k.end(), QStringLiteral("KLINGEL von=RAS0241 art=code")), k.end());
  EXPECT_EQ(empfangen.back().ereignis, Kernereignis{Kernereignis::Zustand{Sitzungszustand::getrennt}});
}

TEST_F(AttrappeTest, TrennenHaeltEinSkriptAnUndEineNeueProbeBeginntBeimErstenSchritt) {
  kern.probe(Probefall::zahlen, ziel());
  wecker->vorruecken(4500ms);  // the picture has come, the 1500 ms figure too
  // The count is taken just before trennen; an event delivered later would raise it.
  const auto bisher = empfangen.size();
  kern.trennen();
  EXPECT_FALSE(kern.spielt());
  wecker->vorruecken(120s);
  EXPECT_EQ(empfangen.size(), bisher);
  // Stopping must also clear the wake-ups from the clock, not merely swallow their events.
  EXPECT_EQ(wecker->offen(), 0u);

  kern.probe(Probefall::ablauf, ziel());
  wecker->vorruecken(100ms);
  // A new probe replaces the one under way. The clock has moved 100 ms, so a leftover step due at
  // 150 ms would arrive 50 ms into the window below and spoil both the count and the first time.
  kern.probe(Probefall::abgewiesen, ziel());
  empfangen.clear();
  const auto start = wecker->jetzt();
  wecker->vorruecken(150ms);
  ASSERT_EQ(empfangen.size(), 2u);
  EXPECT_EQ(empfangen[0].zeit - start, 150ms);
}

TEST_F(AttrappeTest, DateiSendenBrauchtEineSitzungUndMeldetHalbDannGanz) {
  QTemporaryDir ordner;
  const QString pfad = ordner.filePath(QStringLiteral("daten.bin"));
  QFile f(pfad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The odd size shows how half is rounded: 1001 / 2 gives 500.
  f.write(QByteArray(1001, 'x'));
  f.close();
  const QUrl url = QUrl::fromLocalFile(pfad);

  EXPECT_FALSE(kern.dateiSenden(url));
  // The script is stopped before the clock has moved, so there is still no session and the send is
  // refused. The wait below shows that neither the script nor the refused send reports anything.
  kern.probe(Probefall::ablauf, ziel());
  kern.trennen();
  EXPECT_FALSE(kern.dateiSenden(url));
  wecker->vorruecken(5s);
  EXPECT_TRUE(empfangen.empty());

  kern.probe(Probefall::einmalcode, ziel());
  // Five seconds bring this script to a session that accepts a send; the events on the way are
  // cleared so that only the two of the send remain.
  wecker->vorruecken(5s);
  empfangen.clear();
  ASSERT_TRUE(kern.dateiSenden(url));
  kern.trennen();  // a send under way is not stopped
  wecker->vorruecken(1s);
  ASSERT_EQ(empfangen.size(), 2u);
  // std::get throws if the event is of another kind. Both names are references into empfangen, so
  // nothing may be added to it while they are in use.
  const auto& halb = std::get<Kernereignis::Datei>(empfangen[0].ereignis.fall).ereignis;
  const auto& ganz = std::get<Kernereignis::Datei>(empfangen[1].ereignis.fall).ereignis;
  EXPECT_EQ(halb.phase, Dateiphase::fortschritt);
  EXPECT_EQ(halb.bytes, 500u);
  EXPECT_EQ(halb.gesamt, 1001u);
  EXPECT_EQ(ganz.phase, Dateiphase::gesendet);
  EXPECT_EQ(ganz.bytes, 1001u);
  EXPECT_EQ(ganz.mbitS, 94);
  EXPECT_EQ(ganz.name, QStringLiteral("daten.bin"));
}

TEST_F(AttrappeTest, ZugangsdateiUndZwischenablageAntwortenSofort) {
  // Blanks and tabs alone count as no password, and no access file comes of them.
  EXPECT_EQ(kern.zugangsdateiSchreiben(QStringLiteral(" \t ")), Zugangsdateiergebnis::leer);
  EXPECT_FALSE(kern.zugangsdateiVorhanden());
  // The probe is needed for its receiver. The clock is not moved in this test, so no timed step
  // mixes with the lines checked below.
  kern.probe(Probefall::einmalcode, ziel());
  EXPECT_EQ(kern.zugangsdateiSchreiben(QStringLiteral("geheim123")), Zugangsdateiergebnis::gesichert);
  EXPECT_TRUE(kern.zugangsdateiVorhanden());
  kern.zwischenablageSetzen(true);
  kern.zwischenablageSetzen(false);
  kern.trennen();
  // After trennen this call leaves no line, which is why the list below has only one for an; the
  // access file outlasts the session.
  kern.zwischenablageSetzen(true);
  EXPECT_TRUE(kern.zugangsdateiVorhanden());
  EXPECT_EQ(zeilen(), (std::vector<QString>{QStringLiteral("ZUGANGSDATEI gesichert quelle=attrappe"),
                                            QStringLiteral("ZWISCHENABLAGE modus=an grund=flag quelle=x11"),
                                            QStringLiteral("ZWISCHENABLAGE modus=aus grund=flag")}));
  // Input and display calls report no event, so the count stays at the three lines above.
  kern.eingabe(Eingabe::zeiger(Eingabeart::linksAb, 0.5, 0.5));
  kern.anzeigeSetzen(nullptr);
  EXPECT_TRUE(kern.anzeigeHaengt());
  EXPECT_EQ(empfangen.size(), 3u);
}

}  // namespace
