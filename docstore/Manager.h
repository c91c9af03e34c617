#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QVError;

namespace docstore {

class Database;

// The databases of one folder (a document package). Each database lives in its own
// sub-folder "<name>.docstore/" holding "db.sqlite" and SQLite's WAL files; nothing inside
// records an absolute path, so the package can be moved or renamed while closed.
//
// A manager and the databases it opened belong to the thread that uses them. For work on
// another thread or serial queue, `copy()` makes a second manager on the same folder whose
// databases are separate connections to the same files.
class Manager
{
public:
    explicit Manager(QString directory);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    const QString& directory() const { return m_directory; }
    std::unique_ptr<Manager> copy() const;

    // Letters, digits and "-_.()+$" only, not starting with a dot, at most 200 characters.
    static bool isValidDatabaseName(const QString& name);
    bool exists(const QString& name) const;
    QStringList allDatabaseNames() const;

    // Opens the database (created when missing); an empty key means unencrypted. 401 when the
    // store is encrypted and the key is missing or wrong. The same connection is returned while
    // open, to callers giving the key it was opened with (401 otherwise).
    std::shared_ptr<Database> databaseNamed(const QString& name, const QString& key = {},
                                            QVError* error = nullptr);
    // As databaseNamed, but 404 when it does not exist.
    std::shared_ptr<Database> existingDatabaseNamed(const QString& name, const QString& key = {},
                                                    QVError* error = nullptr);
    // Closes and deletes the database's folder.
    bool deleteDatabase(const QString& name, QVError* error = nullptr);
    void closeDatabase(const QString& name);
    // Closes every database this manager opened.
    void close();

    QString databasePath(const QString& name) const; // the SQLite file

    // Whether the databases opened from now on read their file through after opening instead
    // of before (see Database::open); copies keep the setting. Off by default.
    void setChecksWholeFileLater(bool later) { m_wholeFileLater = later; }
    bool checksWholeFileLater() const { return m_wholeFileLater; }

    // Whether every database folder here holds a store that reads whole, checked without
    // opening any for use (any thread, nothing written): an unencrypted store must pass
    // SQLite's quick check and be of a schema version this build reads; an encrypted one,
    // unreadable without its key, must at least be whole pages. False, with the reason, for the
    // first that does not.
    bool checkDatabaseFiles(QString* problem) const;

private:
    std::shared_ptr<Database> open(const QString& name, const QString& key, bool create,
                                   QVError* error);

    QString m_directory;
    bool m_wholeFileLater = false;
    QHash<QString, std::shared_ptr<Database>> m_databases;
};

} // namespace docstore
