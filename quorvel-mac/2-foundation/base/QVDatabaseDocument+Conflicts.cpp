// Conflicting revisions left by replication and sync, merged without asking the user.
#include "base/QVDatabaseDocument.h"

#include "docstore/Attachment.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"
#include "docstore/RevisionStore.h"
#include "docstore/UnsavedRevision.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>

#include <algorithm>

// Finds documents with several competing leaf revisions and folds each into one. The revisions are
// ranked as the database ranks them; the winner supplies the base, and the others add attachments
// and, for records, list entries. The merged content is then saved on the current revision while
// the other leaves are closed with deletions, all in one transaction.
// processConflictingDocuments() drives this for the whole database and counts the failures.
Q_DECLARE_LOGGING_CATEGORY(lcDocument)

namespace {
const QString kValues = QStringLiteral("values");
const QString kAttachments = QStringLiteral("_attachments");

using RevisionPtr = std::shared_ptr<docstore::Revision>;

// The revisions in the order the database ranks leaves: the one it shows first.
QList<RevisionPtr> rankedRevisions(QList<RevisionPtr> revisions)
{
    // Null entries must go first, since the comparison below dereferences both sides.
    revisions.removeIf([](const RevisionPtr& r) { return !r; });
    std::stable_sort(revisions.begin(), revisions.end(), [](const RevisionPtr& a, const RevisionPtr& b) {
        return docstore::RevisionStore::winsOver(a->row(), b->row());
    });
    return revisions;
}

docstore::AttachmentInfo attachmentInfo(const QString& name, const QVariantMap& metadata)
{
    // Turns the metadata stored under "_attachments" back into the form a stub needs. Keys that
    // are absent give empty texts or zeros.
    docstore::AttachmentInfo info;
    info.name = name;
    info.contentType = metadata.value(QStringLiteral("content_type")).toString();
    info.digest = metadata.value(QStringLiteral("digest")).toString();
    info.length = metadata.value(QStringLiteral("length")).toLongLong();
    info.revpos = metadata.value(QStringLiteral("revpos")).toLongLong();
    return info;
}

// Gives `revision` exactly the attachments of the merged properties.
void applyAttachments(docstore::UnsavedRevision& revision, const QVariantMap& merged)
{
    // No "_attachments" key means the merge made no decision about attachments, so the revision
    // keeps its own. A key with an empty map is different: it removes them all.
    if (!merged.contains(kAttachments))
        return;
    const QVariantMap attachments = merged.value(kAttachments).toMap();
    for (const QString& name : revision.attachmentNames())
        if (!attachments.contains(name))
            revision.removeAttachment(name);
    // Stubs refer to content by digest, so nothing is copied; mergeRevisions() has checked that
    // the blobs it adds are in the store.
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it)
        revision.setAttachmentStub(attachmentInfo(it.key(), it.value().toMap()));
}
} // namespace

std::optional<QVariantMap>
QVDatabaseDocument::mergeRevisions(const QList<std::shared_ptr<docstore::Revision>>& revisions)
{
    // Gives nullopt when there is no revision or the winner's body is not here, as there is then
    // no base to merge into. The inputs are not changed.
    const QList<RevisionPtr> ranked = rankedRevisions(revisions);
    if (ranked.isEmpty() || !ranked.first()->isBodyAvailable())
        return std::nullopt;
    const RevisionPtr& winner = ranked.first();
    QList<RevisionPtr> losers;
    // Deleted leaves and those without a body have nothing to contribute.
    for (qsizetype i = 1; i < ranked.size(); ++i)
        if (ranked[i]->isBodyAvailable() && !ranked[i]->isDeletion())
            losers.append(ranked[i]);

    QVariantMap merged = winner->properties();
    merged.remove(QStringLiteral("_deleted"));
    if (!merged.contains(kValues))
        return merged;

    // Attachments: the winner's first, then each loser's new names, only with their content
    // here. Content that never arrived would make the merged revision unreadable.
    const auto document = winner->document();
    const auto db = document ? document->database() : nullptr;
    QVariantMap attachments;
    for (const RevisionPtr& revision : ranked) {
        if (revision != winner && !losers.contains(revision))
            continue;
        for (const docstore::Attachment& attachment : revision->attachments()) {
            // The first revision in rank order to offer a name keeps it. If the winner and a loser
            // both have a.png with different content, the winner's stays.
            if (attachments.contains(attachment.name()))
                continue;
            if (!db || !db->isOpen() || !db->store().hasBlob(attachment.digest()))
                continue;
            attachments.insert(attachment.name(), attachment.metadata());
        }
    }
    merged.insert(kAttachments, attachments);

    // Documents other than records keep the winner's values unmerged, though their attachments
    // have been combined above.
    if (!winner->documentID().startsWith(u"rec-"))
        return merged;
    // List values (photos, files …) keep the winner's entries in order and gain every other
    // leaf's new ones; single values are the winner's.
    QVariantMap values = merged.value(kValues).toMap();
    // Walks the winner's keys, so the winner decides which fields the merged record has.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList)
            continue;
        QVariantList list = it.value().toList();
        for (const RevisionPtr& loser : std::as_const(losers)) {
            const QVariant theirs = loser->userProperties().value(kValues).toMap().value(it.key());
            // A loser may hold a single value where the winner has a list; it is treated as a list
            // of one. With the winner at [a, b] and losers at [b, c] and d, the result is [a, b,
            // c, d].
            const QVariantList entries = theirs.typeId() == QMetaType::QVariantList
                                             ? theirs.toList()
                                             : (theirs.isValid() && !theirs.isNull()
                                                    ? QVariantList{theirs}
                                                    : QVariantList());
            for (const QVariant& entry : entries)
                if (!list.contains(entry))
                    list.append(entry);
        }
        it.value() = list;
    }
    merged.insert(kValues, values);
    return merged;
}

bool QVDatabaseDocument::mergeConflictedDocument(const std::shared_ptr<docstore::Document>& document,
                                                 QVError* error)
{
    // True also covers the cases with nothing to do: no document, fewer than two leaves, a deleted
    // current revision or a winner without a body. False means that saving failed.
    if (!document)
        return true;
    const auto db = document->database();
    const QList<RevisionPtr> revisions = document->conflictingRevisions();
    const auto current = document->currentRevision();
    if (!db || revisions.size() < 2 || !current || current->isDeletion())
        return true;
    const auto merged = mergeRevisions(revisions);
    if (!merged)
        return true;

    QVError failure;
    // Either all leaves are handled or none: a failed save returns false from the block, and the
    // transaction is rolled back. Otherwise a loser could be deleted before its entries were
    // stored in the merged revision.
    const bool ok = db->inTransaction(
        [&] {
            bool foundCurrent = false;
            for (const RevisionPtr& revision : revisions) {
                auto next = revision->createRevision();
                // The current revision gets the merged content as its child, and each other leaf
                // gets a deletion as its child. With three leaves that makes one live revision and
                // two deleted ones.
                if (revision->revisionID() == current->revisionID()) {
                    next->setUserProperties(*merged);
                    next->setIsDeletion(false);
                    applyAttachments(*next, *merged);
                    foundCurrent = true;
                } else {
                    next->setIsDeletion(true);
                }
                // An ordinary save would be refused here, because the document still has competing
                // leaves while the loop runs.
                if (!next->saveAllowingConflict(&failure))
                    return false;
            }
            if (foundCurrent)
                return true;
            // The current revision was not among the conflicting ones, so the merged content has
            // not been stored yet and needs a revision of its own.
            auto next = document->newRevision();
            next->setUserProperties(*merged);
            applyAttachments(*next, *merged);
            return bool(next->saveAllowingConflict(&failure));
        },
        &failure);
    if (ok)
        return true;
    qCWarning(lcDocument).noquote() << QStringLiteral("The conflict of %1 could not be resolved: %2")
                                           .arg(document->documentID(), failure.description());
    // The error is collected locally so that it can be logged even when the caller passes no
    // pointer.
    if (error)
        *error = failure;
    return false;
}

QList<std::shared_ptr<docstore::Document>> QVDatabaseDocument::getConflictedDocuments() const
{
    QList<std::shared_ptr<docstore::Document>> documents;
    const auto db = couchDatabase();
    if (!db)
        return documents;
    const auto rows = db->conflictingDocuments();
    qCDebug(lcDocument).noquote() << QStringLiteral("Conflicted documents: %1").arg(rows.size());
    for (const auto& row : rows) {
        qCDebug(lcDocument).noquote() << QStringLiteral("conflicted doc id: %1").arg(row.documentID);
        if (auto document = db->document(row.documentID))
            documents.append(std::move(document));
    }
    return documents;
}

int QVDatabaseDocument::processConflictingDocuments()
{
    // Returns how many documents failed to save. One failure does not stop the rest, and documents
    // left alone because nothing could be merged are not counted.
    int failed = 0;
    for (const auto& document : getConflictedDocuments())
        if (!mergeConflictedDocument(document))
            ++failed;
    return failed;
}
