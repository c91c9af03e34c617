#include "docstore/Manager.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace docstore {

namespace {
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
    return std::make_unique<Manager>(m_directory);
}

bool Manager::isValidDatabaseName(const QString& name)
{
    if (name.isEmpty() || name.size() > 200 || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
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

QStringList Manager::allDatabaseNames() const
{
    QStringList names;
    const QStringList dirs =
        QDir(m_directory).entryList({QLatin1Char('*') + kFolderSuffix}, QDir::Dirs, QDir::Name);
    for (const QString& dir : dirs) {
        const QString name = dir.chopped(kFolderSuffix.size());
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
        if (!QDir().mkpath(QDir(m_directory).filePath(name + kFolderSuffix))) {
            setError(error, kInternalError, QStringLiteral("Cannot create the database folder"));
            return nullptr;
        }
    }
    auto db = Database::open(name, databasePath(name), key, create, error);
    if (db)
        m_databases.insert(name, db);
    return db;
}

void Manager::closeDatabase(const QString& name)
{
    if (auto db = m_databases.take(name))
        db->close();
}

bool Manager::deleteDatabase(const QString& name, QVError* error)
{
    if (!isValidDatabaseName(name))
        return setError(error, kBadRequest, QStringLiteral("Invalid database name"));
    closeDatabase(name);
    QDir dir(QDir(m_directory).filePath(name + kFolderSuffix));
    if (!dir.exists())
        return setError(error, kNotFound, QStringLiteral("No database \"%1\"").arg(name));
    return dir.removeRecursively() ||
           setError(error, kInternalError, QStringLiteral("Cannot delete the database"));
}

void Manager::close()
{
    for (const auto& db : std::as_const(m_databases))
        db->close();
    m_databases.clear();
}

} // namespace docstore
