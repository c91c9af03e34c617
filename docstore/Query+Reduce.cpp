/*
 * Turns the index rows of a view with a reduce into one row per group, or a single row when the
 * query does not group. An ungrouped count is answered by count queries alone, a grouped count
 * over a key range by readGroupCounts, and the rest by a scan in key order that gathers a group
 * until its prefix changes. Query::run calls in here after canRun has brought the index up to
 * date. The rows leave here without skip, limit or sort descriptors applied; Query::finish does
 * that afterwards.
 */
#include "docstore/Query.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Collation.h"
#include "docstore/Database.h"
#include "docstore/View.h"
#include "docstore/ViewRegistry.h"
#include "foundation/QVError.h"

#include <sqlite3.h>

namespace docstore {

namespace {

// Accumulates the rows of one group: only a count for the counting reduce, every key and
// value for any other.
struct Group
{
    // The encoded start shared by the keys of the group. It stays empty at group level 0, so all
    // rows then fall into one group.
    QByteArray prefix;
    QVariant key;
    qlonglong count = 0;
    // Runs parallel to `values`: the same position in both lists belongs to the same row. A row
    // without a value adds a null so that the two stay aligned.
    QVariantList keys;
    QVariantList values;
};

} // namespace

bool Query::readReducedRows(QList<QueryRow>& rows, QVError* error)
{
    auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    const bool counting = m_view->reducesByCounting();
    const qlonglong viewKey = m_view->viewKey();
    const QString failure = QStringLiteral("Cannot query the view %1").arg(m_view->name());
    const Bounds b = bounds();

    if (counting && m_groupLevel == 0) {
        qlonglong total = 0;
        if (m_keys.isEmpty() && !m_startKey.isValid() && !m_endKey.isValid()) {
            // The whole view: the count the indexing keeps, so a form's record count walks no
            // index however long (counted once and remembered where it is not known).
            QVError countError;
            // The failure shows only in the error object, so a local one is passed: it is detected
            // even when the caller gave no `error`.
            total = m_view->totalRows(&countError);
            if (countError.isSet()) {
                if (error)
                    *error = countError;
                return false;
            }
        } else if (m_keys.isEmpty()) {
            Statement s = sql.prepare(
                "SELECT count(*) FROM maps WHERE view_id=?1 AND key>=?2 AND key<=?3", error);
            if (!s.isValid())
                return false;
            s.bind(1, viewKey).bindBlob(2, b.low).bindBlob(3, b.high);
            if (!s.step())
                return sql.fail(error, failure);
            total = s.int64(0);
        } else {
            Statement s =
                sql.prepare("SELECT count(*) FROM maps WHERE view_id=?1 AND key=?2", error);
            if (!s.isValid())
                return false;
            // The counts add up per listed key, so a key listed twice counts twice: a key with 3
            // rows given as [a, a] yields 6.
            for (const QVariant& key : std::as_const(m_keys)) {
                s.bind(1, viewKey).bindBlob(2, Collation::encodeKey(key));
                if (!s.step())
                    return sql.fail(error, failure);
                total += s.int64(0);
                s.reset();
            }
        }
        // Nothing counted gives no row at all rather than a row holding 0, just as the scan below
        // emits nothing when no group was opened.
        if (total > 0) {
            QueryRow row;
            row.key = QVariant::fromValue(nullptr);
            row.value = total;
            row.database = db;
            rows.append(row);
        }
        return true;
    }

    if (counting && m_keys.isEmpty())
        return readGroupCounts(rows, error);

    const QByteArray order =
        m_descending ? " ORDER BY key DESC, docid DESC" : " ORDER BY key, docid";
    // A count needs no values, so they are not read. The NULL keeps the column positions the same
    // for both cases.
    const QByteArray valueColumn = counting ? "NULL" : "value";
    const QByteArray head = "SELECT key, key_json, " + valueColumn + " FROM maps WHERE view_id=?1";
    Statement s =
        m_keys.isEmpty()
            ? sql.prepare(ViewRegistry::internSQL(head + " AND key>=?2 AND key<=?3" + order), error)
            : sql.prepare(ViewRegistry::internSQL(head + " AND key=?2" + order), error);
    if (!s.isValid())
        return false;

    const ReduceFunction& reduce = m_view->reduceFunction();
    Group group;
    bool open = false;
    // Closes the open group into a result row. The reduce function runs once per group, over all
    // its keys and values together, and the reset makes the next row open a new group.
    const auto flush = [&] {
        if (!open)
            return;
        QueryRow row;
        row.key = group.key;
        row.value = counting ? QVariant(group.count) : reduce(group.keys, group.values);
        row.database = db;
        rows.append(row);
        group = Group();
        open = false;
    };
    const auto consume = [&]() -> bool {
        while (s.step()) {
            const QByteArray encoded = s.blob(0);
            QByteArray prefix =
                m_groupLevel > 0 ? Collation::groupPrefix(encoded, m_groupLevel) : QByteArray();
            // The order by key puts the rows of a group next to each other, so comparing with the
            // open group is enough. Listed keys are read in the caller's order instead: at level
            // 1, [a,1], [b,1], [a,2] give the groups a, b and a again.
            if (open && prefix != group.prefix)
                flush();
            if (!open) {
                open = true;
                group.prefix = std::move(prefix);
                // The first row of the group supplies the key, cut to the group level.
                group.key = m_groupLevel > 0 ? Collation::groupKey(CanonicalJSON::decode(s.blob(1)),
                                                                   m_groupLevel)
                                             : QVariant::fromValue(nullptr);
            }
            ++group.count;
            if (!counting) {
                group.keys.append(CanonicalJSON::decode(s.blob(1)));
                group.values.append(s.isNull(2) ? QVariant::fromValue(nullptr)
                                                : CanonicalJSON::decode(s.blob(2)));
            }
        }
        return s.lastResult() == SQLITE_DONE;
    };

    if (m_keys.isEmpty()) {
        s.bind(1, viewKey).bindBlob(2, b.low).bindBlob(3, b.high);
        if (!consume())
            return sql.fail(error, failure);
    } else {
        // The group stays open from one listed key to the next, so neighbours with the same prefix
        // end up in one result row.
        for (const QVariant& key : std::as_const(m_keys)) {
            s.bind(1, viewKey).bindBlob(2, Collation::encodeKey(key));
            if (!consume())
                return sql.fail(error, failure);
            s.reset();
        }
    }
    // No later row arrives to close the last group, so it is closed here.
    flush();
    return true;
}

// Counts by group without visiting rows one by one in C++: every key of a group starts with
// the group's prefix P and no other key does, so the group is the key range [P, P+FF). Each
// group costs a seek for its first key and a count of its range, both inside SQLite.
bool Query::readGroupCounts(QList<QueryRow>& rows, QVError* error)
{
    auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    const qlonglong viewKey = m_view->viewKey();
    const QString failure = QStringLiteral("Cannot query the view %1").arg(m_view->name());
    Statement next = sql.prepare(
        m_descending ? "SELECT key, key_json FROM maps WHERE view_id=?1 AND key>=?2 AND key<?3 "
                       "ORDER BY key DESC LIMIT 1"
                     : "SELECT key, key_json FROM maps WHERE view_id=?1 AND key>=?2 AND key<?3 "
                       "ORDER BY key LIMIT 1",
        error);
    Statement count =
        sql.prepare("SELECT count(*) FROM maps WHERE view_id=?1 AND key>=?2 AND key<?3", error);
    if (!next.isValid() || !count.isValid())
        return false;
    // From here on the unread part is the half-open range [low, high). Each pass takes one whole
    // group off it, from the top when descending and from the bottom otherwise, until it is empty
    // or holds no key.
    const Bounds b = bounds();
    QByteArray low = b.low;
    QByteArray high = b.high + '\0'; // the smallest blob above the inclusive bound
    while (low < high) {
        next.bind(1, viewKey).bindBlob(2, low).bindBlob(3, high);
        if (!next.step()) {
            if (next.lastResult() != SQLITE_DONE)
                return sql.fail(error, failure);
            break;
        }
        const QByteArray prefix = Collation::groupPrefix(next.blob(0), m_groupLevel);
        const QVariant key = Collation::groupKey(CanonicalJSON::decode(next.blob(1)), m_groupLevel);
        next.reset();
        const QByteArray groupEnd = prefix + char(0xff);
        // The caller wants just the distinct group keys, so the count query is saved and the value
        // is null.
        if (m_groupKeysOnly) {
            QueryRow row;
            row.key = key;
            row.value = QVariant::fromValue(nullptr);
            row.database = db;
            rows.append(row);
            if (m_descending)
                high = prefix;
            else
                low = groupEnd;
            continue;
        }
        // The query's range can begin or end inside a group, so the group's range is clipped to
        // it. With the start key [a,2] at level 1, the prefix of a sorts below `low`, and counting
        // from `low` leaves out the row [a,1].
        count.bind(1, viewKey)
            .bindBlob(2, std::max(prefix, low))
            .bindBlob(3, std::min(groupEnd, high));
        if (!count.step())
            return sql.fail(error, failure);
        QueryRow row;
        row.key = key;
        row.value = count.int64(0);
        row.database = db;
        rows.append(row);
        count.reset();
        // `high` is exclusive, so setting it to the prefix drops the whole group; ascending, `low`
        // moves to the end of the group's range for the same effect.
        if (m_descending)
            high = prefix;
        else
            low = groupEnd;
    }
    return true;
}

} // namespace docstore
