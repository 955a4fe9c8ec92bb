#pragma once
// The session state and its table of allowed successors. A reported state is always taken; one
// the table does not foresee is only marked, so that it can be logged as unexpected.

#include "kern/protokoll.hpp"
#include "kern/werte.hpp"

#include <optional>
#include <set>

namespace telvarin::kern {

struct Zustandsmaschine {
  struct Ergebnis {
    enum class Art { uebergang, unvorhergesehen, unveraendert };
    Art art = Art::unveraendert;
    // Old and new state; both equal the current state for unveraendert.
    Sitzungszustand von = Sitzungszustand::leer;
    Sitzungszustand nach = Sitzungszustand::leer;
    friend bool operator==(const Ergebnis&, const Ergebnis&) = default;
  };

  Sitzungszustand zustand = Sitzungszustand::leer;

  // Takes the reported state and says how it relates to the previous one.
  Ergebnis melde(Sitzungszustand neu);

  static std::set<Sitzungszustand> nachfolger(Sitzungszustand z);

  // The "ZUSTAND a -> b" line and its level for an outcome; none for unveraendert.
  struct Zeile {
    QString text;
    Protokollzeile::Stufe stufe;
    friend bool operator==(const Zeile&, const Zeile&) = default;
  };
  static std::optional<Zeile> belegzeile(const Ergebnis& ergebnis);
};

}  // namespace telvarin::kern
