/*
 * Keeps rings in one mutex-guarded list shared by all host numbers, so the places are shared
 * between them too. A ring enters through vormerken and leaves through naechste, through leeren,
 * by being pushed out or by age. Each of these calls first drops what has expired, so no timer is
 * needed.
 */
#include "media_probe/host/klingel_schlange.hpp"

#include <algorithm>

namespace quandel::media_probe {

Klingelschlange& Klingelschlange::instanz() {
  static Klingelschlange schlange;
  return schlange;
}

// Expects sperre_ to be held. It scans the whole list because a repeated ring gets a new time but
// keeps its old place, so the front need not be the oldest by time.
void Klingelschlange::vergessen(Uhr::time_point jetzt) {
  std::erase_if(wartende_, [&](const Eintrag& e) { return jetzt - e.wann >= haltbar; });
}

Klingelschlange::Vormerkung Klingelschlange::vormerken(Eintrag e) {
  std::lock_guard lock(sperre_);
  e.wann = jetzt_();
  vergessen(e.wann);
  Vormerkung v;
  // A caller rings again while it waits (its ring may have been lost): it keeps its place.
  if (auto it =
          std::find_if(wartende_.begin(), wartende_.end(),
                       [&](const Eintrag& w) { return w.host == e.host && w.anrufer.nummer == e.anrufer.nummer; });
      it != wartende_.end()) {
    *it = std::move(e);
    v.angenommen = true;
    return v;
  }
  if (!e.anrufer.bewiesen) {
    // Without a network named every unproven caller is its own.
    const auto aus_netz =
        e.anrufer.netz.empty() ? 0 : std::count_if(wartende_.begin(), wartende_.end(), [&](const auto& w) {
          return !w.anrufer.bewiesen && w.anrufer.netz == e.anrufer.netz;
        });
    // A third unproven ring from one named network is refused even with six places free.
    if (wartende_.size() >= plaetze || static_cast<std::size_t>(aus_netz) >= je_netz) return v;
  } else if (wartende_.size() >= plaetze) {
    const auto alt =
        std::find_if(wartende_.begin(), wartende_.end(), [](const auto& w) { return !w.anrufer.bewiesen; });
    if (alt == wartende_.end()) return v;
    // Only a displaced caller of the same host is reported; one waiting for another host is
    // dropped unreported.
    if (alt->host == e.host) v.verdraengt.push_back(alt->anrufer.nummer);
    wartende_.erase(alt);
  }
  wartende_.push_back(std::move(e));
  v.angenommen = true;
  return v;
}

std::optional<Klingelschlange::Eintrag> Klingelschlange::naechste(const std::string& host) {
  std::lock_guard lock(sperre_);
  vergessen(jetzt_());
  auto it = std::find_if(wartende_.begin(), wartende_.end(),
                         [&](const Eintrag& w) { return w.host == host && w.anrufer.bewiesen; });
  if (it == wartende_.end())
    it = std::find_if(wartende_.begin(), wartende_.end(), [&](const Eintrag& w) { return w.host == host; });
  if (it == wartende_.end()) return std::nullopt;
  auto e = std::move(*it);
  wartende_.erase(it);
  return e;
}

std::vector<std::string> Klingelschlange::leeren(const std::string& host) {
  std::lock_guard lock(sperre_);
  vergessen(jetzt_());
  std::vector<std::string> nummern;
  // The predicate also collects the numbers, before their entries are erased.
  std::erase_if(wartende_, [&](const Eintrag& w) {
    if (w.host != host) return false;
    nummern.push_back(w.anrufer.nummer);
    return true;
  });
  return nummern;
}

}  // namespace quandel::media_probe
