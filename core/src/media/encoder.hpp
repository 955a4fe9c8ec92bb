#pragma once
// The core's typed layer over the H.264 encoder shim (vt_encoder.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/capture.hpp"
#include "quandel/media/helfer.hpp"
#include "shim_griffe.hpp"

namespace quandel::media {

// The codec behind the shims, as reports name it.
inline constexpr std::string_view kCodecName = "x264";

// One encoded frame: an Annex-B access unit.
struct Zugriffseinheit {
  std::vector<std::uint8_t> daten;
  std::uint64_t ts_ns = 0;  // capture time, monotonic raw clock
  bool key = false;
  std::uint64_t frame_no = 0;
};

class Encoder {
 public:
  // Without the capture-time strip, control path "mean"; none when the encoder cannot be set up.
  static std::optional<Encoder> neu(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t kbps);
  static std::optional<Encoder> neu_mit_optionen(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t kbps,
                                                 bool messbalken, BitrateStellweg stellweg);

  // The generated test pattern of frame_no; none when encoding gave nothing.
  std::optional<Zugriffseinheit> encode(std::uint64_t frame_no);
  std::optional<Zugriffseinheit> encode_pixelbuffer(const PixelBuffer& bild, std::uint64_t frame_no);

  // True (and forwarded) for kbps above 0.
  bool set_bitrate(std::int32_t kbps);
  void request_keyframe();
  void set_keyframe_interval(std::int32_t frames);
  bool using_hardware() const;
  // How the bit rate is set, for the reports.
  std::string stell_bericht() const;

 private:
  Encoder(VtEncoder* enc, BitrateStellweg stellweg) : enc_(enc), stellweg_(stellweg) {}
  std::optional<Zugriffseinheit> einheit(std::int32_t rc, std::uint64_t ts, const std::uint8_t* daten,
                                         std::int32_t laenge, std::int32_t key, std::uint64_t frame_no) const;

  shim::VtEncoderGriff enc_;
  BitrateStellweg stellweg_;
};

}  // namespace quandel::media
