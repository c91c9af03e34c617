#pragma once

#include "foundation/IndexSet.h"

#include <QtCore/QPointer>

#include <functional>

class QAbstractItemView;
class QWidget;
class SGTableGrid;

// How a record list shows its rows: the multi-column grid, the single-column table or the
// photo grid. The list's logic talks to its rows only through this, so one test suite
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
    // The same after `count` rows were put in at `row` and no other row changed; a
    // presentation that keeps nothing per row just reloads.
    virtual void reloadDataInsertingRows(qsizetype row, qsizetype count)
    {
        (void)row;
        (void)count;
        reloadData();
    }
    // Draws again with the values read afresh; the rows stay.
    virtual void redraw() = 0;
    virtual qv::IndexSet selectedRows() const = 0;
    virtual qv::IndexSet selectedColumns() const = 0;
    virtual void clearSelection() = 0;
    // Selects every row.
    virtual void selectAllRows() = 0;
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
    void reloadDataInsertingRows(qsizetype row, qsizetype count) override;
    void redraw() override;
    qv::IndexSet selectedRows() const override;
    qv::IndexSet selectedColumns() const override;
    void clearSelection() override;
    void selectAllRows() override;
    void selectRow(qsizetype row, qsizetype column) override;
    void scrollRowToVisible(qsizetype row, bool animate) override;
    QRectF frameOfCell(qsizetype column, qsizetype row) const override;

private:
    QPointer<SGTableGrid> m_grid;
};

// A presentation over a one-column Qt item view (the single-column table, the photo grid): its
// rows are the view's rows. `reset` reloads the view's model; `shown` is the widget the list
// lays out, when the view sits inside a larger one.
class FormEntryItemViewPresentation : public FormEntryListPresentation
{
public:
    FormEntryItemViewPresentation(QAbstractItemView* view, Mode mode, std::function<void()> reset,
                                  QWidget* shown = nullptr);

    Mode mode() const override { return m_mode; }
    QWidget* widget() const override;
    void reloadData() override;
    void redraw() override;
    qv::IndexSet selectedRows() const override;
    qv::IndexSet selectedColumns() const override { return {}; }
    void clearSelection() override;
    void selectAllRows() override;
    void selectRow(qsizetype row, qsizetype column) override;
    void scrollRowToVisible(qsizetype row, bool animate) override;
    QRectF frameOfCell(qsizetype column, qsizetype row) const override;

private:
    void scrollToWithHeading(qsizetype row);
    bool hasRow(qsizetype row) const;

    QPointer<QAbstractItemView> m_view;
    Mode m_mode;
    std::function<void()> m_reset;
    QPointer<QWidget> m_shown;
};
