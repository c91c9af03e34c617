/*
 * Holds the categories as a flat, one-column table and keeps the pseudo category at the bottom
 * through sorting, insertion and moves. Edits and drops from the view arrive through setData() and
 * dropMimeData(), which change the shared category objects and then emit a signal. Writing to the
 * database is left to whoever listens.
 */
#include "formdesigner/lists/CategoryListModel.h"

#include "model/QVCategory.h"

#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <algorithm>

void CategoryListModel::setCategories(QList<std::shared_ptr<QVCategory>> categories)
{
    beginResetModel();
    // Nulls must go before the sort, because the comparison dereferences both entries.
    categories.removeAll(nullptr);
    std::stable_sort(categories.begin(), categories.end(), [](const auto& a, const auto& b) {
        const bool aPseudo = a->documentID() == uncategorizedId;
        const bool bPseudo = b->documentID() == uncategorizedId;
        // With exactly one pseudo entry in the pair, the other goes first: a pseudo category with
        // order 0 still lands below one with order 5.
        if (aPseudo != bPseudo)
            return bPseudo;
        return a->sortOrder() < b->sortOrder();
    });
    m_categories = std::move(categories);
    endResetModel();
}

// Returns null for a row outside the list, including the -1 of an invalid index, so callers test
// the result instead of the range.
std::shared_ptr<QVCategory> CategoryListModel::categoryAtRow(int row) const
{
    return row >= 0 && row < m_categories.size() ? m_categories.at(row) : nullptr;
}

bool CategoryListModel::isPseudoRow(int row) const
{
    const auto category = categoryAtRow(row);
    return category && category->documentID() == uncategorizedId;
}

int CategoryListModel::insertCategory(const std::shared_ptr<QVCategory>& category)
{
    // With two categories and the pseudo row the size is 3, so the new one goes in at row 2 and
    // the pseudo row moves to 3.
    int row = int(m_categories.size());
    if (row > 0 && isPseudoRow(row - 1))
        --row;
    beginInsertRows({}, row, row);
    m_categories.insert(row, category);
    endInsertRows();
    return row;
}

void CategoryListModel::removeCategoryAtRow(int row)
{
    if (!categoryAtRow(row))
        return;
    beginRemoveRows({}, row, row);
    m_categories.removeAt(row);
    endRemoveRows();
}

int CategoryListModel::moveCategory(int row, int dropRow)
{
    if (!categoryAtRow(row) || isPseudoRow(row) || dropRow < 0)
        return -1;
    int limit = int(m_categories.size());
    if (limit > 0 && isPseudoRow(limit - 1))
        --limit;
    // Caps the target at the pseudo row, so a drop below it counts as a drop just above it.
    dropRow = std::min(dropRow, limit);
    // Taking the row out shifts later rows up by one. In A, B, C, moving row 0 above 3 gives 2,
    // while moving row 2 above 0 stays 0.
    const int to = dropRow > row ? dropRow - 1 : dropRow;
    // A reset makes views drop their selection, so the caller has to select the returned row
    // again.
    beginResetModel();
    m_categories.move(row, to);
    int order = 0;
    for (const auto& category : std::as_const(m_categories))
        if (category->documentID() != uncategorizedId)
            category->setSortOrder(order++);
    endResetModel();
    return to;
}

int CategoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_categories.size());
}

int CategoryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CategoryListModel::data(const QModelIndex& index, int role) const
{
    const auto category = categoryAtRow(index.row());
    if (!category)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return category->name();
    case Qt::ForegroundRole:
        if (isPseudoRow(index.row()))
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    default:
        return {};
    }
}

bool CategoryListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto category = categoryAtRow(index.row());
    if (role != Qt::EditRole || !category || isPseudoRow(index.row()))
        return false;
    category->setName(value.toString());
    // Views are told first, then the listener that stores the name.
    emit dataChanged(index, index);
    emit categoryRenamed(index.row());
    return true;
}

Qt::ItemFlags CategoryListModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the space outside the rows. Accepting drops there and not on
    // rows means a category can be placed between others but not onto one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (isPseudoRow(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

bool CategoryListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                        const QModelIndex& parent) const
{
    return carriesDraggedRows(data) && !parent.isValid();
}

bool CategoryListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent)
{
    const std::optional<int> from = firstDroppedRow(data, action, row, column, parent);
    if (!from)
        return false;
    // Qt passes -1 when the drop has no particular row; the list's size then means the end, which
    // moveCategory() caps above the pseudo row.
    const int newRow = moveCategory(*from, row < 0 ? int(m_categories.size()) : row);
    if (newRow < 0)
        return false;
    // Sent after the renumbering, so a listener can save the new order at once.
    emit categoriesMoved(newRow);
    return true;
}
