#pragma once
// What the test desktops (GNOME in wayland_desktop.hpp, sway in sway_desktop.hpp) share to look
// like a user's Wayland session: Xwayland on DISPLAY beside WAYLAND_DISPLAY, and a session bus
// started with the session's variables already set (the services it starts, the portal's back-end
// among them, inherit them) and then told DISPLAY and XAUTHORITY, as a desktop's session start does.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "prozess.hpp"

namespace testsupport {

// Whether the desktop runs Xwayland beside it, as every GNOME and sway session does.
enum class Xwayland { mit, ohne };

// Test names of the two kinds ("MitXwayland", "OhneXwayland"), for INSTANTIATE_TEST_SUITE_P.
std::string xwayland_name(const ::testing::TestParamInfo<Xwayland>& art);
// The same in a test's description.
void PrintTo(Xwayland x, std::ostream* aus);

// The program's path (a name looked up in the usual folders, or a path), or empty when it is not
// installed.
std::string programm(const std::string& name);

// "python3-gi with gir1.2-gtk-3.0" where the four-colour client's GTK cannot be had, else empty.
std::string gtk_fehlt();

// A helper script beside the fixtures: tests/support of the source tree (ctest sets TELVARIN_SOURCE_DIR).
std::filesystem::path hilfsskript(const char* name);
// A client program of a desktop, started with the desktop's environment and zusatz over it
// (standard error joined).
std::unique_ptr<test::Prozess> client_starten(std::map<std::string, std::string> umgebung,
                                              std::vector<std::string> argv,
                                              const std::map<std::string, std::string>& zusatz = {});
// The four-colour client (vierfarben.py, zusatz as its arguments, --bewegt for a moving screen) full
// screen in that environment, a client of the kind gdk_backend names (a Wayland client, not one of
// Xwayland; x11 on a bare X server), once it reported BEREIT; null when it did not.
std::unique_ptr<test::Prozess> vierfarben_starten(const std::map<std::string, std::string>& umgebung,
                                                  const std::vector<std::string>& zusatz = {},
                                                  const std::string& gdk_backend = "wayland");
// Removes a desktop's runtime folder once it can: a document portal the bus started keeps its mount
// there until it noticed the bus's end (up to 5 s).
void laufzeit_entfernen(const std::filesystem::path& laufzeit);

// Whether a name has an owner on the bus the environment names (gdbus; --session or --system).
bool bus_name_da(const std::map<std::string, std::string>& umgebung, const std::string& name,
                 const char* bus = "--session");

// The session bus of a test desktop in its runtime folder (socket "bus"), with the session's
// environment; ended with the object, by PID.
class Sitzungsbus {
 public:
  // umgebung: the session's variables (WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, …).
  // konfiguration: a bus configuration file, or empty for the system's session one.
  Sitzungsbus(const std::filesystem::path& laufzeit, const std::map<std::string, std::string>& umgebung,
              const std::filesystem::path& konfiguration = {});
  ~Sitzungsbus();
  Sitzungsbus(const Sitzungsbus&) = delete;
  Sitzungsbus& operator=(const Sitzungsbus&) = delete;

  bool laeuft() const { return laeuft_; }
  // DBUS_SESSION_BUS_ADDRESS for the clients.
  std::string adresse() const { return "unix:path=" + socket_.string(); }
  // Hands the set ones of DISPLAY and XAUTHORITY in umgebung to the services the bus starts from now
  // on (dbus-update-activation-environment); true when it took them.
  bool anzeige_melden(const std::map<std::string, std::string>& umgebung) const;

 private:
  std::filesystem::path socket_;
  std::unique_ptr<test::Prozess> daemon_;
  bool laeuft_ = false;
};

// The X display an Xwayland of the desktop serves, and the files it leaves behind when its
// compositor is killed (/tmp/.X<n>-lock, /tmp/.X11-unix/X<n>), removed with the object once the
// process the lock names is gone.
class XwaylandAnzeige {
 public:
  XwaylandAnzeige() = default;
  explicit XwaylandAnzeige(int nummer) : nummer_(nummer) {}
  ~XwaylandAnzeige();
  XwaylandAnzeige(XwaylandAnzeige&& o) noexcept : nummer_(std::exchange(o.nummer_, std::nullopt)) {}
  XwaylandAnzeige& operator=(XwaylandAnzeige&& o) noexcept;

  // ":n", or empty without Xwayland.
  std::string display() const { return nummer_ ? ":" + std::to_string(*nummer_) : std::string(); }

  // From a display name (":1") or a line that names one (mutter's "Using public X11 display :1, …").
  static std::optional<int> nummer_aus(const std::string& text);
  // The folder of the X servers' sockets as the system makes it (mode 1777): a compositor that makes
  // it itself would leave it to its own user.
  static void ordner_bereitstellen();

 private:
  void entfernen();
  std::optional<int> nummer_;
};

}  // namespace testsupport
