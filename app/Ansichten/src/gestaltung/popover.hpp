#pragma once
// A popover beside its control: sized to its content (wrapped lines whole at its width), centred
// on the control below or above it, moved to the other side when that side has no room and kept
// inside the control's screen, its outline a rounded body with an arrow pointing at the control.

class QWidget;

namespace telvarin::ansichten {

enum class Popoverseite { unten, oben };

// Sizes, places and shapes the popover (a Qt::Popup window) for the control and shows it.
void popoverZeigen(QWidget& popover, const QWidget& anker, Popoverseite bevorzugt);

// The arrow's height: the popover keeps this much room on its arrow side.
int popoverpfeilhoehe();

}  // namespace telvarin::ansichten
