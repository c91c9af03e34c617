// Popovers opened from a control a user clicks while its row has keyboard focus, closed in
// each of the three ways a user closes them: Escape, a click outside, a choice. The program
// must come back to the event loop (the watchdog fails a hang) and keep the date chosen.
#include "RealDisplayFixture.h"

#include "docstore/Document.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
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
    const auto storedDue = [&] {
        const auto stored = document->currentDatabase()->existingDocument(recordID);
        const QVariant value = stored ? stored->properties().value(QStringLiteral("values")).toMap().value(due->documentID())
                                      : QVariant();
        return value.toMap().value(QStringLiteral("date")).toString();
    };

    const QList<const char*> ways{"Escape", "a click outside", "Return, a choice"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // The row's text field takes the focus first, as a user's click on the row gives it.
        button = dateButton();
        ASSERT_TRUE(button);
        if (auto* field = button->parentWidget()->findChild<QLineEdit*>())
            input().click(field);
        input().click(button);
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
        // The window paints and answers again.
        input().settle(200);
        EXPECT_TRUE(qvWindow()->isVisible());
        EXPECT_FALSE(storedDue().isEmpty()) << "the date is stored";
    }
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
    const auto storedDue = [&] {
        const auto stored = document->currentDatabase()->existingDocument(sample.contactIDs[2]);
        const QVariant value = stored ? stored->properties().value(QStringLiteral("values")).toMap().value(due->documentID())
                                      : QVariant();
        return value.toMap().value(QStringLiteral("date")).toString();
    };
    for (const char* way : {"Escape", "a click outside", "Return, a choice"}) {
        SCOPED_TRACE(way);
        const QRectF frame = grid->frameOfCellAtColumn(column, row);
        // The cell chosen as a user does: a click on the age beside it, then the arrow key
        // with the grid's keyboard focus; the accessory acts on the chosen cell.
        input().click(grid, grid->frameOfCellAtColumn(column - 1, row).center().toPoint());
        input().key(Qt::Key_Right);
        input().click(grid, SGTableGridCell::accessoryRect(frame).center().toPoint());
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
        input().settle(200);
        EXPECT_FALSE(storedDue().isEmpty()) << "the date is stored";
    }
}
