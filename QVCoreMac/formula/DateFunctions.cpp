/*
 * Evaluates the date functions of the formula language: arguments are read as dates, whole counts
 * or texts, the calendar work is left to DateUtilities, and the result is wrapped as a
 * FormulaValue. An argument that cannot be read ends the call with an empty value instead of an
 * error. The difference functions share two templates that differ only in the kind of result, and
 * the functions taking many numbers read them through one helper, whose order must match the
 * parameters of the DateUtilities call.
 */
#include "formula/DateFunctions.h"

#include "formula/Node.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <array>

namespace formula {

using support::dateFromValue;
using support::intCountFromValue;
using support::secondsValue;

namespace {

// Both arguments are evaluated before either is checked. An empty argument is not turned away
// here: it reads as 1970-01-01, unlike in WeekDays.
template <class Difference>
FormulaValue betweenDates(const NodeList& a, Difference difference)
{
    const auto start = dateFromValue(a.at(0)->getValue());
    const auto end = dateFromValue(a.at(1)->getValue());
    if (!start || !end)
        return {};
    return FormulaValue(difference(*start, *end));
}

template <class Text>
FormulaValue textBetweenDates(const NodeList& a, Text text)
{
    const auto start = dateFromValue(a.at(0)->getValue());
    const auto end = dateFromValue(a.at(1)->getValue());
    if (!start || !end)
        return {};
    const QString out = text(*start, *end);
    // Only a null string becomes the empty value; a string that is merely of length zero is still
    // returned as a text.
    return out.isNull() ? FormulaValue() : FormulaValue(out);
}

// The whole counts of arguments [first, first + N); nothing when one does not fit an int.
template <size_t N>
std::optional<std::array<int, N>> intCounts(const NodeList& a, size_t first)
{
    // Stops at the first count that cannot be read, so later arguments are then not evaluated. The
    // caller must make sure that first + N arguments exist.
    std::array<int, N> counts{};
    for (size_t i = 0; i < N; ++i) {
        const auto count = intCountFromValue(a.at(first + i)->getValue());
        if (!count)
            return std::nullopt;
        counts[i] = *count;
    }
    return counts;
}

} // namespace

FormulaValue Now::run(const NodeList&) const
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5 seconds.
    return FormulaValue(support::fixedText(double(IcuSupport::now().toMSecsSinceEpoch()) / 1000.0));
}

FormulaValue Today::run(const NodeList&) const
{
    const QDateTime today = DateUtilities::today();
    if (!today.isValid())
        return {};
    return FormulaValue(support::fixedText(double(today.toMSecsSinceEpoch()) / 1000.0));
}

FormulaValue Date::run(const NodeList& a) const
{
    const auto date = dateFromValue(argument(a, 0));
    const FormulaValue pattern = argument(a, 1);
    // The pattern must already be a text; a number is not converted to one.
    if (!date || !pattern.isText())
        return {};
    const icu::DateFormat* format = UtilitiesValueFormatting::dateFormatter(pattern.text());
    if (!format)
        return {};
    return FormulaValue(IcuSupport::formatDate(*format, *date));
}

FormulaValue Years::run(const NodeList& a) const
{
    return betweenDates(a, DateUtilities::yearsBetweenDates);
}

FormulaValue Months::run(const NodeList& a) const
{
    return betweenDates(a, DateUtilities::monthsBetweenDates);
}

FormulaValue Days::run(const NodeList& a) const
{
    return betweenDates(a, DateUtilities::daysBetweenDates);
}

FormulaValue WeekDays::run(const NodeList& a) const
{
    const FormulaValue start = argument(a, 0);
    const FormulaValue end = argument(a, 1);
    // Tested before reading the dates, because an empty value would otherwise count as 1970-01-01
    // and give a huge count of days.
    if (start.isEmpty() || end.isEmpty())
        return {};
    const auto first = dateFromValue(start);
    const auto last = dateFromValue(end);
    if (!first || !last)
        return {};
    // Counted by whole weeks plus the days left over, so any range, backwards included, costs
    // the same.
    return FormulaValue(DateUtilities::weekDaysBetweenDates(*first, *last));
}

FormulaValue Hours::run(const NodeList& a) const
{
    return betweenDates(a, DateUtilities::hoursBetweenDates);
}

FormulaValue Minutes::run(const NodeList& a) const
{
    return betweenDates(a, DateUtilities::minutesBetweenDates);
}

FormulaValue WeekOfYear::run(const NodeList& a) const
{
    const FormulaValue value = argument(a, 0);
    // Without this test an empty argument would give the week of 1970-01-01.
    if (value.isEmpty())
        return {};
    const auto date = dateFromValue(value);
    if (!date)
        return {};
    return FormulaValue::integer(DateUtilities::weekOfYear(*date));
}

FormulaValue YYMMDD::run(const NodeList& a) const
{
    return textBetweenDates(a, DateUtilities::yymmddBetweenDates);
}

FormulaValue YYMM::run(const NodeList& a) const
{
    return textBetweenDates(a, DateUtilities::yymmBetweenDates);
}

FormulaValue MMDD::run(const NodeList& a) const
{
    return textBetweenDates(a, DateUtilities::mmddBetweenDates);
}

FormulaValue DateAdd::run(const NodeList& a) const
{
    const auto date = dateFromValue(argument(a, 0));
    // Argument 0 is the date, so the seven counts start at argument 1: (*c)[0] is the years,
    // (*c)[1] the months, and so on to (*c)[6], the seconds. One unreadable count empties the
    // whole result.
    const auto c = intCounts<7>(a, 1);
    if (!date || !c)
        return {};
    return secondsValue(DateUtilities::dateByAddingToDate(*date, (*c)[0], (*c)[1], (*c)[2], (*c)[3],
                                                          (*c)[4], (*c)[5], (*c)[6]));
}

FormulaValue EndOfMonth::run(const NodeList& a) const
{
    const FormulaValue value = argument(a, 0);
    if (value.isEmpty())
        return {};
    const auto date = dateFromValue(value);
    const auto months = intCountFromValue(argument(a, 1));
    if (!date || !months)
        return {};
    // Moves by months first and looks for the month's end afterwards, so the day in the month does
    // not matter: 15 January with 1 gives the last second of February. A negative count goes back.
    const QDateTime moved = DateUtilities::dateByAddingToDate(*date, 0, *months, 0, 0, 0, 0, 0);
    if (!moved.isValid())
        return {};
    return secondsValue(DateUtilities::endOfMonthForDate(moved));
}

FormulaValue DateValue::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    const FormulaValue pattern = argument(a, 1);
    // Both must be texts; a number in the first argument is not taken as seconds here.
    if (!text.isText() || !pattern.isText())
        return {};
    return secondsValue(DateUtilities::dateTimeFromString(text.text(), pattern.text()));
}

FormulaValue NewDate::run(const NodeList& a) const
{
    const auto c = intCounts<9>(a, 0);
    if (!c)
        return {};
    // The leading 0 is fixed and does not come from the formula; the nine counts follow in the
    // order they were written, year first and second last.
    return secondsValue(DateUtilities::dateFromEra(0, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4],
                                                   (*c)[5], (*c)[6], (*c)[7], (*c)[8]));
}

} // namespace formula
