#pragma once

#include "docstore/CanonicalJSON.h"
#include "docstore/SQLiteConnection.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>
#include <memory>

class QVError;

namespace docstore {

class Database;
class Query;
class RankCheckpoints;
class SQLiteConnection;

// A key a map function emits to put text into the full-text index (see Query::fullTextQuery).
// In key queries such a row has a null key.
struct FullTextKey
{
    QString text;
};

// A key a map function emits to put a point into the geographic index (see
// Query::boundingBox): x is the longitude, y the latitude. The row's key reads back as
// {"type": "Point", "coordinates": [x, y]}.
struct GeoPointKey
{
    double x = 0;
    double y = 0;
};

// A key a map function emits with an order of its own: queries return `key` but order, range
// and group rows by `order`, which must be a key encoding (Collation::encodeKey's form: an
// array of strings is 06, then 05 + bytes without a zero + 00 per member, then 00). Lets a view
// order rows by rules the key collation does not know (a locale's collation, descending
// members) while rows still read back their plain key. Start and end keys and exact keys of a
// query are matched against `order`.
struct OrderedKey
{
    QVariant key;
    QByteArray order;
};

// Called once per emitted row. Keys are JSON values, OrderedKey, FullTextKey or GeoPointKey; values are
// JSON values (an invalid QVariant stores null).
using EmitFunction = std::function<void(const QVariant& key, const QVariant& value)>;
// Given the properties of one document (its user properties with "_id" and "_rev"). Called for
// one document at a time, on the database's thread, never re-entered; it must not touch the
// database.
using MapFunction = std::function<void(const QVariantMap& document, const EmitFunction& emitRow)>;
// Reduces the rows of one group (or of the whole range) to one value. Called once per group
// with every row of it, never with results of earlier calls.
using ReduceFunction =
    std::function<QVariant(const QVariantList& keys, const QVariantList& values)>;

// A named index of the documents of one database: the map function's rows, kept in the file
// and brought up to date from the changes feed before a query reads it (only documents changed
// since the last update are mapped again). The index is rebuilt from scratch only when the
// version text differs from the one it was built with; a new map function under the same
// version keeps the rows.
//
// The definition (map, reduce, version, document type) lives in memory: a view read back from
// an earlier session exists with its index but has no map function until one is set.
// Used on the database's thread only.
class View : public std::enable_shared_from_this<View>
{
public:
    View(const std::shared_ptr<Database>& database, QString name, qlonglong viewKey);

    const QString& name() const { return m_name; }
    std::shared_ptr<Database> database() const { return m_database.lock(); }
    qlonglong viewKey() const { return m_viewKey; }

    // Sets the definition. A version different from the one the index was built with empties
    // the index at its next update.
    void setMapReduce(MapFunction map, ReduceFunction reduce, const QString& version);
    void setMap(MapFunction map, const QString& version)
    {
        setMapReduce(std::move(map), {}, version);
    }
    bool hasMapFunction() const { return bool(m_map); }
    const MapFunction& mapFunction() const { return m_map; }
    bool hasReduceFunction() const { return bool(m_reduce); }
    const ReduceFunction& reduceFunction() const { return m_reduce; }
    const QString& version() const { return m_version; }

    // Only documents whose top-level "type" equals this text reach the map function; empty
    // means every document. Part of the definition: the version should change with it.
    void setDocumentType(const QString& type);
    const QString& documentType() const { return m_documentType; }

    // The properties the map function reads, as dotted key paths ("values.f1" is member f1 of
    // the object "values"); the others are not decoded and do not reach it ("type" always
    // does). Empty, the default, passes every property. Part of the definition, like the map.
    void setDecodedKeyPaths(const QStringList& keyPaths);
    // With decoded key paths: texts longer than `bytes` as stored reach the map cut to their
    // first `bytes` bytes (whole characters), for a map that reads only a text's start or
    // whether it is longer than that. 0, the default, passes texts whole. Part of the
    // definition, like the map.
    void setDecodedTextLimit(qsizetype bytes);

    // A cheap test of a document's stored JSON text, made before it is decoded: false skips
    // the document (no map call, no rows). It may answer false only for documents the map
    // function emits nothing for. Part of the definition, like the map; none by default.
    using StoredTextFilter = std::function<bool(const QByteArray& json)>;
    void setStoredTextFilter(StoredTextFilter filter) { m_storedTextFilter = std::move(filter); }

    // A companion view whose rows stand for the documents this view maps: one row per document
    // of this view's document type, whose value `document` turns back into the properties the
    // map function reads (with "_id"; without "_rev"). A build from scratch then reads those
    // short rows instead of every document's body. The companion is brought up to date in the
    // same transaction as this view, so both always cover the same changes; an index of its
    // own that is missing (a file from before it existed) is built then, once. Its map must
    // emit exactly one row for each document of the type. `document` may answer none for a
    // document the map function emits nothing for: it is then passed over. A row that leaves
    // out what the map reads (a value too long to copy into every row) is answered with a map
    // holding the member kReadDocumentBody: the document's own body is then mapped. None by
    // default.
    static inline const QString kReadDocumentBody = QStringLiteral("_readDocumentBody");
    using SourceRowDecoder =
        std::function<std::optional<QVariantMap>(const QByteArray& valueJSON)>;
    void setSourceView(std::shared_ptr<View> source, SourceRowDecoder document);
    const std::shared_ptr<View>& sourceView() const { return m_source; }

    // The reduce that counts rows; queries compute it in SQL.
    static ReduceFunction countReduce();
    bool reducesByCounting() const;

    // Maps the documents changed since the last update (all of them after a version change).
    // Fails without a map function.
    bool updateIndex(QVError* error = nullptr);
    // The same for a caller that can try again (a build on a connection of its own): the
    // documents are read and mapped before the file's write lock is taken, and the update
    // fails when another connection committed meanwhile.
    bool updateIndexReadingFirst(QVError* error = nullptr);
    // Updates the index later, from the database thread's event loop, so the caller does not
    // wait; `done` is called there with the outcome.
    void updateIndexInBackground(std::function<void(bool ok)> done = {});
    // The identifiers of the documents that have rows once the index is up to date, without
    // writing the rows of the documents changed since the last update: the documents of the
    // stored rows that have not changed since, in key order, then each changed document of the
    // view's type that `emitsRows` accepts (given its properties as the map function would be;
    // none: the map function is called and must emit). Each identifier once. Without rows of
    // the current version every document counts as changed; the index is never written here.
    // `emitsRows` must answer as the map does; given `testedKeyPaths`, it sees only those
    // properties (and "type"), otherwise those the map function sees.
    // `known`, when given with `emitsRows`, may answer with a changed document's properties at
    // its current revision from memory (a loaded model's stored ones), so that its body is not
    // read again; without an answer the body is read as usual.
    using RowsTest = std::function<bool(const QVariantMap& properties)>;
    using KnownProperties =
        std::function<std::optional<QVariantMap>(const QString& documentID, const QString& revisionID)>;
    std::optional<QStringList> documentIDsWithRows(const RowsTest& emitsRows,
                                                   const QStringList& testedKeyPaths = {},
                                                   QVError* error = nullptr,
                                                   const KnownProperties& known = {});
    // The last change sequence the index covers; smaller than the database's when stale.
    qlonglong lastSequenceIndexed();
    bool isStale();

    // Rows in the index, after bringing it up to date when a map function is set.
    qlonglong totalRows(QVError* error = nullptr);

    // Empties the index (kept definition, rebuilt at the next update).
    bool deleteIndex(QVError* error = nullptr);
    // Removes the view and its index. The object is unusable afterwards.
    bool deleteView(QVError* error = nullptr);
    // Gives the view and its index another name, which no other view may have: the rows, the
    // version they were built with and the sequence they cover stay with this object, so a set
    // of indexes can be kept under names of their own and brought back without a rebuild.
    bool rename(const QString& name, QVError* error = nullptr);
    // The version the index in the file was built with; empty when it was never built.
    QString storedVersion();
    bool isDeleted() const { return m_viewKey == 0; }

    std::unique_ptr<Query> createQuery();

    // Remembered places of rows in key order, so that counting the rows ahead of one does not
    // walk the index up to it (Query::rowsBefore); kept current by the indexing.
    RankCheckpoints& rankCheckpoints();

    // Counts calls of the map function (tests and diagnostics).
    qlonglong mapCallCount() const { return m_mapCalls; }

    void forgetKey() { m_viewKey = 0; } // used by the registry when the view is deleted
    void setName(const QString& name) { m_name = name; } // used by the registry on a rename

private:
    // The last large body an update read, kept while the update goes on to the next view: a
    // view and its companion are brought up to date together, and a body of hundreds of
    // megabytes is then read from the file once, not once for each.
    struct SharedBody
    {
        qlonglong sequence = 0;
        QByteArray json;
    };
    bool mapChangedDocuments(Database& db, QVError* error, SharedBody* shared = nullptr);
    // Whether the index in the file covers `sequence` under this definition's version.
    bool indexIsCurrent(Database& db, qlonglong sequence) const;
    // A stored body longer than this is read in two steps: its start (kLargeBodyStart bytes)
    // to learn its type, then, only when the view maps that type, the whole.
    static constexpr int kLargeBody = 1 << 20;
    static constexpr int kLargeBodyStart = 64 << 10;
    // Reads the body of revision `sequence` into `json`; sets `passedOver` instead when the
    // view maps nothing for it (another type, or its stored-text filter says so).
    // The blob handle readBody moves from body to body, and a buffer for short ones.
    struct BodyReader
    {
        explicit BodyReader(SQLiteConnection& sql) : blob(sql, "revs", "json") {}
        BlobCursor blob;
        QByteArray buffer;
    };
    // Whether the stored text alone shows the map emits nothing for the document.
    bool passesOver(const QByteArray& json) const;
    bool bringUpToDate(QVError* error, bool readFirst);
    bool readBody(Database& db, qlonglong sequence, QByteArray& json, bool& passedOver,
                  SharedBody* shared, BodyReader& reader, QVError* error) const;

    std::weak_ptr<Database> m_database;
    QString m_name;
    qlonglong m_viewKey = 0;
    MapFunction m_map;
    ReduceFunction m_reduce;
    QString m_version;
    QString m_documentType;
    QStringList m_decodedKeyPaths;
    CanonicalJSON::KeySelection m_selection;
    qsizetype m_textLimit = 0;
    QByteArray m_typeNeedle; // "type":<canonical JSON of the type>, for the cheap pre-filter
    StoredTextFilter m_storedTextFilter;
    std::shared_ptr<View> m_source;
    SourceRowDecoder m_sourceDocument;
    qlonglong m_mapCalls = 0;
    // The file's state when the index (and the companion's) was last found or made current
    // under this definition: while the file has not changed, it is still current.
    struct KnownCurrent
    {
        qint64 ownChanges = -1;
        quint64 undoneWrites = 0;
        qlonglong dataVersion = -1;
        qlonglong viewKey = 0;
        QString version;
        const View* source = nullptr;
        QString sourceVersion;
    };
    std::optional<KnownCurrent> m_knownCurrent;
    std::shared_ptr<RankCheckpoints> m_rankCheckpoints;
};

} // namespace docstore

Q_DECLARE_METATYPE(docstore::FullTextKey)
Q_DECLARE_METATYPE(docstore::GeoPointKey)
Q_DECLARE_METATYPE(docstore::OrderedKey)
