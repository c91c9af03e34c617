/*
 * Lists the deleted documents of a store as a tree the user can pick from, brings a chosen one
 * back, and purges the deleted ones for good. The listing runs on the document's serial queue
 * against the background connection: it reads what properties remain of a deleted document and
 * hands them to a Scan, which files them under their form or at the top level. Restoring works
 * through the main connection and writes a new revision on top of the deletion, so it depends on
 * older revision bodies or attachments still being in the store.
 */
#include "base/QVDatabaseDocument.h"

#include "base/QVRecoveryNode.h"
#include "docstore/Attachment.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"

namespace {

const QString kType = QStringLiteral("type");

// The newest revision before `leaf` that still has its body and is not a deletion: what the
// document looked like when it was last alive.
std::shared_ptr<docstore::Revision>
lastLiveRevision(const std::shared_ptr<docstore::Document>& document,
                 const std::shared_ptr<docstore::Revision>& leaf)
{
    const QStringList history = leaf->revisionHistory();
    // The history runs from newest to oldest with the leaf itself at index 0, hence the start at
    // 1. With a history of 4 (deletion), 3 (deletion), 2 (body gone) and 1 (live), the loop passes
    // over 3 and 2 and returns 1.
    for (qsizetype i = 1; i < history.size(); ++i) {
        const auto revision = document->revisionWithID(history.at(i));
        if (revision && revision->isBodyAvailable() && !revision->isDeletion())
            return revision;
    }
    return nullptr;
}

// The properties a deleted document had: a deletion's parent's, else the leaf's own.
QVariantMap deletedProperties(const std::shared_ptr<docstore::Document>& document,
                              const std::shared_ptr<docstore::Revision>& leaf)
{
    if (leaf->isDeletion()) {
        const QStringList history = leaf->revisionHistory();
        // A deletion with no parent in its history has nothing earlier to show. The empty map
        // returned here makes the scan leave the document out.
        if (history.size() < 2)
            return {};
        // Looks no further back than the direct parent, unlike lastLiveRevision, which walks the
        // whole history.
        const auto parent = document->revisionWithID(history.at(1));
        if (!parent || !parent->isBodyAvailable())
            return {};
        return parent->userProperties();
    }
    return leaf->isBodyAvailable() ? leaf->userProperties() : QVariantMap();
}

// Collects the result of one scan. The items map holds the top-level nodes by document ID; fields,
// layouts and records of a form hang below that form's node.
struct Scan
{
    QVDatabaseDocument::RecoveryItems items;
    // Weak, so that the nodes given this pointer are not handed an owning reference to the
    // document by the scan.
    std::weak_ptr<QVDatabaseDocument> document;

    std::shared_ptr<QVRecoveryNode> leaf(const QString& id, const QVariantMap& data,
                                         const QString& type)
    {
        auto node = std::make_shared<QVRecoveryNode>();
        node->setObjectID(id);
        node->setObjectType(type);
        node->setData(data);
        node->setIsLeafNode(true);
        node->setDatabaseDocument(document);
        return node;
    }

    // The top-level node of a form: the deleted form itself, or the group of the deleted
    // items of a form that still exists.
    std::shared_ptr<QVRecoveryNode> formNode(const QString& formID)
    {
        // A reference into the map, so a node made below is stored under formID at once. Children
        // may arrive before their form: a record of type "frm-7" creates the group "frm-7", and if
        // the deleted form "frm-7" turns up later it gets that same node.
        auto& node = items[formID];
        if (!node) {
            node = std::make_shared<QVRecoveryNode>();
            node->setObjectID(formID);
            node->setObjectType(qv::localized("Forms"));
            node->setDatabaseDocument(document);
        }
        return node;
    }

    void place(const QString& id, const QVariantMap& data)
    {
        const QString type = data.value(kType).toString();
        if (type == QLatin1String("QVForm")) {
            auto node = formNode(id);
            // Data and the leaf flag are set here and not in formNode, which leaves a form that
            // still exists as a bare group without properties.
            node->setData(data);
            node->setIsLeafNode(true);
        } else if (type == QLatin1String("QVField")) {
            const QString formID = data.value(QStringLiteral("form")).toString();
            auto node = leaf(id, data, qv::localized("Fields"));
            if (formID.isEmpty())
                items.insert(id, node); // a table field's sub-field stands alone
            else
                formNode(formID)->addChildNode(node, qv::localized("Fields"));
        } else if (type == QLatin1String("QVFormLayout")) {
            // A layout that names no form is dropped, whereas a field without one becomes a
            // top-level item.
            const QString formID = data.value(QStringLiteral("form")).toString();
            if (!formID.isEmpty())
                formNode(formID)->addChildNode(leaf(id, data, qv::localized("Layouts")),
                                               qv::localized("Layouts"));
        } else if (type.startsWith(QLatin1String("frm-"))) {
            // A record's type is the ID of its form, so it serves directly as the key of the
            // parent node.
            formNode(type)->addChildNode(leaf(id, data, qv::localized("Records")),
                                         qv::localized("Records"));
        } else if (type == QLatin1String("QVPickList")) {
            items.insert(id, leaf(id, data, qv::localized("Pick Lists")));
        } else if (type == QLatin1String("QVCategory")) {
            items.insert(id, leaf(id, data, qv::localized("Categories")));
        }
        // Layout objects come back with their layout; scripts, searches, links and table
        // sub-records are not offered.
    }
};

} // namespace

// The completion runs on the document's queue, not on the caller's thread, so a caller that
// touches the interface must switch threads itself. Without a queue it is called directly, with no
// items, before this method returns.
void QVDatabaseDocument::fetchDeletedDocs(const std::shared_ptr<qv::Progress>& progress,
                                          std::function<void(const RecoveryItems&)> completion)
{
    const auto queue = m_docstoreQueue;
    if (!queue) {
        if (completion)
            completion({});
        return;
    }
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    queue->async([weak, progress, completion = std::move(completion)] {
        Scan scan;
        scan.document = weak;
        // Locked inside the job, so a waiting job does not keep the document alive, while a
        // running one holds it until the scan ends. If the document or its background database is
        // gone, the completion still gets an empty result.
        const auto self = weak.lock();
        const auto database = self ? self->backgroundDatabase() : nullptr;
        if (database && database->isOpen()) {
            for (const auto& row : database->allDocuments(true)) {
                if (!row.deleted)
                    continue;
                // Cancelling ends the loop but not the job: the completion receives the items
                // gathered so far and has to check the progress itself to tell a partial list from
                // a full one.
                if (progress && progress->isCancelled())
                    break;
                const auto document = database->document(row.documentID);
                const auto leaf = document ? document->currentRevision() : nullptr;
                if (!leaf)
                    continue;
                const QVariantMap data = deletedProperties(document, leaf);
                if (data.isEmpty())
                    continue; // compacted: nothing left to bring back
                scan.place(row.documentID, data);
            }
        }
        if (completion)
            completion(scan.items);
    });
}

bool QVDatabaseDocument::restoreDeletedDocument(const QString& documentID, QVError* error)
{
    const auto database = couchDatabase();
    const auto document = database ? database->document(documentID) : nullptr;
    const auto leaf = document ? document->currentRevision() : nullptr;
    if (!leaf) {
        QVError::set(error, docstore::kErrorDomain, docstore::kNotFound,
                     qv::localized("The item is no longer in the document."));
        return false;
    }
    // Restoring a live document would only write its properties again (and move a form to
    // Uncategorized).
    if (!leaf->isDeletion()) {
        QVError::set(error, docstore::kErrorDomain, docstore::kConflict,
                     qv::localized("The item is not deleted."));
        return false;
    }
    // May be null when no earlier live body is left. The restore can still succeed if the deletion
    // revision carries properties of its own, but then without attachments.
    const auto live = lastLiveRevision(document, leaf);
    QVariantMap properties = leaf->userProperties();
    if (properties.isEmpty() && live)
        properties = live->userProperties();
    if (properties.isEmpty()) {
        QVError::set(error, docstore::kErrorDomain, docstore::kNotFound,
                     qv::localized("The stored properties of the item are gone."));
        return false;
    }
    // The new revision is a child of the deletion, so the restored document continues the same
    // history under the same ID.
    auto revision = leaf->createRevision();
    revision->setUserProperties(properties);
    // Set after the stored properties so that these two values win over the ones the form had when
    // it was deleted.
    if (documentID.startsWith(QLatin1String("frm-"))) {
        revision->setUserProperty(QStringLiteral("formCategory"),
                                  QStringLiteral("-uncategorized-"));
        revision->setUserProperty(kType, QStringLiteral("QVForm"));
    }
    // Photos, drawings and sounds whose content the store still holds come back too.
    if (live) {
        for (const docstore::Attachment& attachment : live->attachments())
            if (attachment.isContentAvailable())
                revision->setAttachmentStub(attachment.info());
    }
    // Must be cleared before the save, since this flag is what makes the new revision a live one.
    revision->setIsDeletion(false);
    return bool(revision->save(error));
}

// Returns -1 with the error set when there is no database; otherwise the store's own result and
// error are passed through unchanged. After a purge the documents can no longer be listed or
// restored by the methods above.
int QVDatabaseDocument::purgeDeletedDocs(const std::shared_ptr<docstore::Database>& database,
                                         QVError* error)
{
    if (!database) {
        QVError::set(error, docstore::kErrorDomain, docstore::kNotFound,
                     qv::localized("No database."));
        return -1;
    }
    return database->purgeDeletedDocuments(error);
}
