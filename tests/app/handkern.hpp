#pragma once
// A core the test drives by hand: it keeps every session's event target, so a test can report
// any event to any session, and answers the access-file questions with values the test sets.

#include "kern/werte.hpp"

#include <vector>

class Handkern final : public telvarin::kern::Kernanbindung {
 public:
  struct Aufruf {
    telvarin::kern::Sitzungskonfiguration konfig;
    Ereignisziel ziel;
  };
  std::vector<Aufruf> aufrufe;
  int trennungen = 0;
  telvarin::kern::Zugangsdateiergebnis zugangsergebnis = telvarin::kern::Zugangsdateiergebnis::keinKern;
  bool zugangsdatei = false;
  std::vector<telvarin::kern::Probefall> faelle;  // the probe cases offered; a probe is kept as a session

  QString kennung() const override { return QStringLiteral("Handkern"); }
  bool liefertBild() const override { return false; }
  void verbinden(const telvarin::kern::Sitzungskonfiguration& k, Ereignisziel e) override {
    aufrufe.push_back({k, std::move(e)});
  }
  void anzeigeSetzen(telvarin::kern::Anzeigeflaeche*) override {}
  void anzeigeLoesen() override {}
  void trennen() override { ++trennungen; }
  void eingabe(const telvarin::kern::Eingabe&) override {}
  std::vector<telvarin::kern::Probefall> probefaelle() const override { return faelle; }
  void probe(telvarin::kern::Probefall, Ereignisziel e) override { aufrufe.push_back({{}, std::move(e)}); }
  bool dateiSenden(const QUrl&) override { return false; }
  void zwischenablageSetzen(bool) override {}
  telvarin::kern::Zugangsdateiergebnis zugangsdateiSchreiben(const QString&) override { return zugangsergebnis; }
  bool zugangsdateiVorhanden() override { return zugangsdatei; }

  void melde(std::size_t sitzung, telvarin::kern::Kernereignis e) { aufrufe.at(sitzung).ziel(e); }
  void zustand(std::size_t sitzung, telvarin::kern::Sitzungszustand z) {
    melde(sitzung, {telvarin::kern::Kernereignis::Zustand{z}});
  }
};
