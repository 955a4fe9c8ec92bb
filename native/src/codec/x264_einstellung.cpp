#include "codec/x264_einstellung.hpp"

#include <algorithm>

namespace shim {

// Measured with bench_x264 (README, performance): ultrafast costs less CPU than superfast at the
// same rate and reaches the same or a better PSNR, since the rate, not the preset, bounds the
// quality. Slices cost CPU and a little PSNR: one thread encodes a 1080p frame in 5-7 ms of CPU,
// below the 16.7 ms of a 60 Hz frame, 4 threads spend more CPU on it for no shorter wait; 1440p
// wants 2, and 4K, about 30 ms of CPU per frame, 4 to keep up at all.
X264Wahl x264_wahl(int32_t w, int32_t h, uint32_t kerne) {
  const int64_t pixel = int64_t{w} * h;
  const int faeden = pixel <= 1920 * 1080 ? 1 : pixel <= 2560 * 1440 ? 2 : 4;
  return {"ultrafast", static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(faeden), std::max(1u, kerne)))};
}

// VBV buffer of two frame budgets: no frame, not even a key frame after a loss, takes longer than
// two frame times to send at the rate, so a recovery does not stall the stream. Without a VBV limit
// x264 ignores later rate changes.
void x264_datenrate(x264_param_t& p, int32_t kbps) {
  p.rc.i_bitrate = kbps;
  p.rc.i_vbv_max_bitrate = kbps;
  p.rc.i_vbv_buffer_size =
      std::max(1, static_cast<int>(int64_t{kbps} * 2 / std::max(1, static_cast<int>(p.i_fps_num))));
}

bool x264_parameter(x264_param_t& p, int32_t w, int32_t h, int32_t fps, int32_t kbps, X264Wahl wahl) {
  if (x264_param_default_preset(&p, wahl.preset, "zerolatency") < 0) return false;
  p.i_threads = wahl.faeden;
  p.b_sliced_threads = 1;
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
  p.rc.i_rc_method = X264_RC_ABR;
  x264_datenrate(p, kbps);
  p.vui.b_fullrange = 0;
  p.vui.i_colorprim = 1;  // BT.709, as the colour conversion
  p.vui.i_transfer = 1;
  p.vui.i_colmatrix = 1;
  return x264_param_apply_profile(&p, "baseline") >= 0;
}

}  // namespace shim
