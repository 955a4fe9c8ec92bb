/*
 * Chooses the back-end for the desktop session and passes capture, preparation and input on to it.
 * The facts are gathered in art, from environment variables and, where needed, from test
 * connections to the display servers; art_aus turns them into a choice without asking anything
 * itself. The choice is made once per process, so the other functions agree on it for as long as
 * the program runs.
 */
#include "wirt_backend.hpp"

#include <cstdlib>
#include <cstring>

#include "gnome_wirt.hpp"
#include "wlr_wirt.hpp"
#include "xcb_raii.hpp"

namespace shim::wirt {
namespace {

// An empty variable counts as unset, so callers need to test only for a value.
std::optional<std::string> variable(const char* name) {
  const char* wert = std::getenv(name);
  if (wert == nullptr || *wert == '\0') return std::nullopt;
  return std::string(wert);
}

// Whether DISPLAY reaches an X server that shows the desktop: reachable and not Xwayland (which
// announces itself with its extension of that name).
bool x_zeigt_den_desktop() {
  if (!variable("DISPLAY")) return false;
  auto c = xcb_raii::verbinden();
  if (!c) return false;
  constexpr const char name[] = "XWAYLAND";
  xcb_raii::Antwort<xcb_query_extension_reply_t> r(xcb_query_extension_reply(
      c.get(), xcb_query_extension(c.get(), static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  // No reply counts as no, like a server that cannot be reached.
  return r && !r->present;
}

// Whether the session's desktop is a wlroots one, by its names or else by what its compositor offers.
bool wlroots_desktop() {
  // The environment is asked first because angebot has to open a Wayland connection of its own.
  if (variable("SWAYSOCK")) return true;
  if (const auto d = variable("XDG_CURRENT_DESKTOP"))
    for (const char* name : {"sway", "river", "labwc", "wayfire", "Hyprland", "wlroots"})
      if (d->find(name) != std::string::npos) return true;
  const auto a = wlr::angebot();
  return a.aufnahme && a.tastatur;
}

}  // namespace

// A forced name wins over everything else; a value not listed here falls through to the session's
// rules.
Art art_aus(const Umgebung& u) {
  if (u.erzwungen == "x11") return Art::X11;
  if (u.erzwungen == "wayland") return Art::Gnome;
  if (u.erzwungen == "wlroots") return Art::Wlroots;
  // WAYLAND_DISPLAY decides when the session type is missing or something like "tty", but a type
  // of "x11" overrules it.
  const bool wayland_sitzung = u.sitzungstyp == "wayland" || (u.wayland_anzeige && u.sitzungstyp != "x11");
  if (!wayland_sitzung || u.x_fuer_den_desktop) return Art::X11;
  return u.wlroots ? Art::Wlroots : Art::Gnome;
}

Art art() {
  // Later changes to the environment have no effect, and concurrent first callers wait for the one
  // evaluation.
  static const Art gewaehlt = [] {
    Umgebung u{variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("TELVARIN_WIRT"), false};
    // Only a Wayland session needs the look at the X server.
    if (!u.erzwungen && (u.sitzungstyp == "wayland" || u.wayland_anzeige)) {
      u.x_fuer_den_desktop = x_zeigt_den_desktop();
      u.wlroots = !u.x_fuer_den_desktop && wlroots_desktop();
    }
    return art_aus(u);
  }();
  return gewaehlt;
}

const char* art_name(Art a) {
  switch (a) {
    case Art::X11: return "x11";
    case Art::Gnome: return "gnome-wayland";
    case Art::Wlroots: return "wlroots";
  }
  return "?";
}

// Art::X11 ends in null with SCK_ERR_CONTENT here, and eingabe likewise gives null for it, so
// callers must check the result.
std::unique_ptr<Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler) {
  switch (art()) {
    case Art::Gnome: return gnome::aufnahme_starten(w, h, fps, fehler);
    case Art::Wlroots: return wlr::Aufnahme::starten(w, h, fps, fehler);
    case Art::X11: break;
  }
  if (fehler) *fehler = SCK_ERR_CONTENT;
  return nullptr;
}

std::unique_ptr<Vorbereitung> vorbereiten() { return art() == Art::Gnome ? gnome::vorbereiten() : nullptr; }

Eingabe* eingabe() {
  switch (art()) {
    case Art::Gnome: return &gnome::eingabe();
    case Art::Wlroots: return &wlr::wirt_eingabe();
    case Art::X11: break;
  }
  return nullptr;
}

}  // namespace shim::wirt

extern "C" const char* sck_backend(void) { return shim::wirt::art_name(shim::wirt::art()); }
