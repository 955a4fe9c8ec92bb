#pragma once
// Opening the program at login, and starting without a window when the login started it. On this
// platform the login item is an XDG autostart entry whose command carries "--anmeldestart"; that
// argument is what marks a launch as a login launch.

#include "kern/ergebnis.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace telvarin::ansichten {

enum class Anmeldelage { an, aus, freigabeNoetig, unbekannt };
QString rohwert(Anmeldelage lage);
std::optional<Anmeldelage> anmeldelageAus(const QString& text);
// Whether the settings switch shows as on: registered, or waiting for the user's approval.
bool schalterAn(Anmeldelage lage);

// The login-item back end: register, unregister, and what the system now reports.
class Anmelderand {
 public:
  virtual ~Anmelderand() = default;
  virtual kern::Ergebnis<void> eintragen() = 0;
  virtual kern::Ergebnis<void> austragen() = 0;
  virtual Anmeldelage lage() const = 0;

 protected:
  Anmelderand() = default;
  Anmelderand(const Anmelderand&) = default;
  Anmelderand& operator=(const Anmelderand&) = default;
};

// The XDG autostart entry in the user's autostart folder, written atomically.
class Systemanmelderand final : public Anmelderand {
 public:
  // The argument that marks a login launch.
  static constexpr char anmeldeschalter[] = "--anmeldestart";
  // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
  static QString autostartordner();

  explicit Systemanmelderand(QString ordner = autostartordner(), QString programm = {});
  kern::Ergebnis<void> eintragen() override;
  kern::Ergebnis<void> austragen() override;
  Anmeldelage lage() const override;

  QString datei() const;
  // The entry's text for the program.
  static QString eintrag(const QString& programm);

 private:
  QString ordner_;
  QString programm_;
};

// The open-at-login setting as the settings form shows and changes it.
class Anmeldestartmodell {
 public:
  using Melden = std::function<void(const QString&)>;
  Anmeldestartmodell(std::shared_ptr<Anmelderand> rand, Melden melden);

  Anmeldelage lage() const { return lage_; }
  const std::optional<QString>& fehlertext() const { return fehlertext_; }
  const Melden& melden() const { return melden_; }
  void setzeMelden(Melden melden) { melden_ = std::move(melden); }

  // Reads the system's state; reports "ANMELDESTART lage=…" only when it changed.
  void nachlesen();
  // Registers (an) or unregisters and reads the state again; a failure becomes fehlertext.
  void setzen(bool an);

 private:
  std::shared_ptr<Anmelderand> rand_;
  Melden melden_;
  Anmeldelage lage_;
  std::optional<QString> fehlertext_;
};

// How the program was launched: an ordinary open, possibly marked as a login launch.
struct Startereignis {
  bool programmOeffnen = true;
  bool anmeldeobjekt = false;
  static Startereignis ausArgumenten(const QStringList& argumente);
};

enum class Startgrund { anmeldeobjekt, probeschalter, keinEreignis, anderesEreignis, ohneKennzeichen };
QString wort(Startgrund grund);

struct Startentscheidung {
  bool fensterlos = false;
  Startgrund grund = Startgrund::keinEreignis;
  friend bool operator==(const Startentscheidung&, const Startentscheidung&) = default;
  // "AUTOSTART fensterlos=ja|nein grund=…".
  QString protokollzeile() const;
};

// The windowless start: the decision at launch (final once windowless) and the main window that
// is then kept out of sight. Lines go to standard output through ausgabe.
class Anmeldestart {
 public:
  using Ausgabe = std::function<void(const QString&)>;
  explicit Anmeldestart(Ausgabe ausgabe = {});
  // The program's one instance.
  static Anmeldestart& gemeinsam();

  static Startentscheidung pruefen(const std::optional<Startereignis>& ereignis, bool probeschalter);
  // Decides and logs the decision when it changed or was never logged.
  void beimStart(const std::optional<Startereignis>& ereignis, bool probeschalter);
  // Hides the main window of a windowless start, once per process; true when it acted.
  bool fensterZurichten(QWidget* fenster);

  const Startentscheidung& entscheidung() const { return entscheidung_; }

 private:
  Ausgabe ausgabe_;
  Startentscheidung entscheidung_;
  bool schonBewertet_ = false;
  bool fensterErledigt_ = false;
};

}  // namespace telvarin::ansichten
