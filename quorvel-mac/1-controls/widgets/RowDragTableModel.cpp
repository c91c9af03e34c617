/*
 * Packs the rows of a drag into a property list under one MIME type and reads them back on a drop.
 * mimeData writes the array; firstDroppedRow settles whether the drop is accepted before it
 * decodes anything. Both directions depend on m_dragType, which is fixed at construction.
 */
#include "widgets/RowDragTableModel.h"

#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>

#include <set>

RowDragTableModel::RowDragTableModel(const QString& dragType, QObject* parent)
    : QAbstractTableModel(parent), m_dragType(dragType)
{}

QStringList RowDragTableModel::mimeTypes() const
{
    return {m_dragType};
}

QMimeData* RowDragTableModel::mimeData(const QModelIndexList& indexes) const
{
    // A selected row can yield one index per column, so the set drops repeats and sorts: cells in
    // rows 3, 1 and 3 give [1, 3].
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            rows.insert(index.row());
    QVariantList list;
    for (int row : rows)
        list << qlonglong(row);
    auto* data = new QMimeData;
    data->setData(m_dragType, qv::PropertyList::toData(list, qv::PropertyList::Format::Binary));
    return data;
}

Qt::DropActions RowDragTableModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions RowDragTableModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

bool RowDragTableModel::carriesDraggedRows(const QMimeData* data) const
{
    return data && data->hasFormat(m_dragType);
}

QVariant RowDragTableModel::draggedRows(const QMimeData* data) const
{
    // Needs a non-null `data`; carriesDraggedRows is the test for that.
    return qv::PropertyList::fromData(data->data(m_dragType));
}

std::optional<int> RowDragTableModel::firstDroppedRow(const QMimeData* data, Qt::DropAction action,
                                                      int row, int column,
                                                      const QModelIndex& parent) const
{
    if (!canDropMimeData(data, action, row, column, parent))
        return std::nullopt;
    const QVariantList rows = draggedRows(data).toList();
    if (rows.isEmpty())
        return std::nullopt;
    // mimeData writes ascending rows, so the first is the lowest one dragged.
    return rows.first().toInt();
}
