#pragma once
// A synthetic transfer probe's settings and the two report lines of a finished send.

#include "quandel/daten/datei.hpp"
#include "quandel/daten/kanal.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace quandel::daten {

struct DatenProbe {
  datei::EmpfangsOrdner ordner;
  std::uint32_t chunk = kanal::datei_chunk;
  std::uint64_t sendelimit = 2'097'152;
  std::uint64_t saat = 0x54656C766172696Eull;  // "Telvarin", big-endian
};

// "DATEI-ERGEBNIS …" and "RÜCKSTAU …", without the time field.
std::array<std::string, 2> sendeergebnis_zeilen(const kanal::SendeErgebnis& e, const DatenProbe& probe);
// Prints both lines on standard output, each with the time field.
void melde_sendeergebnis(const kanal::SendeErgebnis& e, const DatenProbe& probe);

}  // namespace quandel::daten
