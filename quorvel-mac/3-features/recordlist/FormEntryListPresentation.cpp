/*
 * Carries out a record list's reload, selection, scrolling and geometry requests on a Qt widget,
 * either a multi-column grid or a one-column item view. The grid half forwards each request to the
 * grid, while the item-view half works through the view's model and selection model. Both hold
 * their widgets through QPointer, which turns null when Qt destroys the widget, so later requests
 * do nothing or return an empty value. In the item-view half, hasRow() must accept a row before it
 * is turned into a model index.
 */
#include "recordlist/FormEntryListPresentation.h"

#include "grid/SGTableGrid.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QAbstractItemView>

QWidget* FormEntryGridPresentation::widget() const
{
    return m_grid;
}

void FormEntryGridPresentation::reloadData()
{
    if (m_grid)
        m_grid->reloadData();
}

void FormEntryGridPresentation::reloadDataInsertingRows(qsizetype row, qsizetype count)
{
    if (m_grid)
        m_grid->reloadDataInsertingRows(row, count);
}

void FormEntryGridPresentation::redraw()
{
    // Scroll areas paint their contents on the viewport, so the update goes there and not to the
    // grid itself.
    if (m_grid)
        m_grid->viewport()->update();
}

qv::IndexSet FormEntryGridPresentation::selectedRows() const
{
    return m_grid ? m_grid->selectedRowIndexes() : qv::IndexSet();
}

qv::IndexSet FormEntryGridPresentation::selectedColumns() const
{
    return m_grid ? m_grid->selectedColumnIndexes() : qv::IndexSet();
}

void FormEntryGridPresentation::clearSelection()
{
    if (!m_grid)
        return;
    // Rows and columns are separate selections in the grid, so each has to be emptied.
    m_grid->setSelectedRowIndexes({});
    m_grid->setSelectedColumnIndexes({});
}

void FormEntryGridPresentation::selectAllRows()
{
    if (m_grid)
        m_grid->selectRowIndexes(qv::IndexSet::withRange(0, m_grid->numberOfRows()));
}

void FormEntryGridPresentation::selectRow(qsizetype row, qsizetype column)
{
    if (m_grid)
        m_grid->selectRow(row, column);
}

void FormEntryGridPresentation::scrollRowToVisible(qsizetype row, bool animate)
{
    if (m_grid)
        m_grid->scrollToRow(row, animate);
}

QRectF FormEntryGridPresentation::frameOfCell(qsizetype column, qsizetype row) const
{
    return m_grid ? m_grid->frameOfCellAtColumn(column, row) : QRectF();
}

// --- One-column item views ---

FormEntryItemViewPresentation::FormEntryItemViewPresentation(QAbstractItemView* view, Mode mode,
                                                             std::function<void()> reset,
                                                             QWidget* shown)
    : m_view(view), m_mode(mode), m_reset(std::move(reset)), m_shown(shown)
{
}

QWidget* FormEntryItemViewPresentation::widget() const
{
    return m_shown ? m_shown.data() : m_view.data();
}

void FormEntryItemViewPresentation::reloadData()
{
    // Once the view is gone the callback is not run, even if it is still set.
    if (m_view && m_reset)
        m_reset();
}

void FormEntryItemViewPresentation::redraw()
{
    if (m_view)
        m_view->viewport()->update();
}

qv::IndexSet FormEntryItemViewPresentation::selectedRows() const
{
    qv::IndexSet rows;
    if (m_view && m_view->selectionModel())
        for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes())
            rows.addIndex(index.row());
    return rows;
}

void FormEntryItemViewPresentation::clearSelection()
{
    if (m_view && m_view->selectionModel())
        m_view->selectionModel()->clearSelection();
}

void FormEntryItemViewPresentation::selectAllRows()
{
    if (!m_view || !m_view->model() || !m_view->selectionModel())
        return;
    const int rows = m_view->model()->rowCount();
    // An empty model has no last row: rows - 1 would be -1 and give an invalid index.
    if (rows == 0)
        return;
    const QItemSelection all(m_view->model()->index(0, 0), m_view->model()->index(rows - 1, 0));
    // With 5 rows the range spans rows 0 to 4, headings included; Qt leaves items without the
    // selectable flag out of selectedIndexes(), so selectedRows() does not report them.
    m_view->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool FormEntryItemViewPresentation::hasRow(qsizetype row) const
{
    // Compares at full width, so the int(row) casts made after this check cannot truncate.
    return m_view && m_view->model() && row >= 0 && row < m_view->model()->rowCount();
}

void FormEntryItemViewPresentation::selectRow(qsizetype row, qsizetype)
{
    if (!hasRow(row))
        return;
    const QModelIndex index = m_view->model()->index(int(row), 0);
    m_view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current item, where keyboard navigation starts, without altering the
    // selection just made.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollToWithHeading(row);
}

void FormEntryItemViewPresentation::scrollRowToVisible(qsizetype row, bool)
{
    if (hasRow(row))
        scrollToWithHeading(row);
}

void FormEntryItemViewPresentation::scrollToWithHeading(qsizetype row)
{
    // The first record of a section comes into view with its section's title (the row before
    // it that cannot be selected); the record itself wins when both do not fit.
    const QModelIndex index = m_view->model()->index(int(row), 0);
    // Row 0 has nothing above it. For a record at row 4 under a heading at row 3, row 3 is
    // scrolled to first, then row 4.
    if (row > 0) {
        const QModelIndex above = m_view->model()->index(int(row - 1), 0);
        if (!(m_view->model()->flags(above) & Qt::ItemIsSelectable))
            m_view->scrollTo(above);
    }
    m_view->scrollTo(index);
}

QRectF FormEntryItemViewPresentation::frameOfCell(qsizetype, qsizetype row) const
{
    if (!hasRow(row))
        return {};
    // visualRect() is relative to the viewport; adding the viewport's position gives view
    // coordinates, so a top of 40 with the viewport at y 1 becomes 41.
    return QRectF(m_view->visualRect(m_view->model()->index(int(row), 0)))
        .translated(m_view->viewport()->pos());
}
