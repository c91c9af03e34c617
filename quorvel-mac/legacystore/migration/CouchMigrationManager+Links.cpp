#include "legacystore/migration/CouchMigrationManager.h"

bool CouchMigrationManager::migrateLinkRecords()
{
    return false; // not built yet
}

