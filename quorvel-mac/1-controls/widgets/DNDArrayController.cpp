/*
 * Feeds a table view from a list of dictionaries and reorders that list when rows are dragged
 * within the view. Drag events reach eventFilter() on the view's viewport, which passes them to
 * filterRowDragEvent(); a drop is turned into a row number there and goes to acceptDrop(). That
 * checks the source and the payload, moves the objects in one model reset and selects the moved
 * block again. setTableView() must have run first, since without a view every drop is refused.
 */
#include "widgets/DNDArrayController.h"
#include "widgets/FilteredObject.h"

#include <QtCore/QMimeData>
#include <QtGui/QColor>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAbstractItemView>

#include <algorithm>

DNDArrayController::DNDArrayController(QObject* parent) : RowDragTableModel(movedRowsType, parent)
{}

void DNDArrayController::setArrangedObjects(QList<QVariantMap> objects)
{
    beginResetModel();
    m_objects = std::move(objects);
    endResetModel();
}

void DNDArrayController::setColumnKeys(QStringList keys)
{
    beginResetModel();
    m_columnKeys = std::move(keys);
    endResetModel();
}

void DNDArrayController::setTableView(QAbstractItemView* tableView)
{
    // The former view's viewport must lose the filter, or its drags would still be sent through
    // this controller.
    if (m_tableView)
        m_tableView->viewport()->removeEventFilter(this);
    m_tableView = tableView;
    if (!tableView)
        return;
    tableView->setModel(this);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setDragEnabled(true);
    tableView->setAcceptDrops(true);
    tableView->setDropIndicatorShown(true);
    tableView->setDragDropMode(QAbstractItemView::DragDrop);
    tableView->setDefaultDropAction(Qt::MoveAction);
    // The drop is handled here, before the view, whose own handling would drop onto items.
    tableView->viewport()->installEventFilter(this);
}

int DNDArrayController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_objects.size());
}

int DNDArrayController::columnCount(const QModelIndex& parent) const
{
    // At least one column exists even without keys, so acceptDrop() can always build a selection
    // ending at columnCount() - 1; data() returns an empty value for a column that has no key.
    return parent.isValid() ? 0 : std::max(1, int(m_columnKeys.size()));
}

QVariant DNDArrayController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_objects.size())
        return {};
    const QVariantMap& object = m_objects.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return index.column() < m_columnKeys.size() ? object.value(m_columnKeys.at(index.column()))
                                                    : QVariant();
    case Qt::ForegroundRole: {
        const QVariant enabled = object.value(QStringLiteral("enabled"));
        const bool disabled = enabled.isValid() && !enabled.toBool();
        return QColor::fromRgbF(disabled ? 0.5f : 0.0f, disabled ? 0.5f : 0.0f,
                                disabled ? 0.5f : 0.0f);
    }
    default:
        return {};
    }
}

Qt::ItemFlags DNDArrayController::flags(const QModelIndex& index) const
{
    // Only the root, the invalid index, takes drops. Rows lack the drop flag, so the view offers
    // the gaps between rows and not the rows themselves.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool DNDArrayController::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                         const QModelIndex&) const
{
    return carriesDraggedRows(data);
}

bool DNDArrayController::validateDrop(const QObject* source) const
{
    // A drag from another application has a null source; testing m_tableView first keeps that null
    // from matching a missing table.
    return m_tableView && source == m_tableView.data();
}

std::set<int> DNDArrayController::indexSetFromRows(const QVariantList& rows) const
{
    std::set<int> indexes;
    for (const QVariant& row : rows) {
        // The type test skips values that would merely convert to a number, such as the string
        // "3". The range is checked before narrowing to int. With 5 rows, [2, 2, 9, -1] gives {2}.
        if (row.typeId() != QMetaType::LongLong && row.typeId() != QMetaType::Int)
            continue;
        const qlonglong value = row.toLongLong();
        if (value >= 0 && value < m_objects.size())
            indexes.insert(int(value));
    }
    return indexes;
}

int DNDArrayController::dropRowAtPoint(const QAbstractItemView* view, const QPoint& point,
                                      int rowCount)
{
    const QModelIndex target = view->indexAt(point);
    if (!target.isValid())
        return rowCount;
    const QRect rect = view->visualRect(target);
    // For a row covering y 20 to 39 the centre is 29, so y 29 drops above that row and y 30 above
    // the next.
    return target.row() + (point.y() > rect.center().y() ? 1 : 0);
}

int DNDArrayController::rowsAboveRow(int row, const std::set<int>& indexes)
{
    // Counts the indexes strictly less than `row`: for {0, 3} and row 2 the result is 1.
    return int(std::distance(indexes.begin(), indexes.lower_bound(row)));
}

void DNDArrayController::moveObjectsInArrangedObjectsFromIndexes(const std::set<int>& indexes,
                                                                 int toIndex)
{
    // Works from the highest index down. Rows above the target move down to just before it, which
    // lowers insertAt; rows at or below it move up to it. Moving {0, 3} to 2 in A B C D E first
    // gives A B D C E, then B A D C E, so A and D keep their order.
    int insertAt = std::clamp(toIndex, 0, int(m_objects.size()));
    int offset = 0;
    beginResetModel();
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        const int k = *it;
        if (k < 0 || k >= m_objects.size())
            continue;
        if (k < insertAt) {
            m_objects.move(k, insertAt - 1);
            --insertAt;
        } else {
            // Each row already brought up has pushed the rows between the target and its old place
            // down by one, so a later k is found at k + offset.
            m_objects.move(k + offset, insertAt);
            ++offset;
        }
    }
    endResetModel();
}

bool DNDArrayController::acceptDrop(const QMimeData* data, int row, const QObject* source)
{
    if (!validateDrop(source) || !carriesDraggedRows(data))
        return false;
    const QVariant rows = draggedRows(data);
    if (rows.typeId() != QMetaType::QVariantList)
        return false;
    const std::set<int> indexes = indexSetFromRows(rows.toList());
    if (indexes.empty())
        return false;
    const int dropRow = std::clamp(row, 0, int(m_objects.size()));
    moveObjectsInArrangedObjectsFromIndexes(indexes, dropRow);
    if (m_tableView && m_tableView->selectionModel()) {
        // Removing the dragged rows above the drop point shifts the block up by that many. For {0,
        // 3} dropped at 2, first is 1 and last is 2. This must follow the move, because the model
        // reset clears the view's selection.
        const int first = dropRow - rowsAboveRow(dropRow, indexes);
        const int last = first + int(indexes.size()) - 1;
        const QItemSelection selection(index(first, 0), index(last, columnCount() - 1));
        m_tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        m_tableView->selectionModel()->setCurrentIndex(index(first, 0),
                                                       QItemSelectionModel::NoUpdate);
    }
    return true;
}

std::optional<bool> DNDArrayController::filterRowDragEvent(
    QEvent* event, const QAbstractItemView* view, const std::function<int()>& rowCount,
    const std::function<bool(const QDropEvent&)>& allows, const RowDropAcceptor& acceptDrop)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (!allows(*drag)) {
            drag->ignore();
            return true;
        }
        return false; // the view draws its drop indicator
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const int row = dropRowAtPoint(view, drop->position().toPoint(), rowCount());
        if (acceptDrop(drop->mimeData(), row, drop->source())) {
            // The action is set explicitly so the drag's source is told of a move, whatever action
            // was proposed.
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        // Consumed even when refused, so the view's own drop handling never runs.
        return true;
    }
    default:
        return std::nullopt;
    }
}

bool DNDArrayController::eventFilter(QObject* watched, QEvent* event)
{
    if (!qv::isFilteredViewport(watched, m_tableView))
        return QAbstractTableModel::eventFilter(watched, event);
    // A drop taken is a move: the view that started the drag then "removes" the moved rows;
    // this model has no removeRows and no setData, so nothing is lost.
    const auto handled = filterRowDragEvent(
        event, m_tableView, [this] { return int(m_objects.size()); },
        [this](const QDropEvent& drag) {
            return validateDrop(drag.source()) && carriesDraggedRows(drag.mimeData());
        },
        [this](const QMimeData* data, int row, const QObject* source) {
            return acceptDrop(data, row, source);
        });
    // An empty result means the event was no drag enter, move or drop, and it takes the base
    // class's path.
    return handled ? *handled : QAbstractTableModel::eventFilter(watched, event);
}
