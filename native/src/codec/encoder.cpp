// The encoder over libx264 with the settings of x264_einstellung.hpp (zero latency, Constrained
// Baseline, average bit rate under a VBV limit that also caps the size of key frames); no SEI.

#include "vt_encoder.h"

#include <x264.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "basis/griff.hpp"
#include "basis/grossspeicher.hpp"
#include "basis/guard.hpp"
#include "bild/einzelbild.hpp"
#include "codec/x264_einstellung.hpp"
#include "pixel.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int kNalSei = 6;

}  // namespace

struct VtEncoder {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  x264_param_t param{};
  basis::Griff<x264_t, x264_encoder_close> session;
  basis::Bildbytes bgra;  // the encoder's own input picture
  basis::Bildbytes nv12;
  std::vector<uint8_t> output;
  int32_t key = 0;
  std::atomic<int32_t> pending_key{0};
  std::atomic<int32_t> pending_kbps{0};
  bool strip = false;
  // x264 cannot change its key-frame interval once open, so the interval is kept here.
  int32_t keyint = 0;
  int32_t since_key = 0;
  // What the NV12 picture shows: a capture's grab (SckFrame), so that a later frame of the same
  // capture converts only the bands changed since; capture 0 after any other picture.
  uint64_t shown_capture = 0;
  uint64_t shown_grab = 0;

  uint32_t stride() const { return static_cast<uint32_t>(width) * 4; }

  void stamp(uint64_t ts) {
    if (strip && width >= PX_STRIP_WIDTH && height >= PX_STRIP_BLOCK) px_stamp_strip_bgra(bgra.data(), stride(), ts);
  }

  void append(const uint8_t* data, size_t len) { output.insert(output.end(), data, data + len); }

  // Rows [first, last) (even) of a BGRA picture to the encoder's NV12 input. On the encoding thread
  // alone: x264 keeps the other cores busy, and extra threads for a memory-bound conversion cost
  // more than they save on a loaded machine.
  void convert(const uint8_t* src, uint32_t src_stride, uint32_t first, uint32_t last) {
    const auto w = static_cast<uint32_t>(width);
    uint8_t* y = nv12.data() + size_t{first} * w;
    uint8_t* uv = nv12.data() + size_t(width) * size_t(height) + size_t{first / 2} * w;
    px_bgra_to_nv12(src + size_t{first} * src_stride, w, last - first, src_stride, y, w, uv, w, 1);
  }

  // The encoder's own picture (stamped when asked) to NV12.
  void convert_own(uint64_t ts) {
    stamp(ts);
    convert(bgra.data(), stride(), 0, static_cast<uint32_t>(height));
    shown_capture = 0;
  }

  // A frame of the encoder's size to NV12 from row first on (after the strip's rows): only the
  // bands its capture changed since the grab the picture shows, all of them for a frame of another
  // capture or an older grab.
  void convert_changed(const SckFrame& src, uint32_t first) {
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    const bool known = src.aufnahme_kennung != 0 && src.aufnahme_kennung == shown_capture &&
                       src.griff_nr >= shown_grab && src.band_griffe.size() == shim::band_anzahl(height);
    if (known)
      px_bgra_to_nv12_changed(src.pixel.data(), w, h, static_cast<uint32_t>(src.schritt), nv12.data(), w,
                              nv12.data() + size_t{w} * h, w, first, src.band_griffe.data(), src.band_griffe.size(),
                              shim::kBandZeilen, shown_grab, 1);
    else
      convert(src.pixel.data(), static_cast<uint32_t>(src.schritt), first, h);
    shown_capture = src.aufnahme_kennung;
    shown_grab = src.griff_nr;
  }

  int32_t encode(uint64_t frame_no, uint8_t** out_data, int32_t* out_len, int32_t* out_key) {
    output.clear();
    key = 0;
    if (const int32_t kbps = pending_kbps.exchange(0); kbps > 0) {
      shim::x264_rate(param, kbps);
      x264_encoder_reconfig(session.get(), &param);
    }
    uint8_t* y = nv12.data();
    uint8_t* uv = y + size_t(width) * size_t(height);

    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    in.img.plane[0] = y;
    in.img.plane[1] = uv;
    in.img.i_stride[0] = in.img.i_stride[1] = width;
    in.i_pts = static_cast<int64_t>(frame_no);
    if (pending_key.exchange(0) != 0 || since_key >= keyint) in.i_type = X264_TYPE_IDR;

    x264_picture_t out;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_encode(session.get(), &nals, &count, &in, &out) < 0) return VT_ENC_REFUSED;
    for (int i = 0; i < count; ++i) {
      if (nals[i].i_type == kNalSei) continue;
      // Without Annex-B framing every unit starts with a 4-byte length: replace it by a start code.
      append(kStartCode, sizeof kStartCode);
      append(nals[i].p_payload + 4, static_cast<size_t>(nals[i].i_payload) - 4);
    }
    if (output.empty()) return VT_ENC_NO_OUTPUT;
    key = out.b_keyframe ? 1 : 0;
    since_key = key ? 1 : since_key + 1;
    if (out_data) *out_data = output.data();
    if (out_len) *out_len = static_cast<int32_t>(output.size());
    if (out_key) *out_key = key;
    return VT_ENC_OK;
  }
};

extern "C" {

VtEncoder* vt_encoder_create(int32_t w, int32_t h, int32_t fps, int32_t kbps, int32_t strip) {
  return basis::guarded(static_cast<VtEncoder*>(nullptr), [&]() -> VtEncoder* {
    if (w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0 || fps <= 0 || kbps <= 0) return nullptr;
    auto enc = std::make_unique<VtEncoder>();
    enc->width = w;
    enc->height = h;
    enc->fps = fps;
    enc->strip = strip != 0;
    x264_param_t& p = enc->param;
    if (!shim::x264_parameter(p, w, h, fps, kbps, shim::x264_wahl(w, h, px_thread_count()))) return nullptr;
    enc->keyint = fps;
    enc->session.reset(x264_encoder_open(&p));
    if (!enc->session) return nullptr;
    x264_encoder_parameters(enc->session.get(), &p);
    enc->bgra.assign(size_t{enc->stride()} * h, 0);
    enc->nv12.assign(size_t(w) * h * 3 / 2, 0);
    return enc.release();
  });
}

int32_t vt_encoder_encode_pixelbuffer(VtEncoder* enc, const SckFrame* src, uint64_t frame_no, uint64_t* out_ts_ns,
                                      uint8_t** out_data, int32_t* out_len, int32_t* out_key) {
  if (enc == nullptr) return VT_ENC_REFUSED;
  if (src == nullptr) return VT_ENC_NO_SOURCE;
  if (src->format != SCK_FORMAT_BGRA) return VT_ENC_NOT_BGRA;
  // The capture time is the grab's, so that the strip and the latency it gives start at the screen.
  const uint64_t ts = src->aufnahme_ns != 0 ? src->aufnahme_ns : px_capture_clock_ns();
  if (out_ts_ns) *out_ts_ns = ts;
  if (src->pixel.empty()) return VT_ENC_NO_PIXELS;
  const auto h = static_cast<uint32_t>(enc->height);
  if (src->breite == enc->width && src->hoehe == enc->height) {
    // Converted straight from the frame; only the strip's rows go through a copy to be stamped.
    const uint32_t stamped = enc->strip ? std::min<uint32_t>(PX_STRIP_BLOCK, h) : 0;
    if (stamped > 0) {
      for (uint32_t y = 0; y < stamped; ++y)
        std::memcpy(enc->bgra.data() + size_t{y} * enc->stride(), src->pixel.data() + size_t{y} * size_t(src->schritt),
                    enc->stride());
      enc->stamp(ts);
      enc->convert(enc->bgra.data(), enc->stride(), 0, stamped);
    }
    enc->convert_changed(*src, stamped);
  } else {
    const int32_t rows = std::min(src->hoehe, enc->height);
    const size_t row_bytes = size_t(std::min(src->breite, enc->width)) * 4;
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(enc->bgra.data() + size_t(y) * enc->stride(), src->pixel.data() + size_t(y) * src->schritt,
                  row_bytes);
    enc->convert_own(ts);
  }
  return basis::guarded(VT_ENC_REFUSED, [&] { return enc->encode(frame_no, out_data, out_len, out_key); });
}

int32_t vt_encoder_encode_synthetic(VtEncoder* enc, uint64_t frame_no, uint64_t* out_ts_ns, uint8_t** out_data,
                                    int32_t* out_len, int32_t* out_key) {
  if (enc == nullptr) return VT_ENC_REFUSED;
  const uint64_t ts = px_capture_clock_ns();
  if (out_ts_ns) *out_ts_ns = ts;
  px_synthetic_bgra(enc->bgra.data(), static_cast<uint32_t>(enc->width), static_cast<uint32_t>(enc->height),
                    enc->stride(), frame_no);
  enc->convert_own(ts);
  return basis::guarded(VT_ENC_REFUSED, [&] { return enc->encode(frame_no, out_data, out_len, out_key); });
}

void vt_encoder_set_bitrate(VtEncoder* enc, int32_t kbps) {
  if (enc != nullptr && kbps > 0) enc->pending_kbps.store(kbps);
}

void vt_encoder_request_keyframe(VtEncoder* enc) {
  if (enc != nullptr) enc->pending_key.store(1);
}

void vt_encoder_set_keyframe_interval(VtEncoder* enc, int32_t frames) {
  if (enc == nullptr || frames <= 0 || !enc->session) return;
  enc->keyint = frames;
}

int32_t vt_encoder_using_hw(VtEncoder*) { return 0; }

void vt_encoder_destroy(VtEncoder* enc) { std::unique_ptr<VtEncoder> owned(enc); }

}  // extern "C"
