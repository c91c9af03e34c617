/*
 * Runs queries over a view's index and turns the SQL rows into QueryRow objects. A run first
 * passes canRun, which checks the view, database and keys and updates the index; then one reader
 * (full text, geo, reduced or map) collects rows, and finish sorts and pages whatever SQL has not.
 * forEachRow hands map rows to a callback as they are read when nothing has to be done to the
 * complete list. rowsBefore and forEachRowAround locate a document's row in the key order, to give
 * its position or the page around it. Keys are compared as the encoded blobs that Collation makes,
 * so index order is key order.
 */
#include "docstore/Query.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Collation.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/QueryRowReader.h"
#include "docstore/RankCheckpoints.h"
#include "docstore/View.h"
#include "docstore/ViewRegistry.h"
#include "foundation/QVError.h"

#include <sqlite3.h>

#include <algorithm>

namespace docstore {

namespace QueryRowReader {

// read() takes these columns by position: 0 to 3 are there in both forms, 4 to 6 only with
// `prefetch`. A change of order here needs the same change there. The statement must name its
// tables m, r and, for a text key, f.
QByteArray columns(bool keyIsText, bool prefetch)
{
    QByteArray c = keyIsText ? "f.content" : "m.key_json";
    c += ", m.value, m.docid, m.sequence";
    if (prefetch)
        c += ", r.revid, r.json, r.has_attachments";
    return c;
}

QByteArray prefetchJoin(bool prefetch)
{
    // A left join, so that an index row without a matching revision still comes back, with nulls
    // in the revision columns.
    return prefetch ? " LEFT JOIN revs r ON r.sequence=m.sequence" : "";
}

// Builds a row from the current step of a statement whose columns came from columns() with the
// same `keyIsText` and `prefetch`. A key or value that is not decoded stays an invalid QVariant,
// unlike a stored null, which becomes a valid one.
QueryRow read(const Statement& s, bool keyIsText, bool prefetch,
              const std::weak_ptr<Database>& database, bool decodeKey, bool decodeValue,
              const CanonicalJSON::KeySelection* valueMembers, bool decodePrefetch)
{
    QueryRow row;
    if (keyIsText) {
        if (decodeKey)
            row.key = s.text(0);
    } else if (decodeKey)
        row.key = CanonicalJSON::decode(s.blob(0));
    if (decodeValue) {
        if (s.isNull(1)) {
            row.value = QVariant::fromValue(nullptr);
        } else {
            const QByteArray json = s.blob(1);
            bool selected = false;
            // Only an object can be read by member. When the selection is not applied, `selected`
            // stays false and the whole value is decoded below.
            if (valueMembers && !valueMembers->isEmpty() && json.startsWith('{')) {
                QVariantMap members = CanonicalJSON::decodeMap(json, *valueMembers, &selected);
                if (selected)
                    row.value = std::move(members);
            }
            if (!selected)
                row.value = CanonicalJSON::decode(json);
        }
    }
    row.documentID = s.text(2);
    row.sequence = s.int64(3);
    row.database = database;
    // The body is handed on as raw JSON, with its revision identifier beside it, so rows whose
    // document is not looked at cost no decoding. A null body, as the left join gives without a
    // revision, leaves the document fields unset.
    if (prefetch && !s.isNull(5) && !decodePrefetch) {
        row.documentBody = s.blob(5);
        row.documentRevisionID = s.text(4);
        row.documentHasAttachments = s.int64(6) != 0;
    } else if (prefetch && !s.isNull(5)) {
        row.documentProperties = CanonicalJSON::decodeMap(s.blob(5));
        // Inserted after decoding, so these two replace members of the same name in the body.
        row.documentProperties.insert(QStringLiteral("_id"), row.documentID);
        row.documentProperties.insert(QStringLiteral("_rev"), s.text(4));
        row.hasDocumentProperties = true;
        row.documentHasAttachments = s.int64(6) != 0;
    }
    return row;
}

} // namespace QueryRowReader

// Null for a row without a document, such as a reduced one, and once the database object is gone,
// since the row holds it only weakly.
std::shared_ptr<Document> QueryRow::document() const
{
    if (documentID.isEmpty())
        return nullptr;
    auto db = database.lock();
    return db ? db->existingDocument(documentID) : nullptr;
}

QVariant QueryRow::keyAtIndex(qsizetype index) const
{
    const QVariantList list = key.toList();
    return index >= 0 && index < list.size() ? list[index] : QVariant();
}

namespace {

// Applies "[n]" suffixes of one path step.
QVariant indexInto(QVariant value, QStringView step, bool* ok)
{
    // Takes one index off the front per pass: for "[1][0]" on [[1,2],[3,4]] the value becomes
    // [3,4], then 3. Malformed text clears `ok`, while an index out of range, or into something
    // that is no list, just gives an invalid value.
    while (!step.isEmpty()) {
        if (!step.startsWith(u'[') || !step.contains(u']')) {
            *ok = false;
            return {};
        }
        const qsizetype close = step.indexOf(u']');
        bool isNumber = false;
        const qsizetype index = step.mid(1, close - 1).toLongLong(&isNumber);
        if (!isNumber) {
            *ok = false;
            return {};
        }
        const QVariantList list = value.toList();
        value = index >= 0 && index < list.size() ? list[index] : QVariant();
        step = step.mid(close + 1);
    }
    return value;
}

// Anything but a map or hash has no members and gives an invalid value, so a path that runs
// through a number or string ends as invalid rather than failing.
QVariant member(const QVariant& value, const QString& name)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(name);
    if (value.typeId() == QMetaType::QVariantHash)
        return value.toHash().value(name);
    return {};
}

} // namespace

// Resolves a path such as "value.items[2]": the first step picks a part of the row, and each later
// one a member of what was found so far. A first step that names no part is looked up among the
// document's properties. A property called "key" is therefore reached as "document.key".
// Properties are found only if the row was read with a decoded prefetch.
QVariant QueryRow::valueForKeyPath(const QString& path) const
{
    const QStringList steps = path.split(QLatin1Char('.'));
    bool ok = true;
    QVariant current;
    for (qsizetype i = 0; i < steps.size() && ok; ++i) {
        const QString& step = steps[i];
        const qsizetype bracket = step.indexOf(QLatin1Char('['));
        const QString name = bracket < 0 ? step : step.left(bracket);
        const QStringView indexes = bracket < 0 ? QStringView() : QStringView(step).mid(bracket);
        QVariant base;
        if (i > 0)
            base = member(current, name);
        else if (name == QLatin1String("key"))
            base = key;
        else if (name == QLatin1String("value"))
            base = value;
        else if (name == QLatin1String("documentID"))
            base = documentID;
        else if (name == QLatin1String("document"))
            base = documentProperties;
        else
            base = documentProperties.value(name);
        current = indexInto(base, indexes, &ok);
    }
    return ok ? current : QVariant();
}

SortDescriptor SortDescriptor::forKeyMember(qsizetype index, bool ascending)
{
    return {QStringLiteral("key[%1]").arg(index), ascending, {}};
}

Query::Query(std::shared_ptr<View> view) : m_view(std::move(view))
{}

// Gives the inclusive encoded range to read, low end first whatever the direction. A descending
// query from 9 to 3 has the start key 9 and the end key 3, and becomes low 3, high 9. Without a
// key the low end is the empty blob, which sorts before all others, and the high end a single FF
// byte.
Query::Bounds Query::bounds() const
{
    // The upper end gets the open-ended form of a trailing {}: ascending that is the end key,
    // descending the start key.
    const QVariant& low = m_descending ? m_endKey : m_startKey;
    const QVariant& high = m_descending ? m_startKey : m_endKey;
    Bounds b;
    b.low = low.isValid() ? Collation::encodeKey(low) : QByteArray("");
    b.high = high.isValid() ? Collation::encodeKey(high, true) : QByteArray(1, char(0xff));
    return b;
}

// Skip and limit count rows in their final order. Sort descriptors are applied in C++ after
// reading, so with them SQL must return all the rows and finish() cuts the page.
bool Query::useSQLPaging() const
{
    return m_sortDescriptors.isEmpty();
}

// Must succeed before a reader runs: the readers use the view and database without checking them
// and rely on the index being current. The view's own index is updated last, once the cheaper
// checks have passed.
bool Query::canRun(QVError* error)
{
    if (!m_view || m_view->isDeleted()) {
        setError(error, kNotFound, QStringLiteral("The view was deleted"));
        return false;
    }
    auto db = m_view->database();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return false;
    }
    bool keysWithinLimit =
        Collation::isWithinDepthLimit(m_startKey) && Collation::isWithinDepthLimit(m_endKey);
    for (const QVariant& key : std::as_const(m_keys))
        keysWithinLimit = keysWithinLimit && Collation::isWithinDepthLimit(key);
    if (!keysWithinLimit) {
        setError(error, kBadRequest,
                 QStringLiteral("A query key is nested more than %1 levels deep")
                     .arg(Collation::kMaxDepth));
        return false;
    }
    // The full-text view has an index of its own, which must be current as well. Only its deletion
    // is reported here; for another failure `error` is left as updateIndex set it.
    if (m_textView && (m_textView->isDeleted() || !m_textView->updateIndex(error))) {
        if (m_textView->isDeleted())
            setError(error, kNotFound, QStringLiteral("The full-text view was deleted"));
        return false;
    }
    return m_view->updateIndex(error);
}

std::optional<QList<QueryRow>> Query::run(QVError* error)
{
    if (!canRun(error))
        return std::nullopt;
    QList<QueryRow> rows;
    bool ok;
    // Tells finish() whether skip and limit are already applied, as applying them twice would drop
    // rows.
    bool pagedInSQL = false;
    if (!m_fullTextQuery.isEmpty()) {
        ok = readFullTextRows(rows, error);
        pagedInSQL = useSQLPaging();
    } else if (m_boundingBox) {
        ok = readGeoRows(rows, error);
    } else if (m_view->hasReduceFunction() && !m_mapOnly && !m_textView) {
        ok = readReducedRows(rows, error);
    } else {
        ok = readMapRows(
            [&rows](QueryRow& row) {
                rows.append(std::move(row));
                return true;
            },
            error);
        // Listed keys are read by one statement run per key, which cannot page across them, so
        // their page is cut in finish().
        pagedInSQL = useSQLPaging() && m_keys.isEmpty();
    }
    if (!ok)
        return std::nullopt;
    finish(rows, pagedInSQL);
    return rows;
}

// Visits the rows that run() would return. A `visit` that returns false ends the reading early,
// which still counts as success; false comes back only for a failure.
bool Query::forEachRow(const std::function<bool(QueryRow&)>& visit, QVError* error)
{
    // Streaming needs rows that are final as they are read: no sorting, no reducing, and paging
    // either done in SQL or not asked for. The view is tested for null because canRun has not run
    // yet.
    const bool streams = m_fullTextQuery.isEmpty() && !m_boundingBox &&
                         !(m_view && m_view->hasReduceFunction() && !m_mapOnly && !m_textView) &&
                         m_sortDescriptors.isEmpty() && (m_keys.isEmpty() || (m_limit == 0 && m_skip == 0));
    if (!streams) {
        auto rows = run(error);
        if (!rows)
            return false;
        for (QueryRow& row : *rows)
            if (!visit(row))
                break;
        return true;
    }
    if (!canRun(error))
        return false;
    return readMapRows(visit, error);
}

// Gives the number of rows of the range that come before the document's row, in order of key and
// then document identifier. No result with `error` left unset means that the document has no row
// in the range.
std::optional<qint64> Query::rowsBefore(const QString& documentID, QVError* error)
{
    if (!m_keys.isEmpty() || !m_fullTextQuery.isEmpty() || m_boundingBox || m_textView ||
        m_descending) {
        setError(error, kBadRequest,
                 QStringLiteral("Only a plain ascending range places a row by counting"));
        return std::nullopt;
    }
    if (!canRun(error))
        return std::nullopt;
    auto db = m_view->database();
    const Bounds b = bounds();
    // The document's row through the index by document, then its place in the key order.
    QByteArray key;
    QString docid;
    if (!findRow(documentID, b, &key, &docid, error))
        return std::nullopt;
    // Counted from the view's rank checkpoints: the nearest place ahead of the row whose count
    // is known, plus the short stretch from it, so the cost does not grow with the view.
    RankCheckpoints& ranks = m_view->rankCheckpoints();
    const auto at = ranks.rowsBefore(*db, m_view->viewKey(), key, docid.toUtf8(), error);
    if (!at)
        return std::nullopt;
    // An empty low end means that the range starts with the view, so there is nothing to take off.
    if (b.low.isEmpty())
        return *at;
    // The empty identifier sorts before the others, so this counts just the rows with keys below
    // the low end. If 120 rows lie ahead of the document's row and 100 ahead of the range, the
    // result is 20.
    const auto low = ranks.rowsBefore(*db, m_view->viewKey(), b.low, QByteArray(""), error);
    if (!low)
        return std::nullopt;
    return *at - *low;
}

// Finds the first row, in key order, that the document has within the bounds; a document may have
// several. False has two meanings: `error` is set when the query failed, and left alone when there
// is no such row.
bool Query::findRow(const QString& documentID, const Bounds& b, QByteArray* key, QString* docid,
                    QVError* error)
{
    const auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    // Through the index by document: left to itself the planner walks the index by key to
    // save the sort of the document's few rows, which reads the whole range for one row.
    Statement find = sql.prepare(
        ViewRegistry::internSQL("SELECT m.key, m.docid FROM docs d CROSS JOIN maps m "
                                "INDEXED BY maps_docs ON m.doc_id=d.doc_id AND m.view_id=?1 "
                                "WHERE d.docid=?2 AND m.key>=?3 AND m.key<=?4 "
                                "ORDER BY m.key, m.docid LIMIT 1"),
        error);
    if (!find.isValid())
        return false;
    find.bind(1, m_view->viewKey()).bind(2, documentID).bindBlob(3, b.low).bindBlob(4, b.high);
    if (!find.step()) {
        if (find.lastResult() != SQLITE_DONE)
            sql.fail(error, QStringLiteral("Cannot query the view %1").arg(m_view->name()));
        return false;
    }
    *key = find.blob(0);
    *docid = find.text(1);
    return true;
}

// Visits a page of up to `limit` rows that starts up to `before` rows ahead of the document's row.
// With before 2 and limit 5 that is two rows ahead, the row itself and two after it; near the
// start of the range fewer come ahead and more follow. A limit of 0 reads on to the end of the
// range.
bool Query::forEachRowAround(const QString& documentID, int before, int limit,
                             const std::function<bool(QueryRow&)>& visit, QVError* error)
{
    if (!m_keys.isEmpty() || !m_fullTextQuery.isEmpty() || m_boundingBox || m_textView ||
        m_descending || !m_sortDescriptors.isEmpty() ||
        (m_view && m_view->hasReduceFunction() && !m_mapOnly)) {
        return setError(error, kBadRequest,
                        QStringLiteral("Only a plain ascending range of rows is read around a row"));
    }
    if (!canRun(error))
        return false;
    const Bounds b = bounds();
    QByteArray key;
    QString docid;
    if (!findRow(documentID, b, &key, &docid, error)) {
        // findRow leaves `error` unset when the document simply has no row, and only then is this
        // message right.
        if (error && !error->isSet())
            setError(error, kNotFound, QStringLiteral("The document has no row in the range"));
        return false;
    }
    auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    const std::weak_ptr<Database> weakDB = db;
    const QByteArray head = "SELECT " + QueryRowReader::columns(false, m_prefetch) +
                            " FROM maps m" + QueryRowReader::prefetchJoin(m_prefetch);
    // Each side in two simple ranges of the index, the row's own key then the keys beyond it:
    // a condition joining both makes the planner walk far more of the index than it reads.
    // ?2 is the row's key, ?3 its identifier (`sameKey`) or the range's end beyond it. The
    // rows read, or -1 on failure, -2 when `sink` stopped.
    const auto readRange = [&](const char* where, const char* order, bool sameKey,
                               const QByteArray& edge, qlonglong count,
                               const std::function<bool(QueryRow&)>& sink) -> int {
        Statement s = sql.prepare(
            ViewRegistry::internSQL(head + " WHERE m.view_id=?1 AND " + where + order + " LIMIT ?4"),
            error);
        if (!s.isValid())
            return -1;
        s.bind(1, m_view->viewKey()).bindBlob(2, key);
        if (sameKey)
            s.bind(3, docid);
        else
            s.bindBlob(3, edge);
        s.bind(4, count);
        int read = 0;
        while (s.step()) {
            ++read;
            QueryRow row = QueryRowReader::read(s, false, m_prefetch, weakDB, m_readsKeys,
                                                m_readsValues, &m_valueMembers, m_decodesPrefetch);
            // A stop by the sink has its own result, so that callers can end with success instead
            // of reporting a failure.
            if (!sink(row))
                return -2;
        }
        if (s.lastResult() != SQLITE_DONE) {
            sql.fail(error, QStringLiteral("Cannot query the view %1").arg(m_view->name()));
            return -1;
        }
        return read;
    };
    // The rows ahead of it, nearest first, through the index walked backwards.
    QList<QueryRow> ahead;
    const auto keep = [&ahead](QueryRow& row) {
        ahead.append(std::move(row));
        return true;
    };
    if (before > 0) {
        // Rows that share the key are ordered by identifier, so the nearest ones ahead have the
        // same key and a smaller identifier.
        const int same = readRange("m.key=?2 AND m.docid<?3", " ORDER BY m.docid DESC", true,
                                   b.low, before, keep);
        if (same < 0)
            return false;
        // Only what is still missing is read from the smaller keys: with before 5 and two rows
        // found under the same key, three more.
        if (same < before &&
            readRange("m.key<?2 AND m.key>=?3", " ORDER BY m.key DESC, m.docid DESC", false,
                      b.low, before - same, keep) < 0)
            return false;
    }
    // The page starts at the farthest of them; a page shorter than `before` ends ahead of it.
    qlonglong rest = limit > 0 ? qlonglong(limit) : -1;
    // The rows were gathered nearest first, so walking the list from its end visits them in
    // ascending order. Without a limit `rest` starts at -1 and only falls, so it never reaches 0,
    // and SQLite takes a negative LIMIT as none.
    for (qsizetype i = ahead.size() - 1; i >= 0 && rest != 0; --i, --rest)
        if (!visit(ahead[i]))
            return true;
    if (rest == 0)
        return true;
    // The comparison includes the identifier itself, so the document's own row comes first here.
    const int same = readRange("m.key=?2 AND m.docid>=?3", " ORDER BY m.docid", true, b.high,
                               rest, visit);
    if (same == -2)
        return true;
    if (same < 0)
        return false;
    // The page is already full. Going on would pass a LIMIT of 0 at best, for a query that reads
    // nothing.
    if (rest > 0 && same >= rest)
        return true;
    // Larger keys fill the remainder: with 3 rows left and 1 read under the same key, 2 more. A
    // stop by `visit` gives -2 and counts as success, so only -1 is a failure.
    return readRange("m.key>?2 AND m.key<=?3", " ORDER BY m.key, m.docid", false, b.high,
                     rest > 0 ? rest - same : -1, visit) != -1;
}

// Feeds unreduced rows to `sink`, either for each listed key in turn or for one key range, which
// `m_textView` can narrow to the documents that match a text. A sink that returns false ends the
// reading with success. Skip and limit are applied only to the range, and only without sort
// descriptors.
bool Query::readMapRows(const std::function<bool(QueryRow&)>& sink, QVError* error)
{
    auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    const std::weak_ptr<Database> weakDB = db;
    // Sort descriptors may order by key members.
    const bool decodeKeys = m_readsKeys || !m_sortDescriptors.isEmpty();
    const bool decodeValues = m_readsValues || !m_sortDescriptors.isEmpty();
    const QByteArray order =
        m_descending ? " ORDER BY m.key DESC, m.docid DESC" : " ORDER BY m.key, m.docid";
    const QByteArray head = "SELECT " + QueryRowReader::columns(false, m_prefetch) +
                            " FROM maps m" + QueryRowReader::prefetchJoin(m_prefetch);
    if (!m_keys.isEmpty()) {
        Statement s = sql.prepare(
            ViewRegistry::internSQL(head + " WHERE m.view_id=?1 AND m.key=?2" + order), error);
        if (!s.isValid())
            return false;
        // The rows follow the order of the list, and the direction of the query only orders rows
        // within one key. A key listed twice gives its rows twice.
        for (const QVariant& key : std::as_const(m_keys)) {
            s.bind(1, m_view->viewKey()).bindBlob(2, Collation::encodeKey(key));
            while (s.step()) {
                QueryRow row = QueryRowReader::read(s, false, m_prefetch, weakDB, decodeKeys,
                                                    decodeValues);
                if (!sink(row))
                    return true;
            }
            if (s.lastResult() != SQLITE_DONE)
                return sql.fail(error,
                                QStringLiteral("Cannot query the view %1").arg(m_view->name()));
            s.reset();
        }
        return true;
    }
    QString match;
    QByteArray from = head;
    if (m_textView) {
        match = fullTextMatchExpression(m_textQuery);
        if (match.isEmpty())
            return true; // nothing searchable: no rows, not every row
        // The hits' documents first, each once, then their rows of this view through the index
        // by document: the hits are few against the rows a list holds, which the planner is
        // not to walk looking for them.
        from = "SELECT " + QueryRowReader::columns(false, m_prefetch) +
               " FROM (SELECT DISTINCT t.doc_id AS doc_id FROM maps_fulltext f JOIN maps t ON "
               "t.rowid=f.docid WHERE maps_fulltext MATCH ?6 AND t.view_id=?7"
               ") h CROSS JOIN maps m INDEXED BY maps_docs ON m.doc_id=h.doc_id" +
               QueryRowReader::prefetchJoin(m_prefetch);
    }
    Statement s = sql.prepare(
        ViewRegistry::internSQL(from + " WHERE m.view_id=?1 AND m.key>=?2 AND m.key<=?3" + order +
                                " LIMIT ?4 OFFSET ?5"),
        error);
    if (!s.isValid())
        return false;
    const Bounds b = bounds();
    const bool paged = useSQLPaging();
    s.bind(1, m_view->viewKey()).bindBlob(2, b.low).bindBlob(3, b.high);
    // SQLite accepts OFFSET only together with LIMIT, so -1 stands for no limit and lets a skip
    // work alone.
    s.bind(4, qlonglong(paged && m_limit > 0 ? m_limit : -1)).bind(5, paged ? m_skip : 0);
    if (m_textView) {
        s.bind(6, match).bind(7, m_textView->viewKey());
    }
    // Sort descriptors may read any member of the values.
    const CanonicalJSON::KeySelection* members =
        m_sortDescriptors.isEmpty() ? &m_valueMembers : nullptr;
    while (s.step()) {
        // A sort path can also reach into the document, which valueForKeyPath reads from the
        // decoded properties, so sort descriptors force the prefetched body to be decoded.
        QueryRow row = QueryRowReader::read(s, false, m_prefetch, weakDB, decodeKeys, decodeValues,
                                            members,
                                            m_decodesPrefetch || !m_sortDescriptors.isEmpty());
        if (!sink(row))
            return true;
    }
    if (s.lastResult() != SQLITE_DONE)
        return sql.fail(error, QStringLiteral("Cannot query the view %1").arg(m_view->name()));
    return true;
}

// Brings the rows into their final order and cuts the page. The order matters: sorting comes
// first, because skip and limit refer to sorted positions.
void Query::finish(QList<QueryRow>& rows, bool pagedInSQL) const
{
    if (!m_sortDescriptors.isEmpty()) {
        // Resolve each row's sort values once, not per comparison.
        std::vector<std::pair<QVariantList, qsizetype>> keyed;
        keyed.reserve(size_t(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QVariantList values;
            for (const SortDescriptor& d : m_sortDescriptors)
                values.append(rows[i].valueForKeyPath(d.keyPath));
            keyed.emplace_back(std::move(values), i);
        }
        // Descriptors are tried in turn until one tells the rows apart. The sort is stable, so
        // rows equal under all of them keep the order in which they were read.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            for (qsizetype d = 0; d < m_sortDescriptors.size(); ++d) {
                const SortDescriptor& sd = m_sortDescriptors[d];
                const int c = sd.comparator ? sd.comparator(a.first[d], b.first[d])
                                            : Collation::compare(a.first[d], b.first[d]);
                if (c != 0)
                    return sd.ascending ? c < 0 : c > 0;
            }
            return false;
        });
        QList<QueryRow> sorted;
        sorted.reserve(rows.size());
        // Each original position occurs once in `keyed`, so a row can be moved out without being
        // needed again.
        for (const auto& k : keyed)
            sorted.append(std::move(rows[k.second]));
        rows = std::move(sorted);
    }
    if (pagedInSQL)
        return;
    // Skip goes before limit: of 10 rows, skip 8 and limit 5 leave 2. A skip beyond the end is cut
    // to the row count and empties the list.
    if (m_skip > 0)
        rows.remove(0, std::min<qsizetype>(m_skip, rows.size()));
    if (m_limit > 0 && rows.size() > m_limit)
        rows.resize(m_limit);
}

} // namespace docstore
