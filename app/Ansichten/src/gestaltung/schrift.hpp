#pragma once
// Fonts and text colours of every screen, through the global text scale.

#include <QColor>
#include <QFont>

class QWidget;

namespace telvarin::ansichten {

// A length through the global text scale (half points).
double skaliert(double laenge);
// The system font (the desktop's fixed-width one when festbreite) at a size in layout points, i.e.
// logical pixels, which are 3/4 of Qt's point at 96 dpi; through the scale unless fest.
QFont schrift(double punkte, QFont::Weight gewicht = QFont::Normal, bool festbreite = false, bool fest = false);
// Gives the widget its own font at that size (layout points, scaled) and weight.
void schriftSetzen(QWidget* widget, double punkte, QFont::Weight gewicht = QFont::Normal);
// Control labels at a larger text scale: the body text's size (13 layout points, scaled), so that
// they grow with everything else; at scale 1 the control keeps its platform font.
void schriftBeiGrossschrift(QWidget* widget);
// The text colour of a label or button.
void textfarbe(QWidget& widget, const QColor& farbe);

}  // namespace telvarin::ansichten
