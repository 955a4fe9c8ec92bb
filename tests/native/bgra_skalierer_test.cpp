// The decoder's one-pass scaler (codec/bgra_skalierer) against libyuv's bilinear I420Scale followed
// by the same conversion: the picture the application was shown before, now made in a third of the
// time. Sizes as the viewer meets them: the application's picture area, a window half as large
// again, enlargement, and sizes whose rows end in a partial step or are narrower than one load.
#include "codec/bgra_skalierer.hpp"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct I420 {
  int w, h;
  std::vector<std::uint8_t> y, u, v;
  const std::uint8_t* ebenen[3];
  int schritte[3];
};

// A desktop-like picture: coloured tiles with dark text-like stripes, and noise (a fixed seed) so
// that every column differs from its neighbours.
I420 bild(int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  I420 b{w,
         h,
         std::vector<std::uint8_t>(std::size_t(w) * h),
         std::vector<std::uint8_t>(std::size_t(cw) * ch),
         std::vector<std::uint8_t>(std::size_t(cw) * ch),
         {},
         {}};
  std::mt19937 zufall(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int kachel = (x / 40) * 7 + (y / 30) * 13;
      const bool strich = (y % 6) < 2 && (x % 40) > 4 && (x % 40) < 30;
      b.y[std::size_t(y) * w + x] = static_cast<std::uint8_t>(strich ? 20 : 60 + (kachel * 53) % 170 + zufall() % 16);
    }
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const int kachel = (x / 20) * 7 + (y / 15) * 13;
      b.u[std::size_t(y) * cw + x] = static_cast<std::uint8_t>(64 + (kachel * 97) % 128);
      b.v[std::size_t(y) * cw + x] = static_cast<std::uint8_t>(64 + (kachel * 31) % 128);
    }
  b.ebenen[0] = b.y.data(), b.ebenen[1] = b.u.data(), b.ebenen[2] = b.v.data();
  b.schritte[0] = w, b.schritte[1] = b.schritte[2] = cw;
  return b;
}

std::vector<std::uint8_t> mit_libyuv(const I420& b, int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<std::uint8_t> y(std::size_t(w) * h), u(std::size_t(cw) * ch), v(std::size_t(cw) * ch),
      bgra(std::size_t(w) * h * 4);
  libyuv::I420Scale(b.ebenen[0], b.schritte[0], b.ebenen[1], b.schritte[1], b.ebenen[2], b.schritte[2], b.w, b.h,
                    y.data(), w, u.data(), cw, v.data(), cw, w, h, libyuv::kFilterBilinear);
  libyuv::H420ToARGB(y.data(), w, u.data(), cw, v.data(), cw, bgra.data(), w * 4, w, h);
  return bgra;
}

TEST(BgraSkalierer, GleichtLibyuvsBilinearemBild) {
  struct Fall {
    int sw, sh, w, h;
    int hoechstens;  // the largest difference of a channel allowed
  };
  // Shrinking, both place pixel middles alike: only the weights' rounding differs (libyuv cuts
  // them off), a few levels at the sharpest edges after the conversion. Enlarging,
  // libyuv aligns the outer pixels' edges instead of their middles: a fraction of a pixel apart.
  const Fall faelle[] = {
      {1920, 1080, 1763, 992, 12},  // the application's picture area
      {1920, 1080, 1280, 720, 12}, {2560, 1440, 1763, 992, 12},
      {101, 57, 99, 55, 12},  // rows that end in a partial step
      {23, 15, 14, 9, 12},    // rows narrower than one load
      {1280, 720, 1763, 992, 60},  {320, 180, 500, 281, 60},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(::testing::Message() << f.sw << "x" << f.sh << " -> " << f.w << "x" << f.h);
    ASSERT_TRUE(shim::BgraSkalierer::reicht(f.sw, f.w));
    const I420 b = bild(f.sw, f.sh);
    const auto soll = mit_libyuv(b, f.w, f.h);
    // Rows with a gap behind them: nothing is written into it.
    const int zeile = f.w * 4 + 12;
    std::vector<std::uint8_t> ist(std::size_t(zeile) * f.h, 0xab);
    shim::BgraSkalierer s;
    ASSERT_TRUE(s.skalieren(b.ebenen, b.schritte, f.sw, f.sh, ist.data(), zeile, f.w, f.h));
    int am_meisten = 0;
    double summe = 0;
    for (int y = 0; y < f.h; ++y) {
      for (int x = 0; x < f.w * 4; ++x) {
        const int d = std::abs(int(ist[std::size_t(y) * zeile + x]) - int(soll[std::size_t(y) * f.w * 4 + x]));
        am_meisten = std::max(am_meisten, d);
        summe += d;
      }
      for (int x = f.w * 4; x < zeile; ++x) ASSERT_EQ(ist[std::size_t(y) * zeile + x], 0xab) << "row " << y;
    }
    EXPECT_LE(am_meisten, f.hoechstens);
    EXPECT_LT(summe / (double(f.w) * f.h * 4), f.hoechstens < 20 ? 0.4 : 3.0) << "mean difference";
    // A second picture of the same sizes, with the columns kept, comes out the same as a first one.
    shim::BgraSkalierer frisch;
    std::vector<std::uint8_t> nochmal(ist.size(), 0xab), einmal(ist.size(), 0xab);
    ASSERT_TRUE(s.skalieren(b.ebenen, b.schritte, f.sw, f.sh, nochmal.data(), zeile, f.w, f.h));
    ASSERT_TRUE(frisch.skalieren(b.ebenen, b.schritte, f.sw, f.sh, einmal.data(), zeile, f.w, f.h));
    EXPECT_EQ(nochmal, einmal);
    EXPECT_EQ(nochmal, ist);
  }
}

TEST(BgraSkalierer, LaesstZuStarkesVerkleinernLiegen) {
  // Down to half or less, a step's eight columns span more than one load: the caller scales
  // another way.
  const I420 b = bild(1920, 1080);
  std::vector<std::uint8_t> ziel(std::size_t(960) * 540 * 4);
  shim::BgraSkalierer s;
  EXPECT_FALSE(shim::BgraSkalierer::reicht(1920, 960));
  EXPECT_FALSE(s.skalieren(b.ebenen, b.schritte, 1920, 1080, ziel.data(), 960 * 4, 960, 540));
  EXPECT_FALSE(s.skalieren(b.ebenen, b.schritte, 1920, 1080, ziel.data(), 1763 * 4, 1763, 540));
  EXPECT_TRUE(shim::BgraSkalierer::reicht(1920, 1067));
}

TEST(BgraSkalierer, JedeSpalteLiestInnerhalbIhrerLadung) {
  // The steps' byte picks stay within their 16 bytes and, from where they load, within the row.
  for (const auto& [sw, w] : {std::pair{1920, 1763}, {1920, 1067}, {17, 16}, {16, 9}, {9, 16}, {1, 5}, {3, 2}}) {
    SCOPED_TRACE(::testing::Message() << sw << " -> " << w);
    const auto schritte = shim::BgraSkalierer::spalten(sw, w);
    ASSERT_EQ(schritte.size(), std::size_t(w + 7) / 8);
    for (const auto& s : schritte)
      for (int i = 0; i < 8; ++i) {
        EXPECT_LT(s.a[2 * i], 16);
        EXPECT_LT(s.b[2 * i], 16);
        EXPECT_LT(s.quelle + s.b[2 * i], sw);
        EXPECT_GE(s.gewicht[i], 0);
        EXPECT_LE(s.gewicht[i], 127);
      }
  }
}

TEST(BgraSkalierer, ZeileGleichtDerFormelJedesPixels) {
  // The vector kernels (two steps at a time, one step, then pixel by pixel near the row's end) give
  // exactly what the steps' formula gives for each pixel: luma and chroma rows of the sizes met,
  // rows of an odd number of steps, a partial last step, and rows narrower than one load.
  for (const auto& [sw, w] : {std::pair{1920, 1763},
                              {960, 882},
                              {1920, 1067},
                              {2560, 1763},
                              {101, 99},
                              {51, 50},
                              {136, 120},
                              {23, 14},
                              {17, 16},
                              {9, 16}}) {
    SCOPED_TRACE(::testing::Message() << sw << " -> " << w);
    std::mt19937 zufall(static_cast<unsigned>(sw * 31 + w));
    std::vector<std::uint8_t> quelle(static_cast<std::size_t>(sw));
    for (auto& b : quelle) b = static_cast<std::uint8_t>(zufall());
    const auto schritte = shim::BgraSkalierer::spalten(sw, w);
    std::vector<std::uint8_t> ist(std::size_t(w) + 16, 0xab);
    shim::BgraSkalierer::zeile_skalieren(schritte, quelle.data(), sw, ist.data(), w);
    for (int j = 0; j < w; ++j) {
      const auto& s = schritte[std::size_t(j / 8)];
      const int i = j % 8;
      const int a = quelle[std::size_t(s.quelle + s.a[2 * i])], b = quelle[std::size_t(s.quelle + s.b[2 * i])];
      ASSERT_EQ(int(ist[std::size_t(j)]), a + (((b - a) * s.gewicht[i] + 64) >> 7)) << "pixel " << j;
    }
    for (std::size_t j = std::size_t(w); j < ist.size(); ++j) ASSERT_EQ(ist[j], 0xab) << "written past the row";
  }
}

// A run of output rows comes out as in a whole picture; and the rows that quellzeilen names for each
// row pair are all it reads: a picture changed in any one source row (luma, or the chroma row over
// it), converted again only in the pairs that name that row, equals the changed picture converted
// whole. Every source row of small pictures, shrunk, enlarged, odd, and 1:1.
TEST(BgraSkalierer, RowPairsReadOnlyTheSourceRowsTheyName) {
  struct Fall {
    int sw, sh, w, h;
  };
  const Fall faelle[] = {{64, 48, 64, 48}, {64, 47, 64, 47}, {64, 48, 37, 29}, {64, 47, 57, 33},
                         {40, 30, 71, 53}, {40, 31, 40, 60}, {41, 33, 41, 19}};
  for (const Fall& f : faelle) {
    SCOPED_TRACE(::testing::Message() << f.sw << "x" << f.sh << " -> " << f.w << "x" << f.h);
    const I420 vorher = bild(f.sw, f.sh);
    const int zeile = f.w * 4;
    shim::BgraSkalierer s;
    std::vector<std::uint8_t> alt(std::size_t(zeile) * f.h);
    ASSERT_TRUE(s.skalieren(vorher.ebenen, vorher.schritte, f.sw, f.sh, alt.data(), zeile, f.w, f.h));
    for (int r = 0; r < f.sh; ++r) {
      for (const bool farbe : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (farbe ? "chroma over row " : "luma row ") << r);
        I420 neu = bild(f.sw, f.sh);
        const int cw = (f.sw + 1) / 2;
        if (farbe) {
          for (int x = 0; x < cw; ++x) neu.v[std::size_t(r / 2) * cw + x] ^= 0x55;
        } else {
          for (int x = 0; x < f.sw; ++x) neu.y[std::size_t(r) * f.sw + x] ^= 0x55;
        }
        neu.ebenen[0] = neu.y.data(), neu.ebenen[1] = neu.u.data(), neu.ebenen[2] = neu.v.data();
        std::vector<std::uint8_t> ganz(alt.size()), teil = alt;
        ASSERT_TRUE(s.skalieren(neu.ebenen, neu.schritte, f.sw, f.sh, ganz.data(), zeile, f.w, f.h));
        const int z = farbe ? r / 2 * 2 : r;  // the first luma row the change lies over
        const int bis = farbe ? std::min(f.sh - 1, z + 1) : z;
        for (int y = 0; y < f.h; y += 2) {
          const auto q = shim::BgraSkalierer::quellzeilen(f.sh, f.h, y);
          ASSERT_LE(q.erste, q.letzte);
          ASSERT_LT(q.letzte, f.sh);
          if (q.erste <= bis && z <= q.letzte) {
            ASSERT_TRUE(s.skalieren(neu.ebenen, neu.schritte, f.sw, f.sh, teil.data(), zeile, f.w, f.h, y,
                                    std::min(f.h, y + 2)));
          }
        }
        ASSERT_EQ(teil, ganz);
      }
    }
  }
}

}  // namespace
