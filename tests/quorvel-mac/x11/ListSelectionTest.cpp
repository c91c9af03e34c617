// The record list as a user meets it on a real display: a grouped selection made by clicks, a
// record added by "+" in a long list, and a hit of a second form in an all-forms search.
#include "RealDisplayFixture.h"

#include "grid/SGButtonCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "recordlist/FormEntryListPresentation.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// The point of the cell at `column` and `row` of the grid, in global coordinates.
QPoint cellCentre(SGTableGrid* grid, qsizetype column, qsizetype row)
{
    return grid->mapToGlobal(grid->frameOfCellAtColumn(column, row).center().toPoint());
}

} // namespace

// Three records of a grouped list chosen by a click and Shift+Down across a section title are
// three records selected.
TEST_F(RealDisplayFixture, AGroupedSelectionByClicksCountsItsRecords)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    contacts->setToOne(QStringLiteral("groupField"), contacts->fieldWithId(sample.cityID));
    ASSERT_TRUE(contacts->save());
    choose(sample.projectsID);
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    input().settle(300);
    SGTableGrid* grid = list()->theTableGrid();
    ASSERT_TRUE(grid && grid->isVisible());
    // Lima: Eve; Oslo: Ann, Cy, Dan, Fay. Eve to Cy spans the Oslo title.
    const auto& rows = list()->sortedFormEntries();
    const qsizetype eve = FormEntryRowList::indexOfRecord(rows, sample.contactIDs[4]);
    const qsizetype cy = FormEntryRowList::indexOfRecord(rows, sample.contactIDs[2]);
    ASSERT_TRUE(eve >= 0 && cy > eve + 2);
    input().click(cellCentre(grid, 0, eve));
    input().settle(200);
    input().key(Qt::Key_Down, Qt::ShiftModifier);
    input().key(Qt::Key_Down, Qt::ShiftModifier);
    input().settle(300);
    ASSERT_TRUE(grid->selectedRowIndexes().contains(cy) && grid->selectedRowIndexes().contains(eve));
    EXPECT_EQ(window()->selectedFormSplitViewController()->recordCountText().toStdString(),
              "3 records selected");
}

// "+" clicked under a one-column list of ten thousand records shows the new record highlighted
// and in view.
TEST_F(RealDisplayFixture, ANewRecordInATenThousandRecordListIsRevealed)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    // Sorted by creation, new records join at the end.
    contacts->setToOne(QStringLiteral("sortField1"), nullptr);
    ASSERT_TRUE(contacts->save());
    ASSERT_TRUE(addContacts(10000));
    choose(sample.projectsID);
    choose(sample.contactsID);
    window()->selectSingleColumnListView();
    input().settle(300);
    auto* add = list()->view()->findChild<QPushButton*>(QStringLiteral("addButton"));
    ASSERT_TRUE(add && add->isVisible());
    input().click(add);
    input().settle(800);
    ASSERT_TRUE(selection() && selection()->selectedFormEntry());
    const QString added = selection()->selectedFormEntry()->documentID();
    const qsizetype row = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), added);
    ASSERT_GE(row, 10000);
    EXPECT_EQ(list()->presentation()->selectedRows(), qv::IndexSet(row));
    const QRectF cell = list()->presentation()->frameOfCell(0, row);
    QWidget* shown = list()->presentation()->widget();
    EXPECT_TRUE(QRectF(shown->rect()).contains(cell)) << cell.top() << "-" << cell.bottom()
                                                      << " in " << shown->height();
}

// A grid of sixty thousand records opens on its first page and reads the rest in slices while
// the window goes on: the grid grows at its end over several turns of the event loop, the
// wheel scrolls it meanwhile, and it ends holding every record, still where the wheel left it.
TEST_F(RealDisplayFixture, ALongGridScrollsWhileItsRestIsRead)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    contacts->setToOne(QStringLiteral("sortField1"), nullptr);
    ASSERT_TRUE(contacts->save());
    const int count = 60000;
    ASSERT_TRUE(addContacts(count));
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    input().settle(300);
    choose(sample.projectsID);

    // The contacts grid's row counts as the event loop turns, from the choice on.
    QList<qsizetype> counts;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        auto* shown = list();
        const auto form = shown && shown->selection() ? shown->selection()->selectedForm() : nullptr;
        if (!form || form->documentID() != sample.contactsID || !shown->theTableGrid())
            return;
        const qsizetype rows = shown->theTableGrid()->numberOfRows();
        if (counts.isEmpty() || counts.last() != rows)
            counts.append(rows);
    });
    turn.start();
    choose(sample.contactsID);
    SGTableGrid* grid = list()->theTableGrid();
    ASSERT_TRUE(grid && grid->isVisible());
    input().wheel(grid->mapToGlobal(grid->rect().center()), 10);
    EXPECT_TRUE(waitFor([&] { return !list()->isRestOfRecordsPending(); }, 30000));
    input().settle(200);
    turn.stop();

    const qsizetype all = list()->sortedFormEntries().size();
    EXPECT_GE(list()->recordsWithoutSections().size(), count);
    EXPECT_EQ(grid->numberOfRows(), all);
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.last(), all);
    EXPECT_GE(counts.size(), 3) << "the grid did not grow in steps: " << counts.size();
    EXPECT_TRUE(std::is_sorted(counts.cbegin(), counts.cend()));
    EXPECT_GT(grid->verticalScrollBar()->value(), 0);
}

// An all-forms search in the multi-column list: the hit of the second form, clicked, is drawn
// with its own form's cells.
TEST_F(RealDisplayFixture, AnAllFormsHitOfASecondFormDrawsItsOwnCells)
{
    ASSERT_TRUE(openSampleWindow());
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
    choose(sample.projectsID);
    choose(sample.contactsID);
    window()->selectMultiColumnListView();
    input().settle(300);
    QLineEdit* search = window()->searchField();
    input().click(search);
    input().type(QStringLiteral("ro")); // Bea of Rome, the Roof project
    input().key(Qt::Key_Return);
    input().settle(300);
    // The scope bar's "All Forms".
    QToolButton* all = window()->selectedFormSplitViewController()->workspaceSearch()->allFormsButton();
    ASSERT_TRUE(waitFor([&] { return all && all->isVisible(); }));
    input().click(all);
    input().settle(300);
    ASSERT_TRUE(list()->isSearchingAllForms());
    SGTableGrid* grid = list()->theTableGrid();
    const qsizetype roofRow = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), sample.projectIDs[0]);
    ASSERT_GE(roofRow, 0);
    input().click(cellCentre(grid, 0, roofRow));
    input().settle(300);
    ASSERT_TRUE(selection()->selectedForm());
    EXPECT_EQ(selection()->selectedForm()->documentID(), sample.projectsID);
    const auto columns = projects->fieldsForList(QStringLiteral("columns"), false, false);
    ASSERT_GE(grid->numberOfColumns(), 4);
    ASSERT_EQ(columns.size(), 4);
    EXPECT_TRUE(dynamic_cast<SGButtonCell*>(grid->_cellForColumn(1, roofRow).get())) << "Done";
    EXPECT_TRUE(dynamic_cast<SGLevelIndicatorCell*>(grid->_cellForColumn(2, roofRow).get())) << "Stars";
    EXPECT_EQ(grid->_cellForColumn(3, roofRow), list()->numberCell()) << "Cost";
    for (qsizetype i = 0; i < columns.size(); ++i)
        EXPECT_EQ(list()->headerStringForColumn(grid, i).toStdString(), columns[i]->name().toStdString());
}
