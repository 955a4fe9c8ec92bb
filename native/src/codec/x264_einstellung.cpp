#include "codec/x264_einstellung.hpp"

#include <algorithm>
#include <cmath>

#include "codec/bildregelung.hpp"

namespace shim {

// Measured with bench_x264 (docs/leistung.md): ultrafast costs less CPU than superfast at the
// same rate and reaches the same or a better PSNR, since the rate, not the preset, bounds the
// quality. Under the encoder's own rate control one thread encodes a 1080p frame in 3.6-7 ms of
// CPU; two sliced threads save up to 2 ms of wall time per frame at 1-2 ms more CPU. That
// millisecond hardly matters on a quiet machine, but on a busy one a single thread fell behind:
// hard 1080p content beside 24 busy loops came at 28-30 pictures a second, p50 61-69 ms, with two at
// 33.5, p50 39-41 (bench/nah_am_limit.sh), for the same host CPU quiet. So two from above 720p, and
// 4K, about 30 ms of CPU per frame, 4 to keep up at all. The count is fixed for an encoder's life:
// changing it makes a new encoder, whose first picture is a key frame.
X264Wahl x264_wahl(int32_t w, int32_t h, uint32_t kerne) {
  const int64_t pixel = int64_t{w} * h;
  const int faeden = pixel <= 1280 * 720 ? 1 : pixel <= 2560 * 1440 ? 2 : 4;
  return {"ultrafast", static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(faeden), std::max(1u, kerne)))};
}

bool x264_parameter(x264_param_t& p, int32_t w, int32_t h, int32_t fps, X264Wahl wahl) {
  if (x264_param_default_preset(&p, wahl.preset, "zerolatency") < 0) return false;
  p.i_threads = wahl.faeden;
  p.b_sliced_threads = 1;
  // Macroblocks the capture names unchanged are skipped without a motion search (x264 still
  // codes one again when the frame's QP is finer than the reference's there).
  p.analyse.b_mb_info = 1;
  p.i_width = w;
  p.i_height = h;
  p.i_csp = X264_CSP_NV12;
  p.i_fps_num = static_cast<uint32_t>(fps);
  p.i_fps_den = 1;
  p.i_timebase_num = 1;
  p.i_timebase_den = static_cast<uint32_t>(fps);
  p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  p.b_repeat_headers = 1;
  p.b_annexb = 0;
  p.i_log_level = X264_LOG_NONE;
  // Each frame's QP comes with its picture (i_qpplus1); x264's own rate control, a half-size copy
  // of every picture and its costs, stays off. x264 clips a given QP to the span between the
  // constant's I- and B-frame QPs: the factors stretch that span over the rate control's bounds
  // (x264 takes neither factor above 10, so the span is at most 39 QPs wide).
  constexpr float kMitte = 36;
  p.rc.i_rc_method = X264_RC_CQP;
  p.rc.i_qp_constant = static_cast<int>(kMitte);
  p.rc.f_ip_factor = std::exp2((kMitte - (Bildregelung::kBoden - 0.5f)) / 6);
  p.rc.f_pb_factor = std::exp2((Bildregelung::kNotdecke + 0.5f - kMitte) / 6);
  p.vui.b_fullrange = 0;
  p.vui.i_colorprim = 1;  // BT.709, as the colour conversion
  p.vui.i_transfer = 1;
  p.vui.i_colmatrix = 1;
  return x264_param_apply_profile(&p, "baseline") >= 0;
}

}  // namespace shim
