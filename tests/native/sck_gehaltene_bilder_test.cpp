// Frames a consumer holds at once, released out of order, each show the screen as of their own
// grab: at the monitor's size the X server grabs straight into the pooled frame that is handed out
// next, which must get every row changed since the grab it showed before (damage of several grabs,
// the pointer it carried, a monitor change in between), and must not be written while it is held,
// nor after its capture stopped.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "basis/xcb.hpp"
#include "sck.h"
#include "sck_pixel.hpp"
#include "shim_griffe.hpp"
#include "warten.hpp"
#include "zwei_monitore.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::MonitorFlaeche;
using testsupport::ZweiMonitore;

using Capture = shim::SckCaptureGriff;
using Frame = shim::SckFrameGriff;

// The test's hand on the server: solid windows, the pointer, and what the server shows.
class Hand {
 public:
  explicit Hand(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
  }

  void rechteck(MonitorFlaeche r, std::uint32_t rgb) {
    const xcb_window_t win = xcb_generate_id(c_.get());
    const std::uint32_t werte[] = {rgb, 1};
    xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, win, root_->root, std::int16_t(r.x), std::int16_t(r.y),
                      std::uint16_t(r.w), std::uint16_t(r.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, root_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, werte);
    xcb_map_window(c_.get(), win);
    xcb_clear_area(c_.get(), 0, win, 0, 0, 0, 0);
    sync();
  }

  void zeiger(int x, int y) {
    xcb_warp_pointer(c_.get(), XCB_NONE, root_->root, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y));
    sync();
  }

  // The monitor's pixels as the server holds them (without the pointer), 4 bytes each.
  std::vector<std::uint8_t> bild(MonitorFlaeche m) {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < m.h; y += 64) {
      const int n = std::min(64, m.h - y);
      basis::CSpeicher<xcb_get_image_reply_t> teil(
          xcb_get_image_reply(c_.get(),
                              xcb_get_image(c_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_->root, std::int16_t(m.x),
                                            std::int16_t(m.y + y), std::uint16_t(m.w), std::uint16_t(n), ~0u),
                              nullptr));
      if (!teil) return {};
      px.insert(px.end(), xcb_get_image_data(teil.get()), xcb_get_image_data(teil.get()) + std::size_t(m.w) * n * 4);
    }
    return px;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr)); }
  basis::XcbVerbindung c_;
  xcb_screen_t* root_ = nullptr;
};

using testsupport::rgb;

// Whether two colours differ by at most 3 per channel (the fast scaler rounds).
bool nahe(std::uint32_t a, std::uint32_t b) {
  for (int k = 0; k < 24; k += 8)
    if (std::abs(int((a >> k) & 0xff) - int((b >> k) & 0xff)) > 3) return false;
  return true;
}

// A frame held by the test and what the server showed when it came.
struct Gehalten {
  Frame bild;
  std::vector<std::uint8_t> schirm;  // empty: a scaled frame, not compared
  int zeiger_x = 0, zeiger_y = 0;    // on the monitor
  int schritt = 0;
};

// The pixels of the frame that differ from the server's picture, outside a 64-pixel square around
// the pointer (drawn into the frame, not on the screen); the first one in `erstes`.
int abweichungen(const Gehalten& g, std::string& erstes) {
  SckFrame* f = g.bild.get();
  const int w = sck_frame_width(f), h = sck_frame_height(f);
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (std::abs(x - g.zeiger_x) < 32 && std::abs(y - g.zeiger_y) < 32) continue;
      const std::uint8_t* s = g.schirm.data() + (std::size_t(y) * w + x) * 4;
      const std::uint32_t soll = std::uint32_t{s[2]} << 16 | std::uint32_t{s[1]} << 8 | s[0];
      if (rgb(f, x, y) == soll) continue;
      if (n++ == 0) erstes = std::to_string(x) + "," + std::to_string(y);
    }
  return n;
}

}  // namespace

TEST(SckGehalteneBilder, JedesZeigtDenSchirmSeinesGriffs) {
  ZweiMonitore x;
  if (x.display().empty()) GTEST_SKIP() << "no two-monitor X server: " << x.fehler();
  const std::string vorher = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", x.display().c_str(), 1);
  {
    Hand hand(x.display());
    // The primary monitor (DUMMY1, 1280x1024) at its size: straight grabs. DUMMY0 (1920x1080) in
    // between: scaled into the same 1280x1024 frames from the capture's segment.
    const MonitorFlaeche m = ZweiMonitore::kRechts;
    hand.rechteck(ZweiMonitore::kLinks, 0x405060);
    hand.rechteck(m, 0x606060);
    int32_t err = -1;
    Capture cap(sck_start(m.w, m.h, 60, &err));
    ASSERT_TRUE(cap) << "code " << err;

    std::vector<std::unique_ptr<Gehalten>> gehalten;
    std::vector<std::unique_ptr<Gehalten>> frei;  // released ones
    bool skaliert = false;
    // One step: the pointer moves and a small box of its own colour appears elsewhere, both on
    // the monitor shown; the frame that shows the box is held with the server's picture.
    auto schritt = [&](int i) {
      const MonitorFlaeche auf = skaliert ? ZweiMonitore::kLinks : m;
      const int zx = 100 + (i * 211) % (auf.w - 200), zy = 80 + (i * 137) % (auf.h - 160);
      // The box in rows of its own, in the other half of the monitor than the pointer.
      const int ky = (zy < auf.h / 2 ? auf.h / 2 + 40 : 40) + (i * 53) % (auf.h / 2 - 100);
      const MonitorFlaeche kasten{auf.x + 40 + (i * 89) % (auf.w - 120), auf.y + ky, 48, 24};
      const std::uint32_t farbe = 0x101010u * std::uint32_t(1 + i % 14) ^ std::uint32_t(i * 0x0b0307);
      hand.zeiger(auf.x + zx, auf.y + zy);
      hand.rechteck(kasten, farbe);
      // The box's middle in the frame, which shows the monitor scaled to fit, centred.
      const double s = std::min(double(m.w) / auf.w, double(m.h) / auf.h);
      const int fx = int((m.w - auf.w * s) / 2 + (kasten.x - auf.x + 24) * s),
                fy = int((m.h - auf.h * s) / 2 + (ky + 12) * s);
      auto g = std::make_unique<Gehalten>();
      EXPECT_TRUE(testsupport::warte_bis(
          [&] { return (g->bild = Frame(sck_acquire_latest(cap.get()))) && nahe(rgb(g->bild.get(), fx, fy), farbe); },
          5s))
          << "no frame with the box of step " << i;
      if (!skaliert) g->schirm = hand.bild(m);
      g->zeiger_x = zx, g->zeiger_y = zy, g->schritt = i;
      gehalten.push_back(std::move(g));
    };
    // Releases the held frame at index k: the pool hands it out again at one of the next grabs.
    auto freigeben = [&](std::size_t k) {
      gehalten[k]->bild.reset();
      gehalten.erase(gehalten.begin() + std::ptrdiff_t(k));
    };
    int i = 0;
    for (; i < 6; ++i) schritt(i);
    freigeben(1), freigeben(3), freigeben(0);
    for (; i < 10; ++i) schritt(i);
    freigeben(4), freigeben(2);
    ASSERT_TRUE(x.xrandr({"--output", "DUMMY0", "--primary"}));
    skaliert = true;
    for (; i < 13; ++i) schritt(i);
    freigeben(5), freigeben(0), freigeben(4);
    ASSERT_TRUE(x.xrandr({"--output", "DUMMY1", "--primary"}));
    skaliert = false;
    for (; i < 20; ++i) {
      schritt(i);
      if (i % 3 == 0) freigeben(gehalten.size() / 2);
    }
    // Compared after the capture stopped: its frames keep what they showed.
    cap.reset();
    int verglichen = 0;
    for (const auto& g : gehalten) {
      if (g->schirm.empty()) continue;
      std::string erstes;
      EXPECT_EQ(abweichungen(*g, erstes), 0) << "frame of step " << g->schritt << ", first at " << erstes;
      ++verglichen;
    }
    EXPECT_GE(verglichen, 8);
  }
  if (vorher.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", vorher.c_str(), 1);
}
