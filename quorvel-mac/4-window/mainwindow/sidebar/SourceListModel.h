#pragma once

#include "mainwindow/sidebar/SourceListItem.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>

#include <functional>
#include <memory>
#include <vector>

// The tree of the forms sidebar: categories, their forms, the forms' saved searches and the
// searches inside folders. It holds no widgets and reads no database: a provider gives the
// children of an item (the root when null) as plain values. Children are asked once per node
// when the tree is rebuilt (`reload`) and cached; an identifier-to-node hash answers lookups.
//
// The root lists follow the sidebar's two views (see `allFormsRoot`, `myFormsRoot`,
// `categoryChildren`), which the provider applies. Main thread only.
class SourceListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        KindRole,
        BadgeTextRole,      // a form's record count as text
        RecordCountRole,
        PersistentStringRole,
        IsPseudoRole,
        CategoryNameRole,
    };

    using Provider = std::function<SourceListItems(const SourceListItem* parent)>;

    explicit SourceListModel(QObject* parent = nullptr);
    ~SourceListModel() override;

    void setProvider(Provider provider) { m_provider = std::move(provider); }
    // Asks the provider again for the whole tree (a model reset).
    void reload();
    // Asks again for the children of one item (rows removed and inserted).
    void reloadChildren(const QModelIndex& parent);

    // --- Lookups ---
    QModelIndex indexForId(const QString& id) const;
    const SourceListItem* itemForIndex(const QModelIndex& index) const;
    const SourceListItem* itemForId(const QString& id) const;
    QModelIndex parentIndexForId(const QString& id) const;
    int nodeCount() const { return int(m_byId.size()); }
    // Updates a form's count in place (the pseudo forms' badges).
    void setRecordCount(const QString& id, qint64 count);
    void setName(const QString& id, const QString& name);
    void setIcon(const QString& id, const QByteArray& icon);

    // --- Drag and drop: who is asked ---
    // Tells whether a drop may land on `parent` at `row` (-1: on the item itself) for the
    // given data; the sidebar answers.
    std::function<bool(const QMimeData*, Qt::DropAction, const QModelIndex& parent, int row)>
        canDrop;
    std::function<bool(const QMimeData*, Qt::DropAction, const QModelIndex& parent, int row)>
        drop;
    // The form template bytes of a form (for drags out), empty when none can be made.
    std::function<QByteArray(const SourceListItem& form)> formTemplateData;

    // --- QAbstractItemModel ---
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Called with the new name when the user renames a row in place; false keeps the old one.
    std::function<bool(const SourceListItem& item, const QString& name)> rename;

    // --- Rules of the two views, as pure functions ---
    // All forms: every category, the pseudo category left out, "-uncategorized-" last.
    static SourceListItems allFormsRoot(SourceListItems categories);
    // My forms: the categories with records, the pseudo category first (once).
    static SourceListItems myFormsRoot(SourceListItems categoriesWithEntries,
                                       const SourceListItem& pseudoCategory);
    // A category's forms; the my-forms view drops forms without records and those hidden
    // when linked.
    static SourceListItems categoryChildren(SourceListItems forms, bool displayAllForms);
    static bool isExpandable(const SourceListItem& item, bool hasChildren);
    static int rowHeight(SourceListItem::Kind kind);
    // "no records", "1 record", "%1 records".
    static QString countText(qint64 count);
    // "<count text>, <category name>".
    static QString accessibilityLabel(const SourceListItem& form);
    // "FormCategory:…", "Form:…", "FormSearch:…" (folders too); empty for nothing.
    static QString persistentString(const SourceListItem& item);
    // The identifier in a persistent string; empty for an unknown prefix.
    static QString idFromPersistentString(const QString& string);

    // Pasteboard formats. Forms and categories travel as the model's own pasteboard type (an
    // archive of their identifiers, QVPasteboardIdentifiers::forType reads it), under the MIME
    // type that stands for it; saved searches as a list of identifiers, one a line.
    static inline const QString kFormMimeType =
        QStringLiteral("application/x-com.quorvel.mac.form-pasteboard.data");
    static inline const QString kSearchMimeType = QStringLiteral("com.quorvel.mac.search-pasteboard.data");
    static inline const QString kCategoryMimeType =
        QStringLiteral("application/x-com.quorvel.mac.category-pasteboard.data");
    static inline const QString kFormTemplateMimeType = QStringLiteral("MyCustomFormPboardType");

private:
    struct Node
    {
        SourceListItem item;
        Node* parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
    };

    void buildChildren(Node* node, int depth);
    void forgetSubtree(Node* node);
    Node* nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const Node* node) const;

    Provider m_provider;
    Node m_root;
    QHash<QString, Node*> m_byId;
};
