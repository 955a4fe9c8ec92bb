#pragma once
// The program's version as the core reports it, and the global scale of texts and fixed lengths.

#include <QString>

#include <cstdint>
#include <optional>

namespace telvarin::kern {

namespace Fassung {

struct Teile {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t bau = 0;
  friend bool operator==(const Teile&, const Teile&) = default;
};

// Asked of the core once, on first use.
const Teile& teile();
// "major.minor (bau)".
QString anzeige(const Teile& t = teile());

}  // namespace Fassung

namespace Schriftmass {

// The switch text as a factor: none or blank 1.0; "gross", "groß", "large", "big" 1.4; otherwise a
// decimal number ("," allowed) clamped to 0.8 … 3, anything unreadable or not finite 1.0.
double faktor(const std::optional<QString>& schalter);
// The factor from TELVARIN_SCHRIFT, read once.
double faktor();
// A length or font size scaled to half points; unchanged while the factor is within 0.001 of 1.
double mass(double laenge, double f = faktor());

}  // namespace Schriftmass

}  // namespace telvarin::kern
