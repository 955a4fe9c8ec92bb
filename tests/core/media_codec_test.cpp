// The typed layer over the shims: encoder and decoder round trip, capture under a private X server.

#include <gtest/gtest.h>

#include "bildhash.hpp"
#include "media/annexb.hpp"
#include "media/capture.hpp"
#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "pixel.h"
#include "xvfb.hpp"

namespace m = quandel::media;

// Four pictures go through the encoder and back through the decoder, one unit and one picture at a
// time; the checks outside the loop cover the state before, refused arguments and broken input.
TEST(MediaCodec, EncoderAndDecoderRoundTrip) {
  testsupport::BildhashAn hashen;  // consecutive pictures must hash apart
  auto enc = m::Encoder::neu_mit_optionen(1920, 1080, 30, 4000, true, m::BitrateStellweg::outputtype);
  ASSERT_TRUE(enc);
  auto dec = m::Decoder::neu(1920, 1080);
  ASSERT_TRUE(dec);
  // The size comes from the stream, so it is empty until a picture has been decoded; the same call
  // after the loop gives 1920 x 1080.
  EXPECT_EQ(dec->bildgroesse(), std::nullopt);
  EXPECT_FALSE(enc->using_hardware());
  EXPECT_EQ(enc->stell_bericht(),
            "setvalue=n/a(x264-AverageBitRate) rueckgelesen_kbps=n/a stellweg_gewaehlt=outputtype");
  EXPECT_FALSE(enc->set_bitrate(0));
  EXPECT_TRUE(enc->set_bitrate(3000));
  std::uint64_t vorher = 0;
  for (std::uint64_t n = 0; n < 4; ++n) {
    // The request comes before the encode call, so unit 2 itself must be the keyframe, not the one
    // after it.
    if (n == 2) enc->request_keyframe();
    auto einheit = enc->encode(n);
    ASSERT_TRUE(einheit);
    EXPECT_EQ(einheit->frame_no, n);
    EXPECT_EQ(einheit->key, n == 0 || n == 2);
    EXPECT_EQ(m::annexb::is_keyframe(einheit->daten), einheit->key);
    EXPECT_EQ(m::annexb::has_parameter_sets(einheit->daten), einheit->key);
    // Must be read before decoding: it gives the lower bound of the latency. The bounds only hold
    // because ts_ns is on this same clock.
    const std::uint64_t vor_decode = px_capture_clock_ns();
    const m::Decodiert d = dec->decode(einheit->daten);
    ASSERT_EQ(d.bilder, 1u);
    // The strip was read back: the latency is exactly the time since the capture.
    EXPECT_GE(d.latenz_ns, vor_decode - einheit->ts_ns);
    EXPECT_LE(d.latenz_ns, px_capture_clock_ns() - einheit->ts_ns);
    EXPECT_NE(d.hash, vorher);  // the pattern moves
    vorher = d.hash;
  }
  EXPECT_EQ(dec->bildgroesse(), (m::Groesse{1920, 1080}));
  EXPECT_FALSE(m::Encoder::neu(0, 0, 30, 100));
  EXPECT_EQ(dec->decode(std::vector<std::uint8_t>{0, 0, 1}).bilder, 0u);
}

TEST(MediaCodec, CapturedFramesEncode) {
  REQUIRE_XVFB();
  auto cap = m::ScreenCapture::start(640, 360, 30);
  ASSERT_TRUE(cap) << cap.error().meldung;
  std::optional<m::PixelBuffer> bild;
  // An empty result means no picture yet, hence up to 100 tries.
  for (int i = 0; i < 100 && !bild; ++i) bild = cap->acquire_latest();
  ASSERT_TRUE(bild);
  EXPECT_GE(cap->frames_delivered(), 1u);
  const auto rand = bild->schwarzrand();
  ASSERT_TRUE(rand);
  EXPECT_EQ(rand->breite, 640);
  EXPECT_EQ(rand->hoehe, 360);
  auto enc = m::Encoder::neu(640, 360, 30, 1000);
  ASSERT_TRUE(enc);
  auto einheit = enc->encode_pixelbuffer(*bild, 7);
  ASSERT_TRUE(einheit);
  // A fresh encoder starts with a keyframe even though this frame is numbered 7.
  EXPECT_TRUE(einheit->key);
  EXPECT_EQ(einheit->frame_no, 7u);
  EXPECT_GT(einheit->ts_ns, 0u);
}

// Without REQUIRE_XVFB, the same error is expected with or without a display.
TEST(MediaCodec, CaptureStartFailureCarriesTheCode) {
  auto cap = m::ScreenCapture::start(0, 360, 30);
  ASSERT_FALSE(cap);
  EXPECT_EQ(cap.error().meldung, "Bildschirmaufnahme ließ sich nicht starten");
  EXPECT_EQ(cap.error().ursache, "code=3");
}
