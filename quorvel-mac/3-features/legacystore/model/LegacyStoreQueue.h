#pragma once

#include <functional>

namespace qv {
class SQLiteDatabase;
}

namespace legacy {

// Runs `work` in one transaction of the shared previous-version store queue
// (DataAccessManager::sharedManager().databaseQueue()) and waits for it. False when no store
// queue is open, or when the transaction could not run or commit; `work` then may not have run.
bool inLegacyStoreTransaction(const std::function<void(qv::SQLiteDatabase&)>& work);

} // namespace legacy
