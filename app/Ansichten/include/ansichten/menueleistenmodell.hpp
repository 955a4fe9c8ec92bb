#pragma once
// What the menu-bar item and its panel show, as one comparable snapshot, and the panel's command
// rows.

#include "kern/werte.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace telvarin::kern {
class Aktualisierungsmodell;
class Sitzungsmodell;
}  // namespace telvarin::kern

namespace telvarin::ansichten {

// The dot at the icon: none, host waiting, in a session.
enum class Zustandspunkt { keiner, bereit, verbunden };
QString rohwert(Zustandspunkt p);

struct Menueleistenmodell {
  kern::Sitzungsrolle rolle = kern::Sitzungsrolle::viewer;
  kern::Sitzungszustand zustand = kern::Sitzungszustand::leer;
  QString zustandstext;
  QString sitzungspasswort;
  std::optional<QString> gefundeneVersion;
  bool updateGesperrt = false;
  friend bool operator==(const Menueleistenmodell&, const Menueleistenmodell&) = default;

  // The snapshot of the current values.
  static Menueleistenmodell aus(const kern::Sitzungsmodell& modell, const kern::Aktualisierungsmodell& aktualisierung);

  // A host with a session password that is not blank.
  bool zeigtPasswortkarte() const;
  // The update sentence when an update was found, else "Telvarin · " + the state text, or
  // "Telvarin" when that is blank.
  QString tooltip() const;
  Zustandspunkt punkt() const;
  // "Bereit", "Verbunden" or "Nicht verbunden".
  QString kurzwort() const;
  // The log line of an applied snapshot.
  QString belegzeile() const;
};

enum class Tafelhandlung { rolle, kopieren, fensterZeigen, netzblatt, beenden };
QString rohwert(Tafelhandlung h);

struct Tafelzeile {
  Tafelhandlung handlung = Tafelhandlung::fensterZeigen;
  QString wort;
  std::optional<QString> kuerzel;
  QString symbol;
  QString kennung;
  friend bool operator==(const Tafelzeile&, const Tafelzeile&) = default;
  QString id() const { return rohwert(handlung); }
};

// The panel's fixed command rows, in order.
std::vector<Tafelzeile> tafelzeilen();

}  // namespace telvarin::ansichten
