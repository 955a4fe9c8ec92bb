// The glass-to-glass reader finds the writer's stamp where a viewer shows it: 1:1 at the writer's
// place, or scaled into part of a window over a busy picture.
#include "stempellage.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Schirm {
  int w, h;
  std::vector<std::uint8_t> px;
};

// A picture of bright and dark tiles (a reader that took any bright-dark pair for a stamp would
// find many), random from a fixed seed.
Schirm kacheln(int w, int h, std::uint32_t saat) {
  Schirm s{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
  std::mt19937 zufall(saat);
  std::vector<std::uint8_t> hell(std::size_t((w / 10 + 1) * (h / 10 + 1)));
  for (auto& k : hell) k = static_cast<std::uint8_t>(zufall() % 2 ? 230 : 20);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = s.px.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
      p[0] = p[1] = p[2] = hell[std::size_t((y / 10) * (w / 10 + 1) + x / 10)];
      p[3] = 255;
    }
  return s;
}

// The writer's stamp of value wert for a host 1920 wide, shown scaled by skala with its left upper
// corner at (x0, y0), each shown pixel the host's pixel under its middle.
void stempel_zeigen(Schirm& s, std::uint32_t wert, double x0, double y0, double skala) {
  const int breite = glas::kBits * glas::kBlock, hoehe = 2 * glas::kBlock;
  for (int y = int(y0); y < int(y0 + skala * hoehe) + 1 && y < s.h; ++y)
    for (int x = int(x0); x < int(x0 + skala * breite) + 1 && x < s.w; ++x) {
      const double hx = (x + 0.5 - x0) / skala, hy = (y + 0.5 - y0) / skala;
      if (hx < 0 || hy < 0 || hx >= breite || hy >= hoehe) continue;
      const int bit = glas::kBits - 1 - int(hx) / glas::kBlock;
      const bool an = ((wert >> bit) & 1u) != (int(hy) >= glas::kBlock);
      std::uint8_t* p = s.px.data() + (std::size_t(y) * std::size_t(s.w) + std::size_t(x)) * 4;
      p[0] = p[1] = p[2] = an ? 255 : 0;
    }
}

// Each sample point inside its block, away from the block's edges by a fifth of a block.
void mitten_in_bloecken(const glas::Lage& l, double x0, double y0, double skala) {
  const double block = skala * glas::kBlock, rand = block / 5;
  for (int i = 0; i < glas::kBits; ++i) {
    const double links = x0 + block * i;
    EXPECT_GT(l.spalte[i], links + rand) << "block " << i;
    EXPECT_LT(l.spalte[i], links + block - rand) << "block " << i;
  }
  EXPECT_GT(l.oben, y0 + rand);
  EXPECT_LT(l.oben, y0 + block - rand);
  EXPECT_GT(l.unten, y0 + block + rand);
  EXPECT_LT(l.unten, y0 + 2 * block - rand);
}

constexpr std::uint32_t kJetzt = 0x0123'4567;

TEST(StempelLage, FindetDenStempelSkaliertIrgendwo) {
  struct Fall {
    const char* name;
    int w, h;
    double x0, y0, skala;
  };
  const Fall faelle[] = {
      {"1:1 at the writer's place", 1920, 1080, 48, 48, 1.0},
      // The application: 1920 x 1080 fitted into 1763 x 992 under its bar.
      {"the application's picture area", 1920, 1080, 78.5 + 48 * 1763.0 / 1920, 44 + 48 * 1763.0 / 1920, 1763.0 / 1920},
      {"half size, near the bottom right", 1280, 720, 700.25, 600.5, 0.5},
      {"larger, on a larger screen", 2560, 1440, 300, 200, 1.5},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    Schirm s = kacheln(f.w, f.h, 7);
    const std::uint32_t wert = kJetzt - 37;
    stempel_zeigen(s, wert, f.x0, f.y0, f.skala);
    const auto lage = glas::lage_suchen(s.px.data(), f.w, f.h, kJetzt);
    ASSERT_TRUE(lage.has_value());
    mitten_in_bloecken(*lage, f.x0, f.y0, f.skala);
    std::uint32_t gelesen = 0;
    ASSERT_TRUE(glas::stempel_aus(s.px.data(), std::size_t(f.w), *lage, 0, 0, gelesen));
    EXPECT_EQ(gelesen, wert);
    // Found once, it reads the next stamp there too.
    stempel_zeigen(s, wert + 17, f.x0, f.y0, f.skala);
    ASSERT_TRUE(glas::stempel_aus(s.px.data(), std::size_t(f.w), *lage, 0, 0, gelesen));
    EXPECT_EQ(gelesen, wert + 17);
  }
}

TEST(StempelLage, KeinStempelOderEinAlterWirdNichtGefunden) {
  Schirm leer = kacheln(1280, 720, 3);
  EXPECT_FALSE(glas::lage_suchen(leer.px.data(), leer.w, leer.h, kJetzt).has_value());
  // A picture that stood still an hour ago.
  Schirm alt = kacheln(1280, 720, 3);
  stempel_zeigen(alt, kJetzt - 3'600'000, 100, 100, 0.8);
  EXPECT_FALSE(glas::lage_suchen(alt.px.data(), alt.w, alt.h, kJetzt).has_value());
}

TEST(StempelLage, DieStelleDesSchreibersWaechstMitDemSchirm) {
  // The writer's rule: a host wider than 1920 draws the stamp that much larger.
  for (const int w : {1920, 2560, 3840}) {
    SCOPED_TRACE(w);
    const int h = w * 9 / 16;
    Schirm s = kacheln(w, h, 11);
    const double skala = w > 1920 ? w / 1920.0 : 1.0;
    stempel_zeigen(s, kJetzt, 48 * skala, 48 * skala, skala);
    const glas::Lage lage = glas::lage_eins_zu_eins(w);
    mitten_in_bloecken(lage, 48 * skala, 48 * skala, skala);
    std::uint32_t gelesen = 0;
    ASSERT_TRUE(glas::stempel_aus(s.px.data(), std::size_t(w), lage, 0, 0, gelesen));
    EXPECT_EQ(gelesen, kJetzt);
  }
}

}  // namespace
