#include "docstore/Query.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/QueryRowReader.h"
#include "docstore/View.h"
#include "docstore/ViewRegistry.h"
#include "foundation/QVError.h"

#include <sqlite3.h>

namespace docstore {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// The words of `text`, split at everything that is not a letter, digit or mark.
QStringList wordsOf(QStringView text)
{
    QStringList words;
    QString word;
    for (QChar c : text) {
        if (isWordCharacter(c)) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// One quoted FTS phrase. Quoting makes operators (OR, NEAR, -, ^) plain words; the words hold
// no quote, so nothing can end the phrase early. Inside a phrase "*" after a word asks for a
// prefix.
QString phrase(const QStringList& words, bool prefix)
{
    return QLatin1Char('"') + words.join(QLatin1Char(' ')) +
           (prefix ? QStringLiteral("*\"") : QStringLiteral("\""));
}

} // namespace

QString Query::fullTextMatchExpression(const QString& text)
{
    QStringList parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        QStringView piece;
        bool prefix = false;
        if (text[i] == QLatin1Char('"')) {
            // A phrase runs to the closing quote, or to the end when it is not closed.
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            piece = QStringView(text).mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            if (i < n && text[i] == QLatin1Char('*')) {
                prefix = true;
                ++i;
            }
        } else {
            const qsizetype start = i;
            while (i < n && !text[i].isSpace() && text[i] != QLatin1Char('"'))
                ++i;
            piece = QStringView(text).mid(start, i - start);
            prefix = piece.endsWith(QLatin1Char('*'));
        }
        const QStringList words = wordsOf(piece);
        if (!words.isEmpty())
            parts.append(phrase(words, prefix));
    }
    return parts.join(QLatin1Char(' '));
}

bool Query::readFullTextRows(QList<QueryRow>& rows, QVError* error)
{
    const QString match = fullTextMatchExpression(m_fullTextQuery);
    if (match.isEmpty())
        return true; // nothing searchable: no rows, not every row
    auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    const QByteArray order =
        m_descending ? " ORDER BY m.docid DESC, m.rowid DESC" : " ORDER BY m.docid, m.rowid";
    // Sort descriptors may order by the key or the value. Without the key the matched text
    // is not fetched at all.
    const bool decodeKeys = m_readsKeys || !m_sortDescriptors.isEmpty();
    const bool decodeValues = m_readsValues || !m_sortDescriptors.isEmpty();
    QByteArray columns = QueryRowReader::columns(true, m_prefetch);
    if (!decodeKeys)
        columns.replace("f.content", "NULL");
    Statement s =
        sql.prepare(ViewRegistry::internSQL("SELECT " + columns +
                                            " FROM maps_fulltext f JOIN maps m ON m.rowid=f.docid" +
                                            QueryRowReader::prefetchJoin(m_prefetch) +
                                            " WHERE maps_fulltext MATCH ?1 AND m.view_id=?2" +
                                            order + " LIMIT ?3 OFFSET ?4"),
                    error);
    if (!s.isValid())
        return false;
    const bool paged = useSQLPaging();
    s.bind(1, match).bind(2, m_view->viewKey());
    s.bind(3, qlonglong(paged && m_limit > 0 ? m_limit : -1)).bind(4, paged ? m_skip : 0);
    const std::weak_ptr<Database> weakDB = db;
    while (s.step())
        rows.append(QueryRowReader::read(s, true, m_prefetch, weakDB, decodeKeys, decodeValues,
                                         nullptr, m_decodesPrefetch || !m_sortDescriptors.isEmpty()));
    if (s.lastResult() != SQLITE_DONE)
        return sql.fail(error, QStringLiteral("Cannot search the view %1").arg(m_view->name()));
    return true;
}

bool Query::readGeoRows(QList<QueryRow>& rows, QVError* error)
{
    const GeoRect box = *m_boundingBox;
    auto db = m_view->database();
    SQLiteConnection& sql = db->sql();
    // The R*Tree keeps 32-bit floats rounded outwards, so it answers a slightly larger box;
    // the exact coordinates in the key decide.
    const QByteArray order =
        m_descending ? " ORDER BY m.key DESC, m.docid DESC" : " ORDER BY m.key, m.docid";
    Statement s = sql.prepare(
        ViewRegistry::internSQL("SELECT " + QueryRowReader::columns(false, m_prefetch) +
                                " FROM maps_geo g JOIN maps m ON m.rowid=g.id" +
                                QueryRowReader::prefetchJoin(m_prefetch) +
                                " WHERE g.maxx>=CAST(?1 AS REAL) AND g.minx<=CAST(?2 AS REAL)"
                                " AND g.maxy>=CAST(?3 AS REAL) AND g.miny<=CAST(?4 AS REAL)"
                                " AND m.view_id=?5" +
                                order),
        error);
    if (!s.isValid())
        return false;
    s.bindText(1, ViewRegistry::realText(box.minX)).bindText(2, ViewRegistry::realText(box.maxX));
    s.bindText(3, ViewRegistry::realText(box.minY)).bindText(4, ViewRegistry::realText(box.maxY));
    s.bind(5, m_view->viewKey());
    const std::weak_ptr<Database> weakDB = db;
    while (s.step()) {
        QueryRow row = QueryRowReader::read(s, false, m_prefetch, weakDB);
        const QVariantList point = row.key.toMap().value(QStringLiteral("coordinates")).toList();
        if (point.size() != 2)
            continue;
        const double x = point[0].toDouble();
        const double y = point[1].toDouble();
        if (x >= box.minX && x <= box.maxX && y >= box.minY && y <= box.maxY)
            rows.append(std::move(row));
    }
    if (s.lastResult() != SQLITE_DONE)
        return sql.fail(error, QStringLiteral("Cannot search the view %1").arg(m_view->name()));
    return true;
}

} // namespace docstore
