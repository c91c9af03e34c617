#pragma once

#include <optional>

class QTableView;
class QWidget;

// What a view controller asks of the object serving one row of a field table (the record
// editor's field cell controllers). Every operation is optional: the default bodies give the
// table's own behaviour.
class CellController
{
public:
    virtual ~CellController() = default;

    // The height of this row; none leaves the table's standard row height.
    virtual std::optional<double> heightOfRow(QTableView* table, int row)
    {
        (void)table;
        (void)row;
        return std::nullopt;
    }
    // True for a section field's row, drawn as a group header across the table.
    virtual bool isGroupRow(QTableView* table, int row)
    {
        (void)table;
        (void)row;
        return false;
    }
    // The widget that shows this row (the table takes it over and deletes it when the rows are
    // rebuilt, so return a new one each time); null for the table's own cell.
    virtual QWidget* rowViewForRow(QTableView* table, int row)
    {
        (void)table;
        (void)row;
        return nullptr;
    }
};
