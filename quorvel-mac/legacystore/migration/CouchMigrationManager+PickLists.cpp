#include "legacystore/migration/CouchMigrationManager.h"

bool CouchMigrationManager::migratePickLists()
{
    return false; // not built yet
}

bool CouchMigrationManager::migrateCategories()
{
    return false; // not built yet
}

