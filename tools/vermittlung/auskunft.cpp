#include "auskunft.hpp"

#include <chrono>
#include <iterator>

namespace vermittlung {

bool Auskunft::geben(basis::Eimer& verbindung, const std::string& netz, basis::Uhr::time_point jetzt) {
  auto it = netze_.find(netz);
  if (it == netze_.end()) {
    if (netze_.size() >= grenzen_.netze) {
      // A network unused for as long as its budget takes to refill is full again: it is forgotten.
      const auto voll = std::chrono::duration<double>(grenzen_.je_netz / grenzen_.je_netz_rate);
      for (auto n = netze_.begin(); n != netze_.end();)
        n = jetzt - n->second.zuletzt >= voll ? netze_.erase(n) : std::next(n);
      if (netze_.size() >= grenzen_.netze) return false;
    }
    it = netze_.emplace(netz, Netz{basis::Eimer(grenzen_.je_netz_rate, grenzen_.je_netz, jetzt), jetzt}).first;
  }
  it->second.zuletzt = jetzt;
  // A connection over its own budget does not use up its network's, nor the other way round.
  if (!verbindung.reicht(1, jetzt) || !it->second.eimer.nehmen(1, jetzt)) return false;
  return verbindung.nehmen(1, jetzt);
}

}  // namespace vermittlung
