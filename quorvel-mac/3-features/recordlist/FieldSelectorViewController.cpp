/*
 * Lets the user choose which fields a list shows and in what order. Until OK is pressed the choice
 * lives in two members: m_fields holds the order and m_show the check marks by document ID.
 * setForm() fills both, the table model reads them directly, and clicks, buttons, drags and
 * keyboard moves change them. saveAction() then writes them into the fields' view settings under
 * m_listName, saves, closes and posts a notification. As the model keeps no copy, a change to
 * m_fields must be followed by reloadTable() and one to m_show by a repaint.
 */
#include "recordlist/FieldSelectorViewController.h"
#include "widgets/QVAnnouncement.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "recordlist/RecordListNotifications.h"
#include "widgets/QVDraggingTableDelegate.h"
#include "widgets/QVDraggingTableView.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtCore/QItemSelection>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace RLN = RecordListNotifications;
using qv::localized;

// The listed fields, one row each: the name with the show state as its check mark. The
// selector toggles on a click, so the check mark is not separately clickable.
class FieldSelectorViewController::FieldsModel : public QAbstractTableModel
{
public:
    explicit FieldsModel(FieldSelectorViewController* selector) : m_selector(selector) {}
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_selector->m_fields.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_selector->m_fields.size())
            return {};
        const auto& field = m_selector->m_fields[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return field->name();
        if (role == Qt::CheckStateRole)
            return m_selector->showOnMulti(field) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the table's root. Taking drops there and not on the rows is
        // what lets a drop land between rows.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {FieldSelectorViewController::dragType()}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        qv::IndexSet rows;
        for (const QModelIndex& index : indexes)
            rows.addIndex(index.row());
        return m_selector->mimeDataForRows(rows);
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const override
    {
        // Between rows only: a drop on a row is refused.
        return !parent.isValid() && data && data->hasFormat(FieldSelectorViewController::dragType());
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        // Qt passes row -1 when the drop hits the empty area instead of a gap; that means the end
        // of the list.
        return m_selector->acceptDrop(data, row < 0 ? rowCount({}) : row);
    }
    void reset()
    {
        // A reset makes the views forget their selection and current row, so a caller that wants
        // them kept has to select again.
        beginResetModel();
        endResetModel();
    }
    void changedAll()
    {
        // Repaints the names and check marks but, unlike reset(), leaves the selection alone. An
        // empty list has no last row to name, hence the test.
        if (!m_selector->m_fields.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_selector->m_fields.size()) - 1, 0));
    }

private:
    FieldSelectorViewController* m_selector;
};

// The table's Ctrl+Up and Ctrl+Down.
class FieldSelectorViewController::DragDelegate : public QVDraggingTableDelegate
{
public:
    explicit DragDelegate(FieldSelectorViewController* selector) : m_selector(selector) {}
    void didMoveRowsUp(QVDraggingTableView*, const QList<int>& rows) override { m_selector->didMoveRowsUp(toSet(rows)); }
    void didMoveRowsDown(QVDraggingTableView*, const QList<int>& rows) override
    {
        m_selector->didMoveRowsDown(toSet(rows));
    }

private:
    static qv::IndexSet toSet(const QList<int>& rows)
    {
        qv::IndexSet set;
        for (const int row : rows)
            set.addIndex(row);
        return set;
    }
    FieldSelectorViewController* m_selector;
};

FieldSelectorViewController::FieldSelectorViewController() = default;

FieldSelectorViewController::~FieldSelectorViewController()
{
    // The delegate and the model both point back at this object, and the table may live on in its
    // widget tree. Detaching them first keeps the table from calling into a destroyed selector.
    if (m_table) {
        m_table->setDragDelegate(nullptr);
        m_table->setModel(nullptr);
    }
}

qv::IndexSet FieldSelectorViewController::selectedRows() const
{
    qv::IndexSet rows;
    if (m_table)
        for (const int row : m_table->selectedRows())
            rows.addIndex(row);
    return rows;
}

void FieldSelectorViewController::selectRows(const qv::IndexSet& rows)
{
    if (!m_table || !m_model || !m_table->selectionModel())
        return;
    QItemSelection selection;
    // Rows outside the list are left out, not moved to the nearest valid one.
    for (const qsizetype row : rows.toList())
        if (row >= 0 && row < m_model->rowCount({}))
            selection.select(m_model->index(int(row), 0), m_model->index(int(row), 0));
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves only the current row, leaving the selection just made as it is.
    if (!rows.isEmpty() && rows.firstIndex() < m_model->rowCount({}))
        m_table->selectionModel()->setCurrentIndex(m_model->index(int(rows.firstIndex()), 0),
                                                   QItemSelectionModel::NoUpdate);
}

QString FieldSelectorViewController::dragType()
{
    // The model's accepted types, the drag payload and acceptDrop() all use this one name, so they
    // cannot drift apart.
    return QStringLiteral("QVTableViewFieldDataType");
}

QWidget* FieldSelectorViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("FieldSelectorView"));
    view->resize(280, 400);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(10, 8, 10, 10);
    m_titleLabel = new QLabel(localized("Select Fields"), view);
    m_titleLabel->setObjectName(QStringLiteral("popoverTitleField"));
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setCursor(Qt::OpenHandCursor);
    m_titleLabel->setToolTip(localized("Drag to keep the fields in a window of their own"));
    layout->addWidget(m_titleLabel);

    m_table = new QVDraggingTableView(view);
    m_table->setObjectName(QStringLiteral("fieldsTableView"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows move by dragging within this table only; drops from elsewhere are refused.
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDropIndicatorShown(true);
    m_table->setDragDropMode(QAbstractItemView::InternalMove);
    m_table->setDefaultDropAction(Qt::MoveAction);
    // A Qt table view starts in overwrite mode, where a drop replaces an item; reordering needs
    // drops that insert between rows.
    m_table->setDragDropOverwriteMode(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    // Owned by the selector, while the table gets only the bare pointer; the destructor takes it
    // back before the delegate goes.
    m_dragDelegate = std::make_unique<DragDelegate>(this);
    m_table->setDragDelegate(m_dragDelegate.get());
    m_model = new FieldsModel(this);
    // As a child of the table the model is deleted along with it, not by the selector.
    m_model->setParent(m_table);
    m_table->setModel(m_model);
    layout->addWidget(m_table, 1);
    QObject::connect(m_table, &QAbstractItemView::clicked, this,
                     [this](const QModelIndex& index) { tableRowClicked(index.isValid() ? index.row() : -1); });

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(localized("Select All"), view);
    all->setObjectName(QStringLiteral("selectAllButton"));
    auto* none = new QPushButton(localized("Select None"), view);
    none->setObjectName(QStringLiteral("selectNoneButton"));
    auto* save = new QPushButton(localized("OK"), view);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(all, &QPushButton::clicked, this, [this] { selectAllFields(); });
    QObject::connect(none, &QPushButton::clicked, this, [this] { selectNoFields(); });
    QObject::connect(save, &QPushButton::clicked, this, [this] { saveAction(); });
    return view;
}

bool FieldSelectorViewController::showOnMulti(const std::shared_ptr<QVField>& field) const
{
    // A field without an entry in m_show counts as hidden, as does a null one.
    return field && m_show.value(field->documentID(), false);
}

int FieldSelectorViewController::preferredHeight() const
{
    // 24 is the row height set in loadView(), so the two must change together. 5 fields give 270;
    // 14 would give 486 and are held at 480.
    return std::min(480, int(24 * m_fields.size() + 150));
}

void FieldSelectorViewController::setForm(const std::shared_ptr<QVForm>& form)
{
    // Called for its effect: the table and title label must exist before they are filled below.
    view();
    m_form = form;
    std::shared_ptr<QVForm> source = form;
    // A selected search wins over a link field, and the form's own columns come last, so either
    // must be set before this call. m_listName is also the key the settings are stored under,
    // which lets one field have a separate order and show state in each list.
    if (m_selectedSearch) {
        m_listName = m_selectedSearch->documentID();
        source = m_selectedSearch->form();
    } else if (m_linkToFormField) {
        m_listName = m_linkToFormField->documentID();
        source = m_linkToFormField->linkToForm();
    } else {
        m_listName = QStringLiteral("columns");
    }
    m_fields = source ? source->fieldsForList(m_listName, true, false) : QList<std::shared_ptr<QVField>>();
    // Choices not yet confirmed are dropped here, and no state from a list shown earlier carries
    // over.
    m_show.clear();
    for (const auto& field : m_fields) {
        const QVariantMap entry = field->listSettings(m_listName);
        // A field with no stored entry for this list starts unchecked.
        m_show.insert(field->documentID(), entry.value(QStringLiteral("show"), false).toBool());
    }
    reloadTable();
    // The title appears, and the size below is set, only if m_popover was assigned before this
    // call.
    if (m_titleLabel)
        m_titleLabel->setVisible(m_popover != nullptr);
    // The table may be gone when the half second is over, so it is tested again; with this as
    // context, the timer is dropped if the selector is destroyed first.
    QTimer::singleShot(500, this, [this] {
        if (m_table)
            m_table->setFocus(Qt::OtherFocusReason);
    });
    if (m_popover)
        m_popover->resize(view()->width(), preferredHeight());
}

void FieldSelectorViewController::reloadTable()
{
    if (m_model)
        m_model->reset();
}

void FieldSelectorViewController::tableRowClicked(qsizetype row)
{
    // An invalid index arrives from the click handler as -1.
    if (row < 0 || row >= m_fields.size())
        return;
    const QString id = m_fields[row]->documentID();
    m_show.insert(id, !m_show.value(id, false));
    if (m_model)
        m_model->changedAll();
    if (!m_popover && isViewLoaded() && view()->window())
        view()->window()->activateWindow();
}

void FieldSelectorViewController::selectAllFields()
{
    for (const auto& field : m_fields)
        m_show.insert(field->documentID(), true);
    if (m_model)
        m_model->changedAll();
    // The field passed is null here and in selectNoFields(), so a delegate has to accept that. A
    // click on a single row does not call it.
    if (const auto delegate = m_delegate.lock())
        delegate->didSelectField(nullptr);
}

void FieldSelectorViewController::selectNoFields()
{
    for (const auto& field : m_fields)
        m_show.insert(field->documentID(), false);
    if (const auto delegate = m_delegate.lock())
        delegate->didSelectField(nullptr);
    reloadTable();
}

void FieldSelectorViewController::saveAction()
{
    // Every listed field's entry for this list, whole; other lists' entries stay.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const auto& field = m_fields[i];
        QVariantMap info = field->viewSettingsInfo();
        // The sort value is the row's position, counted from 0 over hidden fields too, so a hidden
        // field keeps its place for when it is shown again.
        info.insert(m_listName, QVariantMap{{QStringLiteral("sort"), qlonglong(i)},
                                            {QStringLiteral("show"), showOnMulti(field)}});
        field->setViewSettingsInfo(info);
    }
    const auto document = databaseDocument();
    // Without a document or a current database the settings change only in the field models, and
    // the selector still closes.
    if (const auto database = document ? document->currentDatabase() : nullptr)
        docstore::ModelFactory::saveAllModelsInDatabase(database);
    emit closeRequested();
    // A popover is closed itself, otherwise the window around the view. A view that is its own
    // window is left to whoever listens to closeRequested.
    if (m_popover)
        m_popover->close();
    else if (isViewLoaded() && view()->window() != view())
        view()->window()->close();
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    // Posted from the event loop after this call has returned, so listeners do not run in the
    // middle of the closing. The weak pointer lets the document go in the meantime.
    QTimer::singleShot(0, this, [weakDocument] {
        if (const auto doc = weakDocument.lock())
            qv::NotificationCenter::defaultCenter().post(RLN::fieldUpdated, doc.get());
    });
}

void FieldSelectorViewController::announce(const QString& text)
{
    m_lastAnnouncement = text;
    QVAnnounce(m_table, text);
}

void FieldSelectorViewController::didMoveRowsDown(const qv::IndexSet& rows)
{
    if (rows.isEmpty()) {
        return;
    }
    const qsizetype last = rows.lastIndex();
    if (last + 1 < m_fields.size()) {
        // The target is a gap counted before the rows are taken out: last + 1 is the block's own
        // lower edge, last + 2 the gap beyond the next row. Row 1 of 5 gives target 3, less the
        // one moved row above it, so it lands at 2. Rows 0 and 2 give target 4, less 2, and end up
        // together at 2 and 3.
        moveRows(rows, last + 2);
        if (m_table && m_model)
            m_table->scrollTo(m_model->index(int(last + 1), 0));
        announce(localized("Moved down"));
    } else {
        announce(localized("Bottom of list"));
    }
}

void FieldSelectorViewController::didMoveRowsUp(const qv::IndexSet& rows)
{
    if (rows.isEmpty())
        return;
    const qsizetype first = rows.firstIndex();
    if (first > 0) {
        // Every moved row lies below this gap, so nothing is subtracted and the block starts
        // exactly at first - 1.
        moveRows(rows, first - 1);
        if (m_table && m_model)
            m_table->scrollTo(m_model->index(int(first - 1), 0));
        announce(localized("Moved up"));
    } else {
        announce(localized("Top of list"));
    }
}

// Takes the rows out and puts them back as one block, in their own order, at the gap `target`,
// which is counted in the list as it was before the move.
void FieldSelectorViewController::moveRows(const qv::IndexSet& rows, qsizetype target)
{
    QList<std::shared_ptr<QVField>> moved;
    qsizetype above = 0;
    const QList<qsizetype> indexes = rows.toList();
    for (const qsizetype row : indexes) {
        // One row outside the list cancels the whole move, before anything has changed.
        if (row < 0 || row >= m_fields.size())
            return;
        moved.append(m_fields[row]);
        // Only the moved rows above the target shift it.
        if (row < target)
            ++above;
    }
    if (moved.isEmpty())
        return;
    // Removing from the highest index down keeps the remaining indexes valid; this relies on
    // toList() being in ascending order.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        m_fields.removeAt(*it);
    // With A B C D E, moving rows 1 and 3 to target 5 leaves A C E; 5 less 2 is 3, and the result
    // is A C E B D.
    target = std::clamp<qsizetype>(target - above, 0, m_fields.size());
    for (qsizetype i = 0; i < moved.size(); ++i)
        m_fields.insert(target + i, moved[i]);
    // The new order stays here until the confirmation stores it.
    reloadTable();
    // Has to follow the reload, which clears the selection. The moved rows stay selected, so the
    // same move can be repeated.
    selectRows(qv::IndexSet::withRange(target, moved.size()));
}

QMimeData* FieldSelectorViewController::mimeDataForRows(const qv::IndexSet& rows) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream stores no type with the data, so acceptDrop() must read this same list type. The
    // payload holds row numbers, not field IDs, and means something only for the list it was
    // dragged from.
    QList<qint64> list;
    for (const qsizetype row : rows.toList())
        list.append(qint64(row));
    out << list;
    auto* data = new QMimeData;
    data->setData(dragType(), bytes);
    return data;
}

bool FieldSelectorViewController::acceptDrop(const QMimeData* data, qsizetype row)
{
    if (!data || !data->hasFormat(dragType()))
        return false;
    QDataStream in(data->data(dragType()));
    QList<qint64> list;
    in >> list;
    // A payload cut short leaves a status other than Ok; an empty one has nothing to move.
    if (in.status() != QDataStream::Ok || list.isEmpty())
        return false;
    qv::IndexSet rows;
    for (const qint64 index : list) {
        // Rows that are not in the list: a payload of something else.
        if (index < 0 || index >= m_fields.size())
            return false;
        rows.addIndex(qsizetype(index));
    }
    // The size itself is a valid target: the gap after the last row.
    moveRows(rows, std::clamp<qsizetype>(row, 0, m_fields.size()));
    return true;
}
