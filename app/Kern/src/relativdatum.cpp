/*
 * Turns a point in time into a German phrase relative to now, in the past or the future, using
 * only the largest unit that is not zero. The distance is taken apart by the calendar from years
 * down to seconds, and ICU words the result; if ICU fails, the plain short date is returned
 * instead.
 */
#include "kern/relativdatum.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <QLocale>
#include <QTimeZone>

#include <array>
#include <memory>
#include <utility>

namespace telvarin::kern {

namespace {

// Built once: loading the locale's data costs more than formatting.
const icu::RelativeDateTimeFormatter* formatierer() {
  static const std::unique_ptr<icu::RelativeDateTimeFormatter> f = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto neu = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale("de"), nullptr, UDAT_STYLE_LONG,
                                                                UDISPCTX_CAPITALIZATION_NONE, status);
    // A failure is remembered as null for the rest of the run, so callers have to check the
    // pointer.
    return U_FAILURE(status) ? nullptr : std::move(neu);
  }();
  return f.get();
}

}  // namespace

QString relativesDatum(std::chrono::sys_seconds wann, const QDateTime& jetzt) {
  const QDateTime dann = QDateTime::fromSecsSinceEpoch(wann.time_since_epoch().count(), jetzt.timeZone());
  const bool vorbei = dann <= jetzt;
  QDateTime von = vorbei ? dann : jetzt;
  const QDateTime bis = vorbei ? jetzt : dann;
  // Whole calendar years, months and days, as the wall clock of that time zone counts them (a
  // day across the change to summer time has 23 hours), then hours, minutes and seconds.
  int jahre = bis.date().year() - von.date().year();
  // The difference of the year numbers can be one too high: December 2023 to February 2024 gives 1
  // and is corrected to 0.
  if (jahre > 0 && von.addYears(jahre) > bis) --jahre;
  von = von.addYears(jahre);
  int monate = 0;
  while (monate < 12 && von.addMonths(monate + 1) <= bis) ++monate;
  von = von.addMonths(monate);
  qint64 tage = von.date().daysTo(bis.date());
  // From the 10th at 18:00 to the 12th at 09:00 daysTo counts 2, but the second day is not
  // complete: one day remains, with 15 hours left over.
  if (tage > 0 && von.addDays(tage) > bis) --tage;
  von = von.addDays(tage);
  const qint64 rest = von.secsTo(bis);
  const std::array<std::pair<qint64, URelativeDateTimeUnit>, 7> teile{{
      {jahre, UDAT_REL_UNIT_YEAR},
      {monate, UDAT_REL_UNIT_MONTH},
      {tage / 7, UDAT_REL_UNIT_WEEK},
      {tage % 7, UDAT_REL_UNIT_DAY},
      {rest / 3600, UDAT_REL_UNIT_HOUR},
      {rest % 3600 / 60, UDAT_REL_UNIT_MINUTE},
      {rest % 60, UDAT_REL_UNIT_SECOND},
  }};
  // Starts with the seconds, so two equal times still yield a number and a unit, namely 0 seconds.
  auto [anzahl, einheit] = teile.back();
  for (const auto& teil : teile) {
    if (teil.first != 0) {
      std::tie(anzahl, einheit) = teil;
      break;
    }
  }
  const icu::RelativeDateTimeFormatter* f = formatierer();
  if (f == nullptr) return QLocale(QLocale::German).toString(dann, QLocale::ShortFormat);
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  // ICU reads the sign as direction, negative for the past, and may use a word such as "gestern"
  // in place of a number.
  f->format(static_cast<double>(vorbei ? -anzahl : anzahl), einheit, text, status);
  if (U_FAILURE(status)) return QLocale(QLocale::German).toString(dann, QLocale::ShortFormat);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace telvarin::kern
