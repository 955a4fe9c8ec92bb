// The waiting host's ledger of silent rings, with a clock of the test's own: one caller is refused
// after its share of silent rings in a minute, everybody after the host's, and both come back once
// the minute has passed.
#include "media_probe/host/klingel_buch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using quandel::media_probe::KlingelBuch;

TEST(KlingelBuch, StummeKlingelnSperrenJeAnruferUndInsgesamt) {
  KlingelBuch::Uhr::time_point jetzt{1000s};
  KlingelBuch buch([&] { return jetzt; });
  // One caller: taken until its share is used up.
  for (std::size_t i = 0; i < KlingelBuch::je_anrufer; ++i) {
    EXPECT_TRUE(buch.annehmen({"111111111"})) << i;
    buch.stumm({"111111111"});
    jetzt += 6s;
  }
  EXPECT_FALSE(buch.annehmen({"111111111"}));
  EXPECT_TRUE(buch.annehmen({"222222222"}));  // others are not held by it

  // Many callers: once the host's share is used up, nobody is taken.
  for (std::size_t i = KlingelBuch::je_anrufer; i < KlingelBuch::insgesamt; ++i)
    buch.stumm({"3000000" + std::to_string(10 + i)});
  EXPECT_FALSE(buch.annehmen({"222222222"}));

  // A minute after the first silent ring the oldest are forgotten.
  jetzt = KlingelBuch::Uhr::time_point{1000s} + KlingelBuch::fenster;
  EXPECT_TRUE(buch.annehmen({"222222222"}));
  jetzt += 6s;
  EXPECT_TRUE(buch.annehmen({"111111111"}));
}

}  // namespace
