// The end of the admission wait: one wake-up that finds several causes ends the same way every
// time, refused before the deadline before connected.
#include "media_probe/zulassung.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using quandel::media_probe::zulassung_frist;
using quandel::media_probe::zulassung_pruefen;
using quandel::media_probe::Zulassungsausgang;
using quandel::media_probe::Zulassungsblick;

// One row of the table: the two flags and the time the wake-up sees, with the outcome it must
// give. The name serves only to tell a failing row from the others.
struct Fall {
  const char* name;
  bool verweigert;
  bool verbunden;
  std::chrono::milliseconds nach_start;  // the wake-up's time, from the start of the wait
  Zulassungsausgang erwartet;
};

TEST(Zulassung, EinWeckenMitMehrerenGruendenEndetImmerGleich) {
  // A made-up point in time instead of the real clock, so each row lands exactly on its
  // millisecond however slowly the test runs.
  const std::chrono::steady_clock::time_point start{1000s};
  const auto frist = start + zulassung_frist;
  // davor and genau straddle the limit by one millisecond: davor still gives offen, genau already
  // gives zeitablauf, so the deadline counts as passed from the moment it is reached.
  const auto davor = zulassung_frist - 1ms;
  const auto genau = std::chrono::milliseconds(zulassung_frist);
  const Fall faelle[] = {
      {"nichts", false, false, 0ms, Zulassungsausgang::offen},
      {"kurz vor der Frist", false, false, davor, Zulassungsausgang::offen},
      {"verbunden", false, true, 0ms, Zulassungsausgang::verbunden},
      {"verweigert", true, false, 0ms, Zulassungsausgang::verweigert},
      {"Frist erreicht", false, false, genau, Zulassungsausgang::zeitablauf},
      {"Frist vorbei", false, false, genau + 5s, Zulassungsausgang::zeitablauf},
      {"verweigert und verbunden", true, true, davor, Zulassungsausgang::verweigert},
      {"verweigert und Frist", true, false, genau, Zulassungsausgang::verweigert},
      {"Frist und verbunden", false, true, genau, Zulassungsausgang::zeitablauf},
      {"alle drei", true, true, genau, Zulassungsausgang::verweigert},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // hallo_da and hallo_frist are left at their defaults. The rows that expect offen therefore
    // also require that a wait without an answer deadline never ends as stumm.
    const Zulassungsblick blick{
        .verweigert = f.verweigert, .verbunden = f.verbunden, .jetzt = start + f.nach_start, .frist = frist};
    EXPECT_EQ(zulassung_pruefen(blick), f.erwartet);
  }
}

// A caller that rang has until its answer deadline to send its first step; once it has, only the
// whole deadline counts.
TEST(Zulassung, StummerAnruferEndetVorDerFrist) {
  const std::chrono::steady_clock::time_point start{1000s};
  const auto frist = start + zulassung_frist;
  // Must lie well before frist: the row at 6s expects offen, which holds only while the whole
  // deadline is later than that.
  const auto hallo_frist = start + 5s;
  struct StummFall {
    const char* name;
    bool hallo_da;
    bool verweigert;
    std::chrono::milliseconds nach_start;
    Zulassungsausgang erwartet;
  };
  // At 4999ms silence is still allowed, at 5000ms it ends the wait. The last row puts a refusal on
  // that same instant, and the refusal wins over stumm.
  const StummFall faelle[] = {
      {"still, vor der Antwortfrist", false, false, 4999ms, Zulassungsausgang::offen},
      {"still, Antwortfrist erreicht", false, false, 5s, Zulassungsausgang::stumm},
      {"geantwortet, nach der Antwortfrist", true, false, 6s, Zulassungsausgang::offen},
      {"geantwortet, Frist erreicht", true, false, zulassung_frist, Zulassungsausgang::zeitablauf},
      {"still und verweigert", false, true, 5s, Zulassungsausgang::verweigert},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // verbunden is not set, so no row here settles what happens to a caller that is silent and
    // connected at once.
    const Zulassungsblick blick{.verweigert = f.verweigert,
                                .hallo_da = f.hallo_da,
                                .jetzt = start + f.nach_start,
                                .frist = frist,
                                .hallo_frist = hallo_frist};
    EXPECT_EQ(zulassung_pruefen(blick), f.erwartet);
  }
}

}  // namespace
