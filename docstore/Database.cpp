/*
 * Opens and closes one connection to a store file, hands out document handles and passes reads and
 * writes on to the revision store. Opening sets up the connection, the store, the marks that tell
 * other connections' commits from known ones, and the poll timer; closing drops all state tied to
 * unsaved work. Writes run through write or writeAtomic, where the block's result decides between
 * commit and rollback. On a closed database reads give empty results and writes fail with
 * kForbidden. Handles are held weakly in one map, through which a write or a close makes a live
 * document forget its cached revision.
 */
#include "docstore/Database.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"
#include "docstore/VectorState.h"
#include "foundation/QVError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUuid>

#include <sqlite3.h>

namespace docstore {

void registerOpenFile(const QString& path, int delta); // Database+Maintenance.cpp
int openCount(const QString& path);                    // Database+Maintenance.cpp
void holdCheckpointsOfFile(const QString& path, bool hold); // Database+Maintenance.cpp
bool checkpointsOfFileHeld(const QString& path);             // Database+Maintenance.cpp

// m_store works on m_sql, so m_sql must stay declared before it in the class: members are
// constructed in that order and destroyed in reverse.
Database::Database(const QString& name, const QString& path)
    : m_name(name), m_path(path), m_store(m_sql)
{
    // Registered so that the arguments of `changed` can be carried by queued connections.
    qRegisterMetaType<docstore::DatabaseChange>();
    qRegisterMetaType<QList<docstore::DatabaseChange>>();
}

Database::~Database()
{
    close();
}

std::shared_ptr<Database> Database::open(const QString& name, const QString& path,
                                         const QString& key, bool create, QVError* error,
                                         bool wholeFileLater)
{
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must own the
    // object before document() is called, which uses shared_from_this().
    std::shared_ptr<Database> db(new Database(name, path));
    // Told later only where an event loop will run to hear it.
    db->m_wholeFileLater = wholeFileLater && QThread::currentThread()->eventDispatcher();
    if (!db->openFile(key, create, error))
        return nullptr;
    return db;
}

bool Database::openFile(const QString& key, bool create, QVError* error)
{
    // The first connection to the file in this process reads it through; later ones (a
    // document's background connection) find what it found.
    using Check = SQLiteConnection::IntegrityCheck;
    // Read before registerOpenFile below, or this connection would count itself and never be the
    // first.
    const bool first = openCount(m_path) == 0;
    // Measured before opening, which may create the file. A missing file has size 0 too, so a new
    // store is not given a deferred check.
    const bool existed = QFileInfo(m_path).size() > 0;
    if (!m_sql.open(m_path, key, create, error,
                    !first ? Check::None : m_wholeFileLater ? Check::Header : Check::WholeFile))
        return false;
    m_damageMet = false;
    m_sql.setDamageHandler([this](const QString& detail) {
        m_damageMet = true;
        emit damageFound(detail);
    });
    // The file is registered only after this last step that can fail, so the failure path closes
    // without having to take the count back.
    if (!m_store.initialize(error)) {
        m_sql.close();
        return false;
    }
    registerOpenFile(m_path, +1);
    // What the file holds now counts as already seen. Without these two marks the first
    // collectExternalChanges() would read the feed from sequence 0 and announce old changes as new
    // ones.
    m_lastSequence = m_store.lastSequence();
    m_dataVersion = m_sql.dataVersion();
    // Made once and kept through a close, so that opening again on the same object does not
    // connect a second timer.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(250);
        connect(m_pollTimer, &QTimer::timeout, this, &Database::checkForExternalChanges);
    }
    // A thread without an event loop (a serial queue's worker) cannot run a timer: there,
    // other connections' changes are read at each write and on checkForExternalChanges().
    if (QThread::currentThread()->eventDispatcher())
        m_pollTimer->start();
    if (first && existed && m_wholeFileLater) {
        // Until the read-through finds the file sound, nothing written reaches it.
        m_sql.holdBackCheckpoints(true);
        // The line above holds back this connection alone; this mark is the one other connections
        // to the file look at, here when they open and in begin() before they write.
        holdCheckpointsOfFile(m_path, true);
        checkWholeFileLater(key);
    } else if (!first && checkpointsOfFileHeld(m_path)) {
        // A later connection (the background one) holds back too, until the first finds the
        // file sound; it looks again before each write.
        m_sql.holdBackCheckpoints(true);
    }
    return true;
}

void Database::close()
{
    closeConnection(false);
}

// May be called again on a closed database: the steps that need the connection, and the -1 in the
// open count, are skipped then. The whole-file check is finished first, while the connection is
// still open.
void Database::closeConnection(bool keepFileLock)
{
    if (m_sql.isOpen())
        finishWholeFileCheck();
    stopWholeFileCheck();
    if (m_pollTimer)
        m_pollTimer->stop();
    // An open transaction at close is abandoned: SQLite rolls it back with the handle.
    ++m_undoneWrites;
    m_writtenBody = {};
    // m_openTransactions is left alone: when a block closes the database, end() still runs for
    // each transaction around it and takes off its own entry.
    m_pending.clear();
    m_savepointMarks.clear();
    m_pendingExternal.clear();
    // Callers may keep their handles beyond the close, so each live one must drop the revision it
    // cached from this file.
    for (const auto& weak : std::as_const(m_documents))
        if (auto doc = weak.lock())
            doc->forgetCurrentRevision();
    m_documents.clear();
    if (m_sql.isOpen()) {
        if (keepFileLock)
            m_sql.closeKeepingLock();
        else
            m_sql.close();
        registerOpenFile(m_path, -1);
    }
}

QString Database::generateDocumentID()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

std::shared_ptr<Document> Database::document(const QString& docID)
{
    if (!RevisionStore::isValidDocumentID(docID) || !isOpen())
        return nullptr;
    // With the threshold at 64, the sweep runs once the map holds more than 64 entries. If 50 are
    // still alive the next threshold is 100; if 10 are, it stays at 64.
    if (m_documents.size() > m_documentsSweepAt) {
        // Drop entries whose handles died; sweeping only when the map has doubled keeps the
        // cost per call constant, and a small first threshold keeps the map of a writer that
        // lets each handle go small enough to stay in the cache.
        m_documents.removeIf([](const auto& it) { return it.value().expired(); });
        // A map that once held many handles would have every sweep walk all its buckets.
        if (m_documents.capacity() > 8 * std::max<qsizetype>(kMinDocumentsSweep, m_documents.size()))
            m_documents.squeeze();
        m_documentsSweepAt = std::max<qsizetype>(kMinDocumentsSweep, m_documents.size() * 2);
    }
    // One lookup finds the handle or the slot for a new one.
    std::weak_ptr<Document>& slot = m_documents[docID];
    clearUpperVectorState();
    if (auto existing = slot.lock())
        return existing;
    // `slot` refers into the hash: nothing may insert into m_documents before it is assigned,
    // since a rehash would leave the reference dangling.
    auto doc = std::make_shared<Document>(shared_from_this(), docID);
    slot = doc;
    return doc;
}

// Asking for an absent document still makes a handle; its expired entry stays in the map until a
// sweep in document().
std::shared_ptr<Document> Database::existingDocument(const QString& docID)
{
    auto doc = document(docID);
    return doc && doc->exists() ? doc : nullptr;
}

std::shared_ptr<Document> Database::createDocument()
{
    return document(generateDocumentID());
}

// Splits the properties into what the store takes separately: identifier, history, deletion flag,
// user properties and attachments. All checks here come before the transaction, so a malformed
// argument fails without opening one.
bool Database::forceInsert(const QVariantMap& properties, const QStringList& revisionHistory,
                           QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (!RevisionStore::checkReservedProperties(properties, error))
        return false;
    const QString docID = properties.value(QStringLiteral("_id")).toString();
    QStringList history = revisionHistory;
    const QString rev = properties.value(QStringLiteral("_rev")).toString();
    if (history.isEmpty() && !rev.isEmpty())
        history.append(rev);
    // first() is valid here, because a given "_rev" has filled an empty history. With "_rev" 2-b,
    // the history 2-b, 1-a passes and 1-a alone is refused.
    if (!rev.isEmpty() && history.first() != rev)
        return setError(error, kBadRequest, QStringLiteral("History does not start at \"_rev\""));
    const bool deleted = properties.value(QStringLiteral("_deleted")).toBool();
    // Keys with a leading underscore stay out of the stored user properties; those with a meaning
    // here are passed on by their own arguments.
    QVariantMap user;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        if (!it.key().startsWith(QLatin1Char('_')))
            user.insert(it.key(), it.value());
    QList<AttachmentInfo> attachments;
    const QVariantMap atts = properties.value(QStringLiteral("_attachments")).toMap();
    for (auto it = atts.constBegin(); it != atts.constEnd(); ++it) {
        const QVariantMap meta = it.value().toMap();
        AttachmentInfo a;
        a.name = it.key();
        a.contentType = meta.value(QStringLiteral("content_type")).toString();
        a.revpos = meta.value(QStringLiteral("revpos")).toLongLong();
        // An attachment either brings its content or is a stub naming content by digest and
        // length.
        if (meta.contains(QStringLiteral("data"))) {
            auto decoded = QByteArray::fromBase64Encoding(
                meta.value(QStringLiteral("data")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
            // Decoding is strict: by default Qt skips invalid characters, which would store
            // content that differs from what was sent.
            if (!decoded)
                return setError(error, kBadRequest,
                                QStringLiteral("Attachment %1 has invalid data").arg(a.name));
            a.data = *decoded;
            a.hasData = true;
        } else {
            a.digest = meta.value(QStringLiteral("digest")).toString();
            a.length = meta.value(QStringLiteral("length")).toLongLong();
            // A missing digest reads as an empty string and is refused here as well.
            if (!a.digest.startsWith(QLatin1String("sha1-")))
                return setError(error, kBadRequest,
                                QStringLiteral("Attachment %1 has no digest").arg(a.name));
        }
        attachments.append(a);
    }
    // Passed although it is not read here: writeAtomic records a change for notification only when
    // it is given a result. The `true` puts that change in the batch announced as external.
    PutResult result;
    const bool ok = writeAtomic(
        [&](PutResult& r) {
            return m_store.forceInsert(docID, history, deleted, user, attachments, r, error);
        },
        &result, error, true);
    if (ok)
        if (auto doc = m_documents.value(docID).lock())
            doc->forgetCurrentRevision();
    return ok;
}

QList<Database::QueryRow> Database::allDocuments(bool includeDeleted, int limit, int skip)
{
    QList<QueryRow> rows;
    if (!isOpen())
        return rows;
    for (const RevisionRow& r : m_store.allDocuments(includeDeleted, false, limit, skip))
        rows.append({r.docID, r.revID.toString(), r.deleted, r.sequence});
    return rows;
}

QList<Database::QueryRow> Database::conflictingDocuments(int limit, int skip)
{
    QList<QueryRow> rows;
    if (!isOpen())
        return rows;
    for (const RevisionRow& r : m_store.allDocuments(true, true, limit, skip))
        rows.append({r.docID, r.revID.toString(), r.deleted, r.sequence});
    return rows;
}

qlonglong Database::documentCount()
{
    return isOpen() ? m_store.documentCount(false) : 0;
}

qlonglong Database::deletedDocumentCount()
{
    // All documents less those not deleted: 10 stored with 7 live gives 3.
    return isOpen() ? m_store.documentCount(true) - m_store.documentCount(false) : 0;
}

qlonglong Database::lastSequenceNumber()
{
    return isOpen() ? m_store.lastSequence() : 0;
}

std::optional<Database::ChangeToken> Database::changeToken()
{
    if (!isOpen() || !m_sql.handle())
        return std::nullopt;
    ChangeToken token;
    // SQLite's count of changed rows does not go down on a rollback, and starts again at 0 with a
    // new handle. undoneWrites tells those cases apart, as rollbacks and closes raise it, while
    // dataVersion moves only for other connections' commits.
    token.ownChanges = sqlite3_total_changes(m_sql.handle());
    token.undoneWrites = m_undoneWrites;
    token.dataVersion = m_sql.dataVersion();
    // Two failed reads would otherwise give tokens that could compare equal and pass for an
    // unchanged file.
    if (token.dataVersion < 0)
        return std::nullopt;
    return token;
}

QList<DatabaseChange> Database::changesSince(qlonglong since, int limit, bool winningOnly)
{
    QList<DatabaseChange> changes;
    if (!isOpen())
        return changes;
    for (const ChangeRow& c : m_store.changesSince(since, limit, winningOnly)) {
        // winningRevisionID and external are not filled in here; collectExternalChanges() adds
        // both to the rows it announces.
        DatabaseChange change;
        change.documentID = c.docID;
        change.revisionID = c.revID.toString();
        change.sequence = c.sequence;
        change.inConflict = c.inConflict;
        changes.append(change);
    }
    return changes;
}

QVariantMap Database::localDocument(const QString& docID)
{
    // An absent document, an empty one and a closed database look the same to the caller.
    return isOpen() ? m_store.localDocument(docID).value_or(QVariantMap()) : QVariantMap();
}

bool Database::putLocalDocument(const QString& docID, const QVariantMap& properties, QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    // The null result keeps local documents out of the change notifications: write() records
    // nothing without one.
    return write([&](PutResult&) { return m_store.putLocalDocument(docID, properties, error); },
                 nullptr, error);
}

QStringList Database::storedDocumentIDs(const QStringList& docIDs)
{
    return isOpen() ? m_store.storedDocumentIDs(docIDs) : QStringList();
}

QHash<QString, QVariantMap> Database::localDocuments(const QStringList& docIDs)
{
    return isOpen() ? m_store.localDocuments(docIDs) : QHash<QString, QVariantMap>();
}

bool Database::putLocalDocuments(const QList<std::pair<QString, QVariantMap>>& documents,
                                 QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (documents.isEmpty())
        return true;
    // Inside an open transaction write() begins a savepoint, so a failure part of the way undoes
    // this batch and leaves the caller's earlier writes in place.
    return write([&](PutResult&) { return m_store.putLocalDocuments(documents, error); }, nullptr,
                 error);
}

bool Database::putEncodedLocalDocuments(const QList<std::pair<QString, QByteArray>>& bodies,
                                        QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (bodies.isEmpty())
        return true;
    return write([&](PutResult&) { return m_store.putEncodedLocalDocuments(bodies, error); }, nullptr,
                 error);
}

bool Database::deleteLocalDocument(const QString& docID, QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    return write([&](PutResult&) { return m_store.deleteLocalDocument(docID, error); }, nullptr,
                 error);
}

QString Database::privateUUID()
{
    return isOpen() ? m_store.info(QStringLiteral("privateUUID")) : QString();
}

QString Database::publicUUID()
{
    return isOpen() ? m_store.info(QStringLiteral("publicUUID")) : QString();
}

bool Database::replaceUUIDs(QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    // One transaction covers both identifiers: if the second cannot be stored, the first is rolled
    // back too and the old pair stays.
    return write(
        [&](PutResult&) {
            return m_store.setInfo(QStringLiteral("privateUUID"),
                                   QUuid::createUuid().toString(QUuid::Id128), error) &&
                   m_store.setInfo(QStringLiteral("publicUUID"),
                                   QUuid::createUuid().toString(QUuid::Id128), error);
        },
        nullptr, error);
}

} // namespace docstore
