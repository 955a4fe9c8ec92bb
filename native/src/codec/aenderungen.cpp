#include "codec/aenderungen.hpp"

#include <algorithm>
#include <cstring>

#include "basis/guard.hpp"

namespace shim {

namespace {

// Whether rows von to bis of one plane, n bytes each, differ between the two pictures.
bool verschieden(const Aenderungen::Ebenen& a, const Aenderungen::Ebenen& b, int ebene, int von, int bis, int n) {
  const std::uint8_t* p = a.daten[ebene] + std::size_t(von) * std::size_t(a.schritte[ebene]);
  const std::uint8_t* q = b.daten[ebene] + std::size_t(von) * std::size_t(b.schritte[ebene]);
  for (int y = von; y < bis; ++y, p += a.schritte[ebene], q += b.schritte[ebene])
    if (std::memcmp(p, q, std::size_t(n)) != 0) return true;
  return false;
}

}  // namespace

void Aenderungen::aufnehmen(std::uint64_t nummer, const Ebenen& neu, const Ebenen* vorher) {
  letzte_ = nummer;
  const std::size_t anzahl = std::size_t(neu.h + kBand - 1) / kBand;
  const bool vergleichbar = vorher != nullptr && vorher->w == neu.w && vorher->h == neu.h && baender_.size() == anzahl;
  if (!vergleichbar) {
    // Numbers before this one no longer count (bekannt), so the bands need no new value.
    ganz_ = nummer;
    if (!basis::guarded(false, [&] {
          baender_.resize(anzahl);
          return true;
        }))
      baender_.clear(), ganz_ = nummer + 1;  // nothing is known until a picture compares
    return;
  }
  const int cw = (neu.w + 1) / 2, ch = (neu.h + 1) / 2;
  for (std::size_t b = 0; b < anzahl; ++b) {
    const int von = int(b) * kBand, bis = std::min(neu.h, von + kBand);
    const int cvon = von / 2, cbis = std::min(ch, (bis + 1) / 2);
    if (verschieden(neu, *vorher, 0, von, bis, neu.w) || verschieden(neu, *vorher, 1, cvon, cbis, cw) ||
        verschieden(neu, *vorher, 2, cvon, cbis, cw))
      baender_[b] = nummer;
  }
}

bool Aenderungen::geaendert(std::uint64_t k, int erste, int letzte) const {
  const std::size_t bis = std::min(baender_.size(), std::size_t(std::max(letzte, 0)) / kBand + 1);
  for (std::size_t b = std::size_t(std::max(erste, 0)) / kBand; b < bis; ++b)
    if (baender_[b] > k) return true;
  return false;
}

}  // namespace shim
