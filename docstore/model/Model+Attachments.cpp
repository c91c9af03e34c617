/*
 * Lays a model's unsaved attachment changes over the attachments of the revision it was loaded
 * from. The readers ask the pending map first and turn to the stored revision only for names it
 * doesn't mention. The setters and removers touch only that map and then report a possible change
 * of the dirty state. Nothing reaches the store here: saving writes the pending entries into a new
 * revision and empties the map.
 */
#include "docstore/Attachment.h"
#include "docstore/AttachmentFile.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"
#include "docstore/RevisionStore.h"
#include "docstore/model/Model.h"
#include "foundation/QVError.h"


namespace docstore {

std::shared_ptr<Revision> Model::storedRevision() const
{
    // Only the attachments are read from the stored revision: a revision without any (as the
    // store's row says) need not be read at all, which spares a store read per question.
    stored();
    if (m_revisionID.isEmpty() || !m_storedHasAttachments)
        return nullptr;
    const auto doc = document();
    if (!doc)
        return nullptr;
    const auto current = doc->currentRevision();
    // The document may have moved on to a revision this model has not taken up. Its own revision
    // is then asked for by identifier, so that the attachments belong to the same revision as the
    // properties.
    if (current && current->revisionID() == m_revisionID)
        return current;
    return doc->revisionWithID(m_revisionID);
}

// Three answers are possible: a pointer to the new content, null with `removed` set for a pending
// removal, and null with `removed` clear when the stored revision decides. The pointer leads into
// the pending map, so it must not be kept across a change of that map.
const Model::PendingAttachment* Model::pendingAttachment(const QString& name, bool* removed) const
{
    *removed = false;
    if (!m_extras)
        return nullptr;
    auto it = m_extras->attachments.constFind(name);
    if (it == m_extras->attachments.constEnd())
        return nullptr;
    if (!it.value()) {
        *removed = true;
        return nullptr;
    }
    return &*it.value();
}

QStringList Model::attachmentNames() const
{
    settle();
    QStringList names;
    if (const auto revision = storedRevision())
        names = revision->attachmentNames();
    // With a and b stored, b pending as removed and c as added, the result is a, c. A stored
    // attachment that is being replaced keeps its place and is not listed twice.
    if (m_extras)
        for (auto it = m_extras->attachments.constBegin(); it != m_extras->attachments.constEnd();
             ++it) {
            if (!it.value())
                names.removeAll(it.key());
            else if (!names.contains(it.key()))
                names.append(it.key());
        }
    return names;
}

bool Model::hasAttachment(const QString& name) const
{
    return attachmentNames().contains(name);
}

QString Model::attachmentContentType(const QString& name) const
{
    bool removed = false;
    if (const PendingAttachment* pending = pendingAttachment(name, &removed))
        return pending->contentType;
    // A pending removal must hide the stored attachment, which is still in the revision until the
    // next save.
    const auto revision = removed ? nullptr : storedRevision();
    const auto attachment = revision ? revision->attachmentNamed(name) : std::nullopt;
    return attachment ? attachment->contentType() : QString();
}

qlonglong Model::attachmentLength(const QString& name) const
{
    bool removed = false;
    // Pending content is held either in a spool or in `data`. The spool goes first, since `data`
    // is empty beside it.
    if (const PendingAttachment* pending = pendingAttachment(name, &removed))
        return pending->spool ? pending->spool->length() : pending->data.size();
    const auto revision = removed ? nullptr : storedRevision();
    const auto attachment = revision ? revision->attachmentNamed(name) : std::nullopt;
    return attachment ? attachment->length() : 0;
}

QString Model::attachmentDigest(const QString& name) const
{
    bool removed = false;
    if (const PendingAttachment* pending = pendingAttachment(name, &removed))
        return pending->spool ? pending->spool->digest() : AttachmentInfo::digestOf(pending->data);
    const auto revision = removed ? nullptr : storedRevision();
    const auto attachment = revision ? revision->attachmentNamed(name) : std::nullopt;
    return attachment ? attachment->digest() : QString();
}

QByteArray Model::attachmentContent(const QString& name, QVError* error) const
{
    bool removed = false;
    if (const PendingAttachment* pending = pendingAttachment(name, &removed))
        return pending->spool ? pending->spool->readAll() : pending->data;
    const auto revision = removed ? nullptr : storedRevision();
    const auto attachment = revision ? revision->attachmentNamed(name) : std::nullopt;
    // An attachment of no bytes also gives an empty result, so only the error tells the two apart.
    if (!attachment) {
        setError(error, kNotFound, QStringLiteral("No attachment %1").arg(name));
        return {};
    }
    return attachment->content(error);
}

void Model::setAttachment(const QString& name, const QString& contentType, const QByteArray& data)
{
    settle();
    // Takes the place of an earlier entry of that name, a pending removal included.
    extras().attachments.insert(name, PendingAttachment{contentType, data, nullptr});
    dirtyStateMayHaveChanged();
}

void Model::setAttachmentSpool(const QString& name, const QString& contentType,
                               std::shared_ptr<const AttachmentSpool> spool)
{
    settle();
    extras().attachments.insert(name, PendingAttachment{contentType, {}, std::move(spool)});
    dirtyStateMayHaveChanged();
}

bool Model::setAttachmentFromFile(const QString& name, const QString& contentType,
                                  const QString& filePath, QVError* error)
{
    return attachFileContent(*this, name, contentType, filePath, error);
}

void Model::removeAttachment(const QString& name)
{
    settle();
    const auto revision = storedRevision();
    const bool stored = revision && revision->attachmentNames().contains(name);
    // A removal is noted only for a name the stored revision has. For another name the pending
    // entry is just dropped, so adding and then removing an attachment leaves nothing to save.
    if (stored)
        extras().attachments.insert(name, std::nullopt);
    else if (m_extras)
        m_extras->attachments.remove(name);
    dirtyStateMayHaveChanged();
}

void Model::keepStoredAttachment(const QString& name)
{
    settle();
    if (!m_extras)
        return;
    const auto found = m_extras->attachments.find(name);
    // Only a removal is taken back: new content set under the name stays pending.
    if (found == m_extras->attachments.end() || found->has_value())
        return;
    // This may have been the last unsaved change, in which case the model is no longer dirty.
    m_extras->attachments.erase(found);
    dirtyStateMayHaveChanged();
}

} // namespace docstore
