#include "legacystore/migration/CouchMigrationManager.h"

bool CouchMigrationManager::migrateRecords()
{
    return false; // not built yet
}

