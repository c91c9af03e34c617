/*
 * Holds the views of a layout's items as a flat Qt model and tells observers when views join or
 * leave. Each change to the rows runs between the model's begin and end calls, with itemRemoved
 * sent before a view goes and itemAdded after it is in place. A view's layout item is watched from
 * the moment the view joins until it leaves, so a rename or lock change becomes a dataChanged for
 * its current row.
 */
#include "layout/LayoutItemViewList.h"

#include "model/QVLayoutItem.h"

#include <algorithm>

LayoutItemViewList::LayoutItemViewList(QObject* parent) : QAbstractListModel(parent) {}

int LayoutItemViewList::rowCount(const QModelIndex& parent) const
{
    // Qt asks for the children of a row through a valid parent; rows here have none.
    return parent.isValid() ? 0 : count();
}

QVariant LayoutItemViewList::data(const QModelIndex& index, int role) const
{
    LayoutItemView* item = index.isValid() ? at(index.row()) : nullptr;
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->layoutItem() ? item->layoutItem()->name() : QString();
    case Qt::DecorationRole:
        return item->icon();
    case ItemViewRole:
        return QVariant::fromValue<QObject*>(item);
    default:
        return {};
    }
}

LayoutItemView* LayoutItemViewList::at(int row) const
{
    return row >= 0 && row < count() ? m_items.at(row).get() : nullptr;
}

int LayoutItemViewList::indexOf(const LayoutItemView* item) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_items.at(i).get() == item)
            return i;
    }
    return -1;
}

// Returns -1 when no view shows `item`; viewForLayoutItem() passes that straight to at(), which
// answers null for it.
int LayoutItemViewList::indexOfLayoutItem(const QVLayoutItem* item) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_items.at(i)->layoutItem().get() == item)
            return i;
    }
    return -1;
}

LayoutItemView* LayoutItemViewList::viewForLayoutItem(const QVLayoutItem* item) const
{
    return at(indexOfLayoutItem(item));
}

void LayoutItemViewList::setItems(QList<LayoutItemViewPtr> items)
{
    // Sent while the old views are still in the list, so an observer can still look up their rows.
    for (const auto& item : m_items)
        emit itemRemoved(item.get());
    beginResetModel();
    // Cut before the new views are watched: a layout item present in both lists would otherwise
    // lose its new connection too.
    for (const auto& item : m_items) {
        if (item->layoutItem())
            disconnect(item->layoutItem().get(), nullptr, this, nullptr);
    }
    m_items = std::move(items);
    for (const auto& item : m_items)
        watchName(item.get());
    endResetModel();
    for (const auto& item : m_items)
        emit itemAdded(item.get());
}

void LayoutItemViewList::insertItem(int row, LayoutItemViewPtr item)
{
    row = std::clamp(row, 0, count());
    beginInsertRows({}, row, row);
    m_items.insert(row, item);
    watchName(item.get());
    endInsertRows();
    emit itemAdded(item.get());
}

void LayoutItemViewList::insertItems(const QList<int>& rows, const QList<LayoutItemViewPtr>& items)
{
    const int n = int(std::min(rows.size(), items.size()));
    int i = 0;
    while (i < n) {
        // A run of rows each one after the other goes in as one insertion.
        const int first = std::clamp(rows[i], 0, count());
        int end = i + 1;
        // Each row is clamped to the length the list will have by then. With 5 views and rows 2,
        // 3, 6, the first pass inserts 2 to 3, and the second inserts 6 into a list of 7.
        while (end < n && std::clamp(rows[end], 0, count() + (end - i)) == first + (end - i))
            ++end;
        beginInsertRows({}, first, first + (end - i) - 1);
        for (int k = i; k < end; ++k) {
            m_items.insert(first + (k - i), items[k]);
            watchName(items[k].get());
        }
        endInsertRows();
        i = end;
    }
    // Announced only after the last run is in, so observers see the finished list.
    for (int k = 0; k < n; ++k)
        emit itemAdded(items[k].get());
}

LayoutItemViewPtr LayoutItemViewList::takeItemAt(int row)
{
    if (row < 0 || row >= count())
        return nullptr;
    emit itemRemoved(m_items.at(row).get());
    beginRemoveRows({}, row, row);
    // The local pointer holds the view after its row is gone and hands it to the caller.
    LayoutItemViewPtr item = m_items.takeAt(row);
    if (item->layoutItem())
        disconnect(item->layoutItem().get(), nullptr, this, nullptr);
    endRemoveRows();
    return item;
}

void LayoutItemViewList::watchName(LayoutItemView* item)
{
    if (!item->layoutItem())
        return;
    connect(item->layoutItem().get(), &QVLayoutItem::propertiesChanged, this,
            [this, item](const QStringList& keys) {
                if (!keys.contains(QStringLiteral("name")) && !keys.contains(QStringLiteral("isPositionLocked")))
                    return;
                // Looked up at each signal, because rows shift after the connection is made.
                const int row = indexOf(item);
                if (row >= 0)
                    emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::CheckStateRole});
            });
}

QList<LayoutItemView*> LayoutItemViewList::rawItems() const
{
    QList<LayoutItemView*> raw;
    raw.reserve(m_items.size());
    for (const auto& item : m_items)
        raw.append(item.get());
    return raw;
}

// Views A B C D E with rows 0, 1 and destination 4: two rows leave from before 4, so the target is
// 2, the rest is C D E, and the result is C D A B E with 2, 3 returned. No itemAdded or
// itemRemoved is sent, as no view joins or leaves.
QList<int> LayoutItemViewList::moveRows(const QList<int>& givenRows, int destination)
{
    QList<int> rows = givenRows;
    rows.removeIf([this](int row) { return row < 0 || row >= count(); });
    if (rows.isEmpty())
        return {};
    destination = std::clamp(destination, 0, count());
    QList<LayoutItemViewPtr> moved;
    for (int row : rows)
        moved.append(m_items.at(row));
    // Rows before the destination that leave shift it up by one each.
    int target = destination;
    for (int row : rows) {
        if (row < destination)
            --target;
    }
    QList<LayoutItemViewPtr> rest;
    for (int i = 0; i < count(); ++i) {
        if (!rows.contains(i))
            rest.append(m_items.at(i));
    }
    beginResetModel();
    for (int i = 0; i < moved.size(); ++i)
        rest.insert(target + i, moved.at(i));
    m_items = rest;
    endResetModel();
    QList<int> now;
    for (int i = 0; i < moved.size(); ++i)
        now.append(target + i);
    return now;
}
