#pragma once
// Which desktop the host shares and drives. The C interface of sck.h and inp.h is one; behind it
// sit back-ends: the X server (wirt/x11/: the default) and the Wayland desktops.
// The back-end is chosen once per process from the session (or given by the program's user); the
// X11 entry points ask here first and hand the call on when the session is not an X11 one.
//
// Adding a back-end: a value in Art, its detection in waehlen, and its
// Aufnahme maker and Eingabe object in the two switches of wirt/wahl/wahl.cpp. Nothing above sck.h
// and inp.h changes: frames are SckFrames (BGRA, alpha 255, from a Einzelbildvorrat), input speaks the
// virtual key codes, flags and global points inp.h describes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sck.h"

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

// A running capture of a back-end other than X11. Frames and counts as sck.h describes them.
class Aufnahme {
 public:
  virtual ~Aufnahme() = default;
  // The newest frame with one reference for the caller, or null.
  virtual SckFrame* neuestes() = 0;
  virtual std::uint64_t geliefert() = 0;
  // True once more than gesehen frames were delivered within ms; false at ms or when woken.
  virtual bool warten(std::uint64_t gesehen, std::int32_t ms) = 0;
  // Ends the running wait, or else the next one, early (sck_wake): once.
  virtual void wecken() = 0;
  // The rectangle shown and how often it changed, as sck_source_rect; a back-end that does not
  // follow changes leaves the outputs and tells 0.
  virtual std::uint32_t quelle(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) { return 0; }
  // Frames at w x h from the next one on, as sck_set_frame_size.
  virtual void bildgroesse(std::int32_t, std::int32_t) {}
  // Whether the desktop ended the capture (its user stopped sharing there): no frame comes any
  // more. As sck_capture_ended.
  virtual bool beendet() { return false; }
  // Why it ended, as sck_capture_end_reason.
  virtual std::int32_t endgrund() { return 0; }
};

// Starts the capture of this process's back-end when that is not X11: the capture, or null with
// *fehler set (SCK_ERR_*). Not to be called for X11.
std::unique_ptr<Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler);

// What a back-end other than X11 does ahead of a capture that may come soon, in the background and
// without capturing anything or asking the user anything (GNOME: the portal session up to the choice
// of its monitor), so that the start leaves less to do. Dropping it unused undoes it.
class Vorbereitung {
 public:
  virtual ~Vorbereitung() = default;
  // As aufnahme_starten, on what was prepared (once).
  virtual std::unique_ptr<Aufnahme> starten(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler) = 0;
};

// The preparation of this process's back-end; null where it has nothing to prepare.
std::unique_ptr<Vorbereitung> vorbereiten();

// Input of a back-end other than X11; the functions of inp.h with their results.
class Eingabe {
 public:
  virtual ~Eingabe() = default;
  virtual int vertraut(int auffordern) = 0;
  // The captured monitor in global points; false when unknown.
  virtual bool bildschirm(double* x, double* y, double* w, double* h) = 0;
  virtual int maus(int art, int knopf, double x, double y) = 0;
  virtual int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y) = 0;
  virtual int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) = 0;
  virtual int modifier(int keycode, std::uint64_t flags) = 0;
  virtual void alles_loslassen() = 0;
  virtual int zeiger(double* x, double* y) = 0;
  // How many virtual key codes (0..127) type a character without modifiers on the layout this
  // back-end types with (as inp_layout_tasten); none where that is the X server's, whose table
  // inp_layout_tasten counts itself.
  virtual std::optional<int> layout_tasten() { return std::nullopt; }
  // The desktop's scale of the captured monitor (its pixels per logical point, as the display
  // settings set it); 1 where the desktop does not say.
  virtual double skala() { return 1; }
  // The viewer left: what was opened for its input is closed, so that the desktop no longer shows
  // its screen as shared; the next session opens it anew.
  virtual void sitzung_beenden() {}
};

// The input of this process's back-end, or null for X11 (the entry points' own code then posts).
Eingabe* eingabe();

}  // namespace shim::wirt
