// Text typed into the record list's grid, and its Undo, as a user meets them in a walk over
// the window: the text is stored in the record whose cell was typed into, and Undo gives that
// record its value back wherever the list now stands, never writing into another record.
#include "RealDisplayFixture.h"

#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QJsonDocument>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

class WalkGrid : public RealDisplayFixture
{
protected:
    // Every contact's stored values but `except`'s, as JSON text.
    std::string othersStored(const QString& except) const
    {
        QVariantMap values;
        for (const QString& id : sample.contactIDs)
            if (id != except)
                values.insert(id, storedBody(id).value(QStringLiteral("values")));
        return QJsonDocument::fromVariant(values).toJson(QJsonDocument::Compact).toStdString();
    }
    // A double click on the cell at a person's pace, its text selected and replaced by `text`,
    // ended by Return.
    void typeInto(SGTableGrid* grid, qsizetype column, qsizetype row, const QString& text)
    {
        input().doubleClick(
            grid->mapToGlobal(grid->frameOfCellAtColumn(column, row).center().toPoint()));
        input().settle(150);
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(text);
        input().key(Qt::Key_Return);
        input().settle(200);
    }
    // A click on the sidebar's row titled `title`.
    bool clickSidebar(const QString& title)
    {
        QVOutlineView* outline = sidebar() ? sidebar()->oOutlineView() : nullptr;
        if (!outline)
            return false;
        QAbstractItemModel* model = outline->model();
        QList<QModelIndex> pending{QModelIndex()};
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeFirst();
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex index = model->index(r, 0, parent);
                if (index.data(Qt::DisplayRole).toString() == title) {
                    input().click(
                        outline->viewport()->mapToGlobal(outline->visualRect(index).center()));
                    input().settle(250);
                    return true;
                }
                pending.append(index);
            }
        }
        return false;
    }
    void quickSearch(const QString& text)
    {
        input().click(window()->searchField());
        input().type(text);
        input().key(Qt::Key_Return);
        input().settle(300);
    }
};

// Bea's city typed in the grid, then Bea hidden from the list (a quick search for Ann, or
// Projects chosen in the sidebar): Undo gives Bea her city back and Redo her new one, without
// telling the user the change is gone, and no other contact changes.
TEST_F(WalkGrid, UndoFindsTheTypedRecordWhileTheListHidesIt)
{
    ASSERT_TRUE(openSampleWindow());
    const QString bea = sample.contactIDs[1];
    const QString before = QString::fromStdString(othersStored(bea));
    for (const char* hide : {"quick search", "another form"}) {
        SCOPED_TRACE(hide);
        SGTableGrid* grid = contactsGrid();
        ASSERT_TRUE(grid);
        const qsizetype row = rowOf(bea);
        ASSERT_GE(row, 0);
        typeInto(grid, 1, row, QStringLiteral("Zurich"));
        ASSERT_EQ(storedText(bea, sample.cityID), "Zurich");

        if (hide == std::string("quick search")) {
            quickSearch(QStringLiteral("Ann"));
            ASSERT_TRUE(
                waitFor([&] { return !listedIDs().contains(bea) && !listedIDs().isEmpty(); }));
            // The window's Undo, not the search field's: the user leaves the field first.
            input().click(grid, grid->frameOfCellAtColumn(2, 0).center().toPoint());
        } else {
            ASSERT_TRUE(clickSidebar(QStringLiteral("Projects")));
            ASSERT_TRUE(waitFor([&] { return !listedIDs().contains(bea); }));
        }
        input().settle(200);
        input().key(Qt::Key_Z, Qt::ControlModifier);
        input().settle(250);
        EXPECT_EQ(storedText(bea, sample.cityID), "Rome");
        input().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        input().settle(250);
        EXPECT_EQ(storedText(bea, sample.cityID), "Zurich");
        input().key(Qt::Key_Z, Qt::ControlModifier);
        input().settle(250);
        EXPECT_EQ(storedText(bea, sample.cityID), "Rome");
        EXPECT_EQ(othersStored(bea), before.toStdString());
        EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join(u" | ").toStdString();
        if (hide == std::string("quick search")) {
            input().click(window()->searchField());
            input().key(Qt::Key_A, Qt::ControlModifier);
            input().key(Qt::Key_Backspace);
            input().key(Qt::Key_Return);
            input().settle(300);
        }
    }
}

// The first click of a double click on Bea's City; before the second, Ann is renamed
// elsewhere and the list sorts her last, so Cy stands under the pointer. The second click
// edits no cell the pointer is not on: the text then typed goes to Cy, whose cell is drawn
// there, and Bea keeps her city.
TEST_F(WalkGrid, ADoubleClickSplitByAReorderEditsOnlyWhatIsUnderThePointer)
{
    ASSERT_TRUE(openSampleWindow());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    const QString ann = sample.contactIDs[0];
    const QString bea = sample.contactIDs[1];
    const QString cy = sample.contactIDs[2];
    const qsizetype row = rowOf(bea);
    ASSERT_GE(row, 0);
    const QPoint cell = grid->mapToGlobal(grid->frameOfCellAtColumn(1, row).center().toPoint());

    input().click(cell);
    renameRecord(ann, QStringLiteral("Zoe"));
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::formulaValuesUpdated,
                                                 fromStore<QVForm>(sample.contactsID).get());
    ASSERT_EQ(rowOf(cy), row) << "Cy stands in Bea's row";
    input().click(cell);
    input().settle(200);

    SGTableGridContentView* cells = grid->contentView();
    if (cells->isEditingText()) {
        const QLineEdit* editor = cells->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(cells->mapFromContent(cells->frameOfCellAtColumn(1, row))
                        .contains(QRectF(editor->geometry()).center()))
            << "the cell being edited is the one under the pointer";
        input().key(Qt::Key_A, Qt::ControlModifier);
    }
    input().type(QStringLiteral("Turin"));
    input().key(Qt::Key_Return);
    input().settle(300);
    EXPECT_EQ(storedText(bea, sample.cityID), "Rome");
    EXPECT_EQ(storedText(cy, sample.cityID), "Turin");
}

// Bea's City cell opened for editing and left untouched while her city is changed elsewhere;
// a click on another cell ends the edit. Nothing was typed, so nothing is written: Bea keeps
// the city given elsewhere and Undo has no step of this edit.
TEST_F(WalkGrid, AnEditEndedWithoutTypingWritesNothing)
{
    ASSERT_TRUE(openSampleWindow());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    const QString bea = sample.contactIDs[1];
    const qsizetype row = rowOf(bea);
    ASSERT_GE(row, 0);
    auto* stack = qobject_cast<QUndoStack*>(qvWindow()->property("undoStack").value<QObject*>());
    ASSERT_TRUE(stack);
    const int steps = stack->count();

    input().doubleClick(grid->mapToGlobal(grid->frameOfCellAtColumn(1, row).center().toPoint()));
    input().settle(200);
    ASSERT_TRUE(grid->contentView()->isEditingText());
    auto record = fromStore<QVFormEntry>(bea);
    ASSERT_TRUE(record);
    QVariantMap values = record->values();
    values.insert(sample.cityID, QStringLiteral("Paris"));
    record->setValues(values);
    ASSERT_TRUE(record->save());
    drain();

    input().click(grid, grid->frameOfCellAtColumn(0, rowOf(sample.contactIDs[3])).center().toPoint());
    input().settle(250);
    EXPECT_FALSE(grid->contentView()->isEditingText());
    EXPECT_EQ(storedText(bea, sample.cityID), "Paris");
    EXPECT_EQ(stack->count(), steps);
}

// Everything selected with Ctrl+A in a grid whose first row is a section heading, then a name
// typed and Return: the text goes into the first record's cell, not into the heading where it
// would be lost, and no other record changes.
TEST_F(WalkGrid, TypingOverASelectionThatStartsAtAHeadingEditsTheFirstRecord)
{
    ASSERT_TRUE(openSampleWindow());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    ASSERT_TRUE(grid->_isGroupRow(0)) << "the contacts are listed under section headings";
    const QString ann = sample.contactIDs[0];
    ASSERT_EQ(list()->recordAtRow(1) ? list()->recordAtRow(1)->documentID() : QString(), ann);
    const std::string others = othersStored(ann);

    input().click(grid,
                  grid->frameOfCellAtColumn(0, rowOf(sample.contactIDs[3])).center().toPoint());
    input().settle(150);
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().settle(100);
    input().type(QStringLiteral("Zed"));
    input().key(Qt::Key_Return);
    input().settle(300);
    EXPECT_EQ(storedText(ann, sample.nameID), "Zed");
    EXPECT_EQ(othersStored(ann), others);
}
