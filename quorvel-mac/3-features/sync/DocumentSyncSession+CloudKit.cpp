// A document's sync through the cloud record service: its manager's set-up, stop and removal,
// and its entry in the documents zone.
#include "sync/DocumentSyncSession.h"

#include "base/QVDatabaseDocument.h"

#include "foundation/DispatchQueue.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudKitManager.h"
#include "sync/CloudKitSyncWiring.h"

void DocumentSyncSession::setupCloudKitManagerCompletionHandler(Completion completion)
{
    m_document.setIsStoppingSync(false);
    std::weak_ptr<QVDatabaseDocument> weak = m_document.weak_from_this();
    CloudKitSyncWiring::setup(m_document, [weak, completion](bool ok, const QVError& error) {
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

void DocumentSyncSession::startCloudKitSync()
{
    if (m_document.isStoppingSync())
        return;
    CloudKitSyncWiring::startSync(m_document);
}

void DocumentSyncSession::stopCloudKitSync()
{
    CloudKitSyncWiring::stopSync(m_document);
}

void DocumentSyncSession::disableCloudKitSyncWithCompletionBlock(Completion completion)
{
    const auto manager = CloudKitSyncWiring::managerForDocument(m_document);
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

void DocumentSyncSession::deleteFromCloudKitWithCompletionHandler(ErrorCompletion completion)
{
    // No cycle of this computer may meet the zone gone half way and take the deletion for
    // one made elsewhere; the pane switches the engine off once the zone is gone.
    if (const auto manager = CloudKitSyncWiring::managerForDocument(m_document))
        manager->stopSyncOperations();
    const auto docs = cloudKitDocManager();
    docs->deleteRecordZoneID(m_document.documentID(), [completion](const QVError& error) {
        qv::DispatchQueue::main().async([completion, error] {
            if (completion)
                completion(error);
        });
    });
}

void DocumentSyncSession::handleRemoteNotificationInfo(const QVariantMap& info)
{
    if (!m_document.syncEnabled() || m_document.syncProvider() != QLatin1String("cloudkit"))
        return;
    if (const auto manager = CloudKitSyncWiring::managerForDocument(m_document))
        manager->handleRemoteNotificationInfo(info);
}

std::shared_ptr<CloudKitManager> DocumentSyncSession::cloudKitManager() const
{
    return CloudKitSyncWiring::managerForDocument(m_document);
}

std::shared_ptr<CloudKitDocManager> DocumentSyncSession::cloudKitDocManager()
{
    if (!m_cloudKitDocManager)
        m_cloudKitDocManager = std::make_shared<CloudKitDocManager>(CloudKitSyncWiring::makeContainer());
    return m_cloudKitDocManager;
}
