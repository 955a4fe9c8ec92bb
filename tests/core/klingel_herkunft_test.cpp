// The waiting host's ledger of silent rings weighs a ring by what the relay says of its caller:
// strangers with rotating numbers from one network use up that network's share, not everybody's;
// once the host's share is used up, a caller of a fresh network or kind is still taken. Driven
// with a clock of the test's own; each row books silent rings, then asks about one caller.
#include "media_probe/host/klingel_buch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quandel::media_probe::KlingelBuch;
using Anrufer = KlingelBuch::Anrufer;

// n silent rings from network netz, each from a number of its own.
std::vector<Anrufer> rotierend(const std::string& netz, int n, bool bewiesen = false, int erste = 0) {
  std::vector<Anrufer> a;
  for (int i = 0; i < n; ++i) a.push_back({std::to_string(300'000'000 + erste + i), netz, bewiesen});
  return a;
}

std::vector<Anrufer> und(std::vector<Anrufer> a, const std::vector<Anrufer>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KlingelHerkunft, FremdeNetzeSperrenNichtAlle) {
  struct Fall {
    const char* name;
    std::vector<Anrufer> stumm;
    Anrufer fragt;
    bool angenommen;
  };
  const std::vector<Fall> faelle{
      {"ein Netz rotiert: sein Anteil", rotierend("a", 4), {"444555666", "a"}, false},
      {"ein Netz rotiert: ein anderes Netz", rotierend("a", 4), {"444555666", "b"}, true},
      {"ein Netz rotiert: ein bewiesener Anrufer desselben Netzes", rotierend("a", 4), {"444555666", "a", true}, true},
      {"zwei Netze voll: ein frisches Netz",
       und(rotierend("a", 4), rotierend("b", 4, false, 10)),
       {"444555666", "c"},
       true},
      {"zwei Netze voll: ein bewiesener Anrufer frischer Art",
       und(rotierend("a", 4), rotierend("b", 4, false, 10)),
       {"444555666", "a", true},
       true},
      {"alles voll: ein Netz mit stummen Klingeln",
       und(rotierend("a", 4), und(rotierend("b", 3, false, 10), rotierend("c", 1, false, 20))),
       {"444555666", "c"},
       false},
      {"ohne Netz (alte Vermittlung): wie bisher alle gesperrt", rotierend("", 8), {"444555666", ""}, false},
      {"ohne Netz: vor dem Anteil angenommen", rotierend("", 7), {"444555666", ""}, true},
      {"ein Anrufer zweimal stumm",
       {{"444555666", "a", true}, {"444555666", "a", true}},
       {"444555666", "a", true},
       false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    KlingelBuch::Uhr::time_point jetzt{1000s};
    KlingelBuch buch([&] { return jetzt; });
    for (const auto& a : f.stumm) {
      buch.stumm(a);
      jetzt += 6s;
    }
    EXPECT_EQ(buch.annehmen(f.fragt), f.angenommen);
    // A minute after the last silent ring everybody is taken again.
    jetzt += KlingelBuch::fenster;
    EXPECT_TRUE(buch.annehmen(f.fragt));
  }
}

}  // namespace
