#pragma once
// A headless sway desktop for tests of the wlroots back-end, as a user's sway session has it: sway
// refuses to run as root, so it runs as an ordinary user the fixture makes where it is missing
// (telvarin-sway), in a runtime folder of its own (mode 0700, owned by that user), with one
// 1280x720 output whose background is a picture the test gives, and (unless asked without) its
// Xwayland on DISPLAY; a session bus beside it. Clients of the test reach it through umgebung().

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "wayland_sitzung.hpp"

namespace testsupport {

class SwayDesktop {
 public:
  static constexpr int kBreite = 1280, kHoehe = 720;

  // A background of four quadrants: top left, top right, bottom left, bottom right (0xRRGGBB).
  static std::vector<std::uint32_t> viertel(const std::array<std::uint32_t, 4>& farben);

  // hintergrund: kBreite x kHoehe pixels 0xRRGGBB, row by row; empty for a black background.
  explicit SwayDesktop(const std::vector<std::uint32_t>& hintergrund = {}, Xwayland xwayland = Xwayland::mit);
  ~SwayDesktop();
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  // Empty when the desktop stands; else why it could not be had.
  const std::string& fehler() const { return fehler_; }
  // The environment of its clients, as a sway session gives it (XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
  // SWAYSOCK, DISPLAY: empty without Xwayland, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, the bus).
  std::map<std::string, std::string> umgebung() const;
  // Runs a sway command through its IPC socket (swaymsg); true when it succeeded.
  bool befehl(const std::vector<std::string>& argumente) const;

 private:
  void stop();
  pid_t pid_ = -1;
  std::filesystem::path ordner_;
  std::string anzeige_, ipc_;
  std::string fehler_ = "not started";
  XwaylandAnzeige x_;
  std::unique_ptr<Sitzungsbus> bus_;
};

}  // namespace testsupport
