/*
 * Checks the date arithmetic and layout rules behind a calendar view, without showing one. The
 * fixture pins the process to New York and US English and holds two calendars, one with weeks from
 * Sunday and one from Monday, which the tests pass to the code under test. CalendarWeeks supplies
 * the days, weeks and months that the selection, the day cells and the mini month build on. Most
 * tests run a table of cases, and several dates are chosen to fall on clock changes, month ends or
 * leap days.
 */
#include "TestSupport.h"

#include "calendarmap/calendar/CalendarDaySelection.h"
#include "calendarmap/calendar/CalendarWeeks.h"
#include "calendarmap/calendar/DayCellStyle.h"
#include "calendarmap/calendar/MiniMonthLayout.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>

namespace {

// A calendar of the locale and zone, whatever the process's defaults.
CalendarWeeks calendarLogicWeeks(const char* locale, const char* zone)
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes over the time zone object, and the calendar then moves into the
    // CalendarWeeks, so nothing is left to free here.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), icu::Locale(locale), status));
    return CalendarWeeks(std::move(calendar));
}

// Without an hour this gives midnight. The tests that expect noon pass 12.
QDateTime calendarLogicLocal(const CalendarWeeks& weeks, int y, int m, int d, int h = 0)
{
    return weeks.dateFrom(y, m, d, h);
}

} // namespace

class CalendarLogicTest : public testing::Test
{
protected:
    // Stays the first member: members are built in the order they are declared, so the locale and
    // zone are pinned before the two calendars are made.
    qvtest::PinnedLocale pinned{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
    CalendarWeeks us = calendarLogicWeeks("en_US", "America/New_York");
    CalendarWeeks de = calendarLogicWeeks("de_DE", "Europe/Berlin");
};

TEST_F(CalendarLogicTest, WeeksAroundAMonthAreConsecutiveAndStartOnTheFirstWeekday)
{
    struct Case
    {
        CalendarWeeks* weeks;
        int year, month;
        // Counted as ICU does, from Sunday as 1, so Monday is 2.
        int firstWeekday;
    };
    const QList<Case> cases{{&us, 2026, 1, 1}, {&us, 2026, 3, 1}, {&us, 2024, 2, 1},
                            {&de, 2026, 1, 2}, {&de, 2026, 11, 2}, {&de, 2027, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << " first weekday " << c.firstWeekday);
        CalendarWeeks& weeks = *c.weeks;
        EXPECT_EQ(weeks.firstWeekday(), c.firstWeekday);
        const QDateTime month = weeks.firstOfMonth(calendarLogicLocal(weeks, c.year, c.month, 17, 9));
        EXPECT_EQ(weeks.dayOfMonth(month), 1);
        EXPECT_EQ(month, calendarLogicLocal(weeks, c.year, c.month, 1, 12)) << "noon of the first";
        const QList<QDateTime> rows = weeks.weekStartsAroundMonth(month);
        // The count depends on where the months begin. For January 2026 in the US the rows run
        // from 26 October to 5 April, which is 24; for March 2026 they run from 28 December to 31
        // May, which is 23.
        ASSERT_TRUE(rows.size() == 23 || rows.size() == 24) << rows.size();
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(weeks.weekday(rows[i]), c.firstWeekday);
            EXPECT_EQ(rows[i], weeks.startOfDay(rows[i]));
            if (i > 0) {
                // Steps by calendar days and not by 168 hours, since a week in which the clocks
                // change is an hour shorter or longer.
                EXPECT_EQ(weeks.addDays(rows[i - 1], 7), rows[i]) << "each week once, in order";
            }
        }
        // From the week of the first day two months before to the sixth week from the first
        // day two months after.
        const QDateTime twoBefore = weeks.firstOfMonth(weeks.addMonths(month, -2));
        EXPECT_EQ(rows.first(), weeks.startOfWeek(twoBefore));
        const QDateTime twoAfter = weeks.firstOfMonth(weeks.addMonths(month, 2));
        EXPECT_EQ(rows.last(), weeks.addDays(weeks.startOfWeek(twoAfter), 35));
        EXPECT_GE(weeks.indexOfWeekContaining(rows, month), 0);
        // Six months on lies beyond the last row, which is reported as -1.
        EXPECT_EQ(weeks.indexOfWeekContaining(rows, weeks.addMonths(month, 6)), -1);
    }
}

TEST_F(CalendarLogicTest, RowHeightIsTheCeilingOfASixthAndVisibleRowsStayInsideTheLoadedOnes)
{
    // 601 / 6 is 100.17 and gives 101, so six rows cover the viewport with no gap below. A height
    // of 0 or less gives 0.
    const QList<QPair<double, int>> heights{{600, 100}, {601, 101}, {605.9, 101}, {6, 1}, {0, 0}, {-5, 0}};
    for (const auto& [viewport, row] : heights)
        EXPECT_EQ(CalendarWeeks::rowHeight(viewport), row) << viewport;

    // 250 / 100 is 2 whole rows scrolled away, and 2 further down is row 4.
    EXPECT_EQ(CalendarWeeks::visibleRowIndex(2, 250, 100, 24), 4);
    EXPECT_EQ(CalendarWeeks::visibleRowIndex(0, 2300, 100, 24), 23);
    EXPECT_EQ(CalendarWeeks::visibleRowIndex(1, 2300, 100, 24), -1) << "past the loaded rows";
    EXPECT_EQ(CalendarWeeks::visibleRowIndex(0, 0, 100, 0), -1) << "no rows loaded";
    // A row height of 0, which rowHeight gives for an empty viewport, must not be divided by.
    EXPECT_EQ(CalendarWeeks::visibleRowIndex(0, 0, 0, 24), -1);
}

TEST_F(CalendarLogicTest, AGestureEndPagesOrSettlesOnARow)
{
    using A = CalendarWeeks::SnapAction;
    struct Case
    {
        const char* what;
        double y;
        QString direction;
        bool fast;
        A action;
        double settled;
    };
    // Rows of 100, 24 rows (2400 high), 600 visible.
    const QList<Case> cases{
        {"near the top", 40, {}, false, A::PreviousMonth, 1},
        {"a fast swipe down from the middle", 1030, QStringLiteral("down"), true, A::PreviousMonth, 1001},
        {"near the bottom", 1790, {}, false, A::NextMonth, 1801},
        {"a fast swipe up from the middle", 1030, QStringLiteral("up"), true, A::NextMonth, 1001},
        {"a slow swipe settles on the nearest row", 1060, QStringLiteral("up"), false, A::ScrollTo, 1101},
        {"the idle wheel end is neutral", 940, QStringLiteral("neutral"), true, A::ScrollTo, 901},
    };
    // The largest offset is 2400 - 600 = 1800. The settled position is the nearest row's top plus
    // 1: 1060 is nearest to row 11 and gives 1101, 940 to row 9 and gives 901. Paging to another
    // month settles the same way, as 1030 gives 1001.
    for (const Case& c : cases) {
        const auto snap = CalendarWeeks::snapAfterScroll(c.y, 600, 2400, 100, c.direction, c.fast);
        EXPECT_EQ(snap.action, c.action) << c.what;
        EXPECT_EQ(snap.y, c.settled) << c.what;
    }
}

TEST_F(CalendarLogicTest, ChosenDaysRunFromMidnightToTheLastSecondAcrossADaylightSavingChange)
{
    // 8 March 2026: New York moves its clocks forward, the day has 23 hours.
    const QDateTime shortDay = calendarLogicLocal(us, 2026, 3, 8, 15);
    CalendarDaySelection selection;
    selection.select(shortDay, shortDay, us);
    // Midnight is still standard time, five hours behind UTC, and the end of the day is daylight
    // time, four hours behind. The hour of 15 in `shortDay` plays no part.
    EXPECT_EQ(selection.fromDate(), QDateTime(QDate(2026, 3, 8), QTime(5, 0), Qt::UTC));
    EXPECT_EQ(selection.toDate(), QDateTime(QDate(2026, 3, 9), QTime(3, 59, 59), Qt::UTC))
        << "23:59:59 daylight time";
    EXPECT_FALSE(selection.multipleDatesSelected(us));

    // 1 November 2026: the clocks go back, the day has 25 hours.
    selection.select(calendarLogicLocal(us, 2026, 10, 31, 22), calendarLogicLocal(us, 2026, 11, 1, 1), us);
    EXPECT_EQ(selection.toDate(), QDateTime(QDate(2026, 11, 2), QTime(4, 59, 59), Qt::UTC));
    EXPECT_TRUE(selection.multipleDatesSelected(us));
    EXPECT_TRUE(selection.isSelectedDate(calendarLogicLocal(us, 2026, 11, 1, 23), us));
    EXPECT_FALSE(selection.isSelectedDate(calendarLogicLocal(us, 2026, 11, 2, 0), us));
    EXPECT_FALSE(selection.isSelectedDate(calendarLogicLocal(us, 2026, 10, 30, 23), us));

    // Two invalid dates take the range away.
    selection.select({}, {}, us);
    EXPECT_FALSE(selection.hasRange());
}

TEST_F(CalendarLogicTest, ClicksChooseClearOrExtendTheDays)
{
    const auto day = [this](int d) { return calendarLogicLocal(us, 2026, 5, d, 0); };
    CalendarDaySelection range;
    range.select(day(10), day(14), us);
    struct Case
    {
        const char* what;
        const CalendarDaySelection* from;
        int clicked;
        // With `selected` true, a click without `extend` on a chosen day clears the range; with it
        // false, the same click chooses that day alone.
        bool selected, extend;
        int start, end; // 0: cleared
    };
    const CalendarDaySelection none;
    const QList<Case> cases{
        {"a plain click chooses the day", &none, 3, true, false, 3, 3},
        {"a plain click on a chosen day clears the whole range", &range, 12, true, false, 0, 0},
        {"Ctrl chooses the day even when chosen", &range, 12, false, false, 12, 12},
        {"Shift before the range moves its start", &range, 7, true, true, 7, 14},
        {"Shift after the range moves its end", &range, 20, true, true, 10, 20},
        {"Shift inside the range moves its end", &range, 11, false, true, 10, 11},
        {"Shift without a range chooses the day", &none, 9, true, true, 9, 9},
    };
    for (const Case& c : cases) {
        // The click comes an hour after midnight, so the day has to be found from a time within
        // it. `from` points to a const selection, which lets the cases share `range`.
        const auto choice = c.from->clicked(day(c.clicked).addSecs(3600), c.selected, c.extend, us);
        // A cleared choice has two invalid dates, so the days of the month below must not be asked
        // for.
        if (c.start == 0) {
            EXPECT_FALSE(choice.from.isValid()) << c.what;
            EXPECT_FALSE(choice.to.isValid()) << c.what;
            continue;
        }
        EXPECT_EQ(us.dayOfMonth(choice.from), c.start) << c.what;
        EXPECT_EQ(us.dayOfMonth(choice.to), c.end) << c.what;
    }
}

TEST_F(CalendarLogicTest, DayCellsShowNumberColourDiscAndCount)
{
    using C = DayCellStyle::NumberColour;
    const QDateTime may = us.firstOfMonth(calendarLogicLocal(us, 2026, 5, 1));
    const auto day = [this](int m, int d) { return calendarLogicLocal(us, 2026, m, d, 9); };
    struct Case
    {
        const char* what;
        QDateTime date;
        QDateTime now;
        qsizetype items;
        QString text;
        C colour;
        double discLeft; // -1: no disc
        double rightInset;
        QString count;
    };
    // The rules overlap, and the cases fix which one wins: 1 June is coloured as a first although
    // May is shown, today wins over the first, and a weekend outside the shown month is dimmed
    // like its weekdays.
    const QList<Case> cases{
        {"the first of a month", day(5, 1), day(5, 20), 0, QStringLiteral("May 1"), C::FirstOfMonth, -1, 12, {}},
        {"the first of the next month", day(6, 1), day(5, 20), 1, QStringLiteral("Jun 1"), C::FirstOfMonth, -1, 12, QStringLiteral("(1)")},
        {"today on the first shows the bare number", day(5, 1), day(5, 1), 0, QStringLiteral("1"), C::OnToday, 72, 12, {}},
        {"today with one digit", day(5, 7), day(5, 7), 3, QStringLiteral("7"), C::OnToday, 72, 10, QStringLiteral("(3)")},
        {"today with two digits sits 4 further left", day(5, 21), day(5, 21), 0, QStringLiteral("21"), C::OnToday, 68, 10, {}},
        {"a weekend day of the shown month", day(5, 9), day(5, 20), 0, QStringLiteral("9"), C::WeekendInMonth, -1, 10, {}},
        {"a weekend day of another month", day(4, 26), day(5, 20), 0, QStringLiteral("26"), C::Dimmed, -1, 10, {}},
        {"a weekday of another month", day(6, 3), day(5, 20), 0, QStringLiteral("3"), C::Dimmed, -1, 10, {}},
        {"a weekday of the shown month", day(5, 12), day(5, 20), 1234, QStringLiteral("12"), C::Label, -1, 10, QStringLiteral("(1,234)")},
    };
    for (const Case& c : cases) {
        const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun")};
        // The cell is 100 wide. A disc of 26 starting at 72 ends 2 short of the right edge; with
        // two digits it starts at 68 and ends 6 short.
        const auto style = DayCellStyle::forDay(c.date, may, c.now, c.items, 100,
                                                months[us.month(c.date) - 1], us);
        EXPECT_EQ(style.numberText, c.text) << c.what;
        EXPECT_EQ(style.colour, c.colour) << c.what;
        EXPECT_EQ(style.numberRightInset, c.rightInset) << c.what;
        EXPECT_EQ(style.countText, c.count) << c.what;
        if (c.discLeft < 0) {
            EXPECT_TRUE(style.disc.isNull()) << c.what;
        } else {
            EXPECT_EQ(style.disc, QRectF(c.discLeft, 2, 26, 26)) << c.what;
        }
    }
    // The list counts from 0, so May is at 4. The names follow the pinned US English locale.
    EXPECT_EQ(CalendarWeeks::monthNames(QStringLiteral("MMM")).value(4), QStringLiteral("May"));
}

TEST_F(CalendarLogicTest, MiniMonthCellsAndStepping)
{
    // Collects the positions that hold a day; blank cells are invalid dates.
    const auto filled = [](const QList<QDateTime>& cells) {
        QList<int> at;
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i].isValid())
                at.append(i);
        return at;
    };
    // Monday first: March 2026 begins on a Sunday, in the last column of the first row.
    auto cells = MiniMonthLayout::cells(calendarLogicLocal(de, 2026, 3, 15), de);
    // Six rows of seven, whatever the length of the month.
    ASSERT_EQ(cells.size(), 42);
    EXPECT_EQ(filled(cells).first(), 6);
    EXPECT_EQ(de.dayOfMonth(cells[6]), 1);
    EXPECT_EQ(cells[6], calendarLogicLocal(de, 2026, 3, 1, 12)) << "noon of the day";
    // … and its 31 days reach into the sixth row.
    EXPECT_EQ(filled(cells).last(), 36);
    // February 2021 (28 days) starts on a Monday: exactly four rows.
    cells = MiniMonthLayout::cells(calendarLogicLocal(de, 2021, 2, 10), de);
    EXPECT_EQ(filled(cells).first(), 0);
    EXPECT_EQ(filled(cells).last(), 27);
    // The weekday comes first and the first weekday of the week second: Sunday (1) in a week from
    // Monday (2) falls in the last column, (1 - 2 + 7) % 7 = 6.
    EXPECT_EQ(MiniMonthLayout::colForDay(1, 2), 6);
    EXPECT_EQ(MiniMonthLayout::colForDay(2, 2), 0);
    EXPECT_EQ(MiniMonthLayout::colForDay(1, 1), 0);

    struct Step
    {
        const char* what;
        QDate from;
        int months, years;
        QDate to;
    };
    // A day the target month lacks becomes that month's last day: 31 March 2024 goes back to 29
    // February, as 2024 is a leap year.
    const QList<Step> steps{
        {"December to January", QDate(2026, 12, 5), 1, 0, QDate(2027, 1, 5)},
        {"January to December", QDate(2026, 1, 5), -1, 0, QDate(2025, 12, 5)},
        {"31 January to February keeps February", QDate(2026, 1, 31), 1, 0, QDate(2026, 2, 28)},
        {"31 March back to February", QDate(2024, 3, 31), -1, 0, QDate(2024, 2, 29)},
        {"29 February a year on", QDate(2024, 2, 29), 0, 1, QDate(2025, 2, 28)},
        {"a year back", QDate(2026, 6, 30), 0, -1, QDate(2025, 6, 30)},
        {"thirteen months", QDate(2026, 1, 15), 13, 0, QDate(2027, 2, 15)},
    };
    for (const Step& s : steps) {
        const QDateTime from = calendarLogicLocal(us, s.from.year(), s.from.month(), s.from.day(), 10);
        // A case steps by months or by years; 0 months selects the year step.
        const QDateTime to = s.months ? MiniMonthLayout::stepMonth(from, s.months, us)
                                      : MiniMonthLayout::stepYear(from, s.years, us);
        // The step starts at 10 o'clock but is expected at midnight, so the time of day is
        // dropped.
        EXPECT_EQ(to, calendarLogicLocal(us, s.to.year(), s.to.month(), s.to.day())) << s.what;
    }
}
