#pragma once
// A core without library, network or media: it plays scripts of timed event batches to the event
// target exactly as the real bridge would deliver them, so that the session model and the screens
// can be run through typical sessions without a peer. It never delivers a picture.

#include "kern/wecker.hpp"
#include "kern/werte.hpp"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace telvarin::kern {

class KernAttrappe final : public Kernanbindung {
 public:
  // One step of a script: the pause before it, then its events in order.
  struct Schritt {
    std::uint64_t millisekunden = 0;
    std::vector<Kernereignis> ereignisse;
  };
  using Drehbuch = std::vector<Schritt>;

  // The dummy that offers every scenario.
  static std::vector<Probefall> alleProbefaelle();

  KernAttrappe(std::shared_ptr<Wecker> wecker, QString kennung = QStringLiteral("Attrappe"), bool liefertBild = false,
               std::vector<Probefall> probefaelle = alleProbefaelle());
  ~KernAttrappe() override;
  KernAttrappe(const KernAttrappe&) = delete;
  KernAttrappe& operator=(const KernAttrappe&) = delete;

  QString kennung() const override { return kennung_; }
  bool liefertBild() const override { return liefertBild_; }
  void verbinden(const Sitzungskonfiguration& konfiguration, Ereignisziel ereignis) override;
  void anzeigeSetzen(Anzeigeflaeche* flaeche) override;
  void anzeigeLoesen() override;
  void trennen() override;
  void eingabe(const Eingabe&) override {}
  std::vector<Probefall> probefaelle() const override { return probefaelle_; }
  void probe(Probefall fall, Ereignisziel ereignis) override;
  bool dateiSenden(const QUrl& datei) override;
  void zwischenablageSetzen(bool an) override;
  Zugangsdateiergebnis zugangsdateiSchreiben(const QString& festesPasswort) override;
  bool zugangsdateiVorhanden() override { return zugangsdateiGemerkt_; }

  bool zwischenablageAn() const { return zwischenablageAn_; }
  bool anzeigeHaengt() const { return anzeigeHaengt_; }
  // Whether a script of verbinden or probe is playing.
  bool spielt() const { return static_cast<bool>(ablauf_); }

  // The scripts, for a scenario against a configuration, and the one verbinden chooses.
  static Drehbuch drehbuch(Probefall fall, const Sitzungskonfiguration& konfig);
  static Drehbuch drehbuchFuer(const Sitzungskonfiguration& konfig);
  // The fixed configuration that probe plays against.
  static Sitzungskonfiguration probekonfiguration();
  // The hint of the missing-accessibility scenario.
  static QString tccHinweis();

 private:
  struct Lauf;
  void spiele(Drehbuch drehbuch, Ereignisziel ereignis);

  std::shared_ptr<Wecker> wecker_;
  QString kennung_;
  bool liefertBild_;
  std::vector<Probefall> probefaelle_;
  std::shared_ptr<Lauf> ablauf_;
  Anzeigeflaeche* flaeche_ = nullptr;  // never told of a picture
  Ereignisziel melden_;
  bool zwischenablageAn_ = false;
  bool anzeigeHaengt_ = false;
  bool zugangsdateiGemerkt_ = false;
};

}  // namespace telvarin::kern
