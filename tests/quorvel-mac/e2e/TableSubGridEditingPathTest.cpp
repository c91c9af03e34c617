#include "ShippedAppFixture.h"
#include "SubGridSupport.h"

#include "DarkPalette.h"
#include "base/CommandRegistry.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "recordeditor/DateFieldEntryViewController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "widgets/QVDatePicker.h"
#include "widgets/QVPopover.h"
#include "docstore/model/JSONDate.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QLineEdit>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Ends the whole program with a message when the main thread has not come back in time: a
// deadlock on the main thread would otherwise hang the run instead of failing it.
class HangGuard
{
public:
    HangGuard(const char* what, std::chrono::seconds limit)
        : m_thread([this, what, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "the main thread hung: %s\n", what);
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace

// A person keeps a table of tasks on a contact in the shipped program: types into a cell,
// undoes it, adds a row with the button, deletes rows, and pastes a block copied from a
// spreadsheet, which adds the rows it needs.
TEST_F(ShippedAppFixture, TableSubGridCellsRowsAndPaste)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    auto tasks = addSavedField(contacts, QStringLiteral("table"), QStringLiteral("Tasks"));
    auto task = subgrid::addColumn(tasks, QStringLiteral("text"), QStringLiteral("Task"), 120);
    auto hours = subgrid::addColumn(tasks, QStringLiteral("number"), QStringLiteral("Hours"), 120);
    ASSERT_TRUE(tasks->save());
    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    ASSERT_TRUE(ann);
    for (const auto& [what, h] :
         QList<std::pair<QString, double>>{{"Sand the door", 1.5}, {"Varnish", 2}})
        subgrid::addRow(tasks, ann, {{task, what}, {hours, h}});

    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->selectedRecord(), ann);
    auto* controller = subgrid::shownSubGrid(window(), tasks);
    ASSERT_TRUE(controller);
    auto* grid = controller->theTableGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->numberOfRows(), 2);
    const auto stored = [&](qsizetype r, const std::shared_ptr<QVField>& f) {
        return storedBody(controller->records()[r]->documentID())
            .value(QStringLiteral("values")).toMap().value(f->documentID());
    };

    // Typing into the first task's cell and Return: saved at once.
    const auto firstTask = controller->records()[0];
    const QString firstText = firstTask->valueForField(task).toString();
    const auto storedTask = [&] {
        return storedBody(firstTask->documentID()).value(QStringLiteral("values")).toMap().value(task->documentID());
    };
    grid->setFocus();
    grid->selectRow(0, 0);
    QTest::keyClicks(grid, QStringLiteral("P"));
    QLineEdit* field = grid->contentView()->fieldEditor();
    ASSERT_TRUE(field) << "typing starts editing the cell";
    QTest::keyClicks(field, QStringLiteral("aint"));
    waitFor([] { return false; }, 50);
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-table-subgrid-editing"));
    QTest::keyClick(field, Qt::Key_Return);
    drain();
    EXPECT_EQ(storedTask().toString(), QStringLiteral("Paint"));

    // Undo from the window's Edit menu puts the old text back, in the store too.
    ASSERT_TRUE(validate(QVCommands::undo).enabled);
    perform(QVCommands::undo);
    EXPECT_EQ(storedTask().toString(), firstText);

    // The add button makes a third row and selects it.
    ASSERT_TRUE(controller->addRecordButton()->isEnabled());
    controller->addRecordButton()->click();
    waitFor([&] { return grid->selectedRowIndexes() == qv::IndexSet(2); }, 1000);
    EXPECT_EQ(grid->numberOfRows(), 3);
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(2));

    // The delete button asks, and "Delete" removes the selected rows.
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(1, 2));
    ASSERT_TRUE(controller->deleteButton()->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn);
    controller->deleteButton()->click();
    drain();
    EXPECT_EQ(grid->numberOfRows(), 1);
    EXPECT_EQ(TableFieldViewController::recordsForField(tasks, ann).size(), 1);

    // A block from a spreadsheet pasted into the last row's first cell adds the rows it needs.
    auto* data = new QMimeData;
    data->setText(QStringLiteral("Prime\t0.5\nPaint\t3\nTidy up\t1\n"));
    QGuiApplication::clipboard()->setMimeData(data);
    grid->setFocus();
    grid->selectRow(0, 0);
    ASSERT_TRUE(validate(QVCommands::paste).enabled);
    perform(QVCommands::paste);
    ASSERT_EQ(grid->numberOfRows(), 3);
    EXPECT_EQ(stored(0, task).toString(), QStringLiteral("Prime"));
    EXPECT_DOUBLE_EQ(stored(2, hours).toDouble(), 1);
    EXPECT_EQ(TableFieldViewController::recordsForField(tasks, ann).size(), 3);
}

// With the keyboard in a date cell of a table's grid, the calendar button's popover stores the
// chosen date when it closes, and the record editor builds its rows again while the old grid
// still holds the focus. However the popover closes (Escape, a click outside it, Return on a
// day), the window comes back: nothing waits on the rows while the old ones go.
TEST_F(ShippedAppFixture, ClosingASubGridDatePopoverStoresTheDateAndTheWindowComesBack)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto visits = addSavedField(contacts, QStringLiteral("table"), QStringLiteral("Visits"));
    auto day = subgrid::addColumn(visits, QStringLiteral("date"), QStringLiteral("Day"));
    ASSERT_TRUE(visits->save());
    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    const QString visitID = subgrid::addRow(visits, ann, {})->documentID();

    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->selectedRecord(), ann);
    // Raw pointers only: a reference kept here would keep the old grid alive.
    const auto grid = [&] { return subgrid::shownSubGrid(window(), visits); };
    QWidget* top = qvWindow();
    const auto keyTarget = [](DateFieldEntryViewController& popover) -> QWidget* {
        QWidget* focused = QApplication::focusWidget();
        return focused && popover.popover()->isAncestorOf(focused) ? focused : popover.popover();
    };
    struct Case
    {
        const char* how;
        QDate date;
        std::function<void(DateFieldEntryViewController&)> close;
    };
    const Case cases[] = {
        {"Escape", QDate(2026, 4, 13),
         [&](DateFieldEntryViewController& p) { QTest::keyClick(keyTarget(p), Qt::Key_Escape); }},
        {"a click outside", QDate(2026, 5, 1),
         [](DateFieldEntryViewController& p) {
             QTest::mouseClick(p.popover(), Qt::LeftButton, {}, QPoint(-40, p.popover()->height() + 40));
         }},
        {"Return on a day", QDate(2026, 6, 30),
         [&](DateFieldEntryViewController& p) { QTest::keyClick(keyTarget(p), Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(grid()) << "the editor shows the table as a grid";
        SGTableGrid* cells = grid()->theTableGrid();
        ASSERT_EQ(grid()->records().size(), 1);
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        cells->setSelectedRowIndexes(qv::IndexSet(0));
        cells->setFocus(Qt::MouseFocusReason);
        drain();
        ASSERT_TRUE(cells->hasFocus()) << "the date cell's grid has the keyboard";
        grid()->accessoryButtonClicked(cells, 0, 0);
        auto* popover = editor->datePopoverController();
        ASSERT_TRUE(popover && popover->popover() && popover->popover()->isVisible());
        popover->datePicker()->calendar()->setSelectedDate(c.date);
        {
            const HangGuard guard(c.how, std::chrono::seconds(30));
            c.close(*popover);
            drain();
        }
        const QString stored = storedBody(visitID).value(QStringLiteral("values")).toMap()
                                   .value(day->documentID()).toMap().value(QStringLiteral("date")).toString();
        EXPECT_EQ(docstore::JSONDate::fromText(stored).toLocalTime().date(), c.date) << stored.toStdString();
        top->repaint();
        EXPECT_TRUE(top->isVisible());
    }
}
