// Clipboard sharing both ways over an in-memory channel pair, with echo suppression.
#include "quandel/daten.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kanalpaar.hpp"
#include "warten.hpp"

namespace daten = quandel::daten;
namespace zb = quandel::zwischenablage;
using testkanal::Kanalpaar;
using testsupport::Ereignismitschrift;

namespace {

// A pasteboard in memory; the change count rises with every write. Each poll asks for the count
// first, so abfragen counts the polls.
class Ablage : public zb::Zwischenablage {
 public:
  std::atomic<int> abfragen{0};
  std::string name() const override { return "test"; }
  std::optional<std::int64_t> zaehler() override {
    ++abfragen;
    std::lock_guard lock(m_);
    return zaehler_;
  }
  std::optional<zb::Gelesen> lesen() override {
    std::lock_guard lock(m_);
    return zb::Gelesen{text_, zaehler_};
  }
  std::optional<std::int64_t> schreiben(std::string_view text) override {
    std::lock_guard lock(m_);
    text_ = std::string(text);
    return ++zaehler_;
  }
  std::string text() {
    std::lock_guard lock(m_);
    return text_;
  }

 private:
  std::mutex m_;
  std::string text_ = "schon da";
  std::int64_t zaehler_ = 1;
};

TEST(TeileText, PartsAreCutAtCharacterStarts) {
  EXPECT_EQ(zb::teile("").size(), 1u);
  EXPECT_EQ(zb::teile(std::string(8192, 'a')).size(), 1u);
  EXPECT_EQ(zb::teile(std::string(20000, 'a')).size(), 3u);
  std::string umlaute;
  for (int i = 0; i < 5000; ++i) umlaute += "ä";
  const auto t = zb::teile(umlaute);
  std::string zusammen;
  for (auto p : t) {
    EXPECT_LE(p.size(), 8192u);
    EXPECT_EQ(p.size() % 2, 0u);  // never half a character
    zusammen += p;
  }
  EXPECT_EQ(zusammen, umlaute);
}

TEST(ZwischenablageSync, BothWaysWithoutEchoAndLongTextsInParts) {
  ASSERT_TRUE(zb::mainqueue_bedient_melden());  // the test's main thread serves the queue
  Kanalpaar paar;
  auto lz = quandel::Laufzeit::bauen("test-zb", 2).value();
  auto senke_a = std::make_shared<Ereignismitschrift>(), senke_b = std::make_shared<Ereignismitschrift>();
  auto a = daten::kanal::DatenSitzung::neu("a", {}, senke_a);
  auto b = daten::kanal::DatenSitzung::neu("b", {}, senke_b);
  for (auto& [l, k] : paar.a) daten::kanal::spawn_kanal_loop(lz->io().get_executor(), k, l, a);
  for (auto& [l, k] : paar.b) daten::kanal::spawn_kanal_loop(lz->io().get_executor(), k, l, b);
  auto ablage_a = std::make_shared<Ablage>(), ablage_b = std::make_shared<Ablage>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto sync_a = zb::starten(lz->io().get_executor(), a, true, 1, stop, ablage_a);
  auto sync_b = zb::starten(lz->io().get_executor(), b, true, 1, stop, ablage_b);
  ASSERT_TRUE(sync_a && sync_b);

  ablage_a->schreiben("hallo");
  ASSERT_TRUE(senke_b->warten([&] { return !senke_b->zb.empty(); }));
  EXPECT_EQ(ablage_b->text(), "hallo");
  const std::string lang(20000, 'x');
  ablage_b->schreiben(lang);
  ASSERT_TRUE(senke_a->warten([&] { return senke_a->zb.size() == 2; }));
  EXPECT_EQ(ablage_a->text(), lang);
  // A few more polls on each side: nothing bounces.
  const int abgefragt_a = ablage_a->abfragen, abgefragt_b = ablage_b->abfragen;
  ASSERT_TRUE(testsupport::warte_bis(
      [&] { return ablage_a->abfragen >= abgefragt_a + 3 && ablage_b->abfragen >= abgefragt_b + 3; },
      std::chrono::seconds(10)));
  stop->store(true);
  // "schon da" was never sent; each side sent one text and set one, and its own write was
  // already marked seen, so no poll counted it as an echo.
  EXPECT_EQ(sync_a->zahlen(), (zb::ZbSync::Zahlen{1, 1, 0, 0}));
  EXPECT_EQ(sync_b->zahlen(), (zb::ZbSync::Zahlen{1, 1, 0, 0}));
  senke_a->lesen([&] {
    EXPECT_EQ(senke_a->zb[0].richtung, 0);
    EXPECT_EQ(senke_a->zb[1].richtung, 1);
    EXPECT_EQ(senke_a->zb[1].laenge, 20000);
    return 0;
  });
  lz->herunterfahren(std::chrono::seconds(5));
}

// Sharing switched on while the session's first mode ("aus") still waits for the channel: once it
// opens, the peer hears the newest mode only, never "aus" after "an" (its screen said the host did
// not share while it did).
TEST(ZwischenablageSync, DieGegenstelleHoertNurDenNeuestenModus) {
  ASSERT_TRUE(zb::mainqueue_bedient_melden());
  Kanalpaar paar;
  auto lz = quandel::Laufzeit::bauen("test-zb-modus", 2).value();
  auto senke_a = std::make_shared<Ereignismitschrift>(), senke_b = std::make_shared<Ereignismitschrift>();
  auto a = daten::kanal::DatenSitzung::neu("a", {}, senke_a);
  auto b = daten::kanal::DatenSitzung::neu("b", {}, senke_b);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(zb::starten(lz->io().get_executor(), a, false, 1, stop, std::make_shared<Ablage>()), nullptr);
  auto sync_a = zb::starten(lz->io().get_executor(), a, true, 1, stop, std::make_shared<Ablage>());
  for (auto& [l, k] : paar.b) daten::kanal::spawn_kanal_loop(lz->io().get_executor(), k, l, b);
  for (auto& [l, k] : paar.a) daten::kanal::spawn_kanal_loop(lz->io().get_executor(), k, l, a);
  // The peer's modes as b's screen learns them.
  const auto modi = [&] {
    std::vector<std::string> aus;
    for (const auto& z : senke_b->mit("ZWISCHENABLAGE"))
      if (z.find(" gegenstelle modus=") != std::string::npos) aus.push_back(z);
    return aus;
  };
  ASSERT_TRUE(senke_b->warten([&] { return !modi().empty(); }));
  // Time for a stale mode to arrive after the newest one, had it been sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto zeilen = senke_b->lesen(modi);
  ASSERT_EQ(zeilen.size(), 1u) << zeilen.back();
  EXPECT_NE(zeilen[0].find("modus=an"), std::string::npos) << zeilen[0];
  stop->store(true);
  lz->herunterfahren(std::chrono::seconds(5));
}

TEST(ZwischenablageSync, SameTextAgainIsSuppressedByContentAndOversizeSkipped) {
  auto ablage = std::make_shared<Ablage>();
  auto s = zb::ZbSync::neu(ablage);
  using A = zb::ZbSync::Schritt::Art;
  EXPECT_EQ(s->schritt().art, A::nichts);
  s->empfangen_setzen("vom peer");
  EXPECT_EQ(s->schritt().art, A::nichts);  // own write already seen
  ablage->schreiben("vom peer");           // another program sets the same text
  EXPECT_EQ(s->schritt().art, A::echo_inhalt);
  ablage->schreiben(std::string(zb::max_text + 1, 'a'));
  auto schritt = s->schritt();
  EXPECT_EQ(schritt.art, A::uebersprungen);
  EXPECT_EQ(schritt.grund, "zu_gross");
  ablage->schreiben(std::string(zb::max_text, 'a'));
  EXPECT_EQ(s->schritt().art, A::senden);
}

}  // namespace
