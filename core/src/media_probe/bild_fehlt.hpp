#pragma once
// A host whose desktop hands its capture no picture: the session stands, the viewer sees black. Both
// sides say so in words that name the desktop, instead of "Bild geht hinaus" and "0 Bilder" without a
// reason. The host tells the viewer which desktop it is by a word of the table below (never free
// text of the peer's).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::media_probe {

// How long a started capture may give no frame before both sides say so.
inline constexpr std::chrono::seconds kBildFrist{5};

// The host's desktop as a word for the viewer: "kde" (the portal on KDE Plasma), "kwin", "gnome",
// "wlroots", "x11", "portal" (another desktop's portal).
std::string_view desktop_wort();
// The desktop of a word in words ("KDE Plasma (KWin, …)"); none for a word not in the table.
std::optional<std::string_view> desktop_name(std::string_view wort);

// The host's line and the viewer's: "BILD-FEHLT am=host|gegenstelle desktop=WORT seit_s=N — <words>".
std::string bild_fehlt_zeile(bool am_host, std::string_view wort, std::uint64_t sekunden);

}  // namespace quandel::media_probe
