/*
 * Computes a window's default size from its identifier and a font factor.
 */
#include "shell/szenen.hpp"

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten::Szenen {

QSize standardgroesse(const QString& kennung, double faktor) {
  auto wachsend = [faktor](double x) {
    // Rounds up after the comparison: for 460, a scaled 500.2 gives 501 and a scaled 400 stays
    // 460.
    return static_cast<int>(std::ceil(std::max(kern::Schriftmass::mass(x, faktor), x)));
  };
  if (kennung == QLatin1String(haupt)) return {wachsend(620), wachsend(560)};
  if (kennung == QLatin1String(protokoll)) return {wachsend(720), wachsend(420)};
  if (kennung == QLatin1String(einstellungen)) return {wachsend(460), 760};
  return {};
}

}  // namespace telvarin::ansichten::Szenen
