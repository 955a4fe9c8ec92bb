#pragma once
// A headless KDE Plasma desktop (KWin on Wayland) for tests, as a user's Plasma session has it:
// KWin with one virtual 1280x720 output and (unless asked without) its Xwayland on DISPLAY,
// PipeWire, WirePlumber and the desktop portal with only its KDE back-end (which comes by D-Bus
// activation), on a session bus and runtime folder of its own, XDG_CURRENT_DESKTOP=KDE.
// KWin runs from a copy of its binary: the installed one carries a file capability
// (cap_sys_resource) that a container without it cannot grant ("Operation not permitted").
// Everything of the desktop is ended with the object by PID: what it started itself, and what the
// bus started for it (the processes whose environment names its runtime folder).
//
// Headless KWin 5.27 never sends a monitor stream's frames (its virtual back-end triggers output
// frames only on an output change): a share there stands, takes input and stays black.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "prozess.hpp"
#include "wayland_sitzung.hpp"

namespace testsupport {

class KdeDesktop {
 public:
  static constexpr int kBreite = 1280, kHoehe = 720;

  // skala: KWin's scale of its output (`--scale`, as Plasma's display settings set it).
  explicit KdeDesktop(std::filesystem::path heim, Xwayland xwayland = Xwayland::mit, double skala = 1);
  ~KdeDesktop();
  KdeDesktop(const KdeDesktop&) = delete;
  KdeDesktop& operator=(const KdeDesktop&) = delete;

  // Empty once everything runs, else why not.
  const std::string& fehler() const { return fehler_; }
  // The environment of this desktop's clients, as a Plasma session gives it.
  std::map<std::string, std::string> umgebung() const;
  std::unique_ptr<test::Prozess> starten(std::vector<std::string> argv,
                                         std::map<std::string, std::string> zusatz = {}) const;
  // The four-colour client of the GNOME fixture (vierfarben.py) as a Wayland client of KWin, once it
  // reported BEREIT; null when it did not.
  std::unique_ptr<test::Prozess> vierfarben() const;
  // Whether KWin still runs.
  bool kwin_laeuft() const;
  // Holds the portal's KDE back-end (started first where the bus has not started it yet), or lets
  // it go on: while it is held the desktop answers nothing, as a desktop whose dialog waits for its
  // user. False when the back-end is not running.
  bool portal_anhalten(bool anhalten) const;

  // The first program the desktop needs that is not installed, or empty.
  static std::string fehlendes_programm();

 private:
  std::filesystem::path heim_, laufzeit_;
  std::string fehler_;
  std::string display_;
  std::unique_ptr<Sitzungsbus> bus_;
  std::vector<std::unique_ptr<test::Prozess>> prozesse_;  // in the order of their start
  test::Prozess* kwin_ = nullptr;
  XwaylandAnzeige x_;
};

}  // namespace testsupport

#define REQUIRE_KDE_DESKTOP()                                                                             \
  do {                                                                                                    \
    if (const auto fehlt = ::testsupport::KdeDesktop::fehlendes_programm(); !fehlt.empty())               \
      GTEST_SKIP() << "no headless KDE desktop for this test: " << fehlt << " is missing (kwin-wayland, " \
                   << "xdg-desktop-portal-kde)";                                                          \
  } while (0)
