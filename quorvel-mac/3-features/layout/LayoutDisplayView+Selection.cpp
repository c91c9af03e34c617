// The canvas's selection: one QItemSelectionModel over the item list, shared with the layers
// list and the inspectors. A change repaints only the items whose state changed.
#include "layout/LayoutDisplayView.h"

#include "layout/LayoutItemViewList.h"

#include <QtCore/QItemSelectionModel>

#include <algorithm>

QList<int> LayoutDisplayView::selectionIndexes() const
{
    // Painting and the drag layers ask for these rows again and again, so the sorted list is
    // reused while the flag holds; whatever changes the selection or the row numbers has to clear
    // it.
    if (m_selectedRowsCurrent)
        return m_selectedRowsCache;
    QList<int> rows;
    for (const QModelIndex& index : m_selectionModel->selectedRows())
        rows.append(index.row());
    // Ascending rows run front to back, so the last of selectedItems(), which the baseline guide
    // uses, is the selected item furthest back.
    std::sort(rows.begin(), rows.end());
    m_selectedRowsCache = rows;
    m_selectedRowsCurrent = true;
    return rows;
}

void LayoutDisplayView::changeSelectionIndexes(const QList<int>& indexes)
{
    // Runs of rows one after the other make one range each: a drop or paste selects hundreds.
    QList<int> rows;
    rows.reserve(indexes.size());
    for (int row : indexes) {
        if (row >= 0 && row < m_items->count())
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    // A duplicate would break a run: the loop below extends it only where the next row is exactly
    // one higher.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QItemSelection selection;
    // With ten items, {5, 3, 2, 3, 12} becomes 2, 3, 5 and gives the ranges 2-3 and 5-5.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        selection.select(m_items->index(rows[i]), m_items->index(rows[end - 1]));
        i = end;
    }
    // One call replaces the whole selection; an empty one just clears it, which deselectAll()
    // relies on.
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<LayoutItemView*> LayoutDisplayView::selectedItems() const
{
    QList<LayoutItemView*> items;
    for (int row : selectionIndexes()) {
        LayoutItemView* item = m_items->at(row);
        // One row without an item empties the whole result, so callers never get a partial
        // selection.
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
    // Deselected items are repainted too, or their handles would stay on screen.
    for (const QItemSelection* changed : {&deselected, &selected}) {
        for (const QModelIndex& index : changed->indexes()) {
            if (LayoutItemView* item = m_items->at(index.row()))
                invalidatePageRect(item->drawingBounds());
        }
    }
}
