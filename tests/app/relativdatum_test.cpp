// Relative dates of the peer menu, told from an injected moment: the largest unit of the distance
// that is not zero, with the named forms German has for one day, week, month or year back.

#include "kern/relativdatum.hpp"
#include "kern/sitzungsmodell.hpp"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace telvarin::kern;
using namespace std::chrono;

namespace {

sys_seconds als(const QDateTime& moment) { return sys_seconds(seconds(moment.toSecsSinceEpoch())); }

TEST(RelativesDatum, GroessteEinheitDesAbstandsInWorten) {
  // A Wednesday noon in UTC, so that no change of summer time moves a unit.
  const QDateTime jetzt(QDate(2026, 6, 17), QTime(12, 0), QTimeZone::utc());
  struct Fall {
    QDateTime wann;
    const char* wort;
  } faelle[] = {
      {jetzt, "jetzt"},
      {jetzt.addSecs(-1), "vor 1 Sekunde"},
      {jetzt.addSecs(-59), "vor 59 Sekunden"},
      {jetzt.addSecs(-60), "vor 1 Minute"},
      {jetzt.addSecs(-59 * 60 - 59), "vor 59 Minuten"},
      {jetzt.addSecs(-3600), "vor 1 Stunde"},
      {jetzt.addSecs(-23 * 3600), "vor 23 Stunden"},
      // Whole days of distance, not calendar days: 30 hours back is yesterday, 20 hours are hours.
      {jetzt.addSecs(-30 * 3600), "gestern"},
      {jetzt.addDays(-2), "vorgestern"},
      {jetzt.addDays(-6), "vor 6 Tagen"},
      {jetzt.addDays(-7), "letzte Woche"},
      {jetzt.addDays(-13), "letzte Woche"},
      {jetzt.addDays(-16), "vor 2 Wochen"},
      {jetzt.addMonths(-1), "letzten Monat"},
      {jetzt.addMonths(-5).addDays(-3), "vor 5 Monaten"},
      {jetzt.addYears(-1), "letztes Jahr"},
      {jetzt.addYears(-1).addSecs(1), "vor 11 Monaten"},
      {jetzt.addYears(-3).addMonths(-7), "vor 3 Jahren"},
      // A clock that ran ahead elsewhere: moments after now read forward.
      {jetzt.addSecs(90), "in 1 Minute"},
      {jetzt.addDays(1), "morgen"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(relativesDatum(als(f.wann), jetzt), QString::fromUtf8(f.wort))
        << f.wann.toString(Qt::ISODate).toStdString();
  }
}

TEST(RelativesDatum, KalendermonateUndJahreFolgenDerZeitzoneVonJetzt) {
  // A month on from 31 January ends on the last day of February, as the calendar adds months; a
  // day less is still weeks. A year back from 29 February reaches 28 February, a whole year.
  const QTimeZone berlin("Europe/Berlin");
  const QDateTime ende(QDate(2026, 2, 28), QTime(9, 0), berlin);
  EXPECT_EQ(relativesDatum(als(QDateTime(QDate(2026, 1, 31), QTime(9, 0), berlin)), ende), "letzten Monat");
  EXPECT_EQ(relativesDatum(als(QDateTime(QDate(2026, 1, 31), QTime(9, 0), berlin)), ende.addDays(-1)), "vor 3 Wochen");
  const QDateTime schalttag(QDate(2028, 2, 29), QTime(9, 0), berlin);
  EXPECT_EQ(relativesDatum(als(QDateTime(QDate(2027, 2, 28), QTime(9, 0), berlin)), schalttag), "letztes Jahr");
  // Across the change to summer time (29 March) the same hour a day back is yesterday, though
  // only 23 hours have passed.
  const QDateTime sommer(QDate(2026, 3, 29), QTime(12, 0), berlin);
  EXPECT_EQ(relativesDatum(als(QDateTime(QDate(2026, 3, 28), QTime(12, 0), berlin)), sommer), "gestern");
  EXPECT_EQ(relativesDatum(als(QDateTime(QDate(2026, 3, 28), QTime(12, 30), berlin)), sommer), "vor 22 Stunden");
}

TEST(RelativesDatum, ZeileDerBekanntenGegenstelleNenntDieLetzteVerbindungInDenselbenWorten) {
  const QDateTime jetzt(QDate(2026, 6, 17), QTime(12, 0), QTimeZone::utc());
  const Geraeteeintrag werkstatt{QStringLiteral("123456789"), QStringLiteral("Werkstatt"),   Sitzungsrolle::viewer,
                                 Zugangsart::festesPasswort,  als(jetzt.addSecs(-3 * 3600)), QStringLiteral("Linux")};
  EXPECT_EQ(Sitzungsmodell::zeileFuer(werkstatt, jetzt), QStringLiteral("Werkstatt · Linux · zuletzt vor 3 Stunden"));
  const Geraeteeintrag ohneName{QStringLiteral("111222333"), {},          Sitzungsrolle::viewer, Zugangsart::einmalcode,
                                als(jetzt.addDays(-1)),      std::nullopt};
  EXPECT_EQ(Sitzungsmodell::zeileFuer(ohneName, jetzt), QStringLiteral("111 222 333 · zuletzt gestern"));
}

}  // namespace
