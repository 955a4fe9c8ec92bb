#include "stempellage.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace glas {

Lage lage_eins_zu_eins(int w) {
  const int block = gross(w, kBlock);
  Lage l;
  for (int i = 0; i < kBits; ++i) l.spalte[i] = gross(w, kLinks) + block * i + block / 2;
  l.oben = gross(w, kOben) + block / 2;
  l.unten = l.oben + block;
  return l;
}

Lage lage_skaliert(double x0, double y0, double s) {
  Lage l;
  for (int i = 0; i < kBits; ++i) l.spalte[i] = static_cast<int>(std::lround(x0 + s * kBlock * (i + 0.5)));
  l.oben = static_cast<int>(std::lround(y0 + s * kBlock * 0.5));
  l.unten = static_cast<int>(std::lround(y0 + s * kBlock * 1.5));
  return l;
}

bool stempel_aus(const std::uint8_t* px, std::size_t breite, const Lage& l, int x0, int y0, std::uint32_t& wert) {
  std::uint32_t oben = 0, unten = 0;
  for (int i = 0; i < kBits; ++i) {
    auto hell = [&](int zeile) {
      const std::uint8_t* p = px + (std::size_t(zeile - y0) * breite + std::size_t(l.spalte[i] - x0)) * 4;
      return p[0] + p[1] + p[2] > 384;
    };
    oben = (oben << 1) | (hell(l.oben) ? 1u : 0u);
    unten = (unten << 1) | (hell(l.unten) ? 1u : 0u);
  }
  if (oben != ~unten) return false;
  wert = oben;
  return true;
}

namespace {

struct Kandidat {
  double x0, y0, s;
  std::uint32_t wert;
};

// The stamp's place measured at its edges, near grob, in the light-dark map hell of a screen w
// pixels wide: where the top row turns between two blocks of different bits (a block's edge 24
// units of the host on) fitted with a line, and where each column turns from the top row to the
// bottom one.
std::optional<Lage> an_kanten_messen(const std::vector<std::uint8_t>& hell, int w, const Lage& grob,
                                     std::uint32_t wert) {
  auto punkt = [&](int x, int y) { return hell[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
  auto bit = [&](int i) { return (wert >> (kBits - 1 - i)) & 1u; };
  double n = 0, sk = 0, se = 0, skk = 0, ske = 0;
  for (int i = 0; i + 1 < kBits; ++i) {
    if (bit(i) == bit(i + 1)) continue;
    for (int x = grob.spalte[i] + 1; x <= grob.spalte[i + 1]; ++x)
      if (punkt(x, grob.oben) != punkt(grob.spalte[i], grob.oben)) {
        const double k = kBlock * (i + 1);
        n += 1, sk += k, se += x, skk += k * k, ske += k * x;
        break;
      }
  }
  if (n < 2 || n * skk - sk * sk <= 0) return std::nullopt;
  const double s = (n * ske - sk * se) / (n * skk - sk * sk), x0 = (se - s * sk) / n;
  double summe_y = 0;
  for (int i = 0; i < kBits; ++i) {
    int y = grob.oben + 1;
    while (y < grob.unten && punkt(grob.spalte[i], y) == punkt(grob.spalte[i], grob.oben)) ++y;
    summe_y += y;
  }
  return lage_skaliert(x0, summe_y / kBits - s * kBlock, s);
}

}  // namespace

// Every scale 0.006 apart and every place 3 pixels apart: over the 32 blocks a block's middle is
// then missed by less than a third of a block. A place that reads a neighbouring block where two
// bits are alike reads the stamp too, so the places found spread unevenly around the true one and
// a few read another value: their middle, of those that read the value most read, is only near
// it, and the place is then measured at the blocks' edges.
std::optional<Lage> lage_suchen(const std::uint8_t* px, int w, int h, std::uint32_t jetzt) {
  if (px == nullptr || w <= 0 || h <= 0) return std::nullopt;
  std::vector<std::uint8_t> hell(std::size_t(w) * std::size_t(h));
  for (std::size_t i = 0; i < hell.size(); ++i) hell[i] = px[4 * i] + px[4 * i + 1] + px[4 * i + 2] > 384 ? 1 : 0;
  std::vector<Kandidat> gefunden;
  for (int stufe = 0; stufe <= 216; ++stufe) {
    const double s = 0.3 + 0.006 * stufe;
    const Lage versatz = lage_skaliert(0, 0, s);  // the sample points of a stamp at (0, 0)
    const int breite = versatz.spalte.back() + 1, hoehe = versatz.unten + 1;
    for (int y0 = 0; y0 + hoehe <= h; y0 += 3)
      for (int x0 = 0; x0 + breite <= w; x0 += 3) {
        const std::uint8_t* oben = hell.data() + std::size_t(y0 + versatz.oben) * std::size_t(w) + std::size_t(x0);
        const std::uint8_t* unten = hell.data() + std::size_t(y0 + versatz.unten) * std::size_t(w) + std::size_t(x0);
        std::uint32_t wert = 0;
        bool ganz = true;
        for (int i = 0; i < kBits && ganz; ++i) {
          ganz = oben[versatz.spalte[i]] != unten[versatz.spalte[i]];
          wert = (wert << 1) | oben[versatz.spalte[i]];
        }
        if (ganz && jetzt - wert < 10'000) gefunden.push_back({double(x0), double(y0), s, wert});
      }
  }
  if (gefunden.empty()) return std::nullopt;
  std::map<std::uint32_t, std::size_t> anzahl;
  for (const Kandidat& k : gefunden) ++anzahl[k.wert];
  const std::uint32_t wert = std::max_element(anzahl.begin(), anzahl.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                             })->first;
  double x0 = 0, y0 = 0, s = 0;
  for (const Kandidat& k : gefunden)
    if (k.wert == wert) x0 += k.x0, y0 += k.y0, s += k.s;
  const double n = static_cast<double>(anzahl[wert]);
  const Lage grob = lage_skaliert(x0 / n, y0 / n, s / n);
  std::uint32_t gelesen = 0;
  if (const auto fein = an_kanten_messen(hell, w, grob, wert);
      fein && fein->spalte.front() >= 0 && fein->oben >= 0 && fein->spalte.back() < w && fein->unten < h &&
      stempel_aus(px, std::size_t(w), *fein, 0, 0, gelesen) && gelesen == wert)
    return fein;
  return grob;
}

}  // namespace glas
