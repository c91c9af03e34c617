/*
 * Fills a grid of ten rows and seven columns in which the column number selects the kind of cell,
 * so a test chooses a behaviour by choosing a column. EditingSource supplies cells, formatter and
 * completions and logs requests to add or remove rows, while EditingDelegate refuses certain
 * columns and records what it is told. Both declare their optional methods through the operations
 * flags, which a test may change. EditingFixture joins them to a grid in an active window, so that
 * simulated keys reach it, and its helpers select a cell and read results back.
 */
#pragma once

// The data source, delegate and window the editing and mouse tests share: columns of every
// cell kind, an undo stack, an active window.

#include "GridTestSupport.h"
#include "grid/SGAutoCompleteWindow.h"
#include "grid/SGButtonCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGridCell.h"
#include "grid/SGTableGridContentView.h"
#include "grid/SGTableGridFormatter.h"
#include "grid/SGTableGridNotifications.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <QtCore/QDir>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace gridtest {

// Whole numbers only.
class IntegerFormatter : public SGTableGridFormatter
{
public:
    // The "#" shows that text came through the formatter. It does not convert back: 7 is shown as
    // "#7", which getObjectValue rejects.
    QString stringForObjectValue(const QVariant& value) const override
    {
        return QStringLiteral("#%1").arg(value.toInt());
    }
    bool getObjectValue(QVariant* value, const QString& text, QString* error) const override
    {
        bool ok = false;
        const int n = text.toInt(&ok);
        // toInt returns 0 on failure as well as for "0", so ok decides. On failure only the error
        // is set and value keeps what it held.
        if (!ok) {
            *error = QStringLiteral("Not a whole number");
            return false;
        }
        *value = n;
        return true;
    }
};

// Columns: 0 text with completions, 1 number with a formatter, 2 check box, 3 rating,
// 4 pick list, 5 image, 6 read-only text.
class EditingSource : public TableDataSource
{
public:
    EditingSource() : TableDataSource(10, 7)
    {
        // Adds to the flags of the base class, which already include SetObjectValue.
        operations |= Cell | Formatter | AutocompleteValues | AddRows | RemoveRows;
        rating->setMaximumValue(5);
        popup->setItems({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    }
    // The same cell object serves all rows of a column, and columns 0, 1 and 6 share one text
    // cell. A setting made on a cell therefore holds for each column that uses it.
    std::shared_ptr<SGTableGridCell> cellForColumn(SGTableGrid*, qsizetype column) override
    {
        switch (column) {
        case 2: return checkBox;
        case 3: return rating;
        case 4: return popup;
        case 5: return image;
        default: return text;
        }
    }
    std::shared_ptr<SGTableGridFormatter> formatterForColumn(SGTableGrid*,
                                                             qsizetype column) override
    {
        return column == 1 ? formatter : nullptr;
    }
    QStringList autocompleteValuesForEditString(SGTableGrid*, const QString& typed, qsizetype,
                                                qsizetype) override
    {
        QStringList out;
        // Every string starts with the empty string, so without the isEmpty test an empty editor
        // would be offered all three words.
        for (const QString& c : completions)
            if (!typed.isEmpty() && c.startsWith(typed, Qt::CaseInsensitive))
                out.append(c);
        return out;
    }
    bool addRows(SGTableGrid*, qsizetype count) override
    {
        addRequests.append(count);
        // The count grows before the method returns, so the grid finds the new rows when it next
        // asks.
        rows += count;
        return true;
    }
    bool removeRows(SGTableGrid*, const qv::IndexSet& set) override
    {
        removed.append(set);
        rows -= set.count();
        return true;
    }

    std::shared_ptr<SGTableGridCell> text = std::make_shared<SGTableGridCell>();
    std::shared_ptr<SGButtonCell> checkBox = std::make_shared<SGButtonCell>();
    std::shared_ptr<SGLevelIndicatorCell> rating = std::make_shared<SGLevelIndicatorCell>();
    std::shared_ptr<SGPopupButtonCell> popup = std::make_shared<SGPopupButtonCell>();
    std::shared_ptr<SGImageCell> image = std::make_shared<SGImageCell>();
    std::shared_ptr<SGTableGridFormatter> formatter = std::make_shared<IntegerFormatter>();
    QStringList completions{QStringLiteral("Apple"), QStringLiteral("Apricot"),
                            QStringLiteral("Banana")};
    QList<qsizetype> addRequests;
    QList<qv::IndexSet> removed;
};

class EditingDelegate : public CountingDelegate
{
public:
    EditingDelegate()
    {
        operations |= UndoManager | ShouldEdit | ShouldFill | AccessoryButtonClicked |
                      UserDidEnterInvalidString | DidAddRows | CopyCells | PasteCells;
    }
    // Column 5 is allowed here, so keeping text out of the image column is up to the grid and its
    // cell, not to this answer.
    bool shouldEditColumn(SGTableGrid*, qsizetype column, qsizetype) override
    {
        return column != 6;
    }
    bool shouldFillColumn(SGTableGrid*, qsizetype column, qsizetype) override
    {
        return column != 5;
    }
    void accessoryButtonClicked(SGTableGrid*, qsizetype column, qsizetype row) override
    {
        accessory.append({column, row});
    }
    void userDidEnterInvalidStringInColumn(SGTableGrid*, qsizetype column, qsizetype row,
                                           const QString& error) override
    {
        invalid.append(QStringLiteral("%1,%2: %3").arg(column).arg(row).arg(error));
    }
    void didAddRows(SGTableGrid*, const qv::IndexSet& rows) override { added.append(rows); }
    void copyCellsAtColumns(SGTableGrid*, const qv::IndexSet& c, const qv::IndexSet& r) override
    {
        copied = {c, r};
    }
    void pasteCellsAtColumns(SGTableGrid*, const qv::IndexSet& c, const qv::IndexSet& r) override
    {
        pasted = {c, r};
    }

    // Pairs are column first, then row.
    QList<std::pair<qsizetype, qsizetype>> accessory;
    QStringList invalid;
    QList<qv::IndexSet> added;
    std::pair<qv::IndexSet, qv::IndexSet> copied, pasted;
};

// The locale and the expected warning are declared before the window, so they are in place when it
// is built and outlive it. The grid is a child of the window, which deletes it.
struct EditingFixture : testing::Test
{
    qvtest::PinnedLocale locale;
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    QWidget window;
    SGTableGrid* grid = new SGTableGrid(&window);
    std::shared_ptr<EditingSource> source = std::make_shared<EditingSource>();
    std::shared_ptr<EditingDelegate> delegate = std::make_shared<EditingDelegate>();
    QUndoStack stack;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        window.resize(560, 300);
        // Set before the grid receives the delegate, so that undoManagerForTableGrid does not hand
        // out null.
        delegate->undoStack = &stack;
        grid->setDataSource(source);
        grid->setDelegate(delegate);
        grid->reloadData();
        window.show();
        QApplication::setActiveWindow(&window);
        grid->setFocus();
        // Activation arrives through the event loop, so this waits for it before a test sends
        // keys.
        QTRY_VERIFY(grid->isActive());
    }
    // The menu runner is static and would outlive the test, along with a lambda that refers to the
    // test's local variables.
    void TearDown() override { SGTableGridContentView::setMenuRunner({}); }

    void select(qsizetype column, qsizetype row)
    {
        grid->setSelectedColumnIndexes(qv::IndexSet(column));
        grid->setSelectedRowIndexes(qv::IndexSet(row));
    }
    // Asks the source directly, so the result is the stored value without the formatter.
    QVariant value(qsizetype column, qsizetype row)
    {
        return source->objectValueForColumn(grid, column, row);
    }
    // This and list are asked again on each use, because the list comes and goes during an edit.
    QLineEdit* editor() { return grid->contentView()->fieldEditor(); }
    SGAutoCompleteWindow* list() { return grid->contentView()->autoCompleteWindow(); }
};

} // namespace gridtest
