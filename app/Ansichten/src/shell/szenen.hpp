#pragma once
// The application's three windows by identifier and their default sizes, which grow with the font
// factor and never shrink below their base.

#include "kern/fassung.hpp"

#include <QSize>
#include <QString>

namespace telvarin::ansichten::Szenen {

inline constexpr char haupt[] = "hauptfenster";
inline constexpr char protokoll[] = "protokoll";
inline constexpr char einstellungen[] = "einstellungen";

// The main window 620 × 560, the log 720 × 420, the settings 460 × 760 (that height unscaled);
// an unknown identifier gives an empty size.
QSize standardgroesse(const QString& kennung, double faktor = kern::Schriftmass::faktor());

}  // namespace telvarin::ansichten::Szenen
