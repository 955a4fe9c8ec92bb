// The encoder's x264 settings, measured: a screen-like sequence at 1920x1080, 2560x1440 and
// 3840x2160 (a still desktop of text-like windows with a 480x270 box moving over it, the whole
// desktop panning 6 pixels a frame, or hard content: the stamp writer's plasma under scrolling
// pseudo-text, bench/glas/hartes_bild.hpp) encoded at 60 frames/s under each setting, with the rate
// the host would give it. Per setting: wall time per frame (Time), CPU time of the whole process per
// frame (CPU, all of x264's threads), the rate reached, and the PSNR of the decoded pictures
// (libavcodec) against the source — quality held means the same PSNR at the same rate. The row
// "gewaehlt" is what the encoder uses (shim::x264_wahl); the others change one thing against
// ultrafast on one thread.
//   bench_x264 [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basis/griff.hpp"
#include "codec/av_griffe.hpp"
#include "codec/bildregelung.hpp"
#include "codec/x264_einstellung.hpp"
#include "hartes_bild.hpp"
#include "pixel.h"

namespace {

constexpr int kFps = 60;
constexpr int kFrames = 120;  // two seconds of screen per run
constexpr int kPanStep = 6;   // pixels per frame, even (the chroma planes follow it)
constexpr int kBoxW = 480, kBoxH = 270;

struct Groesse {
  int w, h, kbps;  // the rate: about what the host's rate control reaches while panning
};
constexpr Groesse kGroessen[] = {{1920, 1080, 9000}, {2560, 1440, 14000}, {3840, 2160, 25000}};

// x264's own rate control: the average rate under a VBV of two frame budgets.
void abr(x264_param_t& p, int kbps) {
  p.rc.i_rc_method = X264_RC_ABR;
  p.rc.i_bitrate = p.rc.i_vbv_max_bitrate = kbps;
  p.rc.i_vbv_buffer_size = kbps * 2 / kFps;
}

// What a row changes against ultrafast on one thread (threads 0: the encoder's own choice).
struct Variante {
  const char* name;
  const char* preset;
  int threads;
  void (*anpassen)(x264_param_t&);
  bool x264_regelt = false;  // x264's ABR instead of the encoder's own control
  // Macroblocks named unchanged (the box only): 1 those of the rows the box left alone, as the
  // capture's bands tell them; 2 also those of its rows beside it.
  int unveraendert = 0;
};
constexpr Variante kVarianten[] = {
    {"gewaehlt", nullptr, 0, nullptr},
    {"ultrafast", "ultrafast", 1, nullptr},
    {"ultrafast", "ultrafast", 2, nullptr},
    {"ultrafast", "ultrafast", 4, nullptr},
    {"abr", "ultrafast", 1, nullptr, true},
    {"abr", "ultrafast", 2, nullptr, true},
    {"+trellis=1", "ultrafast", 1, [](x264_param_t& p) { p.analyse.i_trellis = 1; }},
    {"+subme=1", "ultrafast", 1, [](x264_param_t& p) { p.analyse.i_subpel_refine = 1; }},
    {"+subme=2", "ultrafast", 1, [](x264_param_t& p) { p.analyse.i_subpel_refine = 2; }},
    {"+refs=2", "ultrafast", 1, [](x264_param_t& p) { p.i_frame_reference = 2; }},
    {"+me=hex", "ultrafast", 1, [](x264_param_t& p) { p.analyse.i_me_method = X264_ME_HEX; }},
    {"+deblock", "ultrafast", 1, [](x264_param_t& p) { p.b_deblocking_filter = 1; }},
    {"+i4x4", "ultrafast", 1, [](x264_param_t& p) { p.analyse.intra = p.analyse.inter = X264_ANALYSE_I4x4; }},
    {"superfast", "superfast", 1, nullptr},
    {"mbinfo=zeilen", "ultrafast", 1, nullptr, false, 1},
    {"mbinfo=bloecke", "ultrafast", 1, nullptr, false, 2},
};
constexpr const char* kInhalte[] = {"box", "pan", "hart"};

// A desktop wider than the screen by the pan's way, as NV12: a blue-grey gradient, windows of
// text-like rows (short dark strokes on white), a title bar each, and a photo-like smooth patch.
struct Leinwand {
  int w = 0, h = 0;
  std::vector<std::uint8_t> nv12;  // Y plane, then interleaved UV, both w wide
  const std::uint8_t* y(int x0, int y0) const { return nv12.data() + std::size_t(y0) * w + x0; }
  const std::uint8_t* uv(int x0, int y0) const {
    return nv12.data() + std::size_t(w) * h + std::size_t(y0 / 2) * w + (x0 & ~1);
  }
};

Leinwand leinwand(int w, int h) {
  std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
  auto px = [&](int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = bgra.data() + (std::size_t(y) * w + x) * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px(x, y, static_cast<std::uint8_t>(120 + 80 * y / h), static_cast<std::uint8_t>(90 + 40 * x / w), 70);
  std::mt19937 zufall(7);
  const int fenster = w * h / 200'000;
  for (int f = 0; f < fenster; ++f) {
    const int fw = 300 + static_cast<int>(zufall() % 500), fh = 200 + static_cast<int>(zufall() % 400);
    const int fx = static_cast<int>(zufall() % static_cast<unsigned>(w - fw));
    const int fy = static_cast<int>(zufall() % static_cast<unsigned>(h - fh));
    const bool foto = f % 5 == 4;
    for (int y = fy; y < fy + fh; ++y)
      for (int x = fx; x < fx + fw; ++x) {
        if (y < fy + 24) {
          px(x, y, 90, 60, 40);  // title bar
        } else if (foto) {
          const double a = std::sin((x - fx) * 0.031) * std::cos((y - fy) * 0.023);
          px(x, y, static_cast<std::uint8_t>(128 + 100 * a), static_cast<std::uint8_t>(128 - 60 * a), 150);
        } else {
          const bool zeile = (y - fy - 30) % 18 < 11 && (x - fx) > 8 && (x - fx) < fw - 8;
          const bool strich = zeile && ((x * 7 + (y / 18) * 13) % 11 < 6) && (zufall() % 8 != 0);
          const std::uint8_t v = strich ? 30 : 250;
          px(x, y, v, v, v);
        }
      }
  }
  Leinwand l{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3 / 2)};
  px_bgra_to_nv12(bgra.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                  static_cast<std::uint32_t>(w) * 4, l.nv12.data(), static_cast<std::uint32_t>(w),
                  l.nv12.data() + std::size_t(w) * h, static_cast<std::uint32_t>(w), 1);
  return l;
}

int box_x(int w, int i) {
  const int weg = w - kBoxW;
  return ((i * 8) / weg) % 2 == 0 ? (i * 8) % weg : weg - (i * 8) % weg;
}

// Frame i of a sequence as NV12 planes of the screen's size (a view into the canvas for the pan; a
// copy with the box for the box).
struct Folge {
  Groesse g;
  int inhalt;  // 0 box, 1 pan, 2 hard
  bool pan;
  Leinwand desktop;
  std::vector<std::uint8_t> bild;  // the box's or the hard sequence's frame
  glas::HartesBild hart;
  std::vector<std::uint8_t> bgra;  // the hard frame before its conversion

  Folge(Groesse groesse, int art)
      : g(groesse),
        inhalt(art),
        pan(art == 1),
        desktop(art == 2 ? Leinwand{} : leinwand(g.w + (pan ? kPanStep * kFrames : 0), g.h)) {
    bild.resize(std::size_t(g.w) * g.h * 3 / 2);
    if (inhalt == 2) bgra.resize(std::size_t(g.w) * g.h * 4);
  }

  int box_x(int i) const { return ::box_x(g.w, i); }
  int box_y() const { return g.h / 3; }

  // x264's macroblock flags for frame i of the box against frame i - 1: unchanged (constant) but
  // where the box is or was, by rows or by blocks.
  void unveraendert(int i, int art, std::vector<std::uint8_t>& mb) const {
    const int mbw = (g.w + 15) / 16, mbh = (g.h + 15) / 16;
    mb.assign(std::size_t(mbw) * mbh, X264_MBINFO_CONSTANT);
    if (i == 0) return;
    const int x0 = std::min(box_x(i - 1), box_x(i)) / 16, x1 = (std::max(box_x(i - 1), box_x(i)) + kBoxW + 15) / 16;
    const int y0 = box_y() / 16, y1 = (box_y() + kBoxH + 15) / 16;
    for (int r = y0; r < y1; ++r)
      for (int c = art == 1 ? 0 : x0; c < (art == 1 ? mbw : x1); ++c) mb[std::size_t(r) * mbw + c] = 0;
  }

  // Fills the planes and strides of frame i.
  void frame(int i, const std::uint8_t*& y, const std::uint8_t*& uv, int& stride) {
    if (inhalt == 2) {
      const auto w = static_cast<std::uint32_t>(g.w);
      hart.zeichnen(bgra.data(), g.w, 0, g.h, std::size_t{w} * 4, static_cast<std::uint32_t>(i * 1000 / kFps));
      px_bgra_to_nv12(bgra.data(), w, static_cast<std::uint32_t>(g.h), w * 4, bild.data(), w,
                      bild.data() + std::size_t{w} * g.h, w, 1);
      y = bild.data(), uv = bild.data() + std::size_t{w} * g.h, stride = g.w;
      return;
    }
    if (pan) {
      y = desktop.y(i * kPanStep, 0), uv = desktop.uv(i * kPanStep, 0), stride = desktop.w;
      return;
    }
    std::uint8_t* by = bild.data();
    std::uint8_t* buv = by + std::size_t(g.w) * g.h;
    for (int r = 0; r < g.h; ++r) std::memcpy(by + std::size_t(r) * g.w, desktop.y(0, r), std::size_t(g.w));
    for (int r = 0; r < g.h / 2; ++r) std::memcpy(buv + std::size_t(r) * g.w, desktop.uv(0, 2 * r), std::size_t(g.w));
    // The box: a light square with a dark frame, 8 pixels on per frame, back and forth.
    const int bx = box_x(i), by0 = box_y();
    for (int r = 0; r < kBoxH; ++r)
      for (int x = 0; x < kBoxW; ++x) {
        const bool rand = r < 6 || r >= kBoxH - 6 || x < 6 || x >= kBoxW - 6;
        by[std::size_t(by0 + r) * g.w + bx + x] = rand ? 40 : static_cast<std::uint8_t>(180 + (x + r) % 40);
        if (r % 2 == 0) buv[std::size_t((by0 + r) / 2) * g.w + ((bx + x) & ~1) + (x & 1)] = rand ? 128 : 90;
      }
    y = by, uv = buv, stride = g.w;
  }
};

double psnr(double mse) { return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse); }

// The decoded stream against the source frames: PSNR over Y, U and V together.
double psnr_decodiert(const std::vector<std::vector<std::uint8_t>>& einheiten, Folge& folge) {
  if (shim::av::bibliothek() == nullptr) return 0;
  const AVCodec* codec = shim::av::av().avcodec_find_decoder(AV_CODEC_ID_H264);
  shim::av::KontextGriff ctx(shim::av::av().avcodec_alloc_context3(codec));
  if (!ctx || shim::av::av().avcodec_open2(ctx.get(), codec, nullptr) < 0) return 0;
  shim::av::PaketGriff pkt(shim::av::av().av_packet_alloc());
  shim::av::BildGriff bild(shim::av::av().av_frame_alloc());
  double summe = 0;
  std::size_t anzahl = 0;
  int n = 0;
  auto vergleichen = [&] {
    const std::uint8_t *y = nullptr, *uv = nullptr;
    int stride = 0;
    folge.frame(n++, y, uv, stride);
    const int w = folge.g.w, h = folge.g.h;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const double d = double(y[std::size_t(r) * stride + x]) - bild->data[0][std::size_t(r) * bild->linesize[0] + x];
        summe += d * d;
      }
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x)
        for (int k = 0; k < 2; ++k) {
          const double d = double(uv[std::size_t(r) * stride + 2 * x + k]) -
                           bild->data[1 + k][std::size_t(r) * bild->linesize[1 + k] + x];
          summe += d * d;
        }
    anzahl += std::size_t(w) * h * 3 / 2;
  };
  for (auto& e : einheiten) {
    pkt->data = const_cast<std::uint8_t*>(e.data());
    pkt->size = static_cast<int>(e.size());
    if (shim::av::av().avcodec_send_packet(ctx.get(), pkt.get()) < 0) return 0;
    while (shim::av::av().avcodec_receive_frame(ctx.get(), bild.get()) == 0) vergleichen();
  }
  shim::av::av().avcodec_send_packet(ctx.get(), nullptr);
  while (shim::av::av().avcodec_receive_frame(ctx.get(), bild.get()) == 0) vergleichen();
  return anzahl == 0 ? 0 : psnr(summe / double(anzahl));
}

// Arguments: size (0..2), content (kInhalte), setting (kVarianten).
void BM_X264(benchmark::State& state) {
  const Groesse g = kGroessen[state.range(0)];
  Folge folge(g, static_cast<int>(state.range(1)));
  const Variante& v = kVarianten[state.range(2)];
  const shim::X264Wahl wahl =
      v.threads == 0 ? shim::x264_wahl(g.w, g.h, px_thread_count()) : shim::X264Wahl{v.preset, v.threads};
  x264_param_t p{};
  if (!shim::x264_parameter(p, g.w, g.h, kFps, wahl)) {
    state.SkipWithError("x264 refuses the settings");
    return;
  }
  if (v.anpassen != nullptr) v.anpassen(p);
  if (v.x264_regelt) abr(p, g.kbps);
  shim::Bildregelung regelung(g.kbps, kFps, std::int64_t{g.w} * g.h);
  shim::Aenderungsmass aenderung;
  p.b_annexb = 1;  // for the decoder
  basis::Griff<x264_t, x264_encoder_close> enc(x264_encoder_open(&p));
  x264_encoder_parameters(enc.get(), &p);
  std::vector<std::vector<std::uint8_t>> einheiten;
  std::size_t bytes = 0;
  int i = 0;
  int pts = 0, wiederholt = 0, qp_abweichend = 0;  // x264 clips a QP it is given to its bounds
  std::vector<std::uint8_t> mb_info;
  for (auto _ : state) {
    x264_picture_t in, out;
    const std::uint8_t *y = nullptr, *uv = nullptr;
    int stride = 0;
    state.PauseTiming();
    folge.frame(i, y, uv, stride);
    if (v.unveraendert != 0) folge.unveraendert(i, v.unveraendert, mb_info);
    state.ResumeTiming();
    const double mass = v.x264_regelt ? 0 : aenderung.messen(y, stride, g.w, g.h);
    x264_nal_t* nals = nullptr;
    int count = 0;
    // One try of frame i with the given QP (0: x264's choice).
    auto versuchen = [&](bool schluessel, int qp) {
      x264_picture_init(&in);
      in.img.i_csp = X264_CSP_NV12;
      in.img.i_plane = 2;
      in.img.plane[0] = const_cast<std::uint8_t*>(y);
      in.img.plane[1] = const_cast<std::uint8_t*>(uv);
      in.img.i_stride[0] = in.img.i_stride[1] = stride;
      in.i_pts = pts++;
      in.i_qpplus1 = qp + 1;
      if (!mb_info.empty()) in.prop.mb_info = mb_info.data();
      if (schluessel) in.i_type = X264_TYPE_IDR;
      return x264_encoder_encode(enc.get(), &nals, &count, &in, &out);
    };
    bool schluessel = i == 0;
    int qp = v.x264_regelt ? -1 : regelung.qp(schluessel, mass);
    int groesse = versuchen(schluessel, qp);
    while (!v.x264_regelt && groesse > 0) {
      const auto neu = regelung.nochmal(schluessel, qp, groesse);
      if (!neu) break;
      ++wiederholt;
      schluessel = true;
      qp = *neu;
      groesse = versuchen(schluessel, qp);
    }
    if (!v.x264_regelt && out.i_qpplus1 != qp + 1) ++qp_abweichend;
    ++i;
    if (groesse < 0) {
      state.SkipWithError("x264_encoder_encode failed");
      return;
    }
    if (groesse > 0) {
      if (!v.x264_regelt) regelung.gesendet(schluessel, qp, groesse, mass);
      einheiten.emplace_back(nals[0].p_payload, nals[0].p_payload + groesse);
      bytes += static_cast<std::size_t>(groesse);
    }
  }
  state.counters["wiederholt"] = wiederholt;
  state.counters["qp_abweichend"] = qp_abweichend;
  state.counters["kbit_s"] = double(bytes) * 8.0 * kFps / 1000.0 / i;
  state.counters["psnr_db"] = psnr_decodiert(einheiten, folge);
  state.counters["threads"] = wahl.faeden;
  state.counters["trellis"] = p.analyse.i_trellis;  // as x264 runs it
  state.SetLabel(std::string(kInhalte[state.range(1)]) + " " + std::to_string(g.w) + "x" + std::to_string(g.h) + " " +
                 v.name + (v.threads == 0 ? std::string(" ") + wahl.preset : ""));
}

// Every setting on the hard content at 1080p; the threads at every size and content.
void argumente(benchmark::internal::Benchmark* b) {
  for (int g = 0; g < 3; ++g)
    for (int inhalt = 0; inhalt < 3; ++inhalt)
      for (int v = 0; v < static_cast<int>(std::size(kVarianten)); ++v)
        if (kVarianten[v].unveraendert != 0 ? inhalt == 0
                                            : (g == 0 && inhalt == 2) || kVarianten[v].anpassen == nullptr)
          b->Args({g, inhalt, v});
}
BENCHMARK(BM_X264)
    ->Apply(argumente)
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
