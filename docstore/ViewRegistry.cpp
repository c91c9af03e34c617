#include "docstore/ViewRegistry.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/SQLiteConnection.h"
#include "docstore/View.h"
#include "foundation/QVError.h"

#include <QtCore/QSet>

#include <sqlite3.h>

#include <mutex>

namespace docstore {

namespace {

// Rows of special keys (kind 1 full text, 2 geographic point) own one row of the matching
// virtual table whose identifier is the row's rowid; the trigger keeps them in step with every
// deletion, including the cascades from a purged document or a deleted view.
//
// `total_rows` is the number of the view's rows, kept by the indexing so that counting them
// walks nothing; NULL when unknown (a store from before the column, or after a purge, whose
// cascades remove rows unseen: the trigger on `docs` forgets every count then).
const char* const kViewSchema = R"SQL(
CREATE TABLE IF NOT EXISTS views (
  view_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  version TEXT NOT NULL DEFAULT '',
  lastsequence INTEGER NOT NULL DEFAULT 0,
  total_rows INTEGER);
CREATE TABLE IF NOT EXISTS maps (
  view_id INTEGER NOT NULL REFERENCES views(view_id) ON DELETE CASCADE,
  doc_id INTEGER NOT NULL REFERENCES docs(doc_id) ON DELETE CASCADE,
  docid TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  kind INTEGER NOT NULL DEFAULT 0,
  key BLOB NOT NULL,
  key_json BLOB NOT NULL,
  value BLOB);
CREATE INDEX IF NOT EXISTS maps_keys ON maps(view_id, key, docid);
CREATE INDEX IF NOT EXISTS maps_docs ON maps(doc_id, view_id);
CREATE VIRTUAL TABLE IF NOT EXISTS maps_fulltext
  USING fts4(content, tokenize=unicode61 "remove_diacritics=1");
CREATE VIRTUAL TABLE IF NOT EXISTS maps_geo USING rtree(id, minx, maxx, miny, maxy);
CREATE TRIGGER IF NOT EXISTS maps_special_delete AFTER DELETE ON maps WHEN old.kind <> 0
BEGIN
  DELETE FROM maps_fulltext WHERE docid = old.rowid;
  DELETE FROM maps_geo WHERE id = old.rowid;
END;
CREATE TRIGGER IF NOT EXISTS docs_delete_view_counts AFTER DELETE ON docs
BEGIN
  UPDATE views SET total_rows = NULL WHERE total_rows IS NOT NULL;
END;
)SQL";

// True when the table `views` exists without the column `total_rows`.
bool viewsLackRowCount(SQLiteConnection& sql)
{
    Statement s = sql.prepare("PRAGMA table_info(views)");
    bool exists = false;
    while (s.step()) {
        exists = true;
        if (s.text(1) == u"total_rows")
            return false;
    }
    return exists;
}

} // namespace

const char* ViewRegistry::internSQL(const QByteArray& sql)
{
    static std::mutex mutex;
    static QSet<QByteArray> strings;
    std::lock_guard lock(mutex);
    auto it = strings.constFind(sql);
    if (it == strings.constEnd())
        it = strings.insert(sql);
    return it->constData();
}

bool ViewRegistry::ensureSchema(QVError* error)
{
    if (m_schemaReady)
        return true;
    if (!m_database.isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    SQLiteConnection& sql = m_database.sql();
    {
        Statement s = sql.prepare("SELECT count(*) FROM sqlite_master WHERE name IN "
                                  "('views', 'maps_special_delete', 'docs_delete_view_counts')");
        if (s.isValid() && s.step() && s.int64(0) == 3) {
            m_schemaReady = true;
            return true;
        }
    }
    // Made inside a caller's transaction, the tables vanish if it rolls back: check again
    // next time instead of remembering.
    const bool nested = m_database.isInTransaction();
    const bool ok = m_database.inTransaction(
        [&] {
            if (viewsLackRowCount(sql) &&
                !sql.exec("ALTER TABLE views ADD COLUMN total_rows INTEGER", error))
                return false;
            return sql.exec(kViewSchema, error);
        },
        error);
    m_schemaReady = ok && !nested;
    return ok;
}

std::shared_ptr<View> ViewRegistry::view(const QString& name, bool create, QVError* error)
{
    if (name.isEmpty()) {
        setError(error, kBadRequest, QStringLiteral("A view needs a name"));
        return nullptr;
    }
    if (!ensureSchema(error))
        return nullptr;
    SQLiteConnection& sql = m_database.sql();
    qlonglong key = storedViewKey(name);
    if (key == 0) {
        if (!create) {
            m_views.remove(name);
            return nullptr;
        }
        Statement insert = sql.prepare("INSERT INTO views (name, total_rows) VALUES (?, 0)", error);
        if (!insert.isValid())
            return nullptr;
        insert.bind(1, name);
        const bool ok = m_database.inTransaction(
            [&] {
                if (!insert.exec())
                    return sql.fail(error, QStringLiteral("Cannot create the view %1").arg(name));
                key = sql.lastInsertRowID();
                return true;
            },
            error);
        if (!ok)
            return nullptr;
    }
    std::shared_ptr<View>& slot = m_views[name];
    if (!slot || slot->isDeleted() || slot->viewKey() != key)
        slot = std::make_shared<View>(m_database.shared_from_this(), name, key);
    return slot;
}

qlonglong ViewRegistry::storedViewKey(const QString& name)
{
    // Asked of the file whenever anything was written since: a view created or deleted inside
    // a transaction that was rolled back, or by another connection, must not linger in memory.
    // The token changes with every write of this connection (a rollback too) and every commit
    // of another one.
    const auto token = m_database.changeToken();
    if (!token || token != m_storedKeysToken) {
        m_storedKeys.clear();
        m_storedKeysToken = token;
    } else if (const auto known = m_storedKeys.constFind(name); known != m_storedKeys.constEnd()) {
        return *known;
    }
    qlonglong key = 0;
    {
        Statement s = m_database.sql().prepare("SELECT view_id FROM views WHERE name=?");
        s.bind(1, name);
        if (s.step())
            key = s.int64(0);
        else if (s.lastResult() != SQLITE_DONE)
            m_storedKeysToken.reset(); // not read: ask again next time
    }
    if (m_storedKeysToken)
        m_storedKeys.insert(name, key);
    return key;
}

QStringList ViewRegistry::allViewNames()
{
    QStringList names;
    if (!ensureSchema())
        return names;
    Statement s = m_database.sql().prepare("SELECT name FROM views ORDER BY name");
    while (s.step())
        names.append(s.text(0));
    return names;
}

bool ViewRegistry::deleteView(View& view, QVError* error)
{
    if (view.isDeleted())
        return setError(error, kNotFound, QStringLiteral("The view was deleted"));
    if (!ensureSchema(error))
        return false;
    SQLiteConnection& sql = m_database.sql();
    const bool ok = m_database.inTransaction(
        [&] {
            // The rows go first and explicitly: the cascade from `views` would fire the
            // trigger per row too, but an explicit range delete uses the key index.
            Statement rows = sql.prepare("DELETE FROM maps WHERE view_id=?");
            Statement row = sql.prepare("DELETE FROM views WHERE view_id=?");
            if (!rows.isValid() || !row.isValid())
                return false;
            rows.bind(1, view.viewKey());
            row.bind(1, view.viewKey());
            if (!rows.exec() || !row.exec())
                return sql.fail(error,
                                QStringLiteral("Cannot delete the view %1").arg(view.name()));
            return true;
        },
        error);
    if (!ok)
        return false;
    m_views.remove(view.name());
    view.forgetKey();
    return true;
}

bool ViewRegistry::renameView(View& view, const QString& name, QVError* error)
{
    if (view.isDeleted())
        return setError(error, kNotFound, QStringLiteral("The view was deleted"));
    if (name.isEmpty())
        return setError(error, kBadRequest, QStringLiteral("A view needs a name"));
    if (name == view.name())
        return true;
    if (!ensureSchema(error))
        return false;
    SQLiteConnection& sql = m_database.sql();
    const bool ok = m_database.inTransaction(
        [&] {
            Statement taken = sql.prepare("SELECT 1 FROM views WHERE name=?");
            taken.bind(1, name);
            if (taken.step())
                return setError(error, kConflict,
                                QStringLiteral("There is already a view %1").arg(name));
            Statement rename = sql.prepare("UPDATE views SET name=? WHERE view_id=?");
            rename.bind(1, name).bind(2, view.viewKey());
            if (!rename.exec())
                return sql.fail(error, QStringLiteral("Cannot rename the view %1").arg(view.name()));
            if (sql.changes() != 1)
                return setError(error, kNotFound,
                                QStringLiteral("The view %1 is not in the file").arg(view.name()));
            return true;
        },
        error);
    if (!ok)
        return false;
    const auto self = m_views.value(view.name());
    if (self.get() == &view)
        m_views.remove(view.name());
    view.setName(name);
    if (self.get() == &view)
        m_views.insert(name, self);
    return true;
}

} // namespace docstore
