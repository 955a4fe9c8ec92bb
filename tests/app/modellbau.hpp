/*
 * Builds a complete Sitzungsmodell for screen tests: pruefteile supplies the parts, and the
 * constructor swaps in the dummy core, an in-memory TURN store, an empty list of approvals and
 * fixed network settings before handing everything to the model. Tests keep shared handles to the
 * alarm, the secrets and the settings, so they can steer or inspect what the model uses after it
 * has taken over its parts.
 */
#pragma once
// A session model over the dummy core, with its stores in a temporary folder and TURN secrets in
// memory, for the screen tests.

#include "handwecker.hpp"
#include "pruefteile.hpp"
#include "kern/kernattrappe.hpp"
#include "kern/sitzungsmodell.hpp"
#include "qt_anwendung.hpp"

#include <QTemporaryDir>

#include <map>
#include <memory>

// TURN passwords in memory; turnStatus makes every store fail with that status.
class Turnquelle final : public telvarin::kern::Geheimnisquelle {
 public:
  std::map<QString, QString> turn;
  std::int32_t turnStatus = 0;
  telvarin::kern::Geheimnisfund lesen(const QString&) override { return {std::nullopt, -25300, {}}; }
  telvarin::kern::Geheimnisfund turnLesen(const QString& benutzer) override {
    const auto it = turn.find(benutzer);
    if (it == turn.end()) return {std::nullopt, -25300, telvarin::kern::Ablageweg::keiner};
    return {it->second, 0, telvarin::kern::Ablageweg::ersterWeg};
  }
  telvarin::kern::Ablageergebnis ablegen(const QString&, const QString&) override { return {-50, {}}; }
  telvarin::kern::Ablageergebnis turnAblegen(const QString& wert, const QString& benutzer) override {
    if (turnStatus != 0) return {turnStatus, telvarin::kern::Ablageweg::keiner};
    // Asked before the assignment, which inserts the key: the first store for a user reports
    // ersterWeg, a second one for the same user zweiterWeg.
    const bool neu = !turn.contains(benutzer);
    turn[benutzer] = wert;
    return {0, neu ? telvarin::kern::Ablageweg::ersterWeg : telvarin::kern::Ablageweg::zweiterWeg};
  }
};

struct Modellbau {
  // Declared first and so destroyed last, after the model and the settings that work in this
  // folder.
  QTemporaryDir ordner;
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  std::shared_ptr<Turnquelle> bund = std::make_shared<Turnquelle>();
  std::shared_ptr<QSettings> ablage;
  std::unique_ptr<telvarin::kern::Sitzungsmodell> modell;

  // mitschriftWurzel: where transcripts go (none: the temporary folder).
  explicit Modellbau(std::optional<QString> mitschriftWurzel = std::nullopt) {
    using namespace telvarin::kern;
    qtAnwendung();
    auto t = pruefteile(ordner, wecker);
    t.kern = std::make_unique<KernAttrappe>(wecker, QStringLiteral("Attrappe 1"));
    t.geheimnisquelle = bund;
    t.freigabepruefer = [] { return std::vector<Freigabepruefung::Stand>{}; };
    t.netz = Netzeinstellungen{QStringLiteral("wss://alt.example/ws"), QStringLiteral("alt.example:3479"),
                               QStringLiteral("alt.example:3478"), QStringLiteral("alt")};
    // Taken before the parts are moved into the model below, as t no longer holds them afterwards.
    ablage = t.ablage;
    if (mitschriftWurzel) t.mitschrift = std::make_unique<Protokollmitschrift>(*mitschriftWurzel);
    modell = std::make_unique<Sitzungsmodell>(std::move(t));
  }
};
