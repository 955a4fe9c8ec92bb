// The display's picture way: real H.264 of a four-colour picture decoded and kept for an
// application that paints it itself; what it hands out into the caller's buffer or lends, the
// numbers and the callback, and that a detach silences the callback even while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "disp.h"
#include "disp_hilfen.hpp"
#include "xvfb.hpp"

namespace {

using namespace disp_hilfen;
using Farbe = std::array<std::uint8_t, 3>;  // B, G, R

// Top left, top right, bottom left, bottom right.
constexpr std::array<Farbe, 4> kViertel{Farbe{40, 40, 220}, Farbe{60, 200, 40}, Farbe{220, 80, 40},
                                        Farbe{40, 210, 230}};

Quelle vierfarbig(int w, int h) {
  return Quelle(w, h, [w, h](int x, int y) { return kViertel[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; });
}

// B, G, R at bgr near the colour.
bool bgr_nahe(const std::uint8_t* bgr, const Farbe& soll, int toleranz = 16) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(bgr[i]) - int(soll[i])) > toleranz) return false;
  return true;
}

// Every callback, as the application would get the pictures: it keeps the newest one handed to it
// and gives the one before back.
struct Mitschrift {
  struct Ruf {
    std::uint64_t folge;
    std::int32_t w, h;
    bool operator==(const Ruf&) const = default;
  };
  std::mutex mu;
  std::vector<Ruf> rufe;
  std::vector<std::uint8_t> letztes;  // a copy of the newest picture handed over, rows 4 * w apart
  void* griff = nullptr;
  std::int32_t falsche_zeilen = 0;
  ~Mitschrift() { disp_return_picture(griff); }
  static void rueckruf(void* ctx, std::uint64_t folge, std::int32_t w, std::int32_t h, const std::uint8_t* pixel,
                       std::int32_t zeile, void* griff, std::uint64_t, const std::int32_t*, std::int32_t) {
    auto* m = static_cast<Mitschrift*>(ctx);
    std::lock_guard lock(m->mu);
    m->rufe.push_back({folge, w, h});
    if (pixel == nullptr || zeile != 4 * w) ++m->falsche_zeilen;
    if (pixel != nullptr) m->letztes.assign(pixel, pixel + std::size_t(zeile) * std::size_t(h));
    disp_return_picture(std::exchange(m->griff, griff));
  }
  std::vector<Ruf> alle() {
    std::lock_guard lock(mu);
    return rufe;
  }
};

class DispBildweg : public ::testing::Test {
 protected:
  void TearDown() override { disp_detach_layer(); }
};

struct Groesse {
  int w, h;
};
void PrintTo(const Groesse& g, std::ostream* os) { *os << g.w << "x" << g.h; }

class DispBildGroessen : public DispBildweg, public ::testing::WithParamInterface<Groesse> {};

// The picture comes out as it went in, numbered, with one callback each; the caller sees it once.
TEST_P(DispBildGroessen, KeepsTheNewestPictureForTheApplication) {
  const int w = GetParam().w, h = GetParam().h;
  Mitschrift mit;
  ASSERT_EQ(disp_attach_picture(&Mitschrift::rueckruf, &mit), 0);
  Quelle quelle = vierfarbig(w, h);
  DispMessung m{};
  const auto key = quelle.einheit(true);
  ASSERT_EQ(disp_enqueue_measured(key.data(), std::int32_t(key.size()), &m), 0);
  // The session engine still gets the measurements it reports the size from.
  EXPECT_EQ(m.decoded, 1);
  EXPECT_EQ(m.w, w);
  EXPECT_EQ(m.h, h);
  auto rufe = mit.alle();
  ASSERT_EQ(rufe.size(), 1u);
  const std::uint64_t erste = rufe[0].folge;
  EXPECT_GE(erste, 1u);
  EXPECT_EQ(rufe[0], (Mitschrift::Ruf{erste, w, h}));

  std::vector<std::uint8_t> puffer(std::size_t(w) * std::size_t(h) * 4);
  DispBild b{};
  ASSERT_EQ(disp_take_picture(0, puffer.data(), puffer.size(), w, h, w * 4, &b), 1);
  EXPECT_EQ(b.folge, erste);
  EXPECT_EQ(b.w, w);
  EXPECT_EQ(b.h, h);
  const auto pixel = [&](int x, int y) {
    return puffer.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
  };
  EXPECT_TRUE(bgr_nahe(pixel(w / 4, h / 4), kViertel[0]));
  EXPECT_TRUE(bgr_nahe(pixel(3 * w / 4, h / 4), kViertel[1]));
  EXPECT_TRUE(bgr_nahe(pixel(w / 4, 3 * h / 4), kViertel[2]));
  EXPECT_TRUE(bgr_nahe(pixel(3 * w / 4, 3 * h / 4), kViertel[3]));
  EXPECT_EQ(pixel(w / 2, h / 2)[3], 255) << "opaque";
  EXPECT_EQ(mit.letztes, puffer) << "the callback is handed the picture kept";
  EXPECT_EQ(mit.falsche_zeilen, 0);
  // Nothing newer: nothing copied, the cheap question of a caller that polls.
  EXPECT_EQ(disp_take_picture(erste, nullptr, 0, 0, 0, 0, &b), 0);
  EXPECT_EQ(b.folge, erste);

  ASSERT_EQ(einreihen(quelle.einheit()), 0);
  rufe = mit.alle();
  ASSERT_EQ(rufe.size(), 2u);
  EXPECT_EQ(rufe[1], (Mitschrift::Ruf{erste + 1, w, h}));
  EXPECT_EQ(disp_take_picture(erste, puffer.data(), puffer.size(), w, h, w * 4, &b), 1);
  EXPECT_EQ(b.folge, erste + 1);
  // A picture that a newer one replaces at once (a burst) is decoded and measured, not kept: the
  // application hears of nothing and keeps the picture before.
  const auto zwischen = quelle.einheit();
  ASSERT_EQ(disp_decode_measured(zwischen.data(), std::int32_t(zwischen.size()), &m), 0);
  EXPECT_EQ(m.decoded, 1);
  EXPECT_EQ(m.w, w);
  EXPECT_EQ(mit.alle().size(), 2u);
  EXPECT_EQ(disp_take_picture(erste + 1, nullptr, 0, 0, 0, 0, &b), 0);
  std::uint64_t eingereiht = 0;
  std::int32_t status = 0;
  disp_get_stats(&eingereiht, nullptr, nullptr, &status);
  EXPECT_EQ(eingereiht, 3u);
  EXPECT_EQ(status, DISP_STATUS_ZEIGT);
}

INSTANTIATE_TEST_SUITE_P(Bildgroessen, DispBildGroessen,
                         ::testing::Values(Groesse{320, 180}, Groesse{176, 144}, Groesse{64, 64}));

// The display's one decoder decodes without a surface too: the caller learns the pictures, and a
// surface attached mid-stream gets the next picture that builds on the key frame before it, with
// no key frame of its own.
TEST_F(DispBildweg, DecodesWithoutASurfaceAndASurfaceGoesOnWithTheStream) {
  constexpr int w = 128, h = 72;
  Quelle quelle = vierfarbig(w, h);
  DispMessung m{};
  for (const bool key : {true, false}) {
    const auto au = quelle.einheit(key);
    EXPECT_EQ(disp_enqueue_measured(au.data(), std::int32_t(au.size()), &m), -1) << "no target";
    EXPECT_EQ(m.decoded, 1);
    EXPECT_EQ(m.w, w);
    EXPECT_EQ(m.h, h);
  }
  Mitschrift mit;
  ASSERT_EQ(disp_attach_picture(&Mitschrift::rueckruf, &mit), 0);
  const auto weiter = quelle.einheit();
  ASSERT_EQ(disp_enqueue_measured(weiter.data(), std::int32_t(weiter.size()), &m), 0);
  EXPECT_EQ(m.decoded, 1);
  ASSERT_EQ(mit.alle().size(), 1u);
  std::lock_guard lock(mit.mu);
  ASSERT_EQ(mit.letztes.size(), std::size_t(w) * h * 4);
  EXPECT_TRUE(bgr_nahe(mit.letztes.data() + 4 * (w / 4) + std::size_t(w) * 4 * (h / 4), kViertel[0]));
  EXPECT_TRUE(bgr_nahe(mit.letztes.data() + 4 * (3 * w / 4) + std::size_t(w) * 4 * (3 * h / 4), kViertel[3]));
}

// The pictures made ready ahead are the ones the display's decoder decodes into: the first pictures
// of a stream, smaller than prepared, make no buffer of their own; the surface shows them right.
TEST_F(DispBildweg, PreparedPicturesServeTheFirstPictures) {
  EXPECT_EQ(disp_prepare(1920, 1080, 0), 0);
  for (std::int32_t n = 1; n <= 3; ++n) ASSERT_EQ(disp_prepare(1920, 1080, n), n);
  const std::uint64_t angelegt = disp_pictures_made();
  EXPECT_GE(angelegt, 3u);
  Mitschrift mit;
  ASSERT_EQ(disp_attach_picture(&Mitschrift::rueckruf, &mit), 0);
  constexpr int w = 320, h = 180;
  Quelle quelle = vierfarbig(w, h);
  DispMessung m{};
  for (int i = 0; i < 6; ++i) {
    const auto au = quelle.einheit(i == 0);
    ASSERT_EQ(disp_enqueue_measured(au.data(), std::int32_t(au.size()), &m), 0) << i;
    EXPECT_EQ(m.decoded, 1);
  }
  EXPECT_EQ(disp_pictures_made(), angelegt);
  std::lock_guard lock(mit.mu);
  ASSERT_EQ(mit.letztes.size(), std::size_t(w) * h * 4);
  EXPECT_TRUE(bgr_nahe(mit.letztes.data() + 4 * (w / 4) + std::size_t(w) * 4 * (h / 4), kViertel[0]));
  EXPECT_TRUE(bgr_nahe(mit.letztes.data() + 4 * (3 * w / 4) + std::size_t(w) * 4 * (3 * h / 4), kViertel[3]));
}

// A buffer that does not fit is refused whole: not a byte of it is written, and the caller learns
// the size to make it. A longer row keeps its padding.
TEST_F(DispBildweg, TakingChecksTheCallersBuffer) {
  constexpr int w = 96, h = 64;
  constexpr std::uint8_t kLeer = 0xab;
  DispBild b{7, 7, 7};
  EXPECT_EQ(disp_take_picture(0, nullptr, 0, 0, 0, 0, &b), -1);
  EXPECT_EQ(b.folge + std::uint64_t(b.w) + std::uint64_t(b.h), 0u) << "no picture way: zeros";
  ASSERT_EQ(disp_attach_picture(nullptr, nullptr), 0);  // no callback: a caller that only polls
  EXPECT_EQ(disp_take_picture(0, nullptr, 0, 0, 0, 0, &b), -1) << "no picture yet";
  Quelle quelle = vierfarbig(w, h);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);

  struct Fall {
    const char* name;
    std::size_t laenge;
    int w, h, zeile;
    bool ohne_puffer = false;
  };
  const std::size_t genau = std::size_t(w) * h * 4;
  const std::vector<Fall> faelle{
      {"kein Puffer", genau, w, h, w * 4, true},
      {"zu schmal", genau, w - 1, h, w * 4},
      {"zu niedrig", genau, w, h - 1, w * 4},
      {"zu breit", genau + 400, w + 1, h, (w + 1) * 4},
      {"Zeile kuerzer als das Bild", genau, w, h, w * 4 - 4},
      {"negative Zeile", genau, w, h, -w * 4},
      {"ein Byte zu kurz", genau - 1, w, h, w * 4},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::vector<std::uint8_t> puffer(genau + 400, kLeer);
    b = {};
    EXPECT_EQ(disp_take_picture(0, f.ohne_puffer ? nullptr : puffer.data(), f.laenge, f.w, f.h, f.zeile, &b), -2);
    EXPECT_EQ(b.w, w);
    EXPECT_EQ(b.h, h);
    EXPECT_GE(b.folge, 1u);
    EXPECT_EQ(std::count(puffer.begin(), puffer.end(), kLeer), std::ptrdiff_t(puffer.size()));
  }

  // Rows 8 bytes longer than the picture's, and the last row only as long as the picture.
  const int zeile = w * 4 + 8;
  std::vector<std::uint8_t> puffer(std::size_t(zeile) * (h - 1) + std::size_t(w) * 4 + 16, kLeer);
  ASSERT_EQ(disp_take_picture(0, puffer.data(), puffer.size() - 16, w, h, zeile, &b), 1);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* reihe = puffer.data() + std::size_t(y) * std::size_t(zeile);
    ASSERT_TRUE(bgr_nahe(reihe + 4 * (w / 4), kViertel[y < h / 2 ? 0 : 2], 40)) << "row " << y;
    ASSERT_TRUE(bgr_nahe(reihe + 4 * (3 * w / 4), kViertel[y < h / 2 ? 1 : 3], 40)) << "row " << y;
    if (y + 1 < h) {
      ASSERT_EQ(std::count(reihe + w * 4, reihe + zeile, kLeer), 8) << "padding of row " << y;
    }
  }
  EXPECT_EQ(std::count(puffer.end() - 16, puffer.end(), kLeer), 16);
}

// A lent picture is the application's until it gives it back: newer pictures are kept in other
// buffers, and it stays as it was, also once the picture way is let go. The newest can be lent
// beside it; nothing newer lends nothing.
TEST_F(DispBildweg, ALentPictureStaysAsItWasUntilItComesBack) {
  constexpr int w = 96, h = 64;
  const std::uint8_t* pixel = nullptr;
  std::int32_t zeile = 0;
  void* griff = nullptr;
  DispBild b{};
  EXPECT_EQ(disp_lend_picture(0, &pixel, &zeile, &griff, &b), -1) << "no picture way";
  ASSERT_EQ(disp_attach_picture(nullptr, nullptr), 0);
  EXPECT_EQ(disp_lend_picture(0, &pixel, &zeile, &griff, &b), -1) << "no picture yet";
  Quelle quelle = vierfarbig(w, h);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  ASSERT_EQ(disp_lend_picture(0, &pixel, &zeile, &griff, &b), 1);
  ASSERT_NE(pixel, nullptr);
  EXPECT_EQ(zeile, w * 4);
  EXPECT_EQ(b.w, w);
  EXPECT_EQ(b.h, h);
  const std::uint64_t erste = b.folge;
  const std::vector<std::uint8_t> damals(pixel, pixel + std::size_t(zeile) * h);
  EXPECT_TRUE(bgr_nahe(pixel + 4 * (w / 4), kViertel[0]));
  EXPECT_EQ(disp_lend_picture(erste, &pixel, &zeile, &griff, &b), 0) << "nothing newer";
  const std::uint8_t* erstes = pixel;
  void* erster_griff = griff;

  // Newer pictures of another colour, while the first is lent: the newest of them lent beside it.
  Quelle grau(w, h, Farbe{128, 128, 128});
  ASSERT_EQ(einreihen(grau.einheit(true)), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(einreihen(grau.einheit()), 0);
  const std::uint8_t* neues = nullptr;
  void* neuer_griff = nullptr;
  ASSERT_EQ(disp_lend_picture(erste, &neues, &zeile, &neuer_griff, &b), 1);
  EXPECT_EQ(b.folge, erste + 4);
  EXPECT_NE(neues, erstes);
  EXPECT_TRUE(bgr_nahe(neues + std::size_t(zeile) * (h / 2) + 4 * (w / 2), Farbe{128, 128, 128}));
  EXPECT_TRUE(std::equal(damals.begin(), damals.end(), erstes)) << "the lent picture was written";

  disp_detach_layer();
  EXPECT_TRUE(std::equal(damals.begin(), damals.end(), erstes)) << "gone with the picture way";
  EXPECT_TRUE(bgr_nahe(neues + std::size_t(zeile) * (h / 2) + 4 * (w / 2), Farbe{128, 128, 128}));
  disp_return_picture(erster_griff);
  disp_return_picture(neuer_griff);
  disp_return_picture(nullptr);
}

// With the application's area named, pictures come fitted into it, aspect kept, so that the
// application paints them as they are; a 0 x 0 area gives them their own size again. A new area
// makes the last picture again at once (a still screen sends no other), and the next one comes at
// the same size. The colours stay in their quarters through the scaling.
TEST_F(DispBildweg, PicturesComeFittedIntoTheApplicationsArea) {
  constexpr int w = 320, h = 180;
  EXPECT_EQ(disp_picture_area(640, 360), -1) << "no picture way";
  Mitschrift mit;
  ASSERT_EQ(disp_attach_picture(&Mitschrift::rueckruf, &mit), 0);
  Quelle quelle = vierfarbig(w, h);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  struct Fall {
    int flaeche_w, flaeche_h, bild_w, bild_h;
  };
  const std::vector<Fall> faelle{
      {640, 360, 640, 360},  // larger, same aspect
      {160, 90, 160, 90},    // smaller
      {500, 500, 500, 281},  // bars above and below
      {900, 200, 355, 200},  // bars left and right
      {0, 0, w, h},          // none named: its own size
  };
  std::uint64_t seit = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(::testing::Message() << f.flaeche_w << "x" << f.flaeche_h);
    const auto rufe_vorher = mit.alle().size();
    ASSERT_EQ(disp_picture_area(f.flaeche_w, f.flaeche_h), 0);
    for (const bool nachgereicht : {false, true}) {
      SCOPED_TRACE(nachgereicht ? "next picture" : "last picture made again");
      if (nachgereicht) {
        ASSERT_EQ(einreihen(quelle.einheit()), 0);
      }
      const auto rufe = mit.alle();
      ASSERT_EQ(rufe.size(), rufe_vorher + (nachgereicht ? 2 : 1));
      EXPECT_EQ(rufe.back().w, f.bild_w);
      EXPECT_EQ(rufe.back().h, f.bild_h);
      std::vector<std::uint8_t> puffer(std::size_t(f.bild_w) * std::size_t(f.bild_h) * 4);
      DispBild b{};
      ASSERT_EQ(disp_take_picture(seit, puffer.data(), puffer.size(), f.bild_w, f.bild_h, f.bild_w * 4, &b), 1);
      seit = b.folge;
      const auto pixel = [&](int x, int y) {
        return puffer.data() + (std::size_t(y) * std::size_t(f.bild_w) + std::size_t(x)) * 4;
      };
      EXPECT_TRUE(bgr_nahe(pixel(f.bild_w / 4, f.bild_h / 4), kViertel[0], 40));
      EXPECT_TRUE(bgr_nahe(pixel(3 * f.bild_w / 4, f.bild_h / 4), kViertel[1], 40));
      EXPECT_TRUE(bgr_nahe(pixel(f.bild_w / 4, 3 * f.bild_h / 4), kViertel[2], 40));
      EXPECT_TRUE(bgr_nahe(pixel(3 * f.bild_w / 4, 3 * f.bild_h / 4), kViertel[3], 40));
    }
  }
  // Naming the same area again makes nothing.
  const auto rufe = mit.alle().size();
  ASSERT_EQ(disp_picture_area(0, 0), 0);
  EXPECT_EQ(mit.alle().size(), rufe);
}

// The detach returns only once a callback that is running has ended, and none comes after it: an
// application may free the callback's context as soon as the detach returned.
TEST_F(DispBildweg, DetachWaitsForARunningCallbackAndSilencesIt) {
  struct Langsam {
    std::atomic<bool> drin{false}, fertig{false};
    std::atomic<int> rufe{0};
    static void rueckruf(void* ctx, std::uint64_t, std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t,
                         void* griff, std::uint64_t, const std::int32_t*, std::int32_t) {
      disp_return_picture(griff);
      auto* l = static_cast<Langsam*>(ctx);
      ++l->rufe;
      l->drin = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      l->fertig = true;
    }
  } langsam;
  ASSERT_EQ(disp_attach_picture(&Langsam::rueckruf, &langsam), 0);
  Quelle quelle = vierfarbig(64, 64);
  const auto key = quelle.einheit(true);
  std::thread dekodierer([&] { einreihen(key); });
  ASSERT_TRUE(testsupport::warte_bis([&] { return langsam.drin.load(); }, std::chrono::milliseconds(5000)));
  disp_detach_layer();
  EXPECT_TRUE(langsam.fertig.load()) << "the detach returned while the callback still ran";
  dekodierer.join();
  EXPECT_EQ(einreihen(quelle.einheit(true)), -1);
  EXPECT_EQ(langsam.rufe.load(), 1);
  EXPECT_EQ(disp_take_picture(0, nullptr, 0, 0, 0, 0, nullptr), -1);
}

// The two forms of the surface replace each other; picture numbers never repeat across them.
TEST_F(DispBildweg, AnXWindowAndThePictureWayReplaceEachOther) {
  REQUIRE_XVFB();
  Mitschrift mit;
  ASSERT_EQ(disp_attach_picture(&Mitschrift::rueckruf, &mit), 0);
  Quelle quelle = vierfarbig(64, 64);
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  ASSERT_EQ(mit.alle().size(), 1u);
  const std::uint64_t erste = mit.alle()[0].folge;

  Fenster fenster(0, 0, 64, 64);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  EXPECT_EQ(disp_take_picture(0, nullptr, 0, 0, 0, 0, nullptr), -1) << "the picture way went with its surface";
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  EXPECT_EQ(mit.alle().size(), 1u) << "no callback once an X window took over";
  EXPECT_TRUE(bgr_nahe(fenster.pixel()[16 * 64 + 16].data(), kViertel[0]));

  ASSERT_EQ(disp_attach_picture(&Mitschrift::rueckruf, &mit), 0);
  std::uint64_t eingereiht = 9;
  disp_get_stats(&eingereiht, nullptr, nullptr, nullptr);
  EXPECT_EQ(eingereiht, 0u) << "a new surface counts from 0";
  ASSERT_EQ(einreihen(quelle.einheit(true)), 0);
  ASSERT_EQ(mit.alle().size(), 2u);
  EXPECT_GT(mit.alle()[1].folge, erste);
}

}  // namespace
