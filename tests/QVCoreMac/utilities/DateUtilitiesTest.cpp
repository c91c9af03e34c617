/*
 * Checks date arithmetic, spreadsheet serials and the reading and writing of dates by pattern, in
 * several locales and time zones. Many expectations are wall-clock texts: localDateUtilities
 * parses one into a date, the function under test works on it, and wallDateUtilities writes the
 * result back for comparison. Both helpers use the zone in force, so a PinnedLocale has to exist
 * before a date is made, and a nested one replaces it until its scope ends. Relative days need a
 * fixed clock as well. Serial dates are compared with the output of a Python script, whose order
 * the test relies on.
 */
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unicode/gregocal.h>

namespace {

const QString kIsoDateUtilities = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

// A localDateUtilities wallDateUtilities-clock time in the pinned zone.
QDateTime localDateUtilities(const QString& wallTime)
{
    const QDateTime date = DateUtilities::dateFromString(wallTime, kIsoDateUtilities);
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT; a bad text
    // is reported and its invalid date is passed on.
    EXPECT_TRUE(date.isValid()) << wallTime.toStdString();
    return date;
}

QString wallDateUtilities(const QDateTime& date)
{
    return DateUtilities::stringFromDate(date, kIsoDateUtilities);
}

TEST(DateUtilities, DayBoundsHoldAcrossDaylightSavingChanges)
{
    qvtest::PinnedLocale pinned("en_US", "America/New_York");
    // 10 March 2024 has 23 hours, 3 November 2024 has 25.
    for (const QString day : {"2024-03-10", "2024-11-03"}) {
        const QDateTime noon = localDateUtilities(day + "T12:00:00");
        EXPECT_EQ(wallDateUtilities(DateUtilities::beginningOfDayForDate(noon)), day + "T00:00:00");
        EXPECT_EQ(wallDateUtilities(DateUtilities::endOfDayForDate(noon)), day + "T23:59:59");
        EXPECT_EQ(wallDateUtilities(DateUtilities::dateOnlyFromDate(noon)), day + "T00:00:00");
    }
    // The short day runs from 00:00:00 to 23:59:59, one second before the next: 23 * 3600 - 1 =
    // 82799 seconds, where a normal day gives 86399.
    const QDateTime spring = localDateUtilities("2024-03-10T12:00:00");
    EXPECT_EQ(
        DateUtilities::beginningOfDayForDate(spring).secsTo(DateUtilities::endOfDayForDate(spring)),
        23 * 3600 - 1);
    EXPECT_FALSE(DateUtilities::endOfDayForDate(QDateTime()).isValid());

    EXPECT_EQ(wallDateUtilities(DateUtilities::endOfMonthForDate(localDateUtilities("2024-02-10T08:00:00"))),
              "2024-02-29T23:59:59");
    EXPECT_EQ(wallDateUtilities(DateUtilities::startOfMonthForDate(localDateUtilities("2024-02-10T08:00:00"))),
              "2024-02-01T00:00:00");
    EXPECT_EQ(wallDateUtilities(DateUtilities::endOfYearForDate(localDateUtilities("2024-06-10T08:00:00"))),
              "2024-12-31T23:59:59");
    // Wednesday 6 March 2024: the week starts on Sunday in the US, on Monday in Germany.
    EXPECT_EQ(wallDateUtilities(DateUtilities::startOfWeekForDate(localDateUtilities("2024-03-06T08:00:00"))),
              "2024-03-03T00:00:00");
    EXPECT_EQ(wallDateUtilities(DateUtilities::endOfWeekForDate(localDateUtilities("2024-03-06T08:00:00"))),
              "2024-03-09T23:59:59");
    {
        qvtest::PinnedLocale german("de_DE", "Europe/Berlin");
        EXPECT_EQ(wallDateUtilities(DateUtilities::startOfWeekForDate(localDateUtilities("2024-03-06T08:00:00"))),
                  "2024-03-04T00:00:00");
    }
    // Where midnight does not exist, the day begins at the first instant after it.
    qvtest::PinnedLocale brazil("pt_BR", "America/Sao_Paulo");
    EXPECT_EQ(wallDateUtilities(DateUtilities::beginningOfDayForDate(localDateUtilities("2018-11-04T12:00:00"))),
              "2018-11-04T01:00:00");
}

TEST(DateUtilities, RelativeDaysFollowTheClockAndCalendarArithmetic)
{
    qvtest::PinnedLocale pinned;
    IcuSupport::ManualClock clock(localDateUtilities("2024-01-31T15:45:30"));
    EXPECT_EQ(wallDateUtilities(DateUtilities::today()), "2024-01-31T00:00:00");
    EXPECT_EQ(wallDateUtilities(DateUtilities::tomorrow()), "2024-02-01T15:45:30");
    EXPECT_EQ(wallDateUtilities(DateUtilities::yesterday()), "2024-01-30T15:45:30");
    // 31 January plus one month has no 31 February to land on and is held at the last day, 29
    // February.
    EXPECT_EQ(wallDateUtilities(DateUtilities::nextMonthFromToday()), "2024-02-29T15:45:30");
    EXPECT_EQ(wallDateUtilities(DateUtilities::lastWeekFromToday()), "2024-01-24T15:45:30");
    EXPECT_EQ(wallDateUtilities(DateUtilities::nextYearFromToday()), "2025-01-31T15:45:30");

    // One month leads from 31 January to 29 February, one day more to 1 March, and two hours more
    // to 12:00.
    EXPECT_EQ(
        wallDateUtilities(DateUtilities::dateByAddingToDate(localDateUtilities("2024-01-31T10:00:00"), 0, 1, 0, 1, 2, 0, 0)),
        "2024-03-01T12:00:00");
    // The second Tuesday of March 2024, and a plain day of the month.
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromEra(1, 2024, 3, 0, 3, 2, 0, 9, 30, 0)),
              "2024-03-12T09:30:00");
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromEra(1, 2024, 3, 0, 0, 0, 20, 0, 0, 5)),
              "2024-03-20T00:00:05");
    EXPECT_EQ(DateUtilities::weekOfYear(localDateUtilities("2024-01-01T10:00:00")), 1);

    // Both put the time on 1 January 1970; the first sets the seconds to zero and the exact one
    // keeps them.
    EXPECT_EQ(wallDateUtilities(DateUtilities::timeOnlyFromDate(localDateUtilities("2024-03-05T14:30:45"))),
              "1970-01-01T14:30:00");
    EXPECT_EQ(wallDateUtilities(DateUtilities::exactTimeOnlyFromDate(localDateUtilities("2024-07-05T14:30:45"))),
              "1970-01-01T14:30:45");

    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the time zone and deletes it, so the raw pointer from createTimeZone
    // needs no owner here. The noon expected below is noon in this calendar's zone.
    icu::GregorianCalendar utc(icu::TimeZone::createTimeZone("UTC"), icu::Locale::getRoot(),
                               status);
    EXPECT_EQ(
        DateUtilities::noonOfDate(localDateUtilities("2024-03-05T01:00:00"), utc).toUTC().toString(Qt::ISODate),
        "2024-03-05T12:00:00Z");
}

TEST(DateUtilities, TimesOfDayCompareOnlyTheClock)
{
    qvtest::PinnedLocale pinned;
    const QDateTime eight = localDateUtilities("2024-03-05T08:00:00");
    const QDateTime seven = localDateUtilities("2023-11-20T07:00:00");
    EXPECT_TRUE(DateUtilities::isLaterTime(eight, seven));
    EXPECT_FALSE(DateUtilities::isEarlierTime(eight, seven));
    EXPECT_TRUE(DateUtilities::isEarlierOrEqualTime(seven, eight));
    EXPECT_TRUE(DateUtilities::isLaterOrEqualTime(eight, localDateUtilities("2020-01-01T08:00:00")));
    EXPECT_TRUE(DateUtilities::isSameTime(eight, localDateUtilities("2020-01-01T08:00:00")));
    // isSameDay compares the date and not the clock, so the last second of 5 March belongs to the
    // day and the first of 6 March does not.
    EXPECT_TRUE(DateUtilities::isSameDay(eight, localDateUtilities("2024-03-05T23:59:59")));
    EXPECT_FALSE(DateUtilities::isSameDay(eight, localDateUtilities("2024-03-06T00:00:00")));
    // Each of these is false when either date is invalid, so the negation of isLaterTime is not
    // the same as isEarlierOrEqualTime. The list compiles only while the functions in it share one
    // signature.
    for (auto compare :
         {&DateUtilities::isLaterTime, &DateUtilities::isEarlierTime, &DateUtilities::isSameTime,
          &DateUtilities::isSameDay, &DateUtilities::isLaterOrEqualTime,
          &DateUtilities::isEarlierOrEqualTime}) {
        EXPECT_FALSE(compare(eight, QDateTime()));
        EXPECT_FALSE(compare(QDateTime(), eight));
    }
}

TEST(DateUtilities, DaysAndWeekdaysBetweenDates)
{
    qvtest::PinnedLocale pinned("en_US", "America/New_York");
    struct Case
    {
        const char* start;
        const char* end;
        double days;
        double weekdays;
    };
    // days counts the midnights crossed, not 24-hour spans, so 23:59 to 00:01 is 1. weekdays
    // counts Monday to Friday with both end days included, so a single Monday is 1 and so is
    // Saturday to Monday. Swapped dates give the same numbers with a minus sign. The last row
    // covers 36523 days with both ends: 5217 weeks of 5 weekdays make 26085, and the 4 days left
    // over run Monday to Thursday, giving 26089.
    const Case cases[] = {
        {"2024-03-04T08:00:00", "2024-03-04T20:00:00", 0, 1},   // Monday, same day
        {"2024-03-04T23:59:00", "2024-03-05T00:01:00", 1, 2},   // two minutes apart
        {"2024-03-05T00:01:00", "2024-03-04T23:59:00", -1, -2}, // swapped
        {"2024-03-02T10:00:00", "2024-03-04T10:00:00", 2, 1},   // Saturday to Monday
        {"2024-03-04T10:00:00", "2024-03-10T10:00:00", 6, 5},   // Monday to Sunday
        {"2024-03-09T12:00:00", "2024-03-11T12:00:00", 2, 1},   // over the spring change
        {"2024-03-11T09:00:00", "2024-03-02T09:00:00", -9, -6}, // end before start
        {"2024-03-02T09:00:00", "2024-03-03T09:00:00", 1, 0},   // a weekend only
        {"2000-01-03T09:00:00", "2099-12-31T09:00:00", 36522, 26089},
    };
    for (const Case& c : cases) {
        const QDateTime start = localDateUtilities(c.start), end = localDateUtilities(c.end);
        EXPECT_EQ(DateUtilities::daysBetweenDates(start, end), c.days) << c.start << " " << c.end;
        EXPECT_EQ(DateUtilities::weekDaysBetweenDates(start, end), c.weekdays)
            << c.start << " " << c.end;
    }
    EXPECT_EQ(DateUtilities::weekDaysBetweenDates(localDateUtilities(cases[0].start), QDateTime()), 0);

    const QDateTime start = localDateUtilities("2024-03-04T10:00:00");
    EXPECT_EQ(DateUtilities::hoursBetweenDates(start, localDateUtilities("2024-03-04T11:30:00")), 1.5);
    EXPECT_EQ(DateUtilities::hoursBetweenDates(start, localDateUtilities("2024-03-06T10:00:00")), 48);
    EXPECT_EQ(DateUtilities::hoursBetweenDates(start, localDateUtilities("2024-03-04T09:00:00")), -1);
    // Whole minutes only: 59 minutes 59 seconds gives 59. An end before the start gives 0 here,
    // where hoursBetweenDates gives a negative number.
    EXPECT_EQ(DateUtilities::minutesBetweenDates(start, localDateUtilities("2024-03-04T10:59:59")), 59);
    EXPECT_EQ(DateUtilities::minutesBetweenDates(start, localDateUtilities("2024-03-04T09:00:00")), 0);
    // Full months only. 31 January plus one month is 29 February, which has passed by 1 March; a
    // second month would end on 31 March.
    EXPECT_EQ(DateUtilities::monthsBetweenDates(localDateUtilities("2024-01-31T10:00:00"),
                                                localDateUtilities("2024-03-01T08:00:00")),
              1);
    // The fourth year would be complete on 29 February 2024 at 10:00, so the day before still
    // counts 3.
    EXPECT_EQ(DateUtilities::yearsBetweenDates(localDateUtilities("2020-02-29T10:00:00"),
                                               localDateUtilities("2024-02-28T08:00:00")),
              3);
}

TEST(DateUtilities, WordedCalendarDifferences)
{
    qvtest::PinnedLocale pinned;
    // Only 23 hours apart, yet the calendar date has moved on by one, so this is a day.
    EXPECT_EQ(DateUtilities::yymmddBetweenDates(localDateUtilities("2020-01-01T10:00:00"),
                                                localDateUtilities("2020-01-02T09:00:00")),
              "0 years, 0 months, 1 day");
    EXPECT_EQ(DateUtilities::yymmddBetweenDates(localDateUtilities("2020-01-01T10:00:00"),
                                                localDateUtilities("2021-03-04T09:00:00")),
              "1 year, 2 months, 3 days");
    EXPECT_EQ(
        DateUtilities::yymmBetweenDates(localDateUtilities("2020-01-01T10:00:00"), localDateUtilities("2022-02-04T09:00:00")),
        "2 years, 1 month");
    EXPECT_EQ(
        DateUtilities::mmddBetweenDates(localDateUtilities("2020-01-01T10:00:00"), localDateUtilities("2020-03-02T09:00:00")),
        "2 months, 1 day");
    // End before start: negative counts, singular for -1, plural for -3.
    EXPECT_EQ(
        DateUtilities::yymmBetweenDates(localDateUtilities("2024-05-10T10:00:00"), localDateUtilities("2021-03-10T09:00:00")),
        "-3 years, -1 month");
    EXPECT_TRUE(
        DateUtilities::yymmddBetweenDates(QDateTime(), localDateUtilities("2020-01-01T10:00:00")).isNull());
}

// Wall-clock texts of serial dates by the same arithmetic spreadsheet readers use in Python:
// datetime(1899, 12, 30) + timedelta(days=serial), and back.
QStringList pythonSerialDates(const QStringList& serials, const QStringList& wallTimes)
{
    // With -c, the extra arguments start at sys.argv[1]. Joining the lists by commas works because
    // the serials use a decimal point. The output is one line per serial and then one per wall
    // time, and %f writes six decimals, as stringFromDate does for Excel.
    const QString script = QStringLiteral(
        "import sys\n"
        "from datetime import datetime, timedelta\n"
        "base = datetime(1899, 12, 30)\n"
        "serials, walls = sys.argv[1].split(','), sys.argv[2].split(',')\n"
        "for s in serials:\n"
        "    print((base + timedelta(days=float(s))).strftime('%Y-%m-%dT%H:%M:%S'))\n"
        "for w in walls:\n"
        "    print('%f' % ((datetime.fromisoformat(w) - base) / timedelta(days=1)))\n");
    QString out;
    EXPECT_EQ(
        qvtest::runProgram("python3", {"-c", script, serials.join(','), wallTimes.join(',')}, &out),
        0);
    return out.split('\n', Qt::SkipEmptyParts);
}

TEST(DateUtilities, SpreadsheetSerialDatesMatchPythonBothWays)
{
    if (!qvtest::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // From a base of 30 December 1899, serial 61 is 1 March 1900 and 60 is 28 February.
    const QStringList serials = {"60", "61", "43831.5", "44013", "44013.75", "45356.25"};
    // On 10 March 2024 New York clocks skip from 02:00 to 03:00, so 03:15 is 2 hours 15 minutes
    // after midnight. The serial still follows the wall clock: 3.25 / 24 = 0.135417.
    const QStringList walls = {"1900-03-01T00:00:00", "2020-01-01T12:00:00", "2020-07-01T00:00:00",
                               "2024-07-04T18:30:00", "2024-03-10T03:15:00"};
    const QStringList expected = pythonSerialDates(serials, walls);
    // The loops index into expected without checking, so a script that failed part way has to stop
    // the test here.
    ASSERT_EQ(expected.size(), serials.size() + walls.size());

    // UTC, a zone with summer time and a zone far from it, in locales with a decimal comma.
    const std::pair<QString, QString> settings[] = {{"en_US", "UTC"},
                                                    {"en_US", "America/New_York"},
                                                    {"de_DE", "Europe/Berlin"},
                                                    {"fr_FR", "Pacific/Auckland"}};
    for (const auto& [localeName, zone] : settings) {
        qvtest::PinnedLocale pinned(localeName, zone);
        for (int i = 0; i < serials.size(); ++i)
            EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromString(serials[i], "Excel")), expected[i])
                << serials[i].toStdString() << " in " << zone.toStdString();
        for (int i = 0; i < walls.size(); ++i) {
            const QDateTime date = localDateUtilities(walls[i]);
            EXPECT_EQ(DateUtilities::stringFromDate(date, "Excel"), expected[serials.size() + i])
                << walls[i].toStdString() << " in " << zone.toStdString();
            // And back to the same instant.
            const QString serial = DateUtilities::stringFromDate(date, "Excel");
            // Six decimals of a day are steps of 86.4 ms, so 18:30, written as .770833, is about
            // 29 ms short. Equal milliseconds here mean that reading rounds this away.
            EXPECT_EQ(DateUtilities::dateFromString(serial, "Excel").toMSecsSinceEpoch(),
                      date.toMSecsSinceEpoch())
                << serial.toStdString() << " in " << zone.toStdString();
        }
    }

    qvtest::PinnedLocale pinned("en_US", "UTC");
    // Serial 0 would be the base date itself, but it is treated as no date.
    EXPECT_FALSE(DateUtilities::dateFromString("0", "Excel").isValid());
    EXPECT_FALSE(DateUtilities::dateFromString("not a number", "Excel").isValid());
    // Serials written with a decimal comma (by earlier versions) keep their fraction.
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromString("43831,500000", "Excel")), "2020-01-01T12:00:00");
    // A negative serial counts back whole days and forward its fraction, as it is written:
    // dates before the base with a time of day read back as themselves.
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromExcelSerialDate(-1.5)), "1899-12-28T12:00:00");
    // 00:03:58 is 238 of 86400 seconds, which six decimals cannot hold exactly, so reading has to
    // round to get the second back. 23:59:59 checks that this rounding does not push the time into
    // the next day, and 1600 is a leap year because 400 divides it.
    for (const char* wall : {"1899-12-28T12:00:00", "1850-06-01T00:03:58", "1600-02-29T23:59:59"}) {
        const QString serial = DateUtilities::stringFromDate(localDateUtilities(wall), "Excel");
        EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromString(serial, "Excel")), wall)
            << serial.toStdString();
    }
}

TEST(DateUtilities, PatternTexts)
{
    qvtest::PinnedLocale pinned;
    const QDateTime date = localDateUtilities("2024-03-05T14:30:45");
    EXPECT_EQ(DateUtilities::stringFromDate(date, "MM/dd/yyyy"), "03/05/2024");
    EXPECT_EQ(DateUtilities::stringFromDate(date, "Medium"), "Mar 5, 2024");
    EXPECT_TRUE(DateUtilities::stringFromDate(date, "dd MMM").isNull()); // not in the table
    EXPECT_TRUE(DateUtilities::stringFromDate(QString("2024-03-05"), "MM/dd/yyyy").isNull());
    // A key outside the table still reads, with the key as its format.
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromString("05 Mar 2024", "dd MMM yyyy")),
              "2024-03-05T00:00:00");
    // A day or month out of range gives no date; 02/30 is not carried over into March.
    for (const QString text : {"garbage", "02/30/2024", "13/45/2020"})
        EXPECT_FALSE(DateUtilities::dateFromString(text, "MM/dd/yyyy").isValid())
            << text.toStdString();
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateFromString("2/3/2024", "MM/dd/yyyy")), "2024-02-03T00:00:00");

    EXPECT_EQ(DateUtilities::stringFromDateTime(date, "MM/dd/yyyy HH:mm"), "03/05/2024 14:30");
    // The time half, HH, is not in the table, so the whole text is null even though the date half
    // is known.
    EXPECT_TRUE(DateUtilities::stringFromDateTime(date, "MM/dd/yyyy HH").isNull());
    // A complete date-and-time pattern stands alone, even when joined with a time key.
    const QString joined = DateUtilities::dateTimeKey(kIsoDateUtilities, "HH:mm");
    EXPECT_EQ(joined, kIsoDateUtilities);
    EXPECT_EQ(DateUtilities::stringFromDateTime(date, kIsoDateUtilities + " HH:mm"), "2024-03-05T14:30:45");
    EXPECT_EQ(DateUtilities::dateTimeKey("MM/dd/yyyy", "HH:mm"), "MM/dd/yyyy HH:mm");
    EXPECT_EQ(DateUtilities::dateTimeKey("MM/dd/yyyy", ""), "MM/dd/yyyy");

    EXPECT_EQ(DateUtilities::dateTimeFromString("03/05/2024 14:30", "MM/dd/yyyy HH:mm"),
              localDateUtilities("2024-03-05T14:30:00"));
    // Without a time the result is midnight; without a date, as in the next check, it falls on 1
    // January 1970.
    EXPECT_EQ(DateUtilities::dateTimeFromString("03/05/2024", "MM/dd/yyyy"),
              localDateUtilities("2024-03-05T00:00:00"));
    EXPECT_EQ(wallDateUtilities(DateUtilities::dateTimeFromString("14:30:45", "HH:mm:ss")),
              "1970-01-01T14:30:45");
    EXPECT_FALSE(DateUtilities::dateTimeFromString("", "HH:mm").isValid());

    // Time texts are written from the time of day alone.
    EXPECT_EQ(DateUtilities::stringFromTime(date, "HH:mm:ss"), "14:30:45");
    EXPECT_EQ(DateUtilities::stringFromTime(date, "h:mm a"), "2:30 PM");
    // A date pattern does not serve for a time, either in writing or, as checked below, in
    // reading.
    EXPECT_TRUE(DateUtilities::stringFromTime(date, "MM/dd/yyyy").isNull());
    EXPECT_EQ(wallDateUtilities(DateUtilities::timeFromString("14:30", "HH:mm")), "1970-01-01T14:30:00");
    EXPECT_FALSE(DateUtilities::timeFromString("14:30", "MM/dd/yyyy").isValid());

    EXPECT_EQ(DateUtilities::formatMediumDate(date), "Mar 5, 2024");
    EXPECT_EQ(DateUtilities::formatShortTime(date), "2:30\u202fPM"); // ICU 72 spacing
    EXPECT_TRUE(DateUtilities::formatFullDate(QDateTime()).isNull());
}

TEST(DateUtilities, TypedTimesReadWithoutAPattern)
{
    qvtest::PinnedLocale pinned;
    // Comma, full stop and colon all separate the fields, and fields left out are zero. With am,
    // hour 12 becomes 0; with PM, 9 becomes 21.
    const std::pair<QString, QString> cases[] = {
        {"9", "1970-01-01T09:00:00"},        {"9,30", "1970-01-01T09:30:00"},
        {"9.30", "1970-01-01T09:30:00"},     {"14:", "1970-01-01T14:00:00"},
        {"14:05:09", "1970-01-01T14:05:09"}, {"9:30 PM", "1970-01-01T21:30:00"},
        {"12:15 am", "1970-01-01T00:15:00"},
    };
    // The texts refused after this loop could otherwise turn into other times: 9:75 would roll
    // over to 10:15, and 24:00 to midnight of the next day. A word after the time also makes the
    // whole text unreadable.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(wallDateUtilities(DateUtilities::timeFromString(text)), expected) << text.toStdString();
    // Out-of-range fields are refused, not rolled over into another time.
    for (const QString text : {"", "lunch", "9:30 tomorrow", "9:75", "25", "24:00", "9:30:99"})
        EXPECT_FALSE(DateUtilities::timeFromString(text).isValid()) << text.toStdString();
}

} // namespace
