/*
 * Holds a view's in-memory definition and answers questions about its index, whose rows are in the
 * maps table and whose state (sequence covered, version, row count) is one row of the views table,
 * both found by the view key. The setters change memory only; the file catches up at the next
 * updateIndex, which totalRows runs itself when a map function is set. The database is held
 * weakly, so methods that need it lock it first and give up when it is gone. Deleting and renaming
 * go through the registry.
 */
#include "docstore/View.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Query.h"
#include "docstore/RankCheckpoints.h"
#include "docstore/SQLiteConnection.h"
#include "docstore/ViewRegistry.h"
#include "foundation/QVError.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace docstore {

namespace {

// A named type rather than a lambda, so that reducesByCounting can recognise it inside the
// std::function. It counts values, so three rows give 3 even when their values are null.
struct CountReducer
{
    QVariant operator()(const QVariantList&, const QVariantList& values) const
    {
        return qlonglong(values.size());
    }
};

} // namespace

View::View(const std::shared_ptr<Database>& database, QString name, qlonglong viewKey)
    : m_database(database), m_name(std::move(name)), m_viewKey(viewKey)
{}

void View::setMapReduce(MapFunction map, ReduceFunction reduce, const QString& version)
{
    m_map = std::move(map);
    m_reduce = std::move(reduce);
    m_version = version;
}

void View::setDocumentType(const QString& type)
{
    m_documentType = type;
    m_typeNeedle.clear();
    // For the type "note" the needle is "type":"note". It stays empty when no type is set, since
    // every document is then mapped.
    if (!type.isEmpty())
        m_typeNeedle = "\"type\":" + CanonicalJSON::encode(type);
}

void View::setDecodedKeyPaths(const QStringList& keyPaths)
{
    if (keyPaths == m_decodedKeyPaths)
        return;
    m_decodedKeyPaths = keyPaths;
    QStringList paths = keyPaths;
    // "type" joins only a list that has paths: added to an empty one, it would turn "every
    // property" into "type alone".
    if (!paths.isEmpty())
        paths.append(QStringLiteral("type"));
    m_selection = CanonicalJSON::KeySelection(paths);
    // The selection was just replaced, so the limit has to be applied again; this lets the two
    // setters be called in either order.
    m_selection.setTextLimit(m_textLimit);
}

void View::setDecodedTextLimit(qsizetype bytes)
{
    m_textLimit = bytes;
    m_selection.setTextLimit(bytes);
}

void View::setSourceView(std::shared_ptr<View> source, SourceRowDecoder document)
{
    // A view given as its own source would own itself and never be freed, so that counts as no
    // source. The decoder is kept only together with a source.
    m_source = source.get() == this ? nullptr : std::move(source);
    m_sourceDocument = m_source ? std::move(document) : SourceRowDecoder();
}

ReduceFunction View::countReduce()
{
    return CountReducer();
}

bool View::reducesByCounting() const
{
    // Matches the stored type, not the behaviour: another function that also counts rows answers
    // false here.
    return m_reduce && m_reduce.target<CountReducer>() != nullptr;
}

qlonglong View::lastSequenceIndexed()
{
    auto db = database();
    if (!db || !db->isOpen() || isDeleted())
        return 0;
    Statement s = db->sql().prepare("SELECT lastsequence FROM views WHERE view_id=?");
    s.bind(1, m_viewKey);
    return s.step() ? s.int64(0) : 0;
}

bool View::isStale()
{
    auto db = database();
    if (!db || !db->isOpen() || isDeleted())
        return false;
    Statement s = db->sql().prepare("SELECT lastsequence, version FROM views WHERE view_id=?");
    s.bind(1, m_viewKey);
    if (!s.step())
        return true;
    // At sequence 40 with the database at 42 the index is stale. Versions are compared only when a
    // map function is set, because a view read back from an earlier session has no version in
    // memory to compare.
    return s.int64(0) < db->lastSequenceNumber() || (m_map && s.text(1) != m_version);
}

void View::updateIndexInBackground(std::function<void(bool ok)> done)
{
    auto db = database();
    if (!db)
        return;
    // The weak pointer keeps a waiting update from prolonging the view's life; if the view is gone
    // when the timer fires, `done` gets false. The database is the timer's context, so nothing
    // runs once it is destroyed.
    std::weak_ptr<View> weak = weak_from_this();
    QTimer::singleShot(0, db.get(), [weak, done = std::move(done)] {
        auto self = weak.lock();
        const bool ok = self && self->updateIndex();
        if (done)
            done(ok);
    });
}

qlonglong View::totalRows(QVError* error)
{
    if (m_map && !updateIndex(error))
        return 0;
    auto db = database();
    if (!db || !db->isOpen() || isDeleted())
        return 0;
    SQLiteConnection& sql = db->sql();
    {
        Statement known = sql.prepare("SELECT total_rows FROM views WHERE view_id=?");
        known.bind(1, m_viewKey);
        // A null total_rows means the count is unknown, which differs from a stored 0.
        if (known.step() && !known.isNull(0))
            return known.int64(0);
    }
    // Unknown: counted once and remembered, in one transaction so that no indexing of another
    // connection comes between.
    qlonglong rows = 0;
    const bool counted = db->inTransaction([&] {
        Statement count = sql.prepare("SELECT count(*) FROM maps WHERE view_id=?");
        count.bind(1, m_viewKey);
        if (!count.step())
            return false;
        rows = count.int64(0);
        Statement remember = sql.prepare("UPDATE views SET total_rows=? WHERE view_id=?");
        remember.bind(1, rows).bind(2, m_viewKey);
        return remember.exec();
    });
    if (!counted) {
        // A store that cannot be written to (read-only, busy) is still counted.
        Statement count = sql.prepare("SELECT count(*) FROM maps WHERE view_id=?");
        count.bind(1, m_viewKey);
        rows = count.step() ? count.int64(0) : 0;
    }
    return rows;
}

bool View::deleteIndex(QVError* error)
{
    auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (isDeleted())
        return setError(error, kNotFound, QStringLiteral("The view was deleted"));
    SQLiteConnection& sql = db->sql();
    if (m_rankCheckpoints)
        m_rankCheckpoints->drop();
    return db->inTransaction(
        [&] {
            Statement rows = sql.prepare("DELETE FROM maps WHERE view_id=?");
            // Sequence 0 makes the next update map every document again. The count is set to 0,
            // not null, because an emptied index has a known size. Both statements share one
            // transaction, so the mark cannot disagree with the rows.
            Statement mark =
                sql.prepare("UPDATE views SET lastsequence=0, total_rows=0 WHERE view_id=?");
            rows.bind(1, m_viewKey);
            mark.bind(1, m_viewKey);
            if (!rows.exec() || !mark.exec())
                return sql.fail(error, QStringLiteral("Cannot empty the view %1").arg(m_name));
            return true;
        },
        error);
}

bool View::deleteView(QVError* error)
{
    auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    return db->viewRegistry().deleteView(*this, error);
}

bool View::rename(const QString& name, QVError* error)
{
    auto db = database();
    if (!db || !db->isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    return db->viewRegistry().renameView(*this, name, error);
}

QString View::storedVersion()
{
    auto db = database();
    if (!db || !db->isOpen() || isDeleted() || !db->viewRegistry().ensureSchema())
        return {};
    Statement s = db->sql().prepare("SELECT version FROM views WHERE view_id=?");
    s.bind(1, m_viewKey);
    return s.step() ? s.text(0) : QString();
}

RankCheckpoints& View::rankCheckpoints()
{
    // Created on first use; until then deleteIndex has nothing to drop.
    if (!m_rankCheckpoints)
        m_rankCheckpoints = std::make_shared<RankCheckpoints>();
    return *m_rankCheckpoints;
}

std::unique_ptr<Query> View::createQuery()
{
    // The view must already be owned by a shared_ptr, otherwise shared_from_this throws.
    return std::make_unique<Query>(shared_from_this());
}

} // namespace docstore
