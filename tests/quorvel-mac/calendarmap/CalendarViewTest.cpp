/*
 * Drives a month calendar by calls, clicks and wheel events, and compares what it shows with what
 * it reported to a recorder that is both its data source and its delegate. Time comes from a
 * manual scheduler, locale and time zone are pinned, and animations finish at once, so nothing
 * waits on a real clock. A test first fills the recorder with what the calendar may ask for while
 * it is being installed, then calls install(), and only after that looks at rows, header or
 * reports.
 */
#include "TestSupport.h"
#include "DarkPalette.h"

#include "calendarmap/calendar/CalendarAnimator.h"
#include "calendarmap/calendar/MCCalendarView.h"
#include "calendarmap/calendar/QVCalHeaderViewController.h"
#include "calendarmap/calendar/QVCalWeekView.h"
#include "calendarmap/calendar/QVCalendarViewController.h"

#include "widgets/QVSwipableScrollView.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

// Items on a few days of May 2026 and what the calendar reported.
class CalendarViewRecorder : public QVCalendarViewDataSource, public QVCalendarViewDelegate
{
public:
    // The date goes through noonOfDate first because the keys of titles are noon dates. A day
    // without an entry gives an empty list and so 0, and value() does not add the day to the hash.
    qsizetype numberOfItemsForDate(QVCalendarViewController* calendar, const QDateTime& date) override
    {
        return titles.value(calendar->noonOfDate(date)).size();
    }
    // With the single title "Dentist", row 0 gives "● Dentist" with its first two characters in
    // red, and row 1 gives nullopt because the day has only one item. Later rows of a longer day
    // come back as plain text.
    std::optional<QVCalendarItemTitle> titleForDate(QVCalendarViewController* calendar,
                                                    const QDateTime& date, qsizetype row) override
    {
        const QStringList day = titles.value(calendar->noonOfDate(date));
        if (row >= day.size())
            return std::nullopt;
        QVCalendarItemTitle title{day[row], {}};
        if (row == 0) {
            QTextLayout::FormatRange marker;
            marker.start = 0;
            // Covers the disc and the space after it, one UTF-16 unit each. The range counts from
            // the start of the finished text, so the prefix and this length have to change
            // together.
            marker.length = 2;
            marker.format.setForeground(QColor(220, 40, 40));
            title.text = QStringLiteral("● ") + title.text;
            title.formats.append(marker);
        }
        return title;
    }
    // Looks the date up exactly as given, without moving it to noon. A day counts as having an
    // event only if the caller passes the same noon date that is the key.
    bool hasEventForDate(QVCalendarViewController*, const QDateTime& date) override
    {
        return titles.contains(date);
    }
    QDateTime initialDateForCalendarViewController(QVCalendarViewController*) override
    {
        return initial;
    }
    std::optional<ArrangeByObjects> objectsToArrangeByForCalendarViewController(QVCalendarViewController*) override
    {
        return arrangeBy;
    }
    void didChangeMonthDate(QVCalendarViewController*, const QDateTime& month) override
    {
        months.append(month);
    }
    void didSelectFromDate(QVCalendarViewController*, const QDateTime& from, const QDateTime& to) override
    {
        choices.append({from, to});
    }
    void didSelectArrangeByObject(QVCalendarViewController*, const QVariant& object) override
    {
        arranged.append(object);
    }

    // Keyed by noon in the calendar's time zone, as local() gives with its default hour. A key at
    // another hour would not be found by the lookups above.
    QHash<QDateTime, QStringList> titles;
    QDateTime initial;
    ArrangeByObjects arrangeBy;
    // This list and the two below only grow, in the order of the calls, so the tests count reports
    // from the installation on.
    QList<QDateTime> months;
    // A cleared selection is recorded too, as a pair of invalid dates.
    QList<QPair<QDateTime, QDateTime>> choices;
    QVariantList arranged;
};

// GoogleTest builds a new fixture for each test, so the recorder's lists start empty. Members are
// built in the order they are declared and destroyed in reverse: the locale and the clock are in
// place before the calendar exists, and the calendar goes before the container, the recorder and
// the scheduler.
class CalendarViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CalendarAnimator::setFinishesAtOnce(true);
        // Row height follows from the viewport's height, so a fixed size keeps the row arithmetic
        // and the screenshots the same from run to run.
        container.resize(980, 720);
        calendar.setDataSource(&recorder);
        calendar.setDelegate(&recorder);
    }
    // The switch is static and outlives the fixture, so it has to be turned back for tests that
    // run later in the same process.
    void TearDown() override { CalendarAnimator::setFinishesAtOnce(false); }

    // Noon is the default because the recorder's keys and the reported months are noon dates. Hour
    // 0 is passed where the start of a chosen day is compared.
    QDateTime local(int y, int m, int d, int h = 12) { return calendar.calendar().dateFrom(y, m, d, h); }

    // Installs the calendar showing May 2026 and lays it out.
    void install(const QDateTime& initial = {})
    {
        // Set before the calendar is added to the container, so that the data source already has
        // the answer when it is asked for the initial date.
        recorder.initial = initial.isValid() ? initial : local(2026, 5, 14);
        calendar.addToContainerView(&container);
        container.show();
        // Lets pending show and resize events run first, so that frameDidChange() works with the
        // size the container really has.
        QCoreApplication::processEvents();
        calendar.frameDidChange();
    }

    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    qvtest::PinnedLocale pinned{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
    // "Now" is 20 May 2026, 10:00 in New York.
    qv::ManualScheduler scheduler{QDateTime(QDate(2026, 5, 20), QTime(14, 0), Qt::UTC)};
    // Declared after the scheduler it refers to and before the calendar, so the manual clock is in
    // force for the calendar's whole life.
    qv::SchedulerOverride schedulerOverride{scheduler};
    CalendarViewRecorder recorder;
    QWidget container;
    QVCalendarViewController calendar;
};

TEST_F(CalendarViewTest, MonthsReportOnceAndTheRowsFollow)
{
    install();
    ASSERT_EQ(recorder.months.size(), 1);
    EXPECT_EQ(recorder.months.first(), local(2026, 5, 1));
    EXPECT_EQ(calendar.monthDate(), local(2026, 5, 1));
    EXPECT_EQ(calendar.rowHeight(), CalendarWeeks::rowHeight(calendar.weeksScrollView()->viewport()->height()));
    const auto& rows = calendar.weekViewControllers();
    ASSERT_TRUE(rows.size() == 23 || rows.size() == 24);
    for (int k = 0; k < rows.size(); ++k)
        EXPECT_EQ(rows[k]->weekView()->y(), k * calendar.rowHeight());
    // The week holding the first of the month is the top visible row.
    EXPECT_EQ(calendar.weekViewControllerForVisibleRow(0), calendar.weekViewControllerForDate(local(2026, 5, 1)));
    EXPECT_EQ(calendar.weekViewControllerForVisibleRow(int(rows.size())), nullptr) << "past the loaded rows";

    // Another day of the same month: nothing to report.
    calendar.setMonthDate(local(2026, 5, 28), false);
    EXPECT_EQ(recorder.months.size(), 1);

    // An animated move to a month whose week is loaded reports once, after the animation, and
    // rebuilds the rows around it, keeping the rows of the weeks that stay.
    const auto kept = calendar.weekViewControllerForDate(local(2026, 6, 10));
    calendar.setMonthDate(local(2026, 6, 3), true);
    // Animations finish at once here, so the report is already recorded when setMonthDate()
    // returns.
    ASSERT_EQ(recorder.months.size(), 2);
    EXPECT_EQ(recorder.months.last(), local(2026, 6, 1));
    EXPECT_EQ(calendar.weekViewControllerForDate(local(2026, 6, 10)), kept) << "rows are reused by week";
    // The loaded rows begin two months before the month shown: for June, with the week that holds
    // 1 April.
    EXPECT_EQ(calendar.weekViewControllers().first()->firstDate(),
              calendar.calendar().startOfWeek(local(2026, 4, 1)));

    calendar.gotoToday();
    EXPECT_EQ(recorder.months.last(), local(2026, 5, 1));
    calendar.gotoPreviousMonth();
    calendar.gotoNextMonth();
    // Two reports came before, for May and June. Today lies in May, so the three moves add May,
    // April and May again.
    EXPECT_EQ(recorder.months.size(), 5);
}

TEST_F(CalendarViewTest, ClicksChooseDaysAndClearingReportsNoEnds)
{
    install();
    QVCalWeekViewController* row = calendar.weekViewControllerForDate(local(2026, 5, 13));
    ASSERT_TRUE(row);
    QVCalWeekView* week = row->weekView();
    // weekday() counts from 1 for Sunday, so Wednesday 13 May gives 4 and column 3. This equals
    // the column only while the week starts on Sunday, as it does in the pinned US locale.
    const int index = calendar.calendar().weekday(local(2026, 5, 13)) - 1;
    const QPoint wednesday = week->dayFrame(index).center().toPoint();
    QTest::mouseClick(week, Qt::LeftButton, {}, wednesday);
    ASSERT_EQ(recorder.choices.size(), 1 + 2) << "two clears while installing, then the click";
    EXPECT_EQ(recorder.choices.last().first, local(2026, 5, 13, 0));
    // A chosen day ends one second before the next midnight, here 13 May 23:59:59.
    EXPECT_EQ(recorder.choices.last().second, local(2026, 5, 14, 0).addSecs(-1));
    EXPECT_FALSE(calendar.multipleDatesSelected());

    // Extends the choice from Wednesday the 13th to Friday the 15th, so the 14th is chosen without
    // having been clicked.
    QTest::mouseClick(week, Qt::LeftButton, Qt::ShiftModifier, week->dayFrame(index + 2).center().toPoint());
    EXPECT_TRUE(calendar.multipleDatesSelected());
    EXPECT_TRUE(calendar.isSelectedDate(local(2026, 5, 14)));

    QTest::mouseClick(week, Qt::LeftButton, {}, week->dayFrame(index + 1).center().toPoint());
    EXPECT_FALSE(recorder.choices.last().first.isValid()) << "a plain click on a chosen day clears";
    EXPECT_FALSE(recorder.choices.last().second.isValid());
}

TEST_F(CalendarViewTest, AMouseWheelScrollsAndItsRestSettlesTheWeeks)
{
    install();
    QScrollBar* bar = calendar.weeksScrollView()->verticalScrollBar();
    const int start = bar->value();
    const int rowHeight = calendar.rowHeight();
    // Two notches down, without gesture phases, as a mouse wheel sends them.
    for (int i = 0; i < 2; ++i) {
        // An angle delta of 120 is one notch in Qt, and a negative one scrolls down. Without
        // scroll phases no event marks the end of the gesture, so only the passing of time can
        // show that the wheel is at rest.
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(calendar.weeksScrollView()->viewport(), &wheel);
    }
    EXPECT_NEAR(bar->value(), start + rowHeight, 2) << "half a row a notch";
    EXPECT_GT(calendar.floatingLabelsAlpha(), 0.9) << "the floating month titles show";
    EXPECT_TRUE(calendar.currentFloatingMonthLabel()->text().contains(QStringLiteral("May")));

    // The manual clock moves only here and below, which brackets the delay: the wheel does not
    // count as resting 100 ms after the last notch, but does by 160 ms.
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(bar->value(), start + rowHeight, 2) << "still scrolling";
    scheduler.advance(std::chrono::milliseconds(60));
    EXPECT_EQ(bar->value() % rowHeight, 0) << "settled on a row";
    EXPECT_EQ(calendar.floatingLabelsAlpha(), 0);
    // The week of 1 May starts on 26 April, and the next row on 3 May, which is the week of the
    // 8th.
    EXPECT_EQ(calendar.weekViewControllerForVisibleRow(0)->firstDate(),
              calendar.calendar().startOfWeek(local(2026, 5, 8))) << "one row further down";
}

TEST_F(CalendarViewTest, TheDayChangeRedrawsAtMidnightAndArmsAgain)
{
    install();
    int changes = 0;
    int owner = 0;
    // The lambda refers to a local counter and the default center outlives this test, so the
    // observer has to be removed before the test returns.
    qv::NotificationCenter::defaultCenter().addObserver(
        &owner, QVCalendarViewDayChangedNotification, &calendar, [&](const qv::Notification&) { ++changes; });
    // 10:00 to midnight is 14 hours.
    scheduler.advance(std::chrono::hours(13));
    // The notification arrives through the event loop. Without this the count of 0 would prove
    // nothing, since a wrongly early one could still be waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    scheduler.advance(std::chrono::hours(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1) << "posted from the main queue";
    // The next midnight is reported only if the timer was set again after it fired.
    scheduler.advance(std::chrono::hours(24));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 2);
    qv::NotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST_F(CalendarViewTest, HeaderShowsMonthWeekdaysAndTheArrangeByMenu)
{
    recorder.arrangeBy.titleKey = QStringLiteral("name");
    install();
    calendar.reloadHeader();
    QVCalHeaderViewController* header = calendar.headerViewController();
    EXPECT_EQ(header->monthYearTextForDate(local(2026, 5, 1)), QStringLiteral("May 2026")) << "no grouping";
    EXPECT_EQ(header->arrangeByItemTitles(),
              QStringList({QStringLiteral("Arrange by < Unspecified >"), QString()}));
    EXPECT_EQ(header->dayLabel(0)->text(), QStringLiteral("Sun"));
    EXPECT_TRUE(header->dayLabel(0)->property("weekend").toBool());

    recorder.arrangeBy.objects = {QVariantMap{{"name", "Due"}}, QVariantMap{{"name", "Start"}}};
    recorder.arrangeBy.selectedObject = recorder.arrangeBy.objects[1];
    // Changing the recorder tells the calendar nothing. The header shows the new objects only
    // after it has been reloaded.
    calendar.reloadHeader();
    EXPECT_EQ(header->arrangeByItemTitles(),
              QStringList({QStringLiteral("Arrange by Start"), QString(), QStringLiteral("Due"),
                           QStringLiteral("Start")}));
    // The title and the empty entry take items 0 and 1, so the objects start at 2: Due is item 2
    // and Start is item 3.
    EXPECT_EQ(header->selectedArrangeByItem(), 3);
    header->selectArrangeByObject(2);
    header->selectArrangeByObject(0);
    ASSERT_EQ(recorder.arranged.size(), 2);
    EXPECT_EQ(recorder.arranged[0].toMap().value("name"), "Due");
    EXPECT_FALSE(recorder.arranged[1].isValid()) << "the title item chooses nothing";

    // A user whose week starts on Monday: rows and labels follow after a locale change.
    qvtest::PinnedLocale german{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
    // Pinning another locale does not reach the calendar by itself in this test, so the change is
    // announced by hand.
    calendar.localeDidChange();
    EXPECT_EQ(calendar.calendar().weekday(calendar.weekViewControllers().first()->firstDate()), 2);
    EXPECT_EQ(header->dayLabel(0)->text(), QStringLiteral("Mo"));
    // With Monday first, column 4 is Friday and the weekend moves to columns 5 and 6, while in the
    // US layout above column 0 was a weekend day.
    EXPECT_FALSE(header->dayLabel(4)->property("weekend").toBool());
    EXPECT_TRUE(header->dayLabel(5)->property("weekend").toBool());
    EXPECT_TRUE(header->dayLabel(6)->property("weekend").toBool());
}

TEST_F(CalendarViewTest, TheMiniMonthJumpsToADayAndChoosesIt)
{
    recorder.titles[local(2026, 5, 7)] = {QStringLiteral("Dentist")};
    install();
    QVCalHeaderViewController* header = calendar.headerViewController();
    header->showCalendar();
    MCCalendarView* mini = header->minicalView();
    ASSERT_TRUE(mini);
    ASSERT_TRUE(header->minicalPopover()->isVisible());
    EXPECT_EQ(mini->titleText(), QStringLiteral("May 2026"));
    // Reads the cells anew on each call, so it also serves after the month has changed. Cells
    // without a valid date are passed over, and a day that has no cell gives null.
    const auto cellOf = [mini](int day) -> MCCalendarCell* {
        for (MCCalendarCell* cell : mini->dayCells())
            if (cell->representedDate().isValid() && cell->text() == QString::number(day))
                return cell;
        return nullptr;
    };
    ASSERT_TRUE(cellOf(7));
    EXPECT_TRUE(cellOf(7)->hasEvent());
    EXPECT_FALSE(cellOf(8)->hasEvent());
    // Today comes from the manual clock, which stands at 20 May.
    EXPECT_TRUE(cellOf(20)->isToday());

    // Stepping shows the other month without the dots of May.
    mini->setDatasource(nullptr);
    mini->nextMonth();
    EXPECT_EQ(mini->titleText(), QStringLiteral("June 2026"));
    for (MCCalendarCell* cell : mini->dayCells())
        EXPECT_FALSE(cell->hasEvent());
    mini->setDatasource(header);

    // One click does three things: it closes the popover, moves the large calendar to June and
    // chooses the whole of 17 June.
    QTest::mouseClick(cellOf(17), Qt::LeftButton);
    EXPECT_FALSE(header->minicalPopover()->isVisible());
    EXPECT_EQ(calendar.monthDate(), local(2026, 6, 1));
    EXPECT_EQ(recorder.choices.last().first, local(2026, 6, 17, 0));
    EXPECT_EQ(recorder.choices.last().second, local(2026, 6, 18, 0).addSecs(-1));
}

// Saves pictures and compares nothing. The days cover a long title, a single item and a list of
// nine, with a selection of three days across the longest list.
TEST_F(CalendarViewTest, Screens)
{
    recorder.titles[local(2026, 5, 7)] = {QStringLiteral("Dentist appointment with a long name"),
                                          QStringLiteral("Call Ann")};
    recorder.titles[local(2026, 5, 21)] = {QStringLiteral("Garden")};
    QStringList many;
    for (int i = 1; i <= 9; ++i)
        many << QStringLiteral("Task %1").arg(i);
    recorder.titles[local(2026, 5, 12)] = many;
    install();
    calendar.selectFromDate(local(2026, 5, 12), local(2026, 5, 14));
    saveLightAndDarkScreenshots(&container, QStringLiteral("calendar-month"));
    saveLightAndDarkScreenshots(calendar.headerViewController()->view(), QStringLiteral("calendar-header"));
    // The popover has to be open before its picture is taken.
    calendar.headerViewController()->showCalendar();
    saveLightAndDarkScreenshots(calendar.headerViewController()->minicalPopover(),
                                QStringLiteral("calendar-mini-month"));
    calendar.headerViewController()->minicalPopover()->hide();
}
