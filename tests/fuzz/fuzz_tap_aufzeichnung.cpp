// Any bytes as recorded X protocol data: blocks of both categories, either byte order, read into
// the event tap's table; every record stays within its bounds and its text is terminated.
#include "eingabe/tap_aufzeichnung.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tap = shim::tap;
  tap::Leser leser{shim::tastatur::Belegung{}};
  tap::Tabelle tabelle;
  std::vector<tap::Ereignis> neu;
  // Each block: one byte (bit 0 category, bit 1 swapped), one byte length in 4-byte units, data.
  std::size_t pos = 0;
  while (size - pos >= 2) {
    const std::uint8_t kopf = data[pos];
    const std::size_t laenge = std::min<std::size_t>(4 * std::size_t{data[pos + 1]}, size - pos - 2);
    neu.clear();
    leser.lesen(kopf & 1, (kopf & 2) != 0, data + pos + 2, laenge, neu);
    for (const auto& e : neu) tabelle.aufnehmen(e);
    pos += 2 + laenge;
  }
  if (tabelle.anzahl() > tap::Tabelle::kPlaetze) std::abort();
  for (int i = 0; i < tabelle.anzahl(); ++i)
    if (std::memchr(tabelle[i].text.data(), 0, tabelle[i].text.size()) == nullptr) std::abort();
  return 0;
}
