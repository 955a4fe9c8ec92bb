#pragma once
// The room a footer keeps free at its trailing end, so that the main window's capsule row in the
// lower right corner never covers footer text. The main window sets it on the screen it shows;
// a footer reads it from its nearest ancestor that carries it (0 when none does) and learns of a
// change through the QEvent::DynamicPropertyChange its screen receives.

class QWidget;

namespace telvarin::ansichten::Fusszeilenrand {

inline constexpr char eigenschaft[] = "fusszeilenrand";

double lesen(const QWidget* widget);
void setzen(QWidget* bildschirm, double rand);

}  // namespace telvarin::ansichten::Fusszeilenrand
