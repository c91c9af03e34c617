#pragma once

#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

// Access to the previous major version's store (one SQLite file, plain or encrypted with
// SQLCipher under a key the user chose) so that it can be migrated: finds out whether the store
// is encrypted, tries a key against the three cipher configurations that version wrote, and
// opens the store on a serial database queue configured with the one that worked.
//
// The properties are plain (non-atomic): the migration drives the manager from its one
// background thread. All statements after opening go through databaseQueue().
class DataAccessManager
{
public:
    // The shared instance for the store at QVConstants' databaseFilePath; made once, thread-safely,
    // after which checkDatabaseEncryption() runs on it.
    static DataAccessManager& sharedManager();

    // A manager for the store at `databasePath` (empty: the shared store's path). Does not look
    // at the file; call checkDatabaseEncryption() for that.
    explicit DataAccessManager(QString databasePath = {});
    DataAccessManager(const DataAccessManager&) = delete;
    DataAccessManager& operator=(const DataAccessManager&) = delete;

    // Reads the store without a key; sets and returns isDatabaseEncrypted(). A missing file
    // leaves the flag unchanged.
    bool checkDatabaseEncryption();

    // True when the store can be read with `key` (a blank or null key means "no key"), trying
    // the cipher configurations 3.0, 2.0 and 2.5 in turn, each on a fresh handle of its own on
    // the calling thread. Records the configuration that worked in sqlcipherVersion() and
    // whether a key was needed in isDatabaseEncrypted(), so a later databaseQueueWithKey()
    // configures the queue for this very store.
    bool isDatabaseEncryptedWithKey(const QString& key);

    // The store's queue, made and configured on first use, reopened when dbIsClosed() is set.
    // A new queue looks at the file again first (checkDatabaseEncryption()), so a store
    // unpacked after an earlier one is opened with its own settings. The store is configured
    // when this returns.
    std::shared_ptr<qv::SQLiteDatabaseQueue> databaseQueueWithKey(const QString& key);

    // Configures an open handle: key and cipher settings of sqlcipherVersion() for an
    // encrypted store, journal mode, statement caching and cache size.
    void setupDatabase(qv::SQLiteDatabase& db, const QString& key);

    QString databaseName() const { return QStringLiteral("Quorvel_db.sqlite"); }
    const QString& databasePath() const { return m_databasePath; }

    // The previous version's schema description, the bundle resource "QuorvelModel" of type
    // "plist"; empty while it cannot be read (and read again on the next call).
    QVariantMap entityModel();
    // The same resource read without a manager (the entity layer's tables come from it).
    static QVariantMap bundledEntityModel();

    bool isDatabaseEncrypted() const { return m_isDatabaseEncrypted; }
    void setDatabaseEncrypted(bool encrypted) { m_isDatabaseEncrypted = encrypted; }
    const QString& masterKey() const { return m_masterKey; }
    void setMasterKey(const QString& key) { m_masterKey = key; }
    std::shared_ptr<qv::SQLiteDatabaseQueue> databaseQueue() const { return m_databaseQueue; }
    void setDatabaseQueue(std::shared_ptr<qv::SQLiteDatabaseQueue> queue)
    {
        m_databaseQueue = std::move(queue);
    }
    bool dbIsClosed() const { return m_dbIsClosed; }
    void setDbIsClosed(bool closed) { m_dbIsClosed = closed; }
    float sqlcipherVersion() const { return m_sqlcipherVersion; }
    void setSqlcipherVersion(float version) { m_sqlcipherVersion = version; }
    // Nothing validates a key by this flag; it stays false.
    bool hasValidatedKey() const { return false; }

private:
    QString m_databasePath;
    QVariantMap m_entityModel;
    bool m_isDatabaseEncrypted = false;
    QString m_masterKey;
    std::shared_ptr<qv::SQLiteDatabaseQueue> m_databaseQueue;
    bool m_dbIsClosed = false;
    float m_sqlcipherVersion = 3.0f;
};
