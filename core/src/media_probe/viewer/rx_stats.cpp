/*
 * Bounds the record of picture hashes and derives the frame rate from the receive counters.
 */
#include "media_probe/viewer/rx_stats.hpp"

namespace quandel::media_probe {

void BildHashes::aufnehmen(std::uint64_t hash) {
  ++gezaehlt_;
  // A hash already kept never sets the mark: exactly 4096 distinct ones read "4096", one more
  // "4096+".
  if (verschieden_.size() < kHoechstzahl)
    verschieden_.insert(hash);
  else if (!verschieden_.contains(hash))
    uebergelaufen_ = true;
}

std::string BildHashes::verschiedene_text() const {
  return std::to_string(verschieden_.size()) + (uebergelaufen_ ? "+" : "");
}

RxKennzahlen rx_kennzahlen(const RxStats& s) {
  RxKennzahlen k;
  k.decoded = s.decoded;
  // One picture or none leaves span and rate at 0.
  if (s.erstes_bild && s.letztes_bild && *s.letztes_bild > *s.erstes_bild)
    k.dauer_s = std::chrono::duration<double>(*s.letztes_bild - *s.erstes_bild).count();
  if (k.dauer_s > 0) k.fps = static_cast<double>(k.decoded) / k.dauer_s;
  return k;
}

}  // namespace quandel::media_probe
