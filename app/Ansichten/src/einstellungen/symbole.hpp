#pragma once
// Small drawn symbols for the settings, log and update screens. Drawn rather than taken from
// the icon theme: theme icons need a theme lookup whose cache outlives a static application
// object badly, and these few shapes look the same on every desktop.

#include <QColor>
#include <QPixmap>

namespace telvarin::ansichten::symbole {

// A magnifying glass in the given colour.
QPixmap lupe(int groesse, const QColor& farbe);
// A filled disc with a white up-arrow.
QPixmap pfeilKreis(int groesse, const QColor& farbe);

}  // namespace telvarin::ansichten::symbole
