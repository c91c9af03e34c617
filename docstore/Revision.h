#pragma once

#include "docstore/Attachment.h"
#include "docstore/RevisionStore.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace docstore {

class Document;
class UnsavedRevision;

// A saved revision: immutable. The body is decoded on first use.
class Revision : public std::enable_shared_from_this<Revision>
{
public:
    Revision(std::shared_ptr<Document> document, RevisionRow row);

    std::shared_ptr<Document> document() const { return m_document; }
    const QString& documentID() const { return m_row.docID; }
    QString revisionID() const { return m_row.revID.toString(); }
    qint64 generation() const { return m_row.revID.generation(); }
    qlonglong sequence() const { return m_row.sequence; }
    bool isDeletion() const { return m_row.deleted; }
    // False for an ancestor known only by identifier, or whose body compaction removed.
    bool isBodyAvailable() const { return m_row.hasBody; }

    // User properties plus "_id", "_rev", "_attachments" stubs (when any) and "_deleted"
    // (for a deletion).
    QVariantMap properties() const;
    // The properties without the "_" keys.
    const QVariantMap& userProperties() const;
    QVariant propertyForKey(const QString& key) const { return properties().value(key); }

    QList<Attachment> attachments() const;
    QStringList attachmentNames() const;
    std::optional<Attachment> attachmentNamed(const QString& name) const;

    // This revision's identifier and its ancestors', newest first.
    QStringList revisionHistory() const;

    // A new unsaved revision with this one as parent.
    std::shared_ptr<UnsavedRevision> createRevision() const;

    const RevisionRow& row() const { return m_row; }

private:
    const QList<AttachmentInfo>& attachmentInfos() const;

    std::shared_ptr<Document> m_document;
    RevisionRow m_row;
    mutable std::optional<QVariantMap> m_userProperties;
    mutable std::optional<QList<AttachmentInfo>> m_attachments;
};

} // namespace docstore
