#pragma once
// Small text helpers of the shell.

#include <QString>

namespace telvarin::ansichten {

// The text without blanks and tabs at both ends, and without line breaks too when zeilen is set.
QString ohneRaender(const QString& text, bool zeilen);

}  // namespace telvarin::ansichten

namespace telvarin::ansichten {

// One line on standard output, written out at once.
void ausgeben(const QString& zeile);

}  // namespace telvarin::ansichten
