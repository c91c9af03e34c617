/*
 * Writes revisions, attachments and local documents through one SQLite connection, and purges or
 * prunes them. A local edit goes through putRevisionJSON, which finds the parent, computes the
 * identifier and writes the rows; forceInsert stores a revision under identifiers it is given,
 * together with its ancestors. Both expect an open transaction, and both keep the leaves table and
 * the conflicted flag of docs in step with the revision tree. Local documents live apart in
 * localdocs, with a write counter in place of a tree. The connection's last row id, change count
 * and last error are shared state, so they are read straight after the statement they belong to.
 */
#include "docstore/AttachmentFile.h"
#include "docstore/AttachmentLimits.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"
#include "docstore/RevisionStore.h"
#include "docstore/SQLiteConnection.h"
#include "foundation/QVError.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>

namespace docstore {

namespace {

// Appends the canonical JSON to the buffer; when the encoder refuses a value, its reason becomes
// part of the kBadRequest message.
bool encodeBodyWrites(const QVariantMap& userProperties, QByteArray& json, QVError* error)
{
    QString why;
    if (!CanonicalJSON::encode(userProperties, json, &why))
        return setError(error, kBadRequest, QStringLiteral("Invalid property value: %1").arg(why));
    return true;
}

// A local document's body: its identifier checked, "_id" and "_rev" left out of what is stored.
bool isValidLocalDocumentID(const QString& docID)
{
    // The size counts UTF-16 units, so a character outside the basic plane uses two of the 1024.
    // An unpaired surrogate has no UTF-8 form and could not be read back as the same identifier.
    return !docID.isEmpty() && docID.size() <= 1024 && !CanonicalJSON::hasUnpairedSurrogate(docID);
}

bool encodeLocalDocumentBody(const QString& docID, const QVariantMap& properties, QByteArray& json,
                             QVError* error)
{
    if (!isValidLocalDocumentID(docID))
        return setError(error, kBadRequest, QStringLiteral("Invalid local document identifier"));
    // Both keys have columns of their own, and localDocument and localDocuments put them back from
    // there. A "_rev" passed in is dropped without being compared, so the last write wins.
    QVariantMap body = properties;
    body.remove(QStringLiteral("_id"));
    body.remove(QStringLiteral("_rev"));
    return encodeBodyWrites(body, json, error);
}

} // namespace

// Relies on the unique docid: for an existing document the insert fails, and putRevisionJSON tells
// that case apart with failedOnUniqueConstraint. The key is filled in only on success, with the
// conflicted flag off because a new document has no leaves yet.
bool RevisionStore::createDoc(const QString& docID, DocKey& out, QVError* error)
{
    // Declared before the statement that borrows its bytes, so it is destroyed after it.
    const Utf8Text id(docID);
    Statement s = m_sql.prepare("INSERT INTO docs (docid) VALUES (?)", error);
    if (!s.isValid())
        return false;
    s.bindTextUncopied(1, id.data(), id.size());
    if (!s.exec())
        return m_sql.fail(error, QStringLiteral("Cannot create document %1").arg(docID));
    out = DocKey{m_sql.lastInsertRowID(), false};
    return true;
}

namespace {

// Shared by the savepoint path and the undoing path, so both give the statement cache the same
// text address.
const char* const kDeleteLeaf = "DELETE FROM leaves WHERE doc_id=? AND sequence=?";
const char* const kInsertLeaf = "INSERT INTO leaves (doc_id, sequence) VALUES (?, ?)";

} // namespace

// Writes the revs row alone, without its leaf entry or attachments. On success it puts the new
// sequence into the row, which the steps after it need as a key; on failure sequence and
// hasAttachments keep their former values.
bool RevisionStore::insertRevisionRow(RevisionRow& row, bool hasAttachments, QVError* error)
{
    const Utf8Text revID(row.revID.toString());
    Statement s = m_sql.prepare(
        "INSERT INTO revs (doc_id, parent, generation, revid, deleted, has_attachments, json) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        error);
    if (!s.isValid())
        return false;
    s.bind(1, row.docKey);
    // Sequence 0 stands for no parent and is stored as NULL, which is where the ancestor walk in
    // purgeDocKey stops.
    if (row.parentSequence > 0)
        s.bind(2, row.parentSequence);
    else
        s.bindNull(2);
    s.bind(3, row.revID.generation()).bindTextUncopied(4, revID.data(), revID.size());
    s.bind(5, row.deleted).bind(6, hasAttachments);
    // A missing body is stored as NULL rather than as an empty object, so an ancestor known only
    // by identifier differs from a revision without properties. The JSON is bound without a copy
    // and must stay unchanged until the statement has run.
    if (row.hasBody)
        s.bindTextUncopied(7, row.json);
    else
        s.bindNull(7);
    if (!s.exec())
        return m_sql.fail(error, QStringLiteral("Cannot write revision"));
    row.sequence = m_sql.lastInsertRowID();
    row.hasAttachments = hasAttachments;
    return true;
}

// Takes length and digest from the content itself, spooled or in memory, and overwrites whatever
// the caller had set. The length is checked first, so content that is too long is refused before
// its digest is asked for. Must run before the identifier is made, since the digest is part of it.
bool RevisionStore::prepareNewContent(AttachmentInfo& a, QVError* error)
{
    const qint64 length = a.spool ? a.spool->length() : a.data.size();
    if (!checkAttachmentLength(a.name, length, error, m_sql.handle()))
        return false;
    a.digest = a.spool ? a.spool->digest() : AttachmentInfo::digestOf(a.data);
    a.length = length;
    return true;
}

// Completes a row that insertRevisionRow has already written, as its sequence is the key for
// everything here. It does not undo its own steps: a failure leaves the earlier statements to the
// savepoint the callers opened.
bool RevisionStore::insertRowDetails(const RevisionRow& row,
                                     const QList<AttachmentInfo>& attachments, QVError* error)
{
    // If the parent was already followed by another revision, it has no leaf entry; the delete
    // then matches nothing and still succeeds. That is how a second branch starts: the existing
    // leaf stays and the new one is added beside it.
    if (row.parentSequence > 0) {
        Statement p = m_sql.prepare(kDeleteLeaf, error);
        if (!p.isValid() || !p.bind(1, row.docKey).bind(2, row.parentSequence).exec())
            return m_sql.fail(error, QStringLiteral("Cannot update revision tree"));
    }
    if (row.isLeaf) {
        Statement l = m_sql.prepare(kInsertLeaf, error);
        if (!l.isValid() || !l.bind(1, row.docKey).bind(2, row.sequence).exec())
            return m_sql.fail(error, QStringLiteral("Cannot update revision tree"));
    }
    for (const AttachmentInfo& a : attachments) {
        // Content is keyed by digest, so the same bytes under two names or in two revisions are
        // stored once. An attachment without hasData refers to content stored earlier, and only
        // its row below is written.
        if (a.hasData && a.spool) {
            if (!a.spool->writeBlob(m_sql.handle(), error))
                return false;
        } else if (a.hasData) {
            Statement b =
                m_sql.prepare("INSERT OR IGNORE INTO blobs (digest, content) VALUES (?, ?)", error);
            if (!b.isValid() || !b.bind(1, a.digest).bindBlob(2, a.data).exec())
                return m_sql.fail(error, QStringLiteral("Cannot store attachment %1").arg(a.name));
        }
        if (a.hasData) {
            // A value SQLite refuses to bind leaves its parameter empty, which the insert then
            // ignores without an error: the row must be there, or the revision would name
            // content that was never stored.
            if (!hasBlob(a.digest))
                return setError(error, kInternalError,
                                QStringLiteral("Cannot store attachment %1: its content was not written")
                                    .arg(a.name));
        }
        Statement at = m_sql.prepare("INSERT INTO attachments (sequence, name, digest, type, "
                                     "length, revpos) VALUES (?, ?, ?, ?, ?, ?)",
                                     error);
        if (!at.isValid())
            return false;
        at.bind(1, row.sequence).bind(2, a.name).bind(3, a.digest).bind(4, a.contentType);
        at.bind(5, a.length).bind(6, a.revpos);
        if (!at.exec())
            return m_sql.fail(error, QStringLiteral("Cannot store attachment %1").arg(a.name));
    }
    return true;
}

// Replaces the parent's leaf entry with the new revision's, without a savepoint. The parent must
// be a leaf at the time of the call, because the undo puts its entry back.
bool RevisionStore::moveLeafOrUndo(const RevisionRow& row, QVError* error)
{
    Statement p = m_sql.prepare(kDeleteLeaf, error);
    if (!p.isValid() || !p.bind(1, row.docKey).bind(2, row.parentSequence).exec()) {
        // The error is recorded before the undo, whose own statements would replace the
        // connection's last error. The parent's entry is still in place here, so only the revision
        // row has to go.
        m_sql.fail(error, QStringLiteral("Cannot update revision tree"));
        undoRevisionRow(row);
        return false;
    }
    Statement l = m_sql.prepare(kInsertLeaf, error);
    if (!l.isValid() || !l.bind(1, row.docKey).bind(2, row.sequence).exec()) {
        m_sql.fail(error, QStringLiteral("Cannot update revision tree"));
        // The same statement puts the parent's entry back.
        if (!l.isValid() || !l.bind(1, row.docKey).bind(2, row.parentSequence).exec())
            m_sql.markUndoFailed();
        else
            undoRevisionRow(row);
        return false;
    }
    return true;
}

// The counterpart of moveLeafOrUndo for a document created by the same write: there is no parent
// entry to move, but a failure has to take back the docs row as well.
bool RevisionStore::addFirstLeafOrUndo(const RevisionRow& row, QVError* error)
{
    Statement l = m_sql.prepare(kInsertLeaf, error);
    if (!l.isValid() || !l.bind(1, row.docKey).bind(2, row.sequence).exec()) {
        m_sql.fail(error, QStringLiteral("Cannot update revision tree"));
        // Undone in reverse order. If the revision row could not be removed, the document row
        // stays too, so that the revision is not left pointing at a document that is gone.
        if (undoRevisionRow(row))
            undoNewDocument(row.docKey);
        return false;
    }
    return true;
}

bool RevisionStore::undoNewDocument(qlonglong docKey)
{
    Statement d = m_sql.prepare("DELETE FROM docs WHERE doc_id=?");
    const bool undone = d.isValid() && d.bind(1, docKey).exec();
    if (!undone)
        m_sql.markUndoFailed();
    return undone;
}

bool RevisionStore::undoRevisionRow(const RevisionRow& row)
{
    // AUTOINCREMENT gave the row the counter's next value; the counter goes back with the row,
    // so the failed write leaves no gap in the sequence either.
    Statement d = m_sql.prepare("DELETE FROM revs WHERE sequence=?");
    Statement c = m_sql.prepare("UPDATE sqlite_sequence SET seq=? WHERE name='revs'");
    // If the failed write got sequence 42, the counter goes back to 41 and the next revision gets
    // 42 again. This holds only while the row is the newest in revs, so the undo must come before
    // any other revision is inserted.
    const bool undone = d.isValid() && d.bind(1, row.sequence).exec() && c.isValid() &&
                        c.bind(1, row.sequence - 1).exec();
    if (!undone)
        m_sql.markUndoFailed();
    return undone;
}

// Spares the lookup by identifier when the caller still holds the parent's row. False is no error:
// putRevisionJSON then takes the ordinary lookup. The document's name is not compared here, so the
// known row must come from the document being written.
bool RevisionStore::findKnownParent(const RevisionID& parentRev, const RevisionRow& known,
                                    DocKey& doc, RevisionRow& parent)
{
    if (known.docKey <= 0 || known.sequence <= 0 || !(known.revID == parentRev))
        return false;
    // A revision row never changes and its sequence is never reused, so while the known row is
    // the document's only leaf it is the live winner of a document without conflicts (its
    // number cannot have passed to another document: a purge removes the leaf entries too).
    // Anything else is left to the lookup by identifier.
    Statement s = m_sql.prepare("SELECT sequence FROM leaves WHERE doc_id=? LIMIT 2");
    s.bind(1, known.docKey);
    // Exactly one leaf must come back, and it must be the known one: leaf 17 alone is accepted,
    // leaves 17 and 23 are not. LIMIT 2 is enough to tell one from several. With a single leaf
    // there can be no conflict, hence the false in the key below.
    if (!s.step() || s.int64(0) != known.sequence || s.step())
        return false;
    doc = DocKey{known.docKey, false};
    parent.sequence = known.sequence;
    parent.docKey = known.docKey;
    parent.isLeaf = true;
    parent.deleted = known.deleted;
    parent.revID = parentRev;
    return true;
}

bool RevisionStore::insertRow(RevisionRow& row, const QList<AttachmentInfo>& attachments,
                              QVError* error)
{
    return insertRevisionRow(row, !attachments.isEmpty(), error) &&
           insertRowDetails(row, attachments, error);
}

// Recounts the live leaves and reads the winner after a change to the tree. Two live leaves are a
// conflict; one live and one deleted leaf are not. The passed key must carry the flag as stored,
// because docs is updated only when the count disagrees with it.
bool RevisionStore::updateConflictState(DocKey& doc, PutResult& result, QVError* error)
{
    Statement c =
        m_sql.prepare("SELECT count(*) FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                      "WHERE l.doc_id=? AND r.deleted=0",
                      error);
    // A count gives one row even when nothing matches, so a step without a row means the read
    // failed.
    if (!c.isValid() || !c.bind(1, doc.key).step())
        return m_sql.fail(error, QStringLiteral("Cannot read revision tree"));
    const bool conflicted = c.int64(0) > 1;
    c.reset();
    if (conflicted != doc.conflicted) {
        Statement u = m_sql.prepare("UPDATE docs SET conflicted=? WHERE doc_id=?", error);
        if (!u.isValid() || !u.bind(1, conflicted).bind(2, doc.key).exec())
            return m_sql.fail(error, QStringLiteral("Cannot update document"));
        doc.conflicted = conflicted;
    }
    const auto w = winnerHead(doc.key);
    if (!w)
        return setError(error, kInternalError, QStringLiteral("Document without revisions"));
    result.winningRevID = w->revID;
    result.inConflict = conflicted;
    return true;
}

namespace {

// The winner among the leaves `s` reads as (sequence, revid, deleted, doc_id).
std::optional<RevisionRow> bestLeafHead(Statement& s)
{
    // One pass keeps the best leaf so far, so the query needs no order. Parsing gives winsOver the
    // generation as a number; compared as text, "10-ab" would sort below "9-ab". No rows give no
    // winner.
    std::optional<RevisionRow> best;
    while (s.step()) {
        RevisionRow row;
        row.sequence = s.int64(0);
        row.revID = RevisionID::parse(s.text(1));
        row.deleted = s.boolean(2);
        row.docKey = s.int64(3);
        row.isLeaf = true;
        if (!best || RevisionStore::winsOver(row, *best))
            best = std::move(row);
    }
    return best;
}

} // namespace

// Returns only what ranking needs: no body, no parent, and docID left unset.
std::optional<RevisionRow> RevisionStore::winnerHead(qlonglong docKey)
{
    Statement s = m_sql.prepare("SELECT r.sequence, r.revid, r.deleted, l.doc_id FROM leaves l "
                                "JOIN revs r ON r.sequence=l.sequence WHERE l.doc_id=?");
    s.bind(1, docKey);
    return bestLeafHead(s);
}

// A document whose leaves are all deletions still has a winner, returned with deleted set, so
// callers must look at that flag and not only at whether there is a result.
std::optional<RevisionRow> RevisionStore::winningRevisionHead(const QString& docID)
{
    Statement s = m_sql.prepare("SELECT r.sequence, r.revid, r.deleted, l.doc_id FROM docs d "
                                "JOIN leaves l ON l.doc_id=d.doc_id "
                                "JOIN revs r ON r.sequence=l.sequence WHERE d.docid=?");
    s.bind(1, docID);
    std::optional<RevisionRow> head = bestLeafHead(s);
    if (head)
        head->docID = docID;
    return head;
}

bool RevisionStore::putRevision(const QString& docID, const RevisionID& parentRev, bool deleted,
                                const QVariantMap& userProperties,
                                QList<AttachmentInfo> attachments, bool allowConflict,
                                PutResult& result, QVError* error)
{
    QByteArray json;
    if (!encodeBodyWrites(userProperties, json, error))
        return false;
    return putRevisionJSON(docID, parentRev, deleted, json, std::move(attachments), allowConflict,
                           result, error);
}

// Works in three stages: find the parent and refuse what cannot be written, build the row with its
// identifier, then write. The JSON is hashed and stored as given, so it must be the output of
// CanonicalJSON; another spelling of the same properties would make another identifier. The result
// is meaningful only when true is returned, and inserted tells a new revision from one that was
// already there.
bool RevisionStore::putRevisionJSON(const QString& docID, const RevisionID& parentRev, bool deleted,
                                    const QByteArray& canonicalJSON,
                                    QList<AttachmentInfo> attachments, bool allowConflict,
                                    PutResult& result, QVError* error,
                                    const RevisionRow* knownParent)
{
    Q_ASSERT(m_sql.inTransaction());
    if (!isValidDocumentID(docID))
        return setError(error, kBadRequest, QStringLiteral("Invalid document identifier"));

    // Everything that can refuse the write is decided before the first statement that writes.
    std::optional<DocKey> doc;
    std::optional<RevisionRow> parent; // identifier, sequence and state only, no body
    bool parentIsWinner = true;        // also true without a parent
    DocKey knownDoc;
    RevisionRow known;
    DocKey earlyDoc;
    bool createdEarly = false;
    if (parentRev.isValid() && knownParent &&
        findKnownParent(parentRev, *knownParent, knownDoc, known)) {
        // The only leaf, deleted or not, is the winner.
        doc = knownDoc;
        parent = std::move(known);
    } else if (parentRev.isValid()) {
        // The left join tells two failures apart: no row at all means the document does not exist,
        // while a row with a null sequence means the document exists without that revision.
        Statement s = m_sql.prepare(
            "SELECT d.doc_id, d.conflicted, r.sequence, EXISTS (SELECT 1 FROM leaves l WHERE "
            "l.doc_id=d.doc_id AND l.sequence=r.sequence), r.deleted FROM docs d "
            "LEFT JOIN revs r ON r.generation=?3 AND r.doc_id=d.doc_id AND r.revid=?2 "
            "WHERE d.docid=?1");
        s.bind(1, docID).bind(2, parentRev.toString()).bind(3, parentRev.generation());
        if (!s.step())
            return setError(error, kConflict, QStringLiteral("No document %1").arg(docID));
        doc = DocKey{s.int64(0), s.boolean(1)};
        if (s.isNull(2))
            return setError(
                error, allowConflict ? kNotFound : kConflict,
                QStringLiteral("No revision %1 of %2").arg(parentRev.toString(), docID));
        parent.emplace();
        parent->sequence = s.int64(2);
        parent->isLeaf = s.boolean(3);
        parent->deleted = s.boolean(4);
        parent->revID = parentRev;
        s.reset();
        // Without a conflict a live leaf is the only one, so it wins: no need to rank leaves.
        if (doc->conflicted || !parent->isLeaf || parent->deleted) {
            // An ancestor is not among the leaves, so it cannot equal the winner: with 3-aa as the
            // only leaf, a write naming 2-bb is refused below unless conflicts are allowed.
            const auto w = winnerHead(doc->key);
            parentIsWinner = w && w->sequence == parent->sequence;
        }
        if (!allowConflict && !parentIsWinner)
            return setError(error, kConflict,
                            QStringLiteral("Revision %1 of %2 is not current")
                                .arg(parentRev.toString(), docID));
    } else if (!deleted && attachments.isEmpty() && createDoc(docID, earlyDoc, nullptr)) {
        // Most writes without `_rev` make a new document: inserting its `docs` row straight
        // away saves looking the identifier up first. Nothing after this can refuse such a
        // write before its revision row, and a failure from there deletes the row again.
        createdEarly = true;
    } else {
        // For a live write without attachments the insert above has just been tried, and only a
        // taken identifier may lead on to the lookup; another failure is a real error. For other
        // writes no insert was tried, so the connection's last error has nothing to do with this
        // one and is not consulted.
        if (!deleted && attachments.isEmpty() && !m_sql.failedOnUniqueConstraint())
            return m_sql.fail(error, QStringLiteral("Cannot create document %1").arg(docID));
        doc = findDoc(docID);
        // A deleted winner becomes the parent, so a revived document goes on counting: after the
        // deletion 2-ab the new revision has generation 3 and not 1.
        if (doc) {
            // A write without `_rev` creates the document, or revives one whose winner is deleted.
            parent = winnerHead(doc->key);
            if (parent && !parent->deleted)
                return setError(
                    error, kConflict,
                    QStringLiteral("Document %1 exists: the write needs its _rev").arg(docID));
        }
    }
    // Deletions do not take the early insert, so no docs row has been written when this refuses.
    if (deleted && !parent)
        return setError(error, kNotFound, QStringLiteral("No document %1 to delete").arg(docID));

    // One more generation would overflow the 64-bit number, and RevisionID::make would return an
    // invalid identifier. A document created early has no parent and cannot end up here.
    if (parent && parent->revID.generation() == std::numeric_limits<qint64>::max())
        return setError(error, kBadRequest,
                        QStringLiteral("Document %1 has no generation left").arg(docID));
    const qint64 generation = parent ? parent->revID.generation() + 1 : 1;
    QList<QPair<QString, QString>> digests;
    for (AttachmentInfo& a : attachments) {
        // This can refuse the write for its length, which is why a write with attachments does not
        // take the early insert.
        if (a.hasData && !prepareNewContent(a, error))
            return false;
        // Marks the generation that brought the content in. Over a parent of generation 3, a new
        // file gets 4, while a file carried over without data keeps the number it came with.
        if (a.hasData)
            a.revpos = generation;
        // Names and digests go into the identifier, so changing only an attachment still makes a
        // different revision.
        digests.append({a.name, a.digest});
    }
    RevisionRow row;
    row.docID = docID;
    row.deleted = deleted;
    row.isLeaf = true;
    row.hasBody = true;
    row.json = canonicalJSON;
    row.revID =
        RevisionID::make(parent ? parent->revID : RevisionID(), deleted, canonicalJSON, digests);
    row.parentSequence = parent ? parent->sequence : 0;

    // Still no conflict after the write when the only live leaf (or none) was replaced by a
    // live revision: it wins.
    const bool staysClean = !doc || (!doc->conflicted && parentIsWinner && !deleted);
    // The usual writes (a new document, or a new live leaf over the winning one, with nothing
    // else to store) take two or three statements. A savepoint around them would cost more than
    // they do, since SQLite copies every page they touch into its statement journal: instead a
    // statement that fails undoes the ones before it.
    const bool undoable =
        staysClean && attachments.isEmpty() && (!doc || (parent && parent->isLeaf));
    // On the undoable path begin is not called and the undo functions keep the write whole.
    // Otherwise begin receives the number of statements ahead, with two for each attachment: a new
    // document with two attachments gives 1 + 2 + 0 + 4 + 0 = 7, and a deletion over the winner
    // without attachments gives 0 + 2 + 1 + 0 + 1 = 4.
    SQLiteConnection::AtomicWrite atomic(m_sql);
    // The revision row and its leaf entry are two statements.
    if (!undoable &&
        !atomic.begin(!doc + 2 + (row.parentSequence > 0) + attachments.size() * 2 + !staysClean,
                      error))
        return false;
    // Must be read before doc is filled in. A document created early was kept in earlyDoc until
    // now for the same reason: staysClean and undoable had to see it as new.
    const bool newDocument = !doc;
    if (createdEarly) {
        doc = earlyDoc;
    } else if (newDocument) {
        doc.emplace();
        if (!createDoc(docID, *doc, error))
            return false;
    }
    row.docKey = doc->key;
    // No error is passed, because a refused row can still end in success when the same revision
    // already exists.
    if (!insertRevisionRow(row, !attachments.isEmpty(), nullptr)) {
        // The same change from the same parent was already made (here or by a replica): the
        // unique (generation, doc_id, revid) index refused the row and the statement left
        // nothing behind.
        std::optional<RevisionRow> existing;
        if (m_sql.failedOnUniqueConstraint())
            existing = findRevision(doc->key, row.revID);
        if (!existing) {
            m_sql.fail(error, QStringLiteral("Cannot write revision"));
            // The revision row was not written, so a new document's row is all there is to take
            // back; with a savepoint open nothing is undone by hand.
            if (undoable && newDocument)
                undoNewDocument(doc->key);
            return false;
        }
        // The existing revision is handed back as it is, and neither leaf entries nor attachments
        // are written again. It may have descendants by now, so the winner is read from the tree
        // and not assumed to be this revision.
        result.revision = std::move(*existing);
        result.inserted = false;
        return updateConflictState(*doc, result, error) && atomic.commit(error);
    }
    // With a savepoint, insertRowDetails does all the remaining work. Without one there are no
    // attachments, and the only step left is the leaf entry: the first one of a new document, or
    // the one moved from the parent.
    if (!undoable     ? !insertRowDetails(row, attachments, error)
        : newDocument ? !addFirstLeafOrUndo(row, error)
                      : !moveLeafOrUndo(row, error))
        return false;
    result.revision = std::move(row);
    result.inserted = true;
    // The stored flag was already off and stays right, so neither the count nor the ranking in
    // updateConflictState is needed.
    if (staysClean) {
        result.winningRevID = result.revision.revID;
        result.inConflict = false;
        return atomic.commit(error);
    }
    return updateConflictState(*doc, result, error) && atomic.commit(error);
}

// Stores a revision made elsewhere under its own identifier, with its history given newest first.
// It does not refuse for a conflict: a history that joins the tree at an inner revision adds a
// branch, and updateConflictState then settles the flag and the winner.
bool RevisionStore::forceInsert(const QString& docID, const QStringList& history, bool deleted,
                                const QVariantMap& userProperties,
                                const QList<AttachmentInfo>& attachments, PutResult& result,
                                QVError* error)
{
    Q_ASSERT(m_sql.inTransaction());
    if (!isValidDocumentID(docID))
        return setError(error, kBadRequest, QStringLiteral("Invalid document identifier"));
    if (history.isEmpty())
        return setError(error, kBadRequest, QStringLiteral("A revision needs its identifier"));
    QList<RevisionID> revs;
    for (const QString& text : history) {
        const RevisionID rev = RevisionID::parse(text);
        // Generations must fall by exactly one: 5, 4, 3 is accepted, while 5, 3 refuses the whole
        // history. A gap would link a revision to something that is not its direct parent.
        if (!rev.isValid() || (!revs.isEmpty() && rev.generation() != revs.last().generation() - 1))
            return setError(error, kBadRequest, QStringLiteral("Invalid revision history"));
        revs.append(rev);
    }
    RevisionRow leaf;
    if (!encodeBodyWrites(userProperties, leaf.json, error))
        return false;

    std::optional<DocKey> doc = findDoc(docID);
    // Find the newest revision of the history that is already known.
    qsizetype known = revs.size();
    qlonglong parentSequence = 0;
    // With the history 5-e, 4-d, 3-c, 2-b and 3-c already stored, this stops at index 2; only 4-d
    // is then added as an ancestor, and 5-e on top of it. If nothing is known, all the ancestors
    // are added and the oldest gets no parent.
    for (qsizetype i = 0; doc && i < revs.size(); ++i) {
        if (auto existing = findRevision(doc->key, revs[i])) {
            // The revision itself is already stored, so the body and attachments passed in are not
            // used.
            if (i == 0) {
                result.revision = std::move(*existing);
                result.inserted = false;
                return updateConflictState(*doc, result, error);
            }
            known = i;
            parentSequence = existing->sequence;
            break;
        }
    }
    // Several statements (document, ancestors, leaf, attachments, conflict state) write.
    SQLiteConnection::AtomicWrite atomic(m_sql);
    if (!atomic.begin(2, error))
        return false;
    if (!doc) {
        doc.emplace();
        if (!createDoc(docID, *doc, error))
            return false;
    }
    // Ancestors unknown here are recorded by identifier only, oldest first.
    for (qsizetype i = known - 1; i >= 1; --i) {
        RevisionRow stub;
        stub.docKey = doc->key;
        stub.docID = docID;
        stub.revID = revs[i];
        stub.parentSequence = parentSequence;
        if (!insertRow(stub, {}, error))
            return false;
        // Each new row is the parent of the next, and a parent's sequence exists only once its row
        // is written, hence the order from oldest to newest.
        parentSequence = stub.sequence;
    }
    leaf.docKey = doc->key;
    leaf.docID = docID;
    leaf.revID = revs[0];
    leaf.parentSequence = parentSequence;
    leaf.deleted = deleted;
    leaf.isLeaf = true;
    leaf.hasBody = true;
    QList<AttachmentInfo> atts = attachments;
    for (AttachmentInfo& a : atts) {
        if (a.hasData && !prepareNewContent(a, error))
            return false;
        // A positive revpos given by the caller is kept, even for new content; only a missing one
        // falls back to the generation of this revision.
        if (a.revpos <= 0)
            a.revpos = leaf.revID.generation();
    }
    if (!insertRow(leaf, atts, error))
        return false;
    result.revision = leaf;
    result.inserted = true;
    // The inserted leaf may lose to another branch, so result.revision and result.winningRevID can
    // name different revisions.
    return updateConflictState(*doc, result, error) && atomic.commit(error);
}

std::optional<QVariantMap> RevisionStore::localDocument(const QString& docID)
{
    Statement s = m_sql.prepare("SELECT revid, json FROM localdocs WHERE docid=?");
    s.bind(1, docID);
    if (!s.step())
        return std::nullopt;
    QVariantMap props = CanonicalJSON::decodeMap(s.blob(1));
    props.insert(QStringLiteral("_id"), docID);
    props.insert(QStringLiteral("_rev"), s.text(0));
    return props;
}

bool RevisionStore::putLocalDocument(const QString& docID, const QVariantMap& properties,
                                     QVError* error)
{
    QByteArray json;
    if (!encodeLocalDocumentBody(docID, properties, json, error))
        return false;
    // Local documents keep no history: "0-<n>" just counts the writes.
    Statement old = m_sql.prepare("SELECT revid FROM localdocs WHERE docid=?");
    old.bind(1, docID);
    // A stored "0-7" yields 7 and the write becomes "0-8"; without a stored row the count starts
    // at "0-1". Deleting removes the row and its count, so a document written again afterwards
    // also starts at "0-1".
    int n = 0;
    if (old.step())
        n = old.text(0).section(QLatin1Char('-'), 1).toInt();
    old.reset();
    Statement s = m_sql.prepare(
        "INSERT OR REPLACE INTO localdocs (docid, revid, json) VALUES (?, ?, ?)", error);
    if (!s.isValid())
        return false;
    s.bind(1, docID).bind(2, QStringLiteral("0-%1").arg(n + 1)).bindText(3, json);
    return s.exec() || m_sql.fail(error, QStringLiteral("Cannot write local document"));
}

namespace {

// The write statement binds three values a row, 300 for a full chunk, so a larger number must keep
// three times its value within SQLite's limit on bound parameters.
constexpr int kLocalDocumentsChunk = 100;

// The statement for `rows` local documents at once; built once, so the connection's statement
// cache (keyed by the text's address) keeps it.
const char* localDocsReplaceSQL(int rows)
{
    static const auto build = [](int n) {
        std::string sql = "INSERT OR REPLACE INTO localdocs (docid, revid, json) VALUES ";
        for (int i = 0; i < n; ++i)
            sql += i ? ",(?, ?, ?)" : "(?, ?, ?)";
        return sql;
    };
    static const std::string one = build(1);
    static const std::string chunk = build(kLocalDocumentsChunk);
    // Only 1 and kLocalDocumentsChunk are valid here; another number would get the text with 100
    // rows, more than the caller binds.
    return rows == 1 ? one.c_str() : chunk.c_str();
}

// The head must end with the column to match. The number of places is fixed, so one text serves a
// list of any length; the callers keep the result in a static, because the statement cache needs
// an address that does not change.
std::string idListSQL(const char* head)
{
    std::string text = head;
    text += " IN (";
    for (int i = 0; i < kLocalDocumentsChunk; ++i)
        text += i ? ",?" : "?";
    return text + ")";
}

const char* localDocsLookupSQL()
{
    static const std::string sql = idListSQL("SELECT docid, revid, json FROM localdocs WHERE docid");
    return sql.c_str();
}

const char* localDocRevisionsSQL()
{
    static const std::string sql = idListSQL("SELECT docid, revid FROM localdocs WHERE docid");
    return sql.c_str();
}

const char* storedDocIDsSQL()
{
    static const std::string sql = idListSQL("SELECT docid FROM docs WHERE docid");
    return sql.c_str();
}

// Binds one chunk of `ids` from `from`; a short last chunk repeats its last identifier in the
// unused places.
void bindIDChunk(Statement& s, const QStringList& ids, qsizetype from)
{
    // For 250 identifiers and from = 200, count is 50: places 1 to 50 take entries 200 to 249, and
    // places 51 to 100 repeat entry 249, which adds no rows to an IN match. The start must lie
    // inside the list, or there is no last identifier to repeat.
    const qsizetype count = std::min<qsizetype>(kLocalDocumentsChunk, ids.size() - from);
    for (int i = 0; i < kLocalDocumentsChunk; ++i)
        s.bind(i + 1, ids[from + std::min<qsizetype>(i, count - 1)]);
}

} // namespace

// Returns those identifiers that have a docs row, deleted documents included, in the order SQLite
// delivers them and not in that of the list. An identifier repeated within one chunk is found
// once, but one repeated across two chunks is found twice.
QStringList RevisionStore::storedDocumentIDs(const QStringList& docIDs)
{
    QStringList found;
    for (qsizetype from = 0; from < docIDs.size(); from += kLocalDocumentsChunk) {
        Statement s = m_sql.prepare(storedDocIDsSQL());
        if (!s.isValid())
            return found;
        bindIDChunk(s, docIDs, from);
        while (s.step())
            found.append(s.text(0));
    }
    return found;
}

// Identifiers without a stored document are simply missing from the result. A statement that
// cannot be prepared ends the search with what was found so far.
QHash<QString, QVariantMap> RevisionStore::localDocuments(const QStringList& docIDs)
{
    QHash<QString, QVariantMap> found;
    for (qsizetype from = 0; from < docIDs.size(); from += kLocalDocumentsChunk) {
        Statement s = m_sql.prepare(localDocsLookupSQL());
        if (!s.isValid())
            return found;
        bindIDChunk(s, docIDs, from);
        while (s.step()) {
            QVariantMap props = CanonicalJSON::decodeMap(s.blob(2));
            const QString docID = s.text(0);
            props.insert(QStringLiteral("_id"), docID);
            props.insert(QStringLiteral("_rev"), s.text(1));
            found.insert(docID, props);
        }
    }
    return found;
}

QList<QVariantMap> RevisionStore::localDocumentsWithKey(const QString& key)
{
    // The text match only narrows the rows down; the decoded properties decide.
    QList<QVariantMap> found;
    Statement s = m_sql.prepare("SELECT json FROM localdocs WHERE json LIKE ?");
    if (!s.isValid())
        return found;
    s.bind(1, QStringLiteral("%\"%1\"%").arg(key));
    while (s.step()) {
        const QVariantMap props = CanonicalJSON::decodeMap(s.blob(0));
        // With the key "owner", a body such as {"note":"owner"} passes the text match but has no
        // such property and is dropped here, as is one that has the key only in a nested object.
        // The maps returned carry no "_id" or "_rev".
        if (props.contains(key))
            found.append(props);
    }
    return found;
}

// Encodes all the bodies before the first write, so one invalid document refuses the whole list
// with nothing stored.
bool RevisionStore::putLocalDocuments(const QList<std::pair<QString, QVariantMap>>& documents,
                                      QVError* error)
{
    QList<std::pair<QString, QByteArray>> bodies;
    bodies.reserve(documents.size());
    for (const auto& [docID, properties] : documents) {
        QByteArray json;
        if (!encodeLocalDocumentBody(docID, properties, json, error))
            return false;
        bodies.append({docID, json});
    }
    return putEncodedLocalDocuments(bodies, error);
}

// Checks the whole list, then reads the present counts, then writes. The writes can take several
// statements and have no savepoint here, so the caller's transaction has to cover them if they are
// to stand or fall together.
bool RevisionStore::putEncodedLocalDocuments(const QList<std::pair<QString, QByteArray>>& documents,
                                             QVError* error)
{
    // Local documents keep no history: "0-<n>" counts the writes, as putLocalDocument does.
    QStringList docIDs;
    docIDs.reserve(documents.size());
    for (const auto& [docID, body] : documents) {
        if (!isValidLocalDocumentID(docID))
            return setError(error, kBadRequest, QStringLiteral("Invalid local document identifier"));
        // Only an object can be read back as a document's properties.
        if (!body.startsWith('{') || !body.endsWith('}'))
            return setError(error, kBadRequest, QStringLiteral("Invalid local document body"));
        docIDs.append(docID);
    }
    QHash<QString, int> writes;
    for (qsizetype from = 0; from < docIDs.size(); from += kLocalDocumentsChunk) {
        Statement old = m_sql.prepare(localDocRevisionsSQL(), error);
        if (!old.isValid())
            return false;
        bindIDChunk(old, docIDs, from);
        while (old.step())
            writes.insert(old.text(0), old.text(1).section(QLatin1Char('-'), 1).toInt());
    }
    // An identifier without a stored row starts from the hash's default 0. One stored as "0-4" and
    // listed twice gets "0-5" and then "0-6", the same as two separate writes.
    QStringList revIDs;
    revIDs.reserve(documents.size());
    for (const QString& docID : docIDs)
        revIDs.append(QStringLiteral("0-%1").arg(++writes[docID]));
    qsizetype at = 0;
    while (at < documents.size()) {
        // Full chunks go first and the rest one by one: 250 documents take two statements of 100
        // rows and 50 of one row. Only two texts are used, so both stay in the statement cache.
        const int rows = documents.size() - at >= kLocalDocumentsChunk ? kLocalDocumentsChunk : 1;
        Statement s = m_sql.prepare(localDocsReplaceSQL(rows), error);
        if (!s.isValid())
            return false;
        // Rows of one statement are written in order: a later write of the same identifier
        // replaces the earlier one, with the higher count.
        for (int i = 0; i < rows; ++i)
            s.bind(3 * i + 1, docIDs[at + i]).bind(3 * i + 2, revIDs[at + i]).bindText(3 * i + 3, documents[at + i].second);
        if (!s.exec())
            return m_sql.fail(error, QStringLiteral("Cannot write local documents"));
        at += rows;
    }
    return true;
}

bool RevisionStore::deleteLocalDocument(const QString& docID, QVError* error)
{
    Statement s = m_sql.prepare("DELETE FROM localdocs WHERE docid=?", error);
    if (!s.isValid())
        return false;
    if (!s.bind(1, docID).exec())
        return m_sql.fail(error, QStringLiteral("Cannot delete local document"));
    // Deleting a row that is not there succeeds in SQL, so the change count, read before another
    // statement can alter it, is what reveals a missing document.
    if (m_sql.changes() == 0)
        return setError(error, kNotFound, QStringLiteral("No local document %1").arg(docID));
    return true;
}

// The order matters: the walk starts from the leaf entries, so revs must be emptied before leaves,
// or it would find nothing to delete. UNION drops sequences already visited, so ancestors shared
// by two branches are followed once. Attachment content in blobs stays until pruneForCompaction
// finds it unused.
bool RevisionStore::purgeDocKey(qlonglong docKey, QVError* error)
{
    // Every revision is a leaf or an ancestor of one, so the walk down from the leaves finds
    // them all; attachments go with their rows, view rows with the document.
    Statement revs = m_sql.prepare(
        "WITH RECURSIVE tree(sequence) AS (SELECT sequence FROM leaves WHERE doc_id=?1 "
        "UNION SELECT r.parent FROM revs r JOIN tree t ON r.sequence=t.sequence "
        "WHERE r.parent IS NOT NULL) "
        "DELETE FROM revs WHERE sequence IN (SELECT sequence FROM tree)",
        error);
    Statement leaves = m_sql.prepare("DELETE FROM leaves WHERE doc_id=?", error);
    Statement doc = m_sql.prepare("DELETE FROM docs WHERE doc_id=?", error);
    // All three statements are prepared before the first one runs, so a failure to prepare leaves
    // the document untouched.
    if (!revs.isValid() || !leaves.isValid() || !doc.isValid())
        return false;
    if (!revs.bind(1, docKey).exec() || !leaves.bind(1, docKey).exec() ||
        !doc.bind(1, docKey).exec())
        return m_sql.fail(error, QStringLiteral("Cannot purge document"));
    return true;
}

// Removes documents that have no live leaf and no leaf newer than the given sequence, and returns
// their number, or -1 on failure. With a limit of 100, deleted leaves at 40 and 90 let the
// document go, while leaves at 40 and 101 keep it.
int RevisionStore::purgeDeletedDocuments(qlonglong keepChangedAfter, QVError* error)
{
    Statement s =
        m_sql.prepare("SELECT doc_id FROM docs WHERE NOT EXISTS (SELECT 1 FROM leaves l JOIN revs "
                      "r ON r.sequence=l.sequence WHERE l.doc_id=docs.doc_id AND r.deleted=0) "
                      "AND NOT EXISTS (SELECT 1 FROM leaves k WHERE k.doc_id=docs.doc_id AND "
                      "k.sequence>?)",
                      error);
    if (!s.isValid())
        return -1;
    s.bind(1, keepChangedAfter);
    // The keys are collected first because purging changes the very tables the query reads.
    QList<qlonglong> keys;
    while (s.step())
        keys.append(s.int64(0));
    // step() returns false both at the end and on an error; only SQLITE_DONE means the list is
    // complete, and a partial one is not acted on.
    if (s.lastResult() != SQLITE_DONE) {
        m_sql.fail(error, QStringLiteral("Cannot purge deleted documents"));
        return -1;
    }
    s.reset();
    for (qlonglong key : keys)
        if (!purgeDocKey(key, error))
            return -1;
    return int(keys.size());
}

// Removes the document whether it is live, deleted or in conflict, and writes no deletion
// revision, so nothing in the tree records that it existed.
bool RevisionStore::purgeDocument(const QString& docID, QVError* error)
{
    const auto doc = findDoc(docID);
    if (!doc)
        return setError(error, kNotFound, QStringLiteral("No document %1").arg(docID));
    return purgeDocKey(doc->key, error);
}

// Reduces ancestors to their identifiers: the rows stay, so the history can still be followed,
// while bodies and attachment rows go. All leaves keep their content, including losing branches
// and deletions. The blobs come last because content becomes unreferenced only once the ancestors'
// attachment rows are gone; content a leaf still names is kept.
bool RevisionStore::pruneForCompaction(QVError* error)
{
    return m_sql.exec("UPDATE revs SET json=NULL WHERE json IS NOT NULL AND sequence NOT IN "
                      "(SELECT sequence FROM leaves)",
                      error) &&
           m_sql.exec("DELETE FROM attachments WHERE sequence NOT IN (SELECT sequence FROM leaves)",
                      error) &&
           m_sql.exec("UPDATE revs SET has_attachments=0 WHERE has_attachments AND sequence NOT "
                      "IN (SELECT sequence FROM leaves)",
                      error) &&
           m_sql.exec("DELETE FROM blobs WHERE digest NOT IN (SELECT digest FROM attachments)",
                      error);
}

} // namespace docstore
