// x264 under the encoder's settings takes the QP the rate control gives each frame: it clips a
// given QP to the span of its constant's I- and B-frame QPs, which the settings stretch.

#include "codec/x264_einstellung.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "basis/griff.hpp"
#include "codec/bildregelung.hpp"

TEST(X264Einstellung, TakesEveryFramesQpForKeyAndPFrames) {
  constexpr int W = 320, H = 240;
  x264_param_t p{};
  ASSERT_TRUE(shim::x264_parameter(p, W, H, 30, shim::X264Wahl{}));
  basis::Griff<x264_t, x264_encoder_close> enc(x264_encoder_open(&p));
  ASSERT_TRUE(enc);
  std::vector<uint8_t> bild(size_t(W) * H * 3 / 2);
  for (size_t i = 0; i < bild.size(); ++i) bild[i] = static_cast<uint8_t>((i * 7919) % 251);
  struct Fall {
    int qp;
    bool schluessel;
  };
  const Fall faelle[] = {{shim::Bildregelung::kBoden, true},    {shim::Bildregelung::kBoden, false},   {35, false},
                         {shim::Bildregelung::kDecke, false},   {shim::Bildregelung::kDecke, true},    {27, true},
                         {shim::Bildregelung::kNotdecke, true}, {shim::Bildregelung::kNotdecke, false}};
  int pts = 0;
  for (const Fall& f : faelle) {
    SCOPED_TRACE(testing::Message() << "qp " << f.qp << (f.schluessel ? " key" : " P"));
    bild[size_t(pts) * 997 % bild.size()] ^= 0xff;  // something to code
    x264_picture_t ein, aus;
    x264_picture_init(&ein);
    ein.img.i_csp = X264_CSP_NV12;
    ein.img.i_plane = 2;
    ein.img.plane[0] = bild.data();
    ein.img.plane[1] = bild.data() + size_t(W) * H;
    ein.img.i_stride[0] = ein.img.i_stride[1] = W;
    ein.i_pts = pts++;
    ein.i_qpplus1 = f.qp + 1;
    if (f.schluessel) ein.i_type = X264_TYPE_IDR;
    x264_nal_t* nals = nullptr;
    int anzahl = 0;
    ASSERT_GT(x264_encoder_encode(enc.get(), &nals, &anzahl, &ein, &aus), 0);
    EXPECT_EQ(aus.b_keyframe != 0, f.schluessel);
    EXPECT_EQ(aus.i_qpplus1, f.qp + 1);
  }
}
