#pragma once
// Something that moves on the test's X server (DISPLAY): a window whose colour changes every
// 50 ms while the object lives, so that a host whose capture sends only changes keeps sending.

#include "basis/xcb.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>

namespace test {

class Bewegung {
 public:
  Bewegung(std::int16_t x = 200, std::int16_t y = 200, std::uint16_t w = 320, std::uint16_t h = 180)
      : faden_([x, y, w, h](std::stop_token halt) { laufen(halt, x, y, w, h); }) {}

 private:
  static void laufen(const std::stop_token& halt, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
    basis::XcbVerbindung c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get())) return;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const xcb_window_t f = xcb_generate_id(c.get());
    const std::uint32_t werte[] = {0, 1};
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, f, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, werte);
    xcb_map_window(c.get(), f);
    for (std::uint32_t n = 0; !halt.stop_requested(); ++n) {
      const std::uint32_t farbe = (n * 0x3f1d27u) & 0xffffffu;
      xcb_change_window_attributes(c.get(), f, XCB_CW_BACK_PIXEL, &farbe);
      xcb_clear_area(c.get(), 0, f, 0, 0, 0, 0);
      xcb_flush(c.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::jthread faden_;
};

}  // namespace test
