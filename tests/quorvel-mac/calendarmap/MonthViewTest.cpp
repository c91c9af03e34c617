/*
 * Runs the calendar pane over a small set of dated records and checks how choosing days, fields,
 * searches and months changes the day cells, the record list and the stored settings. The clock
 * stands at 20 May 2026 and calendar animations finish at once, so a result can be read straight
 * after a call. The calendar groups records by local day, and choosing days hands those records to
 * the list under one heading per day. Tests save their settings before open(), because the stored
 * month and list state are taken up there.
 */
#include "../recordlist/RecordListFixture.h"
#include "DarkPalette.h"

#include "calendarmap/calendar/CalendarAnimator.h"
#include "calendarmap/calendar/MonthViewController.h"
#include "calendarmap/calendar/QVCalHeaderViewController.h"
#include "calendarmap/calendar/QVCalendarViewController.h"

#include "utilities/DateUtilities.h"

#include "docstore/model/JSONDate.h"
#include "foundation/Scheduler.h"

#include <QtWidgets/QSplitter>

namespace {
// A date value is a map holding UTC text, so the local day a record falls on depends on the time
// zone.
QVariantMap monthViewDated(const char* text)
{
    return {{"date", QString::fromLatin1(text)}};
}
} // namespace

// A form "Fruit" with a name, two date fields and records on days of May 2026 (New York),
// and the calendar mode over it.
class MonthViewTest : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        // This setting is static and outlives the fixture, so TearDown() switches it back for the
        // tests that follow.
        CalendarAnimator::setFinishesAtOnce(true);
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        // "Picked" is created before "Eaten" on purpose: choosing the first field by name and
        // choosing the first one created then give different answers.
        picked = field(QStringLiteral("date"), QStringLiteral("Picked"));
        eaten = field(QStringLiteral("date"), QStringLiteral("Eaten"));
        // Sorting by name fixes the order of records that share a day.
        form->setToOne(QStringLiteral("sortField1"), name);
        ASSERT_TRUE(form->save());
        // New York is four hours behind UTC in May, so Apple falls at 10:00 and Pear at 16:00 on
        // the 7th, Plum on the 9th and Fig on the 4th. Kiwi has no date at all and shows up only
        // in the unfiltered list.
        apple = record({{name->documentID(), "Apple"}, {eaten->documentID(), monthViewDated("2026-05-07T14:00:00.000Z")},
                        {picked->documentID(), monthViewDated("2026-04-02T14:00:00.000Z")}});
        pear = record({{name->documentID(), "Pear"}, {eaten->documentID(), monthViewDated("2026-05-07T20:00:00.000Z")}});
        plum = record({{name->documentID(), "Plum"}, {eaten->documentID(), monthViewDated("2026-05-09T15:00:00.000Z")}});
        fig = record({{name->documentID(), "Fig"}, {eaten->documentID(), monthViewDated("2026-05-04T15:00:00.000Z")}});
        record({{name->documentID(), "Kiwi"}});
    }
    void TearDown() override
    {
        // The controller is let go while the document and the animator setting are still in place.
        month.reset();
        CalendarAnimator::setFinishesAtOnce(false);
        RecordListFixture::TearDown();
    }

    // Defaults to noon, because the calendar uses noon to stand for a day and for the first of a
    // month. Hour 0 is passed where a test expects midnight.
    QDateTime local(int y, int m, int d, int h = 12) { return DateUtilities::dateFromEra(1, y, m, 0, 0, 0, d, h, 0, 0); }

    // The calendar mode as the workspace makes it, for `selection`.
    void open(const std::shared_ptr<QVSelection>& chosen = nullptr)
    {
        WorkspacePaneContext context;
        context.mode = QVViewMode::Calendar;
        context.document = document;
        month = std::make_shared<MonthViewController>(context);
        // A selection passed in is used as it is, so a test can choose a saved search beforehand.
        // Otherwise the plain form is selected.
        selection = chosen ? chosen : selectionFor(form);
        month->setSelectedForm(selection->selectedForm());
        month->setSelection(selection);
        month->recordsListViewController()->setRecordPane(pane);
        month->paneView()->resize(1100, 700);
        month->paneView()->show();
        drainEvents();
    }
    FormEntryListViewController& list() { return *month->recordsListViewController(); }
    // Headings get a "# " prefix to tell them from records. Each row adds exactly one text, so the
    // number of texts so far is also the index of the row being read.
    QStringList listedTexts()
    {
        QStringList texts;
        for (const FormEntryRow& row : list().sortedFormEntries())
            texts << (row.isRecord() ? list().recordAtRow(texts.size())->valueForField(name).toString()
                                     : QStringLiteral("# ") + row.text);
        return texts;
    }
    // Both days are included and always lie in May 2026, whichever month the calendar is showing.
    void choose(int fromDay, int toDay)
    {
        month->calendarViewController()->selectFromDate(local(2026, 5, fromDay), local(2026, 5, toDay));
    }

    // "Now" is 20 May 2026.
    qv::ManualScheduler scheduler{QDateTime(QDate(2026, 5, 20), QTime(14, 0), Qt::UTC)};
    qv::SchedulerOverride schedulerOverride{scheduler};
    std::shared_ptr<QVField> name, picked, eaten;
    std::shared_ptr<QVFormEntry> apple, pear, plum, fig;
    std::shared_ptr<MonthViewController> month;
    std::shared_ptr<QVSelection> selection;
};

TEST_F(MonthViewTest, TheFirstDateFieldArrangesTheRecordsOnTheirDays)
{
    open();
    EXPECT_EQ(form->arrangeByDateField(), eaten) << "the first date field by name";
    // Discarding unsaved changes proves that the field chosen on opening was written to the form.
    form->discardChanges();
    EXPECT_EQ(form->arrangeByDateField(), eaten) << "and saved";
    auto* calendar = month->calendarViewController();
    EXPECT_EQ(calendar->monthDate(), local(2026, 5, 1));
    // Asked with three in the morning, and still two records: counting goes by the day and ignores
    // the hour.
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 7, 3)), 2);
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 8)), 0);
    EXPECT_EQ(calendar->titleForDate(local(2026, 5, 7), 0)->text, QStringLiteral("Apple"));
    EXPECT_EQ(calendar->titleForDate(local(2026, 5, 7), 1)->text, QStringLiteral("Pear"));
    EXPECT_TRUE(calendar->hasEventForDate(local(2026, 5, 9)));
    // Unlike the count, this lookup takes the moment as given, so 13:00 on a day with a record
    // finds nothing. Callers have to pass noon.
    EXPECT_FALSE(calendar->hasEventForDate(local(2026, 5, 9, 13))) << "the mini month passes noons";
    // The empty title is the separator between the current choice and the fields. It takes up an
    // index, which puts "Picked" at 3.
    EXPECT_EQ(calendar->headerViewController()->arrangeByItemTitles(),
              QStringList({QStringLiteral("Arrange by Eaten"), QString(), QStringLiteral("Eaten"),
                           QStringLiteral("Picked")}));
    EXPECT_EQ(list().recordsWithoutSections().size(), 5) << "the whole list until days are chosen";

    calendar->gotoNextMonth();
    const auto defaults = document->documentDefaults();
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("cal-month-") + form->documentID()).toDateTime(),
              local(2026, 6, 1))
        << "the month shown is kept";
}

TEST_F(MonthViewTest, ChosenDaysNarrowTheListUnderAHeadingPerDay)
{
    open();
    choose(7, 7);
    EXPECT_EQ(listedTexts(), QStringList({QStringLiteral("# ") + DateUtilities::formatLongDate(local(2026, 5, 7)),
                                          QStringLiteral("Apple"), QStringLiteral("Pear")}));
    EXPECT_EQ(selection->recordCount(), 2) << "headings are not counted";
    EXPECT_EQ(list().recordsCountTextField()->text(), QStringLiteral("2 records"));
    // The selection carries midnight of the chosen day, while the calendar itself works with noon.
    EXPECT_EQ(selection->selectedCalendarDate(), local(2026, 5, 7, 0));

    // Several days, ascending, each under its heading.
    choose(3, 10);
    EXPECT_EQ(listedTexts(),
              QStringList({QStringLiteral("# ") + DateUtilities::formatLongDate(local(2026, 5, 4)), QStringLiteral("Fig"),
                           QStringLiteral("# ") + DateUtilities::formatLongDate(local(2026, 5, 7)), QStringLiteral("Apple"),
                           QStringLiteral("Pear"),
                           QStringLiteral("# ") + DateUtilities::formatLongDate(local(2026, 5, 9)), QStringLiteral("Plum")}));

    // The filtered rows survive a reload; a record deleted meanwhile leaves them.
    list().refreshFormEntries();
    // Four records and three headings make seven rows. Deleting Plum takes its row and the heading
    // of the 9th, which leaves five rows and three records.
    EXPECT_EQ(list().recordsWithoutSections().size(), 4);
    ASSERT_TRUE(plum->deleteDocument());
    list().refreshFormEntries();
    EXPECT_EQ(listedTexts().size(), 5) << "Plum and its heading went";
    EXPECT_EQ(selection->recordCount(), 3);

    // Days without records leave the list empty and say so.
    posted.clear();
    choose(11, 12);
    EXPECT_TRUE(list().sortedFormEntries().isEmpty());
    // The record pane learns from this notification that there is nothing left to show.
    EXPECT_TRUE(postedNames().contains(RecordListNotifications::noRecordSelected));

    // Clearing the choice gives the whole list back.
    month->calendarViewController()->setSelectedDate({});
    EXPECT_FALSE(list().isFilteringByDate());
    // Apple, Pear, Fig and Kiwi: the undated Kiwi is back, and Plum was deleted above.
    EXPECT_EQ(list().recordsWithoutSections().size(), 4);
    EXPECT_FALSE(selection->selectedCalendarDate().isValid());

    // The form chosen again in the sidebar lists all its records; the calendar lets go of
    // its days with it.
    choose(7, 7);
    month->formSelectionChanged(selection);
    EXPECT_FALSE(month->calendarViewController()->selectedFromDate().isValid());
    EXPECT_FALSE(list().isFilteringByDate());
    EXPECT_EQ(list().recordsWithoutSections().size(), 4);
}

TEST_F(MonthViewTest, AChosenDayListsItsRecordsFromMidnightToItsLastMillisecond)
{
    // 12 May 2026 in New York runs from 04:00 UTC to 04:00 UTC the next day.
    record({{name->documentID(), "Dawn"}, {eaten->documentID(), monthViewDated("2026-05-12T04:00:00.000Z")}});
    // Half a second before midnight, local time. A day that ended at 23:59:59 exactly would lose
    // this record.
    record({{name->documentID(), "Dusk"}, {eaten->documentID(), monthViewDated("2026-05-13T03:59:59.500Z")}});
    // Midnight itself already belongs to the 13th, so no record is counted on two days.
    record({{name->documentID(), "Next"}, {eaten->documentID(), monthViewDated("2026-05-13T04:00:00.000Z")}});
    open();
    auto* calendar = month->calendarViewController();
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 12)), 2);
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 13)), 1);
    choose(12, 12);
    EXPECT_EQ(listedTexts(), QStringList({QStringLiteral("# ") + DateUtilities::formatLongDate(local(2026, 5, 12)),
                                          QStringLiteral("Dawn"), QStringLiteral("Dusk")}));
}

TEST_F(MonthViewTest, AnotherArrangeByFieldGoesToTheCurrentMonthAndClearsTheChoice)
{
    // March differs from the current month, so the checks can tell a restored month from the
    // default one.
    document->documentDefaults()->setObject(local(2026, 3, 1), QStringLiteral("cal-month-") + form->documentID());
    open();
    auto* calendar = month->calendarViewController();
    EXPECT_EQ(calendar->monthDate(), local(2026, 3, 1)) << "the stored month";
    // The 7th of May can be chosen although March is on show; the filter does not depend on the
    // visible month.
    choose(7, 7);
    ASSERT_TRUE(list().isFilteringByDate());

    calendar->headerViewController()->selectArrangeByObject(3); // "Picked"
    EXPECT_EQ(form->arrangeByDateField(), picked);
    // The stored month belonged to the earlier choice. With a new field the calendar goes to the
    // month of the clock, May, and not back to March.
    EXPECT_EQ(calendar->monthDate(), local(2026, 5, 1)) << "the current month";
    EXPECT_FALSE(calendar->selectedFromDate().isValid());
    EXPECT_FALSE(list().isFilteringByDate());
    EXPECT_EQ(list().recordsWithoutSections().size(), 5);
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 4, 2)), 1);
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 7)), 0);

    // A date change of another field changes nothing; one of the arrange-by field reloads.
    const QMap<QDateTime, MonthViewController::RecordList> before = month->recordsGroupedByDay();
    pear->setValue(monthViewDated("2026-04-02T18:00:00.000Z"), picked);
    ASSERT_TRUE(pear->save());
    // Pear now has a picked date on 2 April, but the message names "Eaten". The groups must stay
    // as they were, with Apple alone on that day.
    center.post(RecordListNotifications::dateValueUpdated, eaten.get(),
                {{RecordListNotifications::dateFieldKey, QVariant::fromValue(docstore::ModelPtr(eaten))}});
    EXPECT_EQ(month->recordsGroupedByDay().value(local(2026, 4, 2)).size(), 1);
    // The same message for the field in use regroups the records, and Pear joins Apple.
    center.post(RecordListNotifications::dateValueUpdated, picked.get(),
                {{RecordListNotifications::dateFieldKey, QVariant::fromValue(docstore::ModelPtr(picked))}});
    EXPECT_EQ(month->recordsGroupedByDay().value(local(2026, 4, 2)).size(), 2);
}

TEST_F(MonthViewTest, ASavedSearchShowsItsRecordsInItsFormsMonth)
{
    auto search = make<QVSearch>();
    search->setName(QStringLiteral("P fruit"));
    form->addNewSearch(search);
    // The field ID is given along with the name, which ties the condition to this particular
    // field.
    search->setSearchPredicate(QVPredicate::andPredicate(
        {QVPredicate::comparison(QStringLiteral("Name"), QVPredicate::BeginsWith, QStringLiteral("P"))
             .withFieldID(name->documentID())}));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    // The month is stored under the form's ID. The calendar must look it up there even though a
    // search is selected.
    document->documentDefaults()->setObject(local(2026, 6, 1), QStringLiteral("cal-month-") + form->documentID());

    auto chosen = selectionFor(form);
    chosen->setSelectedSearch(search);
    open(chosen);
    auto* calendar = month->calendarViewController();
    EXPECT_EQ(calendar->monthDate(), local(2026, 6, 1)) << "the month stored for the search's form";
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 7)), 1) << "Pear only";
    EXPECT_EQ(calendar->numberOfItemsForDate(local(2026, 5, 4)), 0);
    // Chosen over the whole of May while June is showing, the list holds the two matches and
    // leaves out Apple and Fig.
    choose(1, 31);
    EXPECT_EQ(list().recordsWithoutSections().size(), 2) << "Pear and Plum";
}

TEST_F(MonthViewTest, TitlesCarryTheColourMarkerAndTheRecordColour)
{
    auto pickList = make<QVPickList>();
    // Three kinds of entry: one with a colour, one whose colour is empty and one without the key.
    // The last two differ, since an empty colour still reserves room for the marker.
    pickList->setValues({QVariantMap{{"value", "ripe"}, {"valueColour", "0xFFFF0000"}},
                         QVariantMap{{"value", "pale"}, {"valueColour", ""}},
                         QVariantMap{{"value", "green"}}});
    ASSERT_TRUE(pickList->save());
    auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    ASSERT_TRUE(state->save());
    form->setToOne(QStringLiteral("recordColourField"), state);
    ASSERT_TRUE(form->save());

    struct Case
    {
        const char* what;
        QString state;
        QString text;
        std::optional<QColor> marker;
    };
    const QList<Case> cases{
        {"a value with a colour", QStringLiteral("ripe"), QStringLiteral("● Quince"), QColor(255, 0, 0)},
        {"a value whose colour is empty takes its space unseen", QStringLiteral("pale"),
         QStringLiteral("● Quince"), QColor(Qt::transparent)},
        {"a value without a colour", QStringLiteral("green"), QStringLiteral("Quince"), std::nullopt},
        {"no value", QString(), QStringLiteral("Quince"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto quince = record({{name->documentID(), "Quince"}, {state->documentID(), c.state}});
        const auto title = MonthViewController::titleForRecord(form, quince, QColor());
        EXPECT_EQ(title.text, c.text) << c.what;
        // The marker is the dot and the space after it, so its format covers two characters. A
        // first format of another length belongs to something else.
        const bool hasMarker = !title.formats.isEmpty() && title.formats.first().length == 2;
        EXPECT_EQ(hasMarker, c.marker.has_value()) << c.what;
        if (hasMarker && c.marker) {
            // Only the opacity is compared: 255 for the visible dot, 0 for the one that merely
            // keeps titles aligned.
            EXPECT_EQ(title.formats.first().format.foreground().color().alpha(), c.marker->alpha()) << c.what;
        }
    }
    auto coloured = record({{name->documentID(), "Lime"}});
    coloured->setRecordColour(QColor(0, 200, 0));
    const auto title = MonthViewController::titleForRecord(form, coloured, QColor());
    ASSERT_FALSE(title.formats.isEmpty());
    // The record's own colour is laid behind the whole title, and its format comes last in the
    // list.
    EXPECT_EQ(title.formats.last().format.background().color(), QColor(0, 200, 0));
    EXPECT_EQ(title.formats.last().length, title.text.size());

    // A photo first takes the title from the second list field.
    auto photoForm = newForm(document, QStringLiteral("Pictures"));
    // A photo cannot serve as a title, so the caption after it has to be used.
    field(QStringLiteral("photo"), QStringLiteral("Shot"), photoForm);
    auto caption = field(QStringLiteral("text"), QStringLiteral("Caption"), photoForm);
    auto shot = record({{caption->documentID(), "Harbour"}}, photoForm);
    EXPECT_EQ(MonthViewController::titleForRecord(photoForm, shot, QColor()).text, QStringLiteral("Harbour"));
}

TEST_F(MonthViewTest, TheListPaneFollowsItsStoredFlag)
{
    // The "%@" is a literal part of the stored key and nothing is put in its place; the ID simply
    // follows it. Changing the spelling would lose the states already stored.
    const QString key = QStringLiteral("cal-acc-state-%@") + form->documentID();
    document->documentDefaults()->setBool(true, key);
    open();
    EXPECT_TRUE(month->recordsViewContainer()->isHidden()) << "the stored flag applies at once";
    auto* header = month->calendarViewController()->headerViewController();
    EXPECT_TRUE(header->toggleAccessoryViewButton()->isChecked());
    header->toggleCalendarAccessoryView();
    EXPECT_FALSE(month->recordsViewContainer()->isHidden());
    EXPECT_FALSE(header->toggleAccessoryViewButton()->isChecked());
    // From shown, one toggle hides the list and the next shows it again. The stored flag must end
    // up false and not keep the true from the start.
    header->toggleCalendarAccessoryView();
    header->toggleCalendarAccessoryView();
    EXPECT_FALSE(document->documentDefaults()->boolForKey(key)) << "twice restores it and stores NO";
    EXPECT_FALSE(month->recordsViewContainer()->isHidden());
    EXPECT_TRUE(month->canCollapseSubview(month->recordsViewContainer()));
    EXPECT_FALSE(month->canCollapseSubview(month->calendarViewContainer()));
    // A fractional position goes up to the next whole pixel: 200.2 gives 201, where ordinary
    // rounding would give 200.
    EXPECT_EQ(MonthViewController::constrainSplitPosition(200.2), 201);

    // Without a form no key can be made: the flag lives in memory and nothing is stored.
    const auto before = document->documentDefaults()->defaults();
    // An empty selection has no form and so no ID to end the key with. Comparing all the settings
    // before and after also catches a value written under a key that lacks its ID.
    month->applySelection(std::make_shared<QVSelection>());
    header->toggleCalendarAccessoryView();
    EXPECT_EQ(month->currentToggleAccessoryViewState(), 1);
    EXPECT_EQ(document->documentDefaults()->defaults(), before);
}

TEST_F(MonthViewTest, Screens)
{
    open();
    // The range takes in the 7th and the 9th, so the pictures show a list with more than one
    // heading.
    choose(7, 9);
    saveLightAndDarkScreenshots(month->paneView(), QStringLiteral("calendar-records"));
}
