#include "kontingent.hpp"

#include <algorithm>
#include <iterator>

namespace vermittlung {

std::optional<std::vector<Kontingent::Netz*>> Kontingent::finden(const std::vector<std::string>& netze,
                                                                 basis::Uhr::time_point jetzt) {
  std::vector<Netz*> gefunden;
  for (const auto& netz : netze) {
    auto it = netze_.find(netz);
    if (it == netze_.end()) {
      if (netze_.size() >= grenzen_.netze) {
        // A network whose budget is full again is forgotten: it would start with a full one.
        for (auto n = netze_.begin(); n != netze_.end();)
          n = n->second.zuletzt != jetzt && n->second.eimer.reicht(grenzen_.je_netz, jetzt) ? netze_.erase(n)
                                                                                            : std::next(n);
        if (netze_.size() >= grenzen_.netze) return std::nullopt;
      }
      it = netze_.emplace(netz, Netz{basis::Eimer(grenzen_.je_netz_rate, grenzen_.je_netz, jetzt), jetzt}).first;
    }
    it->second.zuletzt = jetzt;
    gefunden.push_back(&it->second);
  }
  return gefunden;
}

bool Kontingent::geben(basis::Eimer& verbindung, const std::vector<std::string>& netze, basis::Uhr::time_point jetzt) {
  const auto eimer = finden(netze, jetzt);
  if (!eimer) return false;
  // A connection over its own budget does not use up its networks', nor one network another's.
  if (!verbindung.reicht(1, jetzt)) return false;
  for (auto* n : *eimer)
    if (!n->eimer.reicht(1, jetzt)) return false;
  for (auto* n : *eimer) n->eimer.nehmen(1, jetzt);
  return verbindung.nehmen(1, jetzt);
}

std::optional<basis::Uhr::duration> Kontingent::vormerken(basis::Eimer& verbindung,
                                                          const std::vector<std::string>& netze,
                                                          basis::Uhr::time_point jetzt,
                                                          basis::Uhr::duration hoechstens) {
  const auto eimer = finden(netze, jetzt);
  if (!eimer) return std::nullopt;
  // Tried on copies first: a wait too long charges nobody.
  auto warten = basis::Eimer(verbindung).belasten(1, jetzt);
  for (auto* n : *eimer) warten = std::max(warten, basis::Eimer(n->eimer).belasten(1, jetzt));
  if (warten > hoechstens) return std::nullopt;
  verbindung.belasten(1, jetzt);
  for (auto* n : *eimer) n->eimer.belasten(1, jetzt);
  return warten;
}

}  // namespace vermittlung
