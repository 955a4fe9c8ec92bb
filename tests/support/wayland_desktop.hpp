#pragma once
// A headless GNOME Wayland desktop for tests as a user's session has it: mutter (or GNOME Shell,
// with its panel, on a system bus of its own with a stand-in for logind) with one virtual monitor
// and (unless asked without) its Xwayland on DISPLAY, PipeWire, WirePlumber and the desktop
// portal (its GNOME back-end comes by D-Bus activation), on a session bus and runtime directory of
// its own. Everything it starts is ended with the object, by PID.
// The home folder is the test's: what the portal and the programs keep there (approvals, settings)
// outlives a restart of the whole desktop, which is a new object on the same home.
//
// Helpers beside it: vierfarben.py (a fullscreen client in four colours that logs keys and clicks)
// and mutter_fern.py (clicks through mutter's own remote-desktop interface, for instance to answer
// the portal's dialog).

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prozess.hpp"
#include "wayland_sitzung.hpp"

namespace testsupport {

// The desktop's compositor: mutter alone, or GNOME Shell over it (in unsafe mode, so that a test can
// read its panel).
enum class Shell { mutter, gnome_shell };

// The virtual monitor's size in pixels (mutter offers scale 2 only from 1600x960 up: 1280x720 has
// none but 1).
struct MonitorGroesse {
  int breite = 1280, hoehe = 720;
};

class WaylandDesktop {
 public:
  // The monitor's size unless asked otherwise; mutter_fern.py's dialog answers assume 1280x720.
  static constexpr int kBreite = MonitorGroesse{}.breite, kHoehe = MonitorGroesse{}.hoehe;

  explicit WaylandDesktop(std::filesystem::path heim, Xwayland xwayland = Xwayland::mit, Shell shell = Shell::mutter,
                          MonitorGroesse monitor = {});
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  const MonitorGroesse& monitor() const { return monitor_; }
  // Empty once everything runs, else why not.
  const std::string& fehler() const { return fehler_; }
  // The environment of this desktop's clients, as a GNOME session gives it (DISPLAY and XAUTHORITY
  // name its Xwayland; empty without one).
  std::map<std::string, std::string> umgebung() const;

  // A program of this desktop's clients, started with its environment (standard error joined).
  std::unique_ptr<test::Prozess> starten(std::vector<std::string> argv,
                                         std::map<std::string, std::string> zusatz = {}) const;
  // The four-colour client (vierfarben.py, with zusatz as its arguments, --bewegt for a moving
  // screen), once it reported BEREIT; null when it did not.
  std::unique_ptr<test::Prozess> vierfarben(const std::vector<std::string>& zusatz = {}) const;
  // Answers the portal's dialog by clicking (mutter_fern.py dialog ...), until the process is ended;
  // on the monitor as it is now, when a test turned it (groesse, its pixels then).
  std::unique_ptr<test::Prozess> dialog_beantworten(bool annehmen, std::optional<MonitorGroesse> groesse = {}) const;
  // From now on the bus refuses new sessions of mutter's remote-desktop interface (a policy of the
  // bus, loaded anew): picture through the portal, no input. Sessions made before stay. False when
  // the bus did not take it.
  bool fernsteuerung_sperren() const;

  // What the user's "stop sharing" in GNOME's panel does to a portal screencast: its session in
  // mutter closes and the stream goes. Here by ending the portal's GNOME back-end, which made the
  // session (mutter lets only the connection that made a session stop it, and closes a vanished
  // connection's sessions). False when the back-end was not running.
  bool freigabe_im_desktop_beenden() const;
  // Turns the monitor by transform (0 none, 1 a quarter, as mutter's DisplayConfig counts) for
  // the time the desktop runs: a monitor change, after which mutter closes the monitor's
  // screencasts. False when mutter did not take it.
  bool monitor_drehen(int transform) const;
  // Sets the monitor's scale and turn (as monitor_drehen) at its one mode. logisch: in mutter's
  // logical layout mode, where positions and sizes are the monitor's points and fractional scales
  // are offered (what GNOME's "fractional scaling" switches on: the experimental feature
  // scale-monitor-framebuffer, set here first); else in its physical one (GNOME's default), where
  // they are the monitor's pixels and only whole scales are offered. False when mutter did not take
  // it.
  bool monitor_einstellen(double skala, bool logisch, int transform = 0) const;
  // Whether GNOME Shell's panel shows that the screen is being shared; none without GNOME Shell or
  // when it did not answer.
  std::optional<bool> freigabe_angezeigt() const;
  // GNOME Shell's answer to a script (its Eval, in unsafe mode), as JSON; none without GNOME Shell or
  // when it did not answer.
  std::optional<std::string> shell_auswerten(const std::string& skript) const;
  // How many sessions of the desktop portal and of the compositor behind it are open (the nodes
  // below their session paths); -1 when one of them did not answer.
  int portal_sitzungen() const;
  // How many sessions of mutter's own remote-desktop interface are open (their devices exist, GNOME
  // shows the screen as shared, once started); -1 when mutter did not answer.
  int fernsitzungen() const;
  // Whether a dialog of the portal (its GNOME back-end's) is open now.
  bool dialog_offen() const;

  // The first program the desktop needs that is not installed, or empty.
  static std::string fehlendes_programm();
  // The same for a desktop with GNOME Shell.
  static std::string fehlendes_fuer_gnome_shell();
  // The four colours of vierfarben.py: top left, top right, bottom left, bottom right (0xRRGGBB).
  static constexpr std::array<std::uint32_t, 4> kFarben{0xdc2828, 0x28b43c, 0x2850dc, 0xe6c828};

 private:
  std::filesystem::path heim_, laufzeit_, xauthority_;
  MonitorGroesse monitor_;
  std::string fehler_;
  std::unique_ptr<Sitzungsbus> bus_;
  std::filesystem::path systembus_;                       // GNOME Shell's, empty without
  std::vector<std::unique_ptr<test::Prozess>> prozesse_;  // in the order of their start
  XwaylandAnzeige x_;
};

}  // namespace testsupport

// Skips the current test with a clear message where the desktop's programs are missing.
#define REQUIRE_WAYLAND_DESKTOP()                                                                                   \
  do {                                                                                                              \
    if (const auto fehlt = ::testsupport::WaylandDesktop::fehlendes_programm(); !fehlt.empty())                     \
      GTEST_SKIP() << "no headless GNOME desktop for this test: " << fehlt << " is missing (scripts/install-deps)"; \
  } while (0)
