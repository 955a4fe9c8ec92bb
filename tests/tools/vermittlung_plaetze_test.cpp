// The relay's shares per network without the relay: which networks an address counts in, how the
// connection slots are shared out and given up once all are taken, and how long a proof waits for
// its budget (on a clock of the test's own).
#include "basis/netzbereich.hpp"
#include "basis/plaetze.hpp"
#include "kontingent.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(VermittlungPlaetze, StufenEinerAdresse) {
  struct Fall {
    const char* adresse;
    basis::netzbereich::Laengen laengen;
    std::vector<std::string> stufen;
  };
  const Fall faelle[] = {
      {"10.1.2.3", {}, {"10.1.2.0/24"}},
      {"::ffff:10.1.2.3", {}, {"10.1.2.0/24"}},
      {"2001:db8:1:12ab:a:b:c:d", {}, {"2001:db8:1:12ab::/64", "2001:db8:1:1200::/56", "2001:db8:1::/48"}},
      {"2001:db8:1:12ab::1",
       {.v4 = 24, .v6 = 128},
       {"2001:db8:1:12ab::1/128", "2001:db8:1:1200::/56", "2001:db8:1::/48"}},
      {"2001:db8:1:12ab::1", {.v4 = 24, .v6 = 56}, {"2001:db8:1:1200::/56", "2001:db8:1::/48"}},
      {"2001:db8:1:12ab::1", {.v4 = 24, .v6 = 40}, {"2001:db8::/40"}},
      {"keine Adresse", {}, {"keine Adresse"}},
  };
  for (const auto& f : faelle) EXPECT_EQ(basis::netzbereich::stufen(f.adresse, f.laengen), f.stufen) << f.adresse;
}

namespace {

// One step of a slot table: a connection from the networks stufen asks for a slot, or the
// connection of an earlier step proves its key or ends.
struct PlatzSchritt {
  enum class Art { belegen, bevorzugen, freigeben };
  Art art = Art::belegen;
  std::vector<std::string> stufen;
  bool zugelassen = true;
  int raeumt = -1;       // the step whose connection gives its slot up (-1: none)
  std::string voll;      // refused for this network's share
  std::size_t anteil{};  // which is this many slots
  int schritt = -1;      // bevorzugen, freigeben: the step whose connection it is
};

PlatzSchritt rein(std::vector<std::string> stufen, int raeumt = -1) {
  PlatzSchritt s;
  s.stufen = std::move(stufen);
  s.raeumt = raeumt;
  return s;
}
PlatzSchritt abgewiesen(std::vector<std::string> stufen, std::string voll = {}, std::size_t anteil = 0) {
  PlatzSchritt s;
  s.stufen = std::move(stufen);
  s.anteil = anteil;
  s.zugelassen = false;
  s.voll = std::move(voll);
  return s;
}
PlatzSchritt beweist(int schritt) {
  PlatzSchritt s;
  s.art = PlatzSchritt::Art::bevorzugen;
  s.schritt = schritt;
  return s;
}
PlatzSchritt endet(int schritt) {
  PlatzSchritt s;
  s.art = PlatzSchritt::Art::freigeben;
  s.schritt = schritt;
  return s;
}

}  // namespace

// One /64 twice (refused at the /64), four /64s of one /56 and a fifth (refused at the /56), three
// /56s more of four /64s each and one beyond (refused at the /48), and an IPv4 network.
std::vector<PlatzSchritt> slash48_schritte() {
  const auto v6 = [](int n56, int n64) {
    return std::vector<std::string>{"w:" + std::to_string(n56) + ":" + std::to_string(n64) + "/64",
                                    "w:" + std::to_string(n56) + "/56", "w/48"};
  };
  std::vector<PlatzSchritt> s{rein(v6(0, 0)), abgewiesen(v6(0, 0), "w:0:0/64", 1)};
  for (int n64 = 1; n64 < 4; ++n64) s.push_back(rein(v6(0, n64)));
  s.push_back(abgewiesen(v6(0, 4), "w:0/56", 4));
  for (int n56 = 1; n56 < 4; ++n56)
    for (int n64 = 0; n64 < 4; ++n64) s.push_back(rein(v6(n56, n64)));
  s.push_back(abgewiesen(v6(4, 0), "w/48", 16));
  s.push_back(rein({"a/24"}));
  return s;
}

TEST(VermittlungPlaetze, AnteileUndWerWeicht) {
  const std::vector<std::string> a{"a/24"}, b{"b/24"}, c{"c/24"}, d{"d/24"}, e{"e/24"};
  const std::vector<std::string> w1{"w:1/64", "w:0/56", "w/48"}, w2{"w:2/64", "w:0/56", "w/48"};
  struct Fall {
    const char* name;
    basis::Plaetze::Grenzen grenzen;
    std::vector<PlatzSchritt> schritte;
    std::size_t belegt;
  };
  const std::vector<Fall> faelle{
      {"a network at its share is refused, another gets in",
       {.gesamt = 10, .je_netz = 2},
       {rein(a), rein(a), abgewiesen(a, "a/24", 2), rein(b)},
       3},
      {"a /64 holds one share, its /56 four, its /48 sixteen, whatever /64s they use",
       {.gesamt = 100, .je_netz = 1},
       slash48_schritte(),
       17},
      {"all taken: a newcomer takes a slot of the network holding most, newest first, until none holds more",
       {.gesamt = 4, .je_netz = 0},
       {rein(a), rein(a), rein(a), rein(b), rein(c, 2), rein(d, 1), abgewiesen(e)},
       4},
      {"nobody takes from a network that would then hold no more than the taker",
       {.gesamt = 3, .je_netz = 0},
       {rein(a), rein(a), rein(b), abgewiesen(b)},
       3},
      {"of the network that gives way, connections without proof go first",
       {.gesamt = 3, .je_netz = 0},
       {rein(a), rein(a), rein(a), beweist(2), rein(b, 1), rein(c, 0), abgewiesen(d)},
       3},
      {"within a /48 the fullest /64 gives way",
       {.gesamt = 4, .je_netz = 0},
       {rein(w1), rein(w1), rein(w2), rein(a), rein(b, 1)},
       4},
      {"a slot taken over is freed once; an ended connection's slot serves the next",
       {.gesamt = 2, .je_netz = 0},
       {rein(a), rein(a), rein(b, 1), endet(1), abgewiesen(c), endet(0), rein(c)},
       2},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    basis::Plaetze plaetze(f.grenzen);
    std::map<int, basis::Plaetze::Platz> platz_von;
    for (int i = 0; i < static_cast<int>(f.schritte.size()); ++i) {
      const auto& s = f.schritte[static_cast<std::size_t>(i)];
      if (s.art == PlatzSchritt::Art::bevorzugen) {
        plaetze.bevorzugen(platz_von.at(s.schritt));
        continue;
      }
      if (s.art == PlatzSchritt::Art::freigeben) {
        plaetze.freigeben(platz_von.at(s.schritt));
        continue;
      }
      const auto z = plaetze.belegen(s.stufen);
      EXPECT_EQ(z.platz.has_value(), s.zugelassen) << "step " << i;
      EXPECT_EQ(z.volles_netz, s.voll) << "step " << i;
      EXPECT_EQ(z.anteil, s.anteil) << "step " << i;
      if (z.platz) platz_von[i] = *z.platz;
      if (s.raeumt < 0) {
        EXPECT_FALSE(z.raeumen.has_value()) << "step " << i;
      } else {
        EXPECT_EQ(z.raeumen, std::optional(platz_von.at(s.raeumt))) << "step " << i;
      }
    }
    EXPECT_EQ(plaetze.belegt(), f.belegt);
  }
}

// How long each proof waits: a connection's budget of 2 (then one a second), a network's of 3 (then
// 3 a second), the longest wait 1.5 s. A unit is due once a whole one has come back. A wait longer
// than the longest is refused and charges nobody.
TEST(VermittlungPlaetze, NachweiseWartenAufIhrKontingent) {
  const vermittlung::Kontingentgrenzen grenzen{
      .je_verbindung = 2, .je_verbindung_rate = 1, .je_netz = 3, .je_netz_rate = 3, .netze = 16};
  struct Schritt {
    double sekunde;
    int verbindung;
    std::vector<std::string> netze;
    std::optional<int> warten_ms;  // none: refused
  };
  struct Fall {
    const char* name;
    std::vector<Schritt> schritte;
  };
  const std::vector<Fall> faelle{
      {"one connection: two at once, then one a second",
       {{0, 0, {"a"}, 0}, {0, 0, {"a"}, 0}, {0, 0, {"a"}, 1000}, {0, 0, {"a"}, std::nullopt}, {1.0, 0, {"a"}, 1000}}},
      {"a network's connections queue behind its budget, a refused one charged nobody, another network waits not",
       {{0, 0, {"a"}, 0},
        {0, 1, {"a"}, 0},
        {0, 2, {"a"}, 0},
        {0, 3, {"a"}, 333},
        {0, 4, {"a"}, 667},
        {0, 5, {"x", "a"}, 1000},
        {0, 6, {"a"}, 1333},
        {0, 7, {"a"}, std::nullopt},
        {0, 8, {"b"}, 0},
        {0.4, 7, {"a"}, 1333}}},
      {"a wider network's budget binds its narrower ones",
       {{0, 0, {"a1", "a"}, 0}, {0, 1, {"a2", "a"}, 0}, {0, 2, {"a3", "a"}, 0}, {0, 3, {"a4", "a"}, 333}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto beginn = basis::Uhr::time_point{} + 1h;
    vermittlung::Kontingent kontingent(grenzen);
    std::vector<basis::Eimer> verbindungen(10, kontingent.verbindungseimer(beginn));
    for (const auto& s : f.schritte) {
      const auto jetzt =
          beginn + std::chrono::duration_cast<basis::Uhr::duration>(std::chrono::duration<double>(s.sekunde));
      const auto w = kontingent.vormerken(verbindungen[static_cast<std::size_t>(s.verbindung)], s.netze, jetzt, 1500ms);
      ASSERT_EQ(w.has_value(), s.warten_ms.has_value()) << "at " << s.sekunde << " s, connection " << s.verbindung;
      if (w) {
        const double ms = std::chrono::duration<double, std::milli>(*w).count();
        EXPECT_NEAR(ms, *s.warten_ms, 2);
      }
    }
  }
}
