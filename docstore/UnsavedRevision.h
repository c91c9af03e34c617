#pragma once

#include "docstore/RevisionStore.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class QVError;

namespace docstore {

class Document;
class Revision;

// A revision being built: user properties, attachments and the deletion flag are set in memory
// and written together by save(). Attachments start as the parent's.
class UnsavedRevision
{
public:
    UnsavedRevision(std::shared_ptr<Document> document, std::shared_ptr<const Revision> parent);

    std::shared_ptr<Document> document() const { return m_document; }
    QString parentRevisionID() const;

    const QVariantMap& userProperties() const { return m_userProperties; }
    // "_" keys are ignored.
    void setUserProperties(const QVariantMap& properties);
    void setUserProperty(const QString& key, const QVariant& value);
    bool isDeletion() const { return m_deleted; }
    void setIsDeletion(bool deleted) { m_deleted = deleted; }

    QStringList attachmentNames() const;
    void setAttachment(const QString& name, const QString& contentType, const QByteArray& data);
    void setAttachmentSpool(const QString& name, const QString& contentType,
                            std::shared_ptr<const AttachmentSpool> spool);
    bool setAttachmentFromFile(const QString& name, const QString& contentType,
                               const QString& filePath, QVError* error = nullptr);
    void removeAttachment(const QString& name);
    // Carries over an attachment of another revision of the document by its stored content
    // (no data): the content of `info.digest` must be in the store when the revision is saved.
    void setAttachmentStub(const AttachmentInfo& info);

    // Writes the revision; fails with 409 when the parent is no longer the current revision.
    std::shared_ptr<Revision> save(QVError* error = nullptr);
    // Writes the revision under its parent even when that makes a conflicting branch.
    std::shared_ptr<Revision> saveAllowingConflict(QVError* error = nullptr);

private:
    std::shared_ptr<Revision> saveWithConflicts(bool allowConflict, QVError* error);

    std::shared_ptr<Document> m_document;
    std::shared_ptr<const Revision> m_parent;
    QVariantMap m_userProperties;
    QList<AttachmentInfo> m_attachments;
    bool m_deleted = false;
};

} // namespace docstore
