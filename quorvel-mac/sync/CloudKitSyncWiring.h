#pragma once

#include <memory>

class CloudKitManager;
class QVDatabaseDocument;

// A document's sync through the cloud record service (provider "cloudkit"), main thread.
namespace CloudKitSyncWiring {
// While sync is enabled for the document: without a manager, one is made over the local cloud
// service of this machine and enabled once the account is known (its first cycle follows
// shortly); with one, a cycle now. A failed account check or enable is posted as the sync
// failure of the document.
void startSync(QVDatabaseDocument& document);
// Cancels the manager's work and drops it; fetched records not applied yet stay stored.
void stopSync(QVDatabaseDocument& document);
std::shared_ptr<CloudKitManager> managerForDocument(const QVDatabaseDocument& document);
} // namespace CloudKitSyncWiring
