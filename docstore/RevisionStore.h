#pragma once

#include "docstore/RevisionID.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <utility>

class QVError;

namespace docstore {

class AttachmentSpool;
class SQLiteConnection;

// One attachment of a revision as stored: metadata always, content when the caller supplies
// new data (hasData). Content lives in the `blobs` table, once per digest.
struct AttachmentInfo
{
    QString name;
    QString contentType;
    QString digest; // "sha1-<base64>"
    qlonglong length = 0;
    qint64 revpos = 0;
    QByteArray data;
    bool hasData = false;
    // New content held in a spool file instead of `data` (hasData is set too): a large file
    // goes into the store in pieces.
    std::shared_ptr<const AttachmentSpool> spool;

    static QString digestOf(const QByteArray& data);
};

// One row of the revision tree.
struct RevisionRow
{
    qlonglong sequence = 0;
    qlonglong docKey = 0;
    QString docID;
    RevisionID revID;
    qlonglong parentSequence = 0;
    bool deleted = false;
    bool isLeaf = false;
    bool hasAttachments = false;
    bool hasBody = false; // false for an ancestor known only by its identifier, or compacted
    QByteArray json;      // canonical JSON of the user properties
};

// What one write did, for the change notification.
struct PutResult
{
    RevisionRow revision;
    RevisionID winningRevID;
    bool inConflict = false;
    bool inserted = false; // false when the revision already existed (nothing written)
};

// One entry of the changes feed.
struct ChangeRow
{
    qlonglong sequence = 0;
    QString docID;
    RevisionID revID;
    bool deleted = false;
    bool inConflict = false;
};

// The revision layer over SQLite: the schema (docs/docstore-schema.md), the revision tree of
// every document, its winner and conflicts, attachments, local documents and the database's
// identifiers. Every write runs inside the caller's transaction; nothing here begins one.
class RevisionStore
{
public:
    explicit RevisionStore(SQLiteConnection& sql) : m_sql(sql) {}

    // The schema this build writes and the newest it reads (SQLite's user_version); a store of
    // a newer one is refused, never rewritten.
    static constexpr int kSchemaVersion = 4;

    bool initialize(QVError* error = nullptr);

    static bool isValidDocumentID(const QString& docID);
    // 400 unless every top-level "_" property of a document write is one the store knows
    // ("_id", "_rev", "_deleted", "_attachments") and "_attachments", when present, is an
    // object of objects.
    static bool checkReservedProperties(const QVariantMap& properties, QVError* error = nullptr);
    // The winner rule between two leaves: a live one beats a deletion, then the higher
    // generation, then the higher digest (plain text order; digests are ASCII).
    static bool winsOver(const RevisionRow& a, const RevisionRow& b);
    static bool winsOver(bool aDeleted, const RevisionID& a, bool bDeleted, const RevisionID& b);

    // The winning revision of a document (deleted or not), with its body. `knownBody`, when
    // not null, is the body of revision `knownSequence` as stored, taken instead of reading it.
    std::optional<RevisionRow> winningRevision(const QString& docID, qlonglong knownSequence = 0,
                                               const QByteArray& knownBody = QByteArray());
    // The same revision's sequence, identifier and deletion state, without its body.
    std::optional<RevisionRow> winningRevisionHead(const QString& docID);
    std::optional<RevisionRow> revision(const QString& docID, const RevisionID& revID);
    // Leaves, winner first.
    QList<RevisionRow> leaves(const QString& docID, bool includeDeleted);
    // Identifiers from `sequence` back to the root, newest first.
    QStringList history(qlonglong sequence);
    QList<AttachmentInfo> attachments(qlonglong sequence);
    std::optional<QByteArray> blob(const QString& digest);
    // Whether the content of `digest` is stored, without reading it.
    bool hasBlob(const QString& digest);

    // Writes a new revision whose parent is `parentRev` (invalid for none). Without
    // `allowConflict` the parent must be the current winner: a stale or missing parent fails
    // with 409. `attachments` holds the full set of the new revision (carried over ones without
    // data).
    bool putRevision(const QString& docID, const RevisionID& parentRev, bool deleted,
                     const QVariantMap& userProperties, QList<AttachmentInfo> attachments,
                     bool allowConflict, PutResult& result, QVError* error = nullptr);
    // The same with the user properties already written by CanonicalJSON. `knownParent`, when
    // given, is a row of `parentRev` the caller read from this database earlier: while it is
    // still a leaf it spares looking the parent up by its identifier.
    bool putRevisionJSON(const QString& docID, const RevisionID& parentRev, bool deleted,
                         const QByteArray& canonicalJSON, QList<AttachmentInfo> attachments,
                         bool allowConflict, PutResult& result, QVError* error = nullptr,
                         const RevisionRow* knownParent = nullptr);

    // Inserts a revision made elsewhere with its history (newest first, `history[0]` being the
    // revision itself), creating the unknown ancestors as bodiless entries. Existing revisions
    // are left as they are.
    bool forceInsert(const QString& docID, const QStringList& history, bool deleted,
                     const QVariantMap& userProperties, const QList<AttachmentInfo>& attachments,
                     PutResult& result, QVError* error = nullptr);

    // Changes after `since`: the latest leaf of each changed document, in sequence order.
    QList<ChangeRow> changesSince(qlonglong since, int limit, bool winningOnly);
    qlonglong lastSequence();
    // Document identifiers, in identifier order, with the winner of each.
    QList<RevisionRow> allDocuments(bool includeDeleted, bool onlyConflicts, int limit, int skip);
    qlonglong documentCount(bool includeDeleted);

    std::optional<QVariantMap> localDocument(const QString& docID);
    bool putLocalDocument(const QString& docID, const QVariantMap& properties,
                          QVError* error = nullptr);
    bool deleteLocalDocument(const QString& docID, QVError* error = nullptr);
    // Which of `docIDs` are stored (with any revision, deletions too).
    QStringList storedDocumentIDs(const QStringList& docIDs);
    // The stored ones of `docIDs`, read a chunk of identifiers per statement.
    QHash<QString, QVariantMap> localDocuments(const QStringList& docIDs);
    // The properties of every local document that has `key` at its top level.
    QList<QVariantMap> localDocumentsWithKey(const QString& key);
    // Writes each as putLocalDocument does, many rows per statement. Not atomic by itself:
    // callers run it inside a transaction.
    bool putLocalDocuments(const QList<std::pair<QString, QVariantMap>>& documents,
                           QVError* error = nullptr);
    // The same with bodies already encoded: the canonical JSON of the properties without
    // "_id" and "_rev", as putLocalDocuments would write them.
    bool putEncodedLocalDocuments(const QList<std::pair<QString, QByteArray>>& bodies,
                                  QVError* error = nullptr);

    QString info(const QString& key);
    bool setInfo(const QString& key, const QString& value, QVError* error = nullptr);

    // Removes whole documents whose every leaf is a deletion, but for those with a leaf after
    // `keepChangedAfter`; returns how many.
    int purgeDeletedDocuments(qlonglong keepChangedAfter, QVError* error = nullptr);
    bool purgeDocument(const QString& docID, QVError* error = nullptr);
    // Drops bodies and attachments of non-leaf revisions and unreferenced content.
    bool pruneForCompaction(QVError* error = nullptr);

private:
    struct DocKey
    {
        qlonglong key = 0;
        bool conflicted = false;
    };
    std::optional<DocKey> findDoc(const QString& docID);
    bool createDoc(const QString& docID, DocKey& out, QVError* error);
    bool insertRow(RevisionRow& row, const QList<AttachmentInfo>& attachments, QVError* error);
    // The row alone (one statement), then what goes with it: the parent stops being a leaf, the
    // row becomes one and the attachments are stored.
    bool insertRevisionRow(RevisionRow& row, bool hasAttachments, QVError* error);
    // Checks new content (in memory or spooled) against the length limit and sets its digest
    // and length.
    bool prepareNewContent(AttachmentInfo& a, QVError* error);
    bool insertRowDetails(const RevisionRow& row, const QList<AttachmentInfo>& attachments,
                          QVError* error);
    // The leaf moves from the parent to `row`, undoing the row's insertion if that fails.
    bool moveLeafOrUndo(const RevisionRow& row, QVError* error);
    // The same for the first revision of a new document, which goes too if that fails.
    bool addFirstLeafOrUndo(const RevisionRow& row, QVError* error);
    bool undoRevisionRow(const RevisionRow& row);
    bool undoNewDocument(qlonglong docKey);
    // The parent of a write, found from the caller's row of it while that is the only leaf.
    bool findKnownParent(const RevisionID& parentRev, const RevisionRow& known, DocKey& doc,
                         RevisionRow& parent);
    bool updateConflictState(DocKey& doc, PutResult& result, QVError* error);
    bool purgeDocKey(qlonglong docKey, QVError* error);
    std::optional<RevisionRow> winner(qlonglong docKey);
    // The winner's sequence, identifier and deletion state, without its body.
    std::optional<RevisionRow> winnerHead(qlonglong docKey);
    std::optional<RevisionRow> findRevision(qlonglong docKey, const RevisionID& revID);

    SQLiteConnection& m_sql;
};

} // namespace docstore
