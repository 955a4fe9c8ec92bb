// The core's display layer: the fitting rule, the way errors, and the typed calls over the shim.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basis/xcb.hpp"
#include "disp.h"
#include "inp.h"
#include "pb.h"
#include "quandel/media.hpp"
#include "quandel/media/anzeige.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace quandel::media;
using anzeige_betrieb::Rechteck;

struct RechteckFall {
  std::uint32_t fw, fh, vw, vh;
  Rechteck soll;
};

TEST(AnzeigeBetrieb, FallbackRectangleFitsAndCentres) {
  const RechteckFall faelle[] = {
      {100, 100, 16, 9, {0, 22, 100, 56}},    // bars above and below
      {400, 100, 16, 9, {111, 0, 178, 100}},  // bars left and right
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      {5, 2, 1, 1, {2, 0, 2, 2}},  // a half pixel of margin rounds away from zero
      {3, 1, 1, 1, {1, 0, 1, 1}},
      {0, 0, 0, 9, {0, 0, 1, 1}},  // no picture size yet
      {100, 100, 16, 0, {0, 0, 1, 1}},
      {0, 0, 16, 9, {0, 0, 1, 1}},         // an empty surface counts as 1 x 1
      {1, 1000, 1000, 1, {0, 500, 1, 1}},  // at least one pixel high
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(testing::Message() << f.fw << "x" << f.fh << " video " << f.vw << "x" << f.vh);
    const auto r = anzeige_betrieb::rueckfall_rechteck(f.fw, f.fh, f.vw, f.vh);
    EXPECT_EQ(r, f.soll) << r.x << " " << r.y << " " << r.w << " " << r.h;
  }
  EXPECT_EQ(anzeige_betrieb::flaechenmasse(0, 0), (anzeige_betrieb::Masse{1, 1}));
  EXPECT_EQ(anzeige_betrieb::flaechenmasse(640, 0), (anzeige_betrieb::Masse{640, 1}));
  EXPECT_EQ(anzeige_betrieb::flaechenmasse(640, 360), (anzeige_betrieb::Masse{640, 360}));
}

TEST(AnzeigeBetrieb, WayErrorsNameTheOtherWay) {
  EXPECT_EQ(anzeige_betrieb::text(anzeige_betrieb::WegFehler::fenster_steht),
            "Es steht bereits ein Anzeige-Fenster — beide Betriebswege schließen sich aus");
  EXPECT_EQ(anzeige_betrieb::text(anzeige_betrieb::WegFehler::flaeche_uebernommen),
            "Es ist bereits eine Anzeige-Fläche übernommen — beide Betriebswege schließen sich aus");
}

// Without any surface: nothing to show, nothing to wait for; from a process of its own, where the
// display has no state yet.
bool ohne_flaeche_pruefen() {
  bool ok = !macos::Display::typed_text(8) && !macos::Display::wait_ready(10) && !macos::Display::content_rect();
  ok = ok && macos::Display::stats() == macos::AnzeigeZahlen{0, 0, 0, -1};
  ok = ok && !display_attach_layer(nullptr) && macos::Display::input_events() == 0;
  const std::vector<std::uint8_t> au{0, 0, 0, 1, 0x65, 0x88};
  macos::Display::init();
  const auto r = macos::Display::enqueue(au);
  ok = ok && !r && r.error().ursache == "code=-1";
  ok = ok && macos::Display::typed_text(8) == std::string() && !macos::Display::wait_ready(10);
  ok = ok && macos::Display::maus_up_zaehler() == std::pair<std::uint64_t, std::uint64_t>{0, 0};
  display_detach_layer();  // nothing attached: nothing happens
  return ok;
}

TEST(AnzeigeDisplay, WithoutASurface) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ohne_flaeche_pruefen() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

struct Gehoert {
  std::int32_t kind, i1, i2;
  std::string text;
  double nx, ny;
};
std::vector<Gehoert> g_gehoert;

// Keys typed into a view without a callback of its own reach the core's callback in its shape,
// and the typed text comes back as text.
TEST(AnzeigeDisplay, InputCallbackAndTypedTextInTheCoresShape) {
  REQUIRE_XVFB();
  basis::XcbVerbindung c(xcb_connect(nullptr, nullptr));
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  const xcb_window_t fenster = xcb_generate_id(c.get());
  xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, fenster, s->root, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, 0, nullptr);
  xcb_map_window(c.get(), fenster);
  free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));

  macos::Display::set_input_callback(
      [](std::int32_t kind, std::int32_t i1, std::int32_t i2, std::string text, double nx, double ny) {
        g_gehoert.push_back({kind, i1, i2, text, nx, ny});
      });
  ZelInputView* view = disp_make_input_view(nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(disp_input_view_place(view, fenster), 0);
  macos::Display::reset_typed_text();
  const std::u16string text = u"ä";
  inp_post_key(reinterpret_cast<const std::uint16_t*>(text.data()), 1, 0, 1, 0);
  inp_post_key(reinterpret_cast<const std::uint16_t*>(text.data()), 1, 0, 0, 0);
  testsupport::warte_bis([] { return g_gehoert.size() >= 2; }, std::chrono::seconds(3),
                         [] { pb_mainqueue_pumpen(0.01); });
  ASSERT_EQ(g_gehoert.size(), 2u);
  EXPECT_EQ(g_gehoert[0].kind, QUANDEL_EINGABE_TASTE_AB);
  EXPECT_EQ(g_gehoert[0].i1, -1);
  EXPECT_EQ(g_gehoert[0].i2, 0);
  EXPECT_EQ(g_gehoert[0].text, "ä");
  EXPECT_EQ(g_gehoert[1].kind, QUANDEL_EINGABE_TASTE_AUF);
  EXPECT_EQ(macos::Display::typed_text(1), "ä");
  EXPECT_EQ(macos::Display::typed_text(0), "");  // room for nothing but the NUL
  EXPECT_EQ(macos::Display::input_events(), 2u);
  macos::Display::reset_typed_text();
  EXPECT_EQ(macos::Display::typed_text(4), "");
  macos::Display::set_input_callback(nullptr);
  disp_free_input_view(view);
}

}  // namespace
