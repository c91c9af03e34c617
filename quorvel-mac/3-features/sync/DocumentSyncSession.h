#pragma once

#include "base/DocumentSync.h"
#include "foundation/Scheduler.h"

#include <memory>

class QVDatabaseDocument;

// The shipped sync of one document: the CouchDB-protocol manager
// (DocumentSyncSession+Cloudant.cpp), the cloud record service's (DocumentSyncSession+CloudKit.cpp,
// whose manager CloudKitSyncWiring keeps) and the nearby listener, advertisement and peers
// (DocumentSyncSession+Nearby.cpp). Made by `make`, which the application installs as the
// document's sync factory.
//
// Owned by its document, which outlives it: it keeps a plain reference. Main thread only.
class DocumentSyncSession : public DocumentSync
{
public:
    explicit DocumentSyncSession(QVDatabaseDocument& document);
    ~DocumentSyncSession() override;

    // The factory the application installs (QVDatabaseDocument::setSyncFactory).
    static std::unique_ptr<DocumentSync> make(QVDatabaseDocument& document);

    void setupSync() override;
    void startSync() override;

    void setupCloudantManagerCompletionHandler(Completion completion) override;
    void startCloudantSync() override;
    void stopCloudantSync() override;
    void enableCloudantAutoSync(bool enabled) override;
    void cloudantLogout() override;
    std::shared_ptr<CloudantManager> cloudantManager() const override { return m_cloudantManager; }

    void setupCloudKitManagerCompletionHandler(Completion completion) override;
    void startCloudKitSync() override;
    void stopCloudKitSync() override;
    void disableCloudKitSyncWithCompletionBlock(Completion completion) override;
    void deleteFromCloudKitWithCompletionHandler(ErrorCompletion completion) override;
    void handleRemoteNotificationInfo(const QVariantMap& info) override;
    std::shared_ptr<CloudKitManager> cloudKitManager() const override;
    std::shared_ptr<CloudKitDocManager> cloudKitDocManager() override;

    void setupPeerSyncListener() override;
    void restartPeerSyncListener() override;
    void updateListenerTxtRecord() override;
    void publishListenerTxtRecord() override;
    void tearDownPeerSync() override;
    QString syncListenerProblem() const override { return m_syncListenerProblem; }
    int txtRecordUpdateCount() const override { return m_txtRecordUpdates; }
    docstore::Listener* syncListener() const override { return m_syncListener.get(); }
    std::shared_ptr<PeerManager> peerManager() const override { return m_peerManager; }
    qv::ServiceAdvertiser* syncAdvertiser() const override { return m_syncAdvertiser.get(); }

private:
    QVDatabaseDocument& m_document;
    std::shared_ptr<CloudantManager> m_cloudantManager;
    std::unique_ptr<docstore::Listener> m_syncListener;
    std::unique_ptr<qv::ServiceAdvertiser> m_syncAdvertiser;
    std::shared_ptr<PeerManager> m_peerManager;
    std::shared_ptr<CloudKitDocManager> m_cloudKitDocManager;
    QString m_syncListenerProblem;
    qv::ScheduledTask m_pendingTxtRecordUpdate;
    int m_txtRecordUpdates = 0;
};
