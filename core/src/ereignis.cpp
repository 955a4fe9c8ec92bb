/*
 * Gives each state a fixed text equal to its enumerator's name.
 */
#include "quandel/ereignis.hpp"

namespace quandel::ereignis {

std::string_view zustand_name(Zustand z) {
  // Without a default, compilers can warn about a new state that has no case; a value outside the
  // enumeration gives the empty text.
  switch (z) {
    case Zustand::leer: return "leer";
    case Zustand::signaling: return "signaling";
    case Zustand::wartet: return "wartet";
    case Zustand::prueft_zugang: return "prueft_zugang";
    case Zustand::verbunden: return "verbunden";
    case Zustand::bild_laeuft: return "bild_laeuft";
    case Zustand::getrennt: return "getrennt";
    case Zustand::abgewiesen: return "abgewiesen";
    case Zustand::gesperrt: return "gesperrt";
    case Zustand::unterbrochen: return "unterbrochen";
  }
  return "";
}

}  // namespace quandel::ereignis
