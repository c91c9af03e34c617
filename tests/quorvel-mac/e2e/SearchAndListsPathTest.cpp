// Searching and the record list as a user meets them: rules built in the rule editor by its own
// controls and saved, a grouped selection counted, the Alerts list after a clicked alert, Print
// with nothing selected, and a layout tab reached by a click.
#include "ShippedAppFixture.h"

#include "grid/SGButtonCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/search/QVRuleEditor.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "recordlist/FormEntryListPresentation.h"
#include "utilities/QVUserDefaults.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace C = MainWindowCommands;

namespace {

QStringList sortedIDs(QStringList ids)
{
    ids.sort();
    return ids;
}

} // namespace

class SearchAndListsPathTest : public ShippedAppFixture
{
protected:
    WorkspaceSearchController* search() const
    {
        return window()->selectedFormSplitViewController()->workspaceSearch();
    }

    // The record of the row the list highlights; empty when it highlights none.
    QString highlightedRecord() const
    {
        auto* l = list();
        if (!l || !l->presentation() || l->presentation()->selectedRows().isEmpty())
            return {};
        const qsizetype row = l->presentation()->selectedRows().firstIndex();
        const auto& rows = l->sortedFormEntries();
        return row < rows.size() && rows[row].isRecord() ? rows[row].text : QString();
    }

    QWidget* recordNavigator() const
    {
        return window()->selectedFormSplitViewController()->view()->findChild<QWidget*>(
            QStringLiteral("recordNavigator"));
    }

    static void choosePopupItem(QComboBox* box, const QString& text)
    {
        ASSERT_TRUE(box);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

// A search of three rules on a number, a text and a check-mark field, built from the default
// rule with the editor's own buttons and pop-ups, saved, and opened again from the sidebar.
TEST_F(SearchAndListsPathTest, ASavedSearchOfThreeRulesOnThreeFieldsKeepsThemAll)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto vip = addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("VIP"));
    for (const int i : {0, 1, 2, 3}) { // Ann, Bea, Cy, Dan
        auto record = fromStore<QVFormEntry>(sample.contactIDs[i]);
        record->setValue(true, vip);
        ASSERT_TRUE(record->save());
    }
    choose(sample.contactsID);
    // The quick search term stays with the saved search: every record found has it.
    window()->searchField()->setText(QStringLiteral("Oslo"));
    emit window()->searchField()->returnPressed();
    drain();
    search()->predicateEditorButton()->click();
    drain();
    QWidget* popover = search()->searchPopover();
    ASSERT_TRUE(popover->isVisible());
    QVRuleEditor* editor = search()->predicateEditor();
    // The first field by name, Age, offers the default rule.
    ASSERT_EQ(editor->ruleRows().size(), 1);
    EXPECT_EQ(editor->ruleRows()[0]->fieldName(), QStringLiteral("Age"));

    const auto addAfter = [&](int row) {
        auto buttons = editor->findChildren<QToolButton*>(QStringLiteral("addRuleAfterButton"));
        // Rows are laid out top to bottom: the button of the row-th rule.
        std::sort(buttons.begin(), buttons.end(), [](QWidget* a, QWidget* b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        ASSERT_GT(buttons.size(), row);
        buttons[row]->click();
        drain();
    };
    addAfter(0);
    ASSERT_TRUE(popover->isVisible()) << "\"+\" closed the rule editor";
    choosePopupItem(editor->ruleRows()[1]->fieldPopup(), QStringLiteral("City"));
    drain();
    ASSERT_TRUE(popover->isVisible()) << "a field change closed the rule editor";
    addAfter(1);
    choosePopupItem(editor->ruleRows()[2]->fieldPopup(), QStringLiteral("VIP"));
    drain();
    ASSERT_EQ(editor->ruleRows().size(), 3);

    // Age is less than 30, City contains Oslo, VIP is Yes.
    auto* age = editor->ruleRows()[0];
    choosePopupItem(age->operatorPopup(), QStringLiteral("is less than"));
    auto* ageValue = qobject_cast<QLineEdit*>(age->valueControl());
    ASSERT_TRUE(ageValue);
    ageValue->setText(QStringLiteral("30"));
    emit ageValue->textEdited(ageValue->text());
    auto* city = qobject_cast<QComboBox*>(editor->ruleRows()[1]->valueControl());
    ASSERT_TRUE(city);
    city->setEditText(QStringLiteral("Oslo"));
    choosePopupItem(qobject_cast<QComboBox*>(editor->ruleRows()[2]->valueControl()), QStringLiteral("Yes"));
    drain();
    for (QVRuleRowTemplate* row : editor->ruleRows())
        EXPECT_TRUE(popover->isAncestorOf(row->valueControl())) << row->fieldName().toStdString();
    ASSERT_TRUE(popover->isVisible());

    popover->findChild<QPushButton*>(QStringLiteral("saveSearchRulesButton"))->click();
    drain();
    EXPECT_FALSE(popover->isVisible());
    const QStringList found = sortedIDs({sample.contactIDs[0], sample.contactIDs[2]}); // Ann, Cy
    EXPECT_EQ(sortedIDs(listedIDs()), found);
    // The sidebar has selected the new search.
    ASSERT_TRUE(selection() && selection()->selectedSearch());
    const QString savedID = selection()->selectedSearch()->documentID();

    // Opened again from the sidebar, the search lists the same records and its editor shows
    // all three rules.
    choose(sample.projectsID);
    choose(savedID);
    EXPECT_EQ(sortedIDs(listedIDs()), found);
    search()->showPredicateEditor();
    drain();
    QStringList fields;
    for (QVRuleRowTemplate* row : editor->ruleRows())
        fields << row->fieldName();
    EXPECT_EQ(fields, (QStringList{"Age", "City", "VIP"}));
    popover->hide();
}

// Selecting three records of a grouped list counts three, whatever section titles lie between.
TEST_F(SearchAndListsPathTest, AGroupedSelectionCountsOnlyRecords)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    contacts->setToOne(QStringLiteral("groupField"), contacts->fieldWithId(sample.cityID));
    ASSERT_TRUE(contacts->save());
    choose(sample.projectsID);
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    drain();
    SGTableGrid* grid = list()->theTableGrid();
    ASSERT_TRUE(grid);
    // Lima: Eve; Oslo: Ann, Cy, Dan, Fay; Rome: Bea. Eve to Cy spans the Oslo title.
    const auto& rows = list()->sortedFormEntries();
    const qsizetype eve = FormEntryRowList::indexOfRecord(rows, sample.contactIDs[4]);
    const qsizetype cy = FormEntryRowList::indexOfRecord(rows, sample.contactIDs[2]);
    ASSERT_TRUE(eve >= 0 && cy > eve + 2) << eve << " " << cy;
    grid->selectRowIndexes(qv::IndexSet::withRange(eve, cy - eve + 1));
    drain();
    EXPECT_EQ(window()->selectedFormSplitViewController()->recordCountText(),
              QStringLiteral("3 records selected"));
}

// A clicked alert shows its record among the alerts. The Alerts list, chosen again later,
// lists what the badge counts: a repeating alert stays due; a one-off alert whose time has
// passed is switched off by being seen, and leaves both.
TEST_F(SearchAndListsPathTest, TheAlertsListAgreesWithItsBadgeAfterAClickedAlert)
{
    ASSERT_TRUE(openSample());
    auto projects = fromStore<QVForm>(sample.projectsID);
    const auto due = addSavedField(projects, QStringLiteral("date_time"), QStringLiteral("Due"));
    const QString past = QStringLiteral("2020-01-06T09:00:00.000Z");
    ASSERT_TRUE(perform(C::viewMyForms));
    for (const int repeat : {1, 0}) {
        SCOPED_TRACE(repeat ? "repeating" : "once");
        {
            auto shed = fromStore<QVFormEntry>(sample.projectIDs[2]);
            shed->setValue(QVariantMap{{QStringLiteral("date"), past},
                                       {QStringLiteral("alert"), true},
                                       {QStringLiteral("repeat"), repeat}},
                           due);
            shed->setAlertCount(1);
            ASSERT_TRUE(shed->save());
        }
        sidebar()->oOutlineView()->expandAll();
        choose(sample.contactsID);
        app()->delegate()->didActivateNotification(
            {{QStringLiteral("QVFormEntryId"), sample.projectIDs[2]},
             {QStringLiteral("QVFormId"), sample.projectsID}});
        ASSERT_TRUE(waitFor([&] {
            const auto s = selection();
            return s && s->selectedFormEntry() &&
                   s->selectedFormEntry()->documentID() == sample.projectIDs[2];
        }));
        drain();
        EXPECT_EQ(listedIDs(), QStringList{sample.projectIDs[2]});

        choose(sample.contactsID);
        choose(QStringLiteral("-alerts-"));
        const QStringList expected = repeat ? QStringList{sample.projectIDs[2]} : QStringList();
        EXPECT_EQ(listedIDs(), expected);
        EXPECT_EQ(document->alertsCount(), expected.size());
        EXPECT_EQ(fromStore<QVFormEntry>(sample.projectIDs[2])->alertCount(), expected.size());
        EXPECT_EQ(window()->selectedFormSplitViewController()->recordCountText() ==
                      QStringLiteral("no records with alerts"),
                  expected.isEmpty());
    }
}

// With no row selected in the list and so no record shown, Print still prints the list.
TEST_F(SearchAndListsPathTest, PrintIsOfferedWithAnEmptyRowSelection)
{
    ASSERT_TRUE(openSample());
    choose(sample.contactsID);
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "single-column list" : "multi-column list");
        if (mode == 0)
            window()->selectSingleColumnListView();
        else
            window()->selectMultiColumnListView();
        drain();
        list()->presentation()->clearSelection();
        if (SGTableGrid* grid = list()->theTableGrid())
            grid->setSelectedRowIndexes({});
        drain();
        ASSERT_TRUE(selection());
        EXPECT_FALSE(selection()->selectedFormEntry());
        EXPECT_TRUE(selection()->hasSelectedRowIndexes());
        EXPECT_TRUE(validate(C::printRecord).enabled) << validate(C::printRecord).reason.toStdString();
        EXPECT_FALSE(validate(C::nextRecord).enabled);
    }
}

// A layout tab chosen by a click shows the record the list highlights, and the record
// navigator steps from it.
TEST_F(SearchAndListsPathTest, ALayoutTabReachedByAClickShowsTheHighlightedRecord)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "single-column list" : "multi-column list");
        choose(sample.contactsID);
        if (mode == 0)
            window()->selectSingleColumnListView();
        else
            window()->selectMultiColumnListView();
        drain();
        ASSERT_TRUE(showContactsLayoutTab(layout));
        ASSERT_TRUE(layoutPane());
        ASSERT_TRUE(selection() && selection()->selectedFormEntry());
        EXPECT_EQ(highlightedRecord(), selection()->selectedFormEntry()->documentID());
        ASSERT_TRUE(recordNavigator());
        EXPECT_TRUE(recordNavigator()->isEnabled());
        EXPECT_TRUE(validate(C::nextRecord).enabled) << validate(C::nextRecord).reason.toStdString();

        const QString before = selection()->selectedFormEntry()->documentID();
        ASSERT_TRUE(perform(C::nextRecord));
        ASSERT_TRUE(selection()->selectedFormEntry());
        EXPECT_NE(selection()->selectedFormEntry()->documentID(), before);
        EXPECT_EQ(highlightedRecord(), selection()->selectedFormEntry()->documentID());
        // Back to the default layout for the next mode.
        window()->selectedFormSplitViewController()->selectDefaultLayout();
        drain();
    }
}

// Over all forms in the multi-column list, a hit of a second form is drawn with that form's own
// cells (a check box, stars, a right-aligned number) and the header names that form's columns.
TEST_F(SearchAndListsPathTest, AnAllFormsHitOfASecondFormDrawsItsOwnCells)
{
    ASSERT_TRUE(openSample());
    // Contacts lists four columns, as many as Projects will.
    addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("text"), QStringLiteral("Notes"));
    auto projects = fromStore<QVForm>(sample.projectsID);
    const auto done = addSavedField(projects, QStringLiteral("check_mark"), QStringLiteral("Done"));
    const auto stars = addSavedField(projects, QStringLiteral("rating"), QStringLiteral("Stars"));
    const auto cost = addSavedField(projects, QStringLiteral("number"), QStringLiteral("Cost"));
    {
        auto roof = fromStore<QVFormEntry>(sample.projectIDs[0]);
        roof->setValue(true, done);
        roof->setValue(3, stars);
        roof->setValue(12, cost);
        ASSERT_TRUE(roof->save());
    }
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    drain();
    window()->searchField()->setText(QStringLiteral("ro")); // Bea of Rome, the Roof project
    emit window()->searchField()->returnPressed();
    drain();
    auto* all = qobject_cast<QPushButton*>(list()->searchAllButton());
    ASSERT_TRUE(all);
    all->click();
    drain();
    ASSERT_TRUE(list()->isSearchingAllForms());
    SGTableGrid* grid = list()->theTableGrid();
    ASSERT_TRUE(grid);
    const qsizetype roofRow = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), sample.projectIDs[0]);
    const qsizetype beaRow = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), sample.contactIDs[1]);
    ASSERT_TRUE(roofRow >= 0 && beaRow >= 0);
    grid->selectRow(roofRow, 0);
    drain();
    ASSERT_EQ(selection()->selectedForm()->documentID(), sample.projectsID);

    const auto columns = projects->fieldsForList(QStringLiteral("columns"), false, false);
    const auto columnOf = [&](const std::shared_ptr<QVField>& field) {
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns[i]->documentID() == field->documentID())
                return i;
        return qsizetype(-1);
    };
    ASSERT_GE(columnOf(cost), 0);
    ASSERT_LT(columnOf(cost), grid->numberOfColumns());
    EXPECT_TRUE(dynamic_cast<SGButtonCell*>(grid->_cellForColumn(columnOf(done), roofRow).get()));
    EXPECT_TRUE(dynamic_cast<SGLevelIndicatorCell*>(grid->_cellForColumn(columnOf(stars), roofRow).get()));
    EXPECT_EQ(grid->_cellForColumn(columnOf(cost), roofRow), list()->numberCell());
    // The Contacts hit has none of the Projects columns: plain empty text cells under them.
    for (qsizetype i = 0; i < grid->numberOfColumns(); ++i) {
        EXPECT_EQ(grid->_cellForColumn(i, beaRow), list()->textCell()) << i;
        EXPECT_TRUE(list()->objectValueForColumn(grid, i, beaRow).toString().isEmpty()) << i;
    }
    // The header names the columns of the form the selection moved to, by their own names.
    for (qsizetype i = 0; i < grid->numberOfColumns() && i < columns.size(); ++i)
        EXPECT_EQ(list()->headerStringForColumn(grid, i), columns[i]->name());
}

// "+" in a list of ten thousand records shows the new record highlighted and in view, in the
// one-column list and in the grid.
TEST_F(SearchAndListsPathTest, ANewRecordInATenThousandRecordListIsRevealed)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    // Sorted by creation, new records join at the end.
    contacts->setToOne(QStringLiteral("sortField1"), nullptr);
    ASSERT_TRUE(contacts->save());
    ASSERT_TRUE(addContacts(10000));
    qvWindow()->resize(1280, 720);
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "single-column list" : "multi-column list");
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (mode == 0)
            window()->selectSingleColumnListView();
        else
            window()->selectMultiColumnListView();
        waitFor([] { return false; }, 300);
        ASSERT_TRUE(perform(C::addRecord));
        waitFor([] { return false; }, 600);
        ASSERT_TRUE(selection() && selection()->selectedFormEntry());
        const QString added = selection()->selectedFormEntry()->documentID();
        EXPECT_EQ(highlightedRecord(), added);
        const qsizetype row = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), added);
        ASSERT_GE(row, 10000);
        const QRectF cell = list()->presentation()->frameOfCell(0, row);
        QWidget* shown = list()->presentation()->widget();
        EXPECT_TRUE(QRectF(shown->rect()).intersects(cell))
            << cell.top() << " in " << shown->height();
    }
}

// Last Record (Ctrl+End) in the multi-column list brings the last row wholly into the cells
// above the footer, inside the window as it opens.
TEST_F(SearchAndListsPathTest, LastRecordShowsTheLastRowWholeAboveTheFooter)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    for (int i = 0; i < 80; ++i) {
        auto record = factory->newModel<QVFormEntry>();
        record->setType(sample.contactsID);
        record->setForm(contacts);
        record->setValues({{sample.nameID, QStringLiteral("Zed %1").arg(i, 2, 10, QLatin1Char('0'))}});
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped with summaries" : "plain");
        contacts->setToOne(QStringLiteral("groupField"),
                           grouped ? contacts->fieldWithId(sample.cityID) : nullptr);
        ASSERT_TRUE(contacts->save());
        document->documentDefaults()->setBool(grouped, QStringLiteral("show-group-summaries-") +
                                                           sample.contactsID);
        choose(sample.projectsID);
        choose(sample.contactsID);
        window()->selectMultiColumnListView();
        waitFor([] { return false; }, 300);
        SGTableGrid* grid = list()->theTableGrid();
        ASSERT_TRUE(grid);
        list()->view()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(qvWindow(), Qt::Key_End, Qt::ControlModifier);
        waitFor([] { return false; }, 500);
        const auto& rows = list()->sortedFormEntries();
        qsizetype last = rows.size() - 1;
        while (last > 0 && !rows[last].isRecord())
            --last;
        ASSERT_EQ(grid->selectedRowIndexes().firstIndex(), last);
        const QRectF cells = grid->viewport()->geometry();
        // The last row, a closing summary row included, shows whole.
        const QRectF cell = grid->frameOfCellAtColumn(0, rows.size() - 1);
        EXPECT_TRUE(cells.contains(cell)) << cell.top() << "-" << cell.bottom() << " in "
                                          << cells.top() << "-" << cells.bottom();
        // The cells themselves are inside the window.
        const QRect inWindow(grid->viewport()->mapTo(qvWindow(), QPoint()), grid->viewport()->size());
        EXPECT_TRUE(qvWindow()->rect().contains(inWindow))
            << inWindow.bottom() << " in a window " << qvWindow()->height() << " high";
    }
}
