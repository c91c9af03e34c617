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
// is also posted as the document's sync failure.
void setup(QVDatabaseDocument& document, Completion completion);
// With a manager, a cycle now; without one, the set-up.
void startSync(QVDatabaseDocument& document);
// Cancels the manager's work and drops it; fetched records not applied yet stay stored.
void stopSync(QVDatabaseDocument& document);
std::shared_ptr<CloudKitManager> managerForDocument(const QVDatabaseDocument& document);
} // namespace CloudKitSyncWiring
