// The standalone window: opened and served by the main thread, shows the pictures, reports input
// through the global callback, excludes the surface way, and ends on disp_stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "anzeige/zustand.hpp"
#include "disp.h"
#include "disp_hilfen.hpp"
#include "inp.h"
#include "mainqueue/mainqueue.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace disp_hilfen;

constexpr std::array<std::uint8_t, 3> kFensterFarbe{200, 60, 30};

std::atomic<int> g_druecke{0};
std::atomic<double> g_nx{-1}, g_ny{-1};

void global(std::int32_t art, double nx, double ny, std::int32_t, std::int32_t, const char*) {
  if (art != QUANDEL_EINGABE_LINKS_AB) return;
  g_nx = nx;
  g_ny = ny;
  ++g_druecke;
}

std::string titel(xcb_window_t fenster) {
  auto c = shim::xcb_raii::verbinden();
  const char name[] = "_NET_WM_NAME";
  Antwort<xcb_intern_atom_reply_t> a(
      xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 1, sizeof name - 1, name), nullptr));
  if (!a) return {};
  Antwort<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c.get(), xcb_get_property(c.get(), 0, fenster, a->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
  if (!r) return {};
  return {static_cast<const char*>(xcb_get_property_value(r.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(r.get()))};
}

// The window's life from a second thread while the main thread runs it; false on the first fault.
bool waehrend_des_laufs(const Fenster& anderes) {
  if (disp_wait_ready(5000) != 0) return false;
  double x = 0, y = 0, w = 0, h = 0;
  if (disp_content_rect(&x, &y, &w, &h) != 0 || w != 320 || h != 180) return false;
  if (x != (1920 - 320) / 2 || y != (1080 - 180) / 2) return false;  // centred on the screen
  const xcb_window_t fenster = shim::disp::zustand()->fenster;
  if (titel(fenster) != "Probe ✓") return false;
  std::int32_t angehaengt = 0;
  shim::mainqueue::ausfuehren([&] { angehaengt = disp_attach_layer(anderes.als_flaeche()); });
  if (angehaengt != -3) return false;
  Quelle quelle(640, 360, kFensterFarbe);
  if (disp_enqueue(quelle.einheit(true).data(), 0) != 0) return false;  // nothing in it
  const auto au = quelle.einheit(true);
  if (disp_enqueue(au.data(), static_cast<std::int32_t>(au.size())) != 0) return false;
  const auto px = pixel_lesen(fenster, 320, 180);
  if (px.size() != 320u * 180 || std::abs(int(px[90 * 320 + 160][0]) - kFensterFarbe[0]) > 12) return false;
  // Clicks reach the global callback; the window's own aspect maps them.
  inp_post_mouse(1, 0, 1, x + 80, y + 45);
  inp_post_mouse(2, 0, 1, x + 80, y + 45);
  testsupport::warte_bis([] { return g_druecke.load() != 0; }, 3s, 5ms);
  return g_druecke.load() == 1 && g_nx.load() == 0.25 && g_ny.load() == 0.25;
}

bool fenster_pruefen() {
  Fenster anderes(0, 0, 50, 50);
  disp_set_input_callback(&global);
  disp_set_title("Probe ✓");
  disp_stop();  // nothing runs yet: does not stop the window to come
  std::atomic<bool> ok{false};
  std::thread zweiter([&] {
    ok = waehrend_des_laufs(anderes);
    disp_stop();
  });
  const std::int32_t rc = disp_run_app(320, 180);
  zweiter.join();
  std::int32_t vom_faden = 0;
  std::thread([&] { vom_faden = disp_run_app(320, 180); }).join();
  // Afterwards the window is gone, and the surface way stays closed.
  double w = 0;
  return ok && rc == 0 && vom_faden == -2 && disp_wait_ready(10) == -2 &&
         disp_content_rect(nullptr, nullptr, &w, nullptr) == -1 && disp_attach_layer(anderes.als_flaeche()) == -3 &&
         disp_enqueue(nullptr, 0) == -1;
}

TEST(DispFenster, RunsShowsReportsAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  REQUIRE_XVFB();
  EXPECT_EXIT(std::exit(fenster_pruefen() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
