#pragma once
// The symbols of the screens by their names, drawn as text: the name stays on the widget (property
// "symbol") and a Unicode sign that fits stands in for the picture.

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace telvarin::ansichten {

QString glyphe(const QString& name);
// A label showing the symbol, hidden from accessibility.
QLabel* symbolLabel(const QString& name, double punkte, QWidget* eltern);
// Gives an existing label another symbol.
void symbolSetzen(QLabel* label, const QString& name);
void symbolSetzen(QAbstractButton* knopf, const QString& name);

}  // namespace telvarin::ansichten

#include <QFont>

namespace telvarin::ansichten {

// Gives the widget the system font at that size (points as logical pixels, scaled by the font
// factor) and weight.
void schriftSetzen(QWidget* widget, double punkte, QFont::Weight gewicht = QFont::Normal);

}  // namespace telvarin::ansichten
