// The codec self-tests: their report lines as written, verdicts and the phase means.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "bildhash.hpp"
#include "media/selbsttest.hpp"

namespace st = quandel::media::selbsttest;

namespace {

// Collects the lines of a run as copies of its own, because the string_view it is handed need not
// outlive the call. The returned callback holds a pointer to this object, which must stay alive
// and in place during the run.
struct Mitschrift {
  std::vector<std::string> zeilen;
  st::Ausgabe ausgabe() {
    return [this](std::string_view text) { zeilen.emplace_back(text); };
  }
};

// A clock that moves only when the test sleeps: the encoder test runs as fast as it encodes.
struct Scheinzeit {
  // Starts at the clock's zero point, so a recorded wake-up time is also the offset from the start
  // of the run.
  std::chrono::steady_clock::time_point jetzt{};
  std::vector<std::chrono::steady_clock::time_point> schlaf;
  st::Takt takt() {
    st::Takt t;
    t.jetzt = [this] { return jetzt; };
    // Each sleep is recorded and moves the clock straight to the requested instant. Like the
    // reader above, this holds a pointer to the object, so it must outlive the run.
    t.schlafen_bis = [this](std::chrono::steady_clock::time_point bis) {
      schlaf.push_back(bis);
      jetzt = bis;
    };
    return t;
  }
};

}  // namespace

TEST(MediaSelbsttest, DecoderTestWithStrip) {
  testsupport::BildhashAn hashen;  // the test counts distinct pictures
  Mitschrift m;
  ASSERT_TRUE(st::run_decoder_test({100, 4000, true}, m.ausgabe()));
  ASSERT_EQ(m.zeilen.size(), 3u);
  EXPECT_EQ(m.zeilen[0],
            "DECODER-TEST-START codec=x264 breite=1920 hoehe=1080 fps=30 frames=100 bitrate_kbps=4000 "
            "messbalken_aus=nein\n");
  // Strip hits are latencies below one second: a slow machine (or a sanitizer build) may miss some,
  // and the verdict must say so.
  std::smatch mm;
  ASSERT_TRUE(std::regex_match(m.zeilen[1], mm,
                               std::regex("DECODER-TEST-ERGEBNIS eingegeben=100 codiert=100 decodiert=100 "
                                          "ts_treffer=([0-9]+) verschiedene_bilder=100 lat_mittel_ms=[0-9]+\\.[0-9] "
                                          "hardware=false dauer_s=[0-9]+\\.[0-9] messbalken_aus=nein\n")))
      << m.zeilen[1];
  // The hit count depends on the machine's speed, so it is read from the result line and the
  // expected verdict is built from it: 99 hits give "ok", 98 give "FEHLT".
  const int treffer = std::stoi(mm[1]);
  EXPECT_GT(treffer, 0);
  EXPECT_EQ(m.zeilen[2], std::string("DECODER-TEST-URTEIL bilder=ok zeitstempel=") + (treffer >= 99 ? "ok" : "FEHLT") +
                             " bewegung=ok (Schwelle 99 von 100 Einheiten)\n");
}

// With the strip off no timestamp can be read, so zero hits is the right result: the mean latency
// is a dash and the verdict reads "aus" instead of "FEHLT".
TEST(MediaSelbsttest, DecoderTestWithoutStrip) {
  Mitschrift m;
  ASSERT_TRUE(st::run_decoder_test({0, 0, false}, m.ausgabe()));  // zeros are raised to 1
  ASSERT_EQ(m.zeilen.size(), 3u);
  EXPECT_EQ(m.zeilen[0],
            "DECODER-TEST-START codec=x264 breite=1920 hoehe=1080 fps=30 frames=1 bitrate_kbps=1 messbalken_aus=ja\n");
  EXPECT_NE(m.zeilen[1].find(" ts_treffer=0 verschiedene_bilder=1 lat_mittel_ms=- hardware=false "), std::string::npos)
      << m.zeilen[1];
  EXPECT_EQ(m.zeilen[2],
            "DECODER-TEST-URTEIL bilder=ok zeitstempel=aus (keiner gelesen, richtig) bewegung=ok (Schwelle 0 von 1 "
            "Einheiten)\n");
}

// Two phases of 2 s at 30 frames per second make 120 frames, numbered 0 to 119. The rate changes
// from 6000 to 1000 at frame 60, the first of the second phase.
TEST(MediaSelbsttest, EncoderTestLinesAndVerdict) {
  Mitschrift m;
  Scheinzeit zeit;
  ASSERT_TRUE(
      st::run_encoder_test({2, 6000, 1000, quandel::media::BitrateStellweg::mean_max, true}, zeit.takt(), m.ausgabe()));
  // START, 2 seconds, STELLUNG, 2 seconds, ERGEBNIS, URTEIL.
  ASSERT_EQ(m.zeilen.size(), 8u);
  EXPECT_EQ(m.zeilen[0],
            "ENCODER-TEST-START codec=x264 hardware=false breite=1920 hoehe=1080 fps=30 phase_s=2 start_kbps=6000 "
            "ziel_kbps=1000 stellweg=mean+max messbalken_aus=nein\n");
  const std::string bericht = "setvalue=n/a(x264-AverageBitRate) rueckgelesen_kbps=n/a stellweg_gewaehlt=mean+max";
  EXPECT_EQ(m.zeilen[3], "ENCODER-TEST-STELLUNG frame=60 von_kbps=6000 auf_kbps=1000 stellweg=mean+max gestellt=ja " +
                             bericht + "\n");
  // The encoded rate and the keyframe count are left open because they depend on what the encoder
  // produces; the frame counts are fixed by the fake clock's pacing.
  const std::regex sekunde(
      "ENCODER-TEST t=([0-9]+) soll_kbps=([0-9]+) enc_kbps=[0-9]+ keyframe=[0-9]+ eingegeben=30 ausgegeben=30 "
      "fps_aus=30 konvert_ms=0 feed_ms=0 pull_ms=0 warte_ms=0\n");
  const std::pair<int, int> erwartet[] = {{1, 6000}, {2, 6000}, {3, 1000}, {4, 1000}};
  const int zeilen[] = {1, 2, 4, 5};
  for (int i = 0; i < 4; ++i) {
    std::smatch mm;
    ASSERT_TRUE(std::regex_match(m.zeilen[zeilen[i]], mm, sekunde)) << m.zeilen[zeilen[i]];
    EXPECT_EQ(std::stoi(mm[1]), erwartet[i].first);
    EXPECT_EQ(std::stoi(mm[2]), erwartet[i].second);
  }
  std::smatch mm;
  ASSERT_TRUE(
      std::regex_match(m.zeilen[6], mm,
                       std::regex("ENCODER-TEST-ERGEBNIS mittel_vor=([0-9]+) mittel_nach=([0-9]+) soll_vor=6000 "
                                  "soll_nach=1000 stellweg=mean\\+max gestellt=ja fps_aus_vor=30 "
                                  "fps_aus_nach=30 (.*)\n")))
      << m.zeilen[6];
  EXPECT_EQ(mm[3], bericht);
  // The 80 % rule in whole numbers: with means of 1000 and 6000 it compares 10000 with 48000.
  EXPECT_LT(std::stoi(mm[2]) * 10, std::stoi(mm[1]) * 8);
  EXPECT_EQ(m.zeilen[7], "ENCODER-TEST-URTEIL stellhebel=wirkt (mittel_nach < 80 % von mittel_vor)\n");
  // Frames are paced at 33.333 ms: the test slept up to frame 119's instant.
  ASSERT_FALSE(zeit.schlaf.empty());
  // 119 * 33333000 ns is 3.966627 s. The product does not fit a 32-bit int, so the LL suffix is
  // needed.
  EXPECT_EQ(zeit.schlaf.back() - std::chrono::steady_clock::time_point{}, std::chrono::nanoseconds(119LL * 33333000));
}

// The verdict looks only for a drop below 80 % of the first mean, so going up from 500 to 4000
// must read as no effect. The run still returns true: the return value does not carry the verdict.
TEST(MediaSelbsttest, RaisingTheRateIsNoLever) {
  Mitschrift m;
  Scheinzeit zeit;
  ASSERT_TRUE(
      st::run_encoder_test({1, 500, 4000, quandel::media::BitrateStellweg::mean, false}, zeit.takt(), m.ausgabe()));
  ASSERT_FALSE(m.zeilen.empty());
  EXPECT_NE(m.zeilen[0].find(" messbalken_aus=ja\n"), std::string::npos);
  EXPECT_EQ(m.zeilen.back(), "ENCODER-TEST-URTEIL stellhebel=WIRKUNGSLOS (mittel_nach < 80 % von mittel_vor)\n");
}

TEST(MediaSelbsttest, PhaseMeans) {
  // Each entry is the bytes and the pictures of one second; the means come out in kbit/s and
  // pictures per second.
  const std::vector<st::Sekunde> s = {{1000, 30}, {2000, 30}, {3000, 29}, {125000, 30}, {250000, 28}, {375000, 27}};
  struct Case {
    std::uint64_t phase;
    int welche;
    st::PhasenMittel erwartet;
  };
  // 1500 B/s is 12 kbit/s, and 29.5 pictures are cut to 29. A phase of 3 leaves out its first two
  // seconds, a phase of 2 or 1 leaves out none. That is also why the row with phase 4 is empty:
  // seconds 5 and 6 are recorded, but they are the ones left out, and 7 and 8 do not exist.
  const Case cases[] = {
      {2, 1, {12, 30}},    // seconds 1 and 2: 1500 B/s
      {2, 2, {512, 29}},   // seconds 3 and 4: 64000 B/s
      {3, 1, {24, 29}},    // only the third second
      {3, 2, {3000, 27}},  // only the sixth
      {1, 2, {16, 30}},    // second 2
      {4, 2, {}},          // no seconds recorded for it
  };
  for (const Case& c : cases)
    EXPECT_EQ(st::phasen_mittel(s, c.phase, c.welche), c.erwartet) << c.phase << "/" << c.welche;
}
