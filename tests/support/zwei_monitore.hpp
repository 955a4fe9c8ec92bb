#pragma once
// A host desktop with two monitors side by side, for tests of what such a host shares: an Xorg
// server with the dummy driver (real RandR outputs and their change events, as a machine with two
// screens has), DUMMY0 1920x1080 on the left and DUMMY1 1280x1024 right of it as the primary
// monitor. Also the test's hand on that desktop: coloured quadrants over a monitor that note the
// root coordinates of every button press they receive.

#include <xcb/xcb.h>

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct MonitorFlaeche {
  int x = 0, y = 0, w = 0, h = 0;
};

class ZweiMonitore {
 public:
  static constexpr MonitorFlaeche kLinks{0, 0, 1920, 1080};
  static constexpr MonitorFlaeche kRechts{1920, 0, 1280, 1024};

  ZweiMonitore();
  ~ZweiMonitore();
  ZweiMonitore(const ZweiMonitore&) = delete;
  ZweiMonitore& operator=(const ZweiMonitore&) = delete;

  // ":N", empty when the server could not be had (then fehler() says why).
  const std::string& display() const { return display_; }
  const std::string& fehler() const { return fehler_; }

  // Runs xrandr with these arguments on the server; true when it succeeded.
  bool xrandr(std::vector<std::string> argumente);

 private:
  void stop();
  pid_t pid_ = -1;
  std::filesystem::path ordner_;
  std::string display_;
  std::string fehler_;
};

// Four coloured quadrants (top left, top right, bottom left, bottom right; 0xRRGGBB) over a
// monitor, as windows of their own that take button presses.
class Quadranten {
 public:
  Quadranten(const std::string& display, MonitorFlaeche m, std::array<std::uint32_t, 4> farben);
  ~Quadranten();
  Quadranten(const Quadranten&) = delete;
  Quadranten& operator=(const Quadranten&) = delete;

  // The root coordinates of the button presses received so far.
  std::vector<std::pair<int, int>> klicks();

 private:
  xcb_connection_t* c_;
  std::vector<std::pair<int, int>> klicks_;
};

}  // namespace testsupport
