/*
 * Runs QtWecker inside the Qt application and records which callbacks fire, in what order, and
 * that none outlives its QtWecker.
 */
#include "kern/wecker.hpp"

#include "qt_anwendung.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace telvarin::kern;
using namespace std::chrono_literals;

namespace {

TEST(QtWecker, RuftFaelligeFunktionenInReihenfolgeUndKeineAbgesagten) {
  qtAnwendung();
  QtWecker wecker;
  std::vector<int> gerufen;
  // Registered against due order: calls fall due at 10 and 60 ms, the nested one at about 110.
  wecker.nach(60ms, [&] { gerufen.push_back(2); });
  const auto weg = wecker.nach(30ms, [&] { gerufen.push_back(9); });
  wecker.nach(10ms, [&] {
    gerufen.push_back(1);
    wecker.nach(100ms, [&] { gerufen.push_back(3); });  // made from inside a call
  });
  wecker.abbrechen(weg);
  wecker.abbrechen(weg);  // twice: ignored
  ASSERT_TRUE(laufenBis([&] { return gerufen.size() == 3; }, 2s));
  // Leaves time for a surplus fourth call to show up.
  laufenFuer(50ms);
  EXPECT_EQ(gerufen, (std::vector<int>{1, 2, 3}));
}

TEST(QtWecker, OffeneAufrufeEndenMitDemWecker) {
  qtAnwendung();
  int gerufen = 0;
  {
    QtWecker wecker;
    wecker.nach(10ms, [&] { ++gerufen; });
  }
  laufenFuer(100ms);
  EXPECT_EQ(gerufen, 0);
}

}  // namespace
