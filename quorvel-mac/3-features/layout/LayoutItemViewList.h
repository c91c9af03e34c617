#pragma once

#include "layoutitems/LayoutItemView.h"

#include <QtCore/QAbstractListModel>

class QVLayoutItem;

// The item views of the layout shown, front-most first: row i is the view of the layout's
// item i. One list is shared by the canvas, the layers list and the inspectors; one
// QItemSelectionModel over it is the selection they all show. Main thread only.
class LayoutItemViewList : public QAbstractListModel
{
    Q_OBJECT
public:
    // The item view itself, as LayoutItemView* in a QObject*.
    static constexpr int ItemViewRole = Qt::UserRole + 1;

    explicit LayoutItemViewList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<LayoutItemViewPtr>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    LayoutItemView* at(int row) const;
    // The views as plain pointers, in list order.
    QList<LayoutItemView*> rawItems() const;
    int indexOf(const LayoutItemView* item) const;
    int indexOfLayoutItem(const QVLayoutItem* item) const;
    LayoutItemView* viewForLayoutItem(const QVLayoutItem* item) const;

    void setItems(QList<LayoutItemViewPtr> items);
    void insertItem(int row, LayoutItemViewPtr item);
    // Inserts items[i] at rows[i], rows taken in ascending order as rows of the resulting list
    // (each clamped to the end reached by then); one row insertion per contiguous run.
    void insertItems(const QList<int>& rows, const QList<LayoutItemViewPtr>& items);
    // The view leaves the list; the caller may keep it (undo of a deletion).
    LayoutItemViewPtr takeItemAt(int row);
    // Moves the rows (in their order) so the first lands at `destination`, a position of the
    // list before the move (between rows; count() is the end). The items stay observed; views
    // over the list are reset. Returns the rows the moved items now have.
    QList<int> moveRows(const QList<int>& rows, int destination);

signals:
    // Before and after a stored item joins or leaves the list, for its observers.
    void itemAdded(LayoutItemView* item);
    void itemRemoved(LayoutItemView* item);

private:
    void watchName(LayoutItemView* item);

    QList<LayoutItemViewPtr> m_items;
};
