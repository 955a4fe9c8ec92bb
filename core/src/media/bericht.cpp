/*
 * Builds the key=value text of the media report lines. A value that is absent is written as "-"
 * and its key stays, so the fields keep their order and number; only the closing clock field of
 * the addendum comes and goes.
 */
#include "media/bericht.hpp"

#include <fmt/format.h>

#include "media/zeitmessung.hpp"

namespace quandel::media {
namespace {

const char* ja_nein(bool v) { return v ? "ja" : "nein"; }

}  // namespace

std::string konvert_feld(std::uint64_t ms, bool fehlt) { return fehlt ? "-" : std::to_string(ms); }

std::string beleg_zusatz_mit(std::optional<std::uint64_t> kopie_ms, std::optional<std::uint64_t> sample_ms,
                             std::optional<double> cpu_prozent, bool gpu) {
  const auto zahl = [](std::optional<std::uint64_t> v) { return v ? std::to_string(*v) : std::string("-"); };
  // With 3, no sample time, 12.34 and gpu set this gives "aufnahme_kopie_ms=3 sample_ms=-
  // cpu_prozent=12.3 aufnahme_uhr=blt".
  return fmt::format("aufnahme_kopie_ms={} sample_ms={} cpu_prozent={}{}", zahl(kopie_ms), zahl(sample_ms),
                     cpu_prozent ? fmt::format("{:.1f}", *cpu_prozent) : std::string("-"),
                     gpu ? " aufnahme_uhr=blt" : "");
}

std::string beleg_zusatz(std::optional<std::uint64_t> kopie_ms, std::optional<std::uint64_t> sample_ms,
                         std::optional<double> cpu_prozent) {
  // The global flag is read here alone, so beleg_zusatz_mit depends on nothing but its arguments.
  return beleg_zusatz_mit(kopie_ms, sample_ms, cpu_prozent, zeitmessung::GPU_SENDEWEG_AKTIV.load());
}

std::string GpuWegProbe::belegzeile() const {
  // mft_d3d11_aware has three outcomes, ja, nein and "-" for not determined. The bind flags appear
  // in hexadecimal, 40 as 0x28.
  return fmt::format(
      "videodevice={} videocontext1={} vp_enum={} vp_in_bgra={} vp_out_nv12={} outview={} mft_d3d11_aware={} "
      "mft_bindflags={} grund={}",
      ja_nein(videodevice), ja_nein(videocontext), ja_nein(vp_enum), ja_nein(vp_in_bgra), ja_nein(vp_out_nv12),
      ja_nein(outview), mft_d3d11_aware ? ja_nein(*mft_d3d11_aware) : "-",
      bindflags ? fmt::format("0x{:x}", *bindflags) : std::string("-"), grund.empty() ? std::string("-") : grund);
}

}  // namespace quandel::media
