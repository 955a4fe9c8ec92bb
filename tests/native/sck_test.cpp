#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basis/libc.hpp"
#include "basis/xcb.hpp"
#include "inp.h"
#include "pixel.h"
#include "shim_griffe.hpp"
#include "sck.h"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;

using Capture = shim::SckCaptureGriff;
using Frame = shim::SckFrameGriff;

// Draws solid rectangles as override-redirect windows on the test's X server.
class Painter {
 public:
  Painter() : conn_(xcb_connect(nullptr, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data;
  }

  // A window at (x, y) of w x h filled with the 24-bit colour rgb (0xRRGGBB).
  void rect(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb) {
    const xcb_window_t win = xcb_generate_id(conn_.get());
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(conn_.get(), XCB_COPY_FROM_PARENT, win, screen_->root, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(conn_.get(), win);
    xcb_clear_area(conn_.get(), 0, win, 0, 0, 0, 0);
    sync();
  }

  void pointer_to(int16_t x, int16_t y) {
    xcb_warp_pointer(conn_.get(), XCB_NONE, screen_->root, 0, 0, 0, 0, x, y);
    sync();
  }

  void sync() { free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr)); }

  // The screen's rows [0, h) as the server holds them, 4 bytes a pixel (the fourth is padding).
  std::vector<uint8_t> screen(uint16_t h) {
    const uint16_t w = screen_->width_in_pixels;
    std::vector<uint8_t> px;
    for (uint16_t y = 0; y < h; y += 64) {
      const auto n = static_cast<uint16_t>(std::min<int>(64, h - y));
      basis::CSpeicher<xcb_get_image_reply_t> part(xcb_get_image_reply(
          conn_.get(), xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, int16_t(y), w, n, ~0u),
          nullptr));
      if (!part) return {};
      px.insert(px.end(), xcb_get_image_data(part.get()), xcb_get_image_data(part.get()) + size_t{w} * n * 4);
    }
    return px;
  }

 private:
  basis::XcbVerbindung conn_;
  xcb_screen_t* screen_ = nullptr;
};

struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

Bgra pixel(SckFrame* f, int x, int y) {
  const uint8_t* p = sck_frame_data(f) + size_t(y) * sck_frame_stride(f) + size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The newest frame once it satisfies the check, waiting for new frames up to 5 s.
Frame frame_where(SckCapture* c, const std::function<bool(SckFrame*)>& check) {
  Frame f;
  if (testsupport::warte_bis([&] { return (f = Frame(sck_acquire_latest(c))) && check(f.get()); }, 5s)) return f;
  return Frame(sck_acquire_latest(c));
}

}  // namespace

// What is drawn on the screen shows up in the captured frame, pixel for pixel, with an opaque
// fourth byte.
TEST(Sck, CapturesDrawnContentAtFullSize) {
  REQUIRE_XVFB();
  Painter paint;
  paint.rect(100, 200, 300, 150, 0xff0000);
  paint.rect(1500, 900, 50, 40, 0x20c040);
  int32_t err = -1;
  Capture cap(sck_start(1920, 1080, 30, &err));
  ASSERT_TRUE(cap) << "code " << err;
  EXPECT_EQ(err, 0);
  const Bgra red{0, 0, 255, 255}, green{0x40, 0xc0, 0x20, 255};
  Frame f = frame_where(cap.get(), [&](SckFrame* g) { return pixel(g, 1500, 900) == green; });
  ASSERT_TRUE(f);
  EXPECT_EQ(sck_frame_width(f.get()), 1920);
  EXPECT_EQ(sck_frame_height(f.get()), 1080);
  EXPECT_EQ(sck_frame_format(f.get()), SCK_FORMAT_BGRA);
  EXPECT_GE(sck_frame_stride(f.get()), 1920 * 4);
  for (auto [x, y] : {std::pair{100, 200}, {399, 349}, {250, 275}})
    EXPECT_EQ(pixel(f.get(), x, y), red) << x << "," << y;
  EXPECT_EQ(pixel(f.get(), 1549, 939), green);
  EXPECT_NE(pixel(f.get(), 1550, 939), green);
  for (int y = 0; y < 1080; y += 7)
    for (int x = 0; x < 1920; x += 13) ASSERT_EQ(pixel(f.get(), x, y).a, 255);
}

// The pointer is drawn into the frame, as it is on the screen.
TEST(Sck, ShowsThePointer) {
  REQUIRE_XVFB();
  Painter paint;
  paint.rect(0, 0, 1920, 1080, 0x808080);
  paint.pointer_to(400, 300);
  int32_t err = -1;
  Capture cap(sck_start(1920, 1080, 30, &err));
  ASSERT_TRUE(cap) << "code " << err;
  const Bgra grey{0x80, 0x80, 0x80, 255};
  auto pointer_pixels = [&](SckFrame* f) {
    int differing = 0;
    for (int y = 280; y < 320; ++y)
      for (int x = 380; x < 420; ++x) differing += pixel(f, x, y) == grey ? 0 : 1;
    return differing;
  };
  Frame f = frame_where(cap.get(), [&](SckFrame* g) { return pointer_pixels(g) > 10 && pixel(g, 100, 100) == grey; });
  ASSERT_TRUE(f);
  EXPECT_GT(pointer_pixels(f.get()), 10);
  EXPECT_EQ(pixel(f.get(), 100, 100), grey);
  EXPECT_EQ(pixel(f.get(), 400, 300).a, 255);
}

// A smaller requested size is the screen scaled to fit.
TEST(Sck, ScalesToTheRequestedSize) {
  REQUIRE_XVFB();
  Painter paint;
  paint.rect(0, 0, 960, 1080, 0x0000ff);
  paint.rect(960, 0, 960, 1080, 0xffff00);
  int32_t err = -1;
  Capture cap(sck_start(960, 540, 30, &err));
  ASSERT_TRUE(cap) << "code " << err;
  const Bgra blue{255, 0, 0, 255}, yellow{0, 255, 255, 255};
  Frame f =
      frame_where(cap.get(), [&](SckFrame* g) { return pixel(g, 10, 10) == blue && pixel(g, 950, 530) == yellow; });
  ASSERT_TRUE(f);
  EXPECT_EQ(sck_frame_width(f.get()), 960);
  EXPECT_EQ(sck_frame_height(f.get()), 540);
  EXPECT_EQ(pixel(f.get(), 470, 270), blue);
  EXPECT_EQ(pixel(f.get(), 490, 270), yellow);
}

// Only the newest frame is kept; each acquire carries its own reference, which outlives the
// capture.
TEST(Sck, NewestFrameAndReferences) {
  REQUIRE_XVFB();
  int32_t err = -1;
  Capture cap(sck_start(320, 180, 1, &err));
  ASSERT_TRUE(cap) << "code " << err;
  EXPECT_GE(sck_frames_delivered(cap.get()), 1u);
  Frame a(sck_acquire_latest(cap.get()));
  Frame b(sck_acquire_latest(cap.get()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());  // no newer frame within the second
  cap.reset();
  EXPECT_EQ(sck_frame_width(a.get()), 320);
  EXPECT_EQ(pixel(a.get(), 319, 179).a, 255);

  EXPECT_EQ(sck_frames_delivered(nullptr), 0u);
  EXPECT_EQ(sck_acquire_latest(nullptr), nullptr);
  EXPECT_EQ(sck_wait_frame(nullptr, 0, 10), 0);
  sck_wake(nullptr);
  sck_stop(nullptr);
  sck_release_frame(nullptr);
}

namespace {

// A 64 x 36 capture at 60 frames/s, past its first frame and whatever its start still brought;
// still is the count of frames delivered then.
void start_still(Capture& cap, uint64_t& still) {
  int32_t err = -1;
  cap.reset(sck_start(64, 36, 60, &err));
  ASSERT_TRUE(cap) << "code " << err;
  ASSERT_EQ(sck_wait_frame(cap.get(), 0, 5000), 1);
  std::this_thread::sleep_for(100ms);
  still = sck_frames_delivered(cap.get());
}

}  // namespace

// Frames come when the screen or the pointer changes, stamped with the time of the grab; a still
// screen gives none, however high the rate.
TEST(Sck, GrabsOnlyWhatChanged) {
  REQUIRE_XVFB();
  Painter paint;
  paint.rect(0, 0, 1920, 1080, 0x404040);
  Capture cap;
  uint64_t still = 0;
  ASSERT_NO_FATAL_FAILURE(start_still(cap, still));
  EXPECT_EQ(sck_wait_frame(cap.get(), still, 300), 0) << "a still screen gives no frame";
  EXPECT_EQ(sck_frames_delivered(cap.get()), still);

  for (int i = 0; i < 5; ++i) {
    const uint64_t seen = sck_frames_delivered(cap.get());
    const uint64_t before = px_capture_clock_ns();
    paint.rect(int16_t(100 * i), 100, 50, 50, 0xff0000 >> (4 * i));
    ASSERT_EQ(sck_wait_frame(cap.get(), seen, 2000), 1) << "change " << i;
    Frame f(sck_acquire_latest(cap.get()));
    EXPECT_GE(sck_frame_capture_ns(f.get()), before);
    EXPECT_LE(sck_frame_capture_ns(f.get()), px_capture_clock_ns());
  }
  const uint64_t seen = sck_frames_delivered(cap.get());
  paint.pointer_to(700, 500);  // a warp, which no event tells: seen at the look of once a second
  EXPECT_EQ(sck_wait_frame(cap.get(), seen, 2000), 1) << "the pointer was warped";

  // Motion as input makes it (XTEST, as the session's input does) is told by an event: each move
  // gives its frame, far sooner than that look would (five looks take five seconds).
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    const uint64_t before_move = sck_frames_delivered(cap.get());
    ASSERT_EQ(inp_post_mouse(0, 0, 0, 800 + 40 * i, 300), 0);
    ASSERT_EQ(sck_wait_frame(cap.get(), before_move, 2000), 1) << "move " << i;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

// sck_wake ends a wait on a still screen at once, whether it comes during the wait or before it;
// the wait it ended uses it up.
TEST(Sck, WakeEndsTheWaitOnAStillScreen) {
  REQUIRE_XVFB();
  Capture cap;
  uint64_t still = 0;
  ASSERT_NO_FATAL_FAILURE(start_still(cap, still));
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "during the wait" : "before the wait");
    std::jthread waker;
    if (during)
      waker = std::jthread([&] {
        std::this_thread::sleep_for(100ms);
        sck_wake(cap.get());
      });
    else
      sck_wake(cap.get());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sck_wait_frame(cap.get(), still, 60'000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sck_wait_frame(cap.get(), still, 200), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms) << "a wake counted twice";
}

// Frames after small changes show the whole screen, although only the changed rows are copied (or
// scaled) into them: also pooled frames that last showed an older grab, and rows the pointer left.
TEST(Sck, FramesAfterSmallChangesMatchTheScreen) {
  REQUIRE_XVFB();
  for (const auto& size : {std::pair{1920, 1080}, {1280, 720}, {960, 540}}) {
    const int w = size.first, h = size.second;  // named, so that the lambdas below can take them
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Painter paint;
    paint.rect(0, 0, 1920, 1080, 0x306090);
    paint.pointer_to(300, 300);
    int32_t err = -1;
    Capture cap(sck_start(w, h, 60, &err));
    ASSERT_TRUE(cap) << "code " << err;
    ASSERT_EQ(sck_wait_frame(cap.get(), 0, 5000), 1);
    // Away from the compared rows, so that the frame's pointer is not a difference.
    paint.pointer_to(1919, 1079);
    std::vector<Frame> held;  // some frames stay referenced: the pool hands out older ones
    for (int i = 0; i < 10; ++i) {
      const auto x = static_cast<int16_t>(37 + 171 * i), y = static_cast<int16_t>(13 + 97 * i);
      const auto r = static_cast<uint8_t>(20 * i + 30), g = static_cast<uint8_t>(200 - 15 * i);
      paint.rect(x, y, 60, 30, uint32_t{r} << 16 | uint32_t{g} << 8 | 0x11);
      const Bgra colour{0x11, g, r, 255};
      // Scaled, a plain area may come out a level or two darker (pixel.h).
      Frame f = frame_where(cap.get(), [&](SckFrame* kandidat) {
        const Bgra p = pixel(kandidat, (x + 30) * w / 1920, (y + 15) * h / 1080);
        return std::abs(p.g - colour.g) <= 3 && std::abs(p.r - colour.r) <= 3;
      });
      ASSERT_TRUE(f) << "change " << i;
      // The screen as a whole frame of this size would show it.
      const auto screen = paint.screen(1080);
      ASSERT_EQ(screen.size(), size_t{1920} * 1080 * 4);
      std::vector<uint8_t> want(size_t(w) * h * 4);
      px_scale_bgra_fast(screen.data(), 1920, 1080, 1920 * 4, want.data(), uint32_t(w), uint32_t(h), uint32_t(w) * 4, 0,
                         uint32_t(h), 1);
      for (int yy = 0; yy < h - 30; ++yy)  // the pointer sits below
        for (int xx = 0; xx < w; ++xx) {
          const uint8_t* s = want.data() + (size_t(yy) * w + size_t(xx)) * 4;
          ASSERT_EQ(pixel(f.get(), xx, yy), (Bgra{s[0], s[1], s[2], 255}))
              << "change " << i << " at " << xx << "," << yy;
        }
      if (i % 3 == 0) held.push_back(std::move(f));
    }
  }
}

// Without an X server the start fails with code 1 and says so on standard error.
TEST(Sck, NoServerIsCodeOne) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":4711", 1);
  testing::internal::CaptureStderr();
  int32_t err = -1;
  SckCapture* cap = sck_start(640, 360, 30, &err);
  SckCapture* without_code = sck_start(640, 360, 30, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
  EXPECT_EQ(cap, nullptr);
  EXPECT_EQ(err, SCK_ERR_CONTENT);
  // The line of the back-end's choice comes first, at the process's first capture.
  const auto nach_wahl = said.starts_with("[wirt] x11: ") ? said.substr(said.find('\n') + 1) : said;
  EXPECT_EQ(nach_wahl.rfind("[sck] getShareableContent fehlgeschlagen: err=", 0), 0u) << said;
  EXPECT_NE(said.find(" displays=0\n"), std::string::npos) << said;
  EXPECT_EQ(without_code, nullptr);
}

namespace {

// A BGRA frame of w x h, black with one white rectangle [x0, x1) x [y0, y1).
Frame boxed(int32_t w, int32_t h, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  Frame f(sck_frame_create(w, h, SCK_FORMAT_BGRA));
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) sck_frame_data(f.get())[size_t(y) * sck_frame_stride(f.get()) + x * 4 + c] = 255;
  return f;
}

}  // namespace

TEST(Sck, BlackBorders) {
  struct Case {
    const char* name;
    int32_t w, h, x0, x1, y0, y1;
    int32_t left, right, top, bottom;
  };
  const Case cases[] = {
      {"all black, strip rows skipped", 100, 50, 0, 0, 0, 0, 100, 100, 26, 26},
      {"box below the strip", 100, 60, 10, 90, 30, 50, 10, 10, 6, 10},
      {"white only in the strip rows", 100, 60, 0, 100, 0, 24, 100, 100, 36, 36},
      {"24 rows measured from row 0", 40, 24, 5, 35, 2, 20, 5, 5, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = boxed(c.w, c.h, c.x0, c.x1, c.y0, c.y1);
    int32_t w = 0, h = 0, l = 0, r = 0, t = 0, b = 0;
    ASSERT_EQ(vt_frame_schwarzrand(f.get(), &w, &h, &l, &r, &t, &b), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(b, c.bottom);
  }
  auto f = boxed(10, 10, 0, 0, 0, 0);
  EXPECT_EQ(vt_frame_schwarzrand(f.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(vt_frame_schwarzrand(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  Frame other(sck_frame_create(10, 10, 0x34323076));
  EXPECT_EQ(vt_frame_schwarzrand(other.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(sck_frame_create(0, 10, SCK_FORMAT_BGRA), nullptr);
}
