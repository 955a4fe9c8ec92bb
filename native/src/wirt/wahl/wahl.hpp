#pragma once
// The choice of this process's desktop back-end (wirt/backend.hpp), once, from the session or as
// the program's user gave it. Above every back-end: only the C entry points (eintritt.cpp) ask it.

#include <optional>
#include <string>
#include <string_view>

namespace shim::wirt {

enum class Art {
  X11,      // the X server named by DISPLAY
  Gnome,    // a Wayland compositor with the desktop portal (GNOME/mutter)
  Wlroots,  // a wlroots compositor (sway and its kin): screencopy and virtual input devices
  Portal,   // any other Wayland desktop (KDE Plasma): the portal's RemoteDesktop with the monitor in it
  Kwin,     // KDE Plasma unattended: KWin's own screencast and fake input, granted by a .desktop file;
            // only when given (it is never the session's choice)
};

// What the choice looks at.
struct Umgebung {
  std::optional<std::string> sitzungstyp{};      // XDG_SESSION_TYPE
  std::optional<std::string> wayland_anzeige{};  // WAYLAND_DISPLAY
  std::optional<std::string> x_anzeige{};        // DISPLAY
  std::optional<std::string> desktop{};          // XDG_CURRENT_DESKTOP
  std::optional<Art> vorgabe{};                  // given by the program's user (sck_choose_backend)
  bool compositor = false;                       // a Wayland compositor answers at WAYLAND_DISPLAY
  // The compositor is a wlroots one: SWAYSOCK set, XDG_CURRENT_DESKTOP names such a desktop, or the
  // compositor offers wlroots' screencopy and virtual keyboard.
  bool wlroots = false;
  // mutter's remote-desktop interface is on the session bus (a GNOME desktop that does not name itself).
  bool mutter = false;
  // The desktop portal offers RemoteDesktop (keyboard and pointer) and ScreenCast.
  bool portal_fern = false;
};

struct Wahl {
  Art art;
  std::string grund;  // for the log line that tells the choice
};

// The choice: the back-end given, else the session's. A Wayland session (XDG_SESSION_TYPE=wayland,
// or WAYLAND_DISPLAY set outside an X11 session) is shared through its compositor, also with
// DISPLAY set: that is the session's Xwayland, which shows only its own X clients. An X server is
// shared in an X11 session, or when no Wayland compositor answers. Among Wayland desktops: wlroots
// ones through wlroots' protocols, GNOME (by name, or mutter on the bus) through the portal and
// mutter, every other (KDE by name, or one whose portal offers RemoteDesktop and ScreenCast) through
// the portal alone; never the GNOME way on a desktop that is not GNOME. A desktop with none of them
// is given to the portal back-end too, whose start then says in words that nothing can share it.
Wahl waehlen(const Umgebung& u);
// This process's session as its environment tells it, and a look at its compositor where it is a
// Wayland one.
Umgebung sitzung_lesen();

// The back-end of this process, chosen at the first call from the process's environment; the
// choice and its reason are written to standard error once.
Art art();
// Sets the back-end instead of the session's choice; only before the first call of art() (false
// after it, unless it chose the same).
bool vorgeben(Art a);
// The back-end of a name for report lines; none for other names.
std::optional<Art> art_zum_namen(std::string_view name);
// Its name for report lines: "x11", "gnome-wayland", "wlroots", "portal", "kwin".
const char* art_name(Art a);

}  // namespace shim::wirt
