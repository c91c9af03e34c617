#pragma once

#include "docstore/DatabaseChange.h"
#include "docstore/RevisionStore.h"
#include "docstore/SQLiteConnection.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVError;

namespace docstore {

// A local document holding a whole number under this key records that a push has carried
// every change up to that sequence to its target. A deletion after the lowest such number is
// kept by purgeDeletedDocuments until every push has carried it.
inline const QString kPushedThroughKey = QStringLiteral("pushedThrough");

class Document;
class Revision;
class View;
class ViewRegistry;

// One connection to one database. Bound to the thread that opened it: every call, and every
// `changed` signal, happens on that thread.
//
// Writes outside `inTransaction` commit one at a time. Change notifications are emitted only
// after the outermost transaction commits; a rollback (of any level) drops the changes it
// undid.
//
// Changes made by other connections to the same file (the background connection, another
// process, a replicator writing through another connection) are noticed by comparing SQLite's
// `PRAGMA data_version`, which changes only when another connection commits: at the start of
// every write transaction (under the write lock, so nothing is missed between two commits),
// on `checkForExternalChanges()`, and on a timer of the connection's thread's event loop
// (`setExternalChangePollInterval`, 250 ms by default; 0 turns it off). The new revisions are
// read from the changes feed after the last sequence this connection has seen and announced
// with `external` set.
class Database : public QObject, public std::enable_shared_from_this<Database>
{
    Q_OBJECT
public:
    ~Database() override;

    // Opens (creating when `create`) the store file at `path`. Used by Manager.
    //
    // The first connection to the file in this process reads it through before anything is
    // written to it, and a damaged file fails to open (kDamaged). With `wholeFileLater` it
    // reads only the header and the schema (which catch an empty, overwritten or cut-short
    // file) and opens at once; the rest is read on a worker thread with a connection of its
    // own once this thread's event loop runs, and damage found there is told by damageFound.
    static std::shared_ptr<Database> open(const QString& name, const QString& path,
                                          const QString& key, bool create,
                                          QVError* error = nullptr, bool wholeFileLater = false);
    void close();
    bool isOpen() const { return m_sql.isOpen(); }
    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }

    // --- Documents ---
    // The handle for `docID`, stored only at its first write. Empty for an invalid identifier.
    // The same handle is returned while the caller keeps it.
    std::shared_ptr<Document> document(const QString& docID);
    // The document when it is stored and its current revision is not a deletion.
    std::shared_ptr<Document> existingDocument(const QString& docID);
    // A new document with a generated identifier (32 lower-case hex digits).
    std::shared_ptr<Document> createDocument();
    static QString generateDocumentID();

    // Inserts a revision made elsewhere with its history, newest first (as replication needs).
    // `properties` carry "_id", "_rev", optionally "_deleted" and "_attachments" (stubs, or
    // "data" in Base64).
    bool forceInsert(const QVariantMap& properties, const QStringList& revisionHistory,
                     QVError* error = nullptr);

    // Winners of all documents in identifier order.
    struct QueryRow
    {
        QString documentID;
        QString revisionID;
        bool deleted = false;
        qlonglong sequence = 0;
    };
    QList<QueryRow> allDocuments(bool includeDeleted = false, int limit = 0, int skip = 0);
    // Documents with more than one live leaf, read from an index (no scan).
    QList<QueryRow> conflictingDocuments(int limit = 0, int skip = 0);
    qlonglong documentCount();
    // Documents whose winning revision is a deletion.
    qlonglong deletedDocumentCount();
    // Which of `docIDs` are stored, with any revision (a deletion too), read many at a time.
    QStringList storedDocumentIDs(const QStringList& docIDs);

    // --- Changes ---
    qlonglong lastSequenceNumber();
    // Whether the revisions after `sequence` number more than `revisions` or their bodies hold
    // more than `bytes` bytes: how far behind an index that covers up to `sequence` is. No
    // body is read (a text read with its row is read whole, even to tell its length).
    bool changesSinceExceed(qlonglong sequence, qlonglong revisions, qlonglong bytes);
    // Names the file's state as far as writes go: this connection's writes (rolled back ones
    // too), the events that take writes back, and commits by other connections. While it
    // compares equal, nothing in the file has changed.
    struct ChangeToken
    {
        qint64 ownChanges = -1;
        quint64 undoneWrites = 0;
        qlonglong dataVersion = -1;
        bool operator==(const ChangeToken&) const = default;
    };
    // None when the database is closed or the state cannot be read.
    std::optional<ChangeToken> changeToken();
    // Changed documents after `since`, tombstones included, each at its latest leaf (or only
    // at its winning revision).
    QList<DatabaseChange> changesSince(qlonglong since, int limit = 0, bool winningOnly = false);

    // --- Replication (Database+Replication.cpp) ---
    // What the database lacks of the given revisions of each document: the missing ones, and
    // the leaves it has of lower generation, from which the missing ones may descend.
    struct RevsDiff
    {
        QStringList missing;
        QStringList possibleAncestors;
    };
    QMap<QString, RevsDiff> revsDiff(const QMap<QString, QStringList>& revisions);
    // Changed documents after `since` with every leaf, deletions and conflicts included, in the
    // order of their latest change. `limit` counts leaves read, not documents.
    struct LeafChange
    {
        qlonglong sequence = 0; // the document's latest change
        QString documentID;
        QStringList revisions; // every leaf, the winner first
        bool deleted = false;  // the winner is a deletion
    };
    QList<LeafChange> changesWithAllLeaves(qlonglong since, int limit = 0);
    // {"start": generation, "ids": [digests, newest first]} of a stored revision; empty when
    // the revision is unknown.
    QVariantMap revisionHistory(const QString& docID, const QString& revID);
    // The leaves that are `revID` or descend from it (`latest`), or `revID` alone when it is
    // stored; empty when unknown.
    QStringList openRevisions(const QString& docID, const QString& revID, bool latest);
    // A stored revision as another replica receives it: the user properties with "_id",
    // "_rev", "_deleted" when a deletion, "_revisions", and "_attachments": content in Base64
    // under "data" for attachments added after every revision of `attachmentsSince` the
    // database knows, stubs for the others. Fails with 404 when the revision or its body is
    // gone.
    std::optional<QVariantMap> replicationDocument(const QString& docID, const QString& revID,
                                                   const QStringList& attachmentsSince = {},
                                                   QVError* error = nullptr);

    // --- Transactions ---
    // Runs `block` in one transaction; it commits by returning true and rolls back every write
    // (attachments included) by returning false. Nests as savepoints: an inner rollback keeps
    // the outer writes. Returns true only when the block returned true and the commit worked.
    bool inTransaction(const std::function<bool()>& block, QVError* error = nullptr);
    // The same, its outermost transaction begun as a read (SQLiteConnection::beginTransaction):
    // the write lock is taken at the block's first write, and that write fails when another
    // connection committed since the block began. For work that can be done again.
    bool inTransactionReadingFirst(const std::function<bool()>& block, QVError* error = nullptr);
    bool isInTransaction() const { return m_sql.inTransaction(); }
    // The open transactions of inTransaction (and single writes), outermost first, each by a
    // number no other transaction of this connection gets: a transaction that ends and another
    // that begins at the same depth are told apart.
    const QList<quint64>& openTransactions() const { return m_openTransactions; }
    // Counts the events that can take back a write this connection already made: rollbacks
    // (nested or not, and failed commits), purges and closes. While it keeps its value, every
    // write made since is still in the database (committed, or in a transaction still open).
    quint64 undoneWritesCount() const { return m_undoneWrites; }
    // The body of the last large revision (over kKeptWrittenBody bytes: a record holding a
    // text of hundreds of megabytes) this connection wrote, so that the views catching up with
    // the write take it from here rather than copy it out of the file again. Null for any other
    // sequence, and once a write of this connection may have been undone since. A later
    // revision of the same document lets it go.
    QByteArray writtenBody(qlonglong sequence);
    // The same body when it is one of document `docID`'s, with its sequence; null otherwise.
    QByteArray writtenBodyOf(const QString& docID, qlonglong& sequence);
    void keepWrittenBody(qlonglong sequence, const QString& docID, const QByteArray& json);
    static constexpr qsizetype kKeptWrittenBody = 1 << 20;

    // --- Local documents (never replicated, no history) ---
    QVariantMap localDocument(const QString& docID); // empty when absent
    bool putLocalDocument(const QString& docID, const QVariantMap& properties,
                          QVError* error = nullptr);
    bool deleteLocalDocument(const QString& docID, QVError* error = nullptr);
    // Many at once: the stored ones of `docIDs` (absent ones are left out), and a write of
    // all of `documents` or, on failure, of none.
    QHash<QString, QVariantMap> localDocuments(const QStringList& docIDs);
    bool putLocalDocuments(const QList<std::pair<QString, QVariantMap>>& documents,
                           QVError* error = nullptr);
    // The same with each body already encoded: the canonical JSON CanonicalJSON::encode writes
    // for the properties without "_id" and "_rev", stored as given. For callers that build the
    // same bodies many times over away from the store's thread.
    bool putEncodedLocalDocuments(const QList<std::pair<QString, QByteArray>>& bodies,
                                  QVError* error = nullptr);

    // --- Identity and maintenance ---
    QString privateUUID();
    QString publicUUID();
    bool replaceUUIDs(QVError* error = nullptr);
    // A new key encrypts, an empty key decrypts. Fails with 403 while another connection to
    // the file is open, in this process or in another, or inside a transaction. Connections
    // opening meanwhile wait for it to finish.
    bool changeEncryptionKey(const QString& newKey, QVError* error = nullptr);
    bool compact(QVError* error = nullptr);
    // Writes a copy of the whole database as it stands at one moment to the new file `path`,
    // encrypted with this database's key (plain when it is plain), its write-ahead log folded
    // in: commits made meanwhile through other connections are either all in it or not at all.
    // Fails inside a transaction of this connection, when `cancelled` holds before the copy
    // starts, and when `path` exists. A failed copy is removed.
    bool backupToFile(const QString& path, const std::function<bool()>& cancelled,
                      QVError* error = nullptr);
    // Reads what can still be read of the damaged store file at `damagedPath` into this
    // database: the winning revision of every document whose rows read, with the attachments
    // that read, under their own revision identifiers. The damaged file is read from a copy,
    // so nothing is written to it. False only when not even a copy could be read.
    struct SalvageResult
    {
        int saved = 0;            // documents written here
        int unreadable = 0;       // documents or attachments that could not be read
        bool uncounted = false;   // besides those, pages whose rows cannot be counted
    };
    bool salvageFrom(const QString& damagedPath, const QString& key, SalvageResult* result,
                     QVError* error = nullptr);
    // Removes the documents whose every leaf is a deletion, but for deletions a push has yet to
    // carry (see kPushedThroughKey): purged before, they would never reach the server, and the
    // next pull would bring the document back. Returns how many went; -1 on failure.
    int purgeDeletedDocuments(QVError* error = nullptr);
    bool purgeDocument(const QString& docID, QVError* error = nullptr);

    // Reads changes made through other connections and announces them now.
    void checkForExternalChanges();
    void setExternalChangePollInterval(int ms);

    // --- For the document, revision and view layers ---
    RevisionStore& store() { return m_store; }
    SQLiteConnection& sql() { return m_sql; }
    // Runs `write` inside a transaction (its own unless one is open) and records `result` for
    // the change notification, flagged `external` for revisions that came from elsewhere.
    bool write(const std::function<bool(PutResult&)>& write, PutResult* result,
               QVError* error = nullptr, bool external = false);
    // The same for a block that is all-or-nothing by itself (the revision store's writes guard
    // their statements with SQLiteConnection::AtomicWrite): inside an open transaction it runs
    // without a savepoint of its own.
    bool writeAtomic(const std::function<bool(PutResult&)>& write, PutResult* result,
                     QVError* error = nullptr, bool external = false);

    // --- Views (View.h) ---
    // The view named `name`, created (empty, without a map function) when absent.
    std::shared_ptr<View> view(const QString& name, QVError* error = nullptr);
    // The view when it exists, also when only an earlier session defined it.
    std::shared_ptr<View> existingView(const QString& name);
    QStringList allViewNames();
    ViewRegistry& viewRegistry();
    // Set while another connection to the file builds indexes it arrived without: a query here
    // would build the same index again on this connection's thread, so callers that can wait
    // (a count shown beside a list) leave their queries until it is cleared. Advisory only:
    // queries still run.
    void setIndexesBuildingElsewhere(bool building) { m_indexesBuildingElsewhere = building; }
    bool indexesBuildingElsewhere() const { return m_indexesBuildingElsewhere; }

    // Whether what is written stays in the log because the file has not yet been read through
    // and found sound (a store opened with its whole-file check deferred, or one met damaged).
    bool holdsBackCheckpoints() const { return m_sql.holdsBackCheckpoints(); }

signals:
    // After commit, on this connection's thread. `external` batches come from other
    // connections. Slots may read and write the database.
    void changed(const QList<docstore::DatabaseChange>& changes, bool external);
    // A read or write found the open file damaged (SQLite's words); on this connection's
    // thread, each time it happens.
    void damageFound(const QString& detail);

private:
    Database(const QString& name, const QString& path);
    bool openFile(const QString& key, bool create, QVError* error);
    // The read-through of the whole file on its worker thread (Database+Integrity.cpp).
    struct WholeFileCheck;
    void checkWholeFileLater(const QString& key);
    void stopWholeFileCheck();
    // Before closing: lets go of the log only for a file found sound.
    void finishWholeFileCheck();
    // The file found sound: this and every other connection to it may checkpoint again.
    void releaseCheckpoints();
    // The file found sound: the log written meanwhile is folded into it on a worker thread,
    // then checkpoints are released.
    void foldLogLater(const std::shared_ptr<WholeFileCheck>& check, const QString& key);
    void closeConnection(bool keepFileLock);
    bool begin(QVError* error, bool readFirst = false);
    bool runTransaction(const std::function<bool()>& block, QVError* error, bool readFirst);
    bool end(bool commit, QVError* error);
    void collectExternalChanges();
    void forgetCachedRevisions(qsizetype fromPending);
    void recordChange(const PutResult& result, bool external);
    void postPending();

    QString m_name;
    QString m_path;
    SQLiteConnection m_sql;
    RevisionStore m_store;
    QHash<QString, std::weak_ptr<Document>> m_documents;
    static constexpr qsizetype kMinDocumentsSweep = 64;
    qsizetype m_documentsSweepAt = kMinDocumentsSweep;
    QList<DatabaseChange> m_pending;   // own changes of the open transaction
    QList<qsizetype> m_savepointMarks; // m_pending size at each nested begin
    QList<quint64> m_openTransactions;
    quint64 m_transactionsBegun = 0;
    quint64 m_undoneWrites = 0;
    struct WrittenBody
    {
        qlonglong sequence = 0;
        quint64 undoneWrites = 0; // m_undoneWrites when it was written
        QString docID;
        QByteArray json;
    };
    WrittenBody m_writtenBody;
    QList<DatabaseChange> m_pendingExternal; // found under the write lock, posted after it
    qlonglong m_lastSequence = 0;
    qlonglong m_dataVersion = -1;
    QTimer* m_pollTimer = nullptr;
    std::shared_ptr<ViewRegistry> m_viewRegistry; // Database+Views.cpp
    bool m_wholeFileLater = false;
    bool m_damageMet = false; // since the file was opened
    bool m_indexesBuildingElsewhere = false;
    std::shared_ptr<WholeFileCheck> m_wholeFileCheck;
};

} // namespace docstore
