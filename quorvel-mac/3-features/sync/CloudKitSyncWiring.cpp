#include "sync/CloudKitSyncWiring.h"

#include "base/QVDatabaseDocument.h"
#include "cloud/LocalCloudService.h"
#include "foundation/DispatchQueue.h"
#include "sync/CloudKitManager.h"

#include <QtCore/QHash>

namespace {

QHash<const QVDatabaseDocument*, std::shared_ptr<CloudKitManager>>& cloudKitManagers()
{
    static QHash<const QVDatabaseDocument*, std::shared_ptr<CloudKitManager>> managers;
    return managers;
}

} // namespace

namespace CloudKitSyncWiring {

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
    std::weak_ptr<QVDatabaseDocument> weak = document.weak_from_this();
    // Completions may come from the service's threads: the document is touched on the main one.
    auto finish = [weak, completion](bool ok, const QVError& error) {
        qv::DispatchQueue::main().async([weak, completion, ok, error] {
            auto self = weak.lock();
            const auto manager = self ? managerForDocument(*self) : nullptr;
            if (manager && !ok)
                manager->didFailWithError(error);
            if (completion)
                completion(ok, error);
        });
    };
    auto manager = CloudKitManager::initWithDocument(
        document.shared_from_this(), makeContainer(), [weak, finish](bool, const QVError&) {
            qv::DispatchQueue::main().async([weak, finish] {
                auto self = weak.lock();
                const auto manager = self ? managerForDocument(*self) : nullptr;
                if (!manager) {
                    finish(false, QVError());
                    return;
                }
                manager->enableSync(true, finish);
            });
        });
    if (manager)
        cloudKitManagers().insert(&document, manager);
    else
        finish(false, QVError());
}

void startSync(QVDatabaseDocument& document)
{
    if (const auto manager = managerForDocument(document)) {
        manager->startSync();
        return;
    }
    setup(document, {});
}

void stopSync(QVDatabaseDocument& document)
{
    if (const auto manager = cloudKitManagers().take(&document))
        manager->stopSyncOperations();
}

} // namespace CloudKitSyncWiring
