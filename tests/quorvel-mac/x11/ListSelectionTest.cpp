// The record list as a user meets it on a real display: a grouped selection made by clicks, a
// record moved to another section by an edit, records added at the end of long lists, and the
// hits of two forms in an all-forms search.
#include "RealDisplayFixture.h"

#include "grid/SGButtonCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGTableGridContentView.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "recordlist/FormEntryListPresentation.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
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

class ListRows : public RealDisplayFixture
{
protected:
    // The contacts' grid searched for "ro" (Bea of Rome, the Roof project) in all forms, by the
    // search field and the scope bar's "All Forms"; nullptr where the scope bar never shows.
    SGTableGrid* gridOfAllFormsSearchingRo()
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        window()->selectMultiColumnListView();
        input().settle(300);
        input().click(window()->searchField());
        input().type(QStringLiteral("ro"));
        input().key(Qt::Key_Return);
        input().settle(300);
        QToolButton* all =
            window()->selectedFormSplitViewController()->workspaceSearch()->allFormsButton();
        if (!waitFor([&] { return all && all->isVisible(); }))
            return nullptr;
        input().click(all);
        input().settle(300);
        return list()->theTableGrid();
    }

    // The sample's contacts in the grid, in a section of each city: grouped by City in the form
    // inspector's "Group by:" pop-up, as a user groups a form.
    SGTableGrid* contactsGridInSectionsByCity()
    {
        if (!openSampleWindow())
            return nullptr;
        choose(sample.contactsID);
        QToolButton* inspector = window()->formInspectorButton();
        input().click(inspector);
        QComboBox* groupBy = nullptr;
        if (!waitFor([&] {
                groupBy = qvWindow()->findChild<QComboBox*>(QStringLiteral("groupFieldPopup"));
                return inspector->isChecked() && groupBy && groupBy->isVisible() &&
                       groupBy->isEnabled() && groupBy->findText(QStringLiteral("City")) >= 0;
            }))
            return nullptr;
        input().click(groupBy);
        QAbstractItemView* choices = groupBy->view();
        if (!waitFor([&] { return choices->isVisible(); }))
            return nullptr;
        const QModelIndex city = choices->model()->index(groupBy->findText(QStringLiteral("City")), 0);
        input().click(choices->viewport()->mapToGlobal(choices->visualRect(city).center()));
        const auto contacts = fromStore<QVForm>(sample.contactsID);
        if (!waitFor([&] {
                const auto group = contacts->groupField();
                return group && group->documentID() == sample.cityID;
            }))
            return nullptr;
        input().click(inspector);
        waitFor([&] { return !inspector->isChecked(); });
        choose(sample.projectsID);
        choose(sample.contactsID);
        window()->selectMultiColumnListView();
        input().settle(300);
        SGTableGrid* grid = list()->theTableGrid();
        return grid && grid->isVisible() ? grid : nullptr;
    }
};

// Three records of a grouped list chosen by a click and Shift+Down across a section title are
// three records selected.
TEST_F(ListRows, AGroupedSelectionByClicksCountsItsRecords)
{
    SGTableGrid* grid = contactsGridInSectionsByCity();
    ASSERT_TRUE(grid);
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

// A city typed into the grid that moves its record to another section moves the row there at
// once, the record still selected and in view: no title of a second "Lima" amid "Oslo".
TEST_F(ListRows, ARecordWhoseCityChangesJoinsItsNewSectionAtOnce)
{
    SGTableGrid* grid = contactsGridInSectionsByCity();
    ASSERT_TRUE(grid);
    qsizetype city = -1;
    for (qsizetype c = 0; c < grid->numberOfColumns(); ++c)
        if (list()->headerStringForColumn(grid, c) == QStringLiteral("City"))
            city = c;
    ASSERT_GE(city, 0);
    // Lima: Eve; Oslo: Ann, Cy, Dan, Fay; Rome: Bea. Fay moves to Lima.
    const QString fay = sample.contactIDs[5];
    const qsizetype before = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), fay);
    ASSERT_GE(before, 0);
    const QPoint cell = grid->frameOfCellAtColumn(city, before).center().toPoint();
    input().click(grid, cell);
    input().settle(150);
    input().click(grid, cell);
    input().settle(150);
    if (grid->contentView()->isEditingText())
        input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("Lima"));
    input().key(Qt::Key_Tab);
    input().settle(400);

    EXPECT_EQ(storedBody(fay).value(QStringLiteral("values")).toMap().value(sample.cityID).toString(),
              QStringLiteral("Lima"));
    const auto& rows = list()->sortedFormEntries();
    QStringList titles;
    qsizetype osloTitle = -1;
    for (qsizetype r = 0; r < rows.size(); ++r)
        if (rows[r].isSectionTitle()) {
            titles.append(rows[r].text);
            if (rows[r].text == QStringLiteral("Oslo"))
                osloTitle = r;
        }
    EXPECT_EQ(titles.join(QStringLiteral(", ")).toStdString(), "Lima, Oslo, Rome");
    const qsizetype after = FormEntryRowList::indexOfRecord(rows, fay);
    ASSERT_GE(after, 0);
    EXPECT_LT(after, osloTitle);
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(after));
    ASSERT_TRUE(selection() && selection()->selectedFormEntry());
    EXPECT_EQ(selection()->selectedFormEntry()->documentID(), fay);
    EXPECT_TRUE(QRectF(grid->viewport()->geometry()).contains(grid->frameOfCellAtColumn(0, after)));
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
TEST_F(ListRows, AnAllFormsHitOfASecondFormDrawsItsOwnCells)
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
    SGTableGrid* grid = gridOfAllFormsSearchingRo();
    ASSERT_TRUE(grid && list()->isSearchingAllForms());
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

// New Record at the end of a list of sixty thousand records (a user imports them) reveals the
// whole new row, in the grid and in the one-column list: not under the column headers, not
// under the footer's totals or the calculation bar.
TEST_F(RealDisplayFixture, ANewRecordAtTheEndOfASixtyThousandRecordListIsWhollyShown)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    // Sorted by creation, new records join at the end.
    contacts->setToOne(QStringLiteral("sortField1"), nullptr);
    ASSERT_TRUE(contacts->save());
    ASSERT_TRUE(addContacts(60000));
    for (const bool grid : {true, false}) {
        const char* mode = grid ? "grid" : "one-column list";
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (grid)
            window()->selectMultiColumnListView();
        else
            window()->selectSingleColumnListView();
        input().settle(300);
        ASSERT_TRUE(waitFor([&] { return !list()->isRestOfRecordsPending(); }, 30000)) << mode;
        // The widget whose coordinates the row frames are in, and where its rows are seen: the
        // grid's cell area between its headers and its footer, the one-column list's rows area.
        QAbstractScrollArea* shown = list()->theTableGrid();
        if (!shown) {
            QWidget* outer = list()->presentation()->widget();
            shown = qobject_cast<QAbstractItemView*>(outer);
            if (!shown && outer)
                shown = outer->findChild<QAbstractItemView*>();
        }
        ASSERT_TRUE(shown && shown->isVisible()) << mode;
        input().click(shown->mapToGlobal(list()->presentation()->frameOfCell(0, 1).center().toPoint()));
        input().settle(200);
        for (int i = 0; i < 2; ++i) {
            input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
            input().settle(800);
            ASSERT_TRUE(selection() && selection()->selectedFormEntry());
            const QString added = selection()->selectedFormEntry()->documentID();
            const qsizetype row = FormEntryRowList::indexOfRecord(list()->sortedFormEntries(), added);
            ASSERT_GE(row, 60000) << mode;
            EXPECT_EQ(list()->presentation()->selectedRows(), qv::IndexSet(row)) << mode;
            const QRectF cell = list()->presentation()->frameOfCell(0, row);
            QRect cells = shown->viewport()->geometry();
            EXPECT_TRUE(QRectF(cells).contains(cell))
                << mode << ", new record " << i + 1 << ": row " << cell.top() << "-"
                << cell.bottom() << " in " << cells.top() << "-" << cells.bottom();
            // Still so once the window has settled: nothing that comes later hides it.
            input().settle(600);
            const QRectF later = list()->presentation()->frameOfCell(0, row);
            cells = shown->viewport()->geometry();
            EXPECT_TRUE(QRectF(cells).contains(later)) << mode << ", later: row " << later.top()
                                                       << "-" << later.bottom();
        }
    }
}

// An all-forms search in the multi-column list shows each hit under its form's name; a hit of a
// form other than the one whose columns head the grid leaves those columns empty instead of
// showing its own values under titles that are not theirs. Checked before and after a click
// moves the headers to the second form.
TEST_F(ListRows, AnAllFormsHitOfAnotherFormIsNotDrawnUnderThisFormsHeaders)
{
    ASSERT_TRUE(openSampleWindow());
    auto projects = fromStore<QVForm>(sample.projectsID);
    const auto done = addSavedField(projects, QStringLiteral("check_mark"), QStringLiteral("Done"));
    {
        auto roof = fromStore<QVFormEntry>(sample.projectIDs[0]);
        roof->setValue(true, done);
        ASSERT_TRUE(roof->save());
    }
    SGTableGrid* grid = gridOfAllFormsSearchingRo();
    ASSERT_TRUE(grid && list()->isSearchingAllForms());
    const auto& rows = list()->sortedFormEntries();
    const qsizetype roofRow = FormEntryRowList::indexOfRecord(rows, sample.projectIDs[0]);
    const qsizetype beaRow = FormEntryRowList::indexOfRecord(rows, sample.contactIDs[1]);
    ASSERT_GE(roofRow, 1);
    ASSERT_GE(beaRow, 1);
    EXPECT_TRUE(rows[roofRow - 1].isSectionTitle() && rows[roofRow - 1].text == QStringLiteral("Projects"));
    EXPECT_TRUE(rows[beaRow - 1].isSectionTitle() && rows[beaRow - 1].text == QStringLiteral("Contacts"));

    // Each row of the grid: what it draws in every column when its form heads the grid, and
    // that it draws nothing, in plain text cells, when another form does.
    const auto checkRows = [&](const QString& headingForm, const char* when) {
        ASSERT_TRUE(selection()->selectedForm());
        ASSERT_EQ(selection()->selectedForm()->documentID(), headingForm) << when;
        for (const auto& [row, form, first] :
             {std::tuple{roofRow, sample.projectsID, QStringLiteral("Roof")},
              std::tuple{beaRow, sample.contactsID, QStringLiteral("Bea")}}) {
            if (form == headingForm) {
                EXPECT_EQ(list()->objectValueForColumn(grid, 0, row).toString(), first) << when;
                continue;
            }
            for (qsizetype c = 0; c < grid->numberOfColumns(); ++c) {
                const QVariant value = list()->objectValueForColumn(grid, c, row);
                EXPECT_TRUE(!value.isValid() || value.toString().isEmpty())
                    << when << ": " << first.toStdString() << " column " << c << " shows "
                    << value.toString().toStdString() << " under "
                    << list()->headerStringForColumn(grid, c).toStdString();
                EXPECT_FALSE(dynamic_cast<SGButtonCell*>(grid->_cellForColumn(c, row).get()))
                    << when << ": " << first.toStdString() << " column " << c;
            }
        }
    };
    checkRows(selection()->selectedForm() ? selection()->selectedForm()->documentID() : QString(),
              "after the search");
    input().click(cellCentre(grid, 0, roofRow));
    input().settle(300);
    checkRows(sample.projectsID, "after Roof is clicked");
    input().click(cellCentre(grid, 0, beaRow));
    input().settle(300);
    checkRows(sample.contactsID, "after Bea is clicked");
}
