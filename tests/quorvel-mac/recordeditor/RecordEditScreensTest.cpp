/*
 * Builds two sample records, puts the record pane into the states worth seeing and saves light and
 * dark pictures of each. The checks between the pictures confirm that the pane has reached the
 * state named in the file about to be written. Events are drained after most changes, because
 * layout and popovers finish their work in the event loop. The steps within a test build on each
 * other, so moving one changes the later pictures.
 */
#include "RecordEditorFixture.h"
#include "TestSupport.h"

#include "model/QVPickList.h"
#include "recordeditor/DateFieldEntryViewController.h"
#include "recordeditor/PickListSelectValuesViewController.h"

// Pictures of the record pane for a person to look at (QV_SCREENSHOT_DIR); the checks make sure
// the pictures show what they are named after.
class RecordEditScreens : public RecordEditorFixture
{
protected:
    // Makes the fields in the order their rows appear and keeps them as members for the tests. The
    // required variety field gets no value on purpose, so that the editing picture includes a
    // label marked as missing.
    std::shared_ptr<QVFormEntry> sampleRecord()
    {
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        variety = field(QStringLiteral("text"), QStringLiteral("Variety and where it was first grown"));
        variety->setValueForKey(QStringLiteral("isRequired"), true);
        // EXPECT is used because ASSERT returns from the function without a value, which does not
        // compile in one that returns a record.
        EXPECT_TRUE(variety->save());
        price = field(QStringLiteral("number"), QStringLiteral("Price"));
        section = field(QStringLiteral("section"), QStringLiteral("Details"));
        section->setDocumentDefaults(settings());
        ripe = field(QStringLiteral("check_mark"), QStringLiteral("Ripe"));
        stars = field(QStringLiteral("rating"), QStringLiteral("Taste"));
        stars->setValueForKey(QStringLiteral("maximumValue"), 5);
        EXPECT_TRUE(stars->save());
        mail = field(QStringLiteral("email"), QStringLiteral("Grower"));
        site = field(QStringLiteral("web_site"), QStringLiteral("Web"));
        where = field(QStringLiteral("location"), QStringLiteral("Orchard"));
        return record({{name->documentID(), QStringLiteral("Cox's Orange Pippin")},
                       {price->documentID(), 3.25},
                       {ripe->documentID(), true},
                       {stars->documentID(), 4.0},
                       {mail->documentID(), QStringLiteral("grower@example.org")},
                       {site->documentID(), QStringLiteral("example.org/apples")},
                       {where->documentID(), QVariantMap{{"title", "Long Ashton"}, {"lat", "51.43"}, {"lon", "-2.65"}}}});
    }

    std::shared_ptr<QVField> name, variety, price, section, ripe, stars, mail, site, where;
};

TEST_F(RecordEditScreens, ViewingEditingCollapsedAndRightToLeft)
{
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto r = sampleRecord();
    auto editor = editorFor(r, {560, 460});
    EXPECT_FALSE(editor->isEditing());
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-viewing"));

    // Called while the pane is viewing, this switches it to editing, as the next line confirms.
    editor->saveEditRecord();
    ASSERT_TRUE(editor->isEditing());
    drainEvents();
    // Row 1 is the required field without a value, and column 0 holds its label. The label must be
    // red.
    auto* label = editor->cellWidget(1, 0)->findChild<RecordFieldLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textColour(), QColor::fromRgbF(0.8f, 0, 0, 1));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-editing"));

    // The heading is looked up by name, since its row number depends on which rows are showing.
    const int heading = int(rowNames(*editor).indexOf(QStringLiteral("Details")));
    auto* cell = qobject_cast<QVTableCellView*>(editor->cellWidget(heading, 0));
    ASSERT_TRUE(cell && cell->collapseButton);
    // Clicking the real button tests the path from the cell to the collapse, including setting the
    // flag. "Ripe" sits under this heading, so its row must go.
    cell->collapseButton->click();
    drainEvents();
    EXPECT_FALSE(rowNames(*editor).contains(QStringLiteral("Ripe")));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-collapsed"));
    section->setIsCollapsed(false);

    // The section has just been marked open again. Controllers are refreshed before the table
    // reloads, so the last picture is built with both the open section and the new direction.
    editor->view()->setLayoutDirection(Qt::RightToLeft);
    editor->refreshCellControllerObjects();
    editor->reloadTable();
    drainEvents();
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-rtl"));
}

TEST_F(RecordEditScreens, DatePopoverPickerAndGrids)
{
    auto title = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto due = field(QStringLiteral("date_time"), QStringLiteral("Harvest"));
    // Makes a saved pick list whose colours are matched to values by position: the first, third
    // and fifth are coloured. An empty colour is left out of the entry, and asking past the end of
    // the colour list gives an empty string, so a longer list of values would still work.
    const auto listOf = [&](const QString& shownAs, const QStringList& values) {
        auto list = make<QVPickList>();
        QVariantList entries;
        const QStringList colours{"0xFFCC2222", "", "0xFF2266CC", "", "0xFF22AA44", "", ""};
        for (int i = 0; i < values.size(); ++i) {
            QVariantMap entry{{"value", values[i]}};
            if (!colours.value(i).isEmpty())
                entry.insert("valueColour", colours.value(i));
            entries.append(entry);
        }
        list->setValues(entries);
        list->setDisplayAs(shownAs);
        EXPECT_TRUE(list->save());
        return list;
    };
    const QStringList colours{"Red", "Amber", "Blue", "Russet", "Green", "Yellow", "Pink"};
    auto skin = field(QStringLiteral("text"), QStringLiteral("Skin"));
    skin->setToOne(QStringLiteral("pickList"), listOf(QStringLiteral("multi"), colours));
    EXPECT_TRUE(skin->save());
    auto uses = field(QStringLiteral("text"), QStringLiteral("Uses"));
    uses->setToOne(QStringLiteral("pickList"), listOf(QStringLiteral("check"), colours));
    // Seven values in three columns need three rows, which leaves the last row part empty. The
    // size list below fits its three values on one row.
    uses->setValueForKey(QStringLiteral("pickListColumns"), 3);
    EXPECT_TRUE(uses->save());
    auto size = field(QStringLiteral("text"), QStringLiteral("Size"));
    size->setToOne(QStringLiteral("pickList"), listOf(QStringLiteral("radio"), {"Small", "Medium", "Large"}));
    size->setValueForKey(QStringLiteral("pickListColumns"), 3);
    EXPECT_TRUE(size->save());
    // Several choices are stored as one string joined by a comma and a space. The repeat value of
    // 6 must come back later as the selected index in the popover.
    auto r = record({{title->documentID(), QStringLiteral("Bramley")},
                     {due->documentID(), QVariantMap{{"date", "2031-09-20T09:30:00.000Z"}, {"alert", true},
                                                     {"repeat", 6}, {"note", "Pick before the frost"},
                                                     {"title", "Harvest Bramley"}}},
                     {skin->documentID(), QStringLiteral("Red, Russet")},
                     {uses->documentID(), QStringLiteral("Red, Blue")},
                     {size->documentID(), QStringLiteral("Large")}});
    auto editor = editorFor(r, {620, 520});
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-grids"));
    ASSERT_TRUE(valueCell(*editor, 1)->accessoryButton);

    // The calendar side lists the user's calendars once the store answers.
    qvtest::TempDir calendars;
    auto store = std::make_shared<qv::CalendarEventStore>(calendars.filePath("Calendars"),
                                                          calendars.filePath("Reminders"));
    for (const QString& title : {QStringLiteral("Work"), QStringLiteral("Home")})
        ASSERT_TRUE(store->createCalendar(qv::CalendarEntityType::Event, title, QColor(Qt::darkGreen)));
    ASSERT_TRUE(store->createCalendar(qv::CalendarEntityType::Reminder, "Garden jobs", QColor(Qt::red)));
    // The store is attached before the popover opens, so that its calendars are there to be
    // listed.
    document->setCalendarEventStore(store);
    valueCell(*editor, 1)->accessoryButton->click();
    auto* popover = editor->datePopoverController();
    ASSERT_TRUE(popover && popover->popover());
    drainEvents();
    // "Home" was created after "Work", so the popup is not simply showing the first calendar made.
    EXPECT_EQ(popover->calendarsPopupButton()->currentText(), "Home");
    EXPECT_TRUE(popover->addToRemindersButton()->isEnabled());
    EXPECT_TRUE(popover->alertOnOffButton()->isChecked());
    EXPECT_EQ(popover->repeatOptionsPopupButton()->currentIndex(), 6);
    saveLightAndDarkScreenshots(popover->popover(), QStringLiteral("recordeditor-date-popover"));
    // The popover is closed and its events drained before the picker opens, which keeps one from
    // appearing over the other.
    popover->popover()->close();
    drainEvents();

    valueCell(*editor, 2)->accessoryButton->click();
    auto* picker = editor->pickListViewController();
    ASSERT_TRUE(picker);
    // Filtering is given a turn of the event loop before the picture, so that the list shown
    // matches the search text.
    picker->searchField()->setText(QStringLiteral("r"));
    drainEvents();
    saveLightAndDarkScreenshots(picker->popover(), QStringLiteral("recordeditor-picker-filtered"));
    picker->popover()->close();
    drainEvents();
}
