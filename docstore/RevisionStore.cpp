#include "docstore/RevisionStore.h"

#include "docstore/AttachmentLimits.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"
#include "docstore/SQLiteConnection.h"
#include "foundation/QVError.h"

#include <QtCore/QCryptographicHash>

#include <sqlite3.h>

#include <algorithm>
#include <QtCore/QUuid>

namespace docstore {

namespace {

// The unique index leads with the generation: the revisions a transaction writes over many
// documents mostly share one, so their entries land side by side instead of one in every page
// of an index ordered by document. Nothing refers to `docs` from here: an index on `doc_id` alone
// would be touched in every page by the same kind of transaction, so purging walks a document's
// revisions from its leaves instead of cascading.
#define REVS_COLUMNS_SQL                                                                           \
    "sequence INTEGER PRIMARY KEY AUTOINCREMENT, "                                                 \
    "doc_id INTEGER NOT NULL, "                                                                    \
    "parent INTEGER, "                                                                             \
    "generation INTEGER NOT NULL, "                                                                \
    "revid TEXT NOT NULL, "                                                                        \
    "deleted INTEGER NOT NULL, "                                                                   \
    "has_attachments INTEGER NOT NULL, "                                                           \
    "json BLOB, "                                                                                  \
    "UNIQUE (generation, doc_id, revid)"

// A revision row is written once: which revisions are leaves lives in `leaves`, so an update
// inserts its row and moves the document's leaf entry without touching the parent's page.
#define LEAVES_COLUMNS_SQL                                                                         \
    "doc_id INTEGER NOT NULL, "                                                                    \
    "sequence INTEGER NOT NULL, "                                                                  \
    "PRIMARY KEY (doc_id, sequence)"

const char* const kSchema =
    "CREATE TABLE info (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE docs ("
    "doc_id INTEGER PRIMARY KEY, "
    "docid TEXT NOT NULL UNIQUE, "
    "conflicted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX docs_conflicted ON docs(doc_id) WHERE conflicted;"
    "CREATE TABLE revs (" REVS_COLUMNS_SQL ");"
    "CREATE TABLE leaves (" LEAVES_COLUMNS_SQL ") WITHOUT ROWID;"
    "CREATE TABLE attachments ("
    "sequence INTEGER NOT NULL REFERENCES revs(sequence) ON DELETE CASCADE, "
    "name TEXT NOT NULL, "
    "digest TEXT NOT NULL, "
    "type TEXT NOT NULL, "
    "length INTEGER NOT NULL, "
    "revpos INTEGER NOT NULL, "
    "PRIMARY KEY (sequence, name)) WITHOUT ROWID;"
    "CREATE INDEX attachments_digest ON attachments(digest);"
    "CREATE TABLE blobs (digest TEXT PRIMARY KEY, content BLOB NOT NULL);"
    "CREATE TABLE localdocs (docid TEXT PRIMARY KEY, revid TEXT NOT NULL, json BLOB NOT NULL);";

// Older versions: 1 and 2 flagged leaves with a `current` column of the revision row (2 also
// indexed it); 3 kept them in `leaves` but indexed revisions by document and had both tables
// refer to `docs`. Both tables are rebuilt in the current form, keeping sequences, the
// AUTOINCREMENT high-water mark and the attachments that refer to the rows (foreign keys are off
// meanwhile).
const char* const kLeavesFromFlags =
    "CREATE TABLE leaves_rebuilt (" LEAVES_COLUMNS_SQL ") WITHOUT ROWID;"
    "INSERT INTO leaves_rebuilt (doc_id, sequence) SELECT doc_id, sequence FROM revs "
    "WHERE current=1;"
    "DROP INDEX IF EXISTS revs_leaves;";
const char* const kLeavesFromTable =
    "CREATE TABLE leaves_rebuilt (" LEAVES_COLUMNS_SQL ") WITHOUT ROWID;"
    "INSERT INTO leaves_rebuilt (doc_id, sequence) SELECT doc_id, sequence FROM leaves;"
    "DROP TABLE leaves;";
const char* const kRebuildRevs =
    "ALTER TABLE leaves_rebuilt RENAME TO leaves;"
    "CREATE TABLE revs_rebuilt (" REVS_COLUMNS_SQL ");"
    "INSERT INTO revs_rebuilt (sequence, doc_id, parent, generation, revid, deleted, "
    "has_attachments, json) SELECT sequence, doc_id, parent, generation, revid, deleted, "
    "has_attachments, json FROM revs;"
    "DELETE FROM sqlite_sequence WHERE name='revs_rebuilt';"
    "UPDATE sqlite_sequence SET name='revs_rebuilt' WHERE name='revs';"
    "DROP TABLE revs;"
    "ALTER TABLE revs_rebuilt RENAME TO revs;";

// Columns every revision query selects, in this order.
#define REV_COLUMNS                                                                                \
    "r.sequence, r.doc_id, d.docid, r.revid, r.parent, r.deleted, "                                \
    "EXISTS (SELECT 1 FROM leaves lf WHERE lf.doc_id=r.doc_id AND lf.sequence=r.sequence), "       \
    "r.has_attachments, r.json "

// The same for rows read through `leaves`, which are leaves by definition.
#define LEAF_COLUMNS                                                                               \
    "r.sequence, r.doc_id, d.docid, r.revid, r.parent, r.deleted, 1, r.has_attachments, r.json "
// The same without the body: NULL stays NULL, any body reads as an empty text (typeof reads
// only the row's header, never the body itself).
#define LEAF_HEAD_COLUMNS                                                                          \
    "r.sequence, r.doc_id, d.docid, r.revid, r.parent, r.deleted, 1, r.has_attachments, "          \
    "CASE typeof(r.json) WHEN 'null' THEN NULL ELSE '' END "

RevisionRow readRow(const Statement& s)
{
    RevisionRow row;
    row.sequence = s.int64(0);
    row.docKey = s.int64(1);
    row.docID = s.text(2);
    row.revID = RevisionID::parse(s.text(3));
    row.parentSequence = s.int64(4);
    row.deleted = s.boolean(5);
    row.isLeaf = s.boolean(6);
    row.hasAttachments = s.boolean(7);
    row.hasBody = !s.isNull(8);
    row.json = s.blob(8);
    return row;
}

// Leaves are few (one without a conflict): ranking them here spares SQLite the temporary b-tree
// an ORDER BY … LIMIT 1 would build for every lookup.
std::optional<RevisionRow> bestLeaf(Statement& s)
{
    std::optional<RevisionRow> best;
    while (s.step()) {
        RevisionRow row = readRow(s);
        if (!best || RevisionStore::winsOver(row, *best))
            best = std::move(row);
    }
    return best;
}

} // namespace

bool RevisionStore::winsOver(const RevisionRow& a, const RevisionRow& b)
{
    return winsOver(a.deleted, a.revID, b.deleted, b.revID);
}

bool RevisionStore::winsOver(bool aDeleted, const RevisionID& a, bool bDeleted,
                             const RevisionID& b)
{
    if (aDeleted != bDeleted)
        return !aDeleted;
    return RevisionID::isNewer(a, b);
}

QString AttachmentInfo::digestOf(const QByteArray& data)
{
    return QStringLiteral("sha1-") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toBase64());
}

bool checkAttachmentLength(const QString& name, qint64 length, QVError* error, sqlite3* connection)
{
    qint64 limit = kMaxAttachmentLength;
    // The content's row holds its digest too: a little of the engine's limit stays for that.
    if (connection)
        limit = std::min<qint64>(limit, qint64(sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, -1)) - 256);
    if (length <= limit)
        return true;
    return setError(error, kAttachmentTooLarge,
                    QStringLiteral("%1 is too large to store: it holds %L2 bytes, and an attachment "
                                   "can hold at most %L3.")
                        .arg(name)
                        .arg(length)
                        .arg(limit));
}

bool RevisionStore::initialize(QVError* error)
{
    Statement version = m_sql.prepare("PRAGMA user_version", error);
    if (!version.isValid() || !version.step())
        return m_sql.fail(error, QStringLiteral("Cannot read the schema version"));
    const qlonglong current = version.int64(0);
    version.reset();
    if (current == kSchemaVersion)
        return true;
    if (current > kSchemaVersion || current < 0)
        return setError(error, kForbidden,
                        QStringLiteral("The database has schema version %1; this version reads "
                                       "versions up to %2")
                            .arg(current)
                            .arg(kSchemaVersion));
    // Rebuilding `revs` drops and renames a table other tables refer to.
    const bool rebuild = current != 0;
    if (rebuild && !m_sql.exec("PRAGMA foreign_keys=OFF", error))
        return false;
    const auto restoreForeignKeys = [&] {
        return !rebuild || m_sql.exec("PRAGMA foreign_keys=ON");
    };
    if (!m_sql.beginTransaction(error)) {
        restoreForeignKeys();
        return false;
    }
    bool ok = rebuild ? m_sql.exec(current < 3 ? kLeavesFromFlags : kLeavesFromTable, error) &&
                            m_sql.exec(kRebuildRevs, error)
                      : m_sql.exec(kSchema, error);
    const QByteArray pragma = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
    ok = ok && m_sql.exec(pragma.constData(), error);
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::Id128); };
    ok = ok && (current != 0 || (setInfo(QStringLiteral("privateUUID"), uuid(), error) &&
                                 setInfo(QStringLiteral("publicUUID"), uuid(), error)));
    const bool ended = m_sql.endTransaction(ok, ok ? error : nullptr);
    if (!restoreForeignKeys() && ok && ended)
        return m_sql.fail(error, QStringLiteral("Cannot enable foreign keys"));
    return ended && ok;
}

bool RevisionStore::isValidDocumentID(const QString& docID)
{
    if (docID.isEmpty() || docID.size() > 1024)
        return false;
    if (docID.startsWith(QLatin1Char('_')) && !docID.startsWith(QLatin1String("_design/")))
        return false;
    for (QChar c : docID)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // The identifier is stored as UTF-8, which has no form for a lone surrogate.
    return !CanonicalJSON::hasUnpairedSurrogate(docID);
}

bool RevisionStore::checkReservedProperties(const QVariantMap& properties, QVError* error)
{
    static const QStringList known = {QStringLiteral("_id"), QStringLiteral("_rev"),
                                      QStringLiteral("_deleted"), QStringLiteral("_attachments")};
    // Keys starting with "_" sort together: the scan starts at the first of them.
    for (auto it = properties.lowerBound(QStringLiteral("_"));
         it != properties.constEnd() && it.key().startsWith(QLatin1Char('_')); ++it)
        if (!known.contains(it.key()))
            return setError(error, kBadRequest,
                            QStringLiteral("Unknown special property \"%1\"").arg(it.key()));
    const auto atts = properties.constFind(QStringLiteral("_attachments"));
    if (atts == properties.constEnd())
        return true;
    const auto isObject = [](const QVariant& v) {
        return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
    };
    if (!isObject(*atts))
        return setError(error, kBadRequest, QStringLiteral("\"_attachments\" is not an object"));
    const QVariantMap map = atts->toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!isObject(it.value()))
            return setError(error, kBadRequest,
                            QStringLiteral("Attachment %1 is not an object").arg(it.key()));
    return true;
}

std::optional<RevisionStore::DocKey> RevisionStore::findDoc(const QString& docID)
{
    Statement s = m_sql.prepare("SELECT doc_id, conflicted FROM docs WHERE docid=?");
    s.bind(1, docID);
    if (!s.step())
        return std::nullopt;
    return DocKey{s.int64(0), s.boolean(1)};
}

std::optional<RevisionRow> RevisionStore::winner(qlonglong docKey)
{
    Statement s =
        m_sql.prepare("SELECT " LEAF_COLUMNS "FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                      "JOIN docs d ON d.doc_id=r.doc_id WHERE l.doc_id=?");
    s.bind(1, docKey);
    return bestLeaf(s);
}

std::optional<RevisionRow> RevisionStore::winningRevision(const QString& docID,
                                                         qlonglong knownSequence,
                                                         const QByteArray& knownBody)
{
    if (knownBody.isNull()) {
        Statement s =
            m_sql.prepare("SELECT " LEAF_COLUMNS "FROM docs d JOIN leaves l ON l.doc_id=d.doc_id "
                          "JOIN revs r ON r.sequence=l.sequence WHERE d.docid=?");
        s.bind(1, docID);
        return bestLeaf(s);
    }
    // Bodies are left in the file while the leaves are ranked (a step would copy each one out
    // whole); the winner's is then the known one, or read on its own.
    Statement heads = m_sql.prepare(
        "SELECT " LEAF_HEAD_COLUMNS "FROM docs d JOIN leaves l ON l.doc_id=d.doc_id "
        "JOIN revs r ON r.sequence=l.sequence WHERE d.docid=?");
    heads.bind(1, docID);
    std::optional<RevisionRow> best = bestLeaf(heads);
    if (!best || !best->hasBody)
        return best;
    if (best->sequence == knownSequence) {
        best->json = knownBody;
        return best;
    }
    Statement body = m_sql.prepare("SELECT json FROM revs WHERE sequence=?");
    body.bind(1, best->sequence);
    if (!body.step())
        return std::nullopt;
    best->json = body.blob(0);
    return best;
}

std::optional<RevisionRow> RevisionStore::findRevision(qlonglong docKey, const RevisionID& revID)
{
    Statement s = m_sql.prepare("SELECT " REV_COLUMNS "FROM revs r JOIN docs d USING(doc_id) "
                                "WHERE r.generation=? AND r.doc_id=? AND r.revid=?");
    s.bind(1, revID.generation()).bind(2, docKey).bind(3, revID.toString());
    if (!s.step())
        return std::nullopt;
    return readRow(s);
}

std::optional<RevisionRow> RevisionStore::revision(const QString& docID, const RevisionID& revID)
{
    const auto doc = findDoc(docID);
    if (!doc || !revID.isValid())
        return std::nullopt;
    return findRevision(doc->key, revID);
}

QList<RevisionRow> RevisionStore::leaves(const QString& docID, bool includeDeleted)
{
    QList<RevisionRow> rows;
    Statement s =
        m_sql.prepare("SELECT " LEAF_COLUMNS "FROM docs d JOIN leaves l ON l.doc_id=d.doc_id "
                      "JOIN revs r ON r.sequence=l.sequence "
                      "WHERE d.docid=? AND (?2 OR r.deleted=0) "
                      "ORDER BY r.deleted, r.generation DESC, r.revid DESC");
    s.bind(1, docID).bind(2, includeDeleted);
    while (s.step())
        rows.append(readRow(s));
    return rows;
}

QStringList RevisionStore::history(qlonglong sequence)
{
    QStringList ids;
    Statement s = m_sql.prepare("SELECT parent, revid FROM revs WHERE sequence=?");
    while (sequence > 0) {
        s.bind(1, sequence);
        if (!s.step())
            break;
        ids.append(s.text(1));
        sequence = s.int64(0);
        s.reset();
    }
    return ids;
}

QList<AttachmentInfo> RevisionStore::attachments(qlonglong sequence)
{
    QList<AttachmentInfo> list;
    Statement s = m_sql.prepare("SELECT name, digest, type, length, revpos FROM attachments WHERE "
                                "sequence=? ORDER BY name");
    s.bind(1, sequence);
    while (s.step()) {
        AttachmentInfo a;
        a.name = s.text(0);
        a.digest = s.text(1);
        a.contentType = s.text(2);
        a.length = s.int64(3);
        a.revpos = s.int64(4);
        list.append(a);
    }
    return list;
}

std::optional<QByteArray> RevisionStore::blob(const QString& digest)
{
    Statement s = m_sql.prepare("SELECT content FROM blobs WHERE digest=?");
    s.bind(1, digest);
    if (!s.step())
        return std::nullopt;
    return s.blob(0);
}

bool RevisionStore::hasBlob(const QString& digest)
{
    Statement s = m_sql.prepare("SELECT 1 FROM blobs WHERE digest=?");
    s.bind(1, digest);
    return s.step();
}

QList<ChangeRow> RevisionStore::changesSince(qlonglong since, int limit, bool winningOnly)
{
    QList<ChangeRow> changes;
    Statement s =
        m_sql.prepare("SELECT r.sequence, d.docid, r.revid, r.deleted, d.conflicted, r.doc_id "
                      "FROM revs r JOIN docs d USING(doc_id) "
                      "WHERE r.sequence>? AND EXISTS (SELECT 1 FROM leaves l WHERE "
                      "l.doc_id=r.doc_id AND l.sequence=r.sequence) ORDER BY r.sequence LIMIT ?");
    s.bind(1, since).bind(2, qlonglong(limit > 0 ? limit : -1));
    QList<qlonglong> docKeys;
    while (s.step()) {
        ChangeRow c;
        c.sequence = s.int64(0);
        c.docID = s.text(1);
        c.revID = RevisionID::parse(s.text(2));
        c.deleted = s.boolean(3);
        c.inConflict = s.boolean(4);
        changes.append(c);
        docKeys.append(s.int64(5));
    }
    s.reset();
    if (!winningOnly)
        return changes;
    // A live leaf of a document without conflicts is its winner; anything else is checked.
    QList<ChangeRow> winners;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const ChangeRow& c = changes[i];
        if (!c.inConflict && !c.deleted) {
            winners.append(c);
            continue;
        }
        const auto w = winner(docKeys[i]);
        if (w && w->sequence == c.sequence)
            winners.append(c);
    }
    return winners;
}

qlonglong RevisionStore::lastSequence()
{
    Statement s = m_sql.prepare("SELECT seq FROM sqlite_sequence WHERE name='revs'");
    return s.step() ? s.int64(0) : 0;
}

QList<RevisionRow> RevisionStore::allDocuments(bool includeDeleted, bool onlyConflicts, int limit,
                                               int skip)
{
    QList<RevisionRow> rows;
    // The partial index on conflicted documents keeps the conflicts listing from scanning. The
    // "+" keeps the planner from walking every document through the identifier index to save
    // sorting the few conflicted ones.
    Statement s =
        onlyConflicts ? m_sql.prepare("SELECT doc_id FROM docs WHERE conflicted ORDER BY +docid "
                                      "LIMIT ? OFFSET ?")
        : includeDeleted
            ? m_sql.prepare("SELECT doc_id FROM docs ORDER BY docid LIMIT ? OFFSET ?")
            : m_sql.prepare("SELECT doc_id FROM docs d WHERE EXISTS (SELECT 1 FROM leaves l "
                            "JOIN revs r ON r.sequence=l.sequence "
                            "WHERE l.doc_id=d.doc_id AND r.deleted=0) "
                            "ORDER BY docid LIMIT ? OFFSET ?");
    s.bind(1, qlonglong(limit > 0 ? limit : -1)).bind(2, qlonglong(skip));
    QList<qlonglong> keys;
    while (s.step())
        keys.append(s.int64(0));
    s.reset();
    for (qlonglong key : keys) {
        auto w = winner(key);
        if (w && (includeDeleted || !w->deleted))
            rows.append(std::move(*w));
    }
    return rows;
}

qlonglong RevisionStore::documentCount(bool includeDeleted)
{
    Statement s = includeDeleted ? m_sql.prepare("SELECT count(*) FROM docs")
                                 : m_sql.prepare("SELECT count(DISTINCT l.doc_id) FROM leaves l "
                                                 "JOIN revs r ON r.sequence=l.sequence "
                                                 "WHERE r.deleted=0");
    return s.step() ? s.int64(0) : 0;
}

QString RevisionStore::info(const QString& key)
{
    Statement s = m_sql.prepare("SELECT value FROM info WHERE key=?");
    s.bind(1, key);
    return s.step() ? s.text(0) : QString();
}

bool RevisionStore::setInfo(const QString& key, const QString& value, QVError* error)
{
    Statement s = m_sql.prepare("INSERT OR REPLACE INTO info (key, value) VALUES (?, ?)", error);
    if (!s.isValid())
        return false;
    s.bind(1, key).bind(2, value);
    return s.exec() || m_sql.fail(error, QStringLiteral("Cannot write database information"));
}

} // namespace docstore
