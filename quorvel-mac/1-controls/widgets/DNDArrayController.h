#pragma once

#include "widgets/RowDragTableModel.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class QAbstractItemView;
class QPoint;

#include <functional>
#include <optional>
#include <set>

class QAbstractItemView;
class QDropEvent;
class QEvent;
class QMimeData;

// The rows of a table as dictionaries, which the user reorders by dragging them within the
// same table. Each column shows one key of the dictionaries (`columnKeys`). A row whose
// "enabled" is false shows grey text; a row without the key shows black.
//
// A drag carries "MOVED_ROWS_TYPE": a property list array of the dragged row numbers. Drops
// are taken only from the controller's own table; row numbers read from a drag that are out
// of range or repeated are ignored.
class DNDArrayController : public RowDragTableModel
{
    Q_OBJECT
public:
    static inline const QString movedRowsType = QStringLiteral("MOVED_ROWS_TYPE");

    explicit DNDArrayController(QObject* parent = nullptr);

    const QList<QVariantMap>& arrangedObjects() const { return m_objects; }
    void setArrangedObjects(QList<QVariantMap> objects);
    QStringList columnKeys() const { return m_columnKeys; }
    void setColumnKeys(QStringList keys);

    // The table whose rows this controller feeds and reorders: becomes its model, drags
    // within it move rows, and drops from anywhere else are refused.
    QAbstractItemView* tableView() const { return m_tableView; }
    void setTableView(QAbstractItemView* tableView);

    // Whether a drag from `source` may drop here: only from the own table.
    bool validateDrop(const QObject* source) const;
    // Moves the dragged rows above `row` (clamped to 0 ... rowCount) and selects them; false
    // when the drag comes from elsewhere or carries no usable rows.
    bool acceptDrop(const QMimeData* data, int row, const QObject* source);

    // Moves the objects at `indexes` to one block at `toIndex`, keeping their order.
    void moveObjectsInArrangedObjectsFromIndexes(const std::set<int>& indexes, int toIndex);
    // The valid, distinct row numbers of a dragged array.
    std::set<int> indexSetFromRows(const QVariantList& rows) const;
    static int rowsAboveRow(int row, const std::set<int>& indexes);
    // The row a drop at `point` of `view` goes above: on a row's lower half, the next one;
    // below the last row, `rowCount`.
    static int dropRowAtPoint(const QAbstractItemView* view, const QPoint& point, int rowCount);
    // The drag and drop events of the viewport of a table whose rows move by dragging: a drag
    // `allows` refuses is ignored, one it allows goes on to the view (which draws its drop
    // indicator); a drop goes to `acceptDrop` at the row under it (of `rowCount` rows) and is a
    // move when taken.
    // Returns whether the event was consumed, or nothing for any other event.
    using RowDropAcceptor = std::function<bool(const QMimeData* data, int row, const QObject* source)>;
    static std::optional<bool> filterRowDragEvent(QEvent* event, const QAbstractItemView* view,
                                                  const std::function<int()>& rowCount,
                                                  const std::function<bool(const QDropEvent&)>& allows,
                                                  const RowDropAcceptor& acceptDrop);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QVariantMap> m_objects;
    QStringList m_columnKeys;
    QPointer<QAbstractItemView> m_tableView;
};
