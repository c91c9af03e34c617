/*
 * Reads and writes one document's revisions through its database's RevisionStore, keeping the
 * winning row cached between calls. The getters for ID, state and properties go through
 * currentRevision(), which loads that row at first use. putProperties() and putRevision() encode a
 * body to JSON and pass it to putEncodedRevision(), which writes it atomically and then either
 * caches the new revision or drops the cache. A write needs the database open, while a winning row
 * loaded earlier is served without it.
 */
#include "docstore/Document.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "docstore/VectorState.h"
#include "foundation/QVError.h"

#include <utility>

namespace docstore {

namespace {

// Writes a body into a buffer kept between writes, then copies it once at its final size: the
// buffer would otherwise be reallocated and copied at every doubling while it grows.
bool encodeBody(const QVariantMap& properties, bool skipSpecial, QByteArray& json, QString* why)
{
    // One buffer per thread. A buffer past 1 MiB is released before returning, so each call starts
    // with at most that capacity.
    static thread_local QByteArray buffer;
    // Empties the text but keeps the allocation for reuse.
    buffer.truncate(0);
    // putProperties() passes true to leave out the "_" keys; putRevision() passes false and has
    // its map encoded whole.
    const bool ok = skipSpecial ? CanonicalJSON::encodeUserProperties(properties, buffer, why)
                                : CanonicalJSON::encode(properties, buffer, why);
    // One very large document does not keep its buffer's memory for good: its text is handed
    // over as it is rather than copied (a record holding a long text would otherwise be copied
    // whole once more).
    if (buffer.capacity() > 1024 * 1024) {
        if (ok) {
            json = std::move(buffer);
            // Gives back what the buffer grew by in place (a shrinking reallocation).
            json.squeeze();
        }
        // Dropped after a failed encoding too, since the fault may turn up after much text was
        // written.
        buffer = QByteArray();
    } else if (ok) {
        // A deep copy on purpose: plain assignment would share the buffer, and the next call would
        // have to detach from it and lose the kept allocation.
        json = QByteArray(buffer.constData(), buffer.size());
    }
    // On failure json is left untouched, so callers must check the result before using it.
    return ok;
}

} // namespace

Document::Document(const std::shared_ptr<Database>& database, QString documentID)
    : m_database(database), m_documentID(std::move(documentID))
{}

// The row is looked up once and reused until forgetCurrentRevision() or setCurrentRevision(). A
// lookup that finds nothing is remembered as well: m_currentLoaded is then true with no row, and
// later calls return null without asking the store.
std::shared_ptr<Revision> Document::currentRevision()
{
    if (!m_currentLoaded) {
        // With no open database nothing is marked as loaded, so a later call tries again.
        const auto db = database();
        if (!db || !db->isOpen())
            return nullptr;
        // A large body this connection just wrote is taken as written, not read back.
        qlonglong keptSequence = 0;
        const QByteArray kept = db->writtenBodyOf(m_documentID, keptSequence);
        m_currentRow = db->store().winningRevision(m_documentID, keptSequence, kept);
        m_currentLoaded = true;
        m_current.reset();
    }
    if (!m_currentRow)
        return nullptr;
    // While a caller still holds the last Revision, that same object is handed out; afterwards a
    // new one is built from the cached row.
    if (auto rev = m_current.lock())
        return rev;
    auto rev = std::make_shared<Revision>(shared_from_this(), *m_currentRow);
    m_current = rev;
    return rev;
}

// The revision must not be null. Row, weak reference and flag change together, so the next
// currentRevision() needs no lookup.
void Document::setCurrentRevision(const std::shared_ptr<Revision>& revision)
{
    m_currentRow = revision->row();
    m_current = revision;
    m_currentLoaded = true;
}

QString Document::currentRevisionID()
{
    const auto rev = currentRevision();
    return rev ? rev->revisionID() : QString();
}

// For a document never stored both this and exists() return false, so one is not the negation of
// the other.
bool Document::isDeleted()
{
    const auto rev = currentRevision();
    return rev && rev->isDeletion();
}

bool Document::exists()
{
    const auto rev = currentRevision();
    return rev && !rev->isDeletion();
}

QVariantMap Document::properties()
{
    const auto rev = currentRevision();
    return rev ? rev->properties() : QVariantMap();
}

QVariantMap Document::userProperties()
{
    const auto rev = currentRevision();
    return rev ? rev->userProperties() : QVariantMap();
}

std::shared_ptr<Revision> Document::putProperties(const QVariantMap& properties, QVError* error)
{
    // The caller's own hash lookups may have left the vector state that slows down the writer.
    clearUpperVectorState();
    // Keys starting with "_" sort together: without any (a new document's usual first write)
    // there is nothing to look up or check.
    const auto firstSpecial = properties.lowerBound(QStringLiteral("_"));
    // lowerBound() gives the first key not below "_". With the keys "Zip" and "name" that is
    // "name", so hasSpecial is false; adding "_id" makes it "_id", since upper-case letters sort
    // before "_" and lower-case ones after it.
    const bool hasSpecial =
        firstSpecial != properties.constEnd() && firstSpecial.key().startsWith(QLatin1Char('_'));
    RevisionID parent;
    bool deleted = false;
    if (hasSpecial) {
        const QVariant idValue = properties.value(QStringLiteral("_id"));
        // A missing "_id" is accepted; one that is present must match this handle.
        if (idValue.isValid() && idValue.toString() != m_documentID) {
            setError(error, kBadRequest, QStringLiteral("\"_id\" does not match the document"));
            return nullptr;
        }
        if (!RevisionStore::checkReservedProperties(properties, error))
            return nullptr;
        // Without "_rev" the parent stays default-constructed and goes on to the store like that;
        // only text that is present but does not parse is refused here.
        const QString revText = properties.value(QStringLiteral("_rev")).toString();
        if (!revText.isEmpty()) {
            parent = RevisionID::parse(revText);
            if (!parent.isValid()) {
                setError(error, kBadRequest, QStringLiteral("Invalid \"_rev\" %1").arg(revText));
                return nullptr;
            }
        }
        deleted = properties.value(QStringLiteral("_deleted")).toBool();
    }
    // The body is written straight from `properties`, leaving out the "_" keys, so no copy of
    // the map is built.
    QByteArray json;
    QString why;
    // A deletion stores an empty object: other properties and attachments passed along with
    // "_deleted" are dropped without an error, and their values are not checked.
    if (deleted)
        json = QByteArrayLiteral("{}");
    else if (!encodeBody(properties, true, json, &why)) {
        setError(error, kBadRequest, QStringLiteral("Invalid property value: %1").arg(why));
        return nullptr;
    }

    QList<AttachmentInfo> attachments;
    const QVariantMap atts =
        hasSpecial ? properties.value(QStringLiteral("_attachments")).toMap() : QVariantMap();
    if (!atts.isEmpty() && !deleted) {
        const auto db = database();
        std::optional<RevisionRow> parentRow;
        QList<AttachmentInfo> parentAtts;
        // Stubs are resolved against the revision named by "_rev", not against the cached winner.
        // Without "_rev", or when that revision is not found, parentAtts stays empty and a stub
        // fails below.
        if (db && parent.isValid()) {
            parentRow = db->store().revision(m_documentID, parent);
            if (parentRow)
                parentAtts = db->store().attachments(parentRow->sequence);
        }
        for (auto it = atts.constBegin(); it != atts.constEnd(); ++it) {
            const QVariantMap meta = it.value().toMap();
            AttachmentInfo a;
            a.name = it.key();
            a.contentType = meta.value(QStringLiteral("content_type")).toString();
            // The presence of "data" alone decides: an entry without it is treated as a stub,
            // whatever other keys it has.
            if (meta.contains(QStringLiteral("data"))) {
                // Strict decoding: an illegal character fails the whole write instead of being
                // skipped.
                auto decoded = QByteArray::fromBase64Encoding(
                    meta.value(QStringLiteral("data")).toString().toLatin1(),
                    QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) {
                    setError(error, kBadRequest,
                             QStringLiteral("Attachment %1 has invalid data").arg(a.name));
                    return nullptr;
                }
                a.data = *decoded;
                a.hasData = true;
            } else {
                auto found =
                    std::find_if(parentAtts.begin(), parentAtts.end(),
                                 [&](const AttachmentInfo& p) { return p.name == a.name; });
                if (found == parentAtts.end()) {
                    setError(error, kBadRequest,
                             QStringLiteral("Attachment stub %1 names no attachment").arg(a.name));
                    return nullptr;
                }
                // Replaces the whole entry, so a "content_type" given with a stub has no effect
                // and the parent's details are kept.
                a = *found;
            }
            attachments.append(a);
        }
    }
    return putEncodedRevision(parent, deleted, json, attachments, false, error);
}

// Takes parent and attachments ready-made. Unlike putProperties(), it encodes the map for a
// deletion too, so a tombstone written here can carry properties.
std::shared_ptr<Revision> Document::putRevision(const RevisionID& parent, bool deleted,
                                                const QVariantMap& userProperties,
                                                const QList<AttachmentInfo>& attachments,
                                                bool allowConflict, QVError* error)
{
    clearUpperVectorState();
    QByteArray json;
    QString why;
    if (!encodeBody(userProperties, false, json, &why)) {
        setError(error, kBadRequest, QStringLiteral("Invalid property value: %1").arg(why));
        return nullptr;
    }
    return putEncodedRevision(parent, deleted, json, attachments, allowConflict, error);
}

std::shared_ptr<Revision> Document::putEncodedRevision(const RevisionID& parent, bool deleted,
                                                       const QByteArray& json,
                                                       const QList<AttachmentInfo>& attachments,
                                                       bool allowConflict, QVError* error)
{
    const auto db = database();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    // The row this handle holds for the parent saves looking it up again.
    const RevisionRow* knownParent =
        m_currentLoaded && m_currentRow && m_currentRow->revID == parent ? &*m_currentRow : nullptr;
    // knownParent points into m_currentRow, so that row must stay in place until the write is
    // over; it is replaced or dropped only further down.
    PutResult result;
    const auto put = [&](PutResult& r) {
        return db->store().putRevisionJSON(m_documentID, parent, deleted, json, attachments,
                                           allowConflict, r, error, knownParent);
    };
    // Handed on through a lambda holding one reference, which std::function keeps without
    // allocating.
    const bool ok = db->writeAtomic([&put](PutResult& r) { return put(r); }, &result, error);
    if (!ok)
        return nullptr;
    // This and the comparison after it read result.revision, so both must come before it is moved
    // into the Revision object.
    if (result.inserted)
        db->keepWrittenBody(result.revision.sequence, m_documentID, deleted ? QByteArray() : json);
    const bool wins = result.winningRevID == result.revision.revID;
    auto revision = std::make_shared<Revision>(shared_from_this(), std::move(result.revision));
    // When another leaf wins, the cached row may be out of date, so it is dropped and the next
    // currentRevision() asks the store.
    if (wins)
        setCurrentRevision(revision);
    else
        forgetCurrentRevision();
    return revision;
}

bool Document::deleteDocument(QVError* error)
{
    const auto current = currentRevision();
    // A winner that is already a tombstone counts as not found, so deleting twice in a row fails
    // the second time.
    if (!current || current->isDeletion())
        return setError(error, kNotFound,
                        QStringLiteral("No document %1 to delete").arg(m_documentID));
    return putRevision(current->row().revID, true, {}, {}, false, error) != nullptr;
}

bool Document::purgeDocument(QVError* error)
{
    const auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (!db->purgeDocument(m_documentID, error))
        return false;
    // Without this, currentRevision() would go on serving the purged row. A failed purge leaves
    // the cache as it was.
    forgetCurrentRevision();
    return true;
}

std::shared_ptr<Revision> Document::revisionWithID(const QString& revisionID)
{
    const auto db = database();
    if (!db || !db->isOpen())
        return nullptr;
    // Builds a new Revision on each call, not the shared object currentRevision() hands out, so
    // compare results by ID, not by pointer.
    auto row = db->store().revision(m_documentID, RevisionID::parse(revisionID));
    return row ? std::make_shared<Revision>(shared_from_this(), std::move(*row)) : nullptr;
}

QList<std::shared_ptr<Revision>> Document::leafRevisions(bool includeDeleted)
{
    QList<std::shared_ptr<Revision>> revs;
    // An empty result can mean no matching leaves or no open database; the caller cannot tell
    // which.
    const auto db = database();
    if (!db || !db->isOpen())
        return revs;
    for (RevisionRow& row : db->store().leaves(m_documentID, includeDeleted))
        revs.append(std::make_shared<Revision>(shared_from_this(), std::move(row)));
    return revs;
}

QList<std::shared_ptr<Revision>> Document::conflictingRevisions()
{
    // Of two leaves where one is a tombstone, just the live one is returned.
    return leafRevisions(false);
}

std::shared_ptr<UnsavedRevision> Document::newRevision()
{
    // The parent is null for a document never stored and the tombstone for a deleted one.
    return std::make_shared<UnsavedRevision>(shared_from_this(), currentRevision());
}

} // namespace docstore
