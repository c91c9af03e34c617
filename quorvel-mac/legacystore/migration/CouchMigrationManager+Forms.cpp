#include "legacystore/migration/CouchMigrationManager.h"

bool CouchMigrationManager::migrateForms()
{
    return false; // not built yet
}

