#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "bild/einzelbild.hpp"
#include "bildhash.hpp"
#include "codec/decoder_schluesselbild.hpp"
#include "codec_probe.hpp"
#include "nal.h"
#include "pixel.h"
#include "shim_griffe.hpp"

namespace {

using Encoder = shim::VtEncoderGriff;
using Decoder = shim::VtDecoderGriff;
using Frame = shim::SckFrameGriff;

struct Unit {
  std::vector<uint8_t> bytes;
  uint64_t ts = 0;
  bool key = false;
};

Unit encode_synthetic(VtEncoder* enc, uint64_t n) {
  uint8_t* data = nullptr;
  int32_t len = 0, key = 0;
  Unit u;
  EXPECT_EQ(vt_encoder_encode_synthetic(enc, n, &u.ts, &data, &len, &key), VT_ENC_OK);
  u.bytes.assign(data, data + len);
  u.key = key == 1;
  return u;
}

Unit encode_frame(VtEncoder* enc, SckFrame* frame, uint64_t n) {
  uint8_t* data = nullptr;
  int32_t len = 0, key = 0;
  Unit u;
  EXPECT_EQ(vt_encoder_encode_pixelbuffer(enc, frame, n, &u.ts, &data, &len, &key), VT_ENC_OK);
  u.bytes.assign(data, data + len);
  u.key = key == 1;
  return u;
}

std::vector<uint8_t> nal_types(const std::vector<uint8_t>& au) {
  std::vector<uint8_t> types;
  size_t pos = 0;
  NalRange r{};
  while (nal_next(au.data(), au.size(), &pos, &r)) types.push_back(au[r.start] & 0x1f);
  return types;
}

Frame solid_frame(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  Frame f(sck_frame_create(w, h, SCK_FORMAT_BGRA));
  uint8_t* p = sck_frame_data(f.get());
  for (int32_t i = 0; i < w * h; ++i) {
    p[4 * i] = b;
    p[4 * i + 1] = g;
    p[4 * i + 2] = r;
    p[4 * i + 3] = 255;
  }
  return f;
}

// A picture no rate pays for at a fine QP: a gradient under fresh noise in every frame.
Frame noisy_frame(int32_t w, int32_t h, std::mt19937& rng) {
  Frame f(sck_frame_create(w, h, SCK_FORMAT_BGRA));
  uint8_t* p = sck_frame_data(f.get());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        p[(size_t(y) * w + x) * 4 + k] = static_cast<uint8_t>(32 + (x + y) % 96 + rng() % 128);
  return f;
}

// Decodes einheit (all or the end of u) in dec and the whole of u in ref, which prepared nothing:
// dec's picture is ref's, of size w x h.
void wie_frisch_dekodiert(VtDecoder* dec, VtDecoder* ref, const Unit& u, std::span<const uint8_t> einheit, int32_t w,
                          int32_t h) {
  uint64_t latenz = 0, hash = 0, ref_hash = 0;
  int32_t decoded = 0, ist_w = 0, ist_h = 0;
  ASSERT_EQ(vt_decoder_decode(dec, einheit.data(), int32_t(einheit.size()), &latenz, &decoded, &hash), 1);
  ASSERT_EQ(vt_decoder_decode(ref, u.bytes.data(), int32_t(u.bytes.size()), &latenz, &decoded, &ref_hash), 1);
  EXPECT_EQ(hash, ref_hash);
  ASSERT_EQ(vt_decoder_last_size(dec, &ist_w, &ist_h), 1);
  EXPECT_EQ(ist_w, w);
  EXPECT_EQ(ist_h, h);
}

double luma_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

}  // namespace

// Generated frames come back close to what went in: luma PSNR against the encoder's own input.
TEST(VtCodec, RoundTripKeepsThePicture) {
  constexpr int W = 640, H = 360;
  Encoder enc(vt_encoder_create(W, H, 30, 3000, 0));
  ASSERT_TRUE(enc);
  codec_probe::Decoder ref;
  std::vector<uint8_t> src(size_t(W) * H * 4), nv12(size_t(W) * H * 3 / 2);
  for (uint64_t n = 0; n < 10; ++n) {
    const Unit u = encode_synthetic(enc.get(), n);
    const auto pic = ref.decode(u.bytes);
    ASSERT_EQ(pic.width, W) << "frame " << n;
    ASSERT_EQ(pic.height, H);
    px_synthetic_bgra(src.data(), W, H, W * 4, n);
    px_bgra_to_nv12(src.data(), W, H, W * 4, nv12.data(), W, nv12.data() + W * H, W, 1);
    EXPECT_GT(luma_psnr(pic.luma, std::vector<uint8_t>(nv12.begin(), nv12.begin() + W * H)), 30.0) << n;
  }
}

// Frames of one capture carry which bands changed since which grab; the encoder converts only
// those again. A change the capture did not mark stays unseen until a frame of another capture
// (or of unknown history) makes the encoder convert the whole picture.
TEST(VtCodec, ConvertsOnlyTheBandsTheCaptureMarked) {
  constexpr int W = 640, H = 360;
  Encoder enc(vt_encoder_create(W, H, 30, 3000, 0));
  ASSERT_TRUE(enc);
  codec_probe::Decoder ref;
  auto mean_luma = [](const codec_probe::Picture& p, int y0, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 100; x < 200; ++x) sum += p.luma[size_t(y) * p.width + x];
    return sum / (100.0 * (y1 - y0));
  };
  auto paint = [](SckFrame* f, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 100; x < 200; ++x) {
        uint8_t* p = sck_frame_data(f) + size_t(y) * sck_frame_stride(f) + size_t(x) * 4;
        p[0] = p[1] = p[2] = 235;
      }
  };
  auto of_capture = [](SckFrame* f, uint64_t capture, uint64_t grab, std::vector<uint64_t> bands) {
    f->aufnahme_kennung = capture, f->griff_nr = grab, f->band_griffe = std::move(bands);
  };
  const size_t bands = (H + 15) / 16;
  Frame still = solid_frame(W, H, 40, 40, 40);
  of_capture(still.get(), 7, 1, std::vector<uint64_t>(bands, 1));
  Frame changed = solid_frame(W, H, 40, 40, 40);
  paint(changed.get(), 96, 160);   // marked: bands 6 to 9 changed in grab 2
  paint(changed.get(), 304, 320);  // not marked
  std::vector<uint64_t> marks(bands, 1);
  for (size_t b = 6; b < 10; ++b) marks[b] = 2;
  of_capture(changed.get(), 7, 2, marks);

  uint64_t n = 0;
  codec_probe::Picture pic;
  for (int i = 0; i < 3; ++i) pic = ref.decode(encode_frame(enc.get(), still.get(), n++).bytes);
  ASSERT_EQ(pic.width, W);
  for (int i = 0; i < 8; ++i) pic = ref.decode(encode_frame(enc.get(), changed.get(), n++).bytes);
  EXPECT_GT(mean_luma(pic, 100, 156), 200) << "the marked change";
  EXPECT_LT(mean_luma(pic, 306, 318), 80) << "the unmarked change is not converted";
  EXPECT_LT(mean_luma(pic, 200, 300), 80);

  of_capture(changed.get(), 8, 2, marks);  // another capture: everything is news
  for (int i = 0; i < 8; ++i) pic = ref.decode(encode_frame(enc.get(), changed.get(), n++).bytes);
  EXPECT_GT(mean_luma(pic, 306, 318), 200);
}

// The bands a frame leaves unmarked are skipped by x264 as unchanged; the bands marked are coded
// again. A box moving down over a textured picture, one band a frame: where it was goes back to
// the picture, where it is shows it, and no stale block stays behind in any frame.
TEST(VtCodec, UnmarkedBandsAreSkippedAndMarkedOnesFollow) {
  constexpr int W = 320, H = 256, kBand = 16;
  Encoder enc(vt_encoder_create(W, H, 30, 2000, 0));
  ASSERT_TRUE(enc);
  codec_probe::Decoder ref;
  auto texture = [](int x, int y) { return static_cast<uint8_t>(60 + ((x / 4 + y / 4) % 2) * 60); };
  auto frame_with_box = [&](int band) {
    Frame f = solid_frame(W, H, 0, 0, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = sck_frame_data(f.get()) + size_t(y) * sck_frame_stride(f.get()) + size_t(x) * 4;
        const bool box = band >= 0 && y / kBand == band && x >= 64 && x < 192;
        p[0] = p[1] = p[2] = box ? 235 : texture(x, y);
      }
    return f;
  };
  auto mean_luma = [](const codec_probe::Picture& p, int band) {
    double sum = 0;
    for (int y = band * kBand + 2; y < band * kBand + kBand - 2; ++y)
      for (int x = 80; x < 176; ++x) sum += p.luma[size_t(y) * p.width + x];
    return sum / (96.0 * (kBand - 4));
  };
  const size_t bands = H / kBand;
  std::vector<uint64_t> marks(bands, 1);
  uint64_t n = 0;
  codec_probe::Picture pic;
  Frame first = frame_with_box(-1);
  first->aufnahme_kennung = 5, first->griff_nr = 1, first->band_griffe = marks;
  for (int i = 0; i < 20; ++i) pic = ref.decode(encode_frame(enc.get(), first.get(), n++).bytes);  // settled
  ASSERT_EQ(pic.width, W);
  const double background = mean_luma(pic, 3);
  for (int band = 2; band < 12; ++band) {
    const uint64_t grab = 2 + uint64_t(band);
    marks[size_t(band)] = grab;
    if (band > 2) marks[size_t(band - 1)] = grab;  // the band the box left
    Frame f = frame_with_box(band);
    f->aufnahme_kennung = 5, f->griff_nr = grab, f->band_griffe = marks;
    pic = ref.decode(encode_frame(enc.get(), f.get(), n++).bytes);
    ASSERT_EQ(pic.width, W);
    EXPECT_GT(mean_luma(pic, band), 200) << "the box in band " << band;
    if (band > 2) {
      EXPECT_NEAR(mean_luma(pic, band - 1), background, 12) << "where the box was, band " << band - 1;
    }
    EXPECT_NEAR(mean_luma(pic, 13), background, 12) << "a band never touched, frame " << band;
  }
}

// Every key frame is SPS, PPS, then slices, with 4-byte start codes and no SEI; requests are
// one-shot.
TEST(VtCodec, KeyFramesOnRequestCarryParameterSetsAndNoSei) {
  Encoder enc(vt_encoder_create(320, 240, 30, 1000, 0));
  ASSERT_TRUE(enc);
  std::vector<Unit> units;
  for (uint64_t n = 0; n < 12; ++n) {
    if (n == 6) {
      vt_encoder_request_keyframe(enc.get());
      vt_encoder_request_keyframe(enc.get());
    }
    units.push_back(encode_synthetic(enc.get(), n));
  }
  std::vector<bool> keys;
  for (const Unit& u : units) {
    keys.push_back(u.key);
    const auto types = nal_types(u.bytes);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(std::count(types.begin(), types.end(), 6), 0) << "SEI left in";
    ASSERT_GE(u.bytes.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(u.bytes.begin(), u.bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    if (u.key) {
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ(types[0], 7);
      EXPECT_EQ(types[1], 8);
      EXPECT_TRUE(std::all_of(types.begin() + 2, types.end(), [](uint8_t t) { return t == 5; }));
    } else {
      EXPECT_TRUE(std::all_of(types.begin(), types.end(), [](uint8_t t) { return t == 1; }));
    }
  }
  EXPECT_EQ(keys,
            (std::vector<bool>{true, false, false, false, false, false, true, false, false, false, false, false}));
}

// The key-frame interval is the frame rate at first and can be shortened while running.
TEST(VtCodec, KeyFrameInterval) {
  Encoder enc(vt_encoder_create(160, 120, 10, 300, 0));
  ASSERT_TRUE(enc);
  std::vector<uint64_t> keys;
  for (uint64_t n = 0; n < 40; ++n) {
    if (n == 20) vt_encoder_set_keyframe_interval(enc.get(), 5);
    if (encode_synthetic(enc.get(), n).key) keys.push_back(n);
  }
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], 0u);
  EXPECT_EQ(keys[1], 10u);
  // From frame 20 on, no run between key frames is longer than five frames.
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i - 1] >= 20) {
      EXPECT_EQ(keys[i] - keys[i - 1], 5u);
    }
  }
  EXPECT_GE(keys.back(), 35u);
  vt_encoder_set_keyframe_interval(enc.get(), 0);  // ignored
  vt_encoder_set_keyframe_interval(nullptr, 5);
}

// A bit-rate step takes effect at the next frames: the stream's rate follows the target (on a
// picture that fills either rate; an easy one stays under both).
TEST(VtCodec, BitrateStepChangesSize) {
  Encoder enc(vt_encoder_create(640, 360, 30, 4000, 0));
  ASSERT_TRUE(enc);
  std::mt19937 rng(3);
  auto bytes_of = [&](uint64_t first, uint64_t count) {
    size_t sum = 0;
    for (uint64_t n = first; n < first + count; ++n) {
      Frame f = noisy_frame(640, 360, rng);
      sum += encode_frame(enc.get(), f.get(), n).bytes.size();
    }
    return sum;
  };
  bytes_of(0, 30);
  const size_t high = bytes_of(30, 60);
  vt_encoder_set_bitrate(enc.get(), 0);   // ignored
  vt_encoder_set_bitrate(enc.get(), -5);  // ignored
  vt_encoder_set_bitrate(enc.get(), 500);
  bytes_of(90, 30);
  const size_t low = bytes_of(120, 60);
  EXPECT_LT(low * 3, high) << "high " << high << " low " << low;
  // Two seconds at 500 kbit/s, with room for the rate control's overshoot.
  EXPECT_LT(low, 2 * 500 * 1000 / 8 * 3 / 2);
}

// The rate control through the real encoder, on a picture that fills any rate: a second's bytes
// are the rate within 15 %, a key frame asked for takes at most two frame budgets (and a little
// for the parameter sets), and after a rate change every frame fits the new budgets at once and the
// second after the next is the new rate within 15 %.
TEST(VtCodec, RateControlHoldsRateKeyFramesAndChanges) {
  constexpr int32_t W = 640, H = 360, kFps = 30;
  Encoder enc(vt_encoder_create(W, H, kFps, 4000, 0));
  ASSERT_TRUE(enc);
  vt_encoder_set_keyframe_interval(enc.get(), 1000);
  std::mt19937 rng(5);
  uint64_t n = 0;
  auto second = [&](int32_t kbps) {
    size_t sum = 0;
    for (int i = 0; i < kFps; ++i) {
      Frame f = noisy_frame(W, H, rng);
      const Unit u = encode_frame(enc.get(), f.get(), n++);
      EXPECT_LE(u.bytes.size(), size_t(kbps) * 1000 / 8 / kFps * 2 * 11 / 10) << "frame " << n - 1;
      sum += u.bytes.size();
    }
    return double(sum) * 8 / 1000;
  };
  second(4000);
  EXPECT_NEAR(second(4000), 4000, 600);
  vt_encoder_request_keyframe(enc.get());
  Frame f = noisy_frame(W, H, rng);
  const Unit key = encode_frame(enc.get(), f.get(), n++);
  EXPECT_TRUE(key.key);
  EXPECT_LE(key.bytes.size(), size_t(4000) * 1000 / 8 / kFps * 2 * 11 / 10);
  vt_encoder_set_bitrate(enc.get(), 1500);
  const double first = second(1500);
  EXPECT_NEAR(second(1500), 1500, 225) << "the second right after the change: " << first;
  vt_encoder_set_bitrate(enc.get(), 6000);
  second(6000);
  EXPECT_NEAR(second(6000), 6000, 900);
}

// Key frames are capped by the rate control even for a picture that does not compress at all.
TEST(VtCodec, KeyFrameSizeIsCapped) {
  constexpr int W = 1280, H = 720, kbps = 2000;
  Encoder enc(vt_encoder_create(W, H, 30, kbps, 0));
  ASSERT_TRUE(enc);
  Frame noise(sck_frame_create(W, H, SCK_FORMAT_BGRA));
  std::mt19937 rng(7);
  uint8_t* p = sck_frame_data(noise.get());
  for (int i = 0; i < W * H * 4; ++i) p[i] = static_cast<uint8_t>(rng());
  const Unit u = encode_frame(enc.get(), noise.get(), 0);
  EXPECT_TRUE(u.key);
  // Two frame budgets of the rate, so that a key frame after a loss never stalls the stream, plus
  // a margin for the parameter sets and slice headers.
  EXPECT_LT(u.bytes.size(), size_t(kbps) * 1000 / 8 * 2 / 30 * 12 / 10);
  // So is one asked for later (a picture-loss request).
  vt_encoder_request_keyframe(enc.get());
  const Unit later = encode_frame(enc.get(), noise.get(), 1);
  EXPECT_TRUE(later.key);
  EXPECT_LT(later.bytes.size(), size_t(kbps) * 1000 / 8 * 2 / 30 * 12 / 10);
}

// A larger source is cut at the encoder's size; a smaller one leaves the rest of the previous
// picture in place.
TEST(VtCodec, SourceLargerIsCutSmallerKeepsRest) {
  Encoder enc(vt_encoder_create(320, 240, 30, 2000, 0));
  ASSERT_TRUE(enc);
  codec_probe::Decoder ref;
  Frame blue = solid_frame(640, 480, 255, 0, 0);
  Frame red = solid_frame(160, 120, 0, 0, 255);
  auto first = ref.decode(encode_frame(enc.get(), blue.get(), 0).bytes);
  ASSERT_EQ(first.width, 320);
  EXPECT_GT(first.pixel(300, 220)[0], 200);
  codec_probe::Picture second;
  for (uint64_t n = 1; n < 5; ++n) second = ref.decode(encode_frame(enc.get(), red.get(), n).bytes);
  ASSERT_EQ(second.width, 320);
  EXPECT_GT(second.pixel(40, 40)[2], 200);  // red in the covered corner
  EXPECT_LT(second.pixel(40, 40)[0], 60);
  EXPECT_GT(second.pixel(280, 200)[0], 200);  // blue kept beyond it
  EXPECT_LT(second.pixel(280, 200)[2], 60);
}

TEST(VtCodec, EncodeArgumentChecks) {
  Encoder enc(vt_encoder_create(64, 64, 30, 300, 1));
  ASSERT_TRUE(enc);
  uint8_t* data = nullptr;
  int32_t len = -1, key = -1;
  uint64_t ts = 0;
  EXPECT_EQ(vt_encoder_encode_pixelbuffer(enc.get(), nullptr, 0, &ts, &data, &len, &key), VT_ENC_NO_SOURCE);
  Frame other(sck_frame_create(64, 64, 0x34323076));  // '420v'
  EXPECT_EQ(vt_encoder_encode_pixelbuffer(enc.get(), other.get(), 0, &ts, &data, &len, &key), VT_ENC_NOT_BGRA);
  EXPECT_EQ(ts, 0u);
  EXPECT_EQ(vt_encoder_create(0, 64, 30, 300, 0), nullptr);
  EXPECT_EQ(vt_encoder_create(63, 64, 30, 300, 0), nullptr);  // 4:2:0 needs even sizes
  EXPECT_EQ(vt_encoder_using_hw(enc.get()), 0);
  EXPECT_EQ(vt_encoder_using_hw(nullptr), 0);
  vt_encoder_set_bitrate(nullptr, 100);
  vt_encoder_request_keyframe(nullptr);
  vt_encoder_destroy(nullptr);
}

// The strip goes into frames from 1536 pixels on and comes back out of the decoded picture as the
// capture time: the measured latency is the time the round trip took.
TEST(VtCodec, StripCarriesCaptureTimeThroughTheCodec) {
  struct Case {
    int32_t width;
    bool strip_expected;
  };
  for (const Case c : {Case{1536, true}, Case{1534, false}}) {
    SCOPED_TRACE(c.width);
    Encoder enc(vt_encoder_create(c.width, 64, 30, 2000, 1));
    ASSERT_TRUE(enc);
    Decoder dec(vt_decoder_create(c.width, 64));
    codec_probe::Decoder ref;
    Frame grey = solid_frame(c.width, 64, 128, 128, 128);
    for (uint64_t n = 0; n < 3; ++n) {
      const Unit u = encode_frame(enc.get(), grey.get(), n);
      const auto pic = ref.decode(u.bytes);
      ASSERT_EQ(pic.width, c.width);
      const uint64_t read = vt_read_strip_bgra(pic.bgra.data(), pic.width, pic.height, pic.width * 4);
      EXPECT_EQ(read, c.strip_expected ? u.ts : 0);
      if (!c.strip_expected) {
        EXPECT_NEAR(pic.pixel(12, 12)[0], 128, 3);  // untouched grey
      }
      uint64_t latency = 0, hash = 0;
      int32_t decoded = -1;
      const uint64_t before = px_capture_clock_ns();
      ASSERT_EQ(vt_decoder_decode(dec.get(), u.bytes.data(), int32_t(u.bytes.size()), &latency, &decoded, &hash), 1);
      EXPECT_EQ(decoded, 1);
      if (c.strip_expected) {
        EXPECT_GE(latency, before - u.ts);
        EXPECT_LE(latency, px_capture_clock_ns() - u.ts);
      } else {
        EXPECT_GE(latency, before);  // no strip: the clock itself
      }
    }
    // A captured frame carries the time of its grab, and the strip tells that time, not the
    // encoder's.
    grey->aufnahme_ns = px_capture_clock_ns() - 5'000'000;
    const Unit u = encode_frame(enc.get(), grey.get(), 3);
    EXPECT_EQ(u.ts, grey->aufnahme_ns);
    const auto pic = ref.decode(u.bytes);
    if (c.strip_expected) {
      EXPECT_EQ(vt_read_strip_bgra(pic.bgra.data(), pic.width, pic.height, pic.width * 4), u.ts);
    }
  }
}

// The measuring decoder: size, hash (only while switched on) and parameter-set cache.
TEST(VtCodec, DecoderMeasuresAndCachesParameterSets) {
  testsupport::BildhashAn hashen;
  Encoder enc(vt_encoder_create(320, 240, 30, 1000, 0));
  ASSERT_TRUE(enc);
  Decoder dec(vt_decoder_create(1920, 1080));
  int32_t w = 0, h = 0, decoded = -1;
  uint64_t latency = 0, hash = 0;
  EXPECT_EQ(vt_decoder_last_size(dec.get(), &w, &h), 0);
  const Unit key = encode_synthetic(enc.get(), 0);
  const Unit next = encode_synthetic(enc.get(), 1);

  // A delta frame before any parameter set, a short input and garbage decode nothing.
  EXPECT_EQ(vt_decoder_decode(dec.get(), next.bytes.data(), int32_t(next.bytes.size()), &latency, &decoded, &hash), 0);
  EXPECT_EQ(decoded, 0);
  const uint8_t garbage[] = {0, 0, 1, 0x65, 0xff, 0xff, 0xff};
  EXPECT_EQ(vt_decoder_decode(dec.get(), garbage, 3, &latency, &decoded, &hash), 0);
  EXPECT_EQ(vt_decoder_decode(dec.get(), garbage, sizeof garbage, &latency, &decoded, &hash), 0);

  // Parameter sets alone only fill the cache; the slices of the key frame alone then decode.
  const auto& kb = key.bytes;
  size_t pos = 0;
  NalRange r{};
  size_t slice_start = 0;
  while (nal_next(kb.data(), kb.size(), &pos, &r))
    if ((kb[r.start] & 0x1f) == 5 && slice_start == 0) slice_start = r.start - 4;
  ASSERT_GT(slice_start, 0u);
  EXPECT_EQ(vt_decoder_decode(dec.get(), kb.data(), int32_t(slice_start), &latency, &decoded, &hash), 0);
  EXPECT_EQ(vt_decoder_decode(dec.get(), kb.data() + slice_start, int32_t(kb.size() - slice_start), &latency, &decoded,
                              &hash),
            1);
  EXPECT_EQ(vt_decoder_last_size(dec.get(), &w, &h), 1);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  const uint64_t first_hash = hash;
  EXPECT_EQ(vt_decoder_decode(dec.get(), next.bytes.data(), int32_t(next.bytes.size()), &latency, &decoded, nullptr),
            1);
  // The same picture again through a fresh decoder hashes the same.
  Decoder again(vt_decoder_create(0, 0));
  uint64_t hash2 = 0;
  ASSERT_EQ(vt_decoder_decode(again.get(), kb.data(), int32_t(kb.size()), &latency, &decoded, &hash2), 1);
  EXPECT_EQ(hash2, first_hash);
  EXPECT_NE(first_hash, 0u);
  // Switched off, a decoder skips the pass over the picture and writes 0.
  vt_decoder_set_hashing(0);
  Decoder ohne(vt_decoder_create(0, 0));
  ASSERT_EQ(vt_decoder_decode(ohne.get(), kb.data(), int32_t(kb.size()), &latency, &decoded, &hash2), 1);
  EXPECT_EQ(hash2, 0u);
  vt_decoder_set_hashing(1);

  EXPECT_EQ(vt_decoder_last_size(nullptr, &w, &h), 0);
  EXPECT_EQ(vt_decoder_decode(nullptr, kb.data(), int32_t(kb.size()), &latency, &decoded, &hash), 0);
  EXPECT_EQ(vt_decoder_using_hw(dec.get()), 0);
  vt_decoder_destroy(nullptr);
}

// A stream whose parameter sets change (a new size) reopens the codec; repeated identical sets do
// not disturb a running stream.
TEST(VtCodec, DecoderFollowsChangedParameterSets) {
  Decoder dec(vt_decoder_create(0, 0));
  int32_t w = 0, h = 0, decoded = 0;
  uint64_t latency = 0;
  auto feed = [&](const Unit& u) {
    return vt_decoder_decode(dec.get(), u.bytes.data(), int32_t(u.bytes.size()), &latency, &decoded, nullptr);
  };
  Encoder small(vt_encoder_create(320, 240, 30, 800, 0));
  Encoder large(vt_encoder_create(640, 360, 30, 800, 0));
  for (uint64_t n = 0; n < 3; ++n) ASSERT_EQ(feed(encode_synthetic(small.get(), n)), 1);
  vt_encoder_request_keyframe(small.get());
  ASSERT_EQ(feed(encode_synthetic(small.get(), 3)), 1);  // same sets again
  ASSERT_EQ(feed(encode_synthetic(small.get(), 4)), 1);
  ASSERT_EQ(vt_decoder_last_size(dec.get(), &w, &h), 1);
  EXPECT_EQ(w, 320);
  for (uint64_t n = 0; n < 3; ++n) ASSERT_EQ(feed(encode_synthetic(large.get(), n)), 1) << n;
  ASSERT_EQ(vt_decoder_last_size(dec.get(), &w, &h), 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
}

// Pictures made ready ahead serve the stream: a smaller stream and one of the prepared size take
// their pictures from them (no buffer made after), a larger one gets memory of its own; every
// picture decodes as in a decoder that prepared nothing. One buffer more than asked for is made:
// the codec's run ahead decoded its own key frame into it.
TEST(VtCodec, PreparedPicturesServeTheStream) {
  constexpr int32_t kBereit = 3;
  constexpr uint64_t kGemacht = kBereit + 1;
  Decoder dec(vt_decoder_create(640, 360));
  Decoder ref(vt_decoder_create(640, 360));
  EXPECT_EQ(vt_decoder_prepare(dec.get(), 0, 360, 1), 0);
  EXPECT_EQ(vt_decoder_prepare(nullptr, 640, 360, 1), 0);
  for (int32_t n = 1; n <= kBereit; ++n) EXPECT_EQ(vt_decoder_prepare(dec.get(), 640, 360, n), n);
  EXPECT_EQ(vt_decoder_prepare(dec.get(), 320, 240, 2), kBereit);  // a smaller picture: ready already
  EXPECT_EQ(vt_decoder_pictures_made(dec.get()), kGemacht);
  const int32_t hashing = vt_decoder_hashing();
  vt_decoder_set_hashing(1);
  struct Fall {
    int32_t w, h;
    bool aus_vorbereitetem;
  };
  for (const Fall f : {Fall{320, 240, true}, Fall{640, 360, true}, Fall{960, 540, false}}) {
    Encoder enc(vt_encoder_create(f.w, f.h, 30, 1500, 0));
    for (uint64_t n = 0; n < 8; ++n) {
      SCOPED_TRACE(testing::Message() << f.w << " " << n);
      const Unit u = encode_synthetic(enc.get(), n);
      wie_frisch_dekodiert(dec.get(), ref.get(), u, u.bytes, f.w, f.h);
      if (HasFatalFailure()) return;
    }
    if (f.aus_vorbereitetem)
      EXPECT_EQ(vt_decoder_pictures_made(dec.get()), kGemacht) << f.w;
    else
      EXPECT_GT(vt_decoder_pictures_made(dec.get()), kGemacht) << f.w;
  }
  vt_decoder_set_hashing(hashing);
  // Prepared and never used: the memory goes with the decoder (the sanitizer build's leak check).
  Decoder ungenutzt(vt_decoder_create(1920, 1080));
  EXPECT_EQ(vt_decoder_prepare(ungenutzt.get(), 1920, 1080, 2), 2);
}

// The key frame a decoder runs ahead is a valid grey picture of the size asked for, as plain
// libavcodec reads it; sizes a stream cannot carry so give none.
TEST(VtCodec, EigenesSchluesselbildIstEinGrauesBildDerGroesse) {
  struct Fall {
    int32_t w, h;
  };
  for (const Fall f : {Fall{1920, 1080}, Fall{1280, 720}, Fall{1366, 768}, Fall{320, 240}, Fall{16, 16}}) {
    const auto bild = shim::schluesselbild(f.w, f.h);
    ASSERT_TRUE(bild) << f.w;
    std::vector<uint8_t> au;
    for (const auto* nal : {&bild->sps, &bild->pps, &bild->scheibe}) {
      au.insert(au.end(), {0, 0, 0, 1});
      au.insert(au.end(), nal->begin(), nal->end());
    }
    codec_probe::Decoder ref;
    const auto p = ref.decode(au);
    ASSERT_EQ(p.width, f.w);
    ASSERT_EQ(p.height, f.h);
    EXPECT_TRUE(std::all_of(p.luma.begin(), p.luma.end(), [](uint8_t l) { return l == 128; })) << f.w;
  }
  for (const Fall f : {Fall{1919, 1080}, Fall{1920, 1081}, Fall{0, 0}, Fall{8, 8}, Fall{8194, 16}})
    EXPECT_FALSE(shim::schluesselbild(f.w, f.h)) << f.w << "x" << f.h;
}

// A prepared decoder runs its own key frame, which shows nowhere (no size, no number), and then
// decodes a stream of the prepared size or another as one that prepared nothing, also when the
// stream's parameter sets come alone before its first slices.
TEST(VtCodec, VorausGelaufenerDecoderDekodiertDenStromWieEinFrischer) {
  testsupport::BildhashAn hashen;
  struct Fall {
    int32_t w, h;
    bool saetze_allein;
  };
  for (const Fall f : {Fall{640, 360, false}, Fall{320, 240, false}, Fall{640, 360, true}}) {
    Decoder dec(vt_decoder_create(640, 360));
    Decoder ref(vt_decoder_create(640, 360));
    ASSERT_EQ(vt_decoder_prepare(dec.get(), 640, 360, 3), 3);
    int32_t w = 0, h = 0, decoded = 0;
    uint64_t latenz = 0;
    EXPECT_EQ(vt_decoder_last_size(dec.get(), &w, &h), 0);
    EXPECT_EQ(vt_decoder_last_number(dec.get()), 0u);
    Encoder enc(vt_encoder_create(f.w, f.h, 30, 1500, 0));
    for (uint64_t n = 0; n < 6; ++n) {
      const Unit u = encode_synthetic(enc.get(), n);
      std::span<const uint8_t> einheit(u.bytes);
      if (n == 0 && f.saetze_allein) {
        size_t pos = 0, scheibe = 0;
        NalRange r{};
        while (scheibe == 0 && nal_next(u.bytes.data(), u.bytes.size(), &pos, &r))
          if ((u.bytes[r.start] & 0x1f) == 5) scheibe = r.start - 4;
        ASSERT_GT(scheibe, 0u);
        EXPECT_EQ(vt_decoder_decode(dec.get(), u.bytes.data(), int32_t(scheibe), &latenz, &decoded, nullptr), 0);
        einheit = einheit.subspan(scheibe);
      }
      SCOPED_TRACE(testing::Message() << f.w << " " << n);
      wie_frisch_dekodiert(dec.get(), ref.get(), u, einheit, f.w, f.h);
      if (HasFatalFailure()) return;
      EXPECT_EQ(vt_decoder_last_number(dec.get()) & 0xff, n + 1);
    }
  }
}

// The strip reader's threshold and the hash's sample grid.
TEST(VtCodec, StripThresholdAndHashGrid) {
  constexpr int32_t W = 1536, H = 40, S = W * 4;
  std::vector<uint8_t> pic(size_t(S) * H, 0);
  auto set = [&](int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = pic.data() + size_t(y) * S + size_t(x) * 4;
    p[0] = b, p[1] = g, p[2] = r;
  };
  set(12, 12, 128, 129, 129);       // 386: a 0
  set(24 + 12, 12, 129, 129, 129);  // 387: a 1
  EXPECT_EQ(vt_read_strip_bgra(pic.data(), W, H, S), uint64_t{1} << 62);
  EXPECT_EQ(vt_read_strip_bgra(pic.data(), W - 2, H, S), 0u);

  const uint64_t base = vt_content_hash_bgra(pic.data(), W, H, S);
  set(100, 3, 9, 9, 9);   // inside the strip rows
  set(101, 30, 9, 9, 9);  // odd column
  set(100, 31, 9, 9, 9);  // odd row
  EXPECT_EQ(vt_content_hash_bgra(pic.data(), W, H, S), base);
  set(100, 30, 9, 9, 9);
  EXPECT_NE(vt_content_hash_bgra(pic.data(), W, H, S), base);
  EXPECT_EQ(vt_content_hash_bgra(pic.data(), W, 24, S), PX_HASH_START);
}
