// The waiting host's pause after the relay refused it for overload, with draws of the test's own:
// the pause's step doubles up to 30 s whatever was drawn, each pause lies between half the step
// and all of it, and a registration that stood starts the steps over. With the system's source,
// hosts refused in the same instant come back spread over the pause instead of together.
#include "media_probe/host/rueckzug.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using quandel::media_probe::Rueckzug;

// Hands out the given draws in turn.
Rueckzug mit_wuerfen(std::vector<std::uint32_t> wuerfe) {
  return Rueckzug([wuerfe = std::move(wuerfe), i = std::size_t{0}]() mutable { return wuerfe.at(i++); });
}

constexpr std::uint32_t kleinster = 0;
constexpr std::uint32_t mitte = 0x8000'0000;
constexpr std::uint32_t groesster = 0xFFFF'FFFF;

TEST(Rueckzug, StufeVerdoppeltSichBis30sPauseZwischenHalberUndGanzerStufe) {
  struct Fall {
    std::string name;
    std::vector<std::uint32_t> wuerfe;
    std::vector<long> pausen_ms;
  };
  const std::vector<Fall> faelle{
      {"kleinster Wurf: die halbe Stufe",
       std::vector<std::uint32_t>(7, kleinster),
       {500, 1000, 2000, 4000, 8000, 15'000, 15'000}},
      {"groesster Wurf: die ganze Stufe",
       std::vector<std::uint32_t>(7, groesster),
       {1000, 2000, 4000, 8000, 16'000, 30'000, 30'000}},
      {"mittlerer Wurf", std::vector<std::uint32_t>(7, mitte), {750, 1500, 3000, 6000, 12'000, 22'500, 22'500}},
      // The step doubles, not the pause drawn: a short draw does not shorten the next ones.
      {"wechselnde Wuerfe",
       {kleinster, groesster, kleinster, groesster, kleinster, groesster},
       {500, 2000, 2000, 8000, 8000, 30'000}},
  };
  for (const auto& f : faelle) {
    auto r = mit_wuerfen(f.wuerfe);
    for (std::size_t i = 0; i < f.pausen_ms.size(); ++i)
      EXPECT_EQ(r.naechste().count(), f.pausen_ms[i]) << f.name << " " << i;
  }

  // Registered in between: the next refusal starts at the first step again.
  auto r = mit_wuerfen({groesster, groesster, groesster, groesster});
  EXPECT_EQ(r.naechste().count(), 1000);
  EXPECT_EQ(r.naechste().count(), 2000);
  r.vergessen();
  EXPECT_EQ(r.naechste().count(), 1000);
  EXPECT_EQ(r.naechste().count(), 2000);
}

// A hundred hosts refused in the same flood, each with the source it has in the product: their
// first and fifth pauses lie within their steps and spread over most of the range the draw
// allows; with one seed for all they would all come back in the same millisecond.
TEST(Rueckzug, ZusammenAbgewieseneHostsKommenVerteiltWieder) {
  std::vector<Rueckzug> hosts(100);
  for (const auto& [stufe_ms, nach] : std::vector<std::pair<long, int>>{{1000, 1}, {16'000, 4}}) {
    std::vector<long> pausen;
    for (auto& h : hosts) {
      long p = 0;
      for (int i = 0; i < nach; ++i) p = h.naechste().count();
      pausen.push_back(p);
    }
    const auto [min, max] = std::minmax_element(pausen.begin(), pausen.end());
    EXPECT_GE(*min, stufe_ms / 2) << stufe_ms;
    EXPECT_LE(*max, stufe_ms) << stufe_ms;
    // 100 even draws over half the step: the widest gap at either end is a few hundredths of it.
    EXPECT_GT(*max - *min, stufe_ms / 2 * 8 / 10) << stufe_ms;
    EXPECT_GT(std::set<long>(pausen.begin(), pausen.end()).size(), 50u) << stufe_ms;
  }
}

}  // namespace
