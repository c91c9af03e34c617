// The calendar mode of the shipped program: a form gains a date field, the user switches the
// workspace to the calendar, moves between months, chooses a day and sees its records listed.

#include "ShippedAppFixture.h"
#include "Screenshots.h"

#include "calendarmap/calendar/MonthViewController.h"
#include "calendarmap/calendar/QVCalHeaderViewController.h"
#include "calendarmap/calendar/QVCalWeekView.h"
#include "calendarmap/calendar/QVCalendarViewController.h"
#include "utilities/IcuSupport.h"

#include "docstore/model/JSONDate.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

TEST_F(ShippedAppFixture, TheCalendarPlacesRecordsOnTheirDaysAndAChosenDayNarrowsTheList)
{
    ASSERT_TRUE(openSample());
    // Projects gains a due date: Roof and Garden are due today, Shed has none.
    auto projects = fromStore<QVForm>(sample.projectsID);
    ASSERT_TRUE(projects);
    auto due = document->modelFactory()->newModel<QVField>();
    due->setFieldType(QStringLiteral("date"));
    due->setName(QStringLiteral("Due"));
    due->setForm(projects);
    due->setSortOrder(double(projects->fields().size()));
    projects->addField(due);
    ASSERT_TRUE(due->save());
    const QDateTime now = IcuSupport::now();
    for (const QString& id : {sample.projectIDs[0], sample.projectIDs[1]}) {
        auto record = fromStore<QVFormEntry>(id);
        record->setValue(QVariantMap{{"date", docstore::JSONDate::toText(now)}}, due);
        ASSERT_TRUE(record->save());
    }
    choose(sample.projectsID);

    ASSERT_TRUE(validate(QStringLiteral("selectCalendarView:")).enabled);
    ASSERT_TRUE(perform(QStringLiteral("selectCalendarView:")));
    auto* workspace = window()->selectedFormSplitViewController();
    ASSERT_TRUE(workspace);
    auto* month = dynamic_cast<MonthViewController*>(workspace->formEntryListViewController());
    ASSERT_TRUE(month) << "the calendar mode shows the calendar";
    ASSERT_TRUE(waitFor([&] { return month->calendarViewController()->monthDate().isValid(); }));
    drain();
    QVCalendarViewController* calendar = month->calendarViewController();
    EXPECT_EQ(fromStore<QVForm>(sample.projectsID)->arrangeByDateField(), due);
    EXPECT_EQ(calendar->numberOfItemsForDate(now), 2);
    EXPECT_TRUE(calendar->calendar().isSameMonth(calendar->monthDate(), now));
    EXPECT_EQ(listedIDs().size(), 3) << "the whole list until a day is chosen";

    // Months forward and back with the header's buttons.
    calendar->headerViewController()->monthNavigation(2);
    EXPECT_TRUE(calendar->calendar().isSameMonth(calendar->monthDate(), calendar->calendar().addMonths(now, 1)));
    calendar->headerViewController()->monthNavigation(1);
    EXPECT_TRUE(calendar->calendar().isSameMonth(calendar->monthDate(), now));

    // A mouse wheel moves the weeks.
    QScrollBar* bar = calendar->weeksScrollView()->verticalScrollBar();
    const int before = bar->value();
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(calendar->weeksScrollView()->viewport(), &wheel);
    EXPECT_GT(bar->value(), before);
    ASSERT_TRUE(waitFor([&] { return calendar->floatingLabelsAlpha() == 0; }, 3000)) << "the wheel's rest ends it";
    calendar->gotoToday();

    // A click on today lists today's records under one heading.
    QVCalWeekViewController* row = calendar->weekViewControllerForDate(now);
    ASSERT_TRUE(row);
    const int index = (calendar->calendar().weekday(now) - calendar->calendar().firstWeekday() + 7) % 7;
    QTest::mouseClick(row->weekView(), Qt::LeftButton, {}, row->weekView()->dayFrame(index).center().toPoint());
    drain();
    // Both are due at the same moment: their order among themselves is not fixed.
    QStringList listed = listedIDs();
    listed.sort();
    QStringList due2 = {sample.projectIDs[0], sample.projectIDs[1]};
    due2.sort();
    EXPECT_EQ(listed, due2);
    EXPECT_EQ(selection()->recordCount(), 2);
    EXPECT_TRUE(calendar->calendar().isSameDay(selection()->selectedCalendarDate(), now));
    qvtest::saveScreenshot(qvWindow()->grab().toImage(), QStringLiteral("calendar-window"));
}
