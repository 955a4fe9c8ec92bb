// The media path at 1080p: colour conversion (ours and libswscale's for comparison), scaling,
// encoding, decoding, and screen capture (only where DISPLAY names an X server).

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basis/grossspeicher.hpp"
#include "basis/xcb.hpp"
#include "inp.h"
#include "pixel.h"
#include "quandel/media/frame.hpp"
#include "sck.h"
#include "shim_griffe.hpp"
#include "vt_decoder.h"
#include "vt_encoder.h"

namespace {

constexpr std::uint32_t W = 1920, H = 1080;

std::vector<std::uint8_t> pattern(std::uint64_t n) {
  std::vector<std::uint8_t> b(std::size_t{W} * H * 4);
  (void)quandel::media::frame::synthetic_bgra(b, W, H, W * 4, n);
  return b;
}

void BM_BgraToNv12_1080p(benchmark::State& state) {
  const auto src = pattern(1);
  std::vector<std::uint8_t> dst(std::size_t{W} * H * 3 / 2);
  for (auto _ : state) {
    (void)quandel::media::frame::bgra_to_nv12(src, W, H, W * 4, dst);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_BgraToNv12_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the calling thread alone, as the encoder converts.
void BM_BgraToNv12_1080p_OneThread(benchmark::State& state) {
  const auto src = pattern(1);
  std::vector<std::uint8_t> dst(std::size_t{W} * H * 3 / 2);
  for (auto _ : state) {
    px_bgra_to_nv12(src.data(), W, H, W * 4, dst.data(), W, dst.data() + std::size_t{W} * H, W, 1);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_BgraToNv12_1080p_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the encoder converts per frame while a 480 x 270 box moves on a still screen: the whole
// picture (as before it knew what changed) or only the 16-row bands the box touched (rows 300 to
// 574: its old and new place) and the strip's rows, which are stamped every frame.
void BM_ConvertChanged_1080p(benchmark::State& state) {
  const bool banded = state.range(0) != 0;
  const auto src = pattern(1);
  std::vector<std::uint8_t> dst(std::size_t{W} * H * 3 / 2);
  constexpr std::uint32_t kBand = 16, kStrip = 24;
  std::vector<std::uint64_t> changed((H + kBand - 1) / kBand, 1);
  for (std::uint32_t y = 300; y < 574; y += kBand) changed[y / kBand] = 2;
  std::uint8_t* uv = dst.data() + std::size_t{W} * H;
  for (auto _ : state) {
    px_bgra_to_nv12(src.data(), W, kStrip, W * 4, dst.data(), W, uv, W, 1);
    if (banded)
      px_bgra_to_nv12_changed(src.data(), W, H, W * 4, dst.data(), W, uv, W, kStrip, changed.data(), changed.size(),
                              kBand, 1, 1);
    else
      px_bgra_to_nv12(src.data() + kStrip * W * 4, W, H - kStrip, W * 4, dst.data() + kStrip * W, W,
                      uv + kStrip / 2 * W, W, 1);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetLabel(banded ? "changed bands" : "whole picture");
}
BENCHMARK(BM_ConvertChanged_1080p)->Arg(0)->Arg(1)->ArgName("banded")->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SwscaleBgraToI420_1080p(benchmark::State& state) {
  const auto src = pattern(1);
  std::vector<std::uint8_t> dst(std::size_t{W} * H * 3 / 2);
  SwsContext* ctx =
      sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  const std::uint8_t* in[] = {src.data()};
  const int in_stride[] = {int(W * 4)};
  std::uint8_t* out[] = {dst.data(), dst.data() + W * H, dst.data() + W * H * 5 / 4};
  const int out_stride[] = {int(W), int(W / 2), int(W / 2)};
  for (auto _ : state) sws_scale(ctx, in, in_stride, 0, H, out, out_stride);
  sws_freeContext(ctx);
}
BENCHMARK(BM_SwscaleBgraToI420_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleBgra_1440pTo1080p(benchmark::State& state) {
  std::vector<std::uint8_t> src(std::size_t{2560} * 1440 * 4, 90);
  std::vector<std::uint8_t> dst(std::size_t{W} * H * 4);
  for (auto _ : state) {
    (void)quandel::media::frame::scale_bgra(src, 2560, 1440, 2560 * 4, dst, W, H, W * 4);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_ScaleBgra_1440pTo1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The capture's downscale from larger screens: the bilinear rule and the box filter (our own at
// 2:1, libyuv's elsewhere), on the machine's threads as the capture runs them (threads 0) or on
// fewer; CPU is that of all threads.
void BM_CaptureScale(benchmark::State& state) {
  const auto sw = static_cast<std::uint32_t>(state.range(0)), sh = sw * 9 / 16;
  const bool fast = state.range(1) != 0;
  const auto threads = state.range(2) != 0 ? static_cast<std::uint32_t>(state.range(2)) : px_thread_count();
  const auto src = [&] {
    std::vector<std::uint8_t> b(std::size_t{sw} * sh * 4);
    px_synthetic_bgra(b.data(), sw, sh, sw * 4, 3);
    return b;
  }();
  std::vector<std::uint8_t> dst(std::size_t{W} * H * 4);
  for (auto _ : state) {
    if (fast)
      px_scale_bgra_fast(src.data(), sw, sh, sw * 4, dst.data(), W, H, W * 4, 0, H, threads);
    else
      px_scale_bgra(src.data(), sw, sh, sw * 4, dst.data(), W, H, W * 4, threads);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetLabel(!fast ? "bilinear" : sw == 2 * W ? "own 2:1 box" : "libyuv box");
}
BENCHMARK(BM_CaptureScale)
    ->ArgsProduct({{2560, 3840}, {0, 1}, {0, 1, 2, 4}})
    ->ArgNames({"source_w", "fast", "threads"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Per frame: copy into the encoder, conversion to NV12 and x264 at 8 Mbit/s, on moving content.
void BM_Encode_1080p(benchmark::State& state) {
  VtEncoder* enc = vt_encoder_create(W, H, 30, 8000, 1);
  std::vector<shim::SckFrameGriff> frames;
  for (std::uint64_t n = 0; n < 8; ++n) {
    frames.emplace_back(sck_frame_create(W, H, SCK_FORMAT_BGRA));
    const auto p = pattern(n);
    std::copy(p.begin(), p.end(), sck_frame_data(frames.back().get()));
  }
  std::uint64_t n = 0, bytes = 0;
  for (auto _ : state) {
    std::uint8_t* data = nullptr;
    std::int32_t len = 0, key = 0;
    std::uint64_t ts = 0;
    vt_encoder_encode_pixelbuffer(enc, frames[n % frames.size()].get(), n, &ts, &data, &len, &key);
    bytes += std::uint64_t(len);
    ++n;
  }
  state.counters["bytes_per_frame"] = double(bytes) / double(n);
  vt_encoder_destroy(enc);
}
BENCHMARK(BM_Encode_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing a picture into fresh memory, as a new capture frame, encoder, decoder or canvas does:
// 4 KiB pages against 2 MiB pages (basis::Bildbytes). Between writes the buffer's pages are given
// back to the kernel, so that each write finds fresh pages (without changing how the process
// allocates, which the other benchmarks here share). 8 MiB, a 1080p picture rounded up to whole
// huge pages: a huge page given back in part would come back as small ones.
template <class Puffer>
void BM_FreshPicture_8MiB(benchmark::State& state) {
  Puffer p(std::size_t{8} << 20);
  const auto seite = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto anfang = (reinterpret_cast<std::uintptr_t>(p.data()) + seite - 1) / seite * seite;
  const auto ende = (reinterpret_cast<std::uintptr_t>(p.data()) + p.size()) / seite * seite;
  for (auto _ : state) {
    state.PauseTiming();
    madvise(reinterpret_cast<void*>(anfang), ende - anfang, MADV_DONTNEED);
    state.ResumeTiming();
    std::memset(p.data(), 1, p.size());
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK_TEMPLATE(BM_FreshPicture_8MiB, std::vector<std::uint8_t>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_FreshPicture_8MiB, basis::Bildbytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per frame: libavcodec decoding plus the strip read and content hash.
void BM_Decode_1080p(benchmark::State& state) {
  VtEncoder* enc = vt_encoder_create(W, H, 30, 8000, 1);
  std::vector<std::vector<std::uint8_t>> units;
  for (std::uint64_t n = 0; n < 30; ++n) {
    std::uint8_t* data = nullptr;
    std::int32_t len = 0, key = 0;
    std::uint64_t ts = 0;
    vt_encoder_encode_synthetic(enc, n, &ts, &data, &len, &key);
    units.emplace_back(data, data + len);
  }
  vt_encoder_destroy(enc);
  VtDecoder* dec = vt_decoder_create(W, H);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& u = units[i++ % units.size()];
    std::uint64_t latency = 0, hash = 0;
    std::int32_t decoded = 0;
    vt_decoder_decode(dec, u.data(), std::int32_t(u.size()), &latency, &decoded, &hash);
    benchmark::DoNotOptimize(hash);
  }
  vt_decoder_destroy(dec);
}
BENCHMARK(BM_Decode_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window of 400x300 on DISPLAY's screen whose colour a benchmark changes, made once for every
// run (a server started without -noreset resets when its last client leaves); null connection and
// the run skipped when there is no X server.
struct Zeichenflaeche {
  xcb_connection_t* c = nullptr;
  xcb_window_t f = 0;
  std::uint32_t farbe = 0;

  // Paints the window in the next colour and sends that to the server.
  void umfaerben() {
    farbe += 0x102030;
    xcb_change_window_attributes(c, f, XCB_CW_BACK_PIXEL, &farbe);
    xcb_clear_area(c, 0, f, 0, 0, 0, 0);
    xcb_flush(c);
  }
};

Zeichenflaeche* zeichenflaeche(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("DISPLAY is not set: no X server to capture");
    return nullptr;
  }
  static basis::XcbVerbindung c(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(c.get())) {
    state.SkipWithError("no X server to draw on");
    return nullptr;
  }
  static Zeichenflaeche z = [] {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const xcb_window_t id = xcb_generate_id(c.get());
    const std::uint32_t werte[] = {0, 1};
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, id, s->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, werte);
    xcb_map_window(c.get(), id);
    xcb_flush(c.get());
    return Zeichenflaeche{c.get(), id};
  }();
  return &z;
}

// The capture at 1080p and fps frames a second; null, the run skipped, when it does not start.
SckCapture* aufnahme(benchmark::State& state, std::int32_t fps) {
  std::int32_t err = 0;
  SckCapture* cap = sck_start(W, H, fps, &err);
  if (cap == nullptr) state.SkipWithError(("capture did not start, code " + std::to_string(err)).c_str());
  return cap;
}

// Per frame: the XShm grab and its copy into a frame, with the capture asked for more frames than
// it can take, so that grabs follow each other without pause.
// From a change on the screen to the captured frame: the capture grabs only after damage.
void BM_Capture_1080p(benchmark::State& state) {
  Zeichenflaeche* z = zeichenflaeche(state);
  if (z == nullptr) return;
  SckCapture* cap = aufnahme(state, 1000);
  if (cap == nullptr) return;
  for (auto _ : state) {
    const std::uint64_t seen = sck_frames_delivered(cap);
    z->umfaerben();
    if (sck_wait_frame(cap, seen, 1000) != 1) state.SkipWithError("no frame after a change");
  }
  sck_stop(cap);
}
BENCHMARK(BM_Capture_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a change on the screen to the captured frame when the screen changes exactly at the
// capture's own rate (60 a second, on a fixed schedule, as a video or an animation draws): the
// time a change waits for the capture's next turn. Each run starts at another phase against the
// capture's first grab.
void BM_CaptureSameRate_1080p(benchmark::State& state) {
  Zeichenflaeche* z = zeichenflaeche(state);
  if (z == nullptr) return;
  SckCapture* cap = aufnahme(state, 60);
  if (cap == nullptr) return;
  using Uhr = std::chrono::steady_clock;
  static int lauf = 0;
  const auto abstand = std::chrono::nanoseconds(1'000'000'000 / 60);
  auto faellig = Uhr::now() + abstand * (lauf++ % 7 + 1) / 8;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_until(faellig);
    faellig += abstand;
    const std::uint64_t seen = sck_frames_delivered(cap);
    state.ResumeTiming();
    z->umfaerben();
    if (sck_wait_frame(cap, seen, 1000) != 1) state.SkipWithError("no frame after a change");
  }
  sck_stop(cap);
}
BENCHMARK(BM_CaptureSameRate_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120)->Repetitions(7);

// From a pointer move (through XTEST, as the session's input moves it) to the captured frame that
// shows it, at the session's 60 frames a second: the pointer is no damage, so the capture must learn
// of its motion otherwise. Each move comes 25 ms after the last frame (not timed), so that the rate
// does not hold the grab back.
void BM_CapturePointer_1080p(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("DISPLAY is not set: no X server to capture");
    return;
  }
  SckCapture* cap = aufnahme(state, 60);
  if (cap == nullptr) return;
  static int n = 0;  // across runs: each move goes somewhere else
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::uint64_t seen = sck_frames_delivered(cap);
    state.ResumeTiming();
    if (inp_post_mouse(0, 0, 0, 500 + 40 * (n++ % 2), 400) != 0) state.SkipWithError("the pointer could not be moved");
    if (sck_wait_frame(cap, seen, 2000) != 1) state.SkipWithError("no frame after a pointer move");
  }
  sck_stop(cap);
}
BENCHMARK(BM_CapturePointer_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
