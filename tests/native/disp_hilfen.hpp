#pragma once
// What the display tests share: windows of the test's own on the private X server, reading their
// pixels back, solid-colour H.264 from the encoder shim handed to the display, and pumping the main
// queue until a condition holds.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bild/einzelbild.hpp"
#include "disp.h"
#include "nal.h"
#include "pb.h"
#include "shim_griffe.hpp"
#include "verbindung/xcb_raii.hpp"
#include "vt_encoder.h"
#include "warten.hpp"

namespace disp_hilfen {

using namespace std::chrono_literals;
using shim::xcb_raii::Antwort;

// Pumps the main queue (the test runs on the process's main thread) until done() or the limit.
template <class Fertig>
bool pumpen_bis(const Fertig& done, std::chrono::milliseconds grenze = 3000ms) {
  return testsupport::warte_bis([&]() -> bool { return done(); }, grenze, [] { pb_mainqueue_pumpen(0.005); });
}

// B, G, R of every pixel of a window, row by row; empty when it cannot be read.
inline std::vector<std::array<std::uint8_t, 3>> pixel_lesen(xcb_window_t fenster, std::uint16_t w, std::uint16_t h) {
  std::vector<std::array<std::uint8_t, 3>> out;
  auto c = shim::xcb_raii::verbinden();
  if (!c) return out;
  Antwort<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, fenster, 0, 0, w, h, ~0u), nullptr));
  if (!r) return out;
  const std::uint8_t* d = xcb_get_image_data(r.get());
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) out.push_back({d[4 * i], d[4 * i + 1], d[4 * i + 2]});
  return out;
}

// A window of the test's own connection; destroyed with its holder.
class Fenster {
 public:
  // An input-output window (white background) or an input-only one, at (x, y) on the root.
  Fenster(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, bool abbilden = true,
          bool nur_eingabe = false)
      : c_(shim::xcb_raii::verbinden(&nr_)), w_(w), h_(h) {
    // Without a server the test fails with this, rather than the binary crashing for every test after it.
    if (!c_) throw std::runtime_error("no X server at DISPLAY for the test window");
    xcb_screen_t* s = shim::xcb_raii::bildschirm(c_.get(), nr_);
    id_ = xcb_generate_id(c_.get());
    const std::uint32_t weiss = s->white_pixel;
    if (nur_eingabe)
      xcb_create_window(c_.get(), 0, id_, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                        nullptr);
    else
      xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, id_, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        s->root_visual, XCB_CW_BACK_PIXEL, &weiss);
    if (abbilden) zeigen();
    xcb_flush(c_.get());
  }
  ~Fenster() { weg(); }

  xcb_window_t id() const { return id_; }
  void* als_flaeche() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id_)); }

  void zeigen() {
    xcb_map_window(c_.get(), id_);
    // Viewable once the server answered (no window manager sits in between).
    Antwort<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
  }
  void weg() {
    if (id_ == XCB_NONE) return;
    xcb_destroy_window(c_.get(), id_);
    Antwort<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    id_ = XCB_NONE;
  }
  // Paints the whole window white again.
  void weissen() {
    xcb_clear_area(c_.get(), 0, id_, 0, 0, 0, 0);
    Antwort<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
  }

  // A new size, as a user dragging the window's corner gives it.
  void groesse(std::uint16_t w, std::uint16_t h) {
    const std::uint32_t masse[] = {w, h};
    xcb_configure_window(c_.get(), id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, masse);
    Antwort<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    w_ = w, h_ = h;
  }

  std::vector<std::array<std::uint8_t, 3>> pixel() const { return pixel_lesen(id_, w_, h_); }

  std::uint16_t breite() const { return w_; }
  std::uint16_t hoehe() const { return h_; }

 private:
  int nr_ = 0;
  shim::xcb_raii::Verbindung c_;
  xcb_window_t id_ = XCB_NONE;
  std::uint16_t w_, h_;
};

// A picture encoded by the encoder shim, unit by unit: one colour, or B, G, R per pixel.
class Quelle {
 public:
  Quelle(int w, int h, std::array<std::uint8_t, 3> bgr) : Quelle(w, h, [bgr](int, int) { return bgr; }) {}
  Quelle(int w, int h, const std::function<std::array<std::uint8_t, 3>(int x, int y)>& farbe)
      : enc_(vt_encoder_create(w, h, 30, 2000, 0)) {
    frame_ = shim::bild_anlegen(w, h, SCK_FORMAT_BGRA);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto bgr = farbe(x, y);
        std::uint8_t* p = frame_->daten() + std::size_t(y) * std::size_t(frame_->schritt) + 4 * std::size_t(x);
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
        p[3] = 255;
      }
  }
  // The next access unit; a key frame (with its parameter sets) when asked for.
  std::vector<std::uint8_t> einheit(bool key = false) {
    if (key) vt_encoder_request_keyframe(enc_.get());
    std::uint8_t* data = nullptr;
    std::int32_t len = 0, k = 0;
    std::uint64_t ts = 0;
    EXPECT_EQ(vt_encoder_encode_pixelbuffer(enc_.get(), frame_.get(), n_++, &ts, &data, &len, &k), VT_ENC_OK);
    return {data, data + len};
  }

 private:
  shim::VtEncoderGriff enc_;
  std::unique_ptr<SckFrame> frame_;
  std::uint64_t n_ = 0;
};

// Hands one access unit to the display: disp_enqueue's result.
inline std::int32_t einreihen(const std::vector<std::uint8_t>& au) {
  return disp_enqueue(au.data(), static_cast<std::int32_t>(au.size()));
}

// The NAL units of the unit whose types are (behalten) or are not (!behalten) among typen.
inline std::vector<std::uint8_t> auswahl(const std::vector<std::uint8_t>& au, std::initializer_list<std::uint8_t> typen,
                                         bool behalten) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  NalRange r{};
  while (nal_next(au.data(), au.size(), &pos, &r)) {
    if ((std::find(typen.begin(), typen.end(), au[r.start] & 0x1f) != typen.end()) != behalten) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), au.begin() + std::ptrdiff_t(r.start), au.begin() + std::ptrdiff_t(r.end));
  }
  return out;
}

}  // namespace disp_hilfen
