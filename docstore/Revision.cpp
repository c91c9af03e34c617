/*
 * Presents one stored revision row as property maps, attachments and history. The row comes
 * complete from the store; its JSON is decoded and its attachment list read at the first request,
 * then kept in the mutable members, so the references handed out stay valid as long as the object.
 * Whatever needs the store goes through the document's database, which may be absent or closed.
 */
#include "docstore/Revision.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/UnsavedRevision.h"

#include <QtCore/QDebug>

namespace docstore {

Revision::Revision(std::shared_ptr<Document> document, RevisionRow row)
    : m_document(std::move(document)), m_row(std::move(row))
{}

const QVariantMap& Revision::userProperties() const
{
    if (!m_userProperties) {
        bool ok = true;
        m_userProperties =
            m_row.hasBody ? CanonicalJSON::decodeMap(m_row.json, &ok) : QVariantMap();
        // Only this store writes bodies, always as canonical JSON objects; one that does not
        // read was damaged outside it (a disk fault, another program) and reads as empty,
        // logged, rather than stopping the program that opened the file.
        if (!ok)
            qWarning().noquote() << "docstore: the body of revision" << m_row.revID.toString()
                                 << "of document" << m_row.docID << "is damaged";
    }
    return *m_userProperties;
}

QVariantMap Revision::properties() const
{
    // This is a copy, so the keys added below never reach the cached user properties. An insert
    // replaces a value already under the same name, so the row decides what "_id" and "_rev" say.
    QVariantMap props = userProperties();
    props.insert(QStringLiteral("_id"), m_row.docID);
    props.insert(QStringLiteral("_rev"), revisionID());
    if (m_row.deleted)
        props.insert(QStringLiteral("_deleted"), true);
    if (m_row.hasAttachments) {
        QVariantMap atts;
        for (const AttachmentInfo& info : attachmentInfos())
            atts.insert(info.name, Attachment({}, info).metadata());
        props.insert(QStringLiteral("_attachments"), atts);
    }
    return props;
}

const QList<AttachmentInfo>& Revision::attachmentInfos() const
{
    if (!m_attachments) {
        // The empty list goes in first: without attachments, or without an open database at the
        // first call, it is the cached answer from then on.
        m_attachments.emplace();
        const auto db = m_document ? m_document->database() : nullptr;
        if (m_row.hasAttachments && db && db->isOpen())
            m_attachments = db->store().attachments(m_row.sequence);
    }
    return *m_attachments;
}

QList<Attachment> Revision::attachments() const
{
    QList<Attachment> list;
    const auto db = m_document ? m_document->database() : nullptr;
    for (const AttachmentInfo& info : attachmentInfos())
        list.append(Attachment(db, info));
    return list;
}

QStringList Revision::attachmentNames() const
{
    QStringList names;
    for (const AttachmentInfo& info : attachmentInfos())
        names.append(info.name);
    return names;
}

std::optional<Attachment> Revision::attachmentNamed(const QString& name) const
{
    for (const AttachmentInfo& info : attachmentInfos())
        if (info.name == name)
            return Attachment(m_document ? m_document->database() : nullptr, info);
    return std::nullopt;
}

QStringList Revision::revisionHistory() const
{
    const auto db = m_document ? m_document->database() : nullptr;
    if (!db || !db->isOpen())
        return {revisionID()};
    return db->store().history(m_row.sequence);
}

// The new revision keeps a shared pointer to this one, so this object must itself be owned by a
// shared_ptr; otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<UnsavedRevision> Revision::createRevision() const
{
    return std::make_shared<UnsavedRevision>(m_document, shared_from_this());
}

} // namespace docstore
