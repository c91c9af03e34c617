#pragma once

#include "docstore/CanonicalJSON.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QVError;

namespace docstore {

class Database;
class Document;
class View;

// One row of a query: an index row, or a reduced row (no document) of a group or a range.
struct QueryRow
{
    QVariant key;
    QVariant value;
    QString documentID; // empty for reduced rows
    qlonglong sequence = 0;
    // With Query::prefetch: the properties of the document's current revision (with "_id" and
    // "_rev"), read with the row.
    QVariantMap documentProperties;
    bool hasDocumentProperties = false;
    bool documentHasAttachments = false; // with the prefetched properties or body
    // With prefetch and Query::setDecodesPrefetch(false): the stored body of that revision
    // as it is stored (JSON text, without "_id" and "_rev"), and the revision's identifier.
    QByteArray documentBody;
    QString documentRevisionID;

    std::weak_ptr<Database> database;

    // The stored document of the row; null for reduced rows and documents deleted since.
    std::shared_ptr<Document> document() const;
    // Member `index` of an array key (null when absent).
    QVariant keyAtIndex(qsizetype index) const;
    // Resolves a key path over the row: "key", "value", "documentID", "document", each
    // optionally followed by "[n]" members and ".name" steps ("key[1]", "value.title",
    // "document.values.f1"). A path that starts with any other name reads the document's
    // properties ("name" is "document.name").
    QVariant valueForKeyPath(const QString& path) const;
};

// Orders rows after the query. The comparator defaults to the key collation.
struct SortDescriptor
{
    QString keyPath;
    bool ascending = true;
    std::function<int(const QVariant&, const QVariant&)> comparator;

    // "key[%1]" for the key member at `index`.
    static SortDescriptor forKeyMember(qsizetype index, bool ascending = true);
};

// A geographic rectangle, x = longitude and y = latitude; its edges are inside.
struct GeoRect
{
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
};

// A query over one view. Running it first brings the view's index up to date.
//
// Which rows it reads:
// - a full-text query: rows emitted with FullTextKey whose text matches (keyed by that text,
//   in document identifier order);
// - a bounding box: rows emitted with GeoPointKey inside the rectangle, in key order;
// - exact keys: the rows of each key, in the order the keys are given;
// - otherwise the inclusive range from start key to end key (either may be left out), in key
//   order, equal keys by document identifier; with `descending` the order is reversed and the
//   start key is the high end.
// With a reduce function and not `mapOnly`, rows are reduced: one row for the whole range (null
// key; no row when the range is empty) at group level 0, one per distinct key prefix of
// `groupLevel` members otherwise. Sort descriptors then order the rows (stably), and skip and
// limit apply last; without descriptors, skip and limit run in SQL.
class Query
{
public:
    explicit Query(std::shared_ptr<View> view);

    const std::shared_ptr<View>& view() const { return m_view; }

    const QVariantList& keys() const { return m_keys; }
    void setKeys(const QVariantList& keys) { m_keys = keys; }
    const QVariant& startKey() const { return m_startKey; }
    void setStartKey(const QVariant& key) { m_startKey = key; }
    const QVariant& endKey() const { return m_endKey; }
    void setEndKey(const QVariant& key) { m_endKey = key; }
    bool isDescending() const { return m_descending; }
    void setDescending(bool descending) { m_descending = descending; }
    int limit() const { return m_limit; } // 0: no limit
    void setLimit(int limit) { m_limit = std::max(0, limit); }
    int skip() const { return m_skip; }
    void setSkip(int skip) { m_skip = std::max(0, skip); }
    bool mapOnly() const { return m_mapOnly; }
    void setMapOnly(bool mapOnly) { m_mapOnly = mapOnly; }
    int groupLevel() const { return m_groupLevel; }
    void setGroupLevel(int level) { m_groupLevel = std::max(0, level); }
    // With a counting reduce and a group level: the groups' keys only, their values null, so a
    // group costs one seek however many rows it holds (distinct values of a large index).
    bool groupKeysOnly() const { return m_groupKeysOnly; }
    void setGroupKeysOnly(bool keysOnly) { m_groupKeysOnly = keysOnly; }
    bool prefetch() const { return m_prefetch; }
    void setPrefetch(bool prefetch) { m_prefetch = prefetch; }
    // Off: prefetched bodies come undecoded (QueryRow::documentBody), for callers that make
    // models reading them on first use (ModelFactory::faultsForQueryRows). Sort descriptors
    // still see them decoded.
    bool decodesPrefetch() const { return m_decodesPrefetch; }
    void setDecodesPrefetch(bool decodes) { m_decodesPrefetch = decodes; }
    // Off: map rows come without their keys, or values (invalid), for callers that do not read
    // them; a long list then skips decoding them, a full-text search fetching the matched
    // texts. Sort descriptors still see both.
    bool readsKeys() const { return m_readsKeys; }
    void setReadsKeys(bool readsKeys) { m_readsKeys = readsKeys; }
    bool readsValues() const { return m_readsValues; }
    void setReadsValues(bool readsValues) { m_readsValues = readsValues; }
    // Values that are objects come with these members only (map rows; empty: whole), for
    // callers that read a few members of large row entries. Other values come whole.
    const CanonicalJSON::KeySelection& valueMembers() const { return m_valueMembers; }
    void setValueMembers(const CanonicalJSON::KeySelection& members) { m_valueMembers = members; }
    const QList<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& d) { m_sortDescriptors = d; }
    // Words to find; a trailing "*" on a word matches words it begins, "quoted text" a phrase.
    // Every other character is literal text, never query syntax.
    const QString& fullTextQuery() const { return m_fullTextQuery; }
    void setFullTextQuery(const QString& text) { m_fullTextQuery = text; }
    const std::optional<GeoRect>& boundingBox() const { return m_boundingBox; }
    void setBoundingBox(const std::optional<GeoRect>& box) { m_boundingBox = box; }
    // Map rows (with keys and range as usual, never reduced) of only the documents that
    // `textView`'s full-text index finds for `text` (as setFullTextQuery). Each row once, in
    // this view's order: the hits of a search in a list's order without reading them first.
    // No rows when nothing searchable remains of `text`.
    void setFullTextDocuments(std::shared_ptr<View> textView, const QString& text)
    {
        m_textView = std::move(textView);
        m_textQuery = text;
    }

    // The rows, or nothing with *error set.
    std::optional<QList<QueryRow>> run(QVError* error = nullptr);

    // The rows of run(), handed to `visit` one at a time, in order, until it returns false.
    // A plain range or key lookup over the map rows is read as it is walked, so a walk over a
    // long index never holds more than one row; rows that must be ordered or reduced after
    // reading are read whole first. False with *error set when the rows cannot be read.
    bool forEachRow(const std::function<bool(QueryRow&)>& visit, QVError* error = nullptr);

    // The place of `documentID`'s first row among the rows of the plain range (start and end
    // keys, ascending: key order, equal keys by document identifier): how many rows come before
    // it, counted over the index, reading none of them. None when the document has no row in
    // the range; then also *error is set when the index could not be read or the query is not a
    // plain ascending range (exact keys, full text, a bounding box, descending).
    std::optional<qint64> rowsBefore(const QString& documentID, QVError* error = nullptr);

    // The rows of the plain range (as rowsBefore takes it) that setSkip(n - before) with
    // setLimit(limit) reads when `documentID`'s first row has n rows before it: up to `before`
    // rows ahead of that row, then the row and the rows after it, `limit` in all, handed to
    // `visit` in order until it returns false. Read through the index from the row's own
    // place both ways, so a row deep in a long view costs no walk over the rows ahead of the
    // page. `before` must not exceed n (rowsBefore tells it). False with *error set when the
    // document has no row in the range, the index could not be read or the query is not a
    // plain ascending range of map rows.
    bool forEachRowAround(const QString& documentID, int before, int limit,
                          const std::function<bool(QueryRow&)>& visit, QVError* error = nullptr);

    // Orders rows read elsewhere by the sort descriptors, then applies skip and limit.
    void finishRows(QList<QueryRow>& rows) const { finish(rows, false); }

    // The FTS4 MATCH expression for a user's full-text query: every word and phrase quoted,
    // syntax characters dropped. Empty when nothing searchable remains.
    static QString fullTextMatchExpression(const QString& text);

private:
    struct Bounds
    {
        QByteArray low;
        QByteArray high;
    };
    Bounds bounds() const;
    bool useSQLPaging() const;
    bool canRun(QVError* error);
    // The key and identifier of `documentID`'s first row within `b`; false when it has none
    // there (with *error set only when the index could not be read).
    bool findRow(const QString& documentID, const Bounds& b, QByteArray* key, QString* docid,
                 QVError* error);
    // Each map row read, handed to `sink` until it returns false.
    bool readMapRows(const std::function<bool(QueryRow&)>& sink, QVError* error);
    bool readReducedRows(QList<QueryRow>& rows, QVError* error);
    bool readGroupCounts(QList<QueryRow>& rows, QVError* error);
    bool readFullTextRows(QList<QueryRow>& rows, QVError* error);
    bool readGeoRows(QList<QueryRow>& rows, QVError* error);
    void finish(QList<QueryRow>& rows, bool pagedInSQL) const;

    std::shared_ptr<View> m_view;
    QVariantList m_keys;
    QVariant m_startKey;
    QVariant m_endKey;
    bool m_descending = false;
    int m_limit = 0;
    int m_skip = 0;
    bool m_mapOnly = false;
    int m_groupLevel = 0;
    bool m_groupKeysOnly = false;
    bool m_prefetch = false;
    bool m_decodesPrefetch = true;
    bool m_readsKeys = true;
    bool m_readsValues = true;
    CanonicalJSON::KeySelection m_valueMembers;
    QList<SortDescriptor> m_sortDescriptors;
    QString m_fullTextQuery;
    std::optional<GeoRect> m_boundingBox;
    std::shared_ptr<View> m_textView;
    QString m_textQuery;
};

} // namespace docstore
