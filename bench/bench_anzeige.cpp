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

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basis/xcb.hpp"
// The capture's frame with its marks of what changed, which the encoder reads (not in the public headers).
#include "bild/einzelbild.hpp"
#include "disp.h"
#include "pb.h"
#include "shim_griffe.hpp"
#include "vt_decoder.h"
#include "vt_encoder.h"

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

// A desktop's pictures, decoded and converted one by one as the viewer does, into two buffers in
// turn (the picture way's, whose application gives the picture before back when it gets the next,
// so each buffer shows the picture before last): a 480x270 box moving over a still textured screen
// (most of each picture skipped, bit-identical to the one before), or the whole screen panning
// (everything changed). Each picture decoded only, converted whole, or converted only where it
// changed since the buffer's picture (vt_decoder_update_scaled_bgra); at 1:1 and into the
// application's picture area. The motion repeats every kKreis pictures; the first kVorlauf are
// decoded before the measurement, so that the encoder's rate control has settled (after its key
// frame it codes the still screen again, finer step by step, everywhere), then the last kKreis in a
// loop: each refers to the picture of the same place a round before.
enum class Aenderung { Box, Pan };
constexpr int kVorlauf = 600, kKreis = 30;
const std::vector<std::vector<std::uint8_t>>& folge(Aenderung art) {
  static std::map<Aenderung, std::vector<std::vector<std::uint8_t>>> fertig;
  auto& einheiten = fertig[art];
  if (!einheiten.empty()) return einheiten;
  // About the rate a session sends such a screen at (near 1 Mbit/s in bench/nah_am_limit.sh).
  shim::VtEncoderGriff enc(vt_encoder_create(W, H, 60, 1000, 0));
  std::unique_ptr<SckFrame> frame = shim::bild_anlegen(W, H, SCK_FORMAT_BGRA);
  constexpr int kBand = 16, bands = (H + kBand - 1) / kBand, BW = 480, BH = 270;
  frame->aufnahme_kennung = 1;
  frame->band_griffe.assign(bands, 1);
  auto malen = [&](int verschiebung, int box_x, int box_y) {
    for (int y = 0; y < H; ++y) {
      std::uint8_t* zeile = frame->daten() + std::size_t(y) * std::size_t(frame->schritt);
      for (int x = 0; x < W; ++x) {
        const int sx = x + verschiebung;
        const bool box = x >= box_x && x < box_x + BW && y >= box_y && y < box_y + BH;
        const bool strich = (y % 18) < 9 && (sx % 11) < 6 && (sx / 300 + y / 120) % 3 != 0;
        const auto wert = static_cast<std::uint8_t>(box      ? 40 + (x - box_x + y - box_y) % 160
                                                    : strich ? 30
                                                             : 200 + (sx / 64) % 40);
        zeile[4 * x] = wert, zeile[4 * x + 1] = wert, zeile[4 * x + 2] = box ? 220 : wert, zeile[4 * x + 3] = 255;
      }
    }
  };
  for (int n = 0; n < kVorlauf + kKreis; ++n) {
    const std::uint64_t griff = std::uint64_t(n) + 2;
    if (art == Aenderung::Pan) {
      malen(4 * (n % kKreis), -BW, 0);
      frame->band_griffe.assign(bands, griff);
    } else {
      // The box goes to and fro; the bands it left and those it covers changed.
      const int alt_y = n == 0 ? 0 : 200 + 8 * ((n - 1) % kKreis), neu_y = 200 + 8 * (n % kKreis);
      malen(0, 300 + 12 * (n % kKreis), neu_y);
      for (int b = 0; b < bands; ++b)
        if (n == 0 || (b * kBand < std::max(alt_y, neu_y) + BH && (b + 1) * kBand > std::min(alt_y, neu_y)))
          frame->band_griffe[std::size_t(b)] = griff;
    }
    frame->griff_nr = griff;
    std::uint8_t* data = nullptr;
    std::int32_t len = 0, key = 0;
    std::uint64_t ts = 0;
    vt_encoder_encode_pixelbuffer(enc.get(), frame.get(), std::uint64_t(n), &ts, &data, &len, &key);
    einheiten.emplace_back(data, data + len);
  }
  return einheiten;
}

// state.range(0): 0 decode only, 1 converted whole, 2 converted where changed; range(1): 1 into
// the application's picture area, 0 at 1:1.
void decode_and_convert(benchmark::State& state, Aenderung art) {
  const auto& einheiten = folge(art);
  const int umwandeln = int(state.range(0));
  const std::int32_t w = state.range(1) != 0 ? AW : W, h = state.range(1) != 0 ? AH : H;
  shim::VtDecoderGriff dec(vt_decoder_create(W, H));
  struct Puffer {
    std::vector<std::uint8_t> bytes;
    std::uint64_t zeigt = 0;
  };
  std::vector<Puffer> puffer(2, Puffer{std::vector<std::uint8_t>(std::size_t(w) * h * 4), 0});
  std::int32_t decoded = 0;
  for (int i = 0; i < kVorlauf; ++i)
    vt_decoder_decode(dec.get(), einheiten[std::size_t(i)].data(), std::int32_t(einheiten[std::size_t(i)].size()),
                      nullptr, &decoded, nullptr);
  std::size_t n = 0;
  double zeilen = 0;  // rows converted, per picture in the counter
  for (auto _ : state) {
    const auto& au = einheiten[kVorlauf + n % kKreis];
    vt_decoder_decode(dec.get(), au.data(), std::int32_t(au.size()), nullptr, &decoded, nullptr);
    Puffer& p = puffer[n++ % puffer.size()];
    if (umwandeln == 1) {
      benchmark::DoNotOptimize(
          vt_decoder_last_picture_scaled_bgra(dec.get(), p.bytes.data(), p.bytes.size(), w * 4, w, h));
      zeilen += h;
    } else if (umwandeln == 2) {
      std::int32_t erste = 0, anzahl = 0;
      benchmark::DoNotOptimize(vt_decoder_update_scaled_bgra(dec.get(), p.bytes.data(), p.bytes.size(), w * 4, w, h,
                                                             p.zeigt, &erste, &anzahl));
      p.zeigt = vt_decoder_last_number(dec.get());
      zeilen += anzahl;
    }
  }
  state.counters["rows"] = benchmark::Counter(zeilen / double(std::max<std::size_t>(n, 1)));
}
void BM_DecodeAndConvert_MovingBox(benchmark::State& state) { decode_and_convert(state, Aenderung::Box); }
BENCHMARK(BM_DecodeAndConvert_MovingBox)
    ->ArgNames({"convert", "area"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_DecodeAndConvert_Pan(benchmark::State& state) { decode_and_convert(state, Aenderung::Pan); }
BENCHMARK(BM_DecodeAndConvert_Pan)
    ->ArgNames({"convert", "area"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
