#pragma once

#include "foundation/QVError.h"

#include <functional>
#include <memory>

class CloudKitManager;
class QVDatabaseDocument;

namespace qv {
class CloudContainer;
}

// A document's sync through the cloud record service (provider "cloudkit"), main thread.
namespace CloudKitSyncWiring {
using Completion = std::function<void(bool, const QVError&)>;
// The user's account with the cloud service of this machine (no account when no folder is
// configured).
std::shared_ptr<qv::CloudContainer> makeContainer();
// A new manager (replacing the document's), enabled once the account check has ended,
// whatever its outcome; `completion` gets the enabling's result on the main thread. A failure
// is also posted as the document's sync failure, and the set-up is tried again after the retry
// interval (and by startSync) for as long as the document syncs through the cloud.
void setup(QVDatabaseDocument& document, Completion completion);
// How long a failed set-up waits before it is tried again (30 s).
void setRetryInterval(int milliseconds);
// With a manager that is set up, a cycle now; otherwise the set-up again.
void startSync(QVDatabaseDocument& document);
// Cancels the manager's work and drops it; fetched records not applied yet stay stored.
void stopSync(QVDatabaseDocument& document);
std::shared_ptr<CloudKitManager> managerForDocument(const QVDatabaseDocument& document);
} // namespace CloudKitSyncWiring
