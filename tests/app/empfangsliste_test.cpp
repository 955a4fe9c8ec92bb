/*
 * Checks the list of file transfers that is built from events. Sendings enter through
 * versandBeginnt(), everything else through aufnehmen(), which looks for a matching open entry and
 * appends one if there is none. How it matches depends on the phase: progress goes by name, a
 * completion by name and direction, and a rejection falls back to the newest open entry. The later
 * tests cover the text zusatz() makes of an entry, including the rate and the time left, which
 * follow from the times passed in with the events.
 */
#include "kern/empfangsliste.hpp"

#include "qt_ausgabe.hpp"

#include <QLocale>

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

using enum Dateiphase;
using R = Uebertragungsrichtung;

// The fields left empty here, zielName, sha8, grund and mbitS, are set by the tests that need
// them.
Dateiereignis ereignis(Dateiphase phase, const char* name, std::uint64_t bytes = 0, std::uint64_t gesamt = 0) {
  return Dateiereignis{phase, QString::fromUtf8(name), bytes, gesamt, {}, {}, {}, 0};
}

TEST(Empfangsliste, FortschrittOhneBeginnOeffnetEinenEingehendenEintrag) {
  Empfangsliste l;
  // No sending was entered through versandBeginnt(), so a report that matches no entry is taken as
  // incoming.
  l.aufnehmen(ereignis(fortschritt, "a.bin", 100, 1000));
  ASSERT_EQ(l.eintraege.size(), 1u);
  EXPECT_EQ(l.eintraege[0].richtung, R::empfang);
  EXPECT_EQ(l.eintraege[0].phase, fortschritt);
  EXPECT_EQ(l.eintraege[0].bytes, 100u);
  EXPECT_EQ(l.eintraege[0].gesamt, 1000u);
  // A progress event with no total keeps the known one.
  l.aufnehmen(ereignis(fortschritt, "a.bin", 200, 0));
  ASSERT_EQ(l.eintraege.size(), 1u);
  EXPECT_EQ(l.eintraege[0].gesamt, 1000u);
  EXPECT_EQ(l.eintraege[0].bytes, 200u);
}

TEST(Empfangsliste, AbschlussereignissePassenNachNameUndRichtungNeuesterZuerst) {
  Empfangsliste l;
  const QUuid erste = l.versandBeginnt("x.txt", 10);
  const QUuid zweite = l.versandBeginnt("x.txt", 20);
  l.aufnehmen(ereignis(beginnt, "x.txt", 0, 30));  // incoming, same name
  auto fertig = ereignis(Dateiphase::gesendet, "x.txt", 20, 20);
  fertig.mbitS = 94;
  // Two open sendings have this name. The newer one is finished; the older one and the incoming
  // entry, which is newer still, stay as they are.
  l.aufnehmen(fertig);
  ASSERT_EQ(l.eintraege.size(), 3u);
  EXPECT_EQ(l.eintraege[0].id, erste);
  EXPECT_EQ(l.eintraege[0].phase, beginnt);
  EXPECT_EQ(l.eintraege[1].id, zweite);
  EXPECT_EQ(l.eintraege[1].phase, Dateiphase::gesendet);
  EXPECT_EQ(l.eintraege[1].mbitS, 94);
  EXPECT_EQ(l.eintraege[2].phase, beginnt);
  // An empfangen event finishes the incoming entry, not the open outgoing one.
  auto empfangen = ereignis(Dateiphase::empfangen, "x.txt", 30, 0);
  empfangen.zielName = "x 2.txt";
  empfangen.sha8 = "1a2b3c4d";
  l.aufnehmen(empfangen);
  EXPECT_EQ(l.eintraege[0].phase, beginnt);
  EXPECT_EQ(l.eintraege[2].phase, Dateiphase::empfangen);
  EXPECT_EQ(l.eintraege[2].gesamt, 30u);  // the larger of total and bytes
  EXPECT_EQ(l.eintraege[2].zielName, "x 2.txt");
  EXPECT_EQ(l.eintraege[2].sha8, "1a2b3c4d");
  // A progress event updates an open entry of either direction.
  l.aufnehmen(ereignis(fortschritt, "x.txt", 5, 0));
  // Entry 0 is the last one open, so the report reaches it although it is outgoing.
  EXPECT_EQ(l.eintraege[0].phase, fortschritt);
  EXPECT_EQ(l.offene().size(), 1u);
}

TEST(Empfangsliste, AbschlussOhneOffenenEintragHaengtEinenFertigenAn) {
  Empfangsliste l;
  l.versandBeginnt("y", 5);
  // The total of 3 is below the 7 bytes received, so the entry takes 7. The open sending of the
  // same name is no match, because it runs the other way.
  auto e = ereignis(Dateiphase::empfangen, "y", 7, 3);
  e.sha8 = "abcdef01";
  l.aufnehmen(e);
  ASSERT_EQ(l.eintraege.size(), 2u);
  EXPECT_EQ(l.eintraege[1].richtung, R::empfang);
  EXPECT_EQ(l.eintraege[1].gesamt, 7u);
  EXPECT_EQ(l.eintraege[1].sha8, "abcdef01");
  EXPECT_EQ(l.eintraege[0].phase, beginnt);
}

TEST(Empfangsliste, NamenGleichenSichNachKanonischerAequivalenz) {
  Empfangsliste l;
  l.aufnehmen(ereignis(beginnt, "M\u00fcll.txt"));                       // composed ü
  // Compared character by character the two spellings differ; the second event would then append a
  // finished entry and leave the first one open.
  l.aufnehmen(ereignis(Dateiphase::empfangen, "Mu\u0308ll.txt", 4, 4));  // decomposed
  ASSERT_EQ(l.eintraege.size(), 1u);
  EXPECT_EQ(l.eintraege[0].phase, Dateiphase::empfangen);
}

TEST(Empfangsliste, AblehnungMarkiertDenNeuestenOffenenEintragJedenNamens) {
  Empfangsliste l;
  l.aufnehmen(ereignis(beginnt, "a"));
  l.versandBeginnt("b", 1);
  // The enumerator must be qualified here: inside its own initialiser the variable abgelehnt
  // already hides it.
  auto abgelehnt = ereignis(Dateiphase::abgelehnt, "c");
  abgelehnt.grund = "zu_gross";
  // No entry is called c, so the rejection goes to the newest open one, which keeps its name b. In
  // the empty list below there is nothing to fall back on, and an entry named c is appended as a
  // sending.
  l.aufnehmen(abgelehnt);
  EXPECT_EQ(l.eintraege[0].phase, beginnt);
  EXPECT_EQ(l.eintraege[1].phase, Dateiphase::abgelehnt);
  EXPECT_EQ(l.eintraege[1].name, "b");
  EXPECT_EQ(l.eintraege[1].zusatz(), QStringLiteral("Die Datei ist größer, als diese Verbindung annimmt."));

  Empfangsliste leer;
  abgelehnt.grund = "timeout";
  leer.aufnehmen(abgelehnt);
  ASSERT_EQ(leer.eintraege.size(), 1u);
  EXPECT_EQ(leer.eintraege[0].name, "c");
  EXPECT_EQ(leer.eintraege[0].richtung, R::versand);
  EXPECT_EQ(leer.eintraege[0].zusatz(), "Abgebrochen: timeout");
}

// A reception that fails while a newer sending runs: the named one fails (orange, never
// "empfangen"), the sending stays open.
TEST(Empfangsliste, EinBenannterFehlschlagMarkiertDiesenEintragNichtDenNeuesten) {
  Empfangsliste l;
  l.aufnehmen(ereignis(beginnt, "kaputt.bin", 0, 100));
  l.versandBeginnt("weiter.bin", 1);
  auto fehler = ereignis(Dateiphase::abgelehnt, "kaputt.bin");
  fehler.grund = "pruefsumme";
  l.aufnehmen(fehler);
  EXPECT_EQ(l.eintraege[0].phase, Dateiphase::abgelehnt);
  EXPECT_EQ(l.eintraege[0].zusatz(), "Die Datei kam nicht unversehrt an und wurde verworfen.");
  EXPECT_EQ(l.eintraege[1].phase, beginnt);
  EXPECT_TRUE(l.eintraege[1].offen());
}

TEST(Empfangsliste, BehaeltDieNeuesten200) {
  Empfangsliste l;
  std::vector<QUuid> ids;
  // None of these sendings is finished, so the limit drops the oldest entry even while it is open:
  // the 201st pushes out ids[0].
  for (int i = 0; i < 201; ++i) ids.push_back(l.versandBeginnt(QString::number(i), 1));
  ASSERT_EQ(l.eintraege.size(), 200u);
  EXPECT_EQ(l.eintraege.front().id, ids[1]);
  EXPECT_EQ(l.eintraege.back().id, ids[200]);
}

TEST(Empfangsliste, Zustandstexte) {
  QLocale::setDefault(QLocale::c());
  // Builds the entry directly, past aufnehmen(), so that each text follows from the given figures
  // alone.
  const auto mit = [](Dateiphase phase, std::uint64_t bytes, std::uint64_t gesamt, std::int64_t mbit = 0,
                      const char* grund = "") {
    return Uebertragung{{}, "n", R::versand, phase, bytes, gesamt, {}, {}, QString::fromUtf8(grund), mbit};
  };
  // German figures whatever the process's locale (C here).
  const QString b = QStringLiteral("2,5 MB");
  EXPECT_EQ(mit(fortschritt, 2'500'000, 5'000'000).zusatz(), b + " von 5,0 MB");
  // Units step by 1000, and the step looks at the rounded figure: 999,949 bytes read 999,9 kB, but
  // 999,950 would round to 1000,0 kB and so becomes 1,0 MB.
  for (const auto& [bytes, text] : {std::pair<std::uint64_t, const char*>{0, "0 Byte"},
                                    {999, "999 Byte"},
                                    {1000, "1,0 kB"},
                                    {999'949, "999,9 kB"},
                                    {999'950, "1,0 MB"},
                                    {2'100'000'000, "2,1 GB"},
                                    {1'234'567'890'123, "1,2 TB"}}) {
    EXPECT_EQ(mit(Dateiphase::empfangen, bytes, 0).zusatz(), QString::fromUtf8(text) + " empfangen") << bytes;
  }
  EXPECT_EQ(mit(beginnt, 2'500'000, 0).zusatz(), b + QStringLiteral(" — Größe noch unbekannt"));
  EXPECT_EQ(mit(Dateiphase::empfangen, 2'500'000, 0).zusatz(), b + " empfangen");
  EXPECT_EQ(mit(Dateiphase::gesendet, 2'500'000, 0, 94).zusatz(), b + " gesendet, 94 Mbit/s");
  // A rate of 0 is left out of the text.
  EXPECT_EQ(mit(Dateiphase::gesendet, 2'500'000, 0, 0).zusatz(), b + " gesendet");
  EXPECT_EQ(mit(Dateiphase::abgelehnt, 0, 0).zusatz(), "abgebrochen");
  EXPECT_EQ(mit(Dateiphase::abgelehnt, 0, 0, 0, "kein_platz").zusatz(),
            QStringLiteral("Auf der Platte ist nicht genug Platz für diese Datei."));
  // Sizes beyond the signed range are shown as the largest one rather than as a negative.
  EXPECT_FALSE(mit(beginnt, UINT64_MAX, 0).zusatz().startsWith(u'-'));
}

// Every reason a transfer of the core ends with reads as a sentence, never as its code.
TEST(Empfangsliste, JederAbbruchgrundDesKernsIstEinSatz) {
  for (const char* code :
       {"mtu_zu_klein",     "zu_gross",      "kein_platz",     "zu_viele",       "kein_ordner",   "nicht_anlegbar",
        "kopf_unplausibel", "pruefsumme",    "luecke",         "groesse",        "chunks",        "nicht_bestaetigt",
        "ueber_groesse",    "zeitlimit",     "keine_quittung", "verbindung_weg", "nicht_sendbar", "kanal_zu",
        "nicht_lesbar",     "schreibfehler", "doppelter_kopf"}) {
    // A code without a sentence would fail here: the wording for an unknown one, such as
    // "Abgebrochen: timeout" above, contains the code and has no full stop. The search is
    // case-sensitive, so a sentence may still use a noun like Zeitlimit.
    const auto text = Uebertragung::grundText(QString::fromUtf8(code));
    EXPECT_FALSE(text.contains(QString::fromUtf8(code))) << code << ": " << text.toStdString();
    EXPECT_TRUE(text.endsWith(u'.')) << code << ": " << text.toStdString();
  }
}

// A running transfer shows its rate and the time left, in either direction, measured over the
// reports as they come on the injected clock: close reports move only the bytes, a stall lowers the
// rate, a finished or failed entry shows no rate.
TEST(Empfangsliste, RateUndRestzeitFolgenDenBerichten) {
  QLocale::setDefault(QLocale::c());
  using namespace std::chrono_literals;
  const Empfangsliste::Zeitpunkt t0{};
  // The added hour keeps the reports away from the clock's zero point, which is the value of a
  // default-constructed Zeitpunkt.
  const auto t = [&](std::chrono::milliseconds ms) { return t0 + 1h + ms; };
  struct Fall {
    const char* name;
    bool versand;
  };
  for (const Fall f : {Fall{"empfang", false}, Fall{"versand", true}}) {
    SCOPED_TRACE(f.name);
    Empfangsliste l;
    if (f.versand) {
      l.versandBeginnt("g.bin", 100'000'000, t(0ms));
    } else {
      l.aufnehmen(ereignis(beginnt, "g.bin", 0, 100'000'000), t(0ms));
    }
    // The reference stays usable because the events below update this entry in place; an event
    // that added or dropped entries could leave it dangling.
    const auto& u = l.eintraege.back();
    EXPECT_EQ(u.zusatz(), "0 Byte von 100,0 MB");
    l.aufnehmen(ereignis(fortschritt, "g.bin", 1'000'000, 100'000'000), t(50ms));  // too close to measure
    EXPECT_EQ(u.rate, 0);
    // The rate is measured from the start at 0 ms, not from the report at 50 ms: 10,000,000 bytes
    // in 1 s. This first measurement is taken whole, and the remaining 90,000,000 bytes need 9 s.
    l.aufnehmen(ereignis(fortschritt, "g.bin", 10'000'000, 100'000'000), t(1000ms));
    EXPECT_DOUBLE_EQ(u.rate, 10'000'000);
    EXPECT_EQ(u.restSekunden(), 9);
    EXPECT_EQ(u.zusatz(), "10,0 MB von 100,0 MB · 10,0 MB/s · noch 9 s");
    // Nothing moved for a second: the rate sinks, the time left grows.
    l.aufnehmen(ereignis(fortschritt, "g.bin", 10'000'000, 100'000'000), t(2000ms));
    // The old rate counts 0.6 and the new measurement 0.4: 0.6 * 10,000,000 + 0.4 * 0 = 6,000,000.
    // The remaining 90,000,000 bytes then need 15 s.
    EXPECT_DOUBLE_EQ(u.rate, 6'000'000);
    EXPECT_EQ(u.restSekunden(), 15);
    // 30,000,000 bytes in 60 s are 500,000 per second, so the rate becomes 0.6 * 6,000,000 + 0.4 *
    // 500,000 = 3,800,000. The weights stay the same however long the gap was. The remaining
    // 60,000,000 bytes need 15.8 s, shown as 16.
    l.aufnehmen(ereignis(fortschritt, "g.bin", 40'000'000, 100'000'000), t(62000ms));
    EXPECT_EQ(u.zusatz(), "40,0 MB von 100,0 MB · 3,8 MB/s · noch 16 s");
    auto abbruch = ereignis(abgelehnt, "g.bin");
    abbruch.grund = "verbindung_weg";
    l.aufnehmen(abbruch, t(63000ms));
    EXPECT_EQ(u.restSekunden(), std::nullopt);
    EXPECT_EQ(u.zusatz(), QStringLiteral("Die Verbindung brach ab, bevor die Datei ganz ankam."));
  }
  // Long times read in minutes and hours, rounded up.
  for (const auto& [gesamt, text] : {std::pair<std::uint64_t, const char*>{1'000'000'000, "noch 17 min"},
                                     std::pair<std::uint64_t, const char*>{4'000'000'000, "noch 1 h 07 min"}}) {
    Empfangsliste l;
    l.aufnehmen(ereignis(beginnt, "h.bin", 0, gesamt), t(0ms));
    // At 1,000,000 bytes per second the first total leaves 999 s, which is 16.65 min and reads 17.
    // The second leaves 3999 s, or 66.65 min, rounded up to 67 and shown as 1 h 07 min.
    l.aufnehmen(ereignis(fortschritt, "h.bin", 1'000'000, gesamt), t(1000ms));
    EXPECT_TRUE(l.eintraege.back().zusatz().endsWith(QString::fromUtf8(text)))
        << l.eintraege.back().zusatz().toStdString();
  }
}

}  // namespace
}  // namespace telvarin::kern
