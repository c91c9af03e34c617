/*
 * Gathers a new revision's properties, attachments and deletion flag in memory, starting from the
 * parent's content, and passes them to the document in a single putRevision() call. Attachments
 * are keyed by name: setting one first removes the entry of that name, then appends the new one.
 * Both public saves go through saveWithConflicts() and differ only in whether a conflict is
 * allowed.
 */
#include "docstore/UnsavedRevision.h"

#include "docstore/AttachmentFile.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"
#include "foundation/QVError.h"


namespace docstore {

UnsavedRevision::UnsavedRevision(std::shared_ptr<Document> document,
                                 std::shared_ptr<const Revision> parent)
    : m_document(std::move(document)), m_parent(std::move(parent))
{
    // Without a parent the revision starts with no properties and no attachments.
    if (m_parent) {
        m_userProperties = m_parent->userProperties();
        for (const Attachment& a : m_parent->attachments())
            m_attachments.append(a.info());
    }
}

QString UnsavedRevision::parentRevisionID() const
{
    return m_parent ? m_parent->revisionID() : QString();
}

void UnsavedRevision::setUserProperties(const QVariantMap& properties)
{
    // The new map replaces the old set rather than merging into it. Given "_id" and "title", only
    // "title" is kept, and properties set earlier are gone.
    m_userProperties.clear();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        if (!it.key().startsWith(QLatin1Char('_')))
            m_userProperties.insert(it.key(), it.value());
}

void UnsavedRevision::setUserProperty(const QString& key, const QVariant& value)
{
    if (!key.startsWith(QLatin1Char('_')))
        m_userProperties.insert(key, value);
}

QStringList UnsavedRevision::attachmentNames() const
{
    QStringList names;
    for (const AttachmentInfo& a : m_attachments)
        names.append(a.name);
    return names;
}

void UnsavedRevision::setAttachment(const QString& name, const QString& contentType,
                                    const QByteArray& data)
{
    // Removing first keeps one entry per name; a replaced attachment therefore moves to the end of
    // the list.
    removeAttachment(name);
    AttachmentInfo a;
    a.name = name;
    a.contentType = contentType;
    a.data = data;
    a.hasData = true;
    m_attachments.append(a);
}

void UnsavedRevision::setAttachmentSpool(const QString& name, const QString& contentType,
                                         std::shared_ptr<const AttachmentSpool> spool)
{
    removeAttachment(name);
    AttachmentInfo a;
    a.name = name;
    a.contentType = contentType;
    a.spool = std::move(spool);
    // The content is in the spool and data stays empty, so hasData is what marks this entry as
    // bringing its own content, unlike a stub.
    a.hasData = true;
    m_attachments.append(a);
}

bool UnsavedRevision::setAttachmentFromFile(const QString& name, const QString& contentType,
                                            const QString& filePath, QVError* error)
{
    return attachFileContent(*this, name, contentType, filePath, error);
}

void UnsavedRevision::removeAttachment(const QString& name)
{
    m_attachments.removeIf([&](const AttachmentInfo& a) { return a.name == name; });
}

void UnsavedRevision::setAttachmentStub(const AttachmentInfo& info)
{
    removeAttachment(info.name);
    // The copy leaves the caller's info untouched while the data is dropped; the digest comes
    // across unchanged, to find the stored content by.
    AttachmentInfo a = info;
    a.data.clear();
    a.hasData = false;
    m_attachments.append(a);
}

std::shared_ptr<Revision> UnsavedRevision::save(QVError* error)
{
    return saveWithConflicts(false, error);
}

std::shared_ptr<Revision> UnsavedRevision::saveAllowingConflict(QVError* error)
{
    return saveWithConflicts(true, error);
}

std::shared_ptr<Revision> UnsavedRevision::saveWithConflicts(bool allowConflict, QVError* error)
{
    // A default RevisionID stands for having no parent. Saving does not move m_parent forward, so
    // a second save from this object names the same parent again.
    const RevisionID parent = m_parent ? m_parent->row().revID : RevisionID();
    // A deletion is written without properties or attachments, whatever was set. The members
    // themselves keep their content, so turning the flag off before saving brings it all back.
    return m_document->putRevision(parent, m_deleted, m_deleted ? QVariantMap() : m_userProperties,
                                   m_deleted ? QList<AttachmentInfo>() : m_attachments,
                                   allowConflict, error);
}

} // namespace docstore
