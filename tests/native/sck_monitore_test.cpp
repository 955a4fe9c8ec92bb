// Capture on a desktop with several monitors: the frames show the primary monitor at its own
// rectangle, changes on another monitor bring no frame, and when the primary monitor or its mode
// changes the capture follows.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "prozess.hpp"
#include "sck.h"
#include "sck_pixel.hpp"
#include "shim_griffe.hpp"
#include "warten.hpp"
#include "xvfb.hpp"
#include "zwei_monitore.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::MonitorFlaeche;
using testsupport::ZweiMonitore;

using Capture = shim::SckCaptureGriff;
using Frame = shim::SckFrameGriff;

constexpr std::array<std::uint32_t, 4> kLinksFarben{0xd02020, 0xd020d0, 0xf0f0f0, 0xf08020};
constexpr std::array<std::uint32_t, 4> kRechtsFarben{0x20c020, 0x2020d0, 0xd0d020, 0x20d0d0};

using testsupport::rgb;

// Whether the frame shows the four quadrants at its own size: their middles, and the pixels on
// both sides of the inner edges.
bool zeigt(SckFrame* f, int w, int h, const std::array<std::uint32_t, 4>& farben) {
  if (f == nullptr || sck_frame_width(f) != w || sck_frame_height(f) != h) return false;
  const int hw = w / 2, hh = h / 2;
  return rgb(f, hw / 2, hh / 2) == farben[0] && rgb(f, hw + hw / 2, hh / 2) == farben[1] &&
         rgb(f, hw / 2, hh + hh / 2) == farben[2] && rgb(f, hw + hw / 2, hh + hh / 2) == farben[3] &&
         rgb(f, hw - 1, hh - 1) == farben[0] && rgb(f, hw, hh - 1) == farben[1] && rgb(f, hw - 1, hh) == farben[2] &&
         rgb(f, 0, 0) == farben[0] && rgb(f, w - 1, h - 1) == farben[3];
}

Frame warte_auf_bild(SckCapture* c, const std::function<bool(SckFrame*)>& passt, std::chrono::milliseconds frist = 5s) {
  Frame f;
  testsupport::warte_bis([&] { return (f = Frame(sck_acquire_latest(c))) && passt(f.get()); }, frist);
  return f;
}

struct Quelle {
  int x = -1, y = -1, w = -1, h = -1;
  std::uint32_t aenderungen = 0;
  bool operator==(const Quelle&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Quelle& q) {
  return o << q.w << "x" << q.h << "+" << q.x << "+" << q.y << " (" << q.aenderungen << " Wechsel)";
}
Quelle quelle(SckCapture* c) {
  Quelle q;
  q.aenderungen = sck_source_rect(c, &q.x, &q.y, &q.w, &q.h);
  return q;
}

// The capture's DISPLAY is the two-monitor server for the test's duration.
class SckMonitore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x_.display().empty()) GTEST_SKIP() << "no two-monitor X server: " << x_.fehler();
    if (const char* d = std::getenv("DISPLAY")) vorher_ = d;
    setenv("DISPLAY", x_.display().c_str(), 1);
  }
  void TearDown() override {
    if (vorher_.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", vorher_.c_str(), 1);
  }
  ZweiMonitore x_;
  std::string vorher_;
};

}  // namespace

TEST_F(SckMonitore, ZeigtDenHauptmonitorInSeinemRechteck) {
  testsupport::Quadranten links(x_.display(), ZweiMonitore::kLinks, kLinksFarben);
  testsupport::Quadranten rechts(x_.display(), ZweiMonitore::kRechts, kRechtsFarben);
  int32_t err = -1;
  Capture cap(sck_start(1280, 1024, 30, &err));
  ASSERT_TRUE(cap) << "code " << err;
  EXPECT_EQ(quelle(cap.get()), (Quelle{1920, 0, 1280, 1024, 0}));
  ASSERT_TRUE(warte_auf_bild(cap.get(), [](SckFrame* f) { return zeigt(f, 1280, 1024, kRechtsFarben); }));

  // A change on the other monitor is no news; one on the shared monitor is.
  std::this_thread::sleep_for(300ms);
  const auto bilder = sck_frames_delivered(cap.get());
  testsupport::Quadranten daneben(x_.display(), {100, 100, 400, 300}, {0x101010, 0x202020, 0x303030, 0x404040});
  EXPECT_EQ(sck_wait_frame(cap.get(), bilder, 500), 0) << "a frame for a change beside the shared monitor";
  testsupport::Quadranten darauf(x_.display(), {1920 + 100, 100, 200, 200}, {0x101010, 0x202020, 0x303030, 0x404040});
  EXPECT_EQ(sck_wait_frame(cap.get(), bilder, 2000), 1);
  EXPECT_TRUE(warte_auf_bild(cap.get(), [](SckFrame* f) { return rgb(f, 150, 150) == 0x101010; }));
}

TEST_F(SckMonitore, FolgtEinemAnderenHauptmonitorUndModus) {
  testsupport::Quadranten links(x_.display(), ZweiMonitore::kLinks, kLinksFarben);
  testsupport::Quadranten rechts(x_.display(), ZweiMonitore::kRechts, kRechtsFarben);
  int32_t err = -1;
  Capture cap(sck_start(1280, 1024, 30, &err));
  ASSERT_TRUE(cap) << "code " << err;
  ASSERT_TRUE(warte_auf_bild(cap.get(), [](SckFrame* f) { return zeigt(f, 1280, 1024, kRechtsFarben); }));

  struct Schritt {
    std::string name;
    std::vector<std::string> xrandr;
    MonitorFlaeche monitor;
    std::array<std::uint32_t, 4> farben;
  };
  const std::vector<Schritt> schritte{
      {"anderer Hauptmonitor", {"--output", "DUMMY0", "--primary"}, ZweiMonitore::kLinks, kLinksFarben},
      {"anderer Modus", {"--output", "DUMMY0", "--mode", "1600x900"}, {0, 0, 1600, 900}, kLinksFarben},
      {"zurueck", {"--output", "DUMMY1", "--primary"}, ZweiMonitore::kRechts, kRechtsFarben},
  };
  std::uint32_t wechsel = 0;
  for (const auto& s : schritte) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(x_.xrandr(s.xrandr));
    // The quadrants of the monitor as it is now.
    testsupport::Quadranten neu(x_.display(), s.monitor, s.farben);
    const Quelle soll{s.monitor.x, s.monitor.y, s.monitor.w, s.monitor.h, ++wechsel};
    Quelle ist;
    testsupport::warte_bis([&] { return (ist = quelle(cap.get())).aenderungen >= wechsel; }, 3s);
    EXPECT_EQ(ist, soll);
    // Until the consumer asks for the new size the frames keep theirs; then they come at it.
    sck_set_frame_size(cap.get(), s.monitor.w, s.monitor.h);
    EXPECT_TRUE(warte_auf_bild(cap.get(), [&](SckFrame* f) { return zeigt(f, s.monitor.w, s.monitor.h, s.farben); }));
  }
}

// A monitor that a client sets (RandR 1.5) comes without an event: the capture finds it within the
// second it looks again.
TEST(SckVirtuelleMonitore, FindetEinenGesetztenMonitorBinnenEinerSekunde) {
  REQUIRE_XVFB();
  const auto xrandr = [](std::vector<std::string> a) {
    a.insert(a.begin(), "/usr/bin/xrandr");
    test::Prozess p(std::move(a));
    return p.warten(10s) == 0;
  };
  int32_t err = -1;
  Capture cap(sck_start(1920, 1080, 30, &err));
  ASSERT_TRUE(cap) << "code " << err;
  EXPECT_EQ(quelle(cap.get()), (Quelle{0, 0, 1920, 1080, 0}));
  ASSERT_TRUE(xrandr({"--setmonitor", "links", "800/200x1080/270+0+0", "screen"}));
  ASSERT_TRUE(xrandr({"--setmonitor", "*rechts", "1120/280x1080/270+800+0", "none"}));
  // A look between the two calls finds the left monitor alone (then the first one) and counts a
  // change of its own; the right one, primary, must follow within the next look.
  Quelle ist;
  const auto rechts = [&] {
    ist = quelle(cap.get());
    return ist.x == 800 && ist.w == 1120;
  };
  testsupport::warte_bis(rechts, 3s);
  xrandr({"--delmonitor", "rechts"});
  xrandr({"--delmonitor", "links"});
  EXPECT_EQ((Quelle{ist.x, ist.y, ist.w, ist.h, 0}), (Quelle{800, 0, 1120, 1080, 0})) << ist;
  EXPECT_GE(ist.aenderungen, 1u);
  EXPECT_LE(ist.aenderungen, 2u) << ist;
}
