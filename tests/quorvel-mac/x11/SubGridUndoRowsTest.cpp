// Undo and Redo of a cell typed into a record's sub-grid after the record editor made its rows
// again (another record shown, the view switched and back): the step still writes into the
// sub-record and sub-field that were edited, and says so when that sub-record is gone.
#include "RealDisplayFixture.h"
#include "SubGridSupport.h"

#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "recordlist/FormEntryListPresentation.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

class SubGridUndoRows : public RealDisplayFixture
{
protected:
    // Ann has the tasks Sand and Varnish, Bea has Oil, in a table of Task and Hours columns;
    // the contacts are shown with Ann's sub-grid.
    void SetUp() override
    {
        RealDisplayFixture::SetUp();
        ASSERT_TRUE(openSampleWindow());
        auto contacts = fromStore<QVForm>(sample.contactsID);
        tasks = addSavedField(contacts, QStringLiteral("table"), QStringLiteral("Tasks"));
        task = subgrid::addColumn(tasks, QStringLiteral("text"), QStringLiteral("Task"), 120);
        hours = subgrid::addColumn(tasks, QStringLiteral("number"), QStringLiteral("Hours"), 120);
        ASSERT_TRUE(tasks->save());
        auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
        auto bea = fromStore<QVFormEntry>(sample.contactIDs[1]);
        sand =
            subgrid::addRow(tasks, ann, {{task, QStringLiteral("Sand")}, {hours, 1}})->documentID();
        varnish = subgrid::addRow(tasks, ann, {{task, QStringLiteral("Varnish")}, {hours, 2}})
                      ->documentID();
        oil =
            subgrid::addRow(tasks, bea, {{task, QStringLiteral("Oil")}, {hours, 3}})->documentID();
        choose(sample.projectsID);
        choose(sample.contactsID);
        ASSERT_TRUE(showsTasks(2)) << "the record editor shows Ann's two tasks";
    }

    SGTableGrid* subGrid() const
    {
        auto* controller = subgrid::shownSubGrid(window(), tasks);
        return controller ? controller->theTableGrid() : nullptr;
    }
    // Waits until the shown sub-grid is on screen with `rows` rows and stays the same grid.
    bool showsTasks(qsizetype rows)
    {
        SGTableGrid* settled = nullptr;
        return waitFor([&] {
            SGTableGrid* grid = subGrid();
            input().settle(150);
            const bool same = grid && grid->isVisible() && grid->numberOfRows() == rows &&
                              grid == subGrid() && grid == settled;
            settled = grid;
            return same;
        });
    }
    qsizetype rowOfTask(const QString& id) const
    {
        auto* controller = subgrid::shownSubGrid(window(), tasks);
        for (qsizetype r = 0; controller && r < controller->theTableGrid()->numberOfRows(); ++r)
            if (controller->recordAtRow(r) && controller->recordAtRow(r)->documentID() == id)
                return r;
        return -1;
    }
    // A click on the cell, then `text` typed in place of its value and ended by Return.
    void typeInto(SGTableGrid* grid, qsizetype column, qsizetype row, const QString& text)
    {
        input().click(grid, grid->frameOfCellAtColumn(column, row).center().toPoint());
        input().settle(150);
        if (grid->contentView()->isEditingText())
            input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(text);
        input().key(Qt::Key_Return);
        input().settle(250);
    }
    // A click on the contact's row of the record list, as a user shows another record.
    void showContact(const QString& id)
    {
        FormEntryListPresentation* shown = list()->presentation();
        ASSERT_TRUE(shown && shown->widget() && shown->widget()->isVisible());
        const QRectF cell = shown->frameOfCell(0, rowOf(id));
        input().click(shown->widget(), QPoint(int(cell.left()) + 12, int(cell.center().y())));
        ASSERT_TRUE(waitFor([&] {
            return selection()->selectedFormEntry() &&
                   selection()->selectedFormEntry()->documentID() == id;
        }));
        input().settle(300);
    }
    // The stored values of every sub-record and contact but `except`, as JSON text.
    std::string othersStored(const QString& except) const
    {
        QVariantMap values;
        for (const QString& id : QStringList{sand, varnish, oil} + sample.contactIDs)
            if (id != except)
                values.insert(id, storedBody(id).value(QStringLiteral("values")).toMap());
        return QJsonDocument::fromVariant(values).toJson(QJsonDocument::Compact).toStdString();
    }
    void undo() { input().key(Qt::Key_Z, Qt::ControlModifier), input().settle(300); }
    void redo()
    {
        input().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), input().settle(300);
    }
    bool toldGone() const
    {
        return alerts->messages().contains(u"The change can no longer be undone.");
    }

    std::shared_ptr<QVField> tasks;
    std::shared_ptr<QVField> task;
    std::shared_ptr<QVField> hours;
    QString sand;
    QString varnish;
    QString oil;
};

// Sand renamed Wax in Ann's sub-grid; the editor's rows made again, by Bea shown or by the
// grid view and back. Undo gives Sand its name back, Redo Wax again, and nothing else changes.
TEST_F(SubGridUndoRows, UndoAndRedoActOnTheEditedTaskAfterTheRowsAreMadeAgain)
{
    const QString taskID = task->documentID();
    struct Way
    {
        const char* name;
        std::function<void()> remakeRows;
        qsizetype rowsShownAfter;
    };
    const Way ways[] = {
        {"another record shown", [&] { showContact(sample.contactIDs[1]); }, 1},
        {"the grid view and back",
         [&] {
             input().key(Qt::Key_2, Qt::ControlModifier);
             input().settle(400);
             input().key(Qt::Key_1, Qt::ControlModifier);
             input().settle(400);
         },
         2},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        showContact(sample.contactIDs[0]);
        ASSERT_TRUE(showsTasks(2));
        QPointer<SGTableGrid> edited = subGrid();
        const auto before = othersStored(sand);
        typeInto(edited, 0, rowOfTask(sand), QStringLiteral("Wax"));
        ASSERT_EQ(storedText(sand, taskID), "Wax");

        way.remakeRows();
        ASSERT_TRUE(showsTasks(way.rowsShownAfter));
        ASSERT_NE(subGrid(), edited.data()) << "the editor made its sub-grid again";

        undo();
        EXPECT_EQ(storedText(sand, taskID), "Sand");
        EXPECT_EQ(othersStored(sand), before);
        redo();
        EXPECT_EQ(storedText(sand, taskID), "Wax");
        EXPECT_EQ(othersStored(sand), before);
        undo();
        EXPECT_EQ(storedText(sand, taskID), "Sand");
        EXPECT_FALSE(toldGone()) << alerts->messages().join(u" | ").toStdString();
        // What the editor shows of Ann's tasks is what is stored.
        if (way.rowsShownAfter == 2) {
            ASSERT_TRUE(showsTasks(2));
            auto* shown = subgrid::shownSubGrid(window(), tasks);
            EXPECT_EQ(shown->objectValueForColumn(subGrid(), 0, rowOfTask(sand)).toString(),
                      "Sand");
        }
    }
}

// Varnish's hours typed, then Varnish deleted with the sub-grid's button and Bea shown: Undo
// says the change can no longer be undone, and no sub-record or contact changes.
TEST_F(SubGridUndoRows, UndoOfADeletedTaskSaysSoAndChangesNothing)
{
    SGTableGrid* grid = subGrid();
    const qsizetype row = rowOfTask(varnish);
    ASSERT_GE(row, 0);
    typeInto(grid, 1, row, QStringLiteral("9"));
    ASSERT_EQ(storedBody(varnish)
                  .value(QStringLiteral("values"))
                  .toMap()
                  .value(hours->documentID())
                  .toDouble(),
              9.0);
    input().click(grid, grid->frameOfCellAtColumn(0, row).center().toPoint());
    input().settle(150);
    auto* controller = subgrid::shownSubGrid(window(), tasks);
    ASSERT_TRUE(controller->deleteButton() && controller->deleteButton()->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
    input().click(controller->deleteButton());
    ASSERT_TRUE(showsTasks(1)) << "Varnish is deleted";
    showContact(sample.contactIDs[1]);
    ASSERT_TRUE(showsTasks(1));
    const auto before = othersStored(varnish);

    undo();
    EXPECT_TRUE(toldGone()) << alerts->messages().join(u" | ").toStdString();
    EXPECT_EQ(othersStored(varnish), before);
    EXPECT_TRUE(fromStore<QVFormEntry>(varnish) == nullptr ||
                fromStore<QVFormEntry>(varnish)->isDocumentDeleted())
        << "the deleted task stays deleted";
}
