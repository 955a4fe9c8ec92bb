#pragma once
// A test's hand on one X server: full-screen windows to paint into or to hand to a viewer, solid
// rectangles, and the screen read back on a grid or in part, so that two screens can be compared.

#include "basis/xcb.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace test {

class Bildschirm {
 public:
  explicit Bildschirm(const std::string& anzeige) : c_(xcb_connect(anzeige.c_str(), nullptr)) {
    if (!xcb_connection_has_error(c_.get())) s_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
  }
  bool da() const { return s_ != nullptr; }
  int breite() const { return s_->width_in_pixels; }
  int hoehe() const { return s_->height_in_pixels; }

  // A mapped override-redirect window over the whole screen, black.
  xcb_window_t vollbild() {
    const xcb_window_t f = xcb_generate_id(c_.get());
    const std::uint32_t werte[] = {0, 1};
    xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, f, s_->root, 0, 0, s_->width_in_pixels, s_->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      werte);
    xcb_map_window(c_.get(), f);
    sync();
    return f;
  }

  // A solid rectangle (0xRRGGBB) as a window of its own on top.
  xcb_window_t rechteck(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb) {
    const xcb_window_t f = xcb_generate_id(c_.get());
    const std::uint32_t werte[] = {rgb, 1};
    xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, f, s_->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, werte);
    xcb_map_window(c_.get(), f);
    sync();
    return f;
  }

  // Takes a window of rechteck or vollbild away again; what it covered is uncovered.
  void weg(xcb_window_t f) {
    xcb_destroy_window(c_.get(), f);
    sync();
  }

  // B, G, R of every schritt-th pixel of every schritt-th row of the screen.
  std::vector<std::array<std::uint8_t, 3>> raster(int schritt) {
    std::vector<std::array<std::uint8_t, 3>> aus;
    for (int y = 0; y < s_->height_in_pixels; y += schritt) {
      basis::XcbAntwort<xcb_get_image_reply_t> zeile(
          xcb_get_image_reply(c_.get(),
                              xcb_get_image(c_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, s_->root, 0,
                                            static_cast<std::int16_t>(y), s_->width_in_pixels, 1, ~0u),
                              nullptr));
      if (!zeile) return {};
      const std::uint8_t* p = xcb_get_image_data(zeile.get());
      for (int x = 0; x < s_->width_in_pixels; x += schritt) aus.push_back({p[4 * x], p[4 * x + 1], p[4 * x + 2]});
    }
    return aus;
  }

  // B, G, R of every pixel of a rectangle of the screen, row by row; empty when it cannot be read.
  std::vector<std::array<std::uint8_t, 3>> ausschnitt(std::int16_t x, std::int16_t y, std::uint16_t w,
                                                      std::uint16_t h) {
    basis::XcbAntwort<xcb_get_image_reply_t> bild(xcb_get_image_reply(
        c_.get(), xcb_get_image(c_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, s_->root, x, y, w, h, ~0u), nullptr));
    if (!bild || xcb_get_image_data_length(bild.get()) < 4 * w * h) return {};
    const std::uint8_t* p = xcb_get_image_data(bild.get());
    std::vector<std::array<std::uint8_t, 3>> aus;
    for (int i = 0; i < w * h; ++i) aus.push_back({p[4 * i], p[4 * i + 1], p[4 * i + 2]});
    return aus;
  }

  void sync() { std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr)); }

 private:
  basis::XcbVerbindung c_;
  xcb_screen_t* s_ = nullptr;
};

// The share (0..1) of grid points whose colours differ by more than toleranz in some channel; 1
// when the grids cannot be compared.
inline double abweichung(const std::vector<std::array<std::uint8_t, 3>>& a,
                         const std::vector<std::array<std::uint8_t, 3>>& b, int toleranz) {
  if (a.empty() || a.size() != b.size()) return 1;
  std::size_t ab = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(a[i][k]) - int(b[i][k])) > toleranz) {
        ++ab;
        break;
      }
  return double(ab) / double(a.size());
}

}  // namespace test
