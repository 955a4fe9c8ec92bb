// The viewer's display path at 1080p: the decoded picture to BGRA (also scaled into the
// application's picture area), and a whole access unit
// decoded and painted into a 1280 x 720 window (only where DISPLAY names an X server), the C
// driver's way. Beside it the application's picture way, per picture: the unit decoded and kept,
// fetched into the application's image and painted with Qt's raster painter as its video surface
// paints. Kept at its own size, Qt scales it smoothly on every paint; kept fitted to the surface
// (disp_picture_area), it is scaled once while it is converted and painted as it is.

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basis/xcb.hpp"
#include "disp.h"
#include "pb.h"
#include "shim_griffe.hpp"

namespace {

constexpr std::int32_t W = 1920, H = 1080, FW = 1280, FH = 720;

// A key frame of the encoder's test pattern.
std::vector<std::uint8_t> key_frame() {
  shim::VtEncoderGriff enc(vt_encoder_create(W, H, 30, 8000, 0));
  std::uint8_t* data = nullptr;
  std::int32_t len = 0, key = 0;
  std::uint64_t ts = 0;
  vt_encoder_encode_synthetic(enc.get(), 1, &ts, &data, &len, &key);
  return {data, data + len};
}

void BM_PictureToBgra_1080p(benchmark::State& state) {
  const auto au = key_frame();
  shim::VtDecoderGriff dec(vt_decoder_create(W, H));
  std::int32_t decoded = 0;
  vt_decoder_decode(dec.get(), au.data(), std::int32_t(au.size()), nullptr, &decoded, nullptr);
  std::vector<std::uint8_t> bgra(std::size_t{W} * H * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vt_decoder_last_picture_bgra(dec.get(), bgra.data(), bgra.size(), W * 4));
  }
}
BENCHMARK(BM_PictureToBgra_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scaled into the application's picture area (1763 x 992 on a 1920 x 1080 screen) as it is
// converted: the decoder's one-pass scaler, and beside it libyuv's bilinear I420Scale followed by
// the conversion, as the decoder did before.
constexpr std::int32_t AW = 1763, AH = 992;
void BM_PictureScaledToBgra_1080pIntoAppArea(benchmark::State& state) {
  const auto au = key_frame();
  shim::VtDecoderGriff dec(vt_decoder_create(W, H));
  std::int32_t decoded = 0;
  vt_decoder_decode(dec.get(), au.data(), std::int32_t(au.size()), nullptr, &decoded, nullptr);
  std::vector<std::uint8_t> bgra(std::size_t{AW} * AH * 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(vt_decoder_last_picture_scaled_bgra(dec.get(), bgra.data(), bgra.size(), AW * 4, AW, AH));
}
BENCHMARK(BM_PictureScaledToBgra_1080pIntoAppArea)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_LibyuvI420ScaleThenConvert_1080pIntoAppArea(benchmark::State& state) {
  constexpr int acw = (AW + 1) / 2, ach = (AH + 1) / 2;
  std::vector<std::uint8_t> y(std::size_t{W} * H, 120), u(std::size_t{W} * H / 4, 100), v(u.size(), 140);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(i * 7 + i / W * 3);
  std::vector<std::uint8_t> sy(std::size_t{AW} * AH), su(std::size_t{acw} * ach), sv(su.size()),
      bgra(std::size_t{AW} * AH * 4);
  for (auto _ : state) {
    libyuv::I420Scale(y.data(), W, u.data(), W / 2, v.data(), W / 2, W, H, sy.data(), AW, su.data(), acw, sv.data(),
                      acw, AW, AH, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(
        libyuv::H420ToARGB(sy.data(), AW, su.data(), acw, sv.data(), acw, bgra.data(), AW * 4, AW, AH));
  }
}
BENCHMARK(BM_LibyuvI420ScaleThenConvert_1080pIntoAppArea)->Unit(benchmark::kMillisecond)->UseRealTime();

// The measuring decoder alone: decode, capture-time strip and content hash of one key frame.
void BM_DecodeAndMeasure_1080p(benchmark::State& state) {
  const auto au = key_frame();
  shim::VtDecoderGriff dec(vt_decoder_create(W, H));
  std::uint64_t latency = 0, hash = 0;
  std::int32_t decoded = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vt_decoder_decode(dec.get(), au.data(), std::int32_t(au.size()), &latency, &decoded, &hash));
  }
}
BENCHMARK(BM_DecodeAndMeasure_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The painted window, made once for every run: a server started without -noreset resets when its
// last client leaves.
xcb_window_t fenster(std::uint16_t w, std::uint16_t h) {
  static basis::XcbVerbindung c(xcb_connect(nullptr, nullptr));
  static std::map<std::pair<std::uint16_t, std::uint16_t>, xcb_window_t> offen;
  auto& f = offen[{w, h}];
  if (f == XCB_NONE)
    f = [&] {
      if (xcb_connection_has_error(c.get())) return xcb_window_t{XCB_NONE};
      xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
      const xcb_window_t id = xcb_generate_id(c.get());
      xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, id, s->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        s->root_visual, 0, nullptr);
      xcb_map_window(c.get(), id);
      std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
      return id;
    }();
  return f;
}

// Every unit decoded and painted into a window of w x h.
void enqueue_and_paint(benchmark::State& state, std::uint16_t w, std::uint16_t h) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("DISPLAY is not set: no X server to paint into");
    return;
  }
  if (const int rc = disp_attach_layer(reinterpret_cast<void*>(std::uintptr_t{fenster(w, h)})); rc != 0) {
    state.SkipWithError(("the window could not be attached: " + std::to_string(rc)).c_str());
    return;
  }
  const auto au = key_frame();
  for (auto _ : state) {
    if (disp_enqueue(au.data(), std::int32_t(au.size())) != 0) state.SkipWithError("enqueue failed");
  }
}
void BM_EnqueueAndPaint_1080pInto720p(benchmark::State& state) { enqueue_and_paint(state, 1280, 720); }
BENCHMARK(BM_EnqueueAndPaint_1080pInto720p)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_EnqueueAndPaint_1080pInto1080p(benchmark::State& state) { enqueue_and_paint(state, W, H); }
BENCHMARK(BM_EnqueueAndPaint_1080pInto1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void picture_way(benchmark::State& state, bool fitted) {
  if (disp_attach_picture(nullptr, nullptr) != 0) {
    state.SkipWithError("the picture way could not be taken");
    return;
  }
  disp_picture_area(fitted ? FW : 0, fitted ? FH : 0);
  const auto au = key_frame();
  QImage surface(FW, FH, QImage::Format_RGB32);
  QImage picture;
  std::uint64_t seen = 0;
  for (auto _ : state) {
    if (disp_enqueue(au.data(), std::int32_t(au.size())) != 0) state.SkipWithError("enqueue failed");
    DispBild b{};
    if (disp_take_picture(seen, nullptr, 0, 0, 0, 0, &b) == -2 && (picture.width() != b.w || picture.height() != b.h))
      picture = QImage(b.w, b.h, QImage::Format_RGB32);
    if (disp_take_picture(seen, picture.bits(), std::size_t(picture.sizeInBytes()), picture.width(), picture.height(),
                          std::int32_t(picture.bytesPerLine()), &b) != 1)
      state.SkipWithError("no picture");
    seen = b.folge;
    QPainter p(&surface);
    if (fitted) {
      p.drawImage(QPoint((FW - picture.width()) / 2, (FH - picture.height()) / 2), picture);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(0, 0, FW, FH), picture);
    }
  }
  disp_detach_layer();
}
void BM_PictureWay_OwnSizeScaledByQt_1080pInto720p(benchmark::State& state) { picture_way(state, false); }
BENCHMARK(BM_PictureWay_OwnSizeScaledByQt_1080pInto720p)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PictureWay_FittedWhileConverted_1080pInto720p(benchmark::State& state) { picture_way(state, true); }
BENCHMARK(BM_PictureWay_FittedWhileConverted_1080pInto720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
