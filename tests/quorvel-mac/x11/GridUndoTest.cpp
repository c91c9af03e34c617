// Undo and Redo of cells typed into the record list's grid and a record's sub-grid, after the
// rows moved under them: the step goes back to the record and field that were edited, or says
// it can no longer be undone; it never writes into the record that now stands in that row.
// And the completion list over a cell being edited answers the keys a user presses.
#include "RealDisplayFixture.h"
#include "SubGridSupport.h"

#include "grid/SGAutoCompleteWindow.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridHeaderCell.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVTableView.h"

#include <QtCore/QJsonDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

class GridUndo : public RealDisplayFixture
{
protected:
    // The stored values of every record of `ids`, by identifier, as JSON text.
    std::string storedValues(const QStringList& ids) const
    {
        QVariantMap values;
        for (const QString& id : ids)
            values.insert(id, storedBody(id).value(QStringLiteral("values")).toMap());
        return QJsonDocument::fromVariant(values).toJson(QJsonDocument::Compact).toStdString();
    }
    // A click on the cell, then `text` typed in place of its value and ended by `end`. A click
    // on the cell already selected opens it for editing: its text is selected first.
    void typeInto(SGTableGrid* grid, qsizetype column, qsizetype row, const QString& text, int end = Qt::Key_Return)
    {
        input().click(grid, grid->frameOfCellAtColumn(column, row).center().toPoint());
        input().settle(150);
        if (grid->contentView()->isEditingText())
            input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(text);
        input().key(end);
        input().settle(200);
    }
    // The contacts' grid, Bea's name typed as "Bee" and her city as `city` ended by `end`;
    // null when her row is not shown. Her row in `row`.
    SGTableGrid* gridWithBeaTyped(const QString& city, int end, qsizetype* row)
    {
        SGTableGrid* grid = contactsGrid();
        *row = grid ? rowOf(sample.contactIDs[1]) : -1;
        if (*row < 0)
            return nullptr;
        typeInto(grid, 0, *row, QStringLiteral("Bee"), Qt::Key_Tab);
        typeInto(grid, 1, *row, city, end);
        return grid;
    }
    // The sort button of the column's header clicked, then `item` of its menu.
    bool sortBy(SGTableGrid* grid, qsizetype column, const QString& item)
    {
        const QRectF header = grid->headerRectOfColumn(column);
        bool chosen = false;
        input().clickThen(grid->mapToGlobal(SGTableGridHeaderCell::sortButtonRect(header).center().toPoint()), [&] {
            QMenu* menu = nullptr;
            waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000);
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (stripMnemonic(action->text()).compare(item, Qt::CaseInsensitive) == 0 && action->isEnabled()) {
                    input().click(menu, menu->actionGeometry(action).center());
                    chosen = true;
                    return;
                }
            input().key(Qt::Key_Escape);
        });
        input().settle(300);
        return chosen;
    }
    void undo() { input().key(Qt::Key_Z, Qt::ControlModifier), input().settle(250); }
    void redo() { input().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), input().settle(250); }
    // `ids` without `id`.
    static QStringList without(QStringList ids, const QString& id)
    {
        ids.removeAll(id);
        return ids;
    }
    bool toldGone() const
    {
        return alerts->messages().contains(u"The change can no longer be undone.");
    }
};

// Two cells of Bea typed, Bea deleted, two undos: Cy, now in Bea's row, and everyone else keep
// their values, and the user is told the change is gone with its record.
TEST_F(GridUndo, UndoAfterDeletingTheRecordLeavesEveryOtherRecordAlone)
{
    ASSERT_TRUE(openSampleWindow());
    qsizetype row = -1;
    SGTableGrid* grid = gridWithBeaTyped(QStringLiteral("Turin"), Qt::Key_Return, &row);
    ASSERT_TRUE(grid);
    const QString bea = sample.contactIDs[1];
    ASSERT_EQ(storedText(bea, sample.cityID), "Turin");
    ASSERT_EQ(storedText(bea, sample.nameID), "Bee");
    const QStringList others = without(sample.contactIDs, bea);
    const auto before = storedValues(others);

    input().click(grid, grid->frameOfCellAtColumn(2, row).center().toPoint());
    alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
    input().key(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !listedIDs().contains(bea); })) << "Bea is deleted";
    ASSERT_EQ(rowOf(sample.contactIDs[2]), row) << "Cy stands in Bea's row";

    undo();
    undo();
    EXPECT_EQ(storedValues(others), before) << "no other record changed";
    EXPECT_TRUE(toldGone()) << alerts->messages().join(u" | ").toStdString();
    EXPECT_FALSE(listedIDs().contains(bea)) << "the deleted record stays deleted";
    redo();
    EXPECT_EQ(storedValues(others), before) << "nor by redo";
}

// Bea's city typed, the list sorted by city so Bea moves from the second row to the last:
// undo puts back Bea's city, redo her new one, and no one else's changes.
TEST_F(GridUndo, UndoAfterSortingActsOnTheRecordThatWasEdited)
{
    ASSERT_TRUE(openSampleWindow());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    const QString bea = sample.contactIDs[1];
    const qsizetype row = rowOf(bea);
    ASSERT_GE(row, 0);
    const QStringList others = without(sample.contactIDs, bea);
    const auto before = storedValues(others);
    typeInto(grid, 1, row, QStringLiteral("Zurich"));
    ASSERT_EQ(storedText(bea, sample.cityID), "Zurich");
    ASSERT_TRUE(sortBy(grid, 1, QStringLiteral("Sort Ascending")));
    ASSERT_TRUE(waitFor([&] { return rowOf(bea) != row && listedIDs().value(row) != bea; })) << "Bea moved";

    undo();
    EXPECT_EQ(storedText(bea, sample.cityID), "Rome");
    EXPECT_EQ(storedValues(others), before);
    redo();
    EXPECT_EQ(storedText(bea, sample.cityID), "Zurich");
    EXPECT_EQ(storedValues(others), before);
    EXPECT_FALSE(toldGone());
}

// A record's table of tasks: a task renamed and the sub-grid sorted, undone; another task's
// hours typed and that task deleted, undone. Only the edited task changes back, and the gone
// one is told.
TEST_F(GridUndo, SubGridUndoFollowsItsRowAfterSortingAndDeleting)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto tasks = addSavedField(contacts, QStringLiteral("table"), QStringLiteral("Tasks"));
    auto task = subgrid::addColumn(tasks, QStringLiteral("text"), QStringLiteral("Task"), 120);
    auto hours = subgrid::addColumn(tasks, QStringLiteral("number"), QStringLiteral("Hours"), 120);
    ASSERT_TRUE(tasks->save());
    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    QStringList subIDs;
    for (const auto& [what, h] :
         QList<std::pair<QString, double>>{{"Sand", 1}, {"Varnish", 2}, {"Oil", 3}})
        subIDs.append(subgrid::addRow(tasks, ann, {{task, what}, {hours, h}})->documentID());
    choose(sample.projectsID);
    choose(sample.contactsID);
    TableFieldViewController* table = nullptr;
    const auto subGrid = [&]() -> SGTableGrid* {
        table = subgrid::shownSubGrid(window(), tasks);
        return table ? table->theTableGrid() : nullptr;
    };
    SGTableGrid* grid = nullptr;
    ASSERT_TRUE(waitFor([&] { return (grid = subGrid()) && grid->isVisible() && grid->numberOfRows() == 3; }))
        << "the record editor shows Ann's three tasks";
    const auto rowOfTask = [&](const QString& id) {
        for (qsizetype r = 0; r < grid->numberOfRows(); ++r)
            if (table->recordAtRow(r) && table->recordAtRow(r)->documentID() == id)
                return r;
        return qsizetype(-1);
    };
    const QString sand = subIDs[0];
    const auto othersThan = [&](const QString& id) {
        return without(subIDs + sample.contactIDs, id);
    };

    // The tasks show in the order they were made, though made within one tick of the clock.
    const auto shownTasks = [&] {
        QStringList shown;
        for (qsizetype r = 0; r < grid->numberOfRows(); ++r)
            shown.append(table->recordAtRow(r)
                             ? table->recordAtRow(r)->valueForField(task).toString()
                             : QString());
        return shown;
    };
    EXPECT_EQ(shownTasks(), QStringList({"Sand", "Varnish", "Oil"}));

    // Sand, first, becomes Wax; sorted by task, Wax goes last and Oil takes the first row.
    const qsizetype sandRow = rowOfTask(sand);
    ASSERT_EQ(sandRow, 0);
    auto before = storedValues(othersThan(sand));
    typeInto(grid, 0, sandRow, QStringLiteral("Wax"));
    ASSERT_EQ(storedText(sand, task->documentID()), "Wax");
    // Should the editor make its rows again after the edit (the sub-grid among them), the sort
    // is chosen in the sub-grid that stays.
    SGTableGrid* settled = nullptr;
    ASSERT_TRUE(waitFor([&] {
        grid = subGrid();
        input().settle(200);
        const bool same = grid && grid == subGrid() && grid == settled;
        settled = grid;
        return same;
    }));
    ASSERT_TRUE(sortBy(grid, 0, QStringLiteral("Sort Ascending")));
    ASSERT_TRUE(waitFor([&] {
        return (grid = subGrid()) && shownTasks() == QStringList{"Oil", "Varnish", "Wax"};
    })) << "sorted by task: "
        << shownTasks().join(u", ").toStdString();
    undo();
    EXPECT_EQ(storedText(sand, task->documentID()), "Sand");
    EXPECT_EQ(storedValues(othersThan(sand)), before);

    // Varnish's hours typed, then Varnish deleted with the sub-grid's button.
    const QString varnish = subIDs[1];
    ASSERT_TRUE((grid = subGrid()));
    const qsizetype varnishRow = rowOfTask(varnish);
    ASSERT_GE(varnishRow, 0);
    typeInto(grid, 1, varnishRow, QStringLiteral("9"));
    ASSERT_EQ(storedBody(varnish).value(QStringLiteral("values")).toMap().value(hours->documentID()).toDouble(), 9.0);
    before = storedValues(othersThan(varnish));
    input().click(grid, grid->frameOfCellAtColumn(0, varnishRow).center().toPoint());
    input().settle(150);
    ASSERT_TRUE(table->deleteButton() && table->deleteButton()->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
    input().click(table->deleteButton());
    ASSERT_TRUE(waitFor([&] { return (grid = subGrid()) && grid->numberOfRows() == 2; })) << "Varnish is deleted";
    undo();
    EXPECT_EQ(storedValues(othersThan(varnish)), before) << "no other record changed";
    EXPECT_TRUE(toldGone()) << alerts->messages().join(u" | ").toStdString();
}

// The completion list over a cell being typed into: the arrows move in it, Return chooses,
// Escape closes it and a second Escape ends the editing.
TEST_F(GridUndo, TheCompletionListAnswersArrowsReturnAndEscape)
{
    ASSERT_TRUE(openSampleWindow());
    auto city = fromStore<QVField>(sample.cityID);
    city->setValueForKey(QStringLiteral("useAutoComplete"), true);
    ASSERT_TRUE(city->save());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    SGTableGridContentView* cells = grid->contentView();
    const QString bea = sample.contactIDs[1];
    const qsizetype row = rowOf(bea);
    ASSERT_GE(row, 0);
    const auto editor = [&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
    const auto listShown = [&] { return cells->autoCompleteWindow() && cells->autoCompleteWindow()->isVisible(); };

    // "L" offers Lima; Down puts it in the cell, Return chooses it, a second Return stores it.
    input().click(grid, grid->frameOfCellAtColumn(1, row).center().toPoint());
    input().settle(150);
    input().type(QStringLiteral("l"));
    ASSERT_TRUE(waitFor(listShown)) << "the completion list opens";
    input().key(Qt::Key_Down);
    input().settle(100);
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->text(), "Lima") << "Down moves in the list";
    input().key(Qt::Key_Return);
    input().settle(100);
    EXPECT_FALSE(listShown()) << "Return closes the list";
    EXPECT_TRUE(cells->isEditingText()) << "and the cell is still being edited";
    input().key(Qt::Key_Return);
    input().settle(200);
    EXPECT_EQ(storedText(bea, sample.cityID), "Lima");

    // "O" offers Oslo; Escape closes the list and keeps editing; a second Escape ends it.
    input().click(grid, grid->frameOfCellAtColumn(1, row).center().toPoint());
    input().settle(150);
    input().type(QStringLiteral("O"));
    ASSERT_TRUE(waitFor(listShown)) << "the completion list opens";
    input().key(Qt::Key_Escape);
    input().settle(100);
    EXPECT_FALSE(listShown()) << "Escape closes the list";
    EXPECT_TRUE(cells->isEditingText()) << "and the cell is still being edited";
    input().key(Qt::Key_Escape);
    input().settle(150);
    EXPECT_FALSE(cells->isEditingText()) << "a second Escape ends the editing";
    EXPECT_FALSE(listShown());
    // Like every end of an edit, it keeps what was typed: no typed key is lost.
    EXPECT_EQ(storedText(bea, sample.cityID), "O");
}

// A record's table of tasks wider than its sub-grid, scrolled to its date column; the date
// popover opened from the cell and closed by Escape, by Return or Escape after a day clicked in its
// calendar and by Return alone. The editor stays where it was and the sub-grid keeps its
// columns in view and its chosen cell.
TEST_F(GridUndo, TheSubGridStaysInPlaceWhenItsDatePopoverCloses)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    // Rows enough above the table for the editor to scroll to it.
    for (int i = 1; i <= 16; ++i)
        addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Line %1").arg(i));
    auto tasks = addSavedField(contacts, QStringLiteral("table"), QStringLiteral("Tasks"));
    QList<std::shared_ptr<QVField>> columns;
    for (const char* name : {"Task", "Who", "Where", "Tools", "Notes", "Cost", "Due"})
        columns.append(subgrid::addColumn(
            tasks, qstrcmp(name, "Due") == 0 ? QStringLiteral("date") : QStringLiteral("text"),
            QString::fromLatin1(name), 160));
    ASSERT_TRUE(tasks->save());
    subgrid::addRow(tasks, fromStore<QVFormEntry>(sample.contactIDs[0]),
                    {{columns[0], QStringLiteral("Varnish")},
                     {columns.last(), QDateTime(QDate(2026, 3, 1), QTime(12, 0))}});
    choose(sample.projectsID);
    choose(sample.contactsID);
    const auto subGrid = [&]() -> SGTableGrid* {
        auto* controller = subgrid::shownSubGrid(window(), tasks);
        return controller ? controller->theTableGrid() : nullptr;
    };
    SGTableGrid* grid = nullptr;
    // The editor scrolled to its end by the wheel.
    RecordEditViewController* editor = nullptr;
    ASSERT_TRUE(waitFor([&] {
        editor = RecordEditViewController::editorForWindow(window());
        return editor && editor->tableView() && editor->tableView()->verticalScrollBar()->maximum() > 0;
    })) << "the editor scrolls";
    QScrollBar* bar = editor->tableView()->verticalScrollBar();
    for (int i = 0; i < 10 && bar->value() < bar->maximum(); ++i)
        input().wheel(editor->tableView()->viewport()->mapToGlobal(QPoint(40, 40)), 5);
    input().settle(300);
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(waitFor([&] { return (grid = subGrid()) && grid->isVisible() && grid->numberOfRows() == 1; }));
    // The date column chosen as a user does: the second cell clicked, then Right to the last.
    input().click(grid, grid->frameOfCellAtColumn(1, 0).center().toPoint());
    for (qsizetype i = 2; i < grid->numberOfColumns(); ++i)
        input().key(Qt::Key_Right);
    input().settle(300);
    const qsizetype due = grid->numberOfColumns() - 1;
    ASSERT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(due));
    ASSERT_GT(grid->contentOffset().x(), 0) << "the sub-grid scrolled to its date column";
    const QPointF offset = grid->contentOffset();
    const QPoint place = grid->mapToGlobal(QPoint(0, 0));

    for (const char* way : {"Escape", "a day clicked, then Return", "a day clicked, then Escape", "Return alone"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE((grid = subGrid()));
        input().click(
            grid,
            SGTableGridCell::accessoryRect(grid->frameOfCellAtColumn(due, 0)).center().toPoint());
        QWidget* popover = nullptr;
        ASSERT_TRUE(waitFor([&] {
            popover = QApplication::activePopupWidget();
            return popover && popover->objectName() == u"datePopover";
        })) << "the date popover opens";
        if (qstrcmp(way, "Escape") == 0) {
            input().key(Qt::Key_Escape);
        } else if (qstrcmp(way, "Return alone") == 0) {
            input().key(Qt::Key_Return);
        } else {
            auto* days =
                popover->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            ASSERT_TRUE(days && days->isVisible()) << "the popover shows a calendar";
            // The third week's middle day, away from the day already chosen.
            const QModelIndex day = days->model()->index(3, 4);
            input().click(days->viewport(), days->visualRect(day).center());
            input().settle(200);
            input().key(qstrcmp(way, "a day clicked, then Escape") == 0 ? Qt::Key_Escape : Qt::Key_Return);
        }
        ASSERT_TRUE(waitFor([&] { return !QApplication::activePopupWidget(); }))
            << "the popover closed";
        input().settle(500);
        ASSERT_TRUE((grid = subGrid()));
        EXPECT_EQ(grid->mapToGlobal(QPoint(0, 0)), place) << "the editor did not move";
        EXPECT_EQ(grid->contentOffset(), offset) << "the sub-grid kept its columns in view";
        EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(0))
            << "the date cell is still the chosen one";
        EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(due));
    }
}

// Bea's city typed in the grid, then typed again in the record editor beside it: Undo finds
// the field holding the editor's value, not the grid step's, says the change can no longer be
// undone and changes nothing; Redo neither. The steps before it still act.
TEST_F(GridUndo, UndoAfterALaterEditorEditChangesNothingAndSaysSo)
{
    ASSERT_TRUE(openSampleWindow());
    qsizetype row = -1;
    SGTableGrid* grid = gridWithBeaTyped(QStringLiteral("G1"), Qt::Key_Tab, &row);
    ASSERT_TRUE(grid);
    const QString bea = sample.contactIDs[1];
    ASSERT_EQ(storedText(bea, sample.cityID), "G1");
    ASSERT_EQ(storedText(bea, sample.nameID), "Bee");
    const QStringList others = without(sample.contactIDs, bea);
    const auto before = storedValues(others);

    // The record editor beside the grid shows Bea; her city typed there.
    ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() && selection()->selectedFormEntry()->documentID() == bea; }));
    QLineEdit* city = nullptr;
    const auto editable = [&] { return (city = editorField(QStringLiteral("City"))) && city->isEnabled() && !city->isReadOnly(); };
    if (!editable()) {
        input().key(Qt::Key_Return, Qt::ControlModifier); // Edit Record
        ASSERT_TRUE(waitFor(editable)) << "Edit Record enables the rows";
    }
    input().click(city);
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("E2"));
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return storedText(bea, sample.cityID) == "E2"; })) << "the editor stored E2";
    // Undo is the window's once the keyboard is out of the text fields: a click on Bea's name
    // (a cell not chosen, so it does not open for typing) gives it to the grid.
    ASSERT_NE(grid->selectedColumnIndexes(), qv::IndexSet(0));
    input().click(grid, grid->frameOfCellAtColumn(0, row).center().toPoint());
    input().settle(200);

    alerts->clear();
    undo();
    EXPECT_EQ(storedText(bea, sample.cityID), "E2") << "the editor's edit stays";
    EXPECT_TRUE(toldGone()) << alerts->messages().join(u" | ").toStdString();
    EXPECT_EQ(storedValues(others), before);
    alerts->clear();
    redo();
    EXPECT_EQ(storedText(bea, sample.cityID), "E2") << "nor does Redo change it";
    EXPECT_TRUE(alerts->messages().contains(u"The change can no longer be redone."))
        << alerts->messages().join(u" | ").toStdString();

    // The name's step, older and not changed since, still acts.
    undo();
    undo();
    EXPECT_EQ(storedText(bea, sample.nameID), "Bea");
    EXPECT_EQ(storedText(bea, sample.cityID), "E2");
    EXPECT_EQ(storedValues(others), before);
}
