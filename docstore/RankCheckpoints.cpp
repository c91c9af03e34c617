#include "docstore/RankCheckpoints.h"

#include "docstore/Database.h"
#include "docstore/SQLiteConnection.h"
#include "docstore/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace docstore {

namespace {

// SQLite's order of blobs and of texts under the binary collation: bytes, then length.
int rankCheckpointBytesCompare(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const int c = common > 0 ? std::memcmp(a.data(), b.data(), size_t(common)) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The key index's order: key, then document identifier.
int rankCheckpointCompare(QByteArrayView aKey, QByteArrayView aDoc, QByteArrayView bKey,
                          QByteArrayView bDoc)
{
    const int c = rankCheckpointBytesCompare(aKey, bKey);
    return c != 0 ? c : rankCheckpointBytesCompare(aDoc, bDoc);
}

// A stretch this many spacings long is split when a count lands in it.
constexpr qint64 kRankCheckpointSplitFactor = 4;
// Beyond this many unapplied changes (a large re-mapping) starting again is cheaper to hold.
constexpr size_t kRankCheckpointMaxChanges = size_t(1) << 16;

} // namespace

RankCheckpoints::RankCheckpoints(int spacing) : m_spacing(std::max(1, spacing)) {}

void RankCheckpoints::setSpacing(int spacing)
{
    m_spacing = std::max(1, spacing);
    drop();
}

void RankCheckpoints::drop()
{
    m_built = false;
    m_points.clear();
    m_points.shrink_to_fit();
    m_changes.clear();
    m_changes.shrink_to_fit();
    m_total = 0;
    m_complete = false;
}

bool RankCheckpoints::isTrusted(Database& db, qlonglong viewKey,
                                std::optional<qlonglong> storedTotal) const
{
    if (!m_built || viewKey != m_viewKey || db.undoneWritesCount() != m_undoneWrites ||
        !storedTotal || *storedTotal != m_total)
        return false;
    const auto token = db.changeToken();
    return token && token->dataVersion == m_dataVersion;
}

bool RankCheckpoints::follows(Database& db, qlonglong viewKey, std::optional<qlonglong> storedTotal)
{
    if (!m_built)
        return false;
    if (!isTrusted(db, viewKey, storedTotal)) {
        drop();
        return false;
    }
    return true;
}

void RankCheckpoints::rowAdded(const QByteArray& key, const QByteArray& docid)
{
    if (!m_built)
        return;
    if (m_changes.size() >= kRankCheckpointMaxChanges) {
        drop();
        return;
    }
    m_changes.push_back({key, docid, 1});
    ++m_total;
}

void RankCheckpoints::rowRemoved(const QByteArray& key, const QByteArray& docid)
{
    if (!m_built)
        return;
    if (m_changes.size() >= kRankCheckpointMaxChanges) {
        drop();
        return;
    }
    m_changes.push_back({key, docid, -1});
    --m_total;
}

void RankCheckpoints::applyChanges()
{
    if (m_changes.empty())
        return;
    // One merge of the sorted changes with the checkpoints: each checkpoint moves by the
    // changes ordered before it.
    std::sort(m_changes.begin(), m_changes.end(), [](const Change& a, const Change& b) {
        return rankCheckpointCompare(a.key, a.docid, b.key, b.docid) < 0;
    });
    size_t next = 0;
    qint64 shift = 0;
    for (Point& point : m_points) {
        while (next < m_changes.size() &&
               rankCheckpointCompare(m_changes[next].key, m_changes[next].docid, point.key,
                                     point.docid) < 0)
            shift += m_changes[next++].delta;
        point.before += shift;
    }
    m_changes.clear();
    mergeEmptyStretches();
}

void RankCheckpoints::mergeEmptyStretches()
{
    // A checkpoint with no rows between it and the one before adds nothing; the first one
    // stays as the floor.
    if (m_points.size() < 2)
        return;
    size_t kept = 1;
    for (size_t i = 1; i < m_points.size(); ++i) {
        if (m_points[i].before == m_points[kept - 1].before)
            continue;
        if (kept != i)
            m_points[kept] = std::move(m_points[i]);
        ++kept;
    }
    m_points.resize(kept);
    // Nothing after the last one either.
    if (m_points.size() > 1 && m_points.back().before >= m_total)
        m_points.pop_back();
}

bool RankCheckpoints::build(Database& db, qlonglong viewKey, std::optional<qlonglong> storedTotal,
                            QVError* error)
{
    drop();
    qint64 total = 0;
    if (storedTotal) {
        total = *storedTotal;
    } else {
        Statement count = db.sql().prepare("SELECT count(*) FROM maps WHERE view_id=?", error);
        if (!count.isValid())
            return false;
        count.bind(1, viewKey);
        if (!count.step())
            return db.sql().fail(error, QStringLiteral("Cannot count the rows of a view"));
        total = count.int64(0);
    }
    const auto token = db.changeToken();
    if (!token)
        return false;
    // Only the floor: the checkpoints beyond it are placed as counts reach past them, so a
    // count near the top of a long view reads no more than it did without them.
    m_points.push_back({QByteArray(""), QByteArray(""), 0});
    m_complete = false;
    m_total = total;
    m_viewKey = viewKey;
    m_undoneWrites = db.undoneWritesCount();
    m_dataVersion = token->dataVersion;
    m_built = true;
    return true;
}

bool RankCheckpoints::place(Database& db, size_t index, bool toNext, const QByteArray* key,
                            const QByteArray* docid, QVError* error)
{
    SQLiteConnection& sql = db.sql();
    // The rows at two places after a checkpoint, skipped over inside SQLite rather than read
    // one by one here: the second is the next checkpoint, the first tells whether it starts
    // its run of equal rows.
    Statement jump = sql.prepare("SELECT key, docid FROM maps INDEXED BY maps_keys "
                                 "WHERE view_id=?1 AND key>=?2 AND (key>?2 OR docid>=?3) "
                                 "ORDER BY key, docid LIMIT 2 OFFSET ?4",
                                 error);
    if (!jump.isValid())
        return false;
    std::optional<Point> next;
    if (toNext && index + 1 < m_points.size())
        next = m_points[index + 1];
    qint64 distance = m_spacing;
    for (;;) {
        const Point from = m_points[index];
        jump.bind(1, m_viewKey).bindBlob(2, from.key).bindText(3, from.docid).bind(4, distance - 1);
        QByteArray keys[2];
        QByteArray docids[2];
        int rows = 0;
        while (rows < 2 && jump.step()) {
            keys[rows] = jump.blob(0);
            docids[rows] = jump.blob(1);
            ++rows;
        }
        if (jump.lastResult() != SQLITE_DONE && jump.lastResult() != SQLITE_ROW)
            return sql.fail(error, QStringLiteral("Cannot read the rows of a view"));
        jump.reset();
        if (rows < 2) {
            // The end of the rows: everything after the last checkpoint is now known.
            if (!next)
                m_complete = true;
            return true;
        }
        if (next && rankCheckpointCompare(keys[1], docids[1], next->key, next->docid) >= 0)
            return true;
        qint64 before = from.before + distance;
        if (rankCheckpointCompare(keys[0], docids[0], keys[1], docids[1]) == 0) {
            // Inside a run of equal rows (a document emitting one key twice): counted.
            const auto counted = countFrom(db, from, keys[1], docids[1], error);
            if (!counted)
                return false;
            if (*counted == 0) {
                distance *= 2; // the run starts at the checkpoint itself: jump past it
                continue;
            }
            before = from.before + *counted;
        }
        distance = m_spacing;
        m_points.insert(m_points.begin() + qsizetype(index) + 1,
                        Point{keys[1], docids[1], before});
        ++index;
        if (key && rankCheckpointCompare(keys[1], docids[1], *key, *docid) > 0)
            return true;
    }
}

std::optional<qint64> RankCheckpoints::countFrom(Database& db, const Point& from,
                                                 const QByteArray& key, const QByteArray& docid,
                                                 QVError* error)
{
    SQLiteConnection& sql = db.sql();
    // Each part a plain range of the key index, counted by walking it alone.
    const bool oneKey = rankCheckpointBytesCompare(from.key, key) == 0;
    Statement count =
        oneKey ? sql.prepare("SELECT count(*) FROM maps WHERE view_id=?1 AND key=?2 AND "
                             "docid>=?3 AND docid<?4",
                             error)
               : sql.prepare("SELECT (SELECT count(*) FROM maps WHERE view_id=?1 AND key=?2 AND "
                             "docid>=?3) + (SELECT count(*) FROM maps WHERE view_id=?1 AND "
                             "key>?2 AND key<?5) + (SELECT count(*) FROM maps WHERE view_id=?1 "
                             "AND key=?5 AND docid<?4)",
                             error);
    if (!count.isValid())
        return std::nullopt;
    count.bind(1, m_viewKey).bindBlob(2, from.key).bindText(3, from.docid).bindText(4, docid);
    if (!oneKey)
        count.bindBlob(5, key);
    if (!count.step()) {
        sql.fail(error, QStringLiteral("Cannot count the rows of a view"));
        return std::nullopt;
    }
    return count.int64(0);
}

std::optional<qint64> RankCheckpoints::rowsBefore(Database& db, qlonglong viewKey,
                                                  const QByteArray& key, const QByteArray& docid,
                                                  QVError* error)
{
    SQLiteConnection& sql = db.sql();
    std::optional<qlonglong> storedTotal;
    {
        Statement total = sql.prepare("SELECT total_rows FROM views WHERE view_id=?", error);
        if (!total.isValid())
            return std::nullopt;
        total.bind(1, viewKey);
        if (total.step() && !total.isNull(0))
            storedTotal = total.int64(0);
    }
    if (m_built && !isTrusted(db, viewKey, storedTotal))
        drop();
    if (!m_built) {
        if (!build(db, viewKey, storedTotal, error))
            return std::nullopt;
        // A count the view does not store (an older file, or after a purge) is stored now:
        // otherwise nothing would tell a later purge from it. Kept only when that works.
        if (storedTotal != m_total) {
            const bool stored = db.inTransaction([&] {
                Statement remember = sql.prepare("UPDATE views SET total_rows=? WHERE view_id=?");
                remember.bind(1, m_total).bind(2, viewKey);
                return remember.exec();
            });
            const auto token = db.changeToken();
            // Our own commit does not move the data version: still the state counted.
            if (!stored || !token || token->dataVersion != m_dataVersion ||
                db.undoneWritesCount() != m_undoneWrites)
                m_built = false; // answer this count, keep nothing
        }
    } else {
        applyChanges();
    }
    // The last checkpoint at or before the row; the first is before every row.
    const auto findIndex = [&] {
        return size_t(std::upper_bound(m_points.begin(), m_points.end(), 0,
                                       [&](int, const Point& p) {
                                           return rankCheckpointCompare(key, docid, p.key,
                                                                        p.docid) < 0;
                                       }) -
                      m_points.begin()) -
               1;
    };
    size_t index = findIndex();
    const bool last = index + 1 == m_points.size();
    const qint64 stretch =
        (last ? m_total : m_points[index + 1].before) - m_points[index].before;
    // Past the checkpoints placed so far, or in a stretch grown long: place more there.
    if ((last && !m_complete) || stretch > kRankCheckpointSplitFactor * m_spacing) {
        if (!place(db, index, !last, last ? &key : nullptr, last ? &docid : nullptr, error)) {
            drop();
            return std::nullopt;
        }
        index = findIndex();
    }
    const Point& from = m_points[index];
    const qint64 base = from.before;
    const auto counted = countFrom(db, from, key, docid, error);
    if (!m_built)
        drop();
    if (!counted)
        return std::nullopt;
    return base + *counted;
}

} // namespace docstore
