#pragma once

#include "foundation/IndexSet.h"

#include <QtCore/QPointer>

class QWidget;
class SGTableGrid;

// How a record list shows its rows: the multi-column grid now, the single-column table and the
// photo grid later. The list's logic talks to its rows only through this, so one test suite
// drives every presentation.
class FormEntryListPresentation
{
public:
    enum class Mode
    {
        Grid,
        Photo,
        SingleColumn,
    };
    virtual ~FormEntryListPresentation() = default;

    virtual Mode mode() const = 0;
    virtual QWidget* widget() const = 0;
    virtual void reloadData() = 0;
    // Draws again with the values read afresh; the rows stay.
    virtual void redraw() = 0;
    virtual qv::IndexSet selectedRows() const = 0;
    virtual qv::IndexSet selectedColumns() const = 0;
    virtual void clearSelection() = 0;
    // Selects exactly the cell (the row alone where there are no columns) and shows it; the
    // presentation reports the new row selection to the list as the user's would.
    virtual void selectRow(qsizetype row, qsizetype column) = 0;
    virtual void scrollRowToVisible(qsizetype row, bool animate) = 0;
    // A rectangle of the cell, in the widget's coordinates.
    virtual QRectF frameOfCell(qsizetype column, qsizetype row) const = 0;
};

// The grid presentation: an SGTableGrid whose data source and delegate are the list.
class FormEntryGridPresentation : public FormEntryListPresentation
{
public:
    explicit FormEntryGridPresentation(SGTableGrid* grid) : m_grid(grid) {}

    SGTableGrid* grid() const { return m_grid; }

    Mode mode() const override { return Mode::Grid; }
    QWidget* widget() const override;
    void reloadData() override;
    void redraw() override;
    qv::IndexSet selectedRows() const override;
    qv::IndexSet selectedColumns() const override;
    void clearSelection() override;
    void selectRow(qsizetype row, qsizetype column) override;
    void scrollRowToVisible(qsizetype row, bool animate) override;
    QRectF frameOfCell(qsizetype column, qsizetype row) const override;

private:
    QPointer<SGTableGrid> m_grid;
};
