// The decode-and-display thread on real H.264: every unit reaches the display before the decoder,
// the first picture raises state 5 with its size, a later size change raises the size again but
// not the state, and the receive statistics learn every picture.
#include "bildhash.hpp"
#include "ereignis_mitschrift.hpp"
#include "media/encoder.hpp"
#include "media_probe/viewer/dekodierfaden.hpp"
#include "zaehlanzeige.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

using namespace quandel;
using namespace quandel::media_probe;
using testempfang::ZaehlAnzeige;
using testsupport::Ereignismitschrift;

namespace {

// Encoded frames of w x h, the first a keyframe with its parameter sets.
std::vector<Zugriffseinheit> einheiten(std::int32_t w, std::int32_t h, int n) {
  auto enc = media::Encoder::neu(w, h, 30, 500);
  EXPECT_TRUE(enc);
  std::vector<Zugriffseinheit> aus;
  for (int i = 0; enc && i < n; ++i)
    if (auto au = enc->encode(static_cast<std::uint64_t>(i))) aus.push_back(std::move(au->daten));
  return aus;
}

}  // namespace

TEST(Dekodierfaden, ZustandFuenfEinmalGeometrieBeiJederAenderung) {
  struct Fall {
    std::string name;
    bool anzeige_an, bereit;
  };
  for (const auto& f : std::vector<Fall>{{"Anzeige bereit", true, true},
                                         {"Anzeige nicht bereit: die Einheiten gehen trotzdem hin", true, false},
                                         {"ohne Anzeige", false, true}}) {
    SCOPED_TRACE(f.name);
    testsupport::BildhashAn hashen;
    auto senke = std::make_shared<Ereignismitschrift>();
    auto anzeige = std::make_shared<ZaehlAnzeige>();
    anzeige->bereit = f.bereit;
    auto rx = std::make_shared<GeteilteRxStats>();
    auto [sender, empfaenger] = AuSchlange::neu();
    std::size_t n = 0;
    // Slices before any parameter set decode to nothing; then 320x240, then 160x128.
    auto vorher = einheiten(320, 240, 3);
    for (std::size_t i = 1; i < vorher.size(); ++i, ++n) sender.senden(vorher[i]);
    for (auto& au : einheiten(320, 240, 10)) sender.senden(std::move(au)), ++n;
    for (auto& au : einheiten(160, 128, 10)) sender.senden(std::move(au)), ++n;
    { auto weg = std::move(sender); }
    dekodieren(DekodierAuftrag{std::move(empfaenger), senke, rx, f.anzeige_an ? anzeige : nullptr, {}});

    EXPECT_EQ(senke->zustaende, std::vector{ereignis::Zustand::bild_laeuft});
    EXPECT_EQ(senke->geometrien, (std::vector<std::pair<std::int32_t, std::int32_t>>{{320, 240}, {160, 128}}));
    EXPECT_EQ(senke->mit("EMPFANG-GEOMETRIE"),
              (std::vector<std::string>{"EMPFANG-GEOMETRIE bild=320x240", "EMPFANG-GEOMETRIE bild=160x128"}));
    EXPECT_EQ(anzeige->enqueue_aufrufe.load(), f.anzeige_an ? static_cast<int>(n) : 0);
    EXPECT_EQ(anzeige->groessen.load(), f.anzeige_an ? 2 : 0);
    // A display that never gets ready is asked again in short waits until 5 s have passed.
    if (!f.anzeige_an)
      EXPECT_EQ(anzeige->wait_ready_aufrufe.load(), 0);
    else if (f.bereit)
      EXPECT_EQ(anzeige->wait_ready_aufrufe.load(), 1);
    else
      EXPECT_GT(anzeige->wait_ready_aufrufe.load(), 1);
    EXPECT_EQ(anzeige->letzte_breite.load(), f.anzeige_an ? 160 : 0);
    std::lock_guard lock(rx->sperre);
    EXPECT_EQ(rx->werte.decoded, 20u);
    EXPECT_EQ(rx->werte.hashes.gezaehlt(), 20u);
    EXPECT_GT(rx->werte.hashes.verschiedene(), 10u);
    ASSERT_TRUE(rx->werte.erstes_bild && rx->werte.letztes_bild);
    EXPECT_LE(*rx->werte.erstes_bild, *rx->werte.letztes_bild);
  }
}

// Before the first unit the thread makes the display's decoder ready for its first pictures at the
// largest size the host sends, picture by picture while no unit waits; a unit already waiting is
// decoded at once.
TEST(Dekodierfaden, BereitetDieErstenBilderVorWennKeineEinheitWartet) {
  for (const bool wartet : {false, true}) {
    SCOPED_TRACE(wartet ? "eine Einheit wartet schon" : "die Schlange ist leer");
    auto anzeige = std::make_shared<ZaehlAnzeige>();
    auto [sender, empfaenger] = AuSchlange::neu();
    auto au = einheiten(640, 360, 5);
    if (wartet) sender.senden(au.front());
    auto faden = dekodierfaden_starten(DekodierAuftrag{std::move(empfaenger),
                                                       std::make_shared<Ereignismitschrift>(),
                                                       std::make_shared<GeteilteRxStats>(),
                                                       anzeige,
                                                       {}});
    if (!wartet)
      while (anzeige->vorbereitet.load() < kVorbereitBilder) std::this_thread::yield();
    for (std::size_t i = wartet ? 1 : 0; i < au.size(); ++i) sender.senden(au[i]);
    { auto weg = std::move(sender); }
    faden.join();
    EXPECT_EQ(anzeige->enqueue_aufrufe.load(), 5);
    EXPECT_EQ(anzeige->vorbereitet.load(), wartet ? 0 : kVorbereitBilder);
    EXPECT_EQ(anzeige->vorbereitet_vor.load(), wartet ? -1 : 0);
  }
}

TEST(AuSchlange, EndetMitDemLetztenSenderUndVerwirftOhneEmpfaenger) {
  auto [sender, empfaenger] = AuSchlange::neu();
  auto kopie = sender;
  EXPECT_TRUE(sender.senden({1}));
  { auto weg = std::move(sender); }
  EXPECT_TRUE(kopie.senden({2}));
  EXPECT_EQ(empfaenger.nehmen(), Zugriffseinheit{1});
  { auto weg = std::move(kopie); }
  EXPECT_EQ(empfaenger.nehmen(), Zugriffseinheit{2}) << "what was queued is still taken";
  EXPECT_EQ(empfaenger.nehmen(), std::nullopt);

  auto [s2, e2] = AuSchlange::neu();
  { auto weg = std::move(e2); }
  EXPECT_FALSE(s2.senden({3}));
}

// The session's end closes the queue while a track reader still holds a sender and the display has
// not got ready (the thread decodes meanwhile, it does not wait for it): the thread takes nothing
// more and can be joined.
TEST(Dekodierfaden, SchliessenBeendetDenFadenAuchVorDerAnzeige) {
  auto senke = std::make_shared<Ereignismitschrift>();
  auto anzeige = std::make_shared<ZaehlAnzeige>();
  anzeige->bereit = false;
  auto [sender, empfaenger] = AuSchlange::neu();
  const AuSchlange::Sender spurleser = sender;
  auto faden = dekodierfaden_starten(
      DekodierAuftrag{std::move(empfaenger), senke, std::make_shared<GeteilteRxStats>(), anzeige, {}});
  while (anzeige->wait_ready_aufrufe.load() == 0) std::this_thread::yield();
  for (auto& au : einheiten(320, 240, 3)) sender.senden(std::move(au));
  sender.schliessen();
  faden.join();
  EXPECT_FALSE(spurleser.senden(einheiten(320, 240, 1).front())) << "a closed queue takes nothing";
}

namespace {
// Stand-ins for units: an IDR slice is a key frame, a non-IDR slice is not.
Zugriffseinheit schluessel(std::uint8_t n) { return {0, 0, 0, 1, 0x65, n}; }
Zugriffseinheit folge(std::uint8_t n) { return {0, 0, 0, 1, 0x41, n}; }

std::vector<Zugriffseinheit> alle(AuSchlange::Empfaenger& e, AuSchlange::Sender s) {
  { auto weg = std::move(s); }
  std::vector<Zugriffseinheit> aus;
  while (auto au = e.nehmen()) aus.push_back(std::move(*au));
  return aus;
}
}  // namespace

// A bounded queue whose decoder fell behind skips to the newest key frame it holds, or drops all
// and waits for the next one, asking once for it (and again after 30 more dropped units).
TEST(AuSchlange, SpringtImRueckstandZumNeuestenSchluesselbild) {
  {
    auto [s, e] = AuSchlange::neu(3);
    for (auto au : {folge(1), schluessel(2), folge(3), schluessel(4), folge(5)}) s.senden(au);
    EXPECT_FALSE(s.keyframe_gewuenscht()) << "a key frame was at hand";
    EXPECT_EQ(s.uebersprungen(), 3u);
    EXPECT_EQ(alle(e, std::move(s)), (std::vector{schluessel(4), folge(5)}));
  }
  {
    auto [s, e] = AuSchlange::neu(2);
    for (auto au : {schluessel(1), folge(2), folge(3)}) s.senden(au);
    EXPECT_EQ(s.uebersprungen(), 3u) << "the oldest unit is the key frame: nothing newer to skip to";
    EXPECT_TRUE(s.keyframe_gewuenscht());
    EXPECT_TRUE(alle(e, std::move(s)).empty());
  }
  {
    auto [s, e] = AuSchlange::neu(2);
    for (auto au : {folge(1), folge(2), folge(3)}) s.senden(au);
    EXPECT_TRUE(s.keyframe_gewuenscht());
    EXPECT_FALSE(s.keyframe_gewuenscht()) << "asked once";
    for (std::uint8_t i = 0; i < 29; ++i) s.senden(folge(i));
    EXPECT_FALSE(s.keyframe_gewuenscht());
    s.senden(folge(30));
    EXPECT_TRUE(s.keyframe_gewuenscht()) << "asked again: the first request may be lost";
    s.senden(schluessel(7));
    s.senden(folge(8));
    EXPECT_EQ(s.uebersprungen(), 33u);
    EXPECT_EQ(alle(e, std::move(s)), (std::vector{schluessel(7), folge(8)}));
  }
  {
    auto [s, e] = AuSchlange::neu();
    for (std::uint8_t i = 0; i < 50; ++i) s.senden(folge(i));
    EXPECT_EQ(alle(e, std::move(s)).size(), 50u) << "unbounded: everything is kept";
  }
}

// With a time as well, a burst within it waits whole however long it is (up to the bound); once
// the oldest unit has waited past it while newer ones come, the decoder is behind: the queue skips
// to the newest key frame, or drops all and asks for one.
TEST(AuSchlange, EinStossWartetGanzEinAlterRueckstandNicht) {
  using namespace std::chrono_literals;
  struct Fall {
    std::string name;
    std::size_t grenze;
    std::chrono::milliseconds frist;
    std::vector<Zugriffseinheit> vorher, nachher;  // sent before and after the wait
    std::chrono::milliseconds warten;
    std::vector<Zugriffseinheit> bleiben;
    bool anfrage;
  };
  std::vector<Zugriffseinheit> stoss{schluessel(0)};
  for (std::uint8_t i = 1; i < 21; ++i) stoss.push_back(folge(i));
  const std::vector<Fall> faelle{
      {"a burst of 21 within the time", 64, 10s, stoss, {}, 0ms, stoss, false},
      {"past the time, no key frame", 64, 1ms, {folge(1), folge(2)}, {folge(3)}, 5ms, {}, true},
      {"past the time, then a key frame",
       64,
       1ms,
       {folge(1), folge(2)},
       {schluessel(3), folge(4)},
       5ms,
       {schluessel(3), folge(4)},
       false},
      {"no time: only the bound counts",
       64,
       0ms,
       {folge(1), folge(2)},
       {folge(3)},
       5ms,
       {folge(1), folge(2), folge(3)},
       false},
      {"more than the bound within the time", 8, 10s, stoss, {}, 0ms, {}, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto [s, e] = AuSchlange::neu(f.grenze, f.frist);
    for (const auto& au : f.vorher) s.senden(au);
    std::this_thread::sleep_for(f.warten);
    for (const auto& au : f.nachher) s.senden(au);
    EXPECT_EQ(s.keyframe_gewuenscht(), f.anfrage);
    EXPECT_EQ(alle(e, std::move(s)), f.bleiben);
  }
}

namespace {
// A display that decodes by itself: each unit makes a 64x48 picture whose hash is 1000 plus the
// unit's last byte; it notes which units it painted and which it only decoded. While stockt is set
// it holds the thread inside the first unit it is handed (a decoder that has fallen behind).
struct MessAnzeige : ZaehlAnzeige {
  std::mutex sperre;
  std::vector<std::uint8_t> gemalt, nur_dekodiert;
  std::atomic<bool> stockt{false};
  std::atomic<int> betreten{0};

  std::int32_t enqueue_gemessen(std::span<const std::uint8_t> au, std::optional<media::AnzeigeMessung>& m) override {
    return nehmen(au, m, gemalt);
  }
  std::int32_t dekodieren_gemessen(std::span<const std::uint8_t> au, std::optional<media::AnzeigeMessung>& m) override {
    return nehmen(au, m, nur_dekodiert);
  }

 private:
  std::int32_t nehmen(std::span<const std::uint8_t> au, std::optional<media::AnzeigeMessung>& m,
                      std::vector<std::uint8_t>& liste) {
    ++betreten;
    while (stockt.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    enqueue(au);
    m = media::AnzeigeMessung{1, 5'000'000, 1000u + au.back(), 64, 48};
    std::lock_guard lock(sperre);
    liste.push_back(au.back());
    return 0;
  }
};

std::vector<std::uint8_t> bis(std::uint8_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::uint8_t i = 0; i < n; ++i) v[i] = i;
  return v;
}
}  // namespace

// A display that decodes by itself hands out its measurements: the thread takes size and hash from
// it and decodes nothing of its own.
TEST(Dekodierfaden, NimmtDieMessungDerAnzeigeStattSelbstZuDekodieren) {
  auto senke = std::make_shared<Ereignismitschrift>();
  auto anzeige = std::make_shared<MessAnzeige>();
  auto rx = std::make_shared<GeteilteRxStats>();
  auto [sender, empfaenger] = AuSchlange::neu();
  // Not H.264 at all: a decoder of the thread's own would make no picture of these.
  for (std::uint8_t i = 0; i < 5; ++i) sender.senden({9, 9, i});
  { auto weg = std::move(sender); }
  dekodieren(DekodierAuftrag{std::move(empfaenger), senke, rx, anzeige, {}});
  EXPECT_EQ(anzeige->enqueue_aufrufe.load(), 5);
  EXPECT_EQ(senke->geometrien, (std::vector<std::pair<std::int32_t, std::int32_t>>{{64, 48}}));
  std::lock_guard lock(rx->sperre);
  EXPECT_EQ(rx->werte.decoded, 5u);
  EXPECT_EQ(rx->werte.hashes.gezaehlt(), 5u);
  EXPECT_EQ(rx->werte.hashes.verschiedene(), 5u);
}

// The pictures a repaired loss held back arrive at once, more than the six the queue once held: in
// the viewer's queue every one waits and is decoded (the later ones refer to the earlier), only the
// newest is painted, and no key frame is asked for.
TEST(Dekodierfaden, EinStossWirdGanzDekodiertUndNurDasNeuesteGemalt) {
  for (const std::uint8_t n : {1, 2, 8, 21}) {
    SCOPED_TRACE(testing::Message() << n << " units at once");
    auto anzeige = std::make_shared<MessAnzeige>();
    auto rx = std::make_shared<GeteilteRxStats>();
    auto [sender, empfaenger] = AuSchlange::neu(kViewerAuGrenze, kViewerAuFrist);
    sender.senden(schluessel(0));
    for (std::uint8_t i = 1; i < n; ++i) sender.senden(folge(i));
    EXPECT_FALSE(sender.keyframe_gewuenscht());
    EXPECT_EQ(sender.uebersprungen(), 0u);
    { auto weg = std::move(sender); }
    dekodieren(DekodierAuftrag{std::move(empfaenger), std::make_shared<Ereignismitschrift>(), rx, anzeige, {}});
    auto alle_dekodiert = anzeige->nur_dekodiert;
    alle_dekodiert.push_back(n - 1);
    EXPECT_EQ(alle_dekodiert, bis(n)) << "in order, none left out";
    EXPECT_EQ(anzeige->gemalt, std::vector<std::uint8_t>{static_cast<std::uint8_t>(n - 1)});
    std::lock_guard lock(rx->sperre);
    EXPECT_EQ(rx->werte.decoded, n);
  }
}

// A decoder that stays stuck: what arrives meanwhile is dropped (never more than the bound waits),
// a key frame is asked for, and with it the picture runs again.
TEST(Dekodierfaden, EinDecoderImRueckstandVerwirftUndFordertEinSchluesselbild) {
  struct Fall {
    std::string name;
    std::uint8_t zahl;     // units sent while the decoder is stuck
    bool ueber_die_frist;  // one more after the queue's time has passed
  };
  for (const auto& f : std::vector<Fall>{{"stuck for longer than the queue's time", 5, true},
                                         {"more units than the bound at once", kViewerAuGrenze + 20, false}}) {
    SCOPED_TRACE(f.name);
    auto anzeige = std::make_shared<MessAnzeige>();
    anzeige->stockt = true;
    auto rx = std::make_shared<GeteilteRxStats>();
    auto [sender, empfaenger] = AuSchlange::neu(kViewerAuGrenze, kViewerAuFrist);
    auto faden = dekodierfaden_starten(
        DekodierAuftrag{std::move(empfaenger), std::make_shared<Ereignismitschrift>(), rx, anzeige, {}});
    sender.senden(schluessel(0));
    while (anzeige->betreten.load() == 0) std::this_thread::yield();
    for (std::uint8_t i = 1; i <= f.zahl; ++i) sender.senden(folge(i));
    if (f.ueber_die_frist) {
      EXPECT_FALSE(sender.keyframe_gewuenscht()) << "not yet: this may be a burst";
      std::this_thread::sleep_for(kViewerAuFrist + std::chrono::milliseconds(10));
      sender.senden(folge(f.zahl + 1));
    }
    EXPECT_TRUE(sender.keyframe_gewuenscht());
    sender.senden(schluessel(200));
    sender.senden(folge(201));
    { auto weg = std::move(sender); }
    anzeige->stockt = false;
    faden.join();
    std::vector<std::uint8_t> dekodiert = anzeige->gemalt;
    dekodiert.insert(dekodiert.end(), anzeige->nur_dekodiert.begin(), anzeige->nur_dekodiert.end());
    std::sort(dekodiert.begin(), dekodiert.end());
    EXPECT_EQ(dekodiert, (std::vector<std::uint8_t>{0, 200, 201})) << "nothing of the gap, then the key frame";
    EXPECT_EQ(anzeige->gemalt.back(), 201);
  }
}
