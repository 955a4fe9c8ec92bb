// The encoder's own rate control alone, against a model encoder: a P frame costs
// kosten * change * 2^(-qp/6) bytes (times a seeded noise), a key frame intra * 2^(-qp/6), an
// unchanged picture the refinement of what a finer QP than its reference's adds.

#include "codec/bildregelung.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using shim::Bildregelung;

constexpr int32_t kFps = 60;
constexpr int64_t kPixel = 1920 * 1080;

struct Modell {
  double kosten;            // P frame bytes at QP 0 per unit of change
  double aenderung;         // the change measure of each picture
  double intra;             // key frame bytes at QP 0
  double rauschen = 0.2;    // spread of a frame's size (log-normal)
  double verfeinerung = 0;  // bytes per QP step finer than the reference, unchanged picture
  std::mt19937 zufall{7};
  int referenz_qp = 51;

  int64_t p_bytes(int qp) {
    std::lognormal_distribution<double> streuung(0, rauschen);
    double b = 40;  // slice headers and skips
    if (aenderung > 0) b += kosten * aenderung * std::exp2(-qp / 6.0) * streuung(zufall);
    b += verfeinerung * std::max(0, referenz_qp - qp);
    referenz_qp = aenderung > 0 ? qp : std::min(referenz_qp, qp);
    return static_cast<int64_t>(b);
  }
  int64_t i_bytes(int qp) {
    referenz_qp = qp;
    return static_cast<int64_t>(intra * std::exp2(-qp / 6.0));
  }
};

struct Bild {
  int qp;
  int64_t bytes;
  bool schluessel;
};

// One frame as the encoder runs it: choose, encode, again as a key frame while too large, send.
Bild kodieren(Bildregelung& r, Modell& m, bool schluessel) {
  int qp = r.qp(schluessel, m.aenderung);
  int64_t bytes = schluessel ? m.i_bytes(qp) : m.p_bytes(qp);
  while (auto neu = r.nochmal(schluessel, qp, bytes)) {
    schluessel = true;
    qp = *neu;
    bytes = m.i_bytes(qp);
  }
  r.gesendet(schluessel, qp, bytes, m.aenderung);
  return {qp, bytes, schluessel};
}

std::vector<Bild> folge(Bildregelung& r, Modell& m, int anzahl) {
  std::vector<Bild> bilder;
  for (int i = 0; i < anzahl; ++i) bilder.push_back(kodieren(r, m, false));
  return bilder;
}

double mittel(const std::vector<Bild>& bilder) {
  double summe = 0;
  for (const Bild& b : bilder) summe += double(b.bytes);
  return summe / double(bilder.size());
}

int64_t groesstes(const std::vector<Bild>& bilder) {
  int64_t g = 0;
  for (const Bild& b : bilder) g = std::max(g, b.bytes);
  return g;
}

// Contents of 1080p from easy to hard (changes as Aenderungsmass gives them for a moving box, a pan,
// a plasma) at rates from a constrained link to a fast one: after a second the mean is the budget
// within 10 %, and no frame takes more than two budgets (three, where sizes spread widely: beyond
// that a frame goes again as a key frame).
TEST(Bildregelung, HoldsTheBudgetOverASequence) {
  struct Fall {
    const char* name;
    double kosten, aenderung;
    int32_t kbps;
  };
  const Fall faelle[] = {
      {"box 9 Mbit/s", 1.5e4, 40, 9000}, {"pan 9 Mbit/s", 700, 900, 9000},      {"hart 9 Mbit/s", 1200, 1500, 9000},
      {"box 2 Mbit/s", 1.5e4, 40, 2000}, {"hart 25 Mbit/s", 1200, 1500, 25000}, {"pan, noisy", 700, 900, 9000},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Bildregelung r(f.kbps, kFps, kPixel);
    Modell m{f.kosten, f.aenderung, 2e6};
    if (std::string(f.name) == "pan, noisy") m.rauschen = 0.35;
    kodieren(r, m, true);
    folge(r, m, kFps);
    const auto bilder = folge(r, m, 5 * kFps);
    EXPECT_NEAR(mittel(bilder), double(r.budget()), 0.1 * double(r.budget()));
    EXPECT_LE(groesstes(bilder), (m.rauschen > 0.3 ? 3 : 2) * r.budget());
    EXPECT_TRUE(std::none_of(bilder.begin(), bilder.end(), [](const Bild& b) { return b.schluessel; }));
  }
}

// A key frame's QP comes from what the last one cost: whether that was far too large, about right or
// far too small, the next one takes about one and a half budgets and never more than two. One
// that comes out too large is encoded again at once.
TEST(Bildregelung, KeyFrameFitsTwoBudgets) {
  struct Fall {
    const char* name;
    double intra;  // of the picture now
    bool bild_vorher_leicht;
  };
  const Fall faelle[] = {
      {"same picture", 2e6, false}, {"harder picture than the last key frame", 5e6, true}, {"easier", 5e5, false}};
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Bildregelung r(9000, kFps, kPixel);
    Modell m{1.5e4, 40, f.bild_vorher_leicht ? f.intra / 100 : f.intra};
    const Bild erstes = kodieren(r, m, true);
    EXPECT_LE(erstes.bytes, 2 * r.budget());
    folge(r, m, 30);
    m.intra = f.intra;
    const Bild key = kodieren(r, m, true);
    EXPECT_TRUE(key.schluessel);
    EXPECT_LE(key.bytes, 2 * r.budget());
    EXPECT_GE(key.bytes, r.budget() / 2) << "not coarser than the budget asks";
    EXPECT_LT(key.qp, Bildregelung::kDecke);
  }
}

// A P frame far beyond the budget (a window switched in front of a still desktop) goes again as
// a key frame that fits; one a little over the budget is sent and raises the next QP at once.
TEST(Bildregelung, OvershootRaisesTheNextQp) {
  Bildregelung r(9000, kFps, kPixel);
  Modell m{1.5e4, 40, 2e6, 0};
  kodieren(r, m, true);
  folge(r, m, 60);
  const int qp_vorher = r.qp(false, m.aenderung);
  m.kosten *= 2.2;  // the picture turned harder: the next frame is over two budgets' worth
  const Bild ueber = kodieren(r, m, false);
  EXPECT_FALSE(ueber.schluessel);
  EXPECT_GT(r.qp(false, m.aenderung), qp_vorher + 5) << "raised by about 6 per doubling";

  Bildregelung s(9000, kFps, kPixel);
  Modell n{1.5e4, 40, 2e6, 0};
  kodieren(s, n, true);
  folge(s, n, 60);
  n.kosten *= 50;  // everything new
  const Bild neu = kodieren(s, n, false);
  EXPECT_TRUE(neu.schluessel);
  EXPECT_LE(neu.bytes, 2 * s.budget());
}

// A rate change: within five frames every frame fits the new budget, and the mean follows it.
TEST(Bildregelung, FollowsARateChange) {
  struct Fall {
    int32_t von, nach;
  };
  for (const Fall f : {Fall{9000, 2000}, Fall{2000, 9000}, Fall{9000, 4500}}) {
    SCOPED_TRACE(std::to_string(f.von) + " -> " + std::to_string(f.nach));
    Bildregelung r(f.von, kFps, kPixel);
    Modell m{300, 1500, 2e6, 0.1};
    kodieren(r, m, true);
    folge(r, m, 2 * kFps);
    r.rate_setzen(f.nach);
    const auto bilder = folge(r, m, 2 * kFps);
    for (size_t i = 5; i < bilder.size(); ++i) EXPECT_LE(bilder[i].bytes, 2 * r.budget()) << "frame " << i;
    EXPECT_NEAR(mittel(std::vector<Bild>(bilder.begin() + kFps / 2, bilder.end())), double(r.budget()),
                0.1 * double(r.budget()));
  }
}

// A picture that stops changing: its QP climbs to the floor without any frame beyond two budgets,
// then it costs next to nothing; the first change after it is priced by what the last change cost.
TEST(Bildregelung, StillPictureGoesToTheFloor) {
  for (double verfeinerung : {100.0, 4000.0, 30000.0}) {
    SCOPED_TRACE(verfeinerung);
    Bildregelung r(9000, kFps, kPixel);
    Modell m{1200, 1500, 2e6, 0.1};
    kodieren(r, m, true);
    const auto bewegt = folge(r, m, kFps);
    m.aenderung = 0;
    m.verfeinerung = verfeinerung;
    const auto still = folge(r, m, 10 * kFps);
    EXPECT_EQ(still.back().qp, Bildregelung::kBoden);
    // A still picture gets only a few repeats to be sharpened in: where refining is cheap, the
    // floor comes within them.
    if (verfeinerung <= 100) {
      const auto boden =
          std::find_if(still.begin(), still.end(), [](const Bild& b) { return b.qp == Bildregelung::kBoden; });
      EXPECT_LE(boden - still.begin(), 8) << "frames to the floor";
    }
    EXPECT_LE(groesstes(still), 2 * r.budget());
    EXPECT_LT(still.back().bytes, 100);
    m.aenderung = 1500;
    const Bild wieder = kodieren(r, m, false);
    EXPECT_FALSE(wieder.schluessel);
    EXPECT_LE(wieder.bytes, 2 * r.budget());
    EXPECT_NEAR(wieder.qp, bewegt.back().qp, 3);
  }
}

// QPs stay within the bounds for pictures no rate can pay for and for ones that cost nothing; only
// a key frame goes beyond the stream's top, once more, and at x264's top nothing is encoded again.
TEST(Bildregelung, QpBounds) {
  Bildregelung r(500, kFps, 3840 * 2160);
  EXPECT_EQ(r.qp(true, 0), Bildregelung::kDecke);
  EXPECT_EQ(r.nochmal(true, Bildregelung::kDecke, 100 * r.budget()), Bildregelung::kNotdecke);
  EXPECT_FALSE(r.nochmal(true, Bildregelung::kNotdecke, 100 * r.budget()));
  r.gesendet(true, Bildregelung::kDecke, 100 * r.budget(), 0);
  // P frames over their aim at 51 while the bucket is full go beyond it by two a frame, up to
  // x264's top, and come back by one a frame once they fit.
  int qp = r.qp(false, 65025);
  EXPECT_EQ(qp, Bildregelung::kDecke + 2);
  for (int i = 0; i < 20; ++i) {
    r.gesendet(false, qp, 100 * r.budget(), 65025);
    qp = r.qp(false, 65025);
  }
  EXPECT_EQ(qp, Bildregelung::kNotdecke);
  r.gesendet(false, qp, r.budget() / 8, 65025);
  EXPECT_EQ(r.qp(false, 65025), Bildregelung::kNotdecke - 1);

  Bildregelung s(50000, kFps, 320 * 240);
  s.gesendet(true, 30, 10, 0);
  EXPECT_EQ(s.qp(true, 0), Bildregelung::kBoden);
  s.gesendet(false, 30, 10, 100);
  EXPECT_EQ(s.qp(false, 100), 28) << "the model says the floor; two steps down per tiny frame";
  for (int i = 0; i < 20; ++i) s.gesendet(false, s.qp(false, 100), 10, 100);
  EXPECT_EQ(s.qp(false, 100), Bildregelung::kBoden);
}

}  // namespace
