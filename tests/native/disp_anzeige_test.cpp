// The display shim on a private X server: real H.264 from the encoder shim painted into test
// windows and read back, the counters and status, and what attach and detach change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <thread>

#include "anzeige/zustand.hpp"
#include "disp.h"
#include "disp_hilfen.hpp"
#include "mainqueue/mainqueue.hpp"
#include "shim_griffe.hpp"
#include "xvfb.hpp"

namespace {

using namespace disp_hilfen;

constexpr std::array<std::uint8_t, 3> kFarbe{40, 160, 220};  // B, G, R

bool farbe_nahe(const std::array<std::uint8_t, 3>& ist, const std::array<std::uint8_t, 3>& soll, int toleranz = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(ist[i]) - int(soll[i])) > toleranz) return false;
  return true;
}

struct Zahlen {
  std::uint64_t eingereiht = 0, fehler = 0, nicht_bereit = 0;
  std::int32_t status = 0;
  std::int32_t ergebnis = 0;
};
Zahlen zahlen() {
  Zahlen z;
  z.ergebnis = disp_get_stats(&z.eingereiht, &z.fehler, &z.nicht_bereit, &z.status);
  return z;
}

class DispAnzeige : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_XVFB(); }
  void TearDown() override { disp_detach_layer(); }
};

struct FensterFall {
  std::uint16_t fenster_w, fenster_h;
  int video_w, video_h;
};

void PrintTo(const FensterFall& f, std::ostream* os) {
  *os << "window " << f.fenster_w << "x" << f.fenster_h << " video " << f.video_w << "x" << f.video_h;
}

class DispAnzeigeBild : public DispAnzeige, public ::testing::WithParamInterface<FensterFall> {};

// The picture fills the fitted rectangle, the rest is black, whatever the window's own background.
TEST_P(DispAnzeigeBild, PaintsThePictureAspectFittedOnBlack) {
  const FensterFall f = GetParam();
  Fenster fenster(30, 40, f.fenster_w, f.fenster_h);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  Quelle quelle(f.video_w, f.video_h, kFarbe);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  const auto px = fenster.pixel();
  ASSERT_EQ(px.size(), std::size_t(f.fenster_w) * f.fenster_h);
  const double a = double(f.video_w) / f.video_h;
  const double bw = std::min<double>(f.fenster_w, f.fenster_h * a), bh = bw / a;
  const double links = (f.fenster_w - bw) / 2, oben = (f.fenster_h - bh) / 2;
  int bild = 0, schwarz = 0;
  for (int y = 0; y < f.fenster_h; y += 3)
    for (int x = 0; x < f.fenster_w; x += 3) {
      const bool innen = x >= links + 2 && x <= links + bw - 3 && y >= oben + 2 && y <= oben + bh - 3;
      const bool aussen = x < links - 1 || x > links + bw || y < oben - 1 || y > oben + bh;
      const auto& p = px[std::size_t(y) * f.fenster_w + std::size_t(x)];
      if (innen) {
        ASSERT_TRUE(farbe_nahe(p, kFarbe))
            << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        ++bild;
      } else if (aussen) {
        ASSERT_EQ(p, (std::array<std::uint8_t, 3>{0, 0, 0})) << x << "," << y;
        ++schwarz;
      }
    }
  EXPECT_GT(bild, 0);
  EXPECT_EQ(schwarz > 0, f.fenster_w * f.video_h != f.fenster_h * f.video_w);
  const auto z = zahlen();
  EXPECT_EQ(z.eingereiht, 1u);
  EXPECT_EQ(z.status, DISP_STATUS_ZEIGT);
}

INSTANTIATE_TEST_SUITE_P(Seitenverhaeltnisse, DispAnzeigeBild,
                         ::testing::Values(FensterFall{400, 400, 320, 180},   // bars above and below
                                           FensterFall{400, 100, 320, 180},   // bars left and right
                                           FensterFall{320, 180, 320, 180},   // exact fit
                                           FensterFall{150, 300, 176, 144},   // tall window
                                           FensterFall{1000, 200, 64, 64}));  // small picture scaled up

TEST_F(DispAnzeige, CountsGoodBrokenAndNotReadyUnits) {
  Fenster fenster(0, 0, 160, 90);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  EXPECT_EQ(zahlen().ergebnis, DISP_STATUS_UNBEKANNT);
  Quelle quelle(160, 90, kFarbe);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  ASSERT_EQ(einreihen(quelle.einheit()), 0);
  // A slice of noise decodes to nothing.
  std::vector<std::uint8_t> kaputt{0, 0, 0, 1, 0x65};
  for (int i = 0; i < 64; ++i) kaputt.push_back(std::uint8_t(0xff - i));
  EXPECT_EQ(einreihen(kaputt), -5);
  // Units without slices show nothing and count nothing.
  EXPECT_EQ(einreihen({0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80}), 0);  // SEI
  EXPECT_EQ(disp_enqueue(nullptr, 0), 0);
  EXPECT_EQ(disp_enqueue(kaputt.data(), 3), 0);
  auto z = zahlen();
  EXPECT_EQ(z.eingereiht, 2u);
  EXPECT_EQ(z.fehler, 1u);
  EXPECT_EQ(z.nicht_bereit, 0u);

  // An unmapped window is not ready; the picture still goes to it.
  Fenster versteckt(0, 0, 160, 90, false);
  ASSERT_EQ(disp_attach_layer(versteckt.als_flaeche()), 0);
  z = zahlen();
  EXPECT_EQ(z.eingereiht + z.fehler + z.nicht_bereit, 0u);  // a new surface starts from 0
  EXPECT_EQ(einreihen(quelle.einheit(true)), 0);
  z = zahlen();
  EXPECT_EQ(z.eingereiht, 1u);
  EXPECT_EQ(z.nicht_bereit, 1u);
  versteckt.zeigen();
  EXPECT_EQ(einreihen(quelle.einheit()), 0);
  EXPECT_EQ(zahlen().nicht_bereit, 1u);
  EXPECT_TRUE(farbe_nahe(versteckt.pixel()[45 * 160 + 80], kFarbe));

  // A window that went away is a failing target until the next surface comes.
  versteckt.weg();
  EXPECT_EQ(einreihen(quelle.einheit()), -6);
  z = zahlen();
  EXPECT_EQ(z.fehler, 1u);
  EXPECT_EQ(z.status, DISP_STATUS_FEHLER);
  EXPECT_EQ(z.ergebnis, DISP_STATUS_FEHLER);
}

TEST_F(DispAnzeige, ParameterSetsAreCachedAcrossUnitsAndSurfaces) {
  Fenster erstes(0, 0, 64, 64);
  ASSERT_EQ(disp_attach_layer(erstes.als_flaeche()), 0);
  Quelle quelle(64, 64, kFarbe);
  const auto key = quelle.einheit(true);
  // Parameter sets alone, then the key frame's slices alone: decoded from the cached sets.
  EXPECT_EQ(einreihen(auswahl(key, {7, 8}, true)), 0);
  EXPECT_EQ(zahlen().eingereiht, 0u);
  EXPECT_EQ(einreihen(auswahl(key, {7, 8}, false)), 0);
  EXPECT_EQ(zahlen().eingereiht, 1u);
  EXPECT_TRUE(farbe_nahe(erstes.pixel()[32 * 64 + 32], kFarbe));

  // A new surface's painter starts with a fresh decoder; the cached sets let it decode at once.
  const auto bilder = shim::disp::zustand()->bildzaehler.load();
  Fenster zweites(100, 0, 64, 64);
  ASSERT_EQ(disp_attach_layer(zweites.als_flaeche()), 0);
  EXPECT_EQ(shim::disp::zustand()->bildzaehler.load(), bilder);  // the frame counter goes on
  EXPECT_EQ(einreihen(auswahl(quelle.einheit(true), {7, 8}, false)), 0);
  EXPECT_EQ(shim::disp::zustand()->bildzaehler.load(), bilder + 1);
  EXPECT_EQ(zahlen().eingereiht, 1u);
  EXPECT_TRUE(farbe_nahe(zweites.pixel()[32 * 64 + 32], kFarbe));
}

// The measured enqueue hands out what the painter's decoder saw, so that the caller decodes
// nothing itself: the size, and the hash a separate decoder gives the same unit.
TEST_F(DispAnzeige, MeasuredEnqueueReportsTheDecodedPicture) {
  Fenster fenster(0, 0, 200, 100);
  Quelle quelle(176, 144, kFarbe);
  const auto key = quelle.einheit(true);
  DispMessung m{1, 1, 1, 1, 1};
  disp_detach_layer();
  EXPECT_EQ(disp_enqueue_measured(key.data(), std::int32_t(key.size()), &m), -1);
  EXPECT_EQ(m.decoded, 1) << "no surface: decoded and measured all the same, in the display's one decoder";
  EXPECT_EQ(m.w, 176);
  EXPECT_EQ(m.h, 144);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  ASSERT_EQ(disp_enqueue_measured(key.data(), std::int32_t(key.size()), &m), 0);
  EXPECT_EQ(m.decoded, 1);
  EXPECT_EQ(m.w, 176);
  EXPECT_EQ(m.h, 144);
  shim::VtDecoderGriff dec(vt_decoder_create(0, 0));
  std::uint64_t latenz = 0, hash = 0;
  std::int32_t decodiert = 0;
  ASSERT_EQ(vt_decoder_decode(dec.get(), key.data(), std::int32_t(key.size()), &latenz, &decodiert, &hash), 1);
  EXPECT_EQ(m.hash, hash);
  EXPECT_TRUE(farbe_nahe(fenster.pixel()[50 * 200 + 100], kFarbe));
}

// The painter learns a new window size from the server's events: the next picture fills the
// window at its new size, with the bars where the new shape puts them.
TEST_F(DispAnzeige, FollowsTheWindowsSize) {
  Fenster fenster(0, 0, 160, 90);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  Quelle quelle(160, 90, kFarbe);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  // Not whitened after the resize: the painter may repaint on the server's Expose before the next
  // picture, and a whitening behind its back would race with that. Left unpainted, x = 20 would
  // still show the old picture and x = 390 the window's white ground.
  fenster.groesse(400, 100);
  ASSERT_EQ(einreihen(quelle.einheit()), 0);
  const auto px = fenster.pixel();
  ASSERT_EQ(px.size(), 400u * 100u);
  EXPECT_TRUE(farbe_nahe(px[50 * 400 + 200], kFarbe)) << "the picture in the middle of the larger window";
  EXPECT_TRUE(farbe_nahe(px[50 * 400 + 250], kFarbe));
  EXPECT_EQ(px[50 * 400 + 20], (std::array<std::uint8_t, 3>{0, 0, 0})) << "a bar on the left";
  EXPECT_EQ(px[50 * 400 + 390], (std::array<std::uint8_t, 3>{0, 0, 0})) << "a bar on the right";
}

TEST_F(DispAnzeige, DetachingStopsThePresentation) {
  Fenster fenster(0, 0, 96, 54);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  Quelle quelle(96, 54, kFarbe);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  ASSERT_TRUE(farbe_nahe(fenster.pixel()[27 * 96 + 48], kFarbe));
  // From another thread the detach waits for the main thread, which pumps the queue meanwhile.
  std::atomic<bool> geloest{false};
  std::thread faden([&] {
    disp_detach_layer();
    geloest = true;
  });
  EXPECT_TRUE(pumpen_bis([&] { return geloest.load(); }));
  faden.join();
  fenster.weissen();
  EXPECT_EQ(einreihen(quelle.einheit(true)), -1);
  EXPECT_EQ(fenster.pixel()[27 * 96 + 48], (std::array<std::uint8_t, 3>{255, 255, 255}));
  const auto z = zahlen();
  EXPECT_EQ(z.ergebnis, -1);
  EXPECT_EQ(z.status, -1);
  EXPECT_EQ(z.eingereiht, 1u);  // counters stay until the next attach
}

// A surface can paint at once: a decoder waiting for the display goes on as soon as one is
// attached, and not at the end of its wait.
TEST_F(DispAnzeige, ReadyAsSoonAsASurfaceIsAttached) {
  disp_init();
  std::atomic<std::int32_t> ergebnis{1};
  const auto beginn = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> gewartet{};
  std::thread wartend([&] {
    ergebnis = disp_wait_ready(5000);
    gewartet = std::chrono::steady_clock::now() - beginn;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Fenster fenster(0, 0, 64, 64);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  wartend.join();
  EXPECT_EQ(ergebnis.load(), 0);
  EXPECT_LT(gewartet.load(), std::chrono::seconds(2));
  EXPECT_EQ(disp_wait_ready(0), 0);  // while it stays attached
  disp_detach_layer();
  EXPECT_EQ(disp_wait_ready(30), -2);  // and no signal is left behind for the next wait
}

TEST_F(DispAnzeige, AttachRefusesWhatItCannotPaint) {
  Fenster nur_eingabe(0, 0, 50, 50, true, true);
  EXPECT_EQ(disp_attach_layer(nullptr), -1);
  std::int32_t aus_faden = 0;
  Fenster fenster(0, 0, 50, 50);
  std::thread([&] { aus_faden = disp_attach_layer(fenster.als_flaeche()); }).join();
  EXPECT_EQ(aus_faden, -2);
  EXPECT_EQ(disp_attach_layer(reinterpret_cast<void*>(std::uintptr_t{0x7fffff0})), -4);
  EXPECT_EQ(disp_attach_layer(nur_eingabe.als_flaeche()), -5);
  EXPECT_EQ(zahlen().ergebnis, -1);  // none of them was taken
  EXPECT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
}

// What happens before any surface and before any parameter set; needs a new state.
bool frisch_pruefen() {
  bool ok = shim::disp::zustand() == nullptr;
  std::uint64_t e = 9, f = 9, n = 9;
  std::int32_t s = 9;
  ok = ok && disp_get_stats(&e, &f, &n, &s) == -1 && e == 0 && f == 0 && n == 0 && s == -1;
  ok = ok && disp_wait_ready(10) == -1;
  // The first unit makes the state: its decoder decodes with a surface or without.
  ok = ok && disp_enqueue(nullptr, 0) == -1 && shim::disp::zustand() != nullptr && disp_wait_ready(10) == -2;
  disp_init();
  ok = ok && disp_enqueue(nullptr, 0) == -1 && disp_wait_ready(10) == -2;
  Fenster fenster(0, 0, 64, 64);
  ok = ok && disp_attach_layer(fenster.als_flaeche()) == 0;
  Quelle quelle(64, 64, kFarbe);
  const auto key = quelle.einheit(true);
  ok = ok && einreihen(auswahl(key, {7, 8}, false)) == -3;  // slices, no parameter sets yet
  ok = ok && einreihen(auswahl(key, {8}, false)) == -3;     // the picture set still missing
  ok = ok && einreihen(auswahl(key, {5}, false)) == 0;      // now both are there
  ok = ok && einreihen(key) == 0;
  disp_get_stats(&e, &f, &n, &s);
  return ok && e == 1 && f == 0 && n == 0 && s == DISP_STATUS_ZEIGT;
}

// In a process of its own, so that the state is new.
TEST(DispAnzeigeFrisch, BeforeAnySurfaceAndParameterSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  REQUIRE_XVFB();
  EXPECT_EXIT(std::exit(frisch_pruefen() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
