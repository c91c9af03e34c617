/*
 * Shows the items of a layout canvas as a list and keeps order, names, locks and selection in step
 * with it. The model holds no rows of its own: it reads the canvas's item list on each call and
 * forwards that list's change signals, so a row number means the same item in both. Edits and
 * drops go to the items and are saved at once. The controller puts the model in a tree view and
 * copies the selection both ways, with one flag stopping the echo. Without a canvas the list is
 * empty.
 */
#include "layout/LayersViewController.h"

#include "base/AlertPresenter.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPasteboard.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "widgets/FilteredObject.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

// --- LayersModel ---

QString LayersModel::rowMimeType()
{
    return QVPasteboard::mimeTypeForPasteboardType(QStringLiteral("com.quorvel.layout-item"));
}

LayersModel::LayersModel(QObject* parent) : QAbstractTableModel(parent) {}

LayoutItemViewList* LayersModel::list() const
{
    // The canvas is held by a guarded pointer, so this turns null when the canvas is destroyed,
    // and callers have to test it each time.
    return m_canvas ? m_canvas->layoutItemViews() : nullptr;
}

void LayersModel::setLayoutView(LayoutDisplayView* canvas)
{
    // The whole switch sits inside one reset, since the old rows have nothing in common with the
    // new ones. The old connections go first, or the previous list would keep announcing its
    // changes as rows of this model.
    beginResetModel();
    for (auto& connection : m_connections)
        disconnect(connection);
    m_canvas = canvas;
    if (LayoutItemViewList* source = list()) {
        // Each change is forwarded as a begin and end pair, at the moments the source announces
        // them, so views see the row count change only between the two. Row numbers pass through
        // unchanged.
        m_connections[0] = connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                   [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
        m_connections[1] = connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        m_connections[2] = connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                   [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
        m_connections[3] = connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        m_connections[4] = connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        m_connections[5] = connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        m_connections[6] = connect(source, &QAbstractItemModel::dataChanged, this,
                                   [this](const QModelIndex& from, const QModelIndex& to) {
                                       // A change of an item may touch its name or its lock, so
                                       // the range is widened to both columns.
                                       emit dataChanged(index(from.row(), 0), index(to.row(), 1));
                                   });
        // When the list dies the model lets go of the canvas too, so that no later call reads rows
        // from it.
        m_connections[7] = connect(source, &QObject::destroyed, this, [this] { setLayoutView(nullptr); });
    }
    endResetModel();
}

int LayersModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() || !list() ? 0 : list()->count();
}

int LayersModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant LayersModel::data(const QModelIndex& index, int role) const
{
    LayoutItemView* item = list() && index.isValid() ? list()->at(index.row()) : nullptr;
    if (!item || !item->layoutItem())
        return {};
    if (index.column() == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return item->layoutItem()->name();
        case Qt::DecorationRole: return item->icon();
        case Qt::AccessibleTextRole: return item->layoutItem()->name();
        default: return {};
        }
    }
    switch (role) {
    case Qt::CheckStateRole: return item->isPositionLocked() ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole: return qv::localized("Lock position of layout item.");
    case Qt::AccessibleTextRole: return qv::localized("Lock position of layout item.");
    default: return {};
    }
}

QVariant LayersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == 0 ? qv::localized("Layer") : qv::localized("Lock");
    if (role == Qt::UserRole)
        return section == 0 ? kLabelColumn : kLockColumn;
    return {};
}

Qt::ItemFlags LayersModel::flags(const QModelIndex& index) const
{
    // The invalid index is the parent of the gaps between rows. It alone accepts drops; the rows
    // lack that flag, so the view offers no drop onto them.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    flags |= index.column() == 0 ? Qt::ItemIsEditable : Qt::ItemIsUserCheckable;
    return flags;
}

bool LayersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    LayoutItemView* item = list() && index.isValid() ? list()->at(index.row()) : nullptr;
    if (!item || !item->layoutItem())
        return false;
    const auto& model = item->layoutItem();
    if (index.column() == 0 && role == Qt::EditRole) {
        const QString name = value.toString().trimmed();
        // A name that is blank after trimming leaves the old one in place. The steps below still
        // run, so the view is told to show the old name again.
        if (!name.isEmpty())
            model->setName(name);
    } else if (index.column() == 1 && role == Qt::CheckStateRole) {
        item->setIsPositionLocked(value.toInt() == Qt::Checked);
    } else {
        return false;
    }
    QVError error;
    // A failed save does not undo the edit: the item keeps the new value, and the change is still
    // announced.
    if (!model->save(&error))
        reportFailure(qv::localized("The layout item could not be saved."), error);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 1));
    return true;
}

QStringList LayersModel::mimeTypes() const
{
    return {rowMimeType()};
}

QMimeData* LayersModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        // A selected row arrives as one index per column, so its number is taken once. Indexes
        // (2,0), (2,1), (0,0), (0,1) give rows 2 and 0, which sort to 0 and 2.
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << rows;
    auto* mime = new QMimeData;
    mime->setData(rowMimeType(), bytes);
    // The rows also travel as the items' own copies, for targets that take layout items.
    QList<LayoutItemView*> items;
    for (int row : rows) {
        if (LayoutItemView* item = list() ? list()->at(row) : nullptr)
            items.append(item);
    }
    LayoutItemView::writeItemsToMimeData(items, *mime);
    return mime;
}

bool LayersModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) const
{
    Q_UNUSED(column);
    // A drop onto a row comes with a valid parent, and one on the empty area with row -1; both are
    // refused.
    return data && data->hasFormat(rowMimeType()) && action == Qt::MoveAction && !parent.isValid() && row >= 0;
}

bool LayersModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                               const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QList<int> rows;
    QDataStream stream(data->data(rowMimeType()));
    stream >> rows;
    return moveRows(rows, row);
}

bool LayersModel::moveRows(const QList<int>& rows, int destination)
{
    LayoutItemViewList* source = list();
    if (!source || !m_canvas)
        return false;
    // The list returns where the moved rows are now, and an empty answer means that nothing moved,
    // so nothing is renumbered or saved.
    const QList<int> now = source->moveRows(rows, destination);
    if (now.isEmpty())
        return false;
    // Renumbering has to come before the save, which would otherwise store the old order, and
    // before the sort below, which reads the new numbers.
    m_canvas->renumberItems();
    const auto layout = m_canvas->theLayout();
    QVError error;
    if (!m_canvas->saveAllItems(&error))
        reportFailure(qv::localized("The new order of the layers could not be saved."), error);
    if (layout) {
        // The layout's own list follows the numbers again.
        QList<std::shared_ptr<QVLayoutItem>> items = layout->layoutItems();
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
        layout->setLayoutItems(items);
    }
    m_canvas->changeSelectionIndexes({now.first()});
    m_canvas->update();
    return true;
}

void LayersModel::reportFailure(const QString& message, const QVError& error) const
{
    qWarning().noquote() << "LayersModel:" << message << error.message();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = error.message();
    // Without a canvas the alert is presented with no parent window.
    if (m_canvas)
        request.sheetParent = m_canvas->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// --- LayersViewController ---

LayersViewController::LayersViewController(QObject* parent)
    : QVBaseViewController(parent), m_model(new LayersModel(this))
{}

LayersViewController::~LayersViewController()
{
    // The members of this class are destroyed before the QObject base drops its connections.
    // Cutting this one here keeps a late selection change from reaching a half-destroyed
    // controller.
    disconnect(m_canvasSelection);
}

QWidget* LayersViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("LayersView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outline = new QTreeView(view);
    m_outline->setObjectName(QStringLiteral("layersOutlineView"));
    m_outline->setModel(m_model);
    m_outline->setRootIsDecorated(false);
    m_outline->setUniformRowHeights(true);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outline->setDragEnabled(true);
    m_outline->setAcceptDrops(true);
    m_outline->setDropIndicatorShown(true);
    // The view takes only moves that start in itself, so a drag from elsewhere is not accepted
    // here.
    m_outline->setDragDropMode(QAbstractItemView::InternalMove);
    m_outline->setDefaultDropAction(Qt::MoveAction);
    m_outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_outline->installEventFilter(this);
    layout->addWidget(m_outline);
    // The selection model exists only once the view has its model, so this has to follow setModel.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { syncToCanvas(); });
    return view;
}

void LayersViewController::setLayoutView(LayoutDisplayView* canvas)
{
    disconnect(m_canvasSelection);
    m_model->setLayoutView(canvas);
    if (canvas)
        m_canvasSelection = connect(canvas->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                                    [this] { syncFromCanvas(); });
    // Comes after the model has switched, because the selection is built from indexes of the new
    // rows. Before the view is loaded it does nothing.
    syncFromCanvas();
}

void LayersViewController::syncFromCanvas()
{
    LayoutDisplayView* canvas = layoutView();
    if (!m_outline || !canvas || m_syncing)
        return;
    // Selecting in the outline fires its selectionChanged, which calls syncToCanvas; the flag
    // makes that call return at once. The same flag guards the opposite direction.
    m_syncing = true;
    QItemSelection selection;
    // Each range spans both columns, because selectedRows() in syncToCanvas counts a row only when
    // all its columns are selected. With nothing selected on the canvas, the empty selection
    // clears the outline.
    for (int row : canvas->selectionIndexes())
        selection.select(m_model->index(row, 0), m_model->index(row, 1));
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void LayersViewController::syncToCanvas()
{
    LayoutDisplayView* canvas = layoutView();
    if (!m_outline || !canvas || m_syncing)
        return;
    m_syncing = true;
    QList<int> rows;
    for (const QModelIndex& index : m_outline->selectionModel()->selectedRows())
        rows.append(index.row());
    // Selected rows come in no promised order, so the canvas is given them ascending.
    std::sort(rows.begin(), rows.end());
    canvas->changeSelectionIndexes(rows);
    m_syncing = false;
}

bool LayersViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Keys typed into a name being edited go to its editor, not here.
    if (qv::isFilteredObject(watched, m_outline) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && layoutView()) {
            layoutView()->deleteSelection(qv::localized("Delete", "UndoStrings"));
            // The key counts as handled and does not reach the tree view. With no canvas it takes
            // the normal path below.
            return true;
        }
    }
    return QVBaseViewController::eventFilter(watched, event);
}
