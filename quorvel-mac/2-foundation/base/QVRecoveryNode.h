#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

class QTextDocument;
class QVDatabaseDocument;

// One row of the deleted-items outline: a group that names a kind of item ("Records",
// "Fields", ...), or a deleted item with its last stored properties. Built on the document's
// transaction queue by the scan, then used on the main thread only.
class QVRecoveryNode : public std::enable_shared_from_this<QVRecoveryNode>
{
public:
    QVRecoveryNode() = default;

    // The "name" of `data`; empty when it has none.
    QString name() const;

    const QVariantMap& data() const { return m_data; }
    void setData(const QVariantMap& data) { m_data = data; }
    bool hasData() const { return !m_data.isEmpty(); }
    // The item's document identifier; a new UUID text for a group.
    const QString& objectID() const { return m_objectID; }
    void setObjectID(const QString& id) { m_objectID = id; }
    // The group title, on groups and on the items under them.
    const QString& objectType() const { return m_objectType; }
    void setObjectType(const QString& type) { m_objectType = type; }
    // For an added item: the node it was added to (not its group), so a selected item can
    // find its group among that node's children.
    std::shared_ptr<QVRecoveryNode> parent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<QVRecoveryNode>& parent) { m_parent = parent; }
    const QList<std::shared_ptr<QVRecoveryNode>>& children() const { return m_children; }
    QList<std::shared_ptr<QVRecoveryNode>>& mutableChildren() { return m_children; }
    bool isLeafNode() const { return m_isLeafNode; }
    void setIsLeafNode(bool leaf) { m_isLeafNode = leaf; }
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const
    {
        return m_databaseDocument.lock();
    }
    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document)
    {
        m_databaseDocument = document;
    }

    // Puts `node` into this node's group of `type` (made, with a new UUID, on first use) and
    // makes this node its parent.
    void addChildNode(const std::shared_ptr<QVRecoveryNode>& node, const QString& type);
    // The first child whose objectType is exactly `type`.
    std::shared_ptr<QVRecoveryNode> childOfType(const QString& type) const;
    // Removes `node` from this node's children; false when it is not one of them.
    bool removeChild(const std::shared_ptr<QVRecoveryNode>& node);

    // The preview of the item: for a record, bold 13-point labels ("Form", "Date Created",
    // "Date Modified", then each field's name as the main connection knows it) each above
    // its value; for anything else the properties as text. Stored texts are inserted as
    // plain text, never as markup. Main thread.
    std::unique_ptr<QTextDocument> nodeDescription() const;

    // A property-list-like rendering of a value: dictionaries as "{ key = value; }",
    // lists as "( a, b )", texts quoted when they are not plain words.
    static QString propertyListText(const QVariant& value, int indent = 0);

private:
    QVariantMap m_data;
    QString m_objectID;
    QString m_objectType;
    std::weak_ptr<QVRecoveryNode> m_parent;
    QList<std::shared_ptr<QVRecoveryNode>> m_children;
    bool m_isLeafNode = false;
    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
};
