/*
 * Turns the result of a finished send into two report lines and prints them. Formatting is kept
 * apart from output: one function builds the lines without the time field, the other appends it
 * and writes.
 */
#include "daten/probe.hpp"

#include "quandel/daten/pruefsumme.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

namespace quandel::daten {

std::array<std::string, 2> sendeergebnis_zeilen(const kanal::SendeErgebnis& e, const DatenProbe& probe) {
  const double sekunden = std::chrono::duration<double>(e.dauer).count();
  // 2'500'000 bytes in 2 s give 10.0. A duration of zero gives 0.0 instead of a division by zero.
  const double mbit = sekunden > 0 ? static_cast<double>(e.bytes) * 8 / sekunden / 1e6 : 0.0;
  std::optional<std::uint64_t> zuwachs;
  // A peak below the start counts as no growth, since the unsigned difference would wrap. Without
  // both readings the value stays empty.
  if (e.rss_start && e.rss_max) zuwachs = *e.rss_max > *e.rss_start ? *e.rss_max - *e.rss_start : 0;
  return {fmt::format("DATEI-ERGEBNIS bytes={} sha256_gesendet={} sha256_empfangen={} gleich={} chunk={} chunks={} "
                      "luecken={} dauer_s={:.2f} mbit_s={:.1f}",
                      e.bytes, e.sha256_gesendet, e.sha256_empfangen, e.gleich ? "ja" : "nein", probe.chunk, e.chunks,
                      e.luecken, sekunden, mbit),
          fmt::format("RÜCKSTAU rss_start_mb={} rss_max_mb={} zuwachs_mb={} sendelimit_b={} max_ausstehend_b={} "
                      "max_ausstehend_mb={} methode={}",
                      mb(e.rss_start), mb(e.rss_max), mb(zuwachs), probe.sendelimit, e.max_ausstehend,
                      mb(e.max_ausstehend), e.rss_start || e.rss_max ? "getrusage_ru_maxrss" : "-")};
}

void melde_sendeergebnis(const kanal::SendeErgebnis& e, const DatenProbe& probe) {
  for (const auto& z : sendeergebnis_zeilen(e, probe)) fmt::print(stdout, "{}{}\n", z, zeitfeld());
  // Flushed at once, so the lines also show up promptly when output goes to a pipe.
  std::fflush(stdout);
}

}  // namespace quandel::daten
