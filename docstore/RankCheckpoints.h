#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <optional>
#include <vector>

class QVError;

namespace docstore {

class Database;

// Remembered places in one view's rows, in the order the key index keeps them (key bytes, then
// the document identifier's UTF-8 bytes): every so many rows a checkpoint, a (key, identifier)
// pair with the number of rows ordered before it. The rows ahead of any row are then the
// nearest checkpoint's number plus a count over the short stretch from it, so placing a row
// costs the same in a view of ten thousand rows as in one of millions.
//
// Placed as counts need them: a count beyond the last checkpoint places more up to its row
// (SQLite skips the rows between two; nothing here reads them one by one), so a first count
// costs what a plain count did and later ones only the stretch they land in. The indexing
// reports every row it adds or removes, which moves the numbers of the checkpoints after that
// row (applied in one pass before the next count). A checkpoint is a place, not a row: the row
// it was taken at may go and its number stays true. A stretch grown past four spacings gets
// more checkpoints when a count lands in it; checkpoints with no rows between them are merged.
//
// Dropped, and started again when next needed, whenever the rows may have changed without the
// indexing reporting it here: a rolled-back write on the connection, a commit by another
// connection, a row count that differs from the one the view stores (a purge's cascade), the
// view emptied or rebuilt. Used on the database's thread only.
class RankCheckpoints
{
public:
    static constexpr int kDefaultSpacing = 1024;

    explicit RankCheckpoints(int spacing = kDefaultSpacing);

    // Another spacing (at least 1); drops the checkpoints.
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }

    // The rows of view `viewKey` ordered before (key, docid), as SQL orders the key index.
    // Builds, brings up to date or splits the checkpoints as needed.
    std::optional<qint64> rowsBefore(Database& db, qlonglong viewKey, const QByteArray& key,
                                     const QByteArray& docid, QVError* error = nullptr);

    // For the indexing, inside its write transaction before it changes rows: true when the
    // checkpoints exist and still match the file (`storedTotal` is the view's stored row
    // count), so that the rows it writes are to be reported; otherwise drops them.
    bool follows(Database& db, qlonglong viewKey, std::optional<qlonglong> storedTotal);
    void rowAdded(const QByteArray& key, const QByteArray& docid);
    void rowRemoved(const QByteArray& key, const QByteArray& docid);

    void drop();
    bool isBuilt() const { return m_built; }
    // The checkpoints held now, the first one (before every row) included.
    qsizetype checkpointCount() const { return qsizetype(m_points.size()); }

private:
    struct Point
    {
        QByteArray key;
        QByteArray docid;
        qint64 before = 0;
    };
    struct Change
    {
        QByteArray key;
        QByteArray docid;
        int delta = 0;
    };

    bool isTrusted(Database& db, qlonglong viewKey, std::optional<qlonglong> storedTotal) const;
    // Starts over from the floor alone, with the view's row count (counted when not stored).
    bool build(Database& db, qlonglong viewKey, std::optional<qlonglong> storedTotal,
               QVError* error);
    void applyChanges();
    void mergeEmptyStretches();
    // Places checkpoints a spacing apart after checkpoint `index`: up to the next one
    // (`toNext`), or on until one lies beyond (key, docid) or the rows end.
    bool place(Database& db, size_t index, bool toNext, const QByteArray* key,
               const QByteArray* docid, QVError* error);
    // The rows from checkpoint `from` (included) up to (key, docid) (excluded).
    std::optional<qint64> countFrom(Database& db, const Point& from, const QByteArray& key,
                                    const QByteArray& docid, QVError* error);

    int m_spacing;
    bool m_built = false;
    bool m_complete = false; // checkpoints placed up to the last row
    qlonglong m_viewKey = 0;
    quint64 m_undoneWrites = 0;
    qlonglong m_dataVersion = -1;
    qint64 m_total = 0;
    // Ascending; the first is ("", "") with 0 before it, below every stored key.
    std::vector<Point> m_points;
    std::vector<Change> m_changes;
};

} // namespace docstore
