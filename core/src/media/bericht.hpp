#pragma once
// Fields of the media report lines.

#include <cstdint>
#include <optional>
#include <string>

namespace quandel::media {

// "-" when absent, else the number.
std::string konvert_feld(std::uint64_t ms, bool fehlt);

// "aufnahme_kopie_ms=… sample_ms=… cpu_prozent=…" ("-" for a missing value, the percent with one
// decimal), followed by " aufnahme_uhr=blt" when the GPU sending path is active.
std::string beleg_zusatz_mit(std::optional<std::uint64_t> kopie_ms, std::optional<std::uint64_t> sample_ms,
                             std::optional<double> cpu_prozent, bool gpu);
// The same with the current state of zeitmessung::GPU_SENDEWEG_AKTIV.
std::string beleg_zusatz(std::optional<std::uint64_t> kopie_ms, std::optional<std::uint64_t> sample_ms,
                         std::optional<double> cpu_prozent);

// The result of probing a GPU sending path; only its report line is defined here.
struct GpuWegProbe {
  std::string grund;
  std::optional<std::uint32_t> bindflags;
  bool videodevice = false;
  bool videocontext = false;
  bool vp_enum = false;
  bool vp_in_bgra = false;
  bool vp_out_nv12 = false;
  bool outview = false;
  std::optional<bool> mft_d3d11_aware;  // none: not determined

  std::string belegzeile() const;
};

}  // namespace quandel::media
