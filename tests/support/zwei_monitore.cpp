#include "zwei_monitore.hpp"

#include "prozess.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// No input devices of its own (XTEST gives the test its keyboard and pointer), no VT.
constexpr const char* kKonfiguration = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "karte"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "schirm"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "bild"
  Device "karte"
  Monitor "schirm"
  DefaultDepth 24
EndSection
)";

}  // namespace

ZweiMonitore::ZweiMonitore() {
  if (geteuid() != 0) {
    fehler_ = "Xorg with the dummy driver needs root here";
    return;
  }
  ordner_ = std::filesystem::temp_directory_path() / ("telvarin-xorg-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(ordner_ / "conf.d");
  std::ofstream(ordner_ / "xorg.conf") << kKonfiguration;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fehler_ = "pipe failed";
    return;
  }
  const std::string konfig = (ordner_ / "xorg.conf").string(), konfig_ordner = (ordner_ / "conf.d").string(),
                    log = (ordner_ / "xorg.log").string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 3);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xorg", "Xorg", "-displayfd", "3", "-config", konfig.c_str(), "-configdir", konfig_ordner.c_str(),
           "-logfile", log.c_str(), "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    fehler_ = "fork failed";
    return;
  }
  std::string nummer;
  pollfd pfd{fds[0], POLLIN, 0};
  char z;
  while (poll(&pfd, 1, 20000) == 1 && read(fds[0], &z, 1) == 1 && z != '\n') nummer += z;
  close(fds[0]);
  if (nummer.empty()) {
    fehler_ = "Xorg did not report a display (packages xserver-xorg-core and xserver-xorg-video-dummy?)";
    stop();
    return;
  }
  display_ = ":" + nummer;
  const auto modus = [](const MonitorFlaeche& m) { return std::to_string(m.w) + "x" + std::to_string(m.h); };
  const auto ort = [](const MonitorFlaeche& m) { return std::to_string(m.x) + "x" + std::to_string(m.y); };
  if (!xrandr({"--output", "DUMMY0", "--mode", modus(kLinks), "--pos", ort(kLinks)}) ||
      !xrandr({"--addmode", "DUMMY1", modus(kRechts)}) ||
      !xrandr({"--output", "DUMMY1", "--mode", modus(kRechts), "--pos", ort(kRechts), "--primary"})) {
    fehler_ = "xrandr could not arrange the two monitors (package x11-xserver-utils?)";
    stop();
    display_.clear();
  }
}

ZweiMonitore::~ZweiMonitore() { stop(); }

bool ZweiMonitore::xrandr(std::vector<std::string> argumente) {
  argumente.insert(argumente.begin(), "/usr/bin/xrandr");
  try {
    test::Prozess p(std::move(argumente), {{"DISPLAY", display_}});
    return p.warten(std::chrono::seconds(10)) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

void ZweiMonitore::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool weg = false;
    for (int i = 0; i < 500 && !weg; ++i) {
      weg = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!weg) usleep(10000);
    }
    if (!weg) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (!ordner_.empty()) std::filesystem::remove_all(ordner_);
}

Quadranten::Quadranten(const std::string& display, MonitorFlaeche m, std::array<std::uint32_t, 4> farben)
    : c_(xcb_connect(display.c_str(), nullptr)) {
  if (xcb_connection_has_error(c_)) return;
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  const int hw = m.w / 2, hh = m.h / 2;
  const int xs[] = {m.x, m.x + hw, m.x, m.x + hw}, ys[] = {m.y, m.y, m.y + hh, m.y + hh};
  const int ws[] = {hw, m.w - hw, hw, m.w - hw}, hs[] = {hh, hh, m.h - hh, m.h - hh};
  for (int i = 0; i < 4; ++i) {
    const xcb_window_t f = xcb_generate_id(c_);
    const std::uint32_t werte[] = {farben[i], 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, f, s->root, static_cast<std::int16_t>(xs[i]),
                      static_cast<std::int16_t>(ys[i]), static_cast<std::uint16_t>(ws[i]),
                      static_cast<std::uint16_t>(hs[i]), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, werte);
    xcb_map_window(c_, f);
  }
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

Quadranten::~Quadranten() { xcb_disconnect(c_); }

std::vector<std::pair<int, int>> Quadranten::klicks() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
      const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
      klicks_.emplace_back(b->root_x, b->root_y);
    }
    std::free(e);
  }
  return klicks_;
}

}  // namespace testsupport
