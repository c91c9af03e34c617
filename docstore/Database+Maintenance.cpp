#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "foundation/QVError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <cstdio>
#include <limits>

namespace docstore {

namespace {

// Open connections per file in this process: re-keying replaces the file, which only works
// when no other connection holds it.
QMutex openFilesMutex;
QHash<QString, int>& openFiles()
{
    static QHash<QString, int> files;
    return files;
}

// Files whose first connection has not yet found them sound: every connection to them keeps
// what it writes in the log, so that nothing reaches a file that may be damaged.
QSet<QString>& heldFiles()
{
    static QSet<QString> files;
    return files;
}

QString quoted(const QString& text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

void registerOpenFile(const QString& path, int delta)
{
    QMutexLocker lock(&openFilesMutex);
    const QString key = QFileInfo(path).absoluteFilePath();
    const int n = openFiles().value(key) + delta;
    if (n <= 0) {
        openFiles().remove(key);
        heldFiles().remove(key);
    } else
        openFiles().insert(key, n);
}

void holdCheckpointsOfFile(const QString& path, bool hold)
{
    QMutexLocker lock(&openFilesMutex);
    const QString key = QFileInfo(path).absoluteFilePath();
    if (hold)
        heldFiles().insert(key);
    else
        heldFiles().remove(key);
}

bool checkpointsOfFileHeld(const QString& path)
{
    QMutexLocker lock(&openFilesMutex);
    return heldFiles().contains(QFileInfo(path).absoluteFilePath());
}

int openCount(const QString& path)
{
    QMutexLocker lock(&openFilesMutex);
    return openFiles().value(QFileInfo(path).absoluteFilePath());
}

bool Database::compact(QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (m_sql.inTransaction())
        return setError(error, kForbidden, QStringLiteral("Cannot compact inside a transaction"));
    if (!write([&](PutResult&) { return m_store.pruneForCompaction(error); }, nullptr, error))
        return false;
    for (const auto& weak : std::as_const(m_documents))
        if (auto doc = weak.lock())
            doc->forgetCurrentRevision();
    m_sql.finalizeStatements();
    return m_sql.exec("VACUUM", error) && m_sql.exec("PRAGMA wal_checkpoint(TRUNCATE)", error);
}

int Database::purgeDeletedDocuments(QVError* error)
{
    if (!isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return -1;
    }
    int count = -1;
    const auto purge = [&](PutResult&) {
        qlonglong keepAfter = std::numeric_limits<qlonglong>::max();
        for (const QVariantMap& progress : m_store.localDocumentsWithKey(kPushedThroughKey)) {
            // Anything but a whole number would be a damaged record: it keeps every deletion.
            const QVariant value = progress.value(kPushedThroughKey);
            bool ok = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
            const qlonglong sequence = ok ? value.toLongLong(&ok) : 0;
            keepAfter = std::min(keepAfter, ok ? sequence : 0);
        }
        return (count = m_store.purgeDeletedDocuments(keepAfter, error)) >= 0;
    };
    if (!write(purge, nullptr, error))
        return -1;
    for (const auto& weak : std::as_const(m_documents))
        if (auto doc = weak.lock())
            doc->forgetCurrentRevision();
    return count;
}

bool Database::purgeDocument(const QString& docID, QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    const bool ok =
        write([&](PutResult&) { return m_store.purgeDocument(docID, error); }, nullptr, error);
    ++m_undoneWrites;
    m_writtenBody = {};
    if (auto doc = m_documents.value(docID).lock())
        doc->forgetCurrentRevision();
    return ok;
}

bool Database::changeEncryptionKey(const QString& newKey, QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (m_sql.inTransaction())
        return setError(error, kForbidden,
                        QStringLiteral("Cannot change the key inside a transaction"));
    if (openCount(m_path) > 1)
        return setError(error, kForbidden,
                        QStringLiteral("Close the other connections before changing the key"));
    // The file is replaced below: no other connection, of any process, may hold it, or its
    // commits would go into the unlinked old file. The exclusive lock also keeps new
    // connections waiting until the new file is in place. A read-through of this connection's
    // own still running holds the file too; the new file gets one of its own.
    stopWholeFileCheck();
    if (!m_sql.tryExclusiveLock())
        return setError(error, kForbidden,
                        QStringLiteral("The database is open in another program or window; close "
                                       "it there before changing the key"));
    // Export everything into a fresh file with the new key, then swap it in. The old file stays
    // intact until the atomic rename, so a crash leaves either the old or the new database.
    const QString tempPath = m_path + QStringLiteral(".rekey");
    QFile::remove(tempPath);
    const QString attach = QStringLiteral("ATTACH DATABASE %1 AS rekeyed KEY %2")
                               .arg(quoted(tempPath), quoted(newKey));
    m_sql.finalizeStatements();
    bool ok = m_sql.exec(attach.toUtf8().constData(), error);
    if (ok) {
        ok = m_sql.exec("SELECT sqlcipher_export('rekeyed')", error);
        qlonglong version = 0;
        {
            Statement v = m_sql.prepare("PRAGMA user_version");
            version = v.step() ? v.int64(0) : 0;
        }
        const QByteArray setVersion = "PRAGMA rekeyed.user_version=" + QByteArray::number(version);
        ok = ok && m_sql.exec(setVersion.constData(), error);
        m_sql.finalizeStatements();
        m_sql.exec("DETACH DATABASE rekeyed");
    }
    if (!ok) {
        QFile::remove(tempPath);
        m_sql.releaseExclusiveLock();
        return false;
    }
    // Fold the WAL into the old file so nothing of it is left beside the new one.
    m_sql.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    closeConnection(true);
    QFile::remove(m_path + QStringLiteral("-wal"));
    QFile::remove(m_path + QStringLiteral("-shm"));
    if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(m_path).constData()) !=
        0) {
        QFile::remove(tempPath);
        m_sql.close(); // gives up the lock
        setError(error, kInternalError, QStringLiteral("Cannot replace the database file"));
        // Reopen the untouched original with the old key is impossible here (we no longer
        // hold it); the caller reopens through the manager.
        return false;
    }
    // Opens the new file still holding the lock, then shares it again.
    return openFile(newKey, false, error);
}

bool Database::backupToFile(const QString& path, const std::function<bool()>& cancelled,
                            QVError* error)
{
    if (!isOpen())
        return setError(error, kForbidden, QStringLiteral("The database is closed"));
    if (m_sql.inTransaction())
        return setError(error, kForbidden,
                        QStringLiteral("Cannot copy the database inside a transaction"));
    if (cancelled && cancelled())
        return setError(error, kForbidden, QStringLiteral("The copy was cancelled"));
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return setError(error, kForbidden, QStringLiteral("%1 exists already").arg(path));
    // Attached without a key, the copy takes the key of this connection: an encrypted store's
    // copy is encrypted the same way and no plaintext page is ever written.
    const QString attach = QStringLiteral("ATTACH DATABASE %1 AS snapshot").arg(quoted(path));
    m_sql.finalizeStatements();
    if (!m_sql.exec(attach.toUtf8().constData(), error)) {
        QFile::remove(path);
        return false;
    }
    // One read transaction: the export sees a single moment of the database.
    bool ok = m_sql.exec("BEGIN", error);
    // Reading the schema first brings this connection's copy of it up to date: the export
    // itself stops on a schema another connection changed since this one last looked.
    ok = ok && m_sql.exec("SELECT count(*) FROM main.sqlite_master", error);
    ok = ok && m_sql.exec("SELECT sqlcipher_export('snapshot')", error);
    if (ok) {
        qlonglong version = 0;
        {
            Statement v = m_sql.prepare("PRAGMA main.user_version");
            version = v.step() ? v.int64(0) : 0;
        }
        const QByteArray setVersion = "PRAGMA snapshot.user_version=" + QByteArray::number(version);
        ok = m_sql.exec(setVersion.constData(), error);
    }
    ok = m_sql.exec(ok ? "COMMIT" : "ROLLBACK", ok ? error : nullptr) && ok;
    m_sql.finalizeStatements();
    m_sql.exec("DETACH DATABASE snapshot");
    if (!ok) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
    return ok;
}

} // namespace docstore
