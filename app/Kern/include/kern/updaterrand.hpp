#pragma once
// The update model's adapter to the self-update engine: it starts the engine, applies the
// channel (automatic checks unless aus, automatic downloads only for still), passes the model's
// check requests on and puts every question of the engine to the model. It decides nothing.

#include "kern/aktualisierung.hpp"
#include "kern/selbstaktualisierer.hpp"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace telvarin::kern {

// The engine's delegate: each question goes to the model, held weakly; without a model every
// step goes on and the relaunch is not postponed.
class Updaternaht final : public Updaterdelegat {
 public:
  QPointer<Aktualisierungssperre> sperre;
  std::optional<QString> letzterAbbruch;

  // The refusal for a step: code 1 for a running session, 2 for anything else (channel off).
  static Updatefehler fehler(const QString& schritt, const QString& grund);

  std::optional<Updatefehler> darfPruefen(bool vonHand) override;
  std::optional<Updatefehler> darfFortfahren(const Updateeintrag& eintrag, bool vonHand) override;
  bool neustartVerschieben(const Updateeintrag& eintrag, std::function<void()> weiter) override;
  void gefunden(const Updateeintrag& eintrag) override;
  void nichtsGefunden() override;
  void wirdInstalliert(const Updateeintrag& eintrag) override;
  void uebersprungen(const Updateeintrag& eintrag) override;
  // Written as "APP update abbruch grund=<grund>" to standard output and kept.
  void abgebrochen(const QString& grund) override;

 private:
  std::optional<Updatefehler> frage(Aktualisierungsregel::Schritt schritt, bool vonHand);
};

class UpdaterRand final : public Aktualisierungsrand {
 public:
  // The address of this platform's release feed.
  static QUrl vorgabeFeed();

  explicit UpdaterRand(Selbstaktualisierer::Teile teile);
  ~UpdaterRand() override;
  // The program's own: the default feed, HTTPS downloads, the executable file replaced, the
  // user's answers through the dialog, the skipped version in the settings store.
  static std::unique_ptr<UpdaterRand> fuerProgramm(std::shared_ptr<Wecker> wecker, std::shared_ptr<Updatedialog> dialog,
                                                   std::shared_ptr<QSettings> ablage);

  void anbinden(QPointer<Aktualisierungssperre> sperre) override;
  void starten(std::function<void(bool)> aenderung) override;
  void kanalSetzen(Updatekanal kanal) override;
  void jetztPruefen() override;
  void imHintergrundPruefen() override;

  const Selbstaktualisierer& steuerung() const { return *steuerung_; }
  const Updaternaht& naht() const { return *naht_; }

 private:
  void kanalAnwenden();

  std::unique_ptr<Updaternaht> naht_;
  std::unique_ptr<Selbstaktualisierer> steuerung_;
  Updatekanal kanal_ = Updatekanal::fragen;
  bool laeuft_ = false;
};

}  // namespace telvarin::kern
