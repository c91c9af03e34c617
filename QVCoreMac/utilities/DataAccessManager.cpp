/*
 * Works out whether the program's SQLite store is plain or encrypted with SQLCipher, and hands out
 * one shared queue set up to match; it also loads the bundled entity model. A read without a key
 * tells plain from encrypted, and trying a key records which cipher configuration fits. Setting up
 * the queue's connection relies on both records, so the key of a store in an older format has to
 * be tried before the queue is asked for.
 */
#include "utilities/DataAccessManager.h"

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "utilities/QVConstants.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <array>

namespace {

const QString kKeyCheck = QStringLiteral("SELECT count(*) from sqlite_master;");
const QString kPageSize = QStringLiteral("PRAGMA page_size = 4096;");
const QString kCipherPageSize = QStringLiteral("PRAGMA cipher_page_size = 4096;");
const QString kKdfIter = QStringLiteral("PRAGMA kdf_iter = 4000;");
const QString kFastKdfIter = QStringLiteral("PRAGMA fast_kdf_iter = 4000;");
const QString kSaltMaskDefault = QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'3a'\";");
const QString kSaltMaskZero = QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'00'\";");
const QString kJournalMode = QStringLiteral("PRAGMA journal_mode=DELETE;");

// Absent, or nothing but white space and line breaks.
bool isEmptyString(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The store is readable with the handle's current settings when it lists at least one object.
bool passesKeyCheck(qv::SQLiteDatabase& db)
{
    // Counting the rows of sqlite_master makes SQLite read the file itself, which fails when the
    // key or the cipher settings do not fit.
    return db.intForQuery(kKeyCheck).value_or(0) >= 1;
}

// SQLCipher 3 keeps the HMAC salt mask process-wide and applies it when a handle derives its
// key, at its first read. Once a handle configured for 2.0 has read, the default is put back,
// so no later handle of this process (a document store included) derives with the wrong mask.
void restoreDefaultSaltMask(qv::SQLiteDatabase& db)
{
    db.executeUpdate(kSaltMaskDefault);
}

struct CipherAttempt
{
    float version;
    std::array<const QString*, 4> statements;
};

} // namespace

// The first call creates the manager and checks the store before anyone receives it, so the
// encryption flag is already worked out. The instance is never deleted.
DataAccessManager& DataAccessManager::sharedManager()
{
    static DataAccessManager* instance = [] {
        auto* manager = new DataAccessManager();
        manager->checkDatabaseEncryption();
        return manager;
    }();
    return *instance;
}

DataAccessManager::DataAccessManager(QString databasePath)
    : m_databasePath(databasePath.isEmpty() ? QVConstants::databaseFilePath()
                                            : std::move(databasePath))
{}

bool DataAccessManager::checkDatabaseEncryption()
{
    // With no file to probe, the flag keeps its earlier value.
    if (!QFileInfo(m_databasePath).isFile())
        return m_isDatabaseEncrypted;
    qv::SQLiteDatabaseQueue queue(m_databasePath, false);
    queue.inDatabase([&](qv::SQLiteDatabase& db) {
        db.executeUpdate(kPageSize);
        qInfo().noquote() << "SQLite Version:"
                          << db.stringForQuery(QStringLiteral("select sqlite_version();"));
        // An encrypted file yields no number at all, which counts as 0.
        m_isDatabaseEncrypted = !passesKeyCheck(db);
        db.close();
    });
    return m_isDatabaseEncrypted;
}

bool DataAccessManager::isDatabaseEncryptedWithKey(const QString& key)
{
    // Stays at 3.0 when no attempt succeeds.
    m_sqlcipherVersion = 3.0f;
    auto db = std::make_unique<qv::SQLiteDatabase>(m_databasePath);
    db->setLogsErrors(true);
    // A missing store must not be created by probing it.
    const bool opened = db->open(false);
    if (opened && isEmptyString(key)) {
        if (passesKeyCheck(*db)) {
            m_isDatabaseEncrypted = false;
            return true;
        }
        return false;
    }
    if (!opened)
        return false;

    // Tried in this order until one reads the store. The last two share their iteration counts and
    // differ in the salt mask alone.
    static const std::array<CipherAttempt, 3> attempts{{
        {3.0f, {&kCipherPageSize, &kSaltMaskDefault, nullptr, nullptr}},
        {2.0f, {&kKdfIter, &kFastKdfIter, &kSaltMaskZero, &kCipherPageSize}},
        {2.5f, {&kKdfIter, &kFastKdfIter, &kSaltMaskDefault, &kCipherPageSize}},
    }};
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (i > 0) {
            // A handle that failed to read under one configuration cannot be re-keyed: every
            // attempt starts from a fresh one.
            db = std::make_unique<qv::SQLiteDatabase>(m_databasePath);
            db->setLogsErrors(true);
            if (!db->open(false))
                return false;
        }
        if (!db->setKey(key))
            return false;
        for (const QString* statement : attempts[i].statements) {
            if (statement)
                db->executeUpdate(*statement);
        }
        const bool readable = passesKeyCheck(*db);
        // Done whether or not the read worked, since the mask was changed either way.
        if (qFuzzyCompare(attempts[i].version, 2.0f))
            restoreDefaultSaltMask(*db);
        if (readable) {
            if (i == 0)
                qInfo().noquote() << "cipher provider:"
                                  << db->stringForQuery(QStringLiteral("PRAGMA cipher_provider;"));
            m_sqlcipherVersion = attempts[i].version;
            m_isDatabaseEncrypted = true;
            return true;
        }
    }
    return false;
}

// Gives the same queue at every call. The key is used only when the connection is set up, on the
// first call or after it was closed; while it is open, a different key has no effect.
std::shared_ptr<qv::SQLiteDatabaseQueue> DataAccessManager::databaseQueueWithKey(const QString& key)
{
    if (m_databaseQueue) {
        m_databaseQueue->inDatabase([&](qv::SQLiteDatabase& db) {
            // A closed connection is reopened inside the existing queue, so callers already
            // holding that queue can go on using it.
            if (!m_dbIsClosed)
                return;
            if (db.open(false))
                setupDatabase(db, key);
            else
                qWarning() << "Oops! Unable to re-open the database after it was closed";
            m_dbIsClosed = false;
        });
        return m_databaseQueue;
    }
    // Checked again because the file may have been created or replaced since the last check, and
    // `setupDatabase` goes by the flag.
    checkDatabaseEncryption();
    m_databaseQueue = std::make_shared<qv::SQLiteDatabaseQueue>(m_databasePath, false);
    m_dbIsClosed = false;
    m_databaseQueue->inDatabase([&](qv::SQLiteDatabase& db) { setupDatabase(db, key); });
    return m_databaseQueue;
}

void DataAccessManager::setupDatabase(qv::SQLiteDatabase& db, const QString& key)
{
    db.setLogsErrors(true);
    if (!key.isNull() && m_isDatabaseEncrypted) {
        if (db.setKey(key) && db.executeUpdate(kCipherPageSize)) {
            const bool version2 = qFuzzyCompare(m_sqlcipherVersion, 2.0f);
            if (version2) {
                db.executeUpdate(kKdfIter);
                db.executeUpdate(kFastKdfIter);
                db.executeUpdate(kSaltMaskZero);
            } else if (qFuzzyCompare(m_sqlcipherVersion, 2.5f)) {
                db.executeUpdate(kKdfIter);
                db.executeUpdate(kFastKdfIter);
                db.executeUpdate(kSaltMaskDefault);
            } else {
                // The default, stated so that a mask left behind elsewhere cannot apply.
                db.executeUpdate(kSaltMaskDefault);
            }
            qInfo().noquote() << "log mode:" << db.stringForQuery(kJournalMode);
            // Run for the read and not for its answer: the key must have been derived before the
            // default mask is put back below.
            passesKeyCheck(db);
            if (version2)
                restoreDefaultSaltMask(db);
        }
    } else {
        db.executeUpdate(kPageSize);
        qInfo().noquote() << "log mode:" << db.stringForQuery(kJournalMode);
    }
    db.setShouldCacheStatements(true);
    // A positive cache size counts pages: 2048 pages of 4096 bytes are 8 MiB.
    db.executeUpdate(QStringLiteral("PRAGMA CACHE_SIZE=2048;"));
}

QVariantMap DataAccessManager::entityModel()
{
    // An empty model is not remembered as loaded, so after a failed load the next call reads the
    // resource again.
    if (m_entityModel.isEmpty())
        m_entityModel = bundledEntityModel();
    return m_entityModel;
}

QVariantMap DataAccessManager::bundledEntityModel()
{
    const QString path =
        qv::Bundle::pathForResource(QStringLiteral("QuorvelModel"), QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    const QVariant model = qv::PropertyList::readFile(path);
    // A property list whose top level is not a dictionary gives an empty model, the same as a
    // missing resource.
    return model.typeId() == QMetaType::QVariantMap ? model.toMap() : QVariantMap();
}
