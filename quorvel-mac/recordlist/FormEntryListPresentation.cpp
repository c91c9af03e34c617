/*
 * Passes the record list's requests on to a grid that is watched through a QPointer and not owned;
 * once the grid is destroyed, commands do nothing and queries return null or an empty value.
 */
#include "recordlist/FormEntryListPresentation.h"

#include "grid/SGTableGrid.h"

QWidget* FormEntryGridPresentation::widget() const
{
    return m_grid;
}

void FormEntryGridPresentation::reloadData()
{
    if (m_grid)
        m_grid->reloadData();
}

void FormEntryGridPresentation::redraw()
{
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

// The grid keeps row and column selections apart, so both have to be emptied.
void FormEntryGridPresentation::clearSelection()
{
    if (!m_grid)
        return;
    m_grid->setSelectedRowIndexes({});
    m_grid->setSelectedColumnIndexes({});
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

// Column comes before row here, the reverse of selectRow().
QRectF FormEntryGridPresentation::frameOfCell(qsizetype column, qsizetype row) const
{
    return m_grid ? m_grid->frameOfCellAtColumn(column, row) : QRectF();
}
