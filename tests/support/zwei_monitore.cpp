/*
 * Runs an Xorg server from a configuration written to a temporary folder, then places its two
 * outputs with xrandr. Any failure on the way leaves a reason in fehler_ and an empty display_,
 * which callers check before use. Quadranten is a separate X client: it connects to a display by
 * name, covers one monitor area with four windows and collects their button presses whenever
 * klicks is called.
 */
#include "zwei_monitore.hpp"

#include "prozess.hpp"
#include "xvfb.hpp"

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
  // The process id separates parallel test processes, the object's address separates several
  // objects within one process.
  ordner_ = std::filesystem::temp_directory_path() / ("telvarin-xorg-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(ordner_ / "conf.d");
  std::ofstream(ordner_ / "xorg.conf") << kKonfiguration;
  const std::string konfig = (ordner_ / "xorg.conf").string(), konfig_ordner = (ordner_ / "conf.d").string(),
                    log = (ordner_ / "xorg.log").string();
  const auto x = x_starten({"Xorg", "-config", konfig, "-configdir", konfig_ordner, "-logfile", log, "-nolisten", "tcp",
                            "-noreset", "-novtswitch", "-sharevts"},
                           std::chrono::seconds(20));
  if (!x) {
    fehler_ = "Xorg did not start on any free display (packages xserver-xorg-core and xserver-xorg-video-dummy?)";
    return;
  }
  pid_ = x->pid;
  display_ = x->display;
  const auto modus = [](const MonitorFlaeche& m) { return std::to_string(m.w) + "x" + std::to_string(m.h); };
  const auto ort = [](const MonitorFlaeche& m) { return std::to_string(m.x) + "x" + std::to_string(m.y); };
  // The mode must be added to DUMMY1 before it can be selected there; the chain stops at the first
  // failure. For kRechts, modus gives "1280x1024" and ort "1920x0".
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

// Runs twice when the constructor gave up after xrandr: pid_ of -1 makes the second server_beenden
// return at once. The server ends before its folder goes, since its log lies there.
void ZweiMonitore::stop() {
  server_beenden(pid_);
  pid_ = -1;
  if (!ordner_.empty()) std::filesystem::remove_all(ordner_);
}

Quadranten::Quadranten(const std::string& display, MonitorFlaeche m, std::array<std::uint32_t, 4> farben)
    : c_(xcb_connect(display.c_str(), nullptr)) {
  if (xcb_connection_has_error(c_)) return;
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  // The right column and bottom row take what halving drops: a width of 1281 gives 640 and 641, so
  // no strip stays uncovered.
  const int hw = m.w / 2, hh = m.h / 2;
  const int xs[] = {m.x, m.x + hw, m.x, m.x + hw}, ys[] = {m.y, m.y, m.y + hh, m.y + hh};
  const int ws[] = {hw, m.w - hw, hw, m.w - hw}, hs[] = {hh, hh, m.h - hh, m.h - hh};
  for (int i = 0; i < 4; ++i) {
    const xcb_window_t f = xcb_generate_id(c_);
    // The values must stand in the order of their mask bits: background, override-redirect,
    // events. Override-redirect keeps a window manager from moving or framing the windows.
    const std::uint32_t werte[] = {farben[i], 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, f, s->root, static_cast<std::int16_t>(xs[i]),
                      static_cast<std::int16_t>(ys[i]), static_cast<std::uint16_t>(ws[i]),
                      static_cast<std::uint16_t>(hs[i]), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, werte);
    xcb_map_window(c_, f);
  }
  // The reply itself is not needed. Waiting for it sends the queued requests and returns once the
  // server has processed them, so the windows are mapped when the constructor ends.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

Quadranten::~Quadranten() { xcb_disconnect(c_); }

std::vector<std::pair<int, int>> Quadranten::klicks() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
      const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
      klicks_.emplace_back(b->root_x, b->root_y);
    }
    std::free(e);
  }
  return klicks_;
}

}  // namespace testsupport
