/*
 * Passes the work to the open queue's transaction, whose bool argument it drops, so the work
 * cannot reach it.
 */
#include "legacystore/model/LegacyStoreQueue.h"

#include "utilities/DataAccessManager.h"

namespace legacy {

bool inLegacyStoreTransaction(const std::function<void(qv::SQLiteDatabase&)>& work)
{
    const auto queue = DataAccessManager::sharedManager().databaseQueue();
    if (!queue)
        return false;
    return queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) { work(database); });
}

} // namespace legacy
