#pragma once

#include <optional>

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>

#include <memory>

// The calendar helper of the framework: calendar days and units, times of day, fixed-style
// and pattern-based date texts, spreadsheet serial dates, calendar differences and the
// duration texts of number fields. Class operations only.
//
// A missing date is an invalid QDateTime: operations that take one give an invalid date, no
// text (a null QString), false or 0 as their result. Every operation that takes no calendar
// works in the user's current calendar, locale and time zone of the moment of the call
// (IcuSupport), so a changed locale or zone takes effect at once.
//
// Safe on every thread: the formatters used belong to the calling thread (IcuSupport), and
// nothing else is shared.
class DateUtilities
{
public:
    DateUtilities() = delete;

    // ---- Days and calendar units --------------------------------------------------------

    static QDateTime today();     // the current day at 00:00:00.000
    static QDateTime tomorrow();  // now plus one calendar day, keeping the time of day
    static QDateTime yesterday(); // now minus one calendar day
    static QDateTime lastWeekFromToday();
    static QDateTime nextWeekFromToday();
    static QDateTime lastMonthFromToday();
    static QDateTime nextMonthFromToday();
    static QDateTime lastYearFromToday();
    static QDateTime nextYearFromToday();

    // The first instant of the week (beginning on the calendar's first weekday), month or
    // year holding the date; the "end" twins give the last second of that unit.
    static QDateTime startOfWeekForDate(const QDateTime& date);
    static QDateTime startOfMonthForDate(const QDateTime& date);
    static QDateTime startOfYearForDate(const QDateTime& date);
    static QDateTime endOfWeekForDate(const QDateTime& date);
    static QDateTime endOfMonthForDate(const QDateTime& date);
    static QDateTime endOfYearForDate(const QDateTime& date);

    static QDateTime beginningOfDayForDate(const QDateTime& date);
    static QDateTime dateOnlyFromDate(const QDateTime& date); // same as beginningOfDayForDate
    // 23:59:59 of the date's day, whatever daylight-saving change the day holds.
    static QDateTime endOfDayForDate(const QDateTime& date);
    // 1 January 1970 (local) at the date's hour and minute; seconds 0.
    static QDateTime timeOnlyFromDate(const QDateTime& date);
    // 1 January 1970 (local) at the date's hour, minute and second; no fraction.
    static QDateTime exactTimeOnlyFromDate(const QDateTime& date);
    // 12:00:00 of the date's day in `calendar` (its zone and rules; the calendar is not
    // changed).
    static QDateTime noonOfDate(const QDateTime& date, const icu::Calendar& calendar);

    // One calendar addition of the seven signed counts.
    static QDateTime dateByAddingToDate(const QDateTime& date, int years, int months, int weeks,
                                        int days, int hours, int minutes, int seconds);
    // The date of these components: year, month (1-12) and week of the year always; then the
    // day of the month when above 0, otherwise the weekday (1 is Sunday) and its ordinal in
    // the month (the second Tuesday: weekDay 3, weekDayOrdinal 2). The era is not used.
    static QDateTime dateFromEra(int era, int year, int month, int week, int weekDay,
                                 int weekDayOrdinal, int day, int hour, int minute, int second);
    // 0 for a missing date.
    static int weekOfYear(const QDateTime& date);

    // ---- Times of day (a missing date on either side gives false) -----------------------

    static bool isSameDay(const QDateTime& date, const QDateTime& other);
    static bool isSameTime(const QDateTime& date, const QDateTime& other);
    static bool isLaterTime(const QDateTime& date, const QDateTime& other);
    static bool isEarlierTime(const QDateTime& date, const QDateTime& other);
    static bool isLaterOrEqualTime(const QDateTime& date, const QDateTime& other);
    static bool isEarlierOrEqualTime(const QDateTime& date, const QDateTime& other);

    // ---- Fixed-style texts --------------------------------------------------------------

    static QString formatShortDate(const QDateTime& date);
    static QString formatShortDateTime(const QDateTime& date);
    static QString formatMediumDate(const QDateTime& date);
    static QString formatLongDate(const QDateTime& date);
    static QString formatFullDate(const QDateTime& date);
    static QString formatShortTime(const QDateTime& date);
    static QString formatMediumTime(const QDateTime& date);
    static QString formatMediumDateTime(const QDateTime& date);
    // The formatter's text of the date; no text for a missing date. The formatter must belong
    // to the calling thread.
    static QString format(const QDateTime& date, const icu::DateFormat& formatter);

    // ---- Pattern texts ------------------------------------------------------------------
    // Keys are those of the date, time and date-and-time tables of QVConstants; "Excel"
    // names the spreadsheet serial date.

    // "Excel" reads a serial date; a key of the date table reads with its formatter; any
    // other key is used as a format pattern of its own.
    static QDateTime dateFromString(const QString& text, const QString& pattern);
    // No text for a value that is not a date or a key outside the date table.
    static QString stringFromDate(const QVariant& value, const QString& pattern);
    // Looks the key up in the date-and-time table, then the date table, then the time table
    // (a time is reduced to 1 January 1970); any other key is used as a format pattern.
    static QDateTime dateTimeFromString(const QString& text, const QString& pattern);
    // The date-and-time table only.
    static QString stringFromDateTime(const QDateTime& date, const QString& pattern);
    // The time table only; the date is returned as read.
    static QDateTime timeFromString(const QString& text, const QString& pattern);
    // The time of day of the date (on 1 January 1970) through the time table.
    static QString stringFromTime(const QDateTime& date, const QString& pattern);
    // A time the user typed without a pattern: "9" is 09:00, "9,30" and "9.30" are 09:30,
    // "14:" is 14:00; tried against the time table in its listed order. The result lies on
    // 1 January 1970.
    static QDateTime timeFromString(const QString& text);

    // The date-and-time key of a date key and a time key: the two joined by one space,
    // except that a date key that is a complete date-and-time pattern stands alone and
    // "Excel" stays "Excel" (the serial date carries the time of day itself). An empty
    // time key gives the date key.
    static QString dateTimeKey(const QString& datePattern, const QString& timePattern);

    // ---- Spreadsheet serial dates -------------------------------------------------------
    // Days since 30 December 1899 at 00:00 in the local wall-clock time: the whole part
    // counts calendar days and the fraction is the time of day, so a date in summer time
    // reads as the midnight the spreadsheet shows. Serials from 61 on match the
    // spreadsheet's dates; lower ones lie a day earlier (the spreadsheet's fictitious
    // 29 February 1900 is not reproduced). A negative serial counts back whole days and
    // forward its fraction, as excelSerialDateFromDate writes it (-1.25 is 28 December 1899
    // at 18:00). The time of day is read to the nearest second.

    // 0 gives no date.
    static QDateTime dateFromExcelSerialDate(double serial);
    // The serial with six decimals and "." as the decimal separator, whatever the locale,
    // so that the text reads back and other programs read it.
    static QString excelSerialDateFromDate(const QDateTime& date);
    // The date's local wall-clock time in milliseconds since 30 December 1899 00:00 (the
    // zone's offset at that date); none for an invalid date.
    static std::optional<qint64> excelBaseMillisFromDate(const QDateTime& date);

    // Serials as spreadsheet programs count them, for files they read and write (delimited
    // text and workbooks). Their 1900 date system counts a 29 February 1900 that never was, so
    // from 1 March 1900 a serial is the one above, from 1 January to 28 February 1900 it is a
    // day less (1 to below 60), and before 1 January 1900 there is none: such a date goes into
    // the file as its ISO 8601 text. None for an invalid date as well.
    static std::optional<double> spreadsheetSerialFromDate(const QDateTime& date);
    // The date such a serial names, its number read from the start of `text` as the "Excel"
    // pattern reads it: 1 to below 60 name the day after the one dateFromExcelSerialDate
    // reaches, 60 (the false 29 February) reads as 28 February 1900, and the rest, serials of
    // 61 on and the zero, negative and fractional ones no spreadsheet holds as a date, read
    // as dateFromExcelSerialDate reads them.
    static QDateTime dateFromSpreadsheetSerial(const QString& text);

    // ---- Differences (start, end) -------------------------------------------------------

    // Whole minutes; 0 unless the start is earlier than the end.
    static double minutesBetweenDates(const QDateTime& start, const QDateTime& end);
    // Fractional hours of the whole seconds between them; negative when the end is earlier.
    static double hoursBetweenDates(const QDateTime& start, const QDateTime& end);
    // Calendar days between the two days; negative when the end's day is earlier.
    static double daysBetweenDates(const QDateTime& start, const QDateTime& end);
    // The days from the start's day through the end's day, both included, that are not in
    // the calendar's weekend. When the end's day lies before the start's day, the negative
    // of the count from the end's day through the start's day. 0 for a missing date.
    static double weekDaysBetweenDates(const QDateTime& start, const QDateTime& end);
    // Whole months or years from the start of the start's day to the end of the end's day.
    static double monthsBetweenDates(const QDateTime& start, const QDateTime& end);
    static double yearsBetweenDates(const QDateTime& start, const QDateTime& end);
    // "1 year, 2 months, 3 days" (localised words; singular for 1 and -1).
    static QString yymmddBetweenDates(const QDateTime& start, const QDateTime& end);
    static QString yymmBetweenDates(const QDateTime& start, const QDateTime& end);
    static QString mmddBetweenDates(const QDateTime& start, const QDateTime& end);

    // ---- Durations (seconds) --------------------------------------------------------------
    // Texts show whole units only, truncated toward zero; a negative duration is written
    // from its magnitude with "-" in front. A year is 365 days, a month 30.44 days.

    static QString hoursMinutesFromSeconds(double seconds);        // "1 hr, 30 mins"
    static QString hoursMinutesSecondsFromSeconds(double seconds); // "2 hrs, 3 mins, 4 secs"
    static QString hhmmFromSeconds(double seconds);                // "01:30", "100:00"
    static QString hhmmssFromSeconds(double seconds);              // "01:30:00"
    static QString mmssFromSeconds(double seconds);                // "90:00"
    static QString yymmddFromSeconds(double seconds);              // "1 year, 2 months, 3 days"

    // Clock texts: "," or "." count as ":"; a leading "-" makes the result negative; a bare
    // number counts as the first unit (hours, or minutes in the minutes-seconds form).
    static double secondsFromHHMM(const QString& text);
    static double secondsFromHHMMSS(const QString& text);
    static double secondsFromMMSS(const QString& text);
    // Worded texts: the runs of digits in order (hours, minutes, seconds or years, months,
    // days); the words themselves are not read. A leading "-" makes the result negative.
    static double secondsFromHoursMinutes(const QString& text);
    static double secondsFromHoursMinutesSeconds(const QString& text);
    static double secondsFromYYMMDD(const QString& text);

    // Fills "%ld", "%i" and "%@" of a localised template in order; "%%" is a percent sign.
    static QString fillTemplate(const QString& format, const QStringList& arguments);

    static constexpr double kSecondsPerYear = 31536000;
    static constexpr double kSecondsPerMonth = 2630016;
    static constexpr double kSecondsPerDay = 86400;

private:
    // A new calendar of the user's current kind, locale and time zone.
    static std::unique_ptr<icu::Calendar> currentCalendar();
    // A new Gregorian calendar in the current time zone.
    static std::unique_ptr<icu::Calendar> gregorianCalendar();
};
