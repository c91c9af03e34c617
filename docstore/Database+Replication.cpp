// What a replicator (ours or a peer's, through the listener) reads of the revision tree.
#include "docstore/Database.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QSet>

namespace docstore {

// Takes revision ids per document and answers which of them have no row here. A closed database
// gives an empty map, the same answer as when nothing is missing, so a caller that must tell the
// two apart checks isOpen() itself.
QMap<QString, Database::RevsDiff> Database::revsDiff(const QMap<QString, QStringList>& revisions)
{
    QMap<QString, RevsDiff> diff;
    if (!isOpen())
        return diff;
    for (auto it = revisions.constBegin(); it != revisions.constEnd(); ++it) {
        RevsDiff entry;
        qint64 highestMissing = 0;
        for (const QString& text : it.value()) {
            const RevisionID rev = RevisionID::parse(text);
            // A row is enough to count as present, even one without a body. An id that does not
            // parse is reported as missing.
            if (rev.isValid() && m_store.revision(it.key(), rev))
                continue;
            if (!entry.missing.contains(text))
                entry.missing.append(text);
            highestMissing = std::max(highestMissing, rev.generation());
        }
        // Documents with nothing missing are left out of the result altogether.
        if (entry.missing.isEmpty())
            continue;
        // Candidates are picked by generation alone, without reading any history: with generations
        // 3 and 5 missing, a leaf of generation 4 is listed, though it can only precede the
        // second.
        for (const RevisionRow& leaf : m_store.leaves(it.key(), true))
            if (leaf.revID.generation() < highestMissing)
                entry.possibleAncestors.append(leaf.revID.toString());
        diff.insert(it.key(), entry);
    }
    return diff;
}

QList<Database::LeafChange> Database::changesWithAllLeaves(qlonglong since, int limit)
{
    QList<LeafChange> changes;
    if (!isOpen())
        return changes;
    // One row per leaf changed after `since`; a document is reported once, at its latest.
    QHash<QString, qlonglong> latest;
    // The hash keeps no order, so the ids are also listed as they first appear.
    QStringList order;
    for (const ChangeRow& row : m_store.changesSince(since, limit, false)) {
        if (!latest.contains(row.docID))
            order.append(row.docID);
        // Rows for A at 5, B at 6 and A at 9 leave A at 9 and B at 6. The limit applies to rows
        // before this folding, so fewer documents than rows can come back.
        latest[row.docID] = std::max(latest.value(row.docID), row.sequence);
    }
    for (const QString& docID : std::as_const(order)) {
        LeafChange change;
        change.documentID = docID;
        change.sequence = latest.value(docID);
        // Reads the document's leaves afresh, so those unchanged after `since` are reported too.
        const QList<RevisionRow> leaves = m_store.leaves(docID, true);
        for (const RevisionRow& leaf : leaves)
            change.revisions.append(leaf.revID.toString());
        change.deleted = !leaves.isEmpty() && leaves.first().deleted;
        changes.append(change);
    }
    // First appearance is not the final order: in the case above A was met first, yet B at 6 must
    // come before A at 9.
    std::sort(changes.begin(), changes.end(),
              [](const LeafChange& a, const LeafChange& b) { return a.sequence < b.sequence; });
    return changes;
}

QVariantMap Database::revisionHistory(const QString& docID, const QString& revID)
{
    if (!isOpen())
        return {};
    const auto row = m_store.revision(docID, RevisionID::parse(revID));
    if (!row)
        return {};
    QVariantList ids;
    // Only digests are listed, because generations count down from `start`: 3 with c, b, a stands
    // for 3-c, 2-b, 1-a.
    for (const QString& text : m_store.history(row->sequence))
        ids.append(RevisionID::parse(text).digest());
    return {{QStringLiteral("start"), row->revID.generation()}, {QStringLiteral("ids"), ids}};
}

QStringList Database::openRevisions(const QString& docID, const QString& revID, bool latest)
{
    if (!isOpen())
        return {};
    const RevisionID rev = RevisionID::parse(revID);
    const auto row = m_store.revision(docID, rev);
    if (!row)
        return {};
    if (!latest || row->isLeaf)
        return {revID};
    QStringList found;
    // A descendant has a higher generation, so that cheap test spares reading the history of other
    // leaves. A revision that was branched from can yield several leaves.
    for (const RevisionRow& leaf : m_store.leaves(docID, true))
        if (leaf.revID.generation() > rev.generation() &&
            m_store.history(leaf.sequence).contains(revID))
            found.append(leaf.revID.toString());
    return found;
}

std::optional<QVariantMap> Database::replicationDocument(const QString& docID,
                                                         const QString& revID,
                                                         const QStringList& attachmentsSince,
                                                         QVError* error)
{
    if (!isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return std::nullopt;
    }
    const auto row = m_store.revision(docID, RevisionID::parse(revID));
    // A deletion may have no body and is still sent; any other revision without one is an error,
    // not an empty document.
    if (!row || (!row->hasBody && !row->deleted)) {
        setError(error, kNotFound, QStringLiteral("Revision %1 of %2 is not stored").arg(revID, docID));
        return std::nullopt;
    }
    QVariantMap doc = row->hasBody ? CanonicalJSON::decodeMap(row->json) : QVariantMap();
    // Set after decoding, so these values replace any of the same name in the stored body.
    doc.insert(QStringLiteral("_id"), docID);
    doc.insert(QStringLiteral("_rev"), revID);
    if (row->deleted)
        doc.insert(QStringLiteral("_deleted"), true);
    QVariantList ids;
    for (const QString& text : m_store.history(row->sequence))
        ids.append(RevisionID::parse(text).digest());
    doc.insert(QStringLiteral("_revisions"),
               QVariantMap{{QStringLiteral("start"), row->revID.generation()},
                           {QStringLiteral("ids"), ids}});
    if (!row->hasAttachments)
        return doc;
    // Content the other side already has came with an ancestor it named, known here too.
    qint64 knownGeneration = 0;
    // Named revisions that are not stored here are ignored; if none is known the generation stays
    // 0.
    for (const QString& text : attachmentsSince) {
        const RevisionID since = RevisionID::parse(text);
        if (since.isValid() && m_store.revision(docID, since))
            knownGeneration = std::max(knownGeneration, since.generation());
    }
    QVariantMap attachments;
    for (const AttachmentInfo& a : m_store.attachments(row->sequence)) {
        QVariantMap meta{{QStringLiteral("content_type"), a.contentType},
                         {QStringLiteral("revpos"), a.revpos},
                         {QStringLiteral("length"), a.length}};
        // With a known generation of 3, an attachment with revpos 2 goes as a stub with its
        // digest, and one with revpos 4 carries its content.
        if (a.revpos <= knownGeneration) {
            meta.insert(QStringLiteral("stub"), true);
            meta.insert(QStringLiteral("digest"), a.digest);
        } else {
            const auto content = m_store.blob(a.digest);
            // One missing blob fails the whole document, so the other side never gets a revision
            // with an attachment silently left out.
            if (!content) {
                setError(error, kNotFound,
                         QStringLiteral("The content of attachment %1 of %2 is gone").arg(a.name, docID));
                return std::nullopt;
            }
            meta.insert(QStringLiteral("data"), QString::fromLatin1(content->toBase64()));
        }
        attachments.insert(a.name, meta);
    }
    doc.insert(QStringLiteral("_attachments"), attachments);
    return doc;
}

} // namespace docstore
