#pragma once
// User-perceived characters (extended grapheme clusters) and plain number reading, shared by the
// identifiers and the log-line reader.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace telvarin::kern::zeichen {

// The text split into its user-perceived characters, in order.
QStringList zerlegen(const QString& text);

// Unicode White_Space (space, tab, line breaks, no-break and typographic spaces, …).
bool istLeerraum(char32_t c);

// A decimal 64-bit signed integer read in full, with at most one leading "+" or "-"; ASCII digits
// only, no blanks, no overflow.
std::optional<std::int64_t> ganzzahl(QStringView text);

}  // namespace telvarin::kern::zeichen
