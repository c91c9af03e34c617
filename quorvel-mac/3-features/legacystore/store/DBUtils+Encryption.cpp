/*
 * Makes encrypted or plain copies of the store with SQLCipher, changes the key of an open store in
 * place, and quotes text for SQL. Both copy directions hand a list of statements to
 * legacyWriteCopy(), which fills an attached partial file and renames it to the target.
 * Encrypting, decrypting and changing the key each come in three layers: one works on a given
 * connection, one runs that on a manager's queue, and one supplies the shared manager and, for
 * copies, a default path.
 */
#include "legacystore/store/DBUtils.h"

#include "utilities/DataAccessManager.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities+Identifiers.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

namespace legacy {

namespace {

struct LegacyCopyStep
{
    // Steps run in list order, and the first failure ends the list. failureLog is a bare pointer,
    // so its text must outlive the copy, as a string literal does.
    QString statement;
    const char* failureLog;
};

// An empty file only the user can read, for the copy to be written into: a plain copy is the
// whole store in the clear.
bool legacyCreatePrivateFile(const QString& path)
{
    QFile::remove(path);
    QFile file(path);
    // NewOnly refuses a path that already exists, which is why a leftover is removed first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Attaches a new file under `schema`, runs the copy steps, always detaches, and moves the file
// over `targetPath` only when every step succeeded.
bool legacyWriteCopy(qv::SQLiteDatabase& db, const QString& targetPath, const QString& schema,
                     const QString& attachKey, const QList<LegacyCopyStep>& steps,
                     const char* attachLog, const char* detachLog)
{
    if (!db.isOpen() || targetPath.isEmpty())
        return false;
    const QFileInfo target(targetPath);
    // The partial file sits in the target's own directory because rename() can't cross file
    // systems. For store.db the name is .store.db.ID.partial, with a fresh ID that keeps two
    // copies from sharing a file.
    const QString partial = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.partial")
            .arg(target.fileName(), UtilitiesIdentifiers::compactUniqueString()));
    if (!legacyCreatePrivateFile(partial)) {
        qWarning().noquote() << attachLog << "cannot create" << partial;
        return false;
    }
    const QString attach =
        QStringLiteral("attach database %1 as %2 key %3;")
            .arg(DBUtils::sqlQuoted(partial), schema, DBUtils::sqlQuoted(attachKey));
    if (!db.executeStatements(attach)) {
        qWarning().noquote() << attachLog << db.lastErrorMessage();
        QFile::remove(partial);
        return false;
    }
    bool ok = true;
    for (const LegacyCopyStep& step : steps) {
        if (!db.executeStatements(step.statement)) {
            qWarning().noquote() << step.failureLog << db.lastErrorMessage();
            ok = false;
            break;
        }
    }
    // Detaching closes the file before it is moved or deleted. A failed detach counts as a failed
    // copy, so the old target stays in place.
    if (!db.executeStatements(QStringLiteral("DETACH DATABASE %1;").arg(schema))) {
        qWarning().noquote() << detachLog << db.lastErrorMessage();
        ok = false;
    }
    if (ok) {
        // rename() replaces an old copy in one step, so a reader never sees half a file.
        ok = std::rename(QFile::encodeName(partial).constData(),
                         QFile::encodeName(target.absoluteFilePath()).constData()) == 0;
        if (!ok)
            qWarning().noquote() << "cannot move the copy to" << targetPath;
    }
    if (!ok)
        QFile::remove(partial);
    return ok;
}

// Runs work on the queue's connection and carries its result out through ok, which is captured by
// reference; this relies on inDatabase() returning only after the block has run. Without a queue
// nothing runs and the result is false.
bool legacyInQueue(DataAccessManager& manager, const std::function<bool(qv::SQLiteDatabase&)>& work)
{
    const auto queue = manager.databaseQueue();
    if (!queue)
        return false;
    bool ok = false;
    queue->inDatabase([&](qv::SQLiteDatabase& db) { ok = work(db); });
    return ok;
}

} // namespace

// Doubles inner single quotes and adds the outer ones: O'Neil becomes 'O''Neil'.
QString DBUtils::sqlQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

// The texts a and b give 'a', 'b', ready to stand between the brackets of an IN.
QString DBUtils::sqlQuotedList(const QStringList& texts)
{
    QStringList quoted;
    quoted.reserve(texts.size());
    for (const QString& text : texts)
        quoted.append(sqlQuoted(text));
    return quoted.join(QLatin1String(", "));
}

bool DBUtils::encryptDatabaseWithKey(qv::SQLiteDatabase& database, const QString& key,
                                     const QString& targetPath)
{
    // sqlcipher_export() doesn't carry user_version over, so it is read from the source here and
    // written to the copy as the last step. Without that the copy would report 0, and
    // databaseNeedsMigration() could ask for old scripts again. The cipher settings come before
    // the export because they shape the pages it writes.
    const int version = userVersion(database);
    return legacyWriteCopy(
        database, targetPath, QStringLiteral("encrypted"), key,
        {
            {QStringLiteral("PRAGMA encrypted.cipher_page_size = 4096;"),
             "encryptDatabaseWithKey cipher_page_size error:"},
            {QStringLiteral("PRAGMA encrypted.cipher_hmac_salt_mask = \"x'3a'\";"),
             "encryptDatabaseWithKey cipher_hmac_salt_mask error:"},
            {QStringLiteral("SELECT sqlcipher_export('encrypted');"),
             "encryptDatabaseWithKey sqlcipher_export error:"},
            {QStringLiteral("pragma encrypted.user_version = %1;").arg(version),
             "encryptDatabaseWithKey user_version set error:"},
        },
        "encryptDatabaseWithKey attach database error:",
        "encryptDatabaseWithKey detach database error:");
}

bool DBUtils::encryptDatabaseWithKey(DataAccessManager& manager, const QString& key,
                                     const QString& targetPath)
{
    const bool ok = legacyInQueue(manager, [&](qv::SQLiteDatabase& db) {
        return encryptDatabaseWithKey(db, key, targetPath);
    });
    if (ok)
        manager.setDatabaseEncrypted(true);
    return ok;
}

bool DBUtils::encryptDatabaseWithKey(const QString& key)
{
    return encryptDatabaseWithKey(DataAccessManager::sharedManager(), key,
                                  QVConstants::encryptedDatabaseFilePath());
}

bool DBUtils::decryptDatabase(qv::SQLiteDatabase& database, const QString& targetPath)
{
    // Saved for the same reason as in the encrypting copy. The page size is again set before the
    // export, while the new file has no pages yet.
    const int version = userVersion(database);
    return legacyWriteCopy(database, targetPath, QStringLiteral("plain"), QString(),
                           {
                               {QStringLiteral("PRAGMA plain.page_size = 4096;"),
                                "decryptDatabaseWithKey page_size error:"},
                               {QStringLiteral("SELECT sqlcipher_export('plain');"),
                                "decryptDatabaseWithKey sqlcipher_export error:"},
                               {QStringLiteral("pragma plain.user_version = %1;").arg(version),
                                "decryptDatabaseWithKey pragma plain.user_version error:"},
                           },
                           "decryptDatabaseWithKey attach database error:",
                           "decryptDatabaseWithKey detach database error:");
}

bool DBUtils::decryptDatabase(DataAccessManager& manager, const QString& targetPath)
{
    const bool ok = legacyInQueue(
        manager, [&](qv::SQLiteDatabase& db) { return decryptDatabase(db, targetPath); });
    if (ok)
        manager.setDatabaseEncrypted(false);
    return ok;
}

bool DBUtils::decryptDatabase()
{
    return decryptDatabase(DataAccessManager::sharedManager(),
                           QVConstants::decryptedDatabaseFilePath());
}

// Changes the key on the open connection itself, with no partial file, no target path and no
// change to the manager's encrypted flag. A closed database gives false before rekey() is tried.
bool DBUtils::recryptDatabaseWithNewKey(qv::SQLiteDatabase& database, const QString& key)
{
    return database.isOpen() && database.rekey(key);
}

bool DBUtils::recryptDatabaseWithNewKey(DataAccessManager& manager, const QString& key)
{
    return legacyInQueue(
        manager, [&](qv::SQLiteDatabase& db) { return recryptDatabaseWithNewKey(db, key); });
}

bool DBUtils::recryptDatabaseWithNewKey(const QString& key)
{
    return recryptDatabaseWithNewKey(DataAccessManager::sharedManager(), key);
}

} // namespace legacy
