#include "docstore/View.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Collation.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/RankCheckpoints.h"
#include "docstore/RevisionStore.h"
#include "docstore/ViewRegistry.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace docstore {

namespace {

enum RowKind
{
    kPlainRow = 0,
    kFullTextRow = 1,
    kGeoRow = 2,
};

struct EmittedRow
{
    QVariant key;
    QVariant value;
};

QVariantMap geoKeyJSON(const GeoPointKey& p)
{
    return {{QStringLiteral("type"), QStringLiteral("Point")},
            {QStringLiteral("coordinates"), QVariantList{p.x, p.y}}};
}

} // namespace

bool View::updateIndex(QVError* error)
{
    return bringUpToDate(error, false);
}

bool View::updateIndexReadingFirst(QVError* error)
{
    return bringUpToDate(error, true);
}

bool View::bringUpToDate(QVError* error, bool readFirst)
{
    auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (isDeleted())
        return setError(error, kNotFound, QStringLiteral("The view %1 was deleted").arg(m_name));
    if (!m_map)
        return setError(error, kBadRequest,
                        QStringLiteral("The view %1 has no map function").arg(m_name));
    if (!db->viewRegistry().ensureSchema(error))
        return false;
    const bool withSource = m_source && !m_source->isDeleted() && m_source->hasMapFunction() &&
                            m_source->documentType() == m_documentType;
    // Searches and lists ask again and again of a file nobody wrote to since: that answer
    // comes from memory. Inside a transaction the file's state is not yet settled.
    const bool remembers = !db->isInTransaction();
    std::optional<Database::ChangeToken> before;
    if (remembers)
        before = db->changeToken();
    const auto knownCurrent = [&](const Database::ChangeToken& token) {
        KnownCurrent known;
        known.ownChanges = token.ownChanges;
        known.undoneWrites = token.undoneWrites;
        known.dataVersion = token.dataVersion;
        known.viewKey = m_viewKey;
        known.version = m_version;
        known.source = withSource ? m_source.get() : nullptr;
        if (withSource)
            known.sourceVersion = m_source->m_version;
        return known;
    };
    if (before && m_knownCurrent && m_viewKey != 0) {
        const KnownCurrent now = knownCurrent(*before);
        const KnownCurrent& kept = *m_knownCurrent;
        if (kept.ownChanges == now.ownChanges && kept.undoneWrites == now.undoneWrites &&
            kept.dataVersion == now.dataVersion && kept.viewKey == now.viewKey &&
            kept.version == now.version && kept.source == now.source &&
            kept.sourceVersion == now.sourceVersion)
            return true;
    }
    m_knownCurrent.reset();
    // Most queries find the index current: answer that without taking the write lock.
    const qlonglong last = db->lastSequenceNumber();
    if (indexIsCurrent(*db, last) && (!withSource || m_source->indexIsCurrent(*db, last))) {
        if (before && m_viewKey != 0)
            m_knownCurrent = knownCurrent(*before);
        return true;
    }
    // The companion first: a build from scratch below reads its rows.
    SharedBody shared;
    const auto update = [&] {
        return (!withSource || m_source->mapChangedDocuments(*db, error, &shared)) &&
               mapChangedDocuments(*db, error, &shared);
    };
    const bool ok = readFirst ? db->inTransactionReadingFirst(update, error) : db->inTransaction(update, error);
    // The state after the update's own writes, read only when nothing else wrote meanwhile
    // (the update runs on this connection, so another connection's commit shows as a change).
    if (ok && before) {
        const auto after = db->changeToken();
        if (after && after->dataVersion == before->dataVersion &&
            after->undoneWrites == before->undoneWrites && m_viewKey != 0)
            m_knownCurrent = knownCurrent(*after);
    }
    return ok;
}

std::optional<QStringList> View::documentIDsWithRows(const RowsTest& emitsRows,
                                                     const QStringList& testedKeyPaths, QVError* error,
                                                     const KnownProperties& known)
{
    auto db = database();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return std::nullopt;
    }
    if (isDeleted()) {
        setError(error, kNotFound, QStringLiteral("The view %1 was deleted").arg(m_name));
        return std::nullopt;
    }
    if (!m_map) {
        setError(error, kBadRequest, QStringLiteral("The view %1 has no map function").arg(m_name));
        return std::nullopt;
    }
    if (!db->viewRegistry().ensureSchema(error))
        return std::nullopt;
    SQLiteConnection& sql = db->sql();
    const auto indexedSince = [&]() -> qlonglong {
        Statement s = sql.prepare("SELECT view_id, lastsequence, version FROM views WHERE name=?");
        s.bind(1, m_name);
        if (!s.step() || s.text(2) != m_version)
            return 0;
        m_viewKey = s.int64(0);
        return s.int64(1);
    };
    // A test is given only what it reads; the map function what it always gets.
    CanonicalJSON::KeySelection selection = m_selection;
    if (emitsRows && !testedKeyPaths.isEmpty())
        selection = CanonicalJSON::KeySelection(QStringList(testedKeyPaths) << QStringLiteral("type"));
    QStringList ids;
    // One transaction: the rows read and the changes looked at cover the same moment.
    const bool read = db->inTransaction(
        [&] {
            // Without rows of this version (none yet, or another version's) every document
            // counts as changed.
            const qlonglong since = indexedSince();
            QSet<QString> seen;
            if (since > 0) {
                Statement rows = sql.prepare("SELECT docid FROM maps WHERE view_id=? AND doc_id NOT IN "
                                             "(SELECT doc_id FROM revs WHERE sequence>?) ORDER BY key, docid",
                                             error);
                if (!rows.isValid())
                    return false;
                rows.bind(1, m_viewKey).bind(2, since);
                while (rows.step()) {
                    QString id = rows.text(0);
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        ids.append(std::move(id));
                    }
                }
                if (rows.lastResult() != SQLITE_DONE)
                    return sql.fail(error, QStringLiteral("Cannot read the rows of %1").arg(m_name));
            }

            // Each changed document's current revision, picked among its leaves by the store's
            // rule, as the index update would map it. When memory may know the winners'
            // properties, the bodies are not read with the leaves (typeof() does not load a
            // body); each winner's body is read by its sequence only when memory does not know.
            const bool deferred = known && emitsRows && !m_storedTextFilter;
            Statement docs =
                deferred
                    ? (since == 0 ? sql.prepare("SELECT r.doc_id, r.revid, r.deleted, typeof(r.json), d.docid, "
                                                "r.sequence FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                                                "JOIN docs d ON d.doc_id=l.doc_id ORDER BY l.doc_id",
                                                error)
                                  : sql.prepare("SELECT r.doc_id, r.revid, r.deleted, typeof(r.json), d.docid, "
                                                "r.sequence FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                                                "JOIN docs d ON d.doc_id=l.doc_id "
                                                "WHERE l.doc_id IN (SELECT doc_id FROM revs WHERE sequence>?) "
                                                "ORDER BY l.doc_id",
                                                error))
                : since == 0 ? sql.prepare("SELECT r.doc_id, r.revid, r.deleted, r.json, d.docid "
                                           "FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                                           "JOIN docs d ON d.doc_id=l.doc_id ORDER BY l.doc_id",
                                           error)
                             : sql.prepare("SELECT r.doc_id, r.revid, r.deleted, r.json, d.docid "
                                           "FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                                           "JOIN docs d ON d.doc_id=l.doc_id "
                                           "WHERE l.doc_id IN (SELECT doc_id FROM revs WHERE sequence>?) "
                                           "ORDER BY l.doc_id",
                                           error);
            if (!docs.isValid())
                return false;
            if (since > 0)
                docs.bind(1, since);
            Statement body;
            if (deferred) {
                body = sql.prepare("SELECT json FROM revs WHERE sequence=?", error);
                if (!body.isValid())
                    return false;
            }
            // Each leaf is tested while its row is current, so no body is copied out of the
            // statement; the winner's answer is the one kept (most documents have one leaf).
            struct Current
            {
                qlonglong docKey = 0;
                QString revisionID;
                bool deleted = false;
                bool rows = false;
                QString docID;
                // Deferred: the body to test, read later by its sequence.
                qlonglong sequence = 0;
                bool hasBody = false;
            };
            const auto wins = [](const Current& a, const Current& b) {
                return RevisionStore::winsOver(a.deleted, RevisionID::parse(a.revisionID), b.deleted,
                                               RevisionID::parse(b.revisionID));
            };
            bool emitted = false;
            const EmitFunction noteRow = [&emitted](const QVariant&, const QVariant&) { emitted = true; };
            const QString typeKey = QStringLiteral("type");
            const QVariant documentType(m_documentType);
            // A test given the key paths it reads sees only those (and "type"): the identifier
            // and revision go in only when the map function is the test or a test asks for them.
            const bool withIdentity = !emitsRows || testedKeyPaths.isEmpty() ||
                                      testedKeyPaths.contains(QStringLiteral("_id")) ||
                                      testedKeyPaths.contains(QStringLiteral("_rev"));
            const auto test = [&](const Current& doc, const QByteArray& json) -> bool {
                if (passesOver(json))
                    return false;
                QVariantMap properties = CanonicalJSON::decodeMap(json, selection);
                if (!m_documentType.isEmpty() && properties.value(typeKey) != documentType)
                    return false;
                if (withIdentity) {
                    properties.insert(QStringLiteral("_id"), doc.docID);
                    properties.insert(QStringLiteral("_rev"), doc.revisionID);
                }
                if (emitsRows)
                    return emitsRows(properties);
                emitted = false;
                m_map(properties, noteRow);
                return emitted;
            };
            // The same test given properties known from memory: the raw-text checks are left
            // out, as the type check on the properties answers what the type's needle does.
            const auto testKnown = [&](const Current& doc, QVariantMap properties) -> bool {
                if (!m_documentType.isEmpty() && properties.value(typeKey) != documentType)
                    return false;
                if (withIdentity) {
                    properties.insert(QStringLiteral("_id"), doc.docID);
                    properties.insert(QStringLiteral("_rev"), doc.revisionID);
                }
                return emitsRows(properties);
            };
            bool bodyFailed = false;
            const auto testDeferred = [&](const Current& doc) -> bool {
                if (auto properties = known(doc.docID, doc.revisionID))
                    return testKnown(doc, std::move(*properties));
                body.reset();
                body.bind(1, doc.sequence);
                if (!body.step()) {
                    bodyFailed = true;
                    return false;
                }
                const QByteArrayView stored = body.blobView(0);
                return stored.data() && test(doc, QByteArray::fromRawData(stored.data(), stored.size()));
            };
            // A changed document has no stored row read above, and comes by once. Gathered in
            // small blocks and added at the end in one step: growing one array of thousands of
            // identifiers moves it to fresh memory again and again, which cost more than reading
            // them.
            std::deque<QString> changed;
            const auto keep = [&](Current& doc) {
                if (deferred && doc.hasBody && !doc.deleted)
                    doc.rows = testDeferred(doc);
                if (doc.rows && !doc.deleted)
                    changed.push_back(std::move(doc.docID));
            };
            std::optional<Current> winner;
            while (docs.step()) {
                Current doc;
                doc.docKey = docs.int64(0);
                doc.revisionID = docs.text(1);
                doc.deleted = docs.boolean(2);
                if (winner && winner->docKey == doc.docKey) {
                    if (!wins(doc, *winner))
                        continue;
                } else if (winner) {
                    keep(*winner);
                }
                if (deferred) {
                    // The test waits until the winner is known.
                    doc.hasBody = !doc.deleted && docs.blobView(3) != QByteArrayView("null");
                    if (doc.hasBody) {
                        doc.docID = docs.text(4);
                        doc.sequence = docs.int64(5);
                    }
                } else if (!docs.isNull(3) && !doc.deleted) {
                    const QByteArrayView stored = docs.blobView(3);
                    doc.docID = docs.text(4);
                    // Valid only until the next step, which is all the test needs. An empty body
                    // (no data) has no rows.
                    doc.rows = stored.data() &&
                               test(doc, QByteArray::fromRawData(stored.data(), stored.size()));
                }
                winner = std::move(doc);
            }
            if (docs.lastResult() != SQLITE_DONE)
                return sql.fail(error, QStringLiteral("Cannot read the changes for %1").arg(m_name));
            if (winner)
                keep(*winner);
            if (bodyFailed)
                return sql.fail(error, QStringLiteral("Cannot read the changes for %1").arg(m_name));
            ids.reserve(ids.size() + qsizetype(changed.size()));
            for (QString& id : changed)
                ids.append(std::move(id));
            return true;
        },
        error);
    if (!read)
        return std::nullopt;
    return ids;
}

bool View::passesOver(const QByteArray& json) const
{
    return (!m_typeNeedle.isEmpty() && !json.contains(m_typeNeedle)) ||
           (m_storedTextFilter && !m_storedTextFilter(json));
}

bool View::readBody(Database& db, qlonglong sequence, QByteArray& json, bool& passedOver,
                    SharedBody* shared, BodyReader& reader, QVError* error) const
{
    SQLiteConnection& sql = db.sql();
    passedOver = false;
    json = QByteArray();
    BlobCursor& blob = reader.blob;
    if (!blob.moveTo(sequence))
        return sql.fail(error, QStringLiteral("Cannot read the changes for %1").arg(m_name));
    const int size = blob.size();
    bool ok = true;
    if (size > kLargeBody && !m_typeNeedle.isEmpty()) {
        // Members are stored in name order, so "type" comes early in a document whose large
        // part is its values; a start that does not settle the type reads the whole body.
        QByteArray start(kLargeBodyStart, Qt::Uninitialized);
        ok = blob.read(start.data(), int(start.size()));
        if (ok) {
            CanonicalJSON::RawValue type;
            CanonicalJSON::rawMembersAt(start, {}, {QByteArrayLiteral("type")}, &type);
            passedOver = type.status == CanonicalJSON::RawValue::Found &&
                         type.text != QByteArrayView(m_typeNeedle).sliced(7);
        }
    }
    const QByteArray written = ok && !passedOver && size > kLargeBody ? db.writtenBody(sequence) : QByteArray();
    if (written.size() == size && size > 0) {
        json = written;
    } else if (ok && !passedOver && shared && shared->sequence == sequence &&
               shared->json.size() == size) {
        json = shared->json;
    } else if (ok && !passedOver) {
        // A short body is tested in a buffer kept from row to row and copied out only when
        // the view maps it: most bodies a small view meets are of other types.
        QByteArray& into = size > kLargeBody ? json : reader.buffer;
        if (size > kLargeBody || into.size() < size)
            into.resize(size);
        ok = blob.read(into.data(), size);
        if (ok && size <= kLargeBody) {
            const QByteArray read = QByteArray::fromRawData(into.constData(), size);
            passedOver = passesOver(read);
            if (!passedOver)
                json = QByteArray(into.constData(), size);
            return true;
        }
        if (ok && shared && size > kLargeBody) {
            shared->sequence = sequence;
            shared->json = json;
        }
    }
    if (!ok) {
        blob.close();
        return sql.fail(error, QStringLiteral("Cannot read the changes for %1").arg(m_name));
    }
    if (!passedOver && passesOver(json))
        passedOver = true;
    if (passedOver)
        json = QByteArray();
    return true;
}

bool View::indexIsCurrent(Database& db, qlonglong sequence) const
{
    Statement s = db.sql().prepare("SELECT lastsequence, version FROM views WHERE view_id=?");
    s.bind(1, m_viewKey);
    return s.step() && s.text(1) == m_version && s.int64(0) >= sequence;
}

// Runs inside the write transaction, so the feed cannot move while it is read and the index
// and its recorded sequence are committed together.
bool View::mapChangedDocuments(Database& db, QVError* error, SharedBody* shared)
{
    SQLiteConnection& sql = db.sql();
    qlonglong since = 0;
    QString storedVersion;
    bool found = false;
    // The view's row count, kept in step with every row removed and added here.
    std::optional<qlonglong> totalRows = 0;
    {
        Statement s = sql.prepare(
            "SELECT view_id, lastsequence, version, total_rows FROM views WHERE name=?");
        s.bind(1, m_name);
        if (s.step()) {
            found = true;
            m_viewKey = s.int64(0);
            since = s.int64(1);
            storedVersion = s.text(2);
            totalRows = s.isNull(3) ? std::nullopt : std::optional<qlonglong>(s.int64(3));
        }
    }
    if (!found) {
        // Its creation was rolled back, or another connection deleted it: define it again.
        Statement insert = sql.prepare("INSERT INTO views (name) VALUES (?)");
        insert.bind(1, m_name);
        if (!insert.exec())
            return sql.fail(error, QStringLiteral("Cannot create the view %1").arg(m_name));
        m_viewKey = sql.lastInsertRowID();
    }
    if (storedVersion != m_version) {
        // Emptied only when it holds rows: a statement that writes takes the file's write
        // lock, and a build from scratch that writes nothing before its rows are known maps
        // its documents without holding it (another connection's writes go on meanwhile).
        Statement held = sql.prepare("SELECT 1 FROM maps WHERE view_id=? LIMIT 1");
        held.bind(1, m_viewKey);
        if (held.step()) {
            Statement clear = sql.prepare("DELETE FROM maps WHERE view_id=?");
            clear.bind(1, m_viewKey);
            if (!clear.exec())
                return sql.fail(error, QStringLiteral("Cannot empty the view %1").arg(m_name));
        }
        since = 0;
        totalRows = 0;
    }
    const qlonglong last = db.lastSequenceNumber();
    // The rank checkpoints hear of every row changed here; a build from scratch (or ones that
    // no longer match the file) drops them instead.
    RankCheckpoints* ranks = nullptr;
    if (m_rankCheckpoints) {
        if (since > 0 && m_rankCheckpoints->follows(db, m_viewKey, totalRows))
            ranks = m_rankCheckpoints.get();
        else
            m_rankCheckpoints->drop();
    }

    // The current revisions (leaves) of each changed document, read in the leaves' own key
    // order; the winner of each document is picked below as its leaves go by, so nothing is
    // sorted and no body is copied into a sorter. The document's identifier is read only for
    // documents that reach the map function.
    // Each body is read through the blob interface rather than with its row: a body longer
    // than kLargeBody (a record holding a text of hundreds of megabytes) is then read by the
    // views of its own type only, its type learnt from its start. Read with its row it would
    // be loaded whole for every view, also from scratch, when a store opened without its
    // indexes builds its small ones (forms, pick lists) as the window opens. (SQLite loads a
    // text in full even to tell its length.)
    Statement docs =
        since == 0 ? sql.prepare("SELECT r.doc_id, r.sequence, r.revid, r.deleted, typeof(r.json) "
                                 "FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                                 "ORDER BY l.doc_id",
                                 error)
                   : sql.prepare("SELECT r.doc_id, r.sequence, r.revid, r.deleted, typeof(r.json) "
                                 "FROM leaves l JOIN revs r ON r.sequence=l.sequence "
                                 "WHERE l.doc_id IN (SELECT doc_id FROM revs WHERE sequence>?) "
                                 "ORDER BY l.doc_id",
                                 error);
    Statement docName = sql.prepare("SELECT docid FROM docs WHERE doc_id=?", error);
    Statement forget = sql.prepare("DELETE FROM maps WHERE doc_id=? AND view_id=?", error);
    Statement storedRows = sql.prepare("SELECT kind, key, key_json, value FROM maps "
                                       "WHERE doc_id=? AND view_id=? ORDER BY rowid",
                                       error);
    Statement touch = sql.prepare("UPDATE maps SET sequence=? WHERE doc_id=? AND view_id=?", error);
    Statement insert = sql.prepare("INSERT INTO maps (view_id, doc_id, docid, sequence, kind, "
                                   "key, key_json, value) VALUES (?,?,?,?,?,?,?,?)",
                                   error);
    Statement insertText =
        sql.prepare("INSERT INTO maps_fulltext (docid, content) VALUES (?,?)", error);
    // Statement binds no doubles: coordinates travel as shortest exact text.
    Statement insertPoint = sql.prepare("INSERT INTO maps_geo VALUES (?1, CAST(?2 AS REAL), "
                                        "CAST(?2 AS REAL), CAST(?3 AS REAL), CAST(?3 AS REAL))",
                                        error);
    if (!docs.isValid() || !docName.isValid() || !forget.isValid() || !storedRows.isValid() ||
        !touch.isValid() || !insert.isValid() ||
        !insertText.isValid() || !insertPoint.isValid())
        return false;
    if (since > 0)
        docs.bind(1, since);
    BodyReader bodies(sql);

    std::vector<EmittedRow> emitted;
    const EmitFunction emitRow = [&emitted](const QVariant& key, const QVariant& value) {
        emitted.push_back({key, value});
    };
    const int fullTextType = qMetaTypeId<FullTextKey>();
    const int geoType = qMetaTypeId<GeoPointKey>();
    const int orderedType = qMetaTypeId<OrderedKey>();
    const QString idKey = QStringLiteral("_id");
    const QString revKey = QStringLiteral("_rev");
    const QString typeKey = QStringLiteral("type");
    QByteArray keyBytes;

    struct Leaf
    {
        qlonglong docKey = 0;
        qlonglong sequence = 0;
        QString revisionID;
        bool deleted = false;
        bool hasBody = false;
        // Set when the stored text alone shows the map emits nothing for it: its body is then
        // neither copied nor decoded.
        bool passedOver = false;
        QByteArray json;
    };

    // The store's own rule picks the winner among a conflicted document's leaves.
    const auto wins = [](const Leaf& a, const Leaf& b) {
        return RevisionStore::winsOver(a.deleted, RevisionID::parse(a.revisionID), b.deleted,
                                       RevisionID::parse(b.revisionID));
    };
    // A changed document's rows as the map emits them now, encoded as they are stored.
    struct EncodedRow
    {
        int kind = kPlainRow;
        QByteArray key;
        QByteArray keyText;
        QByteArray valueText;
        bool hasValue = false;
        size_t emittedIndex = 0;
    };
    std::vector<EncodedRow> encoded;
    const auto insertRow = [&](qlonglong docKey, const QString& docID, qlonglong sequence,
                               int kind, const QByteArray& key, const QByteArray& keyText,
                               const QByteArray* valueText) -> bool {
        insert.bind(1, m_viewKey).bind(2, docKey).bind(3, docID).bind(4, sequence);
        insert.bind(5, kind).bindBlob(6, key).bindBlob(7, keyText);
        if (valueText)
            insert.bindBlob(8, *valueText);
        else
            insert.bindNull(8);
        if (!insert.exec())
            return sql.fail(error, QStringLiteral("Cannot update the view %1").arg(m_name));
        if (ranks)
            ranks->rowAdded(key, docID.toUtf8());
        if (totalRows)
            ++*totalRows;
        return true;
    };
    // A view built from scratch with few enough rows to hold (a saved search's hits, a small
    // form's records) is written in key order once all its rows are known: its table rows
    // then sit in the order lists read them, so the first page read after a launch, when the
    // page cache is empty, reads a few consecutive pages instead of one page per row. A
    // larger build writes its rows as they come (the held ones first, in the same order).
    struct HeldRow
    {
        QByteArray key;
        qlonglong docKey = 0;
        QString docID;
        qlonglong sequence = 0;
        QByteArray keyText;
        QByteArray valueText;
        bool hasValue = false;
    };
    constexpr size_t kKeyOrderedBuildRows = 65536;
    std::vector<HeldRow> heldRows;
    bool holdingRows = since == 0;
    const auto writeHeldRows = [&](bool keyOrder) -> bool {
        if (keyOrder)
            // Stable: a document's rows of one key stay in the order it emitted them.
            std::stable_sort(heldRows.begin(), heldRows.end(),
                             [](const HeldRow& a, const HeldRow& b) {
                                 const int order = a.key.compare(b.key);
                                 return order != 0 ? order < 0 : a.docID < b.docID;
                             });
        for (const HeldRow& row : heldRows)
            if (!insertRow(row.docKey, row.docID, row.sequence, kPlainRow, row.key, row.keyText,
                           row.hasValue ? &row.valueText : nullptr))
                return false;
        heldRows = {};
        return true;
    };
    const auto sameBytes = [](QByteArrayView stored, const QByteArray& bytes) {
        return stored.size() == bytes.size() &&
               (bytes.isEmpty() || std::memcmp(stored.data(), bytes.constData(), size_t(bytes.size())) == 0);
    };
    // True when the rows stored for the document are the plain rows just emitted, in order.
    // Most changes to a document (a recomputed value the view does not show) leave its rows as
    // they were: those keep their index entries and only learn the new sequence.
    const auto storedRowsMatch = [&](qlonglong docKey) {
        storedRows.bind(1, docKey).bind(2, m_viewKey);
        size_t matched = 0;
        bool same = true;
        while (storedRows.step()) {
            if (matched >= encoded.size()) {
                same = false;
                break;
            }
            const EncodedRow& row = encoded[matched++];
            if (row.kind != kPlainRow || storedRows.int64(0) != kPlainRow ||
                !sameBytes(storedRows.blobView(1), row.key) || !sameBytes(storedRows.blobView(2), row.keyText) ||
                storedRows.isNull(3) == row.hasValue ||
                (row.hasValue && !sameBytes(storedRows.blobView(3), row.valueText))) {
                same = false;
                break;
            }
        }
        if (same && storedRows.lastResult() != SQLITE_DONE)
            same = false;
        storedRows.reset();
        return same && matched == encoded.size();
    };
    Statement forgotten;
    if (ranks) {
        forgotten = sql.prepare("SELECT key, docid FROM maps WHERE doc_id=? AND view_id=?", error);
        if (!forgotten.isValid())
            return false;
    }
    const auto forgetDocument = [&](qlonglong docKey) -> bool {
        if (ranks) {
            forgotten.bind(1, docKey).bind(2, m_viewKey);
            while (forgotten.step())
                ranks->rowRemoved(forgotten.blob(0), forgotten.blob(1));
            if (forgotten.lastResult() != SQLITE_DONE)
                return sql.fail(error, QStringLiteral("Cannot update the view %1").arg(m_name));
            forgotten.reset();
        }
        forget.bind(1, docKey).bind(2, m_viewKey);
        if (!forget.exec())
            return sql.fail(error, QStringLiteral("Cannot update the view %1").arg(m_name));
        if (totalRows)
            *totalRows -= sql.changes();
        return true;
    };
    // Maps one document's properties and writes its rows.
    std::function<bool(qlonglong, const QString&, qlonglong, const QVariantMap&)> mapDocument;
    const auto indexDocument = [&](const Leaf& leaf) -> bool {
        const qlonglong docKey = leaf.docKey;
        // A document the view no longer maps loses its rows (a build from scratch has none).
        if (leaf.deleted || !leaf.hasBody || leaf.passedOver)
            return since == 0 || forgetDocument(docKey);
        const QByteArray& json = leaf.json;
        QVariantMap properties = CanonicalJSON::decodeMap(json, m_selection);
        if (!m_documentType.isEmpty() && properties.value(typeKey) != QVariant(m_documentType))
            return since == 0 || forgetDocument(docKey);
        docName.bind(1, docKey);
        const bool named = docName.step();
        const QString docID = named ? docName.text(0) : QString();
        docName.reset();
        if (!named)
            return sql.fail(error, QStringLiteral("Cannot read the documents for %1").arg(m_name));
        properties.insert(idKey, docID);
        properties.insert(revKey, leaf.revisionID);
        return mapDocument(docKey, docID, leaf.sequence, properties);
    };
    mapDocument = [&](qlonglong docKey, const QString& docID, qlonglong sequence,
                      const QVariantMap& properties) -> bool {
        emitted.clear();
        ++m_mapCalls;
        m_map(properties, emitRow);

        encoded.clear();
        for (size_t i = 0; i < emitted.size(); ++i) {
            const EmittedRow& row = emitted[i];
            int kind = kPlainRow;
            QVariant keyJSON = row.key;
            const bool ordered = row.key.typeId() == orderedType;
            if (ordered) {
                keyJSON = row.key.value<OrderedKey>().key;
            } else if (row.key.typeId() == fullTextType) {
                kind = kFullTextRow;
                keyJSON = QVariant::fromValue(nullptr);
            } else if (row.key.typeId() == geoType) {
                kind = kGeoRow;
                keyJSON = geoKeyJSON(row.key.value<GeoPointKey>());
            }
            bool keyOK = false;
            QByteArray keyText = CanonicalJSON::encode(keyJSON, &keyOK);
            bool valueOK = true;
            QByteArray valueText =
                row.value.isValid() ? CanonicalJSON::encode(row.value, &valueOK) : QByteArray();
            if (!keyOK || !valueOK) {
                qWarning() << "docstore: the map function of view" << m_name
                           << "emitted a key or value that is not JSON for" << docID;
                continue;
            }
            keyBytes.clear();
            if (ordered && !row.key.value<OrderedKey>().order.isEmpty())
                keyBytes = row.key.value<OrderedKey>().order;
            else
                Collation::appendKey(keyBytes, keyJSON);
            encoded.push_back({kind, keyBytes, std::move(keyText), std::move(valueText), row.value.isValid(), i});
        }

        if (since > 0) {
            if (storedRowsMatch(docKey)) {
                // Rows read with their document's body join on the sequence: it must follow.
                touch.bind(1, sequence).bind(2, docKey).bind(3, m_viewKey);
                if (!touch.exec())
                    return sql.fail(error, QStringLiteral("Cannot update the view %1").arg(m_name));
                return true;
            }
            if (!forgetDocument(docKey))
                return false;
        }

        // Rows go in as their documents come, in the documents' own order, also when the
        // index is built from scratch: the index by document then grows at its end, and the
        // key index gains runs of rows at the few places where equal keys meet (a field of
        // repeated values). Rows sorted by key in batches were slower at every size measured:
        // each batch reached across the whole key index and the document index alike. Only a
        // build from scratch small enough to be held whole is written in key order (below).
        for (EncodedRow& row : encoded) {
            if (holdingRows && row.kind == kPlainRow) {
                heldRows.push_back({std::move(row.key), docKey, docID, sequence,
                                    std::move(row.keyText), std::move(row.valueText),
                                    row.hasValue});
                if (heldRows.size() > kKeyOrderedBuildRows) {
                    // Too many to hold: this build keeps the documents' order throughout.
                    holdingRows = false;
                    if (!writeHeldRows(false))
                        return false;
                }
                continue;
            }
            if (!insertRow(docKey, docID, sequence, row.kind, row.key, row.keyText,
                           row.hasValue ? &row.valueText : nullptr))
                return false;
            const qlonglong rowID = sql.lastInsertRowID();
            const QVariant& key = emitted[row.emittedIndex].key;
            bool ok = true;
            if (row.kind == kFullTextRow) {
                insertText.bind(1, rowID).bind(2, key.value<FullTextKey>().text);
                ok = insertText.exec();
            } else if (row.kind == kGeoRow) {
                const GeoPointKey p = key.value<GeoPointKey>();
                insertPoint.bind(1, rowID)
                    .bindText(2, ViewRegistry::realText(p.x))
                    .bindText(3, ViewRegistry::realText(p.y));
                ok = insertPoint.exec();
            }
            if (!ok)
                return sql.fail(error, QStringLiteral("Cannot update the view %1").arg(m_name));
        }
        return true;
    };

    // A build from scratch over a current companion reads its rows, one per document of the
    // type, rather than the documents' bodies.
    const bool fromSource = since == 0 && m_source && m_sourceDocument && !m_source->isDeleted() &&
                            m_source->documentType() == m_documentType &&
                            m_source->indexIsCurrent(db, last);
    if (fromSource) {
        // The companion's rows, read in runs of consecutive rowids rather than looked up one by
        // one in key order: a companion is written in one pass when it is built, so nearly all
        // of its rows lie in one run, and its pages are read once each, in turn, with no walk
        // of the rows' index beside them. The runs come from the index's entries alone (it
        // holds each row's rowid), and a run holds only the companion's rows, so no other
        // view's row is read. The same rows reach the map; only the order in which documents
        // come differs, and no row's place in the index depends on it.
        const qlonglong sourceKey = m_source->viewKey();
        std::vector<qlonglong> sourceRowIDs;
        {
            Statement ids = sql.prepare("SELECT rowid FROM maps WHERE view_id=?", error);
            if (!ids.isValid())
                return false;
            ids.bind(1, sourceKey);
            while (ids.step())
                sourceRowIDs.push_back(ids.int64(0));
            if (ids.lastResult() != SQLITE_DONE)
                return sql.fail(error, QStringLiteral("Cannot read the rows for %1").arg(m_name));
        }
        std::sort(sourceRowIDs.begin(), sourceRowIDs.end());
        Statement rows = sql.prepare("SELECT doc_id, docid, sequence, value FROM maps "
                                     "WHERE rowid BETWEEN ? AND ? AND +view_id=? AND kind=0",
                                     error);
        // The revision a companion row was made from, for a row that does not hold all the
        // map reads: the companion is current, so that revision is the document's winner.
        // Its body is read as an update reads one: a long one the companion has just read
        // is taken from memory rather than from the file again.
        Statement revision = sql.prepare("SELECT revid FROM revs WHERE sequence=?", error);
        if (!rows.isValid() || !revision.isValid())
            return false;
        const auto mapBody = [&](qlonglong docKey, const QString& docID, qlonglong sequence) -> bool {
            revision.reset();
            revision.bind(1, sequence);
            if (!revision.step())
                return sql.fail(error, QStringLiteral("Cannot read the documents for %1").arg(m_name));
            const QString revisionID = revision.text(0);
            QByteArray json;
            bool passedOver = false;
            if (!readBody(db, sequence, json, passedOver, shared, bodies, error))
                return false;
            if (passedOver)
                return true;
            QVariantMap properties = CanonicalJSON::decodeMap(json, m_selection);
            if (!m_documentType.isEmpty() && properties.value(typeKey) != QVariant(m_documentType))
                return true;
            properties.insert(idKey, docID);
            properties.insert(revKey, revisionID);
            return mapDocument(docKey, docID, sequence, properties);
        };
        for (size_t run = 0; run < sourceRowIDs.size();) {
            size_t runEnd = run + 1;
            while (runEnd < sourceRowIDs.size() &&
                   sourceRowIDs[runEnd] == sourceRowIDs[runEnd - 1] + 1)
                ++runEnd;
            rows.reset();
            rows.bind(1, sourceRowIDs[run]).bind(2, sourceRowIDs[runEnd - 1]).bind(3, sourceKey);
            run = runEnd;
            while (rows.step()) {
                const QByteArrayView stored = rows.blobView(3);
                std::optional<QVariantMap> properties =
                    m_sourceDocument(QByteArray::fromRawData(stored.data(), stored.size()));
                if (!properties)
                    continue;
                const QString docID = rows.text(1);
                if (properties->contains(kReadDocumentBody)) {
                    if (!mapBody(rows.int64(0), docID, rows.int64(2)))
                        return false;
                    continue;
                }
                properties->insert(idKey, docID);
                if (!mapDocument(rows.int64(0), docID, rows.int64(2), *properties))
                    return false;
            }
            if (rows.lastResult() != SQLITE_DONE)
                return sql.fail(error, QStringLiteral("Cannot read the rows for %1").arg(m_name));
        }
    } else {
        std::optional<Leaf> winner;
        while (docs.step()) {
            Leaf leaf;
            leaf.docKey = docs.int64(0);
            leaf.sequence = docs.int64(1);
            leaf.revisionID = docs.text(2);
            leaf.deleted = docs.boolean(3);
            leaf.hasBody = docs.blobView(4) != QByteArrayView("null");
            if (winner && winner->docKey == leaf.docKey) {
                // Another leaf of a conflicted document.
                if (!wins(leaf, *winner))
                    continue;
            } else if (winner && !indexDocument(*winner)) {
                return false;
            }
            if (leaf.hasBody && !leaf.deleted &&
                !readBody(db, leaf.sequence, leaf.json, leaf.passedOver, shared, bodies, error))
                return false;
            winner = std::move(leaf);
        }
        if (docs.lastResult() != SQLITE_DONE)
            return sql.fail(error, QStringLiteral("Cannot read the changes for %1").arg(m_name));
        if (winner && !indexDocument(*winner))
            return false;
    }
    if (holdingRows && !heldRows.empty() && !writeHeldRows(true))
        return false;
    if (!totalRows) {
        Statement count = sql.prepare("SELECT count(*) FROM maps WHERE view_id=?");
        count.bind(1, m_viewKey);
        if (!count.step())
            return sql.fail(error, QStringLiteral("Cannot count the view %1").arg(m_name));
        totalRows = count.int64(0);
    }
    Statement mark =
        sql.prepare("UPDATE views SET version=?, lastsequence=?, total_rows=? WHERE view_id=?");
    mark.bind(1, m_version).bind(2, last).bind(3, *totalRows).bind(4, m_viewKey);
    if (!mark.exec())
        return sql.fail(error, QStringLiteral("Cannot update the view %1").arg(m_name));
    return true;
}

} // namespace docstore
