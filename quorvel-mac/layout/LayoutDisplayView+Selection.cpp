// The canvas's selection: one QItemSelectionModel over the item list, shared with the layers
// list and the inspectors. A change repaints only the items whose state changed.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"

#include <QtCore/QItemSelectionModel>

#include <algorithm>

// Returns the rows in rising order and keeps them until m_selectedRowsCurrent is cleared, because
// every screen paint asks for them. The selection model promises no order, hence the sort.
QList<int> LayoutDisplayView::selectionIndexes() const
{
    if (m_selectedRowsCurrent)
        return m_selectedRowsCache;
    QList<int> rows;
    for (const QModelIndex& index : m_selectionModel->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    m_selectedRowsCache = rows;
    m_selectedRowsCurrent = true;
    return rows;
}

// Replaces the selection instead of adding to it, so an empty list clears it. Rows outside the
// list are ignored. Collecting the rows first lets the model change once rather than row by row.
void LayoutDisplayView::changeSelectionIndexes(const QList<int>& indexes)
{
    QItemSelection selection;
    for (int row : indexes) {
        if (row >= 0 && row < m_items->count())
            selection.select(m_items->index(row), m_items->index(row));
    }
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Items come in rising row order. A row without an item empties the whole result, so callers do
// not act on part of a selection.
QList<LayoutItemView*> LayoutDisplayView::selectedItems() const
{
    QList<LayoutItemView*> items;
    for (int row : selectionIndexes()) {
        LayoutItemView* item = m_items->at(row);
        if (!item)
            return {};
        items.append(item);
    }
    return items;
}

void LayoutDisplayView::selectAll()
{
    if (!m_designMode)
        return;
    QList<int> all;
    for (int i = 0; i < m_items->count(); ++i)
        all.append(i);
    changeSelectionIndexes(all);
}

void LayoutDisplayView::deselectAll()
{
    changeSelectionIndexes({});
}

void LayoutDisplayView::selectionDidChange(const QItemSelection& selected,
                                           const QItemSelection& deselected)
{
    // Deselected items need repainting as much as selected ones, to remove their handles.
    for (const QItemSelection* changed : {&deselected, &selected}) {
        for (const QModelIndex& index : changed->indexes()) {
            if (LayoutItemView* item = m_items->at(index.row()))
                invalidatePageRect(item->drawingBounds());
        }
    }
}
