#pragma once
// Environment switches of scripted runs.

#include <QString>

#include <optional>

namespace telvarin::kern::Belegschalter {

// The variable's value trimmed of whitespace at both ends, read at each call; none when it is
// unset or empty after trimming.
std::optional<QString> wert(const char* name);

}  // namespace telvarin::kern::Belegschalter
