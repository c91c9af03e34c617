// Reading what can still be read of a damaged store. SQLite stops a query at the first page it
// cannot read; revisions are therefore read one row at a time by sequence, and a sequence whose
// row is on a damaged page is stepped over, one at a time, up to the highest sequence the store
// gave out.
#include "docstore/Database.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"
#include "docstore/RevisionID.h"
#include "docstore/RevisionStore.h"
#include "foundation/QVError.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

namespace docstore {

namespace {

// One prepared statement over the damaged copy; a step that fails is a row that cannot be read.
class Reader
{
public:
    Reader(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Reader() { sqlite3_finalize(m_statement); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    enum Outcome
    {
        Row,
        Done,
        Unreadable
    };
    Outcome step(qint64 key)
    {
        if (!m_statement)
            return Unreadable;
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, key);
        const int rc = sqlite3_step(m_statement);
        return rc == SQLITE_ROW ? Row : rc == SQLITE_DONE ? Done : Unreadable;
    }
    Outcome step(const QByteArray& text)
    {
        if (!m_statement)
            return Unreadable;
        sqlite3_reset(m_statement);
        sqlite3_bind_text(m_statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(m_statement);
        return rc == SQLITE_ROW ? Row : rc == SQLITE_DONE ? Done : Unreadable;
    }
    Outcome next()
    {
        const int rc = sqlite3_step(m_statement);
        return rc == SQLITE_ROW ? Row : rc == SQLITE_DONE ? Done : Unreadable;
    }
    qint64 int64(int column) const { return sqlite3_column_int64(m_statement, column); }
    QByteArray blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return QByteArray(data, sqlite3_column_bytes(m_statement, column));
    }
    QString text(int column) const { return QString::fromUtf8(blob(column)); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

struct Winner
{
    qint64 sequence = 0;
    RevisionID revision;
    QString revisionText;
    bool deleted = false;
    bool hasAttachments = false;
    QByteArray json;
};

} // namespace

bool Database::salvageFrom(const QString& damagedPath, const QString& key, SalvageResult* result,
                           QVError* error)
{
    SalvageResult counts;
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("damaged.sqlite"));
    if (!scratch.isValid() || !QFile::copy(damagedPath, copy))
        return setError(error, kInternalError, QStringLiteral("The damaged store cannot be copied"));
    if (QFile::exists(damagedPath + QStringLiteral("-wal")))
        QFile::copy(damagedPath + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return setError(error, kDamaged, QStringLiteral("The damaged store cannot be read"));
    }
    if (!key.isEmpty()) {
        const QByteArray k = key.toUtf8();
        sqlite3_key(db, k.constData(), int(k.size()));
    }

    // Every revision row that reads, by document (without its body, read for the winner only).
    QHash<qint64, QList<Winner>> candidates;
    QHash<qint64, Winner> winners;
    {
        Reader revisions(db, "SELECT sequence, doc_id, revid, deleted, has_attachments FROM revs "
                             "WHERE sequence >= ?1 ORDER BY sequence LIMIT 1");
        // The highest sequence given out; where even that cannot be read, a generous bound past
        // the last row read.
        qint64 last = -1;
        {
            Reader highest(db, "SELECT seq FROM sqlite_sequence WHERE name = 'revs' AND ?1 = ?1");
            if (highest.step(qint64(0)) == Reader::Row)
                last = highest.int64(0);
        }
        constexpr qint64 kUnknownReach = 1000000;
        qint64 next = 0;
        qint64 lastRead = 0;
        // Sequences stepped over since the last row that read. A damaged page hides an unknown
        // number of rows (compaction leaves gaps, one page holds many rows), so stepping tells
        // only that something could not be read, never how much.
        qint64 steppedOver = 0;
        while (last >= 0 ? next <= last : next <= lastRead + kUnknownReach) {
            const Reader::Outcome outcome = revisions.step(next);
            if (outcome == Reader::Done)
                break;
            if (outcome == Reader::Unreadable) {
                ++steppedOver;
                ++next;
                continue;
            }
            if (steppedOver > 0)
                counts.uncounted = true;
            steppedOver = 0;
            next = revisions.int64(0) + 1;
            lastRead = next;
            Winner row;
            row.sequence = revisions.int64(0);
            row.revisionText = revisions.text(2);
            row.revision = RevisionID::parse(row.revisionText);
            row.deleted = revisions.int64(3) != 0;
            row.hasAttachments = revisions.int64(4) != 0;
            candidates[revisions.int64(1)].append(row);
        }
        if (steppedOver > 0)
            counts.uncounted = true;
    }
    // Per document, the leaf that wins among those that read; where no leaf reads, the newest
    // revision that does.
    Reader leaves(db, "SELECT sequence FROM leaves WHERE doc_id = ?1");
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        QSet<qint64> leafSequences;
        Reader::Outcome outcome = leaves.step(it.key());
        for (; outcome == Reader::Row; outcome = leaves.next())
            leafSequences.insert(leaves.int64(0));
        const Winner* best = nullptr;
        for (const Winner& row : it.value()) {
            if (!leafSequences.isEmpty() && !leafSequences.contains(row.sequence))
                continue;
            if (!best ||
                (leafSequences.isEmpty() && row.revision.generation() != best->revision.generation()
                     ? row.revision.generation() > best->revision.generation()
                     : RevisionStore::winsOver(row.deleted, row.revision, best->deleted, best->revision)))
                best = &row;
        }
        if (!best) { // its leaves are all on damaged pages
            ++counts.unreadable;
            continue;
        }
        winners.insert(it.key(), *best);
    }
    Reader bodies(db, "SELECT json FROM revs WHERE sequence = ?1");
    for (auto it = winners.begin(); it != winners.end(); ++it) {
        if (it->deleted)
            continue;
        if (bodies.step(it->sequence) != Reader::Row) {
            it->deleted = true; // read a moment ago, unreadable now: left out
            ++counts.unreadable;
            continue;
        }
        it->json = bodies.blob(0);
    }

    Reader names(db, "SELECT docid FROM docs WHERE doc_id = ?1");
    Reader attachments(db, "SELECT name, digest, type FROM attachments WHERE sequence = ?1");
    Reader blobs(db, "SELECT content FROM blobs WHERE digest = ?1");
    for (auto it = winners.cbegin(); it != winners.cend(); ++it) {
        const Winner& winner = it.value();
        if (winner.deleted)
            continue;
        bool ok = false;
        QVariantMap properties = winner.json.isEmpty() ? QVariantMap() : CanonicalJSON::decodeMap(winner.json, &ok);
        if ((!winner.json.isEmpty() && !ok) || names.step(it.key()) != Reader::Row) {
            ++counts.unreadable;
            continue;
        }
        const QString docID = names.text(0);
        properties.insert(QStringLiteral("_id"), docID);
        properties.insert(QStringLiteral("_rev"), winner.revisionText);
        if (winner.hasAttachments) {
            QVariantMap files;
            Reader::Outcome outcome = attachments.step(winner.sequence);
            for (; outcome == Reader::Row; outcome = attachments.next()) {
                const QString name = attachments.text(0);
                const QString type = attachments.text(2);
                if (blobs.step(attachments.blob(1)) != Reader::Row) {
                    ++counts.unreadable;
                    continue;
                }
                files.insert(name, QVariantMap{{QStringLiteral("content_type"), type},
                                               {QStringLiteral("data"),
                                                QString::fromLatin1(blobs.blob(0).toBase64())}});
            }
            if (outcome == Reader::Unreadable)
                ++counts.unreadable;
            if (!files.isEmpty())
                properties.insert(QStringLiteral("_attachments"), files);
        }
        if (forceInsert(properties, {winner.revisionText}))
            ++counts.saved;
        else
            ++counts.unreadable;
    }
    sqlite3_close(db);
    if (result)
        *result = counts;
    return true;
}

} // namespace docstore
