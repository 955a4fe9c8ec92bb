/*
 * Checks the session state machine against a transition table written out here, then the log lines
 * made from its results, then a run of successive reports. melde classifies each report against
 * the current state and adopts the reported state even when the transition was not foreseen.
 */
#include "kern/zustandsmaschine.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

using enum Sitzungszustand;
using Art = Zustandsmaschine::Ergebnis::Art;

TEST(Zustandsmaschine, NachfolgertabelleIstGenauWieEntworfen) {
  const std::map<Sitzungszustand, std::set<Sitzungszustand>> tabelle{
      {leer, {signaling}},
      {signaling, {wartet, prueftZugang, verbunden, getrennt, abgewiesen, gesperrt}},
      {wartet, {prueftZugang, verbunden, getrennt, abgewiesen, gesperrt}},
      {prueftZugang, {verbunden, getrennt, abgewiesen, gesperrt}},
      {verbunden, {bildLaeuft, getrennt}},
      {bildLaeuft, {verbunden, getrennt}},
      {getrennt, {leer, signaling}},
      {abgewiesen, {leer, signaling, getrennt}},
      {gesperrt, {leer, signaling, getrennt}},
  };
  // Every ordered pair: a transition exactly where the table lists it, never to itself.
  for (auto von : Faelle<Sitzungszustand>::alle) {
    // The table needs an entry for each state, even one without successors, because at() throws on
    // a missing key.
    EXPECT_EQ(Zustandsmaschine::nachfolger(von), tabelle.at(von)) << wort(von).toStdString();
    for (auto nach : Faelle<Sitzungszustand>::alle) {
      // A fresh machine per pair, since melde changes the state the next pair would start from.
      Zustandsmaschine m{von};
      const auto e = m.melde(nach);
      // Equality is tested first: no state lists itself as a successor, so a repeat would
      // otherwise count as unforeseen.
      const Art erwartet = von == nach                      ? Art::unveraendert
                           : tabelle.at(von).contains(nach) ? Art::uebergang
                                                            : Art::unvorhergesehen;
      EXPECT_EQ(e.art, erwartet) << wort(von).toStdString() << " -> " << wort(nach).toStdString();
      EXPECT_EQ(m.zustand, nach);
      EXPECT_EQ(e.von, von);
      EXPECT_EQ(e.nach, nach);
    }
  }
}

TEST(Zustandsmaschine, ZeilenFuerJedenAusgang) {
  Zustandsmaschine m;
  EXPECT_EQ(m.zustand, leer);
  auto e = m.melde(verbunden);
  EXPECT_EQ(e, (Zustandsmaschine::Ergebnis{Art::unvorhergesehen, leer, verbunden}));
  EXPECT_EQ(m.zustand, verbunden);
  EXPECT_EQ(Zustandsmaschine::belegzeile(e), (Zustandsmaschine::Zeile{"ZUSTAND leer -> verbunden (so nicht vorgesehen)",
                                                                      Protokollzeile::Stufe::fehler}));
  // This result is overwritten on purpose; the step only brings the machine to bildLaeuft for the
  // way back.
  e = m.melde(bildLaeuft);
  e = m.melde(verbunden);
  EXPECT_EQ(Zustandsmaschine::belegzeile(e),
            (Zustandsmaschine::Zeile{"ZUSTAND bild_laeuft -> verbunden", Protokollzeile::Stufe::hinweis}));
  e = m.melde(verbunden);
  EXPECT_EQ(e.art, Art::unveraendert);
  // A repeated state yields no line at all, so repeats do not fill the log.
  EXPECT_EQ(Zustandsmaschine::belegzeile(e), std::nullopt);
}

TEST(Zustandsmaschine, JederBerichtWirdAmZustandGemessenDenDerLetzteHinterliess) {
  // Each row starts where the previous one ended. From leer, bildLaeuft is unforeseen but still
  // adopted, which is why getrennt is then a regular transition; measured from leer it would be
  // unforeseen too.
  const struct {
    Sitzungszustand neu;
    Art art;
  } lauf[] = {
      {bildLaeuft, Art::unvorhergesehen}, {getrennt, Art::uebergang},   {gesperrt, Art::unvorhergesehen},
      {signaling, Art::uebergang},        {wartet, Art::uebergang},     {wartet, Art::unveraendert},
      {prueftZugang, Art::uebergang},     {abgewiesen, Art::uebergang}, {signaling, Art::uebergang},
  };
  Zustandsmaschine m;
  for (const auto& s : lauf) {
    EXPECT_EQ(m.melde(s.neu).art, s.art) << wort(s.neu).toStdString();
    EXPECT_EQ(m.zustand, s.neu);
  }
}

}  // namespace
}  // namespace telvarin::kern
