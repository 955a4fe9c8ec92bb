// The relay's refilling budgets with a clock of the test's own: how long a sender over its rate
// waits, and how log lines beyond the burst are held back and counted.
#include "basis/eimer.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using basis::Eimer;
using basis::Uhr;
using basis::Zeilenbremse;

TEST(VermittlungEimer, WartezeitNachBelastung) {
  const Uhr::time_point t0{};
  struct Fall {
    const char* name;
    double last;            // charged at t0
    Uhr::duration spaeter;  // looked at this much later
    Uhr::duration erwartet_warten;
  };
  // 1000 units a second, 2000 at most.
  const Fall faelle[] = {
      {"im Vorrat", 1500, 0s, 0s},
      {"genau leer", 2000, 0s, 0s},
      {"ueberzogen", 3000, 0s, 1s},
      {"ueberzogen, halb nachgefuellt", 3000, 500ms, 500ms},
      {"ueberzogen, nachgefuellt", 3000, 2s, 0s},
      {"weit ueberzogen", 12000, 0s, 10s},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Eimer e(1000, 2000, t0);
    e.belasten(f.last, t0);
    const auto w = e.wartezeit(t0 + f.spaeter);
    EXPECT_NEAR(std::chrono::duration<double>(w).count(), std::chrono::duration<double>(f.erwartet_warten).count(),
                0.002);
  }
}

TEST(VermittlungEimer, UhrRueckwaertsFuelltNichtNach) {
  const Uhr::time_point t0 = Uhr::time_point{} + 100s;
  Eimer e(1000, 2000, t0);
  e.belasten(4000, t0);
  // An instant before the last one refills nothing; the wait stays what it was.
  EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(e.wartezeit(t0 - 50s)), 2000ms);
  EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(e.wartezeit(t0 + 1s)), 1000ms);
}

TEST(VermittlungEimer, ZeilenbremseZaehltZurueckgehaltene) {
  const Uhr::time_point t0{};
  Zeilenbremse b(t0);
  int durch = 0;
  for (int i = 0; i < 1000; ++i) durch += b.durchlassen(t0 + std::chrono::milliseconds(i)) ? 1 : 0;
  // Ten at once and one more after the first second's refill.
  EXPECT_EQ(durch, 10);
  EXPECT_TRUE(b.durchlassen(t0 + 2s));
  EXPECT_EQ(b.abholen(), 990u);
  EXPECT_EQ(b.abholen(), 0u);
}
