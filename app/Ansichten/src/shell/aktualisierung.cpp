/*
 * Tells whether a session state blocks: four active states always do, waiting only while it rings,
 * and every other state does not.
 */
#include "ansichten/aktualisierung.hpp"

namespace telvarin::ansichten {

using kern::Sitzungszustand;

bool sitzungSperrt(Sitzungszustand zustand, bool klingelt) {
  switch (zustand) {
    case Sitzungszustand::signaling:
    case Sitzungszustand::prueftZugang:
    case Sitzungszustand::verbunden:
    case Sitzungszustand::bildLaeuft: return true;
    case Sitzungszustand::wartet: return klingelt;
    default: return false;
  }
}

}  // namespace telvarin::ansichten
