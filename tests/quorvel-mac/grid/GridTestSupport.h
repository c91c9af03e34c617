/*
 * Supplies data sources and a delegate that keep everything in memory and count or log the calls
 * they get. A test sets the public members, among them the operations flags that declare which
 * optional methods are available, lets the grid run, and then reads the counters and logs. Cells
 * without a stored value get text made from their position, so a wrong cell shows in the
 * comparison.
 */
#pragma once

#include "grid/SGTableGrid.h"
#include "grid/SGTableGridDataSource.h"
#include "grid/SGTableGridDelegate.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

namespace qv {
// Readable index sets in test failures.
inline std::ostream& operator<<(std::ostream& os, const IndexSet& set)
{
    // Ranges are printed with their last member, one less than end(): first 3 with count 9 gives
    // "{ 3-11 }", a single 5 gives "{ 5 }" and an empty set "{ }". The operator is in the
    // namespace of IndexSet so that the test library finds it.
    os << "{";
    for (const IndexSet::Range& r : set.ranges())
        os << " " << r.first << (r.count > 1 ? "-" + std::to_string(r.end() - 1) : "");
    return os << " }";
}
} // namespace qv

namespace gridtest {

// Only the three required operations.
class MinimalDataSource : public SGTableGridDataSource
{
public:
    MinimalDataSource(qsizetype rows, qsizetype columns) : rows(rows), columns(columns) {}
    qsizetype numberOfRowsInTableGrid(SGTableGrid*) override { return rows; }
    qsizetype numberOfColumnsInTableGrid(SGTableGrid*) override { return columns; }
    QVariant objectValueForColumn(SGTableGrid*, qsizetype column, qsizetype row) override
    {
        ++valueRequests;
        return QStringLiteral("r%1c%2").arg(row).arg(column);
    }

    qsizetype rows;
    qsizetype columns;
    int valueRequests = 0;
};

// An in-memory table with the optional operations a test switches on.
class TableDataSource : public SGTableGridDataSource
{
public:
    TableDataSource(qsizetype rows, qsizetype columns) : rows(rows), columns(columns) {}

    Operations implementedOperations() const override { return operations; }
    qsizetype numberOfRowsInTableGrid(SGTableGrid*) override { return rows; }
    qsizetype numberOfColumnsInTableGrid(SGTableGrid*) override { return columns; }
    QVariant objectValueForColumn(SGTableGrid*, qsizetype column, qsizetype row) override
    {
        // Being a set, this tells which cells were asked for but not how often.
        requested.insert({column, row});
        // Looks for the entry itself, because a stored invalid value, which clearing a cell
        // leaves, must not fall back to the generated text.
        const auto it = values.constFind({column, row});
        if (it != values.constEnd())
            return *it;
        // Column 0, row 9 gives "A10". The letter starts again at A from column 26.
        return QStringLiteral("%1%2").arg(QChar(char16_t(u'A' + column % 26))).arg(row + 1);
    }
    void setObjectValue(SGTableGrid*, const QVariant& value, qsizetype column,
                        qsizetype row) override
    {
        // The log keeps every write in order, while values keeps only the latest for each cell.
        writes.append(value);
        values.insert({column, row}, value);
    }
    double setWidthForColumn(SGTableGrid*, qsizetype column) override
    {
        ++widthRequests;
        // 60 applies as long as no width function is set.
        return width ? width(column) : 60.0;
    }
    bool isGroupRow(SGTableGrid*, qsizetype row) override { return headings.contains(row); }
    std::vector<qsizetype> groupRowsInTableGrid(SGTableGrid*) override
    {
        ++groupListRequests;
        return {headings.cbegin(), headings.cend()}; // unsorted: the grid sorts the list
    }
    QVariant groupSummaryValueForColumn(SGTableGrid*, qsizetype column, qsizetype row) override
    {
        return QStringLiteral("sum %1/%2").arg(column).arg(row);
    }
    QColor frozenBackgroundColorForColumn(SGTableGrid*, qsizetype, qsizetype) override
    {
        return frozenColour;
    }

    qsizetype rows;
    qsizetype columns;
    Operations operations = RequiredOperations | SetObjectValue;
    QHash<std::pair<qsizetype, qsizetype>, QVariant> values;
    QSet<std::pair<qsizetype, qsizetype>> requested;
    QVariantList writes;
    std::function<double(qsizetype)> width;
    int widthRequests = 0;
    QSet<qsizetype> headings;
    int groupListRequests = 0;
    QColor frozenColour;
};

// Counts the notifications it observes.
class CountingDelegate : public SGTableGridDelegate
{
public:
    Operations implementedOperations() const override { return operations; }
    void tableGridDidChangeSelection(const qv::Notification& n) override
    {
        ++selectionChanges;
        // Kept as an address to compare with, not to be used as an object.
        lastSender = n.object.identity();
    }
    void tableGridDidChangeRowSelection(const qv::Notification&) override { ++rowChanges; }
    QUndoStack* undoManagerForTableGrid(SGTableGrid*) override { return undoStack; }

    Operations operations = DidChangeSelection | DidChangeRowSelection;
    int selectionChanges = 0;
    int rowChanges = 0;
    const void* lastSender = nullptr;
    // Not owned. It stays null, meaning no undo, until a test sets it.
    QUndoStack* undoStack = nullptr;
};

} // namespace gridtest
