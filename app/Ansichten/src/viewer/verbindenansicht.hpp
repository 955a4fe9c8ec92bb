#pragma once
// The viewer's connect form: the peer's number (typed or picked from the known peers), its secret
// in the secret capsule, connect with Return or the arrow button; around it the known-peer line,
// the code hint, the hint row with the keychain checkbox, the security field, the state panel of
// an ended, refused or locked-out session, the details chip with the peer-name popover, and a
// footer with the session state. It holds no session logic: it reads the model and calls it.

#include <kern/sitzungsmodell.hpp>

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace telvarin::ansichten {

class Symbol;
namespace Farbwelt {
class Markenband;
}  // namespace Farbwelt
namespace viewer {
class Fokusring;
class Drehrad;
}  // namespace viewer

class GeraeteMenue;
class PasswortKapsel;
class Rollenhinweisauflage;
class SicherheitsFeld;

class VerbindenAnsicht final : public QWidget {
  Q_OBJECT
 public:
  // Which of the form's text fields has the keyboard focus.
  enum class Feld { ziel, geheimnis, name };

  explicit VerbindenAnsicht(kern::Sitzungsmodell& modell, QWidget* parent = nullptr);
  // Grows with what the screen shows: nothing is squeezed or cut.
  QSize minimumSizeHint() const override;

  std::optional<Feld> fokus() const;
  void setzeFokus(std::optional<Feld> feld);
  Feld einstiegsfeld() const;
  // The connect action of the arrow button, of Return in the number field and in the capsule.
  void verbindenAusloesen();
  // The peer name of the details popover, from and into the device list.
  void nameNachziehen();
  void nameSichern();
  const QString& name() const { return name_; }
  void setzeName(const QString& name);
  // The details popover.
  void angabenOeffnen(bool offen);
  bool angabenOffen() const;
  QDialog* angabenBlatt() const { return angabenBlatt_; }
  // The trailing clearance the footer keeps free (the shell's lower-right capsule row); also
  // taken from the "fusszeilenrand" property the main window sets on the screen.
  void setzeFusszeilenrand(double rand);
  double fusszeilenrand() const { return fusszeilenrand_; }

  // Texts of the notices.
  static QString hinweistext(kern::Zugangsart art, bool geheimnisLeer, bool ausBund);
  static QString merkenHilfe();
  // Why the arrow is disabled, for its help tag; empty while it is enabled.
  static QString pfeilGesperrtWeil(const kern::Sitzungsmodell& modell);
  // The state panel for the model's state: symbol, title, text; none outside the ended states.
  struct Tafel {
    QString symbol;
    bool orange;
    QString titel;
    QString text;
  };
  static std::optional<Tafel> tafelFuer(const kern::Sitzungsmodell& modell);

 signals:
  // The details popover asks for a window of the shell by its id ("einstellungen").
  void fensterOeffnen(const QString& id);

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QWidget* zielFeldBauen();
  QWidget* fehlerbildBauen();
  QWidget* hinweisreiheBauen();
  QWidget* fusszeileBauen();
  void chipreiheBauen(QWidget* inhalt);
  void angabenBlattBauen();
  void zielGeschrieben(const QString& text);
  void aktualisieren();

  kern::Sitzungsmodell& modell_;
  QString name_;
  bool erstesZeigen_ = true;
  double fusszeilenrand_ = 0;

  QVBoxLayout* spalte_ = nullptr;
  QWidget* zielFeld_ = nullptr;
  GeraeteMenue* menue_ = nullptr;
  QLineEdit* zielEingabe_ = nullptr;
  QToolButton* pfeil_ = nullptr;
  viewer::Fokusring* zielRing_ = nullptr;
  QLabel* bekannt_ = nullptr;
  PasswortKapsel* kapsel_ = nullptr;
  QLabel* vorrat_ = nullptr;
  QWidget* hinweisreihe_ = nullptr;
  Symbol* hinweisSymbol_ = nullptr;
  QLabel* hinweis_ = nullptr;
  QCheckBox* merken_ = nullptr;
  SicherheitsFeld* sicherheit_ = nullptr;
  QWidget* tafel_ = nullptr;
  Symbol* tafelSymbol_ = nullptr;
  QLabel* tafelTitel_ = nullptr;
  QPushButton* neueNummer_ = nullptr;
  QLabel* tafelText_ = nullptr;
  QWidget* chipReihe_ = nullptr;
  QToolButton* chip_ = nullptr;
  QDialog* angabenBlatt_ = nullptr;
  QLineEdit* nameFeld_ = nullptr;
  QWidget* fusszeile_ = nullptr;
  viewer::Drehrad* drehrad_ = nullptr;
  Symbol* zustandSymbol_ = nullptr;
  QLabel* zustandText_ = nullptr;
  QWidget* fussRand_ = nullptr;
  Rollenhinweisauflage* rollenhinweis_ = nullptr;
};

}  // namespace telvarin::ansichten
