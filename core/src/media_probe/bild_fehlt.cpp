/*
 * Names the host's desktop as a word from a fixed table and builds the one-line notice that no
 * picture arrives. The host picks its word from the capture backend; the viewer passes the word it
 * was told, and both go through the same table, so the two notices name the desktop alike.
 */
#include "media_probe/bild_fehlt.hpp"

#include "sck.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace quandel::media_probe {

namespace {

// First the word, then the text people read. The views point at string literals, so callers may
// keep what the lookups return.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDesktops{{
    {"kde", "KDE Plasma (KWin, über das Desktop-Portal)"},
    {"kwin", "KDE Plasma (KWins eigene Bildschirmaufnahme)"},
    {"gnome", "GNOME (mutter)"},
    {"wlroots", "der wlroots-Compositor (sway)"},
    {"x11", "der X-Server"},
    {"portal", "das Desktop-Portal"},
}};

}  // namespace

std::string_view desktop_wort() {
  const std::string_view art = sck_backend();
  // The backend "portal" fits several desktops, so the environment decides: a value containing
  // "KDE" gives "kde", an unset or other value stays "portal".
  if (art == "portal") {
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    return d != nullptr && std::string_view(d).find("KDE") != std::string_view::npos ? "kde" : "portal";
  }
  if (art == "gnome-wayland") return "gnome";
  for (const auto& [wort, name] : kDesktops)
    if (wort == art) return wort;
  return "portal";
}

std::optional<std::string_view> desktop_name(std::string_view wort) {
  for (const auto& [w, name] : kDesktops)
    if (w == wort) return name;
  return std::nullopt;
}

std::string bild_fehlt_zeile(bool am_host, std::string_view wort, std::uint64_t sekunden) {
  // The viewer's word comes from the peer: one outside the table is not repeated.
  const auto name = desktop_name(wort);
  // A word such as "foo" becomes desktop=unbekannt, and the sentence then leaves out the desktop's
  // name.
  if (!name) wort = "unbekannt";
  if (am_host)
    return fmt::format(
        "BILD-FEHLT am=host desktop={} seit_s={} — {} liefert kein Bild dieses Bildschirms: seit {} s kam keins, die "
        "Gegenseite sieht Schwarz.",
        wort, sekunden, name.value_or("Der Desktop"), sekunden);
  return fmt::format(
      "BILD-FEHLT am=gegenstelle desktop={} seit_s={} — Der Desktop des Hosts{} liefert kein Bild: seit {} s kam "
      "keins, "
      "darum bleibt es hier schwarz.",
      wort, sekunden, name ? fmt::format(", {},", *name) : std::string(), sekunden);
}

}  // namespace quandel::media_probe
