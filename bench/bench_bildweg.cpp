// The application's picture way at 1080p shown in a 1280 x 720 surface, per picture: the unit
// decoded and kept, fetched into the application's image and painted with Qt's raster painter as
// the video surface paints. Kept at its own size, Qt scales it smoothly on every paint; kept fitted
// to the surface (disp_picture_area), it is scaled once while it is converted and painted as it is.
// The window painter beside it (bench_anzeige, BM_EnqueueAndPaint_1080pInto720p) is the C driver's.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <vector>

#include "disp.h"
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
    if (disp_take_picture(seen, picture.bits(), std::size_t(picture.sizeInBytes()), picture.width(),
                          picture.height(), std::int32_t(picture.bytesPerLine()), &b) != 1)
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
