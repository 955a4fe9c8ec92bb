/*
 * Pairs the steady clock's present time with the matching sleep from basis.
 */
#include "media_probe/host/zeitgeber.hpp"

#include "basis/schlafen.hpp"

namespace quandel::media_probe {

Zeitgeber Zeitgeber::system() {
  return Zeitgeber{[] { return std::chrono::steady_clock::now(); }, basis::schlafen_bis};
}

}  // namespace quandel::media_probe
