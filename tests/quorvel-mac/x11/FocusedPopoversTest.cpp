// Popovers opened from a control a user clicks while its row has keyboard focus, closed in
// each of the three ways a user closes them: Escape, a click outside, a choice. The program
// must come back to the event loop (the watchdog fails a hang) and keep the date chosen.
#include "RealDisplayFixture.h"
#include "SubGridSupport.h"

#include "docstore/Document.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "model/QVLayoutItem.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

class FocusedPopovers : public RealDisplayFixture
{
protected:
    // The record editor's "Choose a date" button of the only date row, enabled for editing.
    QAbstractButton* dateButton()
    {
        QAbstractButton* found = nullptr;
        waitFor([&] {
            for (QAbstractButton* button : qvWindow()->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->accessibleName() == u"Choose a date")
                    found = button;
            return found != nullptr;
        });
        return found;
    }
    static QWidget* openPopover()
    {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && popup->objectName() == u"datePopover" ? popup : nullptr;
    }
    // The stored date text of `fieldID` in the record `recordID`.
    QString storedDate(const QString& recordID, const QString& fieldID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap().value(fieldID).toMap()
            .value(QStringLiteral("date")).toString();
    }
    // Opens the popover by `open` (a user's clicks) once for each way of closing it, closes it
    // that way, and checks the window came back with the date stored.
    void closeEachWay(const std::function<void()>& open, const std::function<QString()>& date)
    {
        for (const char* way : {"Escape", "a click outside", "Return, a choice"}) {
            SCOPED_TRACE(way);
            open();
            ASSERT_TRUE(waitFor([&] { return openPopover() != nullptr; })) << "the date popover opens";
            QPointer<QWidget> popover = openPopover();
            if (std::string(way) == "Escape") {
                input().key(Qt::Key_Escape);
            } else if (std::string(way) == "a click outside") {
                const QRect window = qvWindow()->frameGeometry();
                input().click(QPoint(window.left() + 40, window.bottom() - 40));
            } else {
                input().key(Qt::Key_Return);
            }
            EXPECT_TRUE(waitFor([&] { return !popover || !popover->isVisible(); })) << "the popover closed";
            input().settle(300);
            EXPECT_TRUE(qvWindow()->isVisible());
            EXPECT_FALSE(date().isEmpty()) << "the date is stored";
        }
    }
};

TEST_F(FocusedPopovers, TheRecordEditorsDatePopoverClosesEveryWayAndKeepsTheDate)
{
    ASSERT_TRUE(openSampleWindow());
    auto due = addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("date"), QStringLiteral("Due"));
    choose(sample.projectsID);
    choose(sample.contactsID);
    QAbstractButton* button = dateButton();
    ASSERT_TRUE(button) << "the record editor shows the date row's button";
    if (!button->isEnabled()) {
        input().key(Qt::Key_Return, Qt::ControlModifier); // Edit Record
        ASSERT_TRUE(waitFor([&] { return (button = dateButton()) && button->isEnabled(); }))
            << "Edit Record enables the date row";
    }
    const QString recordID = selection()->selectedFormEntry()->documentID();
    closeEachWay([&] {
        // The row's text field takes the focus first, as a user's click on the row gives it.
        QAbstractButton* button = dateButton();
        if (!button)
            return;
        if (auto* field = button->parentWidget()->findChild<QLineEdit*>())
            input().click(field);
        input().click(button);
    }, [&] { return storedDate(recordID, due->documentID()); });
}

// The multi-column list's date cell: the row chosen by a click, then the cell's calendar
// accessory clicked; each way of closing stores the date and returns to the event loop.
TEST_F(FocusedPopovers, TheGridsDateCellPopoverClosesEveryWay)
{
    ASSERT_TRUE(openSampleWindow());
    auto due = addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("date"), QStringLiteral("Due"));
    // A date to show: the cell draws its calendar accessory beside a value.
    auto cy = fromStore<QVFormEntry>(sample.contactIDs[2]);
    cy->setValue(QDateTime(QDate(2026, 3, 1), QTime(12, 0)), due);
    ASSERT_TRUE(cy->save());
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().key(Qt::Key_2, Qt::ControlModifier);
    SGTableGrid* grid = nullptr;
    ASSERT_TRUE(waitFor([&] { return (grid = list()->theTableGrid()) && grid->isVisible() && grid->numberOfColumns() >= 4; }));
    const qsizetype column = grid->numberOfColumns() - 1; // Due, the last field
    qsizetype row = -1;
    const auto& rows = list()->sortedFormEntries();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].isRecord() && rows[i].text == sample.contactIDs[2])
            row = i;
    ASSERT_GE(row, 0);
    closeEachWay([&] {
        // The cell chosen as a user does: a click on the age beside it, then the arrow key
        // with the grid's keyboard focus; the accessory acts on the chosen cell.
        input().click(grid, grid->frameOfCellAtColumn(column - 1, row).center().toPoint());
        input().key(Qt::Key_Right);
        input().click(grid, SGTableGridCell::accessoryRect(grid->frameOfCellAtColumn(column, row)).center().toPoint());
    }, [&] { return storedDate(sample.contactIDs[2], due->documentID()); });
}

// A table field's date cell on a record: the cell chosen by a click and an arrow key, its
// calendar accessory clicked, the popover closed each way. Closing reloads the editor, which
// must not hold a lock while the old sub-grid goes and the focus moves.
TEST_F(FocusedPopovers, TheTableSubGridsDatePopoverClosesEveryWay)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto tasks = addSavedField(contacts, QStringLiteral("table"), QStringLiteral("Tasks"));
    auto task = subgrid::addColumn(tasks, QStringLiteral("text"), QStringLiteral("Task"), 120);
    auto due = subgrid::addColumn(tasks, QStringLiteral("date"), QStringLiteral("Due"), 120);
    ASSERT_TRUE(tasks->save());
    auto sub = subgrid::addRow(
        tasks, fromStore<QVFormEntry>(sample.contactIDs[0]),
        {{task, QStringLiteral("Varnish")}, {due, QDateTime(QDate(2026, 3, 1), QTime(12, 0))}});
    choose(sample.projectsID);
    choose(sample.contactsID);

    const auto subGrid = [&]() -> SGTableGrid* {
        auto* controller = subgrid::shownSubGrid(window(), tasks);
        return controller ? controller->theTableGrid() : nullptr;
    };
    SGTableGrid* grid = nullptr;
    ASSERT_TRUE(waitFor([&] { return (grid = subGrid()) && grid->isVisible() && grid->numberOfRows() >= 1; }))
        << "the record editor shows Ann's tasks";
    closeEachWay(
        [&] {
            // A click chooses the date cell (the task beside it is the chosen one at first); once
            // chosen, it stays chosen after the popover closes.
            if (!waitFor([&] { return (grid = subGrid()) && grid->isVisible(); }))
                return;
            const qsizetype column = grid->numberOfColumns() - 1;
            if (grid->selectedColumnIndexes() != qv::IndexSet(column))
                input().click(grid, grid->frameOfCellAtColumn(column, 0).center().toPoint());
            input().click(grid, SGTableGridCell::accessoryRect(grid->frameOfCellAtColumn(column, 0))
                                    .center()
                                    .toPoint());
        },
        [&] { return storedDate(sub->documentID(), due->documentID()); });
}

// A layout's date field item in record mode: a click puts the keyboard focus in it, its
// calendar button opens the popover, each way of closing keeps the date.
TEST_F(FocusedPopovers, ALayoutsDateItemPopoverClosesEveryWay)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto met = addSavedField(contacts, QStringLiteral("date"), QStringLiteral("Met"));
    auto factory = document->modelFactory();
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    qint64 order = 1;
    for (const auto& [field, y] : QList<std::pair<std::shared_ptr<QVField>, double>>{
             {contacts->fieldWithId(sample.nameID), 20}, {met, 60}}) {
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
        item->setField(field);
        item->setName(field->name());
        item->setBounds({20, y, 220, 31});
        item->setTabOrder(order++);
        item->setLayout(layout);
        item->setSortOrder(double(order));
    }
    ASSERT_TRUE(storeAndShowContactsLayout(layout));
    LayoutDisplayView* canvas = layoutPane()->canvas();
    const QString recordID = selection()->selectedFormEntry()->documentID();
    closeEachWay([&] {
        // The keyboard focus in the date item, as a user's click gives it.
        input().click(canvas, canvas->canvasTransform().pageToWidget(QPointF(80, 75)).toPoint());
        QToolButton* button = nullptr;
        if (waitFor([&] {
                button = canvas->findChild<QToolButton*>(QStringLiteral("datePickerButton"));
                return button && button->isVisible();
            }))
            input().click(button);
    }, [&] { return storedDate(recordID, met->documentID()); });
}

// A pop-up item on a layout the user made by dropping every field of the form: one click on
// the item opens its list, and the value chosen in it is stored.
TEST_F(FocusedPopovers, OneClickOpensALayoutPopUpItemsList)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto size = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Size"));
    // The pick list the field editor gives the field; that editor is not what is tried here.
    size->setToOne(QStringLiteral("pickList"),
                   newPickList(QStringLiteral("popup"), {QStringLiteral("Small"), QStringLiteral("Large")}));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedFormEntry(); }));
    ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drop";
    LayoutDisplayView* canvas = layoutPane()->canvas();
    FieldLayoutItem* item = nullptr;
    for (int i = 0; i < canvas->layoutItemViews()->count() && !item; ++i)
        if (auto* field = qobject_cast<FieldLayoutItem*>(canvas->layoutItemViews()->at(i));
            field && field->layoutItem() && field->layoutItem()->field() &&
            field->layoutItem()->field()->documentID() == size->documentID())
            item = field;
    ASSERT_TRUE(item) << "the drop made an item of the pop-up field";
    const QString recordID = selection()->selectedFormEntry()->documentID();
    const QPoint at = canvas->canvasTransform().pageToWidget(item->bounds().center()).toPoint();
    ASSERT_TRUE(canvas->visibleRegion().contains(at)) << "the item is in view";

    input().click(canvas, at);
    QWidget* list = nullptr;
    ASSERT_TRUE(waitFor([&] { return (list = QApplication::activePopupWidget()) && list->isVisible(); }))
        << "one click opens the list";
    auto* popup = qobject_cast<QComboBox*>(item->primaryControl());
    ASSERT_TRUE(popup);
    input().key(Qt::Key_Down);
    input().key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !QApplication::activePopupWidget(); })) << "the choice closes it";
    EXPECT_TRUE(waitFor([&] { return !storedText(recordID, size->documentID()).isEmpty(); }))
        << "the value chosen is stored";
    EXPECT_EQ(storedText(recordID, size->documentID()), popup->currentText());
}
