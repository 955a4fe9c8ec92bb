/*
 * Wraps the H.264 encoder shim and turns its status codes and raw output buffers into an optional
 * Zugriffseinheit. Both encode calls fill the same set of out-values and leave the judgement to
 * einheit, so generated and captured pictures follow the same rules for success.
 */
#include "media/encoder.hpp"

#include "quandel/protokoll.hpp"

#include <fmt/format.h>

namespace quandel::media {

std::optional<Encoder> Encoder::neu(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t kbps) {
  return neu_mit_optionen(w, h, fps, kbps, false, BitrateStellweg::mean);
}

std::optional<Encoder> Encoder::neu_mit_optionen(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t kbps,
                                                 bool messbalken, BitrateStellweg stellweg) {
  // The shim is not given the stellweg; it is only stored, for stell_bericht to name.
  VtEncoder* enc = vt_encoder_create(w, h, fps, kbps, messbalken ? 1 : 0);
  if (enc == nullptr) {
    protokoll::log().warn("Encoder {}x{} @{} {} kbit/s ließ sich nicht erstellen", w, h, fps, kbps);
    return std::nullopt;
  }
  return Encoder(enc, stellweg);
}

// Output counts only when the code is VT_ENC_OK and there is a buffer with a positive length. A
// frame without output is logged at debug level and gives none, so callers must expect gaps in
// frame_no.
std::optional<Zugriffseinheit> Encoder::einheit(std::int32_t rc, std::uint64_t ts, const std::uint8_t* daten,
                                                std::int32_t laenge, std::int32_t key, std::uint64_t frame_no) const {
  if (rc != VT_ENC_OK || daten == nullptr || laenge <= 0) {
    protokoll::log().debug("Encoder: Frame {} ohne Ausgabe (code={})", frame_no, rc);
    return std::nullopt;
  }
  // The bytes are copied into the vector, so the unit does not refer to the shim's buffer.
  return Zugriffseinheit{{daten, daten + laenge}, ts, key == 1, frame_no};
}

std::optional<Zugriffseinheit> Encoder::encode(std::uint64_t frame_no) {
  std::uint64_t ts = 0;
  std::uint8_t* daten = nullptr;
  std::int32_t laenge = 0, key = 0;
  const std::int32_t rc = vt_encoder_encode_synthetic(enc_.get(), frame_no, &ts, &daten, &laenge, &key);
  return einheit(rc, ts, daten, laenge, key, frame_no);
}

std::optional<Zugriffseinheit> Encoder::encode_pixelbuffer(const PixelBuffer& bild, std::uint64_t frame_no) {
  std::uint64_t ts = 0;
  std::uint8_t* daten = nullptr;
  std::int32_t laenge = 0, key = 0;
  const std::int32_t rc = vt_encoder_encode_pixelbuffer(enc_.get(), bild.roh(), frame_no, &ts, &daten, &laenge, &key);
  return einheit(rc, ts, daten, laenge, key, frame_no);
}

// True means the value was passed on, not that the encoder confirmed it: the shim call's outcome
// is not looked at.
bool Encoder::set_bitrate(std::int32_t kbps) {
  if (kbps <= 0) return false;
  vt_encoder_set_bitrate(enc_.get(), kbps);
  return true;
}

void Encoder::request_keyframe() { vt_encoder_request_keyframe(enc_.get()); }

void Encoder::set_keyframe_interval(std::int32_t frames) { vt_encoder_set_keyframe_interval(enc_.get(), frames); }

bool Encoder::using_hardware() const { return vt_encoder_using_hw(enc_.get()) == 1; }

std::string Encoder::stell_bericht() const {
  return fmt::format("setvalue=n/a({}-AverageBitRate) rueckgelesen_kbps=n/a stellweg_gewaehlt={}", kCodecName,
                     stellweg_name(stellweg_));
}

}  // namespace quandel::media
