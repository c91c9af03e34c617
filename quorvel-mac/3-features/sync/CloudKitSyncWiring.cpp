#include "sync/CloudKitSyncWiring.h"

#include "base/QVDatabaseDocument.h"
#include "cloud/LocalCloudService.h"
#include "foundation/DispatchQueue.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitManager.h"

#include <QtCore/QHash>
#include <QtCore/QTimer>

namespace {

QHash<const QVDatabaseDocument*, std::shared_ptr<CloudKitManager>>& cloudKitManagers()
{
    static QHash<const QVDatabaseDocument*, std::shared_ptr<CloudKitManager>> managers;
    return managers;
}

// A set-up that failed (the shared folder unmounted, say) is tried again while the document
// stays open with cloud sync on: its changes wait in its store and go out once it succeeds.
struct PendingSetup
{
    CloudKitSyncWiring::Completion completion;
    int generation = 0;
    bool failed = false;
};

QHash<const QVDatabaseDocument*, PendingSetup>& pendingSetups()
{
    static QHash<const QVDatabaseDocument*, PendingSetup> pending;
    return pending;
}

int& retryIntervalMs()
{
    static int interval = 30000;
    return interval;
}

void retryLater(QVDatabaseDocument& document)
{
    const int generation = pendingSetups().value(&document).generation;
    std::weak_ptr<QVDatabaseDocument> weak = document.weak_from_this();
    QTimer::singleShot(retryIntervalMs(), &document, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->isStoppingSync() || !self->syncEnabled() ||
            self->syncProvider() != QLatin1String("cloudkit"))
            return;
        const auto pending = pendingSetups().constFind(self.get());
        if (pending == pendingSetups().constEnd() || pending->generation != generation)
            return; // stopped, or set up again meanwhile
        const auto manager = CloudKitSyncWiring::managerForDocument(*self);
        if (manager && manager->cloudKitSync()->syncEnabled())
            return;
        CloudKitSyncWiring::setup(*self, pending->completion);
    });
}

} // namespace

namespace CloudKitSyncWiring {

void setRetryInterval(int milliseconds)
{
    retryIntervalMs() = milliseconds;
}

std::shared_ptr<qv::CloudContainer> makeContainer()
{
    return qv::LocalCloudService::make(qv::LocalCloudService::configuredFolder(),
                                       qv::LocalCloudService::defaultDeviceIdentifier());
}

std::shared_ptr<CloudKitManager> managerForDocument(const QVDatabaseDocument& document)
{
    return cloudKitManagers().value(&document);
}

void setup(QVDatabaseDocument& document, Completion completion)
{
    if (const auto old = cloudKitManagers().take(&document))
        old->stopSyncOperations();
    PendingSetup& pending = pendingSetups()[&document];
    pending.completion = completion;
    ++pending.generation;
    pending.failed = false;
    std::weak_ptr<QVDatabaseDocument> weak = document.weak_from_this();
    // Completions may come from the service's threads: the document is touched on the main one.
    auto finish = [weak, completion, generation = pending.generation](bool ok, const QVError& error) {
        qv::DispatchQueue::main().async([weak, completion, ok, error, generation] {
            auto self = weak.lock();
            const auto manager = self ? managerForDocument(*self) : nullptr;
            const auto pending = self ? pendingSetups().find(self.get()) : pendingSetups().end();
            if (manager && !ok && pending != pendingSetups().end() && pending->generation == generation) {
                manager->didFailWithError(error);
                pending->failed = true;
                retryLater(*self);
            }
            if (completion)
                completion(ok, error);
        });
    };
    auto manager = CloudKitManager::initWithDocument(
        document.shared_from_this(), makeContainer(), [weak, finish](bool configured, const QVError& why) {
            qv::DispatchQueue::main().async([weak, finish, configured, why] {
                auto self = weak.lock();
                const auto manager = self ? managerForDocument(*self) : nullptr;
                if (!manager) {
                    finish(false, QVError());
                    return;
                }
                // Enabled all the same (records fetched earlier are applied on the way); a
                // failure then is told with the account check's own reason (the shared folder
                // that cannot be found), not only that the account's state is unknown.
                manager->enableSync(true, [finish, configured, why](bool ok, const QVError& error) {
                    finish(ok, !ok && !configured && why.isSet() ? why : error);
                });
            });
        });
    if (manager)
        cloudKitManagers().insert(&document, manager);
    else
        finish(false, QVError());
}

void startSync(QVDatabaseDocument& document)
{
    // A manager whose set-up failed has no cycle to run: Sync Now tries the set-up again.
    const auto pending = pendingSetups().value(&document);
    if (const auto manager = managerForDocument(document); manager && !pending.failed) {
        manager->startSync();
        return;
    }
    setup(document, pending.completion);
}

void stopSync(QVDatabaseDocument& document)
{
    pendingSetups().remove(&document);
    if (const auto manager = cloudKitManagers().take(&document))
        manager->stopSyncOperations();
}

} // namespace CloudKitSyncWiring
