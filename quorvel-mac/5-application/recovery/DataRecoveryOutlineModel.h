#pragma once

#include "base/QVDatabaseDocument.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>

#include <functional>
#include <memory>

class QVRecoveryNode;

// The deleted-items outline without widgets: top-level rows are the scan's keys (forms,
// pick lists, categories, stand-alone fields) sorted by shown name; under a key its groups
// ("Fields", "Layouts", "Records"), under a group the deleted items. Keys and items are
// selectable, groups are not. Main thread.
class DataRecoveryOutlineModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit DataRecoveryOutlineModel(QObject* parent = nullptr);

    // The name a stored document has now, for a key whose document still exists (a form
    // with deleted items); empty when it has none.
    using LiveNameLookup = std::function<QString(const QString& documentID)>;
    void setLiveNameLookup(LiveNameLookup lookup) { m_liveName = std::move(lookup); }

    void setItems(const QVDatabaseDocument::RecoveryItems& items);
    bool isEmpty() const { return m_topLevel.isEmpty(); }

    std::shared_ptr<QVRecoveryNode> nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const std::shared_ptr<QVRecoveryNode>& node) const;
    bool isTopLevel(const QModelIndex& index) const;
    bool isGroup(const QModelIndex& index) const;
    bool isExpandable(const QModelIndex& index) const;
    // A deleted item, or a key whose own document was deleted.
    bool isRecoverable(const QModelIndex& index) const;
    // The row's text: a record's first values, an item's name, a group's title.
    QString rowText(const QModelIndex& index) const;
    // What the preview shows for a key: its properties as text, the live document's, or
    // its identifier.
    QString keyPreviewText(const QModelIndex& index) const;

    // Drops a restored item: a leaf leaves its group (an emptied group goes too); a key
    // leaves the outline once nothing under it is left, otherwise it stays as the group of
    // its remaining deleted items.
    void removeRestored(const std::shared_ptr<QVRecoveryNode>& node);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

    // Up to four text and number values of a deleted record, joined by blanks; "..." when
    // there are none.
    static QString recordRowText(const QVariantMap& data);

private:
    QString keyText(const std::shared_ptr<QVRecoveryNode>& node) const;
    const QList<std::shared_ptr<QVRecoveryNode>>& childrenOf(const QVRecoveryNode* node) const;
    void rebuildParents();

    LiveNameLookup m_liveName;
    QList<std::shared_ptr<QVRecoveryNode>> m_topLevel;
    // Each shown node's row parent (null for top-level rows); groups and items are shared
    // between the tree and this map only while they are shown.
    QHash<const QVRecoveryNode*, QVRecoveryNode*> m_parentOf;
};
