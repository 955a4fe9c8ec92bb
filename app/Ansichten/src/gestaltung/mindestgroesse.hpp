#pragma once
// The smallest size a screen can take without cutting its content: its layout's minimum width (at
// least the floor), and the height its content needs at that width, word-wrapped texts included.
// A screen returns it as its minimum size hint, so the window grows when a panel or a larger text
// scale needs more room instead of squeezing or overlapping what it shows.

#include <QSize>

class QWidget;

namespace telvarin::ansichten {

QSize mindestgroesse(const QWidget& bildschirm, QSize boden);
// A panel's width: the designed one, or more where its content needs it (controls in the desktop's
// own font, a word that cannot wrap); word-wrapped texts wrap at that width.
int breiteNachInhalt(const QWidget& tafel, int entwurf);
// The floor of the main window's screens: 480 × 460, grown with the text scale.
QSize bildschirmboden();

}  // namespace telvarin::ansichten
