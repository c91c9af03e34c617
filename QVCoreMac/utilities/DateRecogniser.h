#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// A date found in free text.
struct DateRecogniserMatch
{
    QDateTime date;         // the instant; midnight (local) when the text names no time
    qsizetype position = 0; // where the date's text starts
    qsizetype length = 0;   // how long it is, a following time of day included
    bool hasTime = false;
};

// Finds dates in text the user typed, in the user's current locale, time zone and clock
// (IcuSupport). It knows these wordings, each anywhere in the text:
// - ISO 8601 dates, with a time and a zone offset or "Z" where given
//   ("2024-03-05", "2024-03-05T14:30:00Z", "2024-03-05 14:30");
// - numeric dates in the order of the locale's short date ("3/5/2024", "05.03.24"), with a
//   four-digit year first read as year-month-day; two-digit years fall within the 80 years
//   before and the 20 after today;
// - the locale's month names, full or abbreviated, before or after the day, with an
//   optional year ("March 5, 2024", "5 Mar 2024", "Mar 5" in the current year);
// - the words "today", "tomorrow" and "yesterday" (localised);
// - after any of the last three, a time of day ("at 3:30 PM", ", 14:30:10").
// Impossible dates (31 February) are not dates. The first date in the text wins; of two
// starting at one place, the longer.
class DateRecogniser
{
public:
    DateRecogniser() = delete;

    static std::optional<DateRecogniserMatch> firstDateInString(const QString& text);
    // Every date in the text, in text order; a wording inside a longer one found at the same
    // or an earlier place is not counted again.
    static QList<DateRecogniserMatch> allDatesInString(const QString& text);
};
