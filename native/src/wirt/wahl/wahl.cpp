/*
 * Settles once per process which desktop back-end serves it. sitzung_lesen collects facts from the
 * environment, the compositor and the bus; waehlen turns them into a back-end and a reason from
 * its argument alone; art runs both and keeps the result. art and vorgeben share one Stand, whose
 * lock orders a given back-end against the first choice: once a result is stored, it stays for the
 * life of the process.
 */
#include "wirt/wahl/wahl.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "basis/griff.hpp"
#include "wirt/dienste/portal_sitzung.hpp"
#include "wirt/wlroots/backend.hpp"

namespace shim::wirt {
namespace {

// A variable set to "" counts as unset, so an empty WAYLAND_DISPLAY does not make a Wayland
// session.
std::optional<std::string> variable(const char* name) {
  const char* wert = std::getenv(name);
  if (wert == nullptr || *wert == '\0') return std::nullopt;
  return std::string(wert);
}

// Whether the desktop names itself a wlroots one.
bool wlroots_name(const Umgebung& u) {
  if (variable("SWAYSOCK")) return true;
  if (u.desktop)
    for (const char* name : {"sway", "river", "labwc", "wayfire", "Hyprland", "wlroots"})
      if (u.desktop->find(name) != std::string::npos) return true;
  return false;
}

// A case-sensitive substring test, since the variable may hold a list: "ubuntu:GNOME" names GNOME.
bool nennt(const Umgebung& u, const char* name) { return u.desktop && u.desktop->find(name) != std::string::npos; }

// Whether a name has an owner on the session bus (one short connection).
bool auf_dem_bus(const char* name) {
  GError* roh = nullptr;
  basis::Griff<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &roh));
  if (roh != nullptr) g_error_free(roh);
  if (!bus) return false;
  // A failed call or no answer within 2000 ms leaves r null, which counts as no owner.
  basis::Griff<GVariant, g_variant_unref> r(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  gboolean ja = FALSE;
  if (r) g_variant_get(r.get(), "(b)", &ja);
  return ja != FALSE;
}

// "NAME=value" for the set variables among these, for the reason.
std::string benannt(std::initializer_list<std::pair<const char*, const std::optional<std::string>*>> werte) {
  std::string s;
  for (const auto& [name, wert] : werte)
    if (*wert) s += fmt::format("{}{}={}", s.empty() ? "" : ", ", name, **wert);
  return s.empty() ? "keine Sitzungsangaben" : s;
}

struct Stand {
  std::mutex sperre;
  std::optional<Art> vorgabe;
  // -1 until chosen, then the Art's number; written under sperre, but art first reads it without
  // the lock.
  std::atomic<int> gewaehlt{-1};
};

Stand& stand() {
  static Stand s;
  return s;
}

}  // namespace

Wahl waehlen(const Umgebung& u) {
  if (u.vorgabe) return {*u.vorgabe, "beim Start vorgegeben"};
  const auto sitzung = benannt({{"XDG_SESSION_TYPE", &u.sitzungstyp},
                                {"WAYLAND_DISPLAY", &u.wayland_anzeige},
                                {"XDG_CURRENT_DESKTOP", &u.desktop}});
  // An unset type equals neither string: WAYLAND_DISPLAY=wayland-0 alone gives true, with type
  // "x11" beside it false.
  const bool wayland = u.sitzungstyp == "wayland" || (u.wayland_anzeige && u.sitzungstyp != "x11");
  if (!wayland)
    return {Art::X11, fmt::format("X11-Sitzung ({}), X-Server DISPLAY={}", sitzung, u.x_anzeige.value_or("-"))};
  if (!u.compositor && u.x_anzeige)
    return {Art::X11, fmt::format("Wayland-Sitzung ({}) ohne erreichbaren Compositor, X-Server DISPLAY={}", sitzung,
                                  *u.x_anzeige)};
  const auto xwayland = u.x_anzeige ? fmt::format("; DISPLAY={} ist ihr Xwayland, nicht geteilt", *u.x_anzeige) : "";
  if (u.wlroots) return {Art::Wlroots, fmt::format("Wayland-Sitzung ({}), wlroots-Compositor{}", sitzung, xwayland)};
  if (nennt(u, "GNOME") || u.mutter)
    return {Art::Gnome, fmt::format("Wayland-Sitzung ({}), Compositor über das Desktop-Portal{}", sitzung, xwayland)};
  // portal_fern is not consulted here: sitzung_lesen skips the portal for a named KDE, so false
  // would just mean not asked.
  if (nennt(u, "KDE"))
    return {Art::Portal, fmt::format("Wayland-Sitzung ({}), KDE Plasma über das Desktop-Portal (RemoteDesktop){}",
                                     sitzung, xwayland)};
  if (u.portal_fern)
    return {Art::Portal,
            fmt::format("Wayland-Sitzung ({}), ohne eigenes Back-end; das Desktop-Portal bietet RemoteDesktop{}",
                        sitzung, xwayland)};
  return {Art::Portal,
          fmt::format("Wayland-Sitzung ({}): weder ein eigenes Back-end (GNOME, wlroots) noch ein "
                      "Desktop-Portal mit RemoteDesktop und ScreenCast — nichts kann diesen Desktop teilen{}",
                      sitzung, xwayland)};
}

Umgebung sitzung_lesen() {
  Umgebung u{.sitzungstyp = variable("XDG_SESSION_TYPE"),
             .wayland_anzeige = variable("WAYLAND_DISPLAY"),
             .x_anzeige = variable("DISPLAY"),
             .desktop = variable("XDG_CURRENT_DESKTOP")};
  if (u.sitzungstyp == "wayland" || u.wayland_anzeige) {
    const auto angebot = wlr::angebot();
    u.compositor = angebot.compositor;
    // A name is enough; without one the compositor must offer both capture and keyboard.
    u.wlroots = wlroots_name(u) || (angebot.aufnahme && angebot.tastatur);
    // The bus is asked only where the names leave it open.
    if (!u.wlroots && !nennt(u, "GNOME") && !nennt(u, "KDE")) {
      u.mutter = auf_dem_bus("org.gnome.Mutter.RemoteDesktop");
      if (!u.mutter) {
        const auto p = portal::angebot();
        // Both low bits must be set: 7 & 3 is 3 and passes, 1 or 2 fails.
        u.portal_fern = p.fern_version > 0 && p.bildschirm_version > 0 && (p.geraete & 3) == 3;
      }
    }
  }
  return u;
}

Art art() {
  auto& s = stand();
  // Once chosen, calls take no lock; this acquire pairs with the release store below.
  if (const int a = s.gewaehlt.load(std::memory_order_acquire); a >= 0) return static_cast<Art>(a);
  std::lock_guard g(s.sperre);
  // Another thread may have chosen while this one waited; without this second look the session
  // would be read and logged twice.
  if (const int a = s.gewaehlt.load(std::memory_order_relaxed); a >= 0) return static_cast<Art>(a);
  Umgebung u;
  // A given back-end spares reading the session, with its compositor and bus calls.
  if (s.vorgabe)
    u.vorgabe = s.vorgabe;
  else
    u = sitzung_lesen();
  const auto wahl = waehlen(u);
  std::fprintf(stderr, "[wirt] %s: %s\n", art_name(wahl.art), wahl.grund.c_str());
  // Stored last: if a step above throws, -1 stays and the next call chooses anew.
  s.gewaehlt.store(static_cast<int>(wahl.art), std::memory_order_release);
  return wahl.art;
}

bool vorgeben(Art a) {
  auto& s = stand();
  std::lock_guard g(s.sperre);
  // After X11 was chosen, X11 gives true and Kwin false; before any choice, a later call replaces
  // an earlier one.
  if (const int w = s.gewaehlt.load(std::memory_order_relaxed); w >= 0) return static_cast<Art>(w) == a;
  s.vorgabe = a;
  return true;
}

std::optional<Art> art_zum_namen(std::string_view name) {
  // A new Art must be added to this list too, or its name is not found.
  for (const Art a : {Art::X11, Art::Gnome, Art::Wlroots, Art::Portal, Art::Kwin})
    if (name == art_name(a)) return a;
  return std::nullopt;
}

const char* art_name(Art a) {
  switch (a) {
    case Art::X11: return "x11";
    case Art::Gnome: return "gnome-wayland";
    case Art::Wlroots: return "wlroots";
    case Art::Portal: return "portal";
    case Art::Kwin: return "kwin";
  }
  return "?";
}

}  // namespace shim::wirt
