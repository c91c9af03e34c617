/*
 * Builds the sidebar's rows as a Qt item model and answers the view's questions about them.
 * buildChildren asks the provider for the items under a node, wraps those it keeps in heap nodes
 * and recurses. Model indexes carry raw pointers to these nodes, and m_byId maps identifiers to
 * the same pointers, so the two have to change together. reload and reloadChildren therefore drop
 * entries and nodes between Qt's begin and end calls, and pointers from the item lookups to the
 * replaced rows die with them. Renames, drops and template bytes go through callbacks set from
 * outside.
 */
#include "mainwindow/sidebar/SourceListModel.h"

#include "foundation/Localization.h"
#include "model/QVPasteboard.h"
#include "model/QVPasteboardIdentifiers.h"
#include "model/QVPasteboardTypes.h"

#include <QtCore/QMimeData>
#include <QtCore/QSize>
#include <QtGui/QPixmap>
#include <QtGui/QPixmapCache>

#include <algorithm>

namespace {

// Searches nest in folders; a folder that names an ancestor as its child would recurse without
// end, so the tree stops at a depth no real document reaches.
constexpr int kMaxDepth = 64;

// The colon ends each prefix, so none is the start of another: "FormCategory:x" does not begin
// with "Form:". The order in which idFromPersistentString tries them therefore does not matter.
const QString kCategoryPrefix = QStringLiteral("FormCategory:");
const QString kFormPrefix = QStringLiteral("Form:");
const QString kSearchPrefix = QStringLiteral("FormSearch:");

} // namespace

bool SourceListItem::isPseudo() const
{
    // Only the identifier counts, not the kind, so the pseudo category and the two pseudo forms
    // pass the same test.
    return id == kPseudoCategoryID || id == kFavouritesID || id == kAlertsID;
}

SourceListModel::SourceListModel(QObject* parent) : QAbstractItemModel(parent) {}

SourceListModel::~SourceListModel() = default;

// --- Pure rules ---

SourceListItems SourceListModel::allFormsRoot(SourceListItems categories)
{
    categories.removeIf([](const SourceListItem& c) { return c.id == SourceListItem::kPseudoCategoryID; });
    // A stable partition moves the uncategorized entry to the end and leaves the others in the
    // order given: A, "-uncategorized-", B becomes A, B, "-uncategorized-".
    const auto uncategorized = std::stable_partition(
        categories.begin(), categories.end(),
        [](const SourceListItem& c) { return c.id != SourceListItem::kUncategorizedID; });
    Q_UNUSED(uncategorized);
    return categories;
}

SourceListItems SourceListModel::myFormsRoot(SourceListItems categoriesWithEntries,
                                             const SourceListItem& pseudoCategory)
{
    // Removed before it is prepended, so the pseudo category appears once even when the caller's
    // list already has it.
    categoriesWithEntries.removeIf(
        [](const SourceListItem& c) { return c.id == SourceListItem::kPseudoCategoryID; });
    categoriesWithEntries.prepend(pseudoCategory);
    return categoriesWithEntries;
}

SourceListItems SourceListModel::categoryChildren(SourceListItems forms, bool displayAllForms)
{
    // Pseudo forms skip this filter and stay at a count of 0. For the rest only an exact 0 or the
    // hide flag removes the row.
    if (!displayAllForms)
        forms.removeIf([](const SourceListItem& f) {
            return !f.isPseudo() && (f.hideWhenLinked || f.recordCount == 0);
        });
    return forms;
}

bool SourceListModel::isExpandable(const SourceListItem& item, bool hasChildren)
{
    // Folders and categories count as expandable even when empty. hasChildren adds its own test
    // for real children, so an empty folder still shows no arrow.
    switch (item.kind) {
    case SourceListItem::Kind::Folder:
        return true;
    case SourceListItem::Kind::Search:
        return false;
    case SourceListItem::Kind::Form:
        return hasChildren;
    case SourceListItem::Kind::Category:
        return true;
    }
    return true;
}

int SourceListModel::rowHeight(SourceListItem::Kind kind)
{
    switch (kind) {
    case SourceListItem::Kind::Search:
    case SourceListItem::Kind::Folder:
        return 26;
    case SourceListItem::Kind::Category:
        return 32;
    case SourceListItem::Kind::Form:
        return 28;
    }
    return 28;
}

QString SourceListModel::countText(qint64 count)
{
    // The pending marker is tested before the ranges, so it is not worded as if it were a real
    // count.
    if (count == SourceListItem::kCountPending)
        return qv::localized("Indexing records…");
    if (count >= 2)
        return qv::localized("%1 records").arg(count);
    if (count == 0)
        return qv::localized("no records");
    return qv::localized("1 record");
}

QString SourceListModel::accessibilityLabel(const SourceListItem& form)
{
    // Both values go into one arg call, which replaces them in a single pass. A category name
    // containing "%1" is therefore left as it is.
    return qv::localized("%1, %2").arg(countText(form.recordCount), form.categoryName);
}

QString SourceListModel::persistentString(const SourceListItem& item)
{
    // An item without an identifier gives an empty string instead of a bare prefix. A form with id
    // "f1" gives "Form:f1"; searches and folders share one prefix, so the string alone cannot tell
    // them apart.
    if (item.id.isEmpty())
        return {};
    switch (item.kind) {
    case SourceListItem::Kind::Category:
        return kCategoryPrefix + item.id;
    case SourceListItem::Kind::Form:
        return kFormPrefix + item.id;
    case SourceListItem::Kind::Search:
    case SourceListItem::Kind::Folder:
        return kSearchPrefix + item.id;
    }
    return {};
}

QString SourceListModel::idFromPersistentString(const QString& string)
{
    for (const QString* prefix : {&kCategoryPrefix, &kFormPrefix, &kSearchPrefix})
        if (string.startsWith(*prefix))
            return string.mid(prefix->size());
    return {};
}

// --- The tree ---

void SourceListModel::forgetSubtree(Node* node)
{
    // Entries leave m_byId before clear() destroys the nodes they point to; the other way round
    // would leave dangling pointers in the lookup. Callers announce the row removal themselves.
    for (const auto& child : node->children) {
        m_byId.remove(child->item.id);
        forgetSubtree(child.get());
    }
    node->children.clear();
}

void SourceListModel::buildChildren(Node* node, int depth)
{
    // The root is depth 0 and a node at depth 64 still gets children, so the deepest possible row
    // is at level 65.
    if (!m_provider || depth > kMaxDepth)
        return;
    // The provider is not asked about a saved search. The root is exempt because its item is only
    // a placeholder and its kind means nothing.
    if (node != &m_root && node->item.kind == SourceListItem::Kind::Search)
        return;
    SourceListItems items = m_provider(node == &m_root ? nullptr : &node->item);
    node->children.reserve(size_t(items.size()));
    for (SourceListItem& item : items) {
        auto child = std::make_unique<Node>();
        if (!item.id.isEmpty()) {
            // One lookup both finds a repeat and makes the new entry.
            const qsizetype known = m_byId.size();
            // operator[] adds a null entry for an unknown id, so an unchanged size means the id
            // was there already. The reference must be filled before the recursive call below,
            // which can add entries and move the hash's storage.
            Node*& slot = m_byId[item.id];
            if (m_byId.size() == known)
                continue; // a row shows once; a repeat (a cycle of folders) is dropped
            slot = child.get();
        }
        // Moved only after the id has served as the hash key above, because the move may leave the
        // item empty.
        child->item = std::move(item);
        child->parent = node;
        // The row is the position among the children kept, not in the provider's list: for A, A, B
        // the second A is dropped and B gets row 1.
        child->row = int(node->children.size());
        Node* raw = child.get();
        node->children.push_back(std::move(child));
        buildChildren(raw, depth + 1);
    }
}

void SourceListModel::reload()
{
    // Every index given out holds a pointer to a node that is about to be destroyed. The reset
    // tells views and selection models to drop theirs.
    beginResetModel();
    // A rebuild usually lists about as many rows as the last one: size the lookup once.
    const qsizetype previous = m_byId.size();
    m_byId.clear();
    m_byId.reserve(previous);
    m_root.children.clear();
    buildChildren(&m_root, 0);
    endResetModel();
}

void SourceListModel::reloadChildren(const QModelIndex& parentIndex)
{
    // An invalid index stands for the root here. An index of another model gives null and is
    // ignored.
    Node* node = parentIndex.isValid() ? nodeForIndex(parentIndex) : &m_root;
    if (!node)
        return;
    // Qt needs a real range, and an empty node would announce rows 0 to -1. Forgetting the subtree
    // also frees its identifiers, so the same items can come back below.
    if (!node->children.empty()) {
        beginRemoveRows(parentIndex, 0, int(node->children.size()) - 1);
        forgetSubtree(node);
        endRemoveRows();
    }
    if (!m_provider)
        return;
    SourceListItems items = m_provider(node == &m_root ? nullptr : &node->item);
    // Identifiers still in the lookup belong to rows elsewhere in the tree. They are taken out
    // before beginInsertRows, which must announce exactly the number of rows that follows.
    items.removeIf([this](const SourceListItem& item) {
        return !item.id.isEmpty() && m_byId.contains(item.id);
    });
    if (items.isEmpty())
        return;
    beginInsertRows(parentIndex, 0, int(items.size()) - 1);
    // Counts the node's level so the depth limit works as in a full reload. A form directly under
    // a category gives 2, and its children are built at depth 3.
    int depth = 0;
    for (const Node* p = node; p && p != &m_root; p = p->parent)
        ++depth;
    for (const SourceListItem& item : std::as_const(items)) {
        auto child = std::make_unique<Node>();
        child->item = item;
        child->parent = node;
        child->row = int(node->children.size());
        if (!item.id.isEmpty())
            m_byId.insert(item.id, child.get());
        Node* raw = child.get();
        node->children.push_back(std::move(child));
        buildChildren(raw, depth + 1);
    }
    endInsertRows();
}

SourceListModel::Node* SourceListModel::nodeForIndex(const QModelIndex& index) const
{
    // The internal pointer is a Node only in indexes this model made, so the cast must not be
    // reached with an index of another model.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex SourceListModel::indexForNode(const Node* node) const
{
    // The root has no index of its own; Qt's invalid index stands for it. The row comes from the
    // node, which saves a search among its siblings.
    if (!node || node == &m_root)
        return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex SourceListModel::indexForId(const QString& id) const
{
    return indexForNode(m_byId.value(id));
}

const SourceListItem* SourceListModel::itemForIndex(const QModelIndex& index) const
{
    // The pointer returned points into the node and lasts only until that row is rebuilt. Copy
    // what is needed before calling reload.
    const Node* node = nodeForIndex(index);
    return node ? &node->item : nullptr;
}

const SourceListItem* SourceListModel::itemForId(const QString& id) const
{
    const Node* node = m_byId.value(id);
    return node ? &node->item : nullptr;
}

QModelIndex SourceListModel::parentIndexForId(const QString& id) const
{
    const Node* node = m_byId.value(id);
    // A top-level row and an unknown id both give an invalid index; itemForId tells them apart.
    return node ? indexForNode(node->parent) : QModelIndex();
}

void SourceListModel::setRecordCount(const QString& id, qint64 count)
{
    Node* node = m_byId.value(id);
    // An unchanged count sends no signal, so repeated updates cost no repaint.
    if (!node || node->item.recordCount == count)
        return;
    node->item.recordCount = count;
    const QModelIndex index = indexForNode(node);
    emit dataChanged(index, index);
}

void SourceListModel::setName(const QString& id, const QString& name)
{
    Node* node = m_byId.value(id);
    if (!node)
        return;
    // Changes only what is shown. Unlike setData it does not ask the rename callback, so it suits
    // names that were already changed elsewhere.
    node->item.name = name;
    const QModelIndex index = indexForNode(node);
    emit dataChanged(index, index);
}

void SourceListModel::setIcon(const QString& id, const QByteArray& icon)
{
    Node* node = m_byId.value(id);
    if (!node || node->item.icon == icon)
        return;
    node->item.icon = icon;
    const QModelIndex index = indexForNode(node);
    emit dataChanged(index, index);
}

QModelIndex SourceListModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = parent.isValid() ? nodeForIndex(parent) : &m_root;
    if (!node || column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex SourceListModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeForIndex(child);
    return node ? indexForNode(node->parent) : QModelIndex();
}

int SourceListModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const Node* node = parent.isValid() ? nodeForIndex(parent) : &m_root;
    return node ? int(node->children.size()) : 0;
}

int SourceListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool SourceListModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = parent.isValid() ? nodeForIndex(parent) : &m_root;
    if (!node)
        return false;
    if (node == &m_root)
        return !node->children.empty();
    return isExpandable(node->item, !node->children.empty()) && !node->children.empty();
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    const Node* node = nodeForIndex(index);
    if (!node)
        return {};
    const SourceListItem& item = node->item;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.name;
    case Qt::ToolTipRole:
        return item.name;
    case Qt::DecorationRole:
        if (item.kind == SourceListItem::Kind::Form && !item.icon.isEmpty()) {
            // Decoded once per picture, not on every paint of the row.
            const QString key = QStringLiteral("qv-form-icon:%1:%2")
                                    .arg(qHash(item.icon))
                                    .arg(item.icon.size());
            QPixmap pixmap;
            if (QPixmapCache::find(key, &pixmap))
                return pixmap;
            // Bytes that do not decode are not cached and give no picture, so they are tried again
            // at the next request.
            if (pixmap.loadFromData(item.icon)) {
                QPixmapCache::insert(key, pixmap);
                return pixmap;
            }
        }
        return {};
    case Qt::SizeHintRole:
        return QSize(-1, rowHeight(item.kind));
    case Qt::AccessibleTextRole:
        if (item.kind == SourceListItem::Kind::Form)
            return accessibilityLabel(item);
        if (item.isSearch())
            return qv::localized("Search");
        return item.name;
    case IdRole:
        return item.id;
    case KindRole:
        return int(item.kind);
    case BadgeTextRole:
        // A pending count gives no badge, while a known count of 0 shows "0".
        return item.kind == SourceListItem::Kind::Form && item.recordCount != SourceListItem::kCountPending
                   ? QVariant(QString::number(item.recordCount))
                   : QVariant();
    case RecordCountRole:
        return item.recordCount;
    case PersistentStringRole:
        return persistentString(item);
    case IsPseudoRole:
        return item.isPseudo();
    case CategoryNameRole:
        return item.categoryName;
    default:
        return {};
    }
}

bool SourceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Node* node = nodeForIndex(index);
    if (!node || role != Qt::EditRole)
        return false;
    // "  Cars " becomes "Cars". Blank and unchanged names are refused before the callback runs, so
    // it sees real changes only.
    const QString name = value.toString().trimmed();
    if (name.isEmpty() || name == node->item.name)
        return false;
    // The callback gets the item with its old name. It must not rebuild this row, because node is
    // used again once it returns. With no callback set the new name is accepted.
    if (rename && !rename(node->item, name))
        return false;
    node->item.name = name;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const
{
    const Node* node = nodeForIndex(index);
    // The empty area below the rows accepts drops too; canDropMimeData then decides about each
    // one.
    if (!node)
        return Qt::ItemIsDropEnabled;
    const SourceListItem& item = node->item;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (item.kind == SourceListItem::Kind::Category)
        return flags; // a category is never selected
    flags |= Qt::ItemIsSelectable;
    // Saved searches are leaves: the view neither opens nor remembers them as open.
    if (item.kind == SourceListItem::Kind::Search)
        flags |= Qt::ItemNeverHasChildren;
    if (item.isPseudo())
        return flags; // the pseudo forms are neither renamed nor dragged
    flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return flags;
}

QStringList SourceListModel::mimeTypes() const
{
    return {kFormMimeType, kSearchMimeType};
}

QMimeData* SourceListModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList forms, searches, categories;
    const SourceListItem* first = nullptr;
    for (const QModelIndex& index : indexes) {
        const SourceListItem* item = itemForIndex(index);
        // Pseudo rows are left out, and if nothing else was dragged the null result below keeps Qt
        // from starting a drag.
        if (!item || item->isPseudo())
            continue;
        if (!first)
            first = item;
        if (item->kind == SourceListItem::Kind::Form)
            forms << item->id;
        else if (item->isSearch())
            searches << item->id;
        else
            categories << item->id;
    }
    if (!first)
        return nullptr;
    auto* data = new QMimeData;
    if (!forms.isEmpty())
        QVPasteboard::setData(*data, QVFormPasteboardType,
                              QVPasteboardIdentifiers::archived(forms));
    if (!searches.isEmpty())
        data->setData(kSearchMimeType, searches.join(QLatin1Char('\n')).toUtf8());
    if (!categories.isEmpty())
        QVPasteboard::setData(*data, QVCategoryPasteboardType,
                              QVPasteboardIdentifiers::archived(categories));
    // Only the first real row can supply a template, even when several forms are dragged. Empty
    // bytes leave the format out altogether.
    if (first->kind == SourceListItem::Kind::Form && formTemplateData) {
        const QByteArray bytes = formTemplateData(*first);
        if (!bytes.isEmpty())
            data->setData(kFormTemplateMimeType, bytes);
    }
    return data;
}

Qt::DropActions SourceListModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions SourceListModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

bool SourceListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                      int, const QModelIndex& parent) const
{
    // With no callback set, every drop is refused. The callback takes the parent before the row,
    // the reverse of Qt's order, and the column is not passed on.
    return canDrop && canDrop(data, action, parent, row);
}

bool SourceListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent)
{
    return drop && drop(data, action, parent, row);
}
