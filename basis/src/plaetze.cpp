/*
 * Gives out numbered slots under two limits, one per network and one overall, where a zero limit
 * is not checked. A request names its networks from narrowest to widest, and each of them is
 * counted for as long as the slot is held. When the total is reached, a newcomer may displace an
 * entry from the widest network with the most slots. The counts must always match the entries, so
 * removal goes through one function.
 */
#include "basis/plaetze.hpp"

#include "basis/netzbereich.hpp"

#include <algorithm>
#include <utility>

namespace basis {

namespace {

std::size_t anzahl(const std::map<std::string, std::size_t>& m, const std::string& netz) {
  const auto it = m.find(netz);
  return it == m.end() ? 0 : it->second;
}

// Erasing at zero keeps the count from wrapping below it.
void weniger(std::map<std::string, std::size_t>& m, const std::string& netz) {
  if (auto it = m.find(netz); it != m.end() && --it->second == 0) m.erase(it);
}

}  // namespace

std::size_t Plaetze::zaehler(const std::string& netz) const { return anzahl(je_netz_, netz); }

Plaetze::Zuteilung Plaetze::belegen(std::vector<std::string> stufen) {
  // Requests without a network share one bucket, and back() stays valid below.
  if (stufen.empty()) stufen.emplace_back("?");
  Zuteilung z;
  if (grenzen_.je_netz != 0) {
    for (std::size_t stufe = 0; stufe < stufen.size(); ++stufe) {
      // Checked before any displacement, so a newcomer refused here costs nobody a slot.
      if (const auto anteil = netzbereich::anteil(grenzen_.je_netz, stufe); anzahl(je_netz_, stufen[stufe]) >= anteil) {
        z.volles_netz = stufen[stufe];
        z.anteil = anteil;
        return z;
      }
    }
  }
  if (grenzen_.gesamt != 0 && eintraege_.size() >= grenzen_.gesamt) {
    const auto groesstes = std::max_element(oberste_.begin(), oberste_.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
    // The newcomer's network, after the exchange, holds no more than the one giving way.
    if (groesstes == oberste_.end() || groesstes->second < anzahl(oberste_, stufen.back()) + 2) return z;
    // With 5 slots against the newcomer's 3, the exchange leaves 4 each; against 4 it is refused.
    z.raeumen = weichender(groesstes->first);
    if (!z.raeumen) return z;
    austragen(eintraege_.find(*z.raeumen));
  }
  for (const auto& netz : stufen) ++je_netz_[netz];
  // Must read back() before the move below empties the list.
  ++oberste_[stufen.back()];
  z.platz = naechster_++;
  eintraege_.emplace(*z.platz, Eintrag{std::move(stufen), false});
  return z;
}

std::optional<Plaetze::Platz> Plaetze::weichender(const std::string& netz) const {
  std::vector<std::map<Platz, Eintrag>::const_iterator> kandidaten;
  for (auto it = eintraege_.begin(); it != eintraege_.end(); ++it)
    if (it->second.stufen.back() == netz) kandidaten.push_back(it);
  if (kandidaten.empty()) return std::nullopt;
  // From the widest level down: only the fullest narrower network stays in the running.
  const auto tiefe = kandidaten.front()->second.stufen.size();
  // Starts below the widest level, which all candidates share; with three levels it visits 1, then
  // 0.
  for (std::size_t stufe = tiefe - 1; stufe-- > 0;) {
    std::size_t meiste = 0;
    for (const auto& k : kandidaten)
      if (k->second.stufen.size() == tiefe) meiste = std::max(meiste, anzahl(je_netz_, k->second.stufen[stufe]));
    std::erase_if(kandidaten, [&](const auto& k) {
      return k->second.stufen.size() != tiefe || anzahl(je_netz_, k->second.stufen[stufe]) != meiste;
    });
  }
  // Newest first (the candidates are in the order the slots were given), one without proof before one with.
  const auto ohne =
      std::find_if(kandidaten.rbegin(), kandidaten.rend(), [](const auto& k) { return !k->second.bevorzugt; });
  // If all are preferred, the newest gives way.
  return ohne != kandidaten.rend() ? (*ohne)->first : kandidaten.back()->first;
}

void Plaetze::austragen(std::map<Platz, Eintrag>::iterator it) {
  for (const auto& netz : it->second.stufen) weniger(je_netz_, netz);
  weniger(oberste_, it->second.stufen.back());
  // Erased last, because the counts are lowered from its own list.
  eintraege_.erase(it);
}

void Plaetze::bevorzugen(Platz platz) {
  if (auto it = eintraege_.find(platz); it != eintraege_.end()) it->second.bevorzugt = true;
}

void Plaetze::freigeben(Platz platz) {
  // A slot already displaced is no longer found, so releasing it late changes nothing.
  if (auto it = eintraege_.find(platz); it != eintraege_.end()) austragen(it);
}

}  // namespace basis
