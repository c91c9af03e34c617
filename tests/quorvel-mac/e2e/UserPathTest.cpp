// The user's path through the shipped program: saved searches, find and replace, links,
// favourites, alerts and scripts, each driven through the window as a user reaches it.
#include "ShippedAppFixture.h"

#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/scripts/ConsoleLogWindowController.h"
#include "formdesigner/scripts/ScriptPropertiesTabViewController.h"
#include "grid/SGTableGrid.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layout/QVBorderView.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/ScriptPromptDialog.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/search/QVRuleEditor.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "recordlist/FindAndReplaceWindowController.h"
#include "model/QVFormLayout.h"
#include "model/QVScript.h"
#include "model/QVLayoutItem.h"
#include "scripting/QVScriptContext.h"
#include "model/QVPickList.h"
#include "notifications/UserNotificationCenter.h"
#include "recordeditor/PickListSelectValuesViewController.h"
#include "recordeditor/QVBaseCellController.h"
#include "widgets/QVButton.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVTableCellView.h"
#include "widgets/QVTabBar.h"

#include <QtGui/QAction>
#include <QtTest/QTest>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QCheckBox>

namespace C = MainWindowCommands;

namespace {
// Sorting both sides lets a test compare which records are listed without depending on the list's
// order. The argument is a copy, so the caller's list keeps its own order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}
} // namespace

TEST_F(ShippedAppFixture, SavedSearchListsTheRecordsItsRulesFind)
{
    ASSERT_TRUE(openSample());
    choose(sample.searchID);
    ASSERT_TRUE(list());
    // The search matches contacts 0 to 2 of the six in the sample; the list and the selection's
    // count must agree on that.
    EXPECT_EQ(sorted(listedIDs()), sorted(sample.contactIDs.mid(0, 3)));
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->recordCount(), 3);

    // The form itself still lists everyone.
    choose(sample.contactsID);
    EXPECT_EQ(listedIDs().size(), 6);
}

// The search lists contacts 0, 1 and 2, while Oslo is the city of 0, 2, 3 and 5. The replacement
// may touch just the overlap, 0 and 2, even though it is told to run across all records.
TEST_F(ShippedAppFixture, FindAndReplaceOverASavedSearchChangesOnlyItsRecords)
{
    ASSERT_TRUE(openSample());
    // Whole stored bodies are kept from before the replacement, so a record that was merely
    // written again with some other change would show up too, not just one with a new city.
    QMap<QString, QVariantMap> before;
    for (const QString& id : sample.contactIDs + sample.projectIDs)
        before.insert(id, storedBody(id));
    choose(sample.searchID);
    ASSERT_EQ(listedIDs().size(), 3);

    ASSERT_TRUE(perform(C::advancedFindAndReplace));
    auto* sheet = list()->findAndReplaceWindowController();
    ASSERT_TRUE(sheet);
    sheet->window();
    const auto city = fromStore<QVField>(sample.cityID);
    // This counts on the popup's entries standing in the order of searchFields(). Here and below,
    // a control is set first and the matching select method is called after it, as when a user
    // makes the choice.
    sheet->searchFieldsPopupButton()->setCurrentIndex(int(sheet->searchFields().indexOf(city)));
    sheet->selectSearchField();
    sheet->searchAcrossAllRecordsButton()->setChecked(true);
    sheet->selectSearchAcrossType();
    sheet->replaceTypeEntireValue()->setChecked(true);
    sheet->selectReplaceType();
    sheet->searchValueTextField()->setText(QStringLiteral("Oslo"));
    sheet->replaceWithValueTextField()->setText(QStringLiteral("Bergen"));
    sheet->replaceAction();
    // The replacement can go on after replaceAction returns. It counts as over when the controller
    // is gone or no longer running, so the list is asked again on each pass instead of using
    // sheet, which may no longer exist. The limit is 10 seconds.
    ASSERT_TRUE(waitFor([&] { return !list()->findAndReplaceWindowController() ||
                                     !list()->findAndReplaceWindowController()->isRunning(); },
                        10000));
    drain();

    // Ann and Cy (under 30, in Oslo) move; Dan and Fay (Oslo, older) and everything else stay
    // exactly as stored.
    const auto cityOf = [&](int i) {
        return storedBody(sample.contactIDs[i]).value(QStringLiteral("values")).toMap().value(sample.cityID).toString();
    };
    EXPECT_EQ(cityOf(0), QStringLiteral("Bergen"));
    EXPECT_EQ(cityOf(2), QStringLiteral("Bergen"));
    // mid(3) gives contacts 3 to 5 and mid(1, 1) gives contact 1, so together with the two checks
    // above each contact is covered once.
    for (const QString& id : sample.contactIDs.mid(3) + sample.contactIDs.mid(1, 1) + sample.projectIDs)
        EXPECT_EQ(storedBody(id), before.value(id)) << id.toStdString();
}

TEST_F(ShippedAppFixture, ARecordLinkSelectsItsRecordInItsForm)
{
    ASSERT_TRUE(openSample());
    // Starting in contacts means the link has to change the form as well as the record.
    choose(sample.contactsID);
    const QString target = sample.projectIDs[1];
    // The path holds the document, the form and the record, in that order.
    const QUrl link(QStringLiteral("quorvelz://record/view/%1/%2/%3")
                        .arg(document->documentID(), sample.projectsID, target));
    ASSERT_TRUE(app()->delegate()->handleGetURL(link));
    // The selection may settle after the call returns. It is fetched again on each pass and
    // checked for null, since there may be no selection or no selected record while the form
    // changes.
    ASSERT_TRUE(waitFor([&] {
        const auto s = selection();
        return s && s->selectedFormEntry() && s->selectedFormEntry()->documentID() == target;
    }));
    EXPECT_EQ(selection()->selectedForm()->documentID(), sample.projectsID);
    EXPECT_TRUE(listedIDs().contains(target));
}

TEST_F(ShippedAppFixture, FavouritesAndAlertsListTheirRecordsAndAlertsClear)
{
    ASSERT_TRUE(openSample());
    {
        // Both records stay referenced until saveAllModelsInDatabase has stored them. The block
        // then lets them go, and the later check reads the project through fromStore again.
        auto bea = fromStore<QVFormEntry>(sample.contactIDs[1]);
        bea->setIsFavourite(true);
        auto shed = fromStore<QVFormEntry>(sample.projectIDs[2]);
        shed->setAlertCount(2);
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    }
    // Favorites and Alerts are listed in the my-forms view.
    ASSERT_TRUE(perform(C::viewMyForms));
    // Opens the closed groups of the outline so that the entries chosen below can be reached.
    sidebar()->oOutlineView()->expandAll();
    choose(QStringLiteral("-favourites-"));
    ASSERT_TRUE(selection());
    EXPECT_EQ(document->favouritesCount(), 1);
    // The list has a fixed ID of its own, which the selection keeps as its original form although
    // the record shown comes from contacts. The fallback to an empty string turns a missing form
    // into a failed comparison instead of a crash.
    EXPECT_EQ(selection()->originalSelectedForm() ? selection()->originalSelectedForm()->documentID() : QString(),
              QStringLiteral("-favourites-"));
    EXPECT_EQ(listedIDs(), QStringList{sample.contactIDs[1]});

    choose(QStringLiteral("-alerts-"));
    EXPECT_EQ(listedIDs(), QStringList{sample.projectIDs[2]});
    // This counts records with alerts, not the alerts themselves: the project has an alert count
    // of 2 and the document still reports 1.
    EXPECT_EQ(document->alertsCount(), 1);

    // The answer is queued before the command runs, because the command asks its question while it
    // runs.
    alerts->enqueue(kAlertFirstButtonReturn); // "Clear All Alerts"
    ASSERT_TRUE(sidebar()->performCommand(QStringLiteral("clearAllAlerts:")));
    drain();
    EXPECT_EQ(document->alertsCount(), 0);
    EXPECT_EQ(fromStore<QVFormEntry>(sample.projectIDs[2])->alertCount(), 0);
    EXPECT_TRUE(listedIDs().isEmpty());
}

TEST_F(ShippedAppFixture, ScriptsShowAlertsAskWithPromptsAndSelectRecords)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    auto form = fromStore<QVForm>(sample.contactsID);
    auto* context = QVScriptContext::contextForDocument(document.get());
    ASSERT_TRUE(context);
    // The runs share one context, so a variable set in one of them, such as answered, can be read
    // by a later one. The scripts reach the contacts form as form.
    const auto run = [&](const QString& source) {
        return context->evaluate(source, nullptr, form, QStringLiteral("e2e"));
    };

    run(QStringLiteral("Utils.alertWithMessage('Hello', 'from a script');"));
    drain();
    EXPECT_TRUE(alerts->messages().contains(QStringLiteral("Hello"))) << alerts->messages().join(',').toStdString();

    // The prompt is a sheet on the window; its answer reaches the script's callback.
    run(QStringLiteral("var answered = 'none';"
                       "Utils.promptForInputParametersFunction('How many?', [{name: 'qty', label: 'Quantity'}],"
                       " function(ok) { answered = ok + ':' + qty; });"));
    drain();
    // evaluate returns while the question is still open, so the dialog is looked for among the
    // window's children until it is visible.
    ScriptPromptDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = qvWindow()->findChild<ScriptPromptDialog*>();
        return dialog && dialog->isVisible();
    }));
    ASSERT_EQ(dialog->fields().size(), 1);
    // The input named qty becomes a variable of that name for the callback. Accepting passes true,
    // so typing 4 makes the answer "true:4".
    dialog->fields().first()->setText(QStringLiteral("4"));
    dialog->accept();
    // The script's own variable shows whether the callback has run: it holds 'none' until then.
    ASSERT_TRUE(waitFor([&] { return run(QStringLiteral("answered")).toString() != u"none"; }));
    EXPECT_EQ(run(QStringLiteral("answered")).toString(), QStringLiteral("true:4"));

    // form.selectRecord selects the record in the list, and says whether it did.
    const QString eve = sample.contactIDs[4];
    // The record is picked by its ID, so the script does not depend on the order in which
    // getRecords returns them.
    EXPECT_TRUE(run(QStringLiteral("form.selectRecord(form.getRecords().filter(function(r) { return r.getID() == '%1'; })[0])").arg(eve)).toBool());
    ASSERT_TRUE(waitFor([&] {
        const auto s = selection();
        return s && s->selectedFormEntry() && s->selectedFormEntry()->documentID() == eve;
    }));
    // Null is answered with false and leaves no exception for the script to handle.
    EXPECT_FALSE(run(QStringLiteral("form.selectRecord(null)")).toBool());
}

TEST_F(ShippedAppFixture, RulesAppliedInTheRuleEditorFilterTheList)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    ASSERT_EQ(listedIDs().size(), 6);
    auto* search = window()->selectedFormSplitViewController()->workspaceSearch();
    ASSERT_TRUE(search);
    search->showPredicateEditor();
    // The editor has to be shown before its rules can be set.
    drain();
    // "City is Oslo", then Apply.
    search->predicateEditor()->setObjectValue(QVPredicate::andPredicate(
        {QVPredicate::comparison(QStringLiteral("City"), QVPredicate::EqualTo, QStringLiteral("Oslo"))
             .withFieldID(sample.cityID)}));
    // Setting the rules above fills the editor; this call is the Apply step that runs them on the
    // form. Four of the six contacts are in Oslo, those at 0, 2, 3 and 5.
    search->searchSelectedForm();
    drain();
    EXPECT_EQ(sorted(listedIDs()), sorted({sample.contactIDs[0], sample.contactIDs[2],
                                           sample.contactIDs[3], sample.contactIDs[5]}));
    EXPECT_EQ(selection()->recordCount(), 4);

    // Choosing the form again lists everyone.
    choose(sample.projectsID);
    choose(sample.contactsID);
    EXPECT_EQ(listedIDs().size(), 6);
}

// The View menu's freeze items act on the multi-column list and show its state; with no
// columns to freeze they are not offered.
TEST_F(ShippedAppFixture, FreezeItemsFreezeTheFirstColumnsOfTheGrid)
{
    using namespace MainWindowCommands;
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    // Before the change to the multi-column view, neither the items for a number of columns nor
    // the on/off item may be enabled.
    EXPECT_FALSE(validate(changeFrozenColumns, 1).enabled);
    EXPECT_FALSE(validate(freezeColumns).enabled);

    ASSERT_TRUE(perform(selectMultiColumnView));
    ASSERT_TRUE(list() && list()->theTableGrid());
    // The command's argument is the number of columns to freeze. The grid keeps that number apart
    // from whether freezing is on, so both are checked.
    ASSERT_TRUE(perform(changeFrozenColumns, 2));
    EXPECT_EQ(list()->theTableGrid()->numberOfFrozenColumns(), 2);
    EXPECT_TRUE(list()->theTableGrid()->freezeColumns());
    // The menu actions take their checked and enabled state from validation, so it is run before
    // they are read, here and again after the next command.
    qvWindow()->validateCommands();
    EXPECT_TRUE(qvWindow()->actionForCommand(changeFrozenColumns, 2)->isChecked());
    EXPECT_FALSE(qvWindow()->actionForCommand(changeFrozenColumns, 1)->isChecked());
    EXPECT_TRUE(qvWindow()->actionForCommand(freezeColumns)->isChecked());
    // More columns than the list shows are not offered.
    EXPECT_FALSE(qvWindow()->actionForCommand(changeFrozenColumns, kFrozenColumnChoices)->isEnabled());

    // The same command turns freezing off when it is on. The item for 2 columns then loses its
    // check mark too, since a number is shown as chosen just while freezing is on.
    ASSERT_TRUE(perform(freezeColumns));
    EXPECT_FALSE(list()->theTableGrid()->freezeColumns());
    qvWindow()->validateCommands();
    EXPECT_FALSE(qvWindow()->actionForCommand(freezeColumns)->isChecked());
    EXPECT_FALSE(qvWindow()->actionForCommand(changeFrozenColumns, 2)->isChecked());
}

// The record editor beside the list: a date's popover sets an alert the desktop will show, the
// pick-list picker and the check-box grid write the record, each reached from the row's button.
TEST_F(ShippedAppFixture, TheRecordEditorsPopoversAndGridsWriteTheShownRecord)
{
    // An in-memory centre takes the place of the desktop's for the length of this test, so
    // scheduled notifications can be read back. It is put in place before the document opens.
    auto centre = std::make_shared<qv::MemoryUserNotificationCenter>();
    qv::ScopedUserNotificationCenter centreScope(centre);
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    auto factory = document->modelFactory();
    const auto addField = [&](const QString& type, const QString& name) {
        return addSavedField(contacts, type, name);
    };
    // The display style decides what the record editor shows for the field: "single" gives a
    // button that opens a picker, "check" a grid of check boxes. EXPECT is used because ASSERT
    // returns without a value, which does not compile in a lambda that returns the list.
    const auto listOf = [&](const QString& shownAs) {
        auto list = factory->newModel<QVPickList>();
        list->setValues({QVariantMap{{"value", "Red"}, {"valueColour", "0xFFCC0000"}},
                         QVariantMap{{"value", "Blue"}}});
        list->setDisplayAs(shownAs);
        EXPECT_TRUE(list->save());
        return list;
    };
    auto meet = addField(QStringLiteral("date_time"), QStringLiteral("Meet"));
    auto colour = addField(QStringLiteral("text"), QStringLiteral("Colour"));
    colour->setToOne(QStringLiteral("pickList"), listOf(QStringLiteral("single")));
    ASSERT_TRUE(colour->save());
    auto tags = addField(QStringLiteral("text"), QStringLiteral("Tags"));
    tags->setToOne(QStringLiteral("pickList"), listOf(QStringLiteral("check")));
    ASSERT_TRUE(tags->save());
    // The three fields were added after the document was opened; leaving the form and coming back
    // gives the editor rows for them.
    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    auto record = editor->selectedRecord();
    ASSERT_TRUE(record);
    // saveEditRecord is used here to begin editing, so it is called just when the editor is not
    // editing yet.
    if (!editor->isEditing())
        editor->saveEditRecord();
    // Rows without a field are passed over, and -1 means that no row shows a field of that name.
    const auto rowOf = [&](const QString& name) {
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->field() && rows[i]->field()->name() == name)
                return i;
        return -1;
    };
    // The cell is looked up by name at each use, since storing a value can make the rows again and
    // a kept pointer would then be stale. A widget of another class gives null, which the checks
    // before use catch.
    const auto cellOf = [&](const QString& name) {
        return qobject_cast<QVTableCellView*>(editor->cellWidget(rowOf(name), 1));
    };

    ASSERT_TRUE(cellOf("Meet") && cellOf("Meet")->accessoryButton);
    cellOf("Meet")->accessoryButton->click();
    auto* popover = editor->datePopoverController();
    ASSERT_TRUE(popover && popover->popover()->isVisible());
    // Two days ahead keeps the alert in the future at whatever time the test runs.
    popover->datePicker()->calendar()->setSelectedDate(QDate::currentDate().addDays(2));
    popover->alertOnOffButton()->setChecked(true);
    // Closing the popover is what writes the date and its alert to the record, so the store is
    // read after this.
    popover->popover()->close();
    drain();
    // A date field stores a map, not a plain value, and the alert switch is one of its entries.
    EXPECT_TRUE(storedBody(record->documentID()).value("values").toMap().value(meet->documentID()).toMap()
                    .value("alert").toBool());
    ASSERT_EQ(centre->scheduledNotifications().size(), 1);
    // The notification carries the record's ID, which ties it to the record it was set for.
    EXPECT_EQ(centre->scheduledNotifications().first().userInfo.value("QVFormEntryId"), record->documentID());

    ASSERT_TRUE(cellOf("Colour") && cellOf("Colour")->accessoryButton);
    EXPECT_TRUE(cellOf("Colour")->accessoryButton->isEnabled());
    cellOf("Colour")->accessoryButton->click();
    ASSERT_TRUE(editor->pickListViewController());
    // Row 1 is the second value of the list, Blue; the one click is enough to store it.
    editor->pickListViewController()->tableRowClicked(1);
    drain();
    EXPECT_EQ(storedBody(record->documentID()).value("values").toMap().value(colour->documentID()), "Blue");

    auto* grid = cellOf("Tags");
    ASSERT_TRUE(grid);
    auto boxes = grid->findChildren<QVCheckboxButton*>();
    ASSERT_EQ(boxes.size(), 2);
    // The boxes follow the list, Red then Blue, and are ticked the other way round. The stored
    // text "Blue, Red" shows that values are kept in the order they were ticked, not in list
    // order.
    boxes[1]->click();
    boxes[0]->click();
    drain();
    EXPECT_EQ(storedBody(record->documentID()).value("values").toMap().value(tags->documentID()),
              "Blue, Red");
}

TEST_F(ShippedAppFixture, ALayoutTabShowsTheRecordThroughItsFieldsAndTakesTyping)
{
    ASSERT_TRUE(openSample());
    // The form gets a layout with its name and city, as the designer would store it.
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    // row sets the position and the sort order from 0, and the increment in setTabOrder makes the
    // tab order start at 1. The first item gets y 20, sort 0 and tab 1, the second y 60, sort 1
    // and tab 2. That call has to stay last, as it moves row on.
    int row = 0;
    for (const QString& fieldID : {sample.nameID, sample.cityID}) {
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
        item->setField(fromStore<QVField>(fieldID));
        item->setBounds({20, 20 + 40.0 * row, 220, 31});
        item->setLayout(layout);
        item->setSortOrder(row);
        item->setTabOrder(++row);
    }
    // The list is a local copy, so the form learns of the new layout through setLayouts. The save
    // after it stores the form, the layout and the items together.
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    // The user clicks the layout's tab.
    ASSERT_TRUE(showContactsLayoutTab(layout));

    auto* pane = layoutPane();
    ASSERT_TRUE(pane) << "the shipped program shows layouts through its layout view";
    EXPECT_TRUE(pane->paneView()->isVisibleTo(qvWindow()));
    const auto record = selection()->selectedFormEntry();
    QList<TextFieldLayoutItem*> fields;
    // The canvas may hold other kinds of items; the cast keeps the text fields, in the canvas's
    // order, so index 0 is the name and 1 the city.
    for (const auto& item : pane->canvas()->layoutItemViews()->items())
        if (auto* field = qobject_cast<TextFieldLayoutItem*>(item.get()))
            fields.append(field);
    ASSERT_EQ(fields.size(), 2);
    const auto name = fromStore<QVField>(sample.nameID);
    EXPECT_EQ(fields.at(0)->look(false).text, record->valueForField(name).toString());
    EXPECT_EQ(pane->borderView()->size(), pane->canvas()->size());

    // A click in the name field, typing, and Tab on to the city.
    const QPoint inName = pane->canvas()->canvasTransform().pageToWidget(fields.at(0)->bounds().center()).toPoint();
    // The item's bounds are in page coordinates, so the click point goes through the canvas
    // transform and hits the field whatever the zoom or offset.
    QTest::mouseClick(pane->canvas(), Qt::LeftButton, {}, inName);
    auto* edit = fields.at(0)->textField();
    ASSERT_TRUE(edit) << "the click makes the field's editor";
    // With the old text selected, typing replaces it; otherwise "Annie" would be added to the name
    // already there.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Annie"));
    // Tab does two things that are checked below: it ends the edit, which stores the name, and it
    // opens an editor in the next field by tab order.
    QTest::keyClick(edit, Qt::Key_Tab);
    drain();
    EXPECT_TRUE(fields.at(1)->textField());
    EXPECT_EQ(storedBody(record->documentID()).value(QStringLiteral("values")).toMap().value(sample.nameID).toString(),
              u"Annie");
}

TEST_F(ShippedAppFixture, TheDesignersAlignmentCommandsReachTheLayoutFromTheMenu)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto layout = newLayout(contacts, QStringLiteral("Badge"));
    int row = 0;
    for (const QString& fieldID : {sample.nameID, sample.cityID}) {
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
        item->setField(fromStore<QVField>(fieldID));
        // The items start with different left edges, 20 and 20 + 30 * 1 = 50, so aligning has
        // something to move and undo has a distinct place to return to.
        item->setBounds({20 + 30.0 * row, 20 + 40.0 * row, 220, 31});
        item->setLayout(layout);
        item->setSortOrder(row);
        item->setTabOrder(++row);
    }
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));
    auto* pane = layoutPane();
    ASSERT_TRUE(pane);
    LayoutDisplayView* canvas = pane->canvas();
    // Both items are selected here so that the command can be off for one reason alone: the layout
    // is not in design mode.
    canvas->changeSelectionIndexes({0, 1});
    // Showing a record, the commands are off.
    EXPECT_FALSE(validate(QStringLiteral("alignLeft:")).enabled);

    // Opening the layout inspector is what puts the canvas into design mode.
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    ASSERT_TRUE(canvas->isDesignMode());
    // Clearing the selection tests the other condition by itself, and lets the clicks below start
    // from nothing.
    canvas->changeSelectionIndexes({});
    EXPECT_FALSE(validate(QStringLiteral("alignLeft:")).enabled) << "nothing is selected";
    // The user selects both with a click and a shift-click, then aligns them from the menu.
    auto at = [canvas](LayoutItemView* item) {
        return canvas->canvasTransform().pageToWidget(item->bounds().center()).toPoint();
    };
    LayoutItemView* first = canvas->layoutItemViews()->at(0);
    LayoutItemView* second = canvas->layoutItemViews()->at(1);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(first));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, at(second));
    ASSERT_EQ(canvas->selectionIndexes(), (QList<int>{0, 1}));
    ASSERT_TRUE(validate(QStringLiteral("alignLeft:")).enabled);
    // The leftmost edge is the target: the first item stays at 20 and the second moves from 50 to
    // 20, in the view and in the stored originX.
    ASSERT_TRUE(perform(QStringLiteral("alignLeft:")));
    EXPECT_EQ(second->bounds().x(), 20);
    EXPECT_EQ(storedBody(second->layoutItem()->documentID()).value(QStringLiteral("originX")).toDouble(), 20);
    const CommandState undo = validate(QStringLiteral("undo:"));
    // The title names the step to be undone, so this also shows that the alignment is a single
    // undo step for both items.
    EXPECT_EQ(undo.title, u"Undo Align Left Edges");
    ASSERT_TRUE(perform(QStringLiteral("undo:")));
    EXPECT_EQ(second->bounds().x(), 50);
}

TEST_F(ShippedAppFixture, AScriptWrittenInTheScriptsTabRunsFromTheScriptsMenuIntoTheConsole)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    MainWindowController* w = window();
    ASSERT_TRUE(w);
    w->selectFormInspectorTab();
    drain();
    auto* host = qobject_cast<InspectorTabViewController*>(w->formInspectorController());
    ASSERT_TRUE(host);
    host->showPage(InspectorTabViewController::ScriptsPage);
    ScriptPropertiesTabViewController* tab = host->scriptInspector();
    ASSERT_TRUE(tab);
    // The sample may bring scripts of its own, so the check below is for one more, not for a fixed
    // number.
    const qsizetype before = tab->formScripts().size();

    // Added, named, given code and its own shortcut.
    tab->addScript();
    ASSERT_EQ(tab->formScripts().size(), before + 1);
    tab->scriptNameField()->setText(QStringLiteral("Greeting"));
    // QLineEdit does not send editingFinished when its text is set from code, so the signal is
    // sent here to have the name taken over.
    emit tab->scriptNameField()->editingFinished();
    auto script = tab->selectedScript();
    ASSERT_TRUE(script);
    // The first statement writes a line to the console and the second calls a function that does
    // not exist, so one run gives both output and an error.
    script->setCode(QStringLiteral("console.log('hello from ' + scriptName); nothing();"));
    ASSERT_TRUE(tab->shortcutControl()->record(QKeyCombination(Qt::NoModifier, Qt::Key_F6)));
    drain();

    // Its menu item exists before the menu is opened, indented, with the shortcut.
    QAction* item = nullptr;
    // Menu texts are indented, so they are trimmed before being compared with the script's name.
    for (QAction* candidate : w->scriptMenuItems())
        if (candidate->text().trimmed() == u"Greeting")
            item = candidate;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F6));
    // Set up before the trigger, because the warning comes while the script runs.
    qvtest::ExpectWarning scriptError(QStringLiteral("Script error"));
    item->trigger();
    drain();
    // What the script logged before it failed is kept, and the error follows on a line that starts
    // with the script's name.
    EXPECT_EQ(document->javaScriptConsolePlainText(),
              QStringLiteral("hello from Greeting\nGreeting: nothing is not defined, line:1\n"));

    // The console window shows it, and Clear empties it.
    ASSERT_TRUE(w->window()->performCommand(C::showConsoleLog));
    drain();
    auto* console = w->window()->findChild<ConsoleLogWindowController*>();
    ASSERT_TRUE(console);
    EXPECT_EQ(console->textView()->toPlainText(), document->javaScriptConsolePlainText());
    // Clear must empty the document's log itself, not just the text shown in the window.
    console->clearButton()->click();
    EXPECT_TRUE(document->javaScriptConsoleLog().isEmpty());
    ASSERT_TRUE(w->window()->performCommand(C::showConsoleLog));
    drain();
}
