#pragma once
// Real H.264 for media tests: libx264 (Constrained Baseline, no frame delay) encoding a picture
// that moves from frame to frame. Every access unit comes back in Annex-B with four-byte start
// codes, as the application's encoder delivers it; the first one is a key frame with SPS and PPS.

#include <cstdint>  // x264.h needs the fixed-width types first
#include <memory>
#include <span>
#include <vector>

#include "basis/griff.hpp"
#include "rtc/h264.hpp"

#include <x264.h>

namespace rtc::test {

class H264Source {
 public:
  H264Source(int width, int height, int kbps = 1500) : width_(width), height_(height) {
    x264_param_t p;
    x264_param_default_preset(&p, "ultrafast", "zerolatency");
    p.i_width = width;
    p.i_height = height;
    p.i_fps_num = 30;
    p.i_fps_den = 1;
    p.i_csp = X264_CSP_I420;
    p.i_threads = 1;
    p.i_keyint_max = 90;
    p.b_repeat_headers = 1;
    p.b_annexb = 1;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = kbps;
    p.i_log_level = X264_LOG_NONE;
    x264_param_apply_profile(&p, "baseline");
    encoder_.reset(x264_encoder_open(&p));
    picture_.allocated = x264_picture_alloc(&picture_.picture, X264_CSP_I420, width, height) == 0;
  }

  bool ok() const { return encoder_ && picture_.allocated; }

  // The next access unit; empty when the encoder gave nothing.
  std::vector<std::uint8_t> next() {
    auto& img = picture_.picture.img;
    const int n = static_cast<int>(frame_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const bool box =
            x >= (n * 7) % width_ && x < (n * 7) % width_ + 64 && y >= (n * 3) % height_ && y < (n * 3) % height_ + 64;
        img.plane[0][y * img.i_stride[0] + x] = static_cast<std::uint8_t>(box ? 235 : (x * 2 + y + n * 5) & 0xff);
      }
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < height_ / 2; ++y)
        for (int x = 0; x < width_ / 2; ++x)
          img.plane[p][y * img.i_stride[p] + x] = static_cast<std::uint8_t>(128 + ((x + y * p + n) & 31));
    picture_.picture.i_pts = static_cast<std::int64_t>(frame_++);
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_.get(), &nals, &count, &picture_.picture, &out);
    if (size <= 0 || count <= 0) return {};
    // x264 writes three-byte start codes inside an access unit; the application's encoder uses four.
    std::vector<std::uint8_t> au;
    for (auto nal :
         h264::split_annex_b(std::span<const std::uint8_t>(nals[0].p_payload, static_cast<std::size_t>(size)))) {
      au.insert(au.end(), {0, 0, 0, 1});
      au.insert(au.end(), nal.begin(), nal.end());
    }
    return au;
  }

 private:
  struct Picture {
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
      if (allocated) x264_picture_clean(&picture);
    }
    x264_picture_t picture{};
    bool allocated = false;
  };
  int width_, height_;
  std::uint64_t frame_ = 0;
  basis::Griff<x264_t, x264_encoder_close> encoder_;
  Picture picture_;
};

}  // namespace rtc::test
