// The host's capture loop on stand-ins for the screen, the encoder and the clock: the first key
// frame is held until the release and is the newest picture when it goes; another monitor's size
// remakes the encoder (at the rate it ran at) and reports the send geometry once; the encoder's
// rate follows the target and how fast the screen feeds it.
#include "media_probe/host/aufnahmeschleife.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

using namespace quandel;
using namespace quandel::media_probe;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using Uhr = std::chrono::steady_clock;

namespace {

// A clock that moves only when the loop sleeps or waits: seconds of screen take no time.
struct Falschuhr {
  Uhr::time_point jetzt{};
};

// What the stand-ins saw, in order.
struct Buch {
  std::uint64_t kodiert = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> raten;  // (frames encoded before, kbps)
  std::vector<std::pair<media::Groesse, std::uint32_t>> neue_encoder;
  std::vector<media::Groesse> bildgroessen;
  std::function<void(std::uint64_t)> nach_kodieren;  // after encoded frame n
  std::function<void()> vor_warten;                  // before each wait for a picture
};

// Each frame carries its encoded number; a new encoder starts with a key frame.
class Kodierer final : public Aufnahmeschleife::Kodierer {
 public:
  explicit Kodierer(Buch& b) : b_(b) {}
  Geholt kodieren(std::uint64_t nummer) override {
    ++b_.kodiert;
    Geholt g;
    g.bild = Einzelbild{{static_cast<std::uint8_t>(nummer)}, nummer, std::exchange(key_, false)};
    if (b_.nach_kodieren) b_.nach_kodieren(nummer);
    return g;
  }
  void keyframe_anfordern() override { key_ = true; }
  void rate_setzen(std::uint32_t kbps) override { b_.raten.emplace_back(b_.kodiert, kbps); }

 private:
  Buch& b_;
  bool key_ = true;
};

// A screen with a picture at the start and then one every `abstand` (none while it is 0).
class Quelle final : public Aufnahmeschleife::Bildquelle {
 public:
  Quelle(std::shared_ptr<Falschuhr> uhr, Buch& b) : uhr_(std::move(uhr)), b_(b) {}
  std::uint64_t geliefert() override { return geliefert_; }
  bool warte_auf_bild(std::uint64_t gesehen, std::chrono::milliseconds frist) override {
    if (b_.vor_warten) b_.vor_warten();
    if (geliefert_ > gesehen) return true;
    const auto naechstes = letztes_ + abstand;
    if (abstand == 0ns || naechstes > uhr_->jetzt + frist) {
      uhr_->jetzt += frist;
      return false;
    }
    uhr_->jetzt = std::max(uhr_->jetzt, naechstes);
    letztes_ = uhr_->jetzt;
    ++geliefert_;
    return true;
  }
  bool beendet() override { return false; }
  media::ScreenCapture::Quelle quelle() override { return stand; }
  void bildgroesse_setzen(media::Groesse g) override { b_.bildgroessen.push_back(g); }
  void wecken() override {}

  std::chrono::nanoseconds abstand = 16'666'667ns;
  std::uint64_t geliefert_ = 1;
  media::ScreenCapture::Quelle stand{0, 0, 1920, 1080, 0};

 private:
  std::shared_ptr<Falschuhr> uhr_;
  Buch& b_;
  Uhr::time_point letztes_{};
};

struct Senke : ereignis::NurStdout {
  std::vector<std::pair<std::int32_t, std::int32_t>> geometrien;
  void zeile(std::string_view) override {}
  void geometrie(std::int32_t b, std::int32_t h) override { geometrien.emplace_back(b, h); }
};

// The stand-ins, counters and events of one run of the loop on the test's thread.
struct Lauf {
  std::shared_ptr<Falschuhr> uhr = std::make_shared<Falschuhr>();
  Buch buch;
  std::shared_ptr<HostZaehler> z = std::make_shared<HostZaehler>();
  std::shared_ptr<Senke> senke = std::make_shared<Senke>();
  Quelle* quelle = nullptr;  // owned by the loop while it runs
  bool encoder_machbar = true;

  Aufnahmeschleife::Auftrag auftrag(BildSchlange::Sender s, std::uint64_t budget, std::uint32_t kbps) {
    z->soll_kbps = kbps;
    return {.senke = senke,
            .zaehler = z,
            .ausgang = std::move(s),
            .bild_budget = budget,
            .groesse = {1920, 1080},
            .start_kbps = kbps};
  }
  Aufnahmeschleife::Werkzeuge werkzeuge(bool bildschirm) {
    auto q = bildschirm ? std::make_unique<Quelle>(uhr, buch) : nullptr;
    quelle = q.get();
    return {
        .quelle = std::move(q),
        .kodierer = std::make_unique<Kodierer>(buch),
        .neuer_kodierer = [this](media::Groesse g, std::uint32_t kbps) -> std::unique_ptr<Aufnahmeschleife::Kodierer> {
          buch.neue_encoder.emplace_back(g, kbps);
          if (!encoder_machbar) return nullptr;
          return std::make_unique<Kodierer>(buch);
        },
        .takt = {[u = uhr] { return u->jetzt; },
                 [u = uhr](Uhr::time_point bis) { u->jetzt = std::max(u->jetzt, bis); }}};
  }
};

std::vector<Einzelbild> alle(BildSchlange::Empfaenger eingang) {
  std::vector<Einzelbild> bilder;
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (auto bild = co_await eingang.empfangen()) bilder.push_back(std::move(*bild));
      },
      asio::detached);
  io.run();
  return bilder;
}

}  // namespace

// Until the release the held key frame is made again whenever the screen changed, and nothing goes
// out; at the release a change or another rate makes it once more. The frame that goes is the
// newest, a key frame, and frame 0 of the budget.
TEST(Aufnahmeschleife, HaeltDasNeuesteErsteBildBisZurFreigabe) {
  struct Fall {
    const char* name;
    std::uint64_t aenderungen_beim_halten;
    bool aenderung_bei_freigabe;
    std::uint32_t rate_bei_freigabe;
    std::uint64_t kodiert;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> raten;
  };
  const Fall faelle[] = {
      {"still", 0, false, 1000, 1, {}},
      {"zwei Aenderungen beim Halten", 2, false, 1000, 3, {}},
      {"Aenderung bei der Freigabe", 1, true, 1000, 3, {}},
      {"anderer Weg", 0, false, 600, 2, {{1, 600}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Lauf l;
    auto [sender, empfaenger] = BildSchlange::neu();
    std::optional<BildSchlange::Sender> beobachter(sender);
    auto auftrag = l.auftrag(std::move(sender), 1, 1000);
    const auto freigabe = std::make_shared<Sendefreigabe>();
    auftrag.freigabe = freigabe;
    std::uint64_t vor_freigabe_gesendet = 0;
    l.buch.nach_kodieren = [&](std::uint64_t n) {
      if (n > f.aenderungen_beim_halten) return;
      vor_freigabe_gesendet += beobachter->wartend();
      if (n < f.aenderungen_beim_halten || f.aenderung_bei_freigabe) ++l.quelle->geliefert_;
      if (n == f.aenderungen_beim_halten) {
        l.z->keyframe.anfordern();  // answered by the held frame
        l.z->soll_kbps = f.rate_bei_freigabe;
        freigabe->geben();
      }
    };
    Aufnahmeschleife(std::move(auftrag), l.werkzeuge(true)).laufen();
    beobachter.reset();
    const auto bilder = alle(std::move(empfaenger));

    EXPECT_EQ(vor_freigabe_gesendet, 0u);
    EXPECT_EQ(l.buch.kodiert, f.kodiert);
    EXPECT_EQ(l.buch.raten, f.raten);
    ASSERT_EQ(bilder.size(), 1u);
    EXPECT_EQ(bilder[0].zeit_ns, f.kodiert - 1) << "the newest picture goes";
    EXPECT_TRUE(bilder[0].keyframe);
    EXPECT_EQ(l.z->keyframes_bei.kopie(), std::vector<std::uint64_t>{0});
    EXPECT_FALSE(l.z->keyframe.steht());
  }
}

// The receiver's leaving while the first frame waits ends the loop without sending.
TEST(Aufnahmeschleife, EndetBeimHaltenWennNiemandBilderNimmt) {
  Lauf l;
  auto [sender, empfaenger] = BildSchlange::neu();
  std::optional<BildSchlange::Empfaenger> eingang(std::move(empfaenger));
  auto auftrag = l.auftrag(std::move(sender), 100, 1000);
  auftrag.freigabe = std::make_shared<Sendefreigabe>();
  l.buch.nach_kodieren = [&](std::uint64_t) { eingang.reset(); };
  Aufnahmeschleife(std::move(auftrag), l.werkzeuge(true)).laufen();
  EXPECT_EQ(l.buch.kodiert, 1u);
  EXPECT_TRUE(l.z->keyframes_bei.kopie().empty());
}

// Another monitor: its send geometry is reported once; a new send size goes to the capture and to a
// new encoder at the rate the old one ran at, whose first frame is a key frame; without an encoder
// for it the loop ends. The same size elsewhere keeps the encoder.
TEST(Aufnahmeschleife, AndererMonitorMachtDenEncoderNeu) {
  struct Fall {
    const char* name;
    media::ScreenCapture::Quelle neu;
    bool machbar;
    std::vector<std::pair<media::Groesse, std::uint32_t>> neue_encoder;
    std::vector<media::Groesse> bildgroessen;
    std::pair<std::int32_t, std::int32_t> geometrie;
    std::size_t gesendet;
  };
  const Fall faelle[] = {
      {"groesser", {1920, 0, 2940, 1912, 1}, true, {{{1660, 1080}, 600}}, {{1660, 1080}}, {1660, 1080}, 12},
      {"hochkant", {1920, 0, 1080, 1920, 1}, true, {{{608, 1080}, 600}}, {{608, 1080}}, {608, 1080}, 12},
      {"gleich gross daneben", {1920, 0, 1920, 1080, 1}, true, {}, {}, {1920, 1080}, 12},
      {"kein Encoder dafuer", {1920, 0, 2940, 1912, 1}, false, {{{1660, 1080}, 600}}, {{1660, 1080}}, {1660, 1080}, 4},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Lauf l;
    l.encoder_machbar = f.machbar;
    auto [sender, empfaenger] = BildSchlange::neu();
    // The target differs from the start rate: the new encoder takes the rate given last.
    auto auftrag = l.auftrag(std::move(sender), 12, 1000);
    l.z->soll_kbps = 600;
    l.buch.vor_warten = [&] {
      if (l.buch.kodiert == 4) l.quelle->stand = f.neu;
    };
    Aufnahmeschleife(std::move(auftrag), l.werkzeuge(true)).laufen();
    const auto bilder = alle(std::move(empfaenger));

    EXPECT_EQ(l.buch.neue_encoder, f.neue_encoder);
    EXPECT_EQ(l.buch.bildgroessen, f.bildgroessen);
    EXPECT_EQ(l.senke->geometrien, (std::vector<std::pair<std::int32_t, std::int32_t>>{f.geometrie}));
    ASSERT_EQ(bilder.size(), f.gesendet);
    if (f.gesendet > 4) {
      EXPECT_EQ(bilder[4].keyframe, !f.neue_encoder.empty()) << "the new encoder's first frame";
    }
  }
}

// The encoder is given the target at the rate it is fed, within a tenth (a smaller change does not
// reconfigure it): generated pictures and a screen changing 30 times a second get the target, a
// new target with the next frame; a screen changing 60 times a second gets half, and the full
// target again once it slows down.
TEST(Aufnahmeschleife, RateFolgtZielUndZufuhr) {
  struct Phase {
    std::chrono::nanoseconds abstand;
    std::uint64_t bilder;
    std::uint32_t ziel;                // from the phase's first frame on
    std::uint32_t min_kbps, max_kbps;  // the rate given at the phase's end
  };
  struct Fall {
    const char* name;
    bool bildschirm;
    std::vector<Phase> phasen;
    std::size_t hoechstens_gestellt;
  };
  const Fall faelle[] = {
      {"erzeugt", false, {{33'333'000ns, 60, 8000, 7200, 8000}, {33'333'000ns, 60, 4000, 3600, 4000}}, 1},
      {"Bildschirm 30", true, {{33'333'000ns, 90, 8000, 7200, 8000}, {33'333'000ns, 60, 4000, 3600, 4000}}, 1},
      {"Bildschirm 60 dann 30",
       true,
       {{16'666'667ns, 120, 8000, 3600, 4450}, {33'333'000ns, 90, 8000, 7200, 8000}},
       12},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Lauf l;
    auto [sender, empfaenger] = BildSchlange::neu();
    std::uint64_t budget = 0;
    for (const auto& p : f.phasen) budget += p.bilder;
    auto auftrag = l.auftrag(std::move(sender), budget, f.phasen[0].ziel);
    // The phase of frame n, and the rate given at each phase's end.
    const auto phase = [&](std::uint64_t n) {
      std::size_t i = 0;
      for (std::uint64_t grenze = f.phasen[0].bilder; n >= grenze && i + 1 < f.phasen.size();)
        grenze += f.phasen[++i].bilder;
      return i;
    };
    std::vector<std::uint32_t> am_ende;
    l.buch.nach_kodieren = [&](std::uint64_t n) {
      if (phase(n + 1) != phase(n) || n + 1 == budget)
        am_ende.push_back(l.buch.raten.empty() ? f.phasen[0].ziel : l.buch.raten.back().second);
      const auto& naechste = f.phasen[phase(n + 1)];
      l.z->soll_kbps = naechste.ziel;
      if (l.quelle) l.quelle->abstand = naechste.abstand;
    };
    Aufnahmeschleife(std::move(auftrag), l.werkzeuge(f.bildschirm)).laufen();
    EXPECT_EQ(alle(std::move(empfaenger)).size(), budget);

    ASSERT_EQ(am_ende.size(), f.phasen.size());
    for (std::size_t i = 0; i < f.phasen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(am_ende[i], f.phasen[i].min_kbps);
      EXPECT_LE(am_ende[i], f.phasen[i].max_kbps);
    }
    EXPECT_LE(l.buch.raten.size(), f.hoechstens_gestellt) << testing::PrintToString(l.buch.raten);
    for (const auto& [vorher, kbps] : l.buch.raten) EXPECT_LE(kbps, 8000u);
    if (f.phasen[1].ziel != f.phasen[0].ziel) {
      ASSERT_FALSE(l.buch.raten.empty());
      EXPECT_EQ(l.buch.raten.front().first, f.phasen[0].bilder) << "taken with the first frame after it was set";
    }
  }
}
