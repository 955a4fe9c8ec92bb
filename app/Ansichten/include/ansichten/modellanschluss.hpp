#pragma once
// The update model behind the shell's update interface: the shell talks to
// Aktualisierungsanschluss, the settings form and the update capsule to the model itself
// (modell()).

#include "ansichten/aktualisierung.hpp"
#include "kern/aktualisierung.hpp"

#include <memory>

namespace telvarin::ansichten {

class Modellanschluss final : public Aktualisierungsanschluss {
  Q_OBJECT
 public:
  explicit Modellanschluss(std::unique_ptr<kern::Aktualisierungsmodell> modell, QObject* parent = nullptr);
  // The program's own: the self-update engine over the release feed, the user's settings store.
  static std::unique_ptr<Modellanschluss> fuerProgramm();

  kern::Aktualisierungsmodell& modell() const { return *modell_; }

  void torOeffnen() override;
  void sitzungslage(kern::Sitzungszustand zustand, bool klingelt) override;
  std::optional<QString> gefundeneVersion() const override { return modell_->gefundeneVersion(); }
  bool sperrt() const override { return modell_->lage().sperrt(); }
  bool kannPruefen() const override { return modell_->kannPruefen(); }
  QString menuetitel() const override { return modell_->menuetitel(); }
  void jetztPruefen() override { modell_->jetztPruefen(); }

 private:
  std::unique_ptr<kern::Aktualisierungsmodell> modell_;
};

}  // namespace telvarin::ansichten
