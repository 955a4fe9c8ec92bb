#pragma once
// The user's runtime folder for sockets and locks: $XDG_RUNTIME_DIR, or, where the session sets
// none (a start outside a desktop login), a folder of the user's own in the temp folder that no
// one else may enter. bereitstellen() puts that folder into XDG_RUNTIME_DIR before Qt starts, so
// that Qt uses it too instead of warning and guessing one.

#include <QString>

namespace telvarin::kern::Laufzeitordner {

// The folder; empty when none can be had safely (someone else owns the fallback's name).
QString pfad();
// Sets XDG_RUNTIME_DIR to pfad() when it is not set; returns what it holds afterwards.
QString bereitstellen();

}  // namespace telvarin::kern::Laufzeitordner
