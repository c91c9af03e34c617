/*
 * Owns the progress object of a migration, updates its description on the main queue, and turns
 * the way a run ended into a sentence for the user.
 */
#include "legacystore/migration/CouchMigrationManager.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"

#include <QtCore/QCoreApplication>

CouchMigrationManager::CouchMigrationManager()
    : m_mainProgress(std::make_unique<qv::Progress>(-1))
{
}

// Defined here because a unique_ptr needs the complete qv::Progress type to delete it.
CouchMigrationManager::~CouchMigrationManager() = default;

// The closure holds a bare pointer to the progress object, so this manager must still exist when
// it runs.
void CouchMigrationManager::setProgressDescription(const QString& description)
{
    qv::Progress* progress = m_mainProgress.get();
    qv::DispatchQueue::main().sync([progress, description] {
        progress->setLocalizedDescription(description);
    });
}

QString CouchMigrationManager::Result::endingDescription() const
{
    switch (ending) {
    case Ending::Succeeded:
        return {};
    case Ending::KeyRefused:
        return QCoreApplication::translate(
            "CouchMigrationManager",
            "If your old database was encrypted, please make sure the encryption key is correct.");
    case Ending::NoStore:
        return QCoreApplication::translate(
            "CouchMigrationManager", "The backup holds no database at its top level.");
    case Ending::UpgradeFailed:
        return QCoreApplication::translate("CouchMigrationManager",
                                           "The old database could not be brought up to date: %1")
            .arg(error.message());
    case Ending::StepFailed:
        // Both values are filled in by one call, so a "%2" inside the step's name is not taken for
        // a placeholder.
        return QCoreApplication::translate("CouchMigrationManager", "%1 failed: %2")
            .arg(failedStep, error.message());
    }
    // Reached only if ending holds a value without a case above.
    return {};
}

CouchMigrationManager::Result
CouchMigrationManager::migrateToCouchWithEncryptionKey(const QString& key,
                                                       const std::shared_ptr<docstore::Database>& database)
{
    // Not built yet: the run lands with the copying steps.
    Q_UNUSED(key);
    m_database = database;
    m_result = {};
    m_result.ending = Ending::NoStore;
    return m_result;
}
