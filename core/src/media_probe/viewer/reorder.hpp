#pragma once
// The reorder buffer of one track reader: packets go out in sequence order; a missing one is
// waited for (350 ms, looked at again only when the next packet comes) and then given up as a gap.

#include "media_probe/viewer/rx_stats.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quandel::media_probe {

template <class P>
struct ReorderOut {
  struct Paket {
    P paket;
  };
  struct Luecke {
    std::uint64_t n = 0;  // packets given up as lost
  };
  std::variant<Paket, Luecke> wert;
};

template <class P>
class Reorder {
 public:
  std::optional<std::uint64_t> naechste;
  std::chrono::steady_clock::duration warten = std::chrono::milliseconds(350);
  std::optional<Zeitpunkt> luecke_seit;
  std::map<std::uint64_t, P> puffer;
  std::uint64_t kapazitaet = 512;
  std::optional<std::uint64_t> hoechste;
  std::uint64_t nachgeliefert = 0;
  std::uint64_t verworfen = 0;

  // The 16-bit number as the count nearest to the highest seen so far.
  std::uint64_t erweitern(std::uint16_t s) const {
    if (!hoechste) return s;
    const std::uint64_t h = *hoechste;
    const std::uint64_t c = (h & ~std::uint64_t{0xffff}) + s;
    if (c + 32768 < h) return c + 65536;
    if (c > h + 32768) return c >= 65536 ? c - 65536 : 0;
    return c;
  }

  // Takes one packet: late ones are dropped, a duplicate replaces the older copy.
  void einreihen(std::uint16_t s, P paket) {
    const auto ext = erweitern(s);
    if (naechste && ext < *naechste) {
      ++verworfen;
      return;
    }
    if (hoechste && ext < *hoechste) ++nachgeliefert;
    auto [stelle, neu] = puffer.insert_or_assign(ext, std::move(paket));
    (void)stelle;
    if (!neu) ++verworfen;
    hoechste = std::max(hoechste.value_or(ext), ext);
  }

  std::vector<ReorderOut<P>> abrufen(Zeitpunkt jetzt, bool alles) {
    std::vector<ReorderOut<P>> aus;
    if (puffer.empty()) {
      luecke_seit.reset();
      return aus;
    }
    for (;;) {
      if (!naechste) naechste = puffer.begin()->first;
      if (auto it = puffer.find(*naechste); it != puffer.end()) {
        aus.push_back({typename ReorderOut<P>::Paket{std::move(it->second)}});
        puffer.erase(it);
        ++*naechste;
        luecke_seit.reset();
        if (puffer.empty()) return aus;
        continue;
      }
      const bool aufgeben = alles || (luecke_seit && jetzt - *luecke_seit >= warten) || puffer.size() > kapazitaet;
      if (!aufgeben) {
        if (!luecke_seit) luecke_seit = jetzt;
        return aus;
      }
      const auto c = puffer.begin()->first;
      aus.push_back({typename ReorderOut<P>::Luecke{c - *naechste}});
      naechste = c;
      luecke_seit.reset();
    }
  }
};

}  // namespace quandel::media_probe
