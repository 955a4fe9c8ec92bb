#pragma once
// Launching the application at login. On this desktop the login item is an XDG autostart entry
// (autostart/<bundle id>.desktop in the user's configuration folder); the model itself is plain,
// not observable: callers read lage and fehlertext after each call.

#include "kern/ergebnis.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace telvarin::ansichten {

enum class Anmeldelage { an, aus, freigabeNoetig, unbekannt };
// "an", "aus", "freigabe_noetig", "unbekannt".
QString rohwert(Anmeldelage lage);
// The switch shows on for an and freigabeNoetig.
bool schalterAn(Anmeldelage lage);

class Anmelderand {
 public:
  virtual ~Anmelderand() = default;
  virtual kern::Ergebnis<> eintragen() = 0;
  virtual kern::Ergebnis<> austragen() = 0;
  // The login item's current status, read without reporting.
  virtual Anmeldelage stand() const = 0;

 protected:
  Anmelderand() = default;
  Anmelderand(const Anmelderand&) = default;
  Anmelderand& operator=(const Anmelderand&) = default;
};

// The autostart entry of this program. ordner: the autostart folder (none: the user's).
class Systemanmelderand final : public Anmelderand {
 public:
  explicit Systemanmelderand(std::optional<QString> ordner = std::nullopt, QString programm = {});
  kern::Ergebnis<> eintragen() override;
  kern::Ergebnis<> austragen() override;
  Anmeldelage stand() const override;
  // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart; none without a home folder.
  static std::optional<QString> vorgabeordner();

 private:
  std::optional<QString> datei() const;
  std::optional<QString> ordner_;
  QString programm_;
};

class Anmeldestartmodell {
 public:
  using Melden = std::function<void(const QString&)>;
  Anmeldestartmodell(std::unique_ptr<Anmelderand> rand, Melden melden);

  // Re-reads the status and reports "ANMELDESTART lage=<word>" when it changed.
  void nachlesen();
  // Registers or unregisters; reports the outcome, and a failure also in fehlertext.
  void setzen(bool an);

  Anmeldelage lage() const { return lage_; }
  const std::optional<QString>& fehlertext() const { return fehlertext_; }
  const Melden& melden() const { return melden_; }
  void setzeMelden(Melden melden) { melden_ = std::move(melden); }

 private:
  std::unique_ptr<Anmelderand> rand_;
  Melden melden_;
  Anmeldelage lage_;
  std::optional<QString> fehlertext_;
};

}  // namespace telvarin::ansichten
