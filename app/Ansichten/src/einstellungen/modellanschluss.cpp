/*
 * Adapts an owned kern::Aktualisierungsmodell to the Aktualisierungsanschluss interface: calls
 * pass down to the model, and four of its change signals come back up as the single signal
 * geaendert.
 */
#include "ansichten/modellanschluss.hpp"

#include "kern/einstellungen.hpp"
#include "kern/updaterrand.hpp"

namespace telvarin::ansichten {

Modellanschluss::Modellanschluss(std::unique_ptr<kern::Aktualisierungsmodell> modell, QObject* parent)
    : Aktualisierungsanschluss(parent), modell_(std::move(modell)) {
  // Every value the interface shows derives from these.
  for (auto signal : {&kern::Aktualisierungsmodell::torOffenGeaendert,
                      &kern::Aktualisierungsmodell::updaterKannPruefenGeaendert,
                      &kern::Aktualisierungsmodell::lageGeaendert,
                      &kern::Aktualisierungsmodell::gefundeneVersionGeaendert}) {
    // Uses modell_ because the parameter was moved from in the initialiser list and is null by
    // now.
    connect(modell_.get(), signal, this, &Aktualisierungsanschluss::geaendert);
  }
}

std::unique_ptr<Modellanschluss> Modellanschluss::fuerProgramm() {
  return std::make_unique<Modellanschluss>(std::make_unique<kern::Aktualisierungsmodell>(
      kern::UpdaterRand::fuerProgramm(std::make_shared<kern::QtWecker>()),
      std::shared_ptr<QSettings>(kern::einstellungsspeicher())));
}

void Modellanschluss::torOeffnen() {
  // A repeated call does nothing once the model reports that it has started.
  if (!modell_->gestartet()) modell_->torOeffnen();
}

void Modellanschluss::sitzungslage(kern::Sitzungszustand zustand, bool klingelt) {
  modell_->sitzungslage({zustand, klingelt});
}

}  // namespace telvarin::ansichten
