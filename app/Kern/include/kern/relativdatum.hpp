#pragma once
// A moment told relative to now in words, the way the platform's relative formatter names it:
// the largest unit of the distance that is not zero (years, months, weeks, days, hours, minutes,
// seconds), with named forms where the language has them ("gestern", "letzte Woche", "jetzt").

#include <QDateTime>

#include <chrono>

namespace telvarin::kern {

// In German, the application's language; the calendar is that of jetzt's time zone.
QString relativesDatum(std::chrono::sys_seconds wann, const QDateTime& jetzt);

}  // namespace telvarin::kern
