#pragma once
// What the main window does with the TELVARIN_* switches of scripted runs: at start-up it presets
// the session model and may start a session or a scenario; once a session is up it runs the
// scripted actions (clipboard switch, file to send).

namespace telvarin::kern {
class Sitzungsmodell;
}

namespace telvarin::ansichten::Startaufgabe {

// The target a probe or start run uses when none is set.
inline constexpr char ersatzziel[] = "RAS0241";

// Applies the switches to the model in their fixed order and starts what they ask for.
void schalterAnwenden(kern::Sitzungsmodell& modell);
// The scripted actions; called each time the session comes up for the role.
void belegschalterAusloesen(kern::Sitzungsmodell& modell);

}  // namespace telvarin::ansichten::Startaufgabe
