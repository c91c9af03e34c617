/*
 * Presents a three-level tree of deleted items (keys, groups, items) to a Qt view and removes rows
 * as they are restored. setItems sorts the keys and fills m_parentOf, which the index lookups then
 * depend on. An index carries its parent node in internalPointer, null for a top-level row, and
 * its own node is found by row among that parent's children. Rows are removed only through
 * removeRestored, which has to keep the list, the nodes' children and m_parentOf in step. The
 * nodes are shared with whoever passed them in, so removing a child changes the caller's tree too.
 */
#include "recovery/DataRecoveryOutlineModel.h"

#include "base/QVRecoveryNode.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "utilities/StringExtensions.h"

#include <QtGui/QFont>

#include <algorithm>

namespace {

// Only keys with these prefixes are looked up by live name in keyText; for any other key the
// identifier itself is the row text.
bool isKeyWithDocument(const QString& key)
{
    return key.startsWith(QLatin1String("frm-")) || key.startsWith(QLatin1String("cat-")) ||
           key.startsWith(QLatin1String("pik-"));
}

} // namespace

DataRecoveryOutlineModel::DataRecoveryOutlineModel(QObject* parent) : QAbstractItemModel(parent)
{}

// Walks the values in key order, as QVariantMap is sorted, and stops after four parts. Keys ending
// in "attr" and values of other types, such as lists or booleans, are skipped without using up a
// part. For example {"a": "x\r\ny", "b": 3, "battr": "z"} gives "x y 3". An empty string still
// counts as a part.
QString DataRecoveryOutlineModel::recordRowText(const QVariantMap& data)
{
    const QVariantMap values = data.value(QStringLiteral("values")).toMap();
    QStringList parts;
    for (auto it = values.constBegin(); it != values.constEnd() && parts.size() < 4; ++it) {
        if (it.key().endsWith(QLatin1String("attr")))
            continue;
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString: {
            QString text = value.toString();
            // The pair is replaced before the single characters; otherwise one Windows line break
            // would turn into two blanks.
            text.replace(QLatin1String("\r\n"), QLatin1String(" "));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '));
            parts << text;
            break;
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            parts << value.toString();
            break;
        default:
            break;
        }
    }
    return parts.isEmpty() ? QStringLiteral("...") : parts.join(QLatin1Char(' '));
}

// The live name wins over the one stored in the node, so a form renamed since shows its present
// name. The lookup runs on each call, but the order is fixed in setItems, so a later rename does
// not move the row.
QString DataRecoveryOutlineModel::keyText(const std::shared_ptr<QVRecoveryNode>& node) const
{
    const QString& key = node->objectID();
    if (!isKeyWithDocument(key))
        return key;
    const QString live = m_liveName ? m_liveName(key) : QString();
    return live.isEmpty() ? node->name() : live;
}

void DataRecoveryOutlineModel::setItems(const QVDatabaseDocument::RecoveryItems& items)
{
    beginResetModel();
    m_topLevel.clear();
    QList<std::pair<QString, std::shared_ptr<QVRecoveryNode>>> shown;
    for (const auto& node : items)
        if (node)
            shown.append({keyText(node), node});
    // The texts were computed once per node above, so comparing does no document lookups. Stable
    // sorting keeps keys with equal names in the order the scan delivered them.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return StringExtensions::localizedStandardCompare(a.first, b.first) < 0;
    });
    for (const auto& entry : std::as_const(shown))
        m_topLevel.append(entry.second);
    // Has to come before endResetModel, because views may ask for indexes and parents as soon as
    // the reset ends.
    rebuildParents();
    endResetModel();
}

// Covers exactly three levels; a node nested deeper would get no entry, and indexForNode would not
// find it. The map holds raw pointers, so entries must go when their rows do.
void DataRecoveryOutlineModel::rebuildParents()
{
    m_parentOf.clear();
    for (const auto& key : std::as_const(m_topLevel)) {
        m_parentOf.insert(key.get(), nullptr);
        for (const auto& group : key->children()) {
            m_parentOf.insert(group.get(), key.get());
            for (const auto& item : group->children())
                m_parentOf.insert(item.get(), group.get());
        }
    }
}

const QList<std::shared_ptr<QVRecoveryNode>>&
DataRecoveryOutlineModel::childrenOf(const QVRecoveryNode* node) const
{
    return node ? node->children() : m_topLevel;
}

std::shared_ptr<QVRecoveryNode>
DataRecoveryOutlineModel::nodeForIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // This is the parent of the row, not the row's own node. With a null pointer and row 2 the
    // result is the third top-level key; a row out of range gives null.
    const auto* parentNode = static_cast<const QVRecoveryNode*>(index.internalPointer());
    const auto& siblings = childrenOf(parentNode);
    return siblings.value(index.row());
}

QModelIndex
DataRecoveryOutlineModel::indexForNode(const std::shared_ptr<QVRecoveryNode>& node) const
{
    // The contains check is needed because value() returns null for an unknown node too, which
    // would look like a top-level row.
    if (!node || !m_parentOf.contains(node.get()))
        return {};
    QVRecoveryNode* parentNode = m_parentOf.value(node.get());
    const int row = int(childrenOf(parentNode).indexOf(node));
    return row < 0 ? QModelIndex() : createIndex(row, 0, parentNode);
}

bool DataRecoveryOutlineModel::isTopLevel(const QModelIndex& index) const
{
    return index.isValid() && index.internalPointer() == nullptr;
}

bool DataRecoveryOutlineModel::isGroup(const QModelIndex& index) const
{
    const auto node = nodeForIndex(index);
    return node && !isTopLevel(index) && !node->isLeafNode();
}

bool DataRecoveryOutlineModel::isExpandable(const QModelIndex& index) const
{
    const auto node = nodeForIndex(index);
    if (!node)
        return false;
    // Categories and pick lists stay flat even if their node has children, and rowCount follows
    // this. Other keys count as expandable even with no children; hasChildren then decides by the
    // row count.
    if (isTopLevel(index))
        return !node->objectID().startsWith(QLatin1String("cat-")) &&
               !node->objectID().startsWith(QLatin1String("pik-"));
    return !node->isLeafNode();
}

bool DataRecoveryOutlineModel::isRecoverable(const QModelIndex& index) const
{
    const auto node = nodeForIndex(index);
    if (!node)
        return false;
    if (isTopLevel(index))
        return node->hasData(); // a form that still exists has nothing to restore
    return node->isLeafNode();
}

QString DataRecoveryOutlineModel::rowText(const QModelIndex& index) const
{
    const auto node = nodeForIndex(index);
    if (!node)
        return {};
    if (isTopLevel(index))
        return keyText(node);
    if (!node->isLeafNode())
        return node->objectType();
    if (node->objectID().startsWith(QLatin1String("rec-")))
        return recordRowText(node->data());
    const QString name = node->name();
    return name.isEmpty() ? node->objectID() : name;
}

// Tries the deleted data kept in the node first, then the live document's properties, then the
// identifier, so a key whose document or database is gone still shows something.
QString DataRecoveryOutlineModel::keyPreviewText(const QModelIndex& index) const
{
    const auto node = nodeForIndex(index);
    if (!node)
        return {};
    if (node->hasData())
        return QVRecoveryNode::propertyListText(node->data());
    const auto document = node->databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    if (database) {
        if (const auto live = database->existingDocument(node->objectID()))
            return QVRecoveryNode::propertyListText(live->userProperties());
    }
    return node->objectID();
}

// Unknown or already removed nodes are ignored, so a repeated call does nothing. Restoring the
// only deleted field of a form that itself still exists removes three rows in turn: the field, its
// group, then the form's key. Each removal has its own begin/end pair, and rows are looked up
// afresh for the later ones.
void DataRecoveryOutlineModel::removeRestored(const std::shared_ptr<QVRecoveryNode>& node)
{
    const QModelIndex index = indexForNode(node);
    if (!index.isValid())
        return;
    if (isTopLevel(index)) {
        if (!node->children().isEmpty()) {
            // Stays as the group of its other deleted items; the form itself is back.
            node->setData({});
            node->setIsLeafNode(false);
            // Makes views read the row again, since its text may now come from the live document.
            emit dataChanged(index, index);
            return;
        }
        beginRemoveRows({}, index.row(), index.row());
        m_topLevel.removeAt(index.row());
        m_parentOf.remove(node.get());
        endRemoveRows();
        return;
    }
    QVRecoveryNode* group = m_parentOf.value(node.get());
    // The parent index is worked out here while the node is still in the tree; Qt needs this
    // announcement before the list changes.
    beginRemoveRows(index.parent(), index.row(), index.row());
    group->mutableChildren().removeAt(index.row());
    m_parentOf.remove(node.get());
    endRemoveRows();
    if (!group->children().isEmpty())
        return;
    // An emptied group goes, and a key left with nothing to restore goes with it.
    QVRecoveryNode* key = m_parentOf.value(group);
    const int groupRow = int(key->children().indexOf(group->shared_from_this()));
    const QModelIndex keyIndex =
        createIndex(int(m_topLevel.indexOf(key->shared_from_this())), 0, nullptr);
    beginRemoveRows(keyIndex, groupRow, groupRow);
    key->mutableChildren().removeAt(groupRow);
    // The group may already be destroyed if the list held its last reference, so from here on only
    // its address is used, as a hash key.
    m_parentOf.remove(group);
    endRemoveRows();
    // A key that still has data is itself a deleted document waiting to be restored, so it stays
    // even without children.
    if (key->children().isEmpty() && !key->hasData()) {
        const int keyRow = int(m_topLevel.indexOf(key->shared_from_this()));
        beginRemoveRows({}, keyRow, keyRow);
        m_topLevel.removeAt(keyRow);
        m_parentOf.remove(key);
        endRemoveRows();
    }
}

int DataRecoveryOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_topLevel.size());
    if (parent.column() != 0)
        return 0;
    const auto node = nodeForIndex(parent);
    if (!node || (isTopLevel(parent) && !isExpandable(parent)))
        return 0;
    return int(node->children().size());
}

int DataRecoveryOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex DataRecoveryOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QVRecoveryNode* parentNode = nullptr;
    if (parent.isValid()) {
        const auto node = nodeForIndex(parent);
        if (!node)
            return {};
        parentNode = node.get();
    }
    if (row >= childrenOf(parentNode).size())
        return {};
    return createIndex(row, 0, const_cast<QVRecoveryNode*>(parentNode));
}

// Finds the parent node's own row by comparing addresses among its siblings. A parent that is no
// longer in m_parentOf is searched for among the top-level keys, not found there, and yields an
// invalid index.
QModelIndex DataRecoveryOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalPointer() == nullptr)
        return {};
    auto* parentNode = static_cast<QVRecoveryNode*>(child.internalPointer());
    QVRecoveryNode* grandParent = m_parentOf.value(parentNode);
    const auto& siblings = childrenOf(grandParent);
    for (int row = 0; row < siblings.size(); ++row)
        if (siblings.at(row).get() == parentNode)
            return createIndex(row, 0, grandParent);
    return {};
}

QVariant DataRecoveryOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return rowText(index);
    if (role == Qt::FontRole && isGroup(index)) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return {};
}

Qt::ItemFlags DataRecoveryOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Groups cannot be selected, so they never reach the recovery as part of a user's selection;
    // they stay enabled so that their children remain usable.
    if (isGroup(index))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Goes through rowCount so that flat or empty keys get no expander.
bool DataRecoveryOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}
