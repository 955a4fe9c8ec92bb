#pragma once
// What the settings store keeps about the network and about this machine. Missing keys take
// their defaults when loaded; an own device number is made once and kept from then on.

#include "kern/werte.hpp"

#include <basis/zufall.hpp>

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace telvarin::kern {

// The user's settings store: an INI file in the user's configuration folder.
std::unique_ptr<QSettings> einstellungsspeicher();

// The host behind the default signalling, STUN and TURN servers.
inline constexpr char vorgabeServer[] = "vermittlung.telvarin.net";
// The built-in signalling URL on that host.
QString vorgabeVermittlung();

struct Netzeinstellungen {
  QString vermittlung;
  QString stun;
  QString turn;
  QString turnBenutzer;
  friend bool operator==(const Netzeinstellungen&, const Netzeinstellungen&) = default;

  // The four keys as stored (untrimmed); an absent key takes its default, an empty one stays empty.
  static Netzeinstellungen geladen(const QSettings& aus);
  // Writes the four keys, each trimmed.
  void sichern(QSettings& in) const;
  // TURN needs an address, a user and a non-empty password (which is not trimmed).
  bool turnBereit(const std::optional<QString>& passwort) const;
  // "keine_adresse", "kein_benutzer" or "kein_passwort", the first that applies; none when ready.
  std::optional<QString> turnAusGrund(const std::optional<QString>& passwort) const;
  // "APP netz stun=<stun or -> turn=an|aus".
  QString belegzeile(bool turnAn) const;
};

struct Geraeteangaben {
  QString id;
  QString name;
  Zugangsart freigabeart = Zugangsart::einmalcode;
  friend bool operator==(const Geraeteangaben&, const Geraeteangaben&) = default;

  // Reads the identity; a missing or broken number is replaced by a new one and written at once,
  // a number with blanks in it is written back clean. rechnername stands in for a missing name.
  static Geraeteangaben geladen(QSettings& aus, const std::optional<QString>& rechnername = systemname(),
                                const basis::Zufallsquelle& zufall = {});
  void sichern(QSettings& in) const;
  // Exactly nine ASCII digits, not cleaned.
  static bool istBrauchbareId(const QString& text);
  // This machine's host name, or none.
  static std::optional<QString> systemname();
};

}  // namespace telvarin::kern
