/*
 * Maps database names to files below one directory and keeps the opened connections by name, so
 * that opening a name again returns the same Database while it is open. Both public ways of
 * opening end in open(), which checks the name, then the cached connection and its key, then the
 * disk. Names are validated before a path is built from them for opening, checking or deleting.
 * checkDatabaseFiles() works apart from the cached connections and judges the files as they lie on
 * disk.
 */
#include "docstore/Manager.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/RevisionStore.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <sqlite3.h>

namespace docstore {

namespace {
// databasePath() appends this and the listings chop it off again, so "notes" lives in
// "notes.docstore/db.sqlite".
const QString kFolderSuffix = QStringLiteral(".docstore");
const QString kFileName = QStringLiteral("db.sqlite");
} // namespace

Manager::Manager(QString directory) : m_directory(std::move(directory))
{}

Manager::~Manager()
{
    close();
}

std::unique_ptr<Manager> Manager::copy() const
{
    // The copy shares the directory and the setting but starts with no connections, so it opens
    // its own.
    auto copy = std::make_unique<Manager>(m_directory);
    copy->m_wholeFileLater = m_wholeFileLater;
    return copy;
}

bool Manager::isValidDatabaseName(const QString& name)
{
    // A length of 200 passes and 201 fails; with the nine-character suffix the longest folder name
    // has 209 characters.
    if (name.isEmpty() || name.size() > 200 || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // ASCII ranges are spelled out because QChar::isLetterOrNumber() would admit other
        // scripts. No path separator is in the list, so a name stays a single path component.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.' || u == '(' ||
                        u == ')' || u == '+' || u == '$';
        if (!ok)
            return false;
    }
    return true;
}

QString Manager::databasePath(const QString& name) const
{
    return QDir(m_directory).filePath(name + kFolderSuffix + QLatin1Char('/') + kFileName);
}

bool Manager::exists(const QString& name) const
{
    return isValidDatabaseName(name) && QFile::exists(databasePath(name));
}

// Stops at the first bad store in name order; problem may be null when just the verdict matters.
bool Manager::checkDatabaseFiles(QString* problem) const
{
    const auto fail = [problem](const QString& text) {
        if (problem)
            *problem = text;
        return false;
    };
    const QStringList dirs =
        QDir(m_directory).entryList({QLatin1Char('*') + kFolderSuffix}, QDir::Dirs, QDir::Name);
    for (const QString& dir : dirs) {
        const QString name = dir.chopped(kFolderSuffix.size());
        if (!isValidDatabaseName(name))
            continue;
        const QString path = databasePath(name);
        QFile file(path);
        // A folder without its file is an error here, whereas allDatabaseNames() passes over it.
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("The store “%1” is missing.").arg(name));
        const QByteArray head = file.read(16);
        const qint64 size = file.size();
        file.close();
        // The explicit length keeps the closing NUL as the 16th byte. A file shorter than 16 bytes
        // cannot match and is judged by its size.
        if (head != QByteArray("SQLite format 3\0", 16)) {
            // Encrypted, or no store at all: without the key only its size can be judged.
            if (size < 512 || size % 512 != 0)
                return fail(QStringLiteral("The store “%1” is incomplete.").arg(name));
            continue;
        }
        // Immutable: read as it is, with no lock and no log files made beside it.
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
        sqlite3* db = nullptr;
        // Stays empty when the file cannot be opened, which counts as damaged below, as does
        // everything except "ok".
        QString verdict;
        qint64 schema = 0;
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_stmt* check = nullptr;
            // The argument 1 ends the check at the first problem, so the single row read is either
            // "ok" or that problem.
            if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
                sqlite3_step(check) == SQLITE_ROW)
                verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
            else
                verdict = QString::fromUtf8(sqlite3_errmsg(db));
            // Finalized after the message is copied, since a later SQLite call may overwrite it,
            // and before sqlite3_close(), which refuses while statements are open.
            sqlite3_finalize(check);
            // A store a newer version wrote passes the check yet will not open here: it must
            // not take the place of one that does.
            if (verdict == QLatin1String("ok")) {
                sqlite3_stmt* version = nullptr;
                if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK &&
                    sqlite3_step(version) == SQLITE_ROW)
                    schema = sqlite3_column_int64(version, 0);
                else
                    verdict = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_finalize(version);
            }
        }
        // Needed after a failed open too, because SQLite usually hands back a handle even then.
        sqlite3_close(db);
        if (verdict != QLatin1String("ok"))
            return fail(QStringLiteral("The store “%1” is damaged: %2").arg(name, verdict));
        if (schema > RevisionStore::kSchemaVersion || schema < 0)
            return fail(QStringLiteral("The store “%1” was written by a newer version of the program "
                                       "(schema version %2; this version reads versions up to %3).")
                            .arg(name)
                            .arg(schema)
                            .arg(RevisionStore::kSchemaVersion));
    }
    return true;
}

QStringList Manager::allDatabaseNames() const
{
    QStringList names;
    const QStringList dirs =
        QDir(m_directory).entryList({QLatin1Char('*') + kFolderSuffix}, QDir::Dirs, QDir::Name);
    for (const QString& dir : dirs) {
        const QString name = dir.chopped(kFolderSuffix.size());
        // exists() drops folders with an invalid name or no database file, so the listed names are
        // ones open() can look up.
        if (exists(name))
            names.append(name);
    }
    return names;
}

std::shared_ptr<Database> Manager::databaseNamed(const QString& name, const QString& key,
                                                 QVError* error)
{
    return open(name, key, true, error);
}

std::shared_ptr<Database> Manager::existingDatabaseNamed(const QString& name, const QString& key,
                                                         QVError* error)
{
    return open(name, key, false, error);
}

std::shared_ptr<Database> Manager::open(const QString& name, const QString& key, bool create,
                                        QVError* error)
{
    if (!isValidDatabaseName(name)) {
        setError(error, kBadRequest, QStringLiteral("Invalid database name \"%1\"").arg(name));
        return nullptr;
    }
    // A cached connection that has been closed falls through and is replaced by the insert below.
    if (auto db = m_databases.value(name); db && db->isOpen()) {
        // The open connection is only for a caller who could open the file itself.
        if (!db->sql().isOpenedWithKey(key)) {
            setError(error, kUnauthorized,
                     key.isEmpty() ? QStringLiteral("The database is encrypted")
                                   : QStringLiteral("Wrong encryption key"));
            return nullptr;
        }
        return db;
    }
    if (!exists(name)) {
        if (!create) {
            setError(error, kNotFound, QStringLiteral("No database \"%1\"").arg(name));
            return nullptr;
        }
        // exists() looks for the file, so this also runs when the folder alone is there; mkpath()
        // then succeeds.
        if (!QDir().mkpath(QDir(m_directory).filePath(name + kFolderSuffix))) {
            setError(error, kInternalError, QStringLiteral("Cannot create the database folder"));
            return nullptr;
        }
    }
    auto db = Database::open(name, databasePath(name), key, create, error, m_wholeFileLater);
    // A failed open is not cached, so the next call starts afresh.
    if (db)
        m_databases.insert(name, db);
    return db;
}

void Manager::closeDatabase(const QString& name)
{
    // Taken out of the map before closing; an unknown name yields null and nothing happens. Others
    // still holding the pointer are left with a closed database.
    if (auto db = m_databases.take(name))
        db->close();
}

bool Manager::deleteDatabase(const QString& name, QVError* error)
{
    if (!isValidDatabaseName(name))
        return setError(error, kBadRequest, QStringLiteral("Invalid database name"));
    // Closed first so that this manager holds no connection to files being removed. The whole
    // folder goes, including any journal files SQLite keeps beside the database.
    closeDatabase(name);
    QDir dir(QDir(m_directory).filePath(name + kFolderSuffix));
    if (!dir.exists())
        return setError(error, kNotFound, QStringLiteral("No database \"%1\"").arg(name));
    return dir.removeRecursively() ||
           setError(error, kInternalError, QStringLiteral("Cannot delete the database"));
}

void Manager::close()
{
    // Closes explicitly, since dropping the map's references would not end a database that others
    // still hold.
    for (const auto& db : std::as_const(m_databases))
        db->close();
    m_databases.clear();
}

} // namespace docstore
