// The calendar view mode at the size the window opens: a user's edits in the record editor
// beside it leave its header and its rows as they were.
#include "RealDisplayFixture.h"

#include "DarkPalette.h"

#include "calendarmap/calendar/QVCalWeekView.h"
#include "calendarmap/calendar/QVCalendarViewController.h"

#include <QtCore/QProcess>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLineEdit>

class CalendarRows : public RealDisplayFixture
{
protected:
    static void screenshot(const QString& name)
    {
        if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
            QProcess::execute("import", {"-window", "root",
                                         qEnvironmentVariable("QV_SCREENSHOT_DIR") + "/calendar-" +
                                             name + ".png"});
    }

    // The widget of that name the window shows (panes of other view modes may be kept hidden).
    QWidget* shown(const QString& name) const
    {
        for (auto* widget : qvWindow()->findChildren<QWidget*>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    QWidget* header() const { return shown(QStringLiteral("headerContainerView")); }

    // The week row showing `day` and the day's index in it.
    static std::pair<QVCalWeekView*, int> dayCell(QWidget* root, const QDate& day)
    {
        for (auto* week : root->findChildren<QVCalWeekView*>()) {
            if (!week->isVisible())
                continue;
            for (int i = 0; i < 7; ++i)
                if (week->dateForDayIndex(i).date() == day)
                    return {week, i};
        }
        return {nullptr, -1};
    }

    // The record editor's text field of its only date row.
    QLineEdit* dateField() const
    {
        for (QAbstractButton* button : qvWindow()->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->accessibleName() == u"Choose a date")
                if (auto* field = button->parentWidget()->findChild<QLineEdit*>())
                    return field;
        return nullptr;
    }

    // Pixels of ink (far from the cell's own colour) where the day's title lines are drawn, as
    // the screen shows them.
    static int titleInk(QWidget* root, const QDate& day)
    {
        auto [week, index] = dayCell(root, day);
        if (!week)
            return -1;
        const QRectF frame = week->dayFrame(index);
        const QRect area =
            QRectF(frame.left() + 5, frame.top() + 28, frame.width() - 10, frame.height() - 30)
                .toRect();
        const QPoint global = week->mapToGlobal(area.topLeft());
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, global.x(), global.y(), area.width(), area.height())
                                .toImage();
        if (shot.isNull())
            return -1;
        const QColor ground = shot.pixelColor(shot.width() - 1, shot.height() - 1);
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.lightness() - ground.lightness()) > 80)
                    ++ink;
            }
        return ink;
    }

    QWidget* monthLabel() const { return shown(QStringLiteral("monthYearLabel")); }
    QWidget* arrangeBy() const { return shown(QStringLiteral("arrangeByPopupButton")); }
};

// With the sidebar and the inspector open, a day is chosen and its only record moved to
// another day in the editor beside the calendar, so the day's list empties. The header keeps
// one line, the rows their height and width, and every day with records its title lines.
TEST_F(CalendarRows, EmptyingTheChosenDayKeepsTheHeaderAndTheTitles)
{
    ASSERT_TRUE(openSampleWindow());
    const QSize opened = qvWindow()->size();
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto met = addSavedField(contacts, QStringLiteral("date"), QStringLiteral("Met"));
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // Days in the middle of the month, none of them today.
    QDate annsDay = first.addDays(9), beasDay = first.addDays(15);
    if (annsDay == today)
        annsDay = annsDay.addDays(-1);
    if (beasDay == today)
        beasDay = beasDay.addDays(1);
    // A weekday beside Bea's without records, to show the ink check sees none there.
    QDate emptyDay = beasDay.addDays(beasDay.dayOfWeek() >= 5 ? -1 : 1);
    if (emptyDay == today || emptyDay == annsDay)
        emptyDay = beasDay.addDays(beasDay.dayOfWeek() >= 5 ? -2 : 2);
    for (const auto& [id, day] :
         {std::pair{sample.contactIDs[0], annsDay}, {sample.contactIDs[1], beasDay}}) {
        auto record = fromStore<QVFormEntry>(id);
        record->setValue(QDateTime(day, QTime(12, 0)), met);
        ASSERT_TRUE(record->save());
    }
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    input().key(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(
        [&] { return header() && monthLabel() && dayCell(qvWindow(), annsDay).first; }, 5000));
    input().settle(400);
    // A form without a date field: its long "Arrange by < Unspecified >" leaves the month room.
    choose(sample.projectsID);
    input().key(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return monthLabel() && monthLabel()->isVisible(); }, 5000));
    input().settle(400);
    screenshot("unspecified");
    EXPECT_GE(monthLabel()->width(), monthLabel()->sizeHint().width()) << "the month's name is cut";
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return monthLabel() && dayCell(qvWindow(), annsDay).first; }, 5000));
    input().settle(400);
    auto [week, index] = dayCell(qvWindow(), annsDay);
    ASSERT_TRUE(week);
    input().click(week, week->dayFrame(index).center().toPoint());
    input().settle(400);
    screenshot("chosen");
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitFor([&] { return (field = dateField()) != nullptr && field->isEnabled(); }));
    const int headerHeight = header()->height(), rowHeight = week->height();

    const auto expectUsable = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(qvWindow()->size(), opened) << "the window grew";
        // The month's name on the buttons' line.
        const QRect label(monthLabel()->mapTo(header(), QPoint()), monthLabel()->size());
        const QRect button(arrangeBy()->mapTo(header(), QPoint()), arrangeBy()->size());
        EXPECT_TRUE(label.center().y() >= button.top() && label.center().y() <= button.bottom())
            << "the header wraps: month at y " << label.y() << ", buttons at y " << button.y();
        EXPECT_GE(monthLabel()->width(), monthLabel()->sizeHint().width())
            << "the month's name is cut";
        auto* rows = qvWindow()->findChild<QAbstractScrollArea*>(QStringLiteral("weeksScrollView"));
        ASSERT_TRUE(rows);
        if (auto [shown, i] = dayCell(qvWindow(), beasDay); shown) {
            EXPECT_EQ(shown->width(), rows->viewport()->width()) << "the last days are cut";
        }
        EXPECT_GT(titleInk(qvWindow(), beasDay), 0) << "Bea's day shows no title";
        EXPECT_EQ(titleInk(qvWindow(), emptyDay), 0)
            << "the ink check sees a day without records as empty";
    };
    expectUsable("a day chosen");

    input().click(field);
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QLocale().toString(annsDay.addDays(12), QStringLiteral("MMM d, yyyy")));
    input().key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return listedIDs().isEmpty(); })) << "the chosen day's list empties";
    input().settle(600);
    screenshot("emptied");
    expectUsable("the chosen day emptied");
    EXPECT_EQ(header()->height(), headerHeight);
    if (auto [shown, i] = dayCell(qvWindow(), beasDay); shown) {
        EXPECT_EQ(shown->height(), rowHeight) << "the rows shrank";
    }
    if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR")) {
        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkPaletteForScreenshots());
        input().settle(300);
        screenshot("emptied-dark");
        QApplication::setPalette(light);
    }
}

// New Record on the calendar, with no day chosen, and a name typed: the record falls on today
// and today's cell shows its title at once, as it does for records that were there before.
TEST_F(CalendarRows, ARecordAddedOnTheCalendarShowsOnItsDay)
{
    ASSERT_TRUE(openSampleWindow());
    addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("date"),
                  QStringLiteral("Met"));
    const QDate today = QDate::currentDate();
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().key(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return monthLabel() && dayCell(qvWindow(), today).first; }, 5000));
    input().settle(400);
    ASSERT_EQ(titleInk(qvWindow(), today), 0) << "no record falls on today yet";
    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    input().type(QStringLiteral("Zed"));
    input().key(Qt::Key_Tab);
    EXPECT_TRUE(waitFor([&] { return titleInk(qvWindow(), today) > 0; }, 5000))
        << "the new record is not drawn on today";
    screenshot("added");
}
