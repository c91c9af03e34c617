/*
 * Tests how a record's field values are edited through popovers and in-row controls: dates with
 * alerts, calendar events and reminders, pick lists as pickers, grids and pop-ups, and the colour
 * well. Plain tests call the decision functions with literal input. Fixture tests open an editor
 * on a record, press a cell's accessory button, work the widgets, then read back the stored
 * values, the alert count, the scheduled notifications or the calendar items. Closing, committing
 * and calendar access finish in the event loop, so such checks come after drainEvents(). Wall
 * times in the expectations depend on the pinned locale, whose zone is New York.
 */
#include "RecordEditorFixture.h"

#include "TestSupport.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVConstants.h"
#include "base/AlertPresenter.h"
#include "model/FieldType.h"
#include "model/QVPickList.h"
#include "recordeditor/DateCellController.h"
#include "recordeditor/DateFieldEntryViewController.h"
#include "recordeditor/DatePopoverCommit.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVFormEntry.h"
#include "recordeditor/PickListChoice.h"
#include "recordeditor/PickListGridCellController.h"
#include "recordeditor/PickListGridLogic.h"
#include "recordeditor/PickListSelectValuesViewController.h"
#include "recordeditor/PickListValuesModel.h"
#include "recordeditor/TextCellController.h"
#include "widgets/QVPopover.h"

#include "docstore/model/JSONDate.h"
#include "notifications/UserNotificationCenter.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

QString popoverTestWall(const QVariant& stored)
{
    const QDateTime date = docstore::JSONDate::fromText(stored.toString());
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

// Builds one pick list entry in the map form that QVPickList::setValues() and the PickListChoice
// functions are given here. Without a colour the valueColour key is left out altogether, not
// stored as an empty text.
QVariantMap popoverTestValue(const QString& text, const QString& colour = {})
{
    QVariantMap value{{QStringLiteral("value"), text}};
    if (!colour.isEmpty())
        value.insert(QStringLiteral("valueColour"), colour);
    return value;
}

} // namespace

// Adds to the editor fixture a notification center whose schedule can be read back and an alert
// presenter that records its requests. Both replace process-wide objects, so they have to be put
// back after a test, or the next one would run against them.
class RecordEditPopovers : public RecordEditorFixture
{
protected:
    void SetUp() override
    {
        RecordEditorFixture::SetUp();
        centre = std::make_shared<qv::MemoryUserNotificationCenter>();
        scopedCentre = std::make_unique<qv::ScopedUserNotificationCenter>(centre);
        alerts = std::make_shared<ScriptedAlertPresenter>();
        // The presenter that was shared before is kept, because TearDown() has to hand exactly
        // that one back.
        previousAlerts = AlertPresenter::setShared(alerts);
    }

    void TearDown() override
    {
        // Undoes SetUp() in reverse: the presenter and the notification center go back before the
        // base fixture takes down what it set up.
        AlertPresenter::setShared(previousAlerts);
        scopedCentre.reset();
        RecordEditorFixture::TearDown();
    }

    // Makes and saves a pick list. The colours run parallel to the values and may be fewer:
    // QStringList::value() gives an empty string past the end, so those entries simply get no
    // colour. displayAs picks the control under test, such as "multi", "single", "check", "radio",
    // "popup" or "combo".
    std::shared_ptr<QVPickList> pickList(const QStringList& values, const QString& displayAs,
                                         const QStringList& colours = {})
    {
        auto list = make<QVPickList>();
        QVariantList entries;
        for (qsizetype i = 0; i < values.size(); ++i)
            entries.append(popoverTestValue(values[i], colours.value(i)));
        list->setValues(entries);
        list->setDisplayAs(displayAs);
        EXPECT_TRUE(list->save());
        return list;
    }

    // Makes a text field tied to the given list. The relation and the column count are set after
    // field() has made the field, hence the second save. The column count matters to the grid
    // rows, where 2 columns put four values on two lines.
    std::shared_ptr<QVField> listField(const std::shared_ptr<QVPickList>& list, qint64 columns = 1)
    {
        auto made = field(QStringLiteral("text"), QStringLiteral("Colour"));
        made->setToOne(QStringLiteral("pickList"), list);
        made->setValueForKey(QStringLiteral("pickListColumns"), columns);
        EXPECT_TRUE(made->save());
        return made;
    }

    // Closes the open date popover as a user would by leaving it, which commits its value. Events
    // are drained because the commit and the removal of the controller are checked straight after.
    // The function returns void since ASSERT_TRUE returns from it on failure; the calling test
    // then carries on.
    static void closePopover(RecordEditViewController& editor)
    {
        auto* controller = editor.datePopoverController();
        ASSERT_TRUE(controller && controller->popover());
        controller->popover()->close();
        drainEvents();
    }

    std::shared_ptr<qv::MemoryUserNotificationCenter> centre;
    std::unique_ptr<qv::ScopedUserNotificationCenter> scopedCentre;
    std::shared_ptr<ScriptedAlertPresenter> alerts;
    std::shared_ptr<AlertPresenter> previousAlerts;
    // Being a member, it takes effect while the fixture object is constructed, before SetUp()
    // runs, so records and editors made there already see its locale and zone.
    qvtest::PinnedLocale pinned;
};

// Feeds decide() one popover session per case and checks both halves of its answer: what happens
// to the notification and the count, and what is stored. The session is described by the state on
// opening (openedDate, alertWasOn) and on closing (date, alertOn).
TEST(DatePopoverCommit, CompletesTheValueAndDecidesTheAlert)
{
    qvtest::PinnedLocale pinned;
    const QDateTime when = QDateTime::fromString(QStringLiteral("2031-05-06T14:30:45"), Qt::ISODate);
    const QDateTime other = when.addDays(1);
    struct Case
    {
        const char* name;
        const char* type;
        // sameDate says whether the date on closing equals the one the popover opened with;
        // otherwise openedDate is a day later. An alert that stays on is rescheduled just when the
        // two differ.
        bool cleared, wasOn, on, sameDate, notifications;
        bool cancel, schedule;
        // Change to the record's alert count, not the count itself. It follows the switch from
        // wasOn to on: off to on is 1, on to off or on to cleared is -1. Moving an alert to a new
        // date cancels and schedules but leaves the count at 0 change.
        int count;
    };
    const Case cases[] = {
        {"alert turned on", "date_time", false, false, true, true, true, false, true, 1},
        {"alert turned off", "date_time", false, true, false, true, true, true, false, -1},
        {"alert left on", "date_time", false, true, true, true, true, false, false, 0},
        {"alert follows a new date", "date_time", false, true, true, false, true, true, true, 0},
        {"cleared with the alert on", "date_time", true, true, true, true, true, true, false, -1},
        {"cleared with the alert off", "date_time", true, false, false, true, true, true, false, 0},
        {"no notifications", "date_time", false, false, true, true, false, false, false, 0},
        {"date fields have no alert", "date", false, false, true, true, true, false, false, 0},
    };
    for (const Case& c : cases) {
        DatePopoverCommit::Input in;
        in.fieldType = QString::fromLatin1(c.type);
        // A cleared popover is expressed by leaving date and values unset. The answer must then
        // carry no values either, which is why the loop stops early for those cases.
        if (!c.cleared) {
            in.date = when;
            in.values = QVariantMap{{QStringLiteral("alert"), c.wasOn}, {QStringLiteral("kept"), 1}};
        }
        in.openedDate = c.sameDate ? when : other;
        in.alertWasOn = c.wasOn;
        in.alertOn = c.on;
        in.repeatIndex = 2;
        in.note = QStringLiteral("bring cake");
        in.title = QStringLiteral("Name: Ada");
        in.notificationsAvailable = c.notifications;
        const auto out = DatePopoverCommit::decide(in);
        EXPECT_EQ(out.cancelAlert, c.cancel) << c.name;
        EXPECT_EQ(out.scheduleAlert, c.schedule) << c.name;
        EXPECT_EQ(out.alertCountChange, c.count) << c.name;
        EXPECT_EQ(out.values.has_value(), !c.cleared) << c.name;
        if (c.cleared)
            continue;
        // A key that the popover knows nothing about has to come through the commit untouched.
        EXPECT_EQ(out.values->value("kept"), 1) << c.name;
        // A date field loses its time of day, 14:30:45 becoming local midnight, and gets none of
        // the alert's keys, although the input carries a note and the alert switch is on.
        if (in.fieldType == u"date") {
            EXPECT_EQ(popoverTestWall(out.values->value("date")), "2031-05-06T00:00:00") << c.name;
            EXPECT_FALSE(out.values->contains("note")) << c.name;
        } else {
            EXPECT_EQ(popoverTestWall(out.values->value("date")), "2031-05-06T14:30:45") << c.name;
            // Holds for the case without notifications too: the alert is stored as on, although
            // nothing is scheduled and the count does not move.
            EXPECT_EQ(out.values->value("alert").toBool(), c.on) << c.name;
            EXPECT_EQ(out.values->value("repeat").toInt(), 2) << c.name;
            EXPECT_EQ(out.values->value("title").toString(), "Name: Ada") << c.name;
        }
    }
    // A time field keeps the wall time down to the second but moves to 1 January 1970, so
    // 2031-05-06 14:30:45 becomes 1970-01-01 14:30:45. The fire date of an alert, in contrast,
    // drops the seconds.
    DatePopoverCommit::Input time;
    time.fieldType = QStringLiteral("time");
    time.date = when;
    time.values = QVariantMap();
    EXPECT_EQ(DatePopoverCommit::decide(time).date->toLocalTime().toString(Qt::ISODate),
              "1970-01-01T14:30:45");
    EXPECT_EQ(DatePopoverCommit::alertFireDate(when).time(), QTime(14, 30, 0));
}

TEST(DatePopoverCommit, TheAlertFiresAtTheStartOfItsOwnMinute)
{
    // New York: on 2 November 2031 the hour from 01:00 passes twice, first in daylight time.
    qvtest::PinnedLocale pinned;
    // Dates and results are given in UTC so that the two passes of the repeated hour stay apart.
    // Rebuilding the fire date from the wall time 01:30 would lose which pass was meant. The 1880
    // case shows that the minute is a local one: 16:56:10Z is 12:00:08 at -4:56:02, its minute
    // starts at 12:00:00, and that is 16:56:02Z; cutting the UTC seconds would give 16:56:00Z.
    const struct
    {
        const char* date;
        const char* fire;
    } cases[] = {
        {"2031-05-06T18:30:45.250Z", "2031-05-06T18:30:00.000Z"},
        {"2031-11-02T05:30:45.000Z", "2031-11-02T05:30:00.000Z"}, // 01:30:45 daylight time
        {"2031-11-02T06:30:45.000Z", "2031-11-02T06:30:00.000Z"}, // 01:30:45 standard time
        {"2031-03-09T07:00:59.999Z", "2031-03-09T07:00:00.000Z"}, // 03:00, just after the gap
        {"1880-07-04T16:56:10.000Z", "1880-07-04T16:56:02.000Z"}, // local mean time, -4:56:02
        {"9999-12-31T04:59:30.000Z", "9999-12-31T04:59:00.000Z"},
    };
    for (const auto& c : cases) {
        const QDateTime date = docstore::JSONDate::fromText(QString::fromLatin1(c.date));
        EXPECT_EQ(docstore::JSONDate::toText(DatePopoverCommit::alertFireDate(date)), c.fire)
            << c.date;
    }
}

// Follows one alert through its life in three sessions of the same popover: turned on, moved to
// another date, cleared. After each, the scheduled notifications and the record's alertCount()
// have to agree, first at one, then still at one, then at none.
TEST_F(RecordEditPopovers, ADateRowsAlertIsScheduledOnceStoredWithItsTitleAndCountedOnce)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    name->setValueForKey(QStringLiteral("showLabelOnListView"), true);
    ASSERT_TRUE(name->save());
    auto due = field(QStringLiteral("date_time"), QStringLiteral("Due"));
    auto r = record({{name->documentID(), QStringLiteral("Ada")}});
    auto editor = editorFor(r);
    // Row 1 is the date field, since rows follow the order in which the fields were made and Name
    // came first.
    auto* button = valueCell(*editor, 1)->accessoryButton.data();
    ASSERT_TRUE(button && button->isEnabled());
    button->click();
    auto* popover = editor->datePopoverController();
    ASSERT_TRUE(popover && popover->popover() && popover->popover()->isVisible());
    // Opening on a field without a value writes now at once.
    EXPECT_TRUE(r->valueForField(due).toMap().contains("date"));
    EXPECT_FALSE(popover->alertTitleField()->text().isEmpty());
    // The day is taken relative to the current date, so the alert lies ahead whenever the test is
    // run.
    popover->datePicker()->calendar()->setSelectedDate(QDate::currentDate().addDays(3));
    popover->alertOnOffButton()->setChecked(true);
    popover->alertNoteTextView()->setPlainText(QStringLiteral("bring cake"));
    closePopover(*editor);

    const QVariantMap stored = storedValues(r).value(due->documentID()).toMap();
    EXPECT_TRUE(stored.value("alert").toBool());
    EXPECT_EQ(stored.value("note").toString(), "bring cake");
    EXPECT_TRUE(stored.contains("title"));
    ASSERT_EQ(centre->scheduledNotifications().size(), 1);
    // The three identifiers tie the notification to its record, field and form; with them a
    // scheduled notification can be traced back to the value it belongs to.
    const auto info = centre->scheduledNotifications().first().userInfo;
    EXPECT_EQ(info.value("QVFormEntryId").toString(), r->documentID());
    EXPECT_EQ(info.value("QVFieldId").toString(), due->documentID());
    EXPECT_EQ(info.value("QVFormId").toString(), form->documentID());
    EXPECT_EQ(r->alertCount(), 1);

    // Open again and close with the alert still on, at a new time: still one alert, at the new time.
    valueCell(*editor, 1)->accessoryButton->click();
    const QDate later = QDate::currentDate().addDays(5);
    editor->datePopoverController()->datePicker()->calendar()->setSelectedDate(later);
    closePopover(*editor);
    // The size is asserted before first() is used, which needs a non-empty list. A single entry at
    // the later date shows that the old notification was cancelled and not merely joined by a
    // second.
    ASSERT_EQ(centre->scheduledNotifications().size(), 1);
    EXPECT_EQ(centre->scheduledNotifications().first().fireDate.date(), later);
    EXPECT_EQ(r->alertCount(), 1);

    // Clear: the alert goes and the count comes down; the cleared value is stored.
    valueCell(*editor, 1)->accessoryButton->click();
    editor->datePopoverController()->clearButton()->click();
    drainEvents();
    EXPECT_TRUE(centre->scheduledNotifications().isEmpty());
    EXPECT_EQ(r->alertCount(), 0);
    EXPECT_FALSE(storedValues(r).value(due->documentID()).toMap().contains("date"));
}

// The count belongs to the record as a whole, not to a field. Clearing a date whose own alert is
// off must therefore change it by 0; taking one off regardless would bring the 1 set here down to
// 0 and lose the other field's alert.
TEST_F(RecordEditPopovers, ClearingADateWhoseAlertWasOffLeavesTheCountAlone)
{
    auto due = field(QStringLiteral("date_time"), QStringLiteral("Due"));
    auto other = field(QStringLiteral("date_time"), QStringLiteral("Other"));
    auto r = record({{due->documentID(), QVariantMap{{"date", "2031-01-01T10:00:00.000Z"}, {"alert", false}}}});
    r->increaseAlertCountBy(1); // another field's alert
    ASSERT_TRUE(r->save());
    auto editor = editorFor(r);
    valueCell(*editor, 0)->accessoryButton->click();
    editor->datePopoverController()->clearButton()->click();
    drainEvents();
    EXPECT_EQ(r->alertCount(), 1);
    Q_UNUSED(other);
}

// Checks where a popover's value lands when the request changes hands: from one row to the next,
// and then from the rows to the record list. The editor holds one date popover at a time, along
// with the field it was opened for.
TEST_F(RecordEditPopovers, RequestsFromTwoRowsAndFromTheGridWriteBackToTheirOwnPlace)
{
    auto start = field(QStringLiteral("date"), QStringLiteral("Start"));
    auto end = field(QStringLiteral("date"), QStringLiteral("End"));
    auto r = record({{start->documentID(), QVariantMap{{"date", "2030-02-03T05:00:00.000Z"}}}});
    auto editor = editorFor(r);
    valueCell(*editor, 0)->accessoryButton->click();
    // A QPointer turns null when its object is deleted, so it can show later that the first
    // controller is really gone; a plain pointer would dangle.
    QPointer<DateFieldEntryViewController> first = editor->datePopoverController();
    ASSERT_TRUE(first);
    valueCell(*editor, 1)->accessoryButton->click();
    drainEvents();
    // The second request replaces the first, which committed as it closed.
    EXPECT_FALSE(first);
    EXPECT_EQ(editor->actionedField(), end);
    // The start date was not touched, so committing it must give the same day back: 05:00Z is
    // midnight in New York in February.
    EXPECT_EQ(popoverTestWall(storedValues(r).value(start->documentID()).toMap().value("date")),
              "2030-02-03T00:00:00");
    // Return on a popover that opened without a value accepts the current date, so the End row now
    // has one both in the record and in its cell controller.
    editor->datePopoverController()->didPressReturn();
    drainEvents();
    EXPECT_TRUE(storedValues(r).value(end->documentID()).toMap().contains("date"));
    EXPECT_EQ(rowAt<DateCellController>(*editor, 1)->dateValue().has_value(), true);

    // The record list's request: an identifier for the field and no requester, so the popover
    // writes into the record itself; Clear removes the value.
    auto list = gridList();
    list->setRecordPane(std::static_pointer_cast<FormEntryRecordPane>(editor));
    list->accessoryButtonClicked(list->theTableGrid(), 0, 0);
    ASSERT_TRUE(editor->datePopoverController());
    EXPECT_EQ(editor->actionedField(), start);
    EXPECT_FALSE(editor->datePopoverController()->requester());
    editor->datePopoverController()->clearButton()->click();
    drainEvents();
    EXPECT_FALSE(storedValues(r).contains(start->documentID()));
}

// Types text into date, date-and-time and time rows and checks what each field type makes of it. A
// date field keeps the day at midnight, a time field keeps the time on 1 January 1970, and text
// that cannot be read leaves the stored value as it was.
TEST_F(RecordEditPopovers, DateRowsReadTypedDatesInTheFieldsOwnTerms)
{
    // Fixes the current time, so that reading typed dates does not depend on the day the test is
    // run.
    IcuSupport::ManualClock clock(QDateTime::fromString("2024-06-15T10:00:00", Qt::ISODate));
    auto day = field(QStringLiteral("date"), QStringLiteral("Day"));
    auto when = field(QStringLiteral("date_time"), QStringLiteral("When"));
    auto at = field(QStringLiteral("time"), QStringLiteral("At"));
    const QVariantMap alert{{"date", "2024-03-05T19:30:45.000Z"}, {"alert", true}, {"repeat", 2}, {"note", "n"}};
    auto r = record({{when->documentID(), alert}});
    auto editor = editorFor(r);
    struct Case
    {
        int row;
        QString typed;
        const char* expected; // local wall time of the stored date; empty: none
    };
    // The order matters, since the cases share one record. "someday" expects 9 March because the
    // case before stored it, and "quarter past" likewise keeps the 09:30 left by "9.30". In the
    // text with two dates, the second one, 9 March, is the one stored.
    const Case cases[] = {
        {0, "Meeting on March 5, 2024 at 3:30 PM", "2024-03-05T00:00:00"},
        {0, "from 4/1/2024 to March 9, 2024", "2024-03-09T00:00:00"},
        {0, "someday", "2024-03-09T00:00:00"}, // unreadable: the date stays
        {2, "9.30", "1970-01-01T09:30:00"},
        {2, "quarter past", "1970-01-01T09:30:00"},
    };
    for (const Case& c : cases) {
        typeInto(*editor, c.row, c.typed);
        // Maps the row back to its field: row 0 is Day and row 2 is At. Row 1, the date-and-time
        // field, is handled apart below the loop.
        const auto field = c.row == 0 ? day : at;
        EXPECT_EQ(popoverTestWall(storedValues(r).value(field->documentID()).toMap().value("date")),
                  QString::fromLatin1(c.expected))
            << c.typed.toStdString();
    }
    // Each unreadable text was told, quoted, and replaced by the date shown.
    EXPECT_EQ(alerts->messages(), (QStringList{"Invalid entry", "Invalid entry"}));
    EXPECT_TRUE(alerts->requests().value(0).informativeText.contains(QStringLiteral("“someday”")));
    EXPECT_EQ(valueField(*editor, 0)->text(), rowAt<DateCellController>(*editor, 0)->displayText(
                                                  rowAt<DateCellController>(*editor, 0)->dateValue()));

    // Leaving the untouched date-and-time text writes nothing: its seconds survive.
    emit valueField(*editor, 1)->editingFinished();
    // Compares the whole map, so a rewrite of the date without its 45 seconds, or a lost alert
    // setting, would show.
    EXPECT_EQ(storedValues(r).value(when->documentID()).toMap(), alert);
    // Clearing it removes the date and keeps the alert's settings.
    typeInto(*editor, 1, QString());
    const QVariantMap cleared = storedValues(r).value(when->documentID()).toMap();
    EXPECT_FALSE(cleared.contains("date"));
    EXPECT_EQ(cleared.value("alert"), true);
    EXPECT_EQ(cleared.value("repeat"), 2);
    EXPECT_EQ(cleared.value("note"), "n");
}

// Covers the rules behind the picker without a popover: which entries a stored text selects, what
// a click makes of it, how the search matches, and how typed values join the list.
TEST(PickListChoice, ChoosesTogglesFiltersAndAdds)
{
    const QVariantList values{popoverTestValue("Blue"), popoverTestValue("Green"),
                              popoverTestValue("Red"), popoverTestValue("Énorme")};
    // The stored text is split at commas and trimmed. The result comes in the order of the list,
    // not of the text, so "Red, Blue" gives Blue, Red; Teal is not in the list and drops out.
    QVariantList chosen = PickListChoice::chosenValues(values, " Red, Blue, Teal ");
    EXPECT_EQ(PickListChoice::joined(chosen), "Blue, Red");
    // With multiple choice a click toggles: Green is new and goes to the end, and the next call
    // takes Blue out again. The result of one step is the input of the next.
    auto step = PickListChoice::select(chosen, values[1], true, "Red, Blue, Teal");
    EXPECT_EQ(step.currentValue, "Blue, Red, Green");
    step = PickListChoice::select(step.chosen, values[0], true, step.currentValue);
    EXPECT_EQ(step.currentValue, "Red, Green");
    // No value chosen gives an empty text, whatever the current text was.
    step = PickListChoice::select({}, std::nullopt, true, "x");
    EXPECT_EQ(step.currentValue, "");
    // With single choice, picking the chosen value again keeps it. The radio grid differs here: a
    // second click there clears the value.
    step = PickListChoice::select({values[2]}, values[2], false, "Red");
    EXPECT_EQ(step.currentValue, "Red");

    // The search text is an accented small e. It finds both the accented capital and the plain one
    // in ENORME, so case and accents are ignored.
    EXPECT_TRUE(PickListChoice::matches(values[3], QStringLiteral("\u00E9")));
    EXPECT_TRUE(PickListChoice::matches(popoverTestValue("ENORME"), QStringLiteral("\u00E9")));
    EXPECT_FALSE(PickListChoice::matches(popoverTestValue("Blau"), QStringLiteral("\u00E9")));

    int added = 0;
    // Of the typed parts, Green is in the list already, the second Teal repeats the first and the
    // last is empty, which leaves one value to add. It goes to the front of the list.
    const QVariantList grown = PickListChoice::withAddedValues(values, "Green, Teal, Teal, ", &added);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(PickListChoice::valueText(grown.first()), "Teal");
    EXPECT_EQ(grown.size(), values.size() + 1);

    // The heights fit 17 for each value plus 150: 5 values give 235 and 10 give 320. For 30 values
    // that would be 660, so the height is held at 512.
    EXPECT_EQ(PickListChoice::preferredContentSize(30), QSize(400, 512));
    EXPECT_EQ(PickListChoice::preferredContentSize(5).height(), 235);
    EXPECT_EQ(PickListChoice::preferredContentSize(10).height(), 320);
}

// Drives the picker from the button of a row to the stored value and to the list itself. With
// multiple choice, a click writes at once and the popover stays open, so several steps can be
// checked in one session.
TEST_F(RecordEditPopovers, ThePickListPickerOpensBesideItsButtonAndWritesEachChoice)
{
    auto list = pickList({"Blue", "Green", "Red"}, QStringLiteral("multi"));
    auto colour = listField(list);
    auto r = record({{colour->documentID(), QStringLiteral("Red, Blue")}});
    auto editor = editorFor(r);
    auto* button = valueCell(*editor, 0)->accessoryButton.data();
    ASSERT_TRUE(button && button->isEnabled());
    button->click();
    auto* picker = editor->pickListViewController();
    ASSERT_TRUE(picker && picker->popover() && picker->popover()->isVisible());
    // Three values give the height 3 * 17 + 150 = 201.
    EXPECT_EQ(picker->popover()->contentWidget()->size(), QSize(320, 201));
    EXPECT_EQ(PickListChoice::joined(picker->currentValues()), "Blue, Red");
    EXPECT_TRUE(picker->addButton()->isVisibleTo(picker->view()));

    picker->tableRowClicked(1); // Green
    EXPECT_TRUE(picker->popover()->isVisible()); // multiple choice stays open
    EXPECT_EQ(storedValues(r).value(colour->documentID()).toString(), "Blue, Red, Green");
    picker->searchField()->setText(QStringLiteral("re"));
    // "re" is found inside Green as well as at the start of Red, so matching is not bound to the
    // beginning of a value.
    EXPECT_EQ(picker->model()->rowCount(), 2);
    picker->valueTextField()->setText(QStringLiteral("Teal, Teal"));
    picker->addButton()->click();
    EXPECT_EQ(PickListChoice::valueText(list->mutableValues().first()), "Teal");
    EXPECT_EQ(list->mutableValues().size(), 4);

    // A second press on the button closes the popover rather than opening another.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(-5, -5),
                      QPointF(button->mapToGlobal(QPoint(2, 2))), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press carries a local position outside the popover and a global one over the button. Qt
    // may replay such a press to the widget underneath when a popup closes, which would open the
    // picker again; WA_NoMouseReplay on the popover prevents that.
    QVPopover* popover = picker->popover();
    QApplication::sendEvent(popover, &press);
    EXPECT_TRUE(popover->testAttribute(Qt::WA_NoMouseReplay));
    popover->close();
    drainEvents();
    EXPECT_FALSE(editor->pickListViewController());
}

// The picker writes through the row that opened it. With that row gone, the choice must still
// reach the record by way of the field, and closing after a single choice must work as usual.
TEST_F(RecordEditPopovers, AChoiceWhoseRowHasGoneIsStillStoredAndRecomputed)
{
    auto list = pickList({"Blue", "Green"}, QStringLiteral("single"));
    auto colour = listField(list);
    auto r = record({});
    auto editor = editorFor(r);
    valueCell(*editor, 0)->accessoryButton->click();
    auto* picker = editor->pickListViewController();
    ASSERT_TRUE(picker);
    editor->setActiveCellController(nullptr); // the row went away meanwhile
    picker->tableRowClicked(0);
    drainEvents();
    EXPECT_EQ(storedValues(r).value(colour->documentID()).toString(), "Blue");
    EXPECT_FALSE(editor->pickListViewController()); // single choice closed
}

// Covers the arithmetic and text handling of the check box and radio grid: how values are spread
// over lines, how a click changes the stored text, and how high the row becomes.
TEST(PickListGridLogic, ArrangesWritesAndSizes)
{
    QVariantList five;
    for (int i = 1; i <= 5; ++i)
        five.append(i);
    // Values run down the columns. Five values in two columns need three lines, so 1, 2, 3 fill
    // the first column and 4, 5 the second, and the last line holds just 3. A column count of 0 is
    // treated as one column.
    const auto rows = PickListGridLogic::rows(five, 2);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QVariantList{1, 4}));
    EXPECT_EQ(rows[2], (QVariantList{3}));
    EXPECT_EQ(PickListGridLogic::rows(five, 0).size(), 5);
    EXPECT_EQ(PickListGridLogic::rows(QVariantList{1, 2, 3, 4}, 3).size(), 2);

    // Checked values are appended in the order of the clicks, not in the order of the list, so A,
    // C, B stays like that. Starting from an invalid QVariant works as starting from nothing.
    QVariant stored;
    for (const char* v : {"A", "C", "B"})
        stored = PickListGridLogic::valueAfterClick(stored, v, true, false);
    EXPECT_EQ(stored.toString(), "A, C, B");
    EXPECT_EQ(PickListGridLogic::valueAfterClick(stored, "C", false, false).toString(), "A, B");
    // Old text is tidied on the way: parts are trimmed, and empty ones and a literal "(null)" are
    // dropped before C is added.
    EXPECT_EQ(PickListGridLogic::valueAfterClick(QStringLiteral(" A, , B , (null)"), "C", true, false).toString(),
              "A, B, C");
    // With the last argument true, unchecking the chosen value gives an invalid QVariant, not an
    // empty text. The radio row relies on this to remove the value from the record.
    EXPECT_FALSE(PickListGridLogic::valueAfterClick("A", "A", false, true).isValid());

    // Each line of check boxes takes 26 and each line of radio buttons 29, with 34 as the least
    // for the row. Five values in two columns make three lines, hence 78 and 87; ten values with 0
    // columns count as one column and make 260.
    const std::tuple<int, int, bool, double> heights[] = {
        {5, 2, true, 78}, {5, 2, false, 87}, {1, 1, true, 34}, {0, 1, false, 34}, {10, 0, true, 260}};
    for (const auto& [n, c, boxes, height] : heights)
        EXPECT_EQ(PickListGridLogic::rowHeight(n, c, boxes), height) << n << " " << c;
}

TEST_F(RecordEditPopovers, GridRowsWriteEachClickAndKeepTheirValuesPlain)
{
    // Two of the values test the colour marker. B has a colour and so gets a marker on its button,
    // while the last one has a diamond in its own text, which must reach the stored value
    // unchanged.
    auto boxes = pickList({"A", "B", "C", "\u25C6 D"}, QStringLiteral("check"), {"", "0xFFFF0000", "", ""});
    auto box = listField(boxes, 2);
    auto radios = pickList({"Low", "High"}, QStringLiteral("radio"), {"", "0xFF00AA00"});
    auto level = listField(radios);
    field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({});
    auto editor = editorFor(r);
    auto boxRow = rowAt<PickListGridCellController>(*editor, 0);
    ASSERT_TRUE(boxRow);
    // Four values in two columns make two lines of 26.
    EXPECT_EQ(boxRow->heightOfRow(editor->tableView(), 0).value(), 52);
    // The cell is asked for twice on purpose: building it again must replace the buttons, so that
    // there are still four and not eight.
    editor->cellWidget(0, 1);
    editor->cellWidget(0, 1);
    // The buttons are listed line by line while the values run down the columns, which gives A, C,
    // B, D. Indices 0, 1 and 3 below therefore leave out B.
    auto buttons = boxRow->gridViewController()->buttons();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[1]->text(), "C"); // column-major: A, C in row one
    EXPECT_TRUE(PickListGridViewController::markerOfButton(buttons[2])); // B has a colour
    for (int i : {0, 1, 3}) // A, C, "◆ D"
        buttons[i]->click();
    EXPECT_EQ(storedValues(r).value(box->documentID()).toString(), "A, C, \u25C6 D");

    auto radioRow = rowAt<PickListGridCellController>(*editor, 1);
    auto radioButtons = radioRow->gridViewController()->buttons();
    ASSERT_EQ(radioButtons.size(), 2);
    EXPECT_TRUE(radioButtons[1]->isRadio());
    radioButtons[1]->click();
    EXPECT_EQ(storedValues(r).value(level->documentID()).toString(), "High");
    radioButtons[0]->click();
    EXPECT_FALSE(radioButtons[1]->isChecked());
    radioButtons[0]->click(); // the chosen one again clears it
    EXPECT_FALSE(storedValues(r).contains(level->documentID()));

    // A rebuild keeps a not-editable state.
    radioRow->gridViewController()->setIsEditable(false);
    // Setting the record builds the buttons anew, so they have to be fetched again afterwards; the
    // editable state must be applied to the new ones too.
    radioRow->gridViewController()->setRecord(r);
    for (auto* b : radioRow->gridViewController()->buttons())
        EXPECT_FALSE(b->isEnabled());

    // The grid starts in the value column where a text row's value starts, not over the band
    // beside the labels.
    QWidget* grid = boxRow->gridViewController()->view();
    // Creates the cell of the text row first, since its line edit is what the grid's left edge is
    // compared with. Both positions are mapped to the editor's view, as the two widgets have
    // different parents.
    editor->cellWidget(2, 1);
    QLineEdit* text = valueField(*editor, 2);
    ASSERT_TRUE(grid && text);
    EXPECT_NEAR(grid->mapTo(editor->view(), QPoint()).x(), text->mapTo(editor->view(), QPoint()).x(), 2);
}

// Ties the well's palette to the shared colour table and its chosen colour to the record.
TEST_F(RecordEditPopovers, TheColourWellColoursTheRecord)
{
    field(QStringLiteral("text"), QStringLiteral("Name"));
    auto r = record({});
    auto editor = editorFor(r);
    ASSERT_TRUE(editor->colourWell());
    EXPECT_EQ(editor->colorAtColumn(editor->colourWell(), 0, 0),
              QVConstants::colourWellColours().value("(0,0)"));
    editor->colourWell()->setColor(QColor(200, 10, 10));
    EXPECT_EQ(r->recordColour().rgb(), QColor(200, 10, 10).rgb());
    // A fully transparent colour stands for no colour: the record's hex text becomes empty instead
    // of holding a transparent black.
    editor->colourWell()->setColor(QColor(0, 0, 0, 0));
    EXPECT_TRUE(r->recordColourHex().isEmpty());
}

// Checks the placement arithmetic with plain rectangles, so no window is needed. The preferred
// side is the right edge in all cases; layout direction and screen limits then change the outcome.
TEST(QVPopoverPlacement, SitsBesideItsAnchorMirroredAndOnScreen)
{
    const QRect anchor(100, 50, 20, 20);
    const QSize size(200, 100);
    const QRect screen(0, 0, 1000, 800);
    struct Case
    {
        const char* name;
        QRect anchor;
        Qt::LayoutDirection direction;
        QPoint expected;
    };
    // The gap to the anchor is 2. To the right that gives 100 + 20 + 2 = 122, and mirrored 300 -
    // 200 - 2 = 98. An anchor at 900 would need space up to 1122 on a screen 1000 wide, so the
    // popover goes to the left at 698. An anchor at 760 would put the bottom at 860, so the top
    // moves up to 800 - 100 = 700.
    const Case cases[] = {
        {"right of the anchor", anchor, Qt::LeftToRight, {122, 50}},
        {"mirrored to its left", QRect(300, 50, 20, 20), Qt::RightToLeft, {98, 50}},
        {"no room on the right", QRect(900, 50, 20, 20), Qt::LeftToRight, {698, 50}},
        {"kept above the screen's bottom", QRect(100, 760, 20, 20), Qt::LeftToRight, {122, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVPopover::placement(c.anchor, size, Qt::RightEdge, c.direction, screen), c.expected)
            << c.name;
}

TEST_F(RecordEditPopovers, FailedSavesOfGridClicksAndColoursAreReported)
{
    auto boxes = pickList({"A", "B"}, QStringLiteral("check"));
    auto box = listField(boxes);
    auto r = record({});
    auto editor = editorFor(r);
    auto row = rowAt<PickListGridCellController>(*editor, 0);
    ASSERT_TRUE(row);
    // Closing the database makes the following saves fail while the editor and the record stay
    // usable. Two changes then have to give two reports, one for each failed save.
    document->currentDatabase()->close();
    row->gridViewController()->buttons().first()->click();
    editor->colourWell()->setColor(QColor(10, 200, 10));
    ASSERT_EQ(alerts->requests().size(), 2);
    for (const auto& request : alerts->requests())
        EXPECT_EQ(request.messageText, QStringLiteral("The change could not be saved."));
    EXPECT_EQ(r->valueForField(box).toString(), "A"); // kept in memory
}

// Maps the index of the repeat pop-up to a recurrence rule. Index 0 means no repetition, and an
// index outside the options, here 7 or -1, gives no rule either. Weekdays are expressed as a
// weekly rule with five named days, while 1 and 2 give the same daily rule.
TEST(DatePopoverCalendars, RepeatOptionsBecomeRecurrenceRules)
{
    using F = qv::RecurrenceFrequency;
    const QList<Qt::DayOfWeek> weekdays{Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday};
    const struct
    {
        int index;
        std::optional<qv::RecurrenceRule> rule;
    } cases[] = {
        {0, std::nullopt},
        {1, qv::RecurrenceRule{F::Daily, 1, {}}},
        {2, qv::RecurrenceRule{F::Daily, 1, {}}},
        {3, qv::RecurrenceRule{F::Weekly, 1, weekdays}},
        {4, qv::RecurrenceRule{F::Weekly, 1, {}}},
        {5, qv::RecurrenceRule{F::Monthly, 1, {}}},
        {6, qv::RecurrenceRule{F::Yearly, 1, {}}},
        {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateFieldEntryViewController::recurrenceForRepeatIndex(c.index), c.rule) << c.index;
}

// Puts a calendar event store on temporary folders behind the date popover. The record has a
// single date-and-time field, so its cell is row 0, with note and title filled in for the items to
// carry over.
class DatePopoverCalendarSide : public RecordEditPopovers
{
protected:
    void SetUp() override
    {
        RecordEditPopovers::SetUp();
        store = std::make_shared<qv::CalendarEventStore>(calendarDir.filePath("Calendars"),
                                                         calendarDir.filePath("Reminders"));
        // The document gets the store before the editor is made, so the popover finds this one and
        // stays away from the user's own calendars.
        document->setCalendarEventStore(store);
        due = field(QStringLiteral("date_time"), QStringLiteral("Due"));
        r = record({{due->documentID(), QVariantMap{{"date", "2031-05-06T12:30:00.000Z"},
                                                    {"note", "bring cake"},
                                                    {"title", "Party"}}}});
        editor = editorFor(r);
    }

    // Opens the date popover and lets the pending access answers arrive, after which the calendar
    // controls have their content. The returned pointer holds until the popover is closed and
    // events are drained; tests that add an item call open() again for a fresh one.
    DateFieldEntryViewController* open()
    {
        valueCell(*editor, 0)->accessoryButton->click();
        auto* popover = editor->datePopoverController();
        drainEvents(); // the access answers, then the preselection
        return popover;
    }

    QString link() const
    {
        return QVFormEntry::recordViewLink(document->documentID(), form->documentID(), r->documentID());
    }

    qvtest::TempDir calendarDir;
    std::shared_ptr<qv::CalendarEventStore> store;
    std::shared_ptr<QVField> due;
    std::shared_ptr<QVFormEntry> r;
    std::shared_ptr<RecordEditViewController> editor;
};

// Follows an event from the popover into the calendar's file and the choice of calendar into the
// settings. Two calendars are made so that the remembered one can differ from the default.
TEST_F(DatePopoverCalendarSide, AnEventGoesToTheChosenCalendarWhichIsPreselectedNextTime)
{
    using qv::CalendarEntityType;
    for (const QString& title : {QStringLiteral("Work"), QStringLiteral("Home")})
        ASSERT_TRUE(store->createCalendar(CalendarEntityType::Event, title, QColor(Qt::green)));
    // A file where the reminder lists should be: that side is refused, the other still works.
    {
        QFile blocker(calendarDir.filePath("Reminders"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto* popover = open();
    ASSERT_TRUE(popover);
    EXPECT_FALSE(popover->reminderListsPopupButton()->isEnabled());
    EXPECT_FALSE(popover->addToRemindersButton()->isEnabled());
    ASSERT_TRUE(popover->addToCalendarButton()->isEnabled());
    ASSERT_EQ(popover->calendarsPopupButton()->count(), 2);
    EXPECT_EQ(popover->calendarsPopupButton()->itemText(0), "Home"); // by title
    EXPECT_EQ(popover->calendarsPopupButton()->currentText(), "Home"); // the store's default

    // Index 1 is Work, as the calendars are sorted by title. Repeat option 3 is the weekday rule,
    // which the stored event is compared with below.
    popover->calendarsPopupButton()->setCurrentIndex(1);
    popover->repeatOptionsPopupButton()->setCurrentIndex(3);
    popover->addToCalendarButton()->click();
    drainEvents();
    EXPECT_FALSE(editor->datePopoverController()); // closed and committed
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_EQ(settings()->objectForKey("default-calendar-id").toString(), "Work");

    // Read back from the file, as another calendar program would.
    qv::CalendarEventStore reader(store->folder(CalendarEntityType::Event), {});
    const auto items = reader.items(CalendarEntityType::Event, "Work");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].title, "Party");
    EXPECT_EQ(items[0].notes, "bring cake");
    EXPECT_EQ(items[0].start, QDateTime::fromString("2031-05-06T12:30:00Z", Qt::ISODate));
    // A date has no duration of its own, so the event gets half an hour: 1800 seconds.
    EXPECT_EQ(items[0].start.secsTo(items[0].end), 1800);
    EXPECT_EQ(items[0].url, QUrl(link()));
    EXPECT_EQ(items[0].recurrence, DateFieldEntryViewController::recurrenceForRepeatIndex(3));

    popover = open();
    ASSERT_TRUE(popover);
    // Home would come up if the setting were ignored, as it did the first time.
    EXPECT_EQ(popover->calendarsPopupButton()->currentText(), "Work");
    popover->popover()->close();
    drainEvents();
}

// Starts with an empty store. Opening the popover makes one list named Quorvel, so there is
// something to add to at once.
TEST_F(DatePopoverCalendarSide, WithNothingWritableAListIsMadeAndAReminderEndsWithTheLink)
{
    using qv::CalendarEntityType;
    auto* popover = open();
    ASSERT_TRUE(popover);
    ASSERT_EQ(popover->reminderListsPopupButton()->count(), 1);
    EXPECT_EQ(popover->reminderListsPopupButton()->currentText(), "Quorvel");
    EXPECT_TRUE(popover->addToRemindersButton()->isEnabled());
    EXPECT_EQ(store->calendars(CalendarEntityType::Reminder).size(), 1);
    popover->addToRemindersButton()->click();
    drainEvents();
    const auto items = store->items(CalendarEntityType::Reminder, "Quorvel");
    ASSERT_EQ(items.size(), 1);
    // The reminder carries the record's link as the last line of its notes, where the event has it
    // in its url. The note comes first, separated by a line break.
    EXPECT_EQ(items[0].notes, "bring cake\n" + link());
    EXPECT_EQ(items[0].due, QDateTime::fromString("2031-05-06T12:30:00Z", Qt::ISODate));
    EXPECT_FALSE(items[0].recurrence);
    EXPECT_EQ(settings()->objectForKey("default-reminders-list-id").toString(), "Quorvel");
}

// Adds an event and a reminder in a zone behind UTC and in one ahead of it. The stored instant
// 12:30Z reads as 08:30 in New York and 18:00 in Kolkata; the items must still hold 12:30Z.
TEST_F(DatePopoverCalendarSide, AddedEventsAndRemindersKeepTheirInstantInZonesEitherSideOfUtc)
{
    using qv::CalendarEntityType;
    const QDateTime when = QDateTime::fromString("2031-05-06T12:30:00Z", Qt::ISODate);
    for (const char* zone : {"America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        // Lasts for one pass of the loop and covers both opening and adding, so the popover shows
        // and reads the date in the same zone.
        qvtest::PinnedLocale zoned(QStringLiteral("en_US"), QString::fromLatin1(zone));
        auto* popover = open();
        ASSERT_TRUE(popover);
        popover->addToCalendarButton()->click();
        drainEvents();
        // Adding an item closes the popover, so the reminder needs a new one.
        popover = open();
        ASSERT_TRUE(popover);
        popover->addToRemindersButton()->click();
        drainEvents();
        EXPECT_TRUE(alerts->requests().isEmpty());
        const auto events = store->items(CalendarEntityType::Event, "Quorvel");
        const auto reminders = store->items(CalendarEntityType::Reminder, "Quorvel");
        ASSERT_FALSE(events.isEmpty());
        ASSERT_FALSE(reminders.isEmpty());
        // The store keeps the items of the pass before, so the newest is taken from the end.
        EXPECT_EQ(events.last().start, when);
        EXPECT_EQ(events.last().end, when.addSecs(1800));
        EXPECT_EQ(reminders.last().due, when);
    }
}

TEST_F(DatePopoverCalendarSide, FailedSavesAreReportedAndAnUnsavedCalendarIsNotOffered)
{
    using qv::CalendarEntityType;
    // The calendars folder turns into a file after access was granted: the calendar made in
    // its place cannot be written, so there is nothing to offer.
    valueCell(*editor, 0)->accessoryButton->click();
    auto* popover = editor->datePopoverController();
    ASSERT_TRUE(popover);
    const QString events = store->folder(CalendarEntityType::Event);
    ASSERT_TRUE(QDir(events).removeRecursively());
    {
        QFile blocker(events);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    drainEvents();
    EXPECT_EQ(popover->calendarsPopupButton()->count(), 0);
    EXPECT_FALSE(popover->addToCalendarButton()->isEnabled());
    ASSERT_TRUE(popover->addToRemindersButton()->isEnabled());

    // The list's file goes away before the reminder is added: reported, and the popover still
    // closes and commits the value.
    ASSERT_TRUE(QFile::remove(store->calendars(CalendarEntityType::Reminder).value(0).filePath));
    popover->alertOnOffButton()->setChecked(true);
    popover->addToRemindersButton()->click();
    drainEvents();
    EXPECT_FALSE(editor->datePopoverController());
    // Exactly one request: the calendar that could not be made while opening shows up as a
    // disabled button, not as an alert.
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, "The reminder could not be added to the list.");
    EXPECT_FALSE(alerts->requests()[0].informativeText.isEmpty());
    EXPECT_TRUE(r->valueForField(due).toMap().value("alert").toBool());
}

namespace {

// Notes every widget shown as a window of its own other than a popup or a tool tip.
class StrayWindowWatch : public QObject
{
public:
    // Watches for Show events and returns false throughout, so the events still reach their
    // widgets and the behaviour under test is not changed. A stray widget is noted by its class
    // and its label text or object name, which makes a failure message enough to find it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = event->type() == QEvent::Show ? qobject_cast<QWidget*>(watched) : nullptr;
        if (widget && widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip) {
            const auto* label = qobject_cast<QLabel*>(widget);
            shown.append(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                        label ? label->text() : widget->objectName()));
        }
        return false;
    }
    QStringList shown;
};

} // namespace

// The editor shows its record again while a popover is open (a change saved elsewhere reloads
// it): with a field of every type, drawings and signatures among them, no widget opens as a
// window of its own, which would also close the popover.
TEST_F(RecordEditPopovers, ShowingARecordAgainOpensNoStrayWindowAndKeepsAPopoverOpen)
{
    // Makes one field of each type except from_form, so the reload has to build a cell for all of
    // these.
    for (const auto& type : FieldType::allFieldTypes())
        if (type->type() != u"from_form")
            field(type->type(), type->displayName());
    auto r = record({});
    auto editor = editorFor(r, {640, 480});
    auto* popover = new QVPopover(editor->view()->window());
    // The popover deletes itself on closing. Together with the QPointer below, this shows a close
    // during the reload even if another popover were visible by then.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContentWidget(new QLabel(QStringLiteral("Open")));
    popover->setContentSize({120, 60});
    popover->showRelativeToRect(QRect(0, 0, 10, 10), editor->view(), Qt::RightEdge);
    ASSERT_TRUE(popover->isVisible());
    const QPointer<QVPopover> open(popover);

    StrayWindowWatch watch;
    // A filter on the application object sees the events of all widgets, including ones created
    // during the reload. It is in place just for the reload, so showing the editor and the popover
    // beforehand is not counted.
    qApp->installEventFilter(&watch);
    editor->recordSelected(selectionOf(r));
    editor->reloadTable();
    drainEvents();
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.shown.isEmpty()) << watch.shown.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    open->close();
}

// A pick list's pop-up and combo rows show the stored value when it changes elsewhere: chosen
// in another editor on the same record, or written by a script (which tells the change with
// the document's store as the object); a value outside the list is shown as its own item.
TEST_F(RecordEditPopovers, PopupAndComboRowsFollowTheStoredValue)
{
    auto colour = listField(pickList({"Red", "Green", "Blue"}, QStringLiteral("popup"), {"#ff0000", "", ""}));
    auto shape = field(QStringLiteral("text"), QStringLiteral("Shape"));
    shape->setToOne(QStringLiteral("pickList"), pickList({"Round", "Long"}, QStringLiteral("combo")));
    ASSERT_TRUE(shape->save());
    auto r = record({{colour->documentID(), QStringLiteral("Green")}, {shape->documentID(), QStringLiteral("Round")}});
    auto first = editorFor(r);
    auto second = editorFor(r);
    // Rows are looked up by name, and both editors show the same record with the same rows, so the
    // indices serve for either.
    const int colourRow = int(rowNames(*second).indexOf(QStringLiteral("Colour")));
    const int shapeRow = int(rowNames(*second).indexOf(QStringLiteral("Shape")));
    auto* popup = valueCell(*second, colourRow)->popupButton.data();
    auto* combo = valueCell(*second, shapeRow)->comboBox.data();
    ASSERT_TRUE(popup && combo);
    EXPECT_EQ(popup->currentText(), QStringLiteral("Green"));

    // The choice is made in the first editor and checked in the second, which has to learn of it
    // through the change notification.
    rowAt<TextCellController>(*first, colourRow)->selectPickListValue(QStringLiteral("Red"));
    rowAt<TextCellController>(*first, shapeRow)->selectPickListValue(QStringLiteral("Long"));
    drainEvents();
    EXPECT_EQ(popup->currentText(), QStringLiteral("Red"));
    EXPECT_EQ(valueCell(*second, colourRow)->markerColour(), QColor(QStringLiteral("#ff0000")));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Long"));

    // Writes the values past both editors and then posts the change by hand, as a script would. No
    // events are drained here, so the rows have to follow while the post is being delivered. The
    // center used is the one for record changes, not this fixture's centre for user notifications.
    r->setValue(QStringLiteral("Mauve"), colour);
    r->setValue(QStringLiteral("Square"), shape);
    ASSERT_TRUE(r->save());
    center.post(RecordListNotifications::fieldValueChanged, document->couchDatabase().get());
    EXPECT_EQ(popup->currentText(), QStringLiteral("Mauve"));
    // Three list values plus Mauve make four. As Mauve is not in the list, it has no colour, and
    // the red marker from before must go.
    EXPECT_EQ(popup->count(), 4) << "the stored value is added once";
    EXPECT_FALSE(valueCell(*second, colourRow)->markerColour().isValid());
    EXPECT_EQ(combo->currentText(), QStringLiteral("Square"));
}
