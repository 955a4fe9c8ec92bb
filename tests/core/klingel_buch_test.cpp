// The waiting host's ledger of silent rings, with a clock of the test's own: one caller is refused
// after its share of silent rings in a minute, everybody after the host's, and both come back once
// the minute has passed. And the rings waiting while the host is busy with a silent caller: proven
// callers are served first, strangers of one network hold only a few places and never push out a
// proven caller, and a ring waits no longer than its caller does.
#include "media_probe/host/klingel_buch.hpp"
#include "media_probe/host/klingel_schlange.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quandel::media_probe::KlingelBuch;
using quandel::media_probe::Klingelschlange;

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

// One network's share holds with the ring in progress: rotating numbers of one network, each ring
// taken while the one before is still in progress (its caller's deadline not over), get no more
// than the network's share; a ring that is only to wait is not booked; once the ring in progress
// is surely over (answered), the network is taken again, and a silent ring is booked once.
TEST(KlingelBuch, LaufendesKlingelnZaehltZumAnteil) {
  KlingelBuch::Uhr::time_point jetzt{1000s};
  KlingelBuch buch([&] { return jetzt; });
  const auto anrufer = [](int i) { return KlingelBuch::Anrufer{std::to_string(300'000'000 + i), "a", false}; };
  for (int i = 0; i < 3; ++i) buch.stumm(anrufer(i));
  EXPECT_TRUE(buch.nimmt(anrufer(10)));
  EXPECT_TRUE(buch.nimmt(anrufer(11)));  // asking books nothing
  EXPECT_TRUE(buch.annehmen(anrufer(10)));
  jetzt += 1s;
  EXPECT_FALSE(buch.nimmt(anrufer(11)));
  EXPECT_FALSE(buch.annehmen(anrufer(11)));
  EXPECT_TRUE(buch.annehmen({"444555666", "b", false}));  // another network's ring is the one in progress now
  EXPECT_TRUE(buch.nimmt(anrufer(11)));
  // Silent: booked once, the network's share is used up.
  buch.stumm({"444555666", "b", false});
  EXPECT_TRUE(buch.annehmen(anrufer(12)));
  buch.stumm(anrufer(12));
  EXPECT_FALSE(buch.annehmen(anrufer(13)));
  // Answered: the ring in progress counts no longer once every deadline is over.
  jetzt += 60s;
  EXPECT_TRUE(buch.annehmen(anrufer(14)));
  jetzt += 1s;
  for (int i = 0; i < 3; ++i) buch.stumm(anrufer(20 + i));
  EXPECT_FALSE(buch.annehmen(anrufer(15)));
  jetzt += KlingelBuch::laufend_hoechstens;
  EXPECT_TRUE(buch.annehmen(anrufer(15)));
}

// The waiting host's own order against one network that rings five times a second from fresh
// numbers and never answers, for three minutes: a ring that comes while the host calls a caller
// back waits in the queue if the ledger would take it, the host takes the queue first once its
// caller's 2 s are over, and else the ring that comes. The network's silent rings in any minute
// are no more than its share, the ring in progress counted with them, and it gets that share
// again each minute.
TEST(KlingelBuch, EinNetzBekommtJeMinuteSeinenAnteil) {
  KlingelBuch::Uhr::time_point jetzt{1000s};
  KlingelBuch buch([&] { return jetzt; });
  Klingelschlange schlange([&] { return jetzt; });
  const auto beginn = jetzt;
  std::optional<KlingelBuch::Anrufer> laufend;  // the caller the host calls back
  KlingelBuch::Uhr::time_point frist{};         // its deadline
  std::vector<KlingelBuch::Uhr::time_point> gebucht;
  const auto nehmen = [&](const KlingelBuch::Anrufer& a) {
    if (!buch.annehmen(a)) return false;
    laufend = a;
    frist = jetzt + 2s;
    return true;
  };
  for (int i = 0; jetzt - beginn < 180s; ++i, jetzt += 200ms) {
    if (laufend && jetzt >= frist) {
      buch.stumm(*laufend);
      gebucht.push_back(jetzt);
      laufend.reset();
    }
    while (!laufend)
      if (const auto e = schlange.naechste("111222333"); !e || nehmen(e->anrufer)) break;
    const KlingelBuch::Anrufer a{std::to_string(710'000'000 + i), "a", false};
    if (!laufend) {
      nehmen(a);
    } else if (buch.nimmt(a)) {
      schlange.vormerken({.host = "111222333", .anrufer = a});
    }
  }
  for (std::size_t erste = 0; erste < gebucht.size(); ++erste) {
    const auto in_der_minute = std::count_if(gebucht.begin() + static_cast<std::ptrdiff_t>(erste), gebucht.end(),
                                             [&](const auto t) { return t - gebucht[erste] < KlingelBuch::fenster; });
    EXPECT_LE(static_cast<std::size_t>(in_der_minute), KlingelBuch::je_netz) << erste;
  }
  EXPECT_EQ(gebucht.size(), 3 * KlingelBuch::je_netz);
}

TEST(Klingelschlange, BewieseneZuerstFremdeNetzeBegrenztVeraltetesVergessen) {
  Klingelschlange::Uhr::time_point jetzt{1000s};
  Klingelschlange schlange([&] { return jetzt; });
  const auto ring = [](std::string host, std::string nummer, std::string netz, bool bewiesen) {
    return Klingelschlange::Eintrag{.host = std::move(host), .anrufer = {std::move(nummer), std::move(netz), bewiesen}};
  };
  // One network's strangers hold only their share; another network still finds room.
  for (std::size_t i = 0; i < Klingelschlange::je_netz; ++i)
    EXPECT_TRUE(schlange.vormerken(ring("111222333", "70000000" + std::to_string(i), "a", false)).angenommen) << i;
  EXPECT_FALSE(schlange.vormerken(ring("111222333", "700000009", "a", false)).angenommen);
  // A caller that rings again keeps its one place.
  EXPECT_TRUE(schlange.vormerken(ring("111222333", "700000000", "a", false)).angenommen);
  for (std::size_t i = Klingelschlange::je_netz; i < Klingelschlange::plaetze; ++i)
    EXPECT_TRUE(schlange.vormerken(ring("111222333", "71000000" + std::to_string(i), "n" + std::to_string(i), false))
                    .angenommen)
        << i;
  EXPECT_FALSE(schlange.vormerken(ring("111222333", "720000000", "frisch", false)).angenommen);
  // All places taken: a proven caller pushes out the oldest stranger, and is served first.
  const auto v = schlange.vormerken(ring("111222333", "444555666", "a", true));
  EXPECT_TRUE(v.angenommen);
  EXPECT_EQ(v.verdraengt, std::vector<std::string>{"700000000"});
  EXPECT_FALSE(schlange.naechste("999888777").has_value());  // rings for another number of the process
  EXPECT_EQ(schlange.naechste("111222333")->anrufer.nummer, "444555666");
  EXPECT_EQ(schlange.naechste("111222333")->anrufer.nummer, "700000001");
  // The host took a caller: the rest are handed back to hear that it is busy.
  EXPECT_EQ(schlange.leeren("111222333").size(), Klingelschlange::plaetze - Klingelschlange::je_netz);
  EXPECT_FALSE(schlange.naechste("111222333").has_value());

  // A ring older than its caller's own wait is not served.
  EXPECT_TRUE(schlange.vormerken(ring("111222333", "444555666", "a", true)).angenommen);
  jetzt += Klingelschlange::haltbar;
  EXPECT_FALSE(schlange.naechste("111222333").has_value());
}

}  // namespace
