#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

class QMimeData;

// A table model whose rows the user drags into a new order within its own table. A drag is a
// move and carries, under the model's drag type, a property list array of the dragged row
// numbers, each once and in ascending order. Where a drop lands is the model's own.
class RowDragTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    RowDragTableModel(const QString& dragType, QObject* parent);

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

protected:
    // Whether `data` is a drag of this model's type.
    bool carriesDraggedRows(const QMimeData* data) const;
    // The dragged row numbers as the property list reads them (not checked).
    QVariant draggedRows(const QMimeData* data) const;
    // The first dragged row of a drop the model accepts (canDropMimeData), as the property list
    // reads it; none for a drop it refuses or one that carries no rows.
    std::optional<int> firstDroppedRow(const QMimeData* data, Qt::DropAction action, int row,
                                       int column, const QModelIndex& parent) const;

private:
    QString m_dragType;
};
