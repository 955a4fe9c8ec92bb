#pragma once
// A reference decoder for the codec tests: libavcodec straight, without the measuring shim, so
// that tests can look at the decoded pixels themselves.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "codec/av_griffe.hpp"
#include "pixel.h"

namespace codec_probe {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;  // width x height
  std::vector<uint8_t> bgra;  // width x height x 4

  const uint8_t* pixel(int x, int y) const { return bgra.data() + (size_t(y) * width + x) * 4; }
};

class Decoder {
 public:
  Decoder() {
    if (shim::av::bibliothek() == nullptr) throw std::runtime_error("libavcodec not loaded");
    const AVCodec* codec = shim::av::av().avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_.reset(shim::av::av().avcodec_alloc_context3(codec));
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx_->thread_count = 1;
    shim::av::av().avcodec_open2(ctx_.get(), codec, nullptr);
  }

  // The picture of one access unit, or an empty one (width 0).
  Picture decode(std::span<const uint8_t> au) {
    Picture out;
    shim::av::PaketGriff pkt(shim::av::av().av_packet_alloc());
    shim::av::BildGriff frame(shim::av::av().av_frame_alloc());
    if (shim::av::av().av_new_packet(pkt.get(), static_cast<int>(au.size())) < 0) return out;
    std::copy(au.begin(), au.end(), pkt->data);
    if (shim::av::av().avcodec_send_packet(ctx_.get(), pkt.get()) < 0) return out;
    if (shim::av::av().avcodec_receive_frame(ctx_.get(), frame.get()) != 0) return out;
    out.width = frame->width;
    out.height = frame->height;
    out.luma.resize(size_t(out.width) * out.height);
    out.bgra.resize(out.luma.size() * 4);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const uint8_t l = frame->data[0][y * frame->linesize[0] + x];
        out.luma[size_t(y) * out.width + x] = l;
        uint8_t* p = out.bgra.data() + (size_t(y) * out.width + x) * 4;
        px_yuv_to_bgr(l, frame->data[1][(y / 2) * frame->linesize[1] + x / 2],
                      frame->data[2][(y / 2) * frame->linesize[2] + x / 2], p);
        p[3] = 255;
      }
    return out;
  }

 private:
  shim::av::KontextGriff ctx_;
};

}  // namespace codec_probe
