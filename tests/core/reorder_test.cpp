// The reorder buffer of the viewer's track reader and the receive figures, driven with a
// hand-set clock.
#include "media_probe/viewer/reorder.hpp"
#include "media_probe/viewer/rx_stats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quandel::media_probe;
using namespace std::chrono_literals;

namespace {

const Zeitpunkt t0{};

// What the buffer released, as text: "p<ext>" per packet, "L<n>" per gap.
std::string ablauf(std::vector<ReorderOut<std::uint64_t>> aus) {
  // Entries are joined by single spaces, so an empty result means that nothing was released.
  std::string s;
  for (auto& a : aus) {
    if (!s.empty()) s += ' ';
    if (auto* p = std::get_if<ReorderOut<std::uint64_t>::Paket>(&a.wert))
      s += "p" + std::to_string(p->paket);
    else
      s += "L" + std::to_string(std::get<ReorderOut<std::uint64_t>::Luecke>(a.wert).n);
  }
  return s;
}

// One arrival: the raw 16-bit sequence number and the offset from t0 at which the buffer is polled
// right after it.
struct Schritt {
  std::uint16_t seq;
  std::chrono::milliseconds bei;
};

struct Fall {
  std::string name;
  std::vector<Schritt> pakete;
  std::string freigabe;  // everything released, in order
  std::uint64_t nachgeliefert, verworfen;
};

}  // namespace

TEST(Reorder, FreigabeLueckenUndZaehler) {
  // A gap's age counts from the poll that first met it. With 12 arriving at 1 ms, a poll at 400 ms
  // finds it 399 ms old and gives up 11, while one at 350 ms finds 349 ms and keeps waiting. A
  // repeated 12 counts only as discarded while it is the newest number; once 13 is in, it counts
  // as late too.
  const std::vector<Fall> faelle{
      {"Umlauf", {{65534, 0ms}, {65535, 1ms}, {0, 2ms}, {1, 3ms}}, "p65534 p65535 p65536 p65537", 0, 0},
      {"nachgeliefert", {{10, 0ms}, {12, 1ms}, {11, 2ms}}, "p10 p11 p12", 1, 0},
      {"Luecke nach 350 ms beim naechsten Paket", {{10, 0ms}, {12, 1ms}, {13, 400ms}}, "p10 L1 p12 p13", 0, 0},
      {"349 ms reichen nicht", {{10, 0ms}, {12, 1ms}, {13, 350ms}}, "p10", 0, 0},
      {"doppelt", {{10, 0ms}, {12, 1ms}, {12, 2ms}}, "p10", 0, 1},
      {"doppelt und nachgeliefert", {{10, 0ms}, {12, 1ms}, {13, 2ms}, {12, 3ms}}, "p10", 1, 1},
      {"zu spaet", {{10, 0ms}, {12, 1ms}, {11, 2ms}, {11, 3ms}}, "p10 p11 p12", 1, 1},
      {"ueber den Umlauf zurueck", {{1, 0ms}, {65535, 1ms}}, "p1", 0, 1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Reorder<std::uint64_t> r;
    std::vector<ReorderOut<std::uint64_t>> alles;
    for (const auto& s : f.pakete) {
      // The payload is the extended number itself, so the released text also shows the wrap: 0
      // after 65535 comes out as p65536.
      r.einreihen(s.seq, r.erweitern(s.seq));
      // Polling follows every packet because einreihen takes no time; the buffer learns the clock
      // only here.
      for (auto& a : r.abrufen(t0 + s.bei, false)) alles.push_back(std::move(a));
    }
    EXPECT_EQ(ablauf(std::move(alles)), f.freigabe);
    EXPECT_EQ(r.nachgeliefert, f.nachgeliefert);
    EXPECT_EQ(r.verworfen, f.verworfen);
  }
}

TEST(Reorder, VollerPufferGibtDieLueckeSofortAuf) {
  Reorder<std::uint64_t> r;
  r.einreihen(0, 0);
  EXPECT_EQ(ablauf(r.abrufen(t0, false)), "p0");
  // 600 packets behind the missing 1: the 513th buffered gives the gap up at once.
  for (std::uint16_t s = 2; s < 2 + 512; ++s) {
    r.einreihen(s, s);
    // The clock stays at t0, so only the fill level can end the wait.
    ASSERT_EQ(ablauf(r.abrufen(t0, false)), "") << s;
  }
  r.einreihen(514, 514);
  const auto aus = r.abrufen(t0, false);
  // One gap entry plus the 513 packets 2 to 514.
  ASSERT_EQ(aus.size(), 514u);
  EXPECT_EQ(ablauf({aus.begin(), aus.begin() + 2}), "L1 p2");
  EXPECT_TRUE(r.puffer.empty());
}

TEST(Reorder, AllesGibtAmEndeJedeLueckeAuf) {
  Reorder<std::uint64_t> r;
  for (std::uint16_t s : {5, 7, 10}) r.einreihen(s, s);
  EXPECT_EQ(ablauf(r.abrufen(t0, false)), "p5");
  // The true flag gives gaps up regardless of age, here after 1 ms. Between 5 and 7 one number is
  // missing, between 7 and 10 two.
  EXPECT_EQ(ablauf(r.abrufen(t0 + 1ms, true)), "L1 p7 L2 p10");
  EXPECT_EQ(ablauf(r.abrufen(t0 + 2ms, true)), "");
  EXPECT_FALSE(r.luecke_seit);
}

TEST(RxKennzahlen, DauerUndBildrate) {
  struct Fall {
    std::string name;
    std::optional<std::chrono::milliseconds> erstes, letztes;
    std::uint64_t decoded;
    double dauer_s, fps;
  };
  // The rate is frames divided by the span from first to last frame: 60 / 2.0 s = 30. A span of
  // zero or below gives 0 for both figures, so nothing is divided by zero.
  const std::vector<Fall> faelle{
      {"nichts", std::nullopt, std::nullopt, 0, 0, 0},
      {"ein Bild", 1000ms, 1000ms, 1, 0, 0},
      {"zwei Sekunden", 1000ms, 3000ms, 60, 2.0, 30.0},
      {"rueckwaerts", 3000ms, 1000ms, 5, 0, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    RxStats s;
    if (f.erstes) s.erstes_bild = t0 + *f.erstes;
    if (f.letztes) s.letztes_bild = t0 + *f.letztes;
    s.decoded = f.decoded;
    const auto k = rx_kennzahlen(s);
    EXPECT_DOUBLE_EQ(k.dauer_s, f.dauer_s);
    EXPECT_DOUBLE_EQ(k.fps, f.fps);
    EXPECT_EQ(k.decoded, f.decoded);
  }
}
