// The document's side of cloud sync: its manager's set-up, stop and removal, and its entry in
// the documents zone.
#include "base/QVDatabaseDocument.h"

#include "foundation/DispatchQueue.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitManager.h"
#include "sync/CloudKitSyncWiring.h"

// Setting up is what lifts an earlier stop: startCloudKitSync and startSync refuse to run until
// the flag is cleared here. The callback holds the document weakly so a slow set-up does not keep
// it open, yet the completion is called even if the document has closed meanwhile.
void QVDatabaseDocument::setupCloudKitManagerCompletionHandler(std::function<void(bool, const QVError&)> completion)
{
    m_isStoppingSync = false;
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    CloudKitSyncWiring::setup(*this, [weak, completion](bool ok, const QVError& error) {
        auto self = weak.lock();
        if (self && ok) {
            // Listed for the user's other devices; the outcome changes nothing here.
            if (auto docs = self->cloudKitDocManager())
                docs->addDocument(self->documentID(), self->fileURL(), {});
        }
        if (completion)
            completion(ok, error);
    });
}

void QVDatabaseDocument::startCloudKitSync()
{
    if (m_isStoppingSync)
        return;
    CloudKitSyncWiring::startSync(*this);
}

// The flag is raised before the stop, so a start that arrives while sync winds down is refused.
void QVDatabaseDocument::stopCloudKitSync()
{
    m_isStoppingSync = true;
    CloudKitSyncWiring::stopSync(*this);
}

// Without a manager the completion runs at once, inside this call; otherwise it comes later on the
// main queue. Callers must cope with both orders.
void QVDatabaseDocument::disableCloudKitSyncWithCompletionBlock(std::function<void(bool, const QVError&)> completion)
{
    const auto manager = CloudKitSyncWiring::managerForDocument(*this);
    if (!manager) {
        // Nothing runs that could be switched off; the caller still has to finish its step.
        if (completion)
            completion(true, QVError());
        return;
    }
    manager->enableSync(false, [completion](bool ok, const QVError& error) {
        qv::DispatchQueue::main().async([completion, ok, error] {
            if (completion)
                completion(ok, error);
        });
    });
}

// Removes the document's own zone through the documents manager, which is created here if needed,
// so this also works when no sync was set up.
void QVDatabaseDocument::deleteFromCloudKitWithCompletionHandler(std::function<void(const QVError&)> completion)
{
    const auto docs = cloudKitDocManager();
    docs->deleteRecordZoneID(m_documentID, [completion](const QVError& error) {
        qv::DispatchQueue::main().async([completion, error] {
            if (completion)
                completion(error);
        });
    });
}

// A notification can still arrive after sync was switched off or moved to another provider; it is
// dropped then.
void QVDatabaseDocument::handleRemoteNotificationInfo(const QVariantMap& info)
{
    if (!syncEnabled() || syncProvider() != QLatin1String("cloudkit"))
        return;
    if (const auto manager = CloudKitSyncWiring::managerForDocument(*this))
        manager->handleRemoteNotificationInfo(info);
}

// May be null, as the callers in this class allow for. The document keeps no pointer of its own.
std::shared_ptr<CloudKitManager> QVDatabaseDocument::cloudKitManager() const
{
    return CloudKitSyncWiring::managerForDocument(*this);
}

// Created on first use and then kept, so later calls share one container.
std::shared_ptr<CloudKitDocManager> QVDatabaseDocument::cloudKitDocManager()
{
    if (!m_cloudKitDocManager)
        m_cloudKitDocManager = std::make_shared<CloudKitDocManager>(CloudKitSyncWiring::makeContainer());
    return m_cloudKitDocManager;
}
