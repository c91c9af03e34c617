/*
 * Keeps one CloudKitManager per document in a shared table and starts or stops its sync. A first
 * start creates the manager, whose callback then enables sync; a later start reuses it.
 */
#include "sync/CloudKitSyncWiring.h"

#include "app/QVDatabaseDocument.h"
#include "cloud/LocalCloudService.h"
#include "sync/CloudKitManager.h"

#include <QtCore/QHash>

namespace {

QHash<const QVDatabaseDocument*, std::shared_ptr<CloudKitManager>>& cloudKitManagers()
{
    // The table shares ownership of each manager, and an entry stays until stopSync takes it out.
    static QHash<const QVDatabaseDocument*, std::shared_ptr<CloudKitManager>> managers;
    return managers;
}

} // namespace

namespace CloudKitSyncWiring {

std::shared_ptr<CloudKitManager> managerForDocument(const QVDatabaseDocument& document)
{
    return cloudKitManagers().value(&document);
}

void startSync(QVDatabaseDocument& document)
{
    if (!document.syncEnabled() || document.isStoppingSync() ||
        document.syncProvider() != QLatin1String("cloudkit"))
        return;
    if (const auto manager = managerForDocument(document)) {
        manager->startSync();
        return;
    }
    auto service = qv::LocalCloudService::make(qv::LocalCloudService::configuredFolder(),
                                               qv::LocalCloudService::defaultDeviceIdentifier());
    std::weak_ptr<QVDatabaseDocument> weak = document.weak_from_this();
    auto manager = CloudKitManager::initWithDocument(document.shared_from_this(), service, [weak](bool ok, const QVError& error) {
        auto self = weak.lock();
        // The manager is looked up again rather than captured, so a callback arriving after
        // stopSync finds none and does nothing.
        const auto manager = self ? managerForDocument(*self) : nullptr;
        if (!manager)
            return;
        if (!ok) {
            manager->didFailWithError(error);
            return;
        }
        manager->enableSync(true, [weak](bool enabled, const QVError& enableError) {
            auto document = weak.lock();
            if (const auto m = document ? managerForDocument(*document) : nullptr; m && !enabled)
                m->didFailWithError(enableError);
        });
    });
    // Without a manager nothing is stored, so the next startSync tries to make one again.
    if (manager)
        cloudKitManagers().insert(&document, manager);
}

void stopSync(QVDatabaseDocument& document)
{
    // The entry leaves the table before the work is stopped; the local pointer keeps the manager
    // alive during the call.
    if (const auto manager = cloudKitManagers().take(&document))
        manager->stopSyncOperations();
}

} // namespace CloudKitSyncWiring
