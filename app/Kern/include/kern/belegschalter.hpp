#pragma once
// Environment switches of scripted runs. Every value is read anew at each call; the words the
// trimmed switches accept are matched after lower-casing, the raw ones exactly as set.

#include "kern/werte.hpp"

#include <QString>

#include <optional>

namespace telvarin::kern::Belegschalter {

// The variable's value trimmed of whitespace at both ends, read at each call; none when it is
// unset or empty after trimming.
std::optional<QString> wert(const char* name);

// TELVARIN_OHNE_SCHLUESSELBUND is exactly "1": no secret source at all.
bool ohneSchluesselbund();
// TELVARIN_PROBE, untrimmed, as a scenario name.
std::optional<Probefall> probefall();
// TELVARIN_VERMITTLUNG unchanged; an empty value counts.
std::optional<QString> vermittlung();
// TELVARIN_START is exactly "1".
bool startet();
// TELVARIN_ROLLE: "host" or "viewer".
std::optional<Sitzungsrolle> rolle();
// TELVARIN_PLATZHALTER is exactly "1".
bool platzhalterGeheimnis();
// TELVARIN_ZWISCHENABLAGE: "an" or "aus".
std::optional<bool> zwischenablage();
// TELVARIN_ZUGANG: a kind a caller may use ("fest", "einmalcode"); "beides" is none.
std::optional<Zugangsart> zugangsart();
// TELVARIN_NUR_RELAY is one of "1", "ja", "true", "an", "yes", "on".
bool nurRelay();

}  // namespace telvarin::kern::Belegschalter
