// The record of decoded pictures' hashes stays bounded however long a session runs, and says when
// it stopped keeping distinct hashes.
#include "media_probe/viewer/rx_stats.hpp"

#include <gtest/gtest.h>

using quandel::media_probe::BildHashes;

TEST(BildHashes, ZaehltAlleHaeltHoechstensDieGrenzeUndSagtWennSieVollWar) {
  constexpr auto grenze = BildHashes::kHoechstzahl;
  struct Fall {
    const char* name;
    std::uint64_t verschiedene_eingaben;  // 1..n, each twice
    std::size_t behalten;
    bool voll;
    std::string text;
  };
  for (const auto& f : {Fall{"leer", 0, 0, false, "0"}, Fall{"wenige", 3, 3, false, "3"},
                        Fall{"genau die Grenze", grenze, grenze, false, std::to_string(grenze)},
                        Fall{"darueber", 3 * grenze, grenze, true, std::to_string(grenze) + "+"}}) {
    SCOPED_TRACE(f.name);
    BildHashes h;
    for (int runde = 0; runde < 2; ++runde)
      for (std::uint64_t i = 1; i <= f.verschiedene_eingaben; ++i) h.aufnehmen(i);
    EXPECT_EQ(h.gezaehlt(), 2 * f.verschiedene_eingaben);
    EXPECT_EQ(h.verschiedene(), f.behalten);
    EXPECT_EQ(h.voll(), f.voll) << "a hash already kept does not count as lost";
    EXPECT_EQ(h.verschiedene_text(), f.text);
  }
}
