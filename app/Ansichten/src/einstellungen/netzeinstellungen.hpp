#pragma once
// The settings window's content: this machine's number, description and access kind, the
// signalling address, STUN, TURN and the TURN password, the update channel and launch at login.
// The rows edit the session model at once; "Sichern" stores them (and hands a typed TURN
// password to the keychain, and writes or removes KWin's grant for unattended KDE Plasma hosts
// after its switch changed), "Vorgaben" fills in the default servers and turns that switch off
// without storing. The channel and launch at login take effect at once through their own models.

#include "einstellungen/anmeldestart.hpp"
#include "kern/werte.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvarin::kern {
class Aktualisierungsmodell;
class Sitzungsmodell;
}  // namespace telvarin::kern

namespace telvarin::ansichten {

class NetzEinstellungenAnsicht final : public QWidget {
  Q_OBJECT
 public:
  // What the form is built over besides the two models; empty parts take the system's.
  struct Anschluesse {
    std::unique_ptr<Anmeldestartmodell> anmeldestart;              // none: over Systemanmelderand
    std::function<bool(const QString& benutzer)> turnGespeichert;  // none: asks the keychain
  };

  NetzEinstellungenAnsicht(kern::Sitzungsmodell& modell, kern::Aktualisierungsmodell& aktualisierung,
                           Anschluesse anschluesse = {}, QWidget* parent = nullptr);
  ~NetzEinstellungenAnsicht() override;

  // The status message of the bottom bar and whether it reports a failure.
  const QString& meldung() const { return meldung_; }
  bool istFehler() const { return istFehler_; }

 protected:
  void showEvent(QShowEvent* ereignis) override;

 private:
  void aufbauen();
  // The steps of aufbauen: one section of the form each, then the bottom bar.
  void rechnerAbschnitt(QVBoxLayout* spalte, QWidget* inhalt);
  void vermittlungAbschnitt(QVBoxLayout* spalte, QWidget* inhalt);
  void wegeAbschnitt(QVBoxLayout* spalte, QWidget* inhalt);
  void updateAbschnitt(QVBoxLayout* spalte, QWidget* inhalt);
  void anmeldeAbschnitt(QVBoxLayout* spalte, QWidget* inhalt);
  void bildschirmfreigabeAbschnitt(QVBoxLayout* spalte, QWidget* inhalt);
  // The kept approval of the Wayland desktop: its line and whether it can be withdrawn, as it is now.
  void bildschirmfreigabeZeigen();
  // The KDE switch: the pending choice, else the grant as it stands, and a grant of another program in words.
  void kwinZeigen();
  // Writes or removes the grant when a change is pending; the sentence for the status message and
  // whether it reports a failure.
  std::optional<std::pair<QString, bool>> kwinSichern();
  void fusszeileBauen(QVBoxLayout* aussen);
  void modellZeigen();
  void anmeldungSpiegeln();
  void meldungSetzen(const QString& text, bool fehler);
  bool turnStehtSchon() const;
  void vorgabenSetzen();
  void sichern();

  kern::Sitzungsmodell& modell_;
  kern::Aktualisierungsmodell& aktualisierung_;
  std::unique_ptr<Anmeldestartmodell> anmeldestart_;
  std::function<bool(const QString&)> turnGespeichert_;
  QString meldung_;
  bool istFehler_ = false;
  Anmeldelage anmeldelage_ = Anmeldelage::aus;
  std::optional<QString> anmeldefehler_;
  bool gezeigt_ = false;

  QLineEdit* eigeneId_ = nullptr;
  QLineEdit* geraeteName_ = nullptr;
  QComboBox* freigabe_ = nullptr;
  QLabel* freigabeGrund_ = nullptr;               // why the last choice of kind was refused
  std::optional<kern::Zugangsart> ablehnungBei_;  // the kind kept by that refusal, while it holds
  QLineEdit* adresse_ = nullptr;
  QLineEdit* stun_ = nullptr;
  QLineEdit* turn_ = nullptr;
  QLineEdit* turnBenutzer_ = nullptr;
  QLineEdit* turnPasswort_ = nullptr;
  QComboBox* kanal_ = nullptr;
  QCheckBox* anmelden_ = nullptr;
  QLabel* anmeldehinweis_ = nullptr;
  QPushButton* systemeinstellungen_ = nullptr;
  QLabel* anmeldefehlerText_ = nullptr;
  QLabel* bildschirmfreigabeText_ = nullptr;
  QPushButton* bildschirmfreigabeZuruecknehmen_ = nullptr;
  QCheckBox* kwinFreigabe_ = nullptr;
  QLabel* kwinStand_ = nullptr;
  bool kdePlasma_ = false;            // a Wayland session of KDE Plasma: only there the switch is offered
  std::optional<bool> kwinVorhaben_;  // the switch's change until "Sichern" writes it
  QLabel* meldungSymbol_ = nullptr;
  QLabel* meldungText_ = nullptr;
};

}  // namespace telvarin::ansichten
