#pragma once

#include "foundation/QVError.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class CloudantManager;
class CloudKitDocManager;
class CloudKitManager;
class PeerManager;
class QVDatabaseDocument;

namespace docstore {
class Listener;
}
namespace qv {
class ServiceAdvertiser;
}

// One document's sync: its nearby listener, advertisement and peers, and its provider's
// manager (a CouchDB-protocol server or the cloud record service). The document holds one,
// made by the factory the application installs (QVDatabaseDocument::setSyncFactory), and
// forwards its sync operations to it; a document made without a factory has none and its
// sync operations do nothing. The sync feature implements it, so the document needs nothing
// above its own layer.
//
// Owned by its document and destroyed with it; main thread only. The managers it returns are
// the feature's own classes, declared here only by name.
class DocumentSync
{
public:
    using Completion = std::function<void(bool, const QVError&)>;
    using ErrorCompletion = std::function<void(const QVError&)>;

    virtual ~DocumentSync() = default;

    // At opening and Sync Now.
    virtual void setupSync() = 0;
    virtual void startSync() = 0;

    // A CouchDB-protocol server.
    virtual void setupCloudantManagerCompletionHandler(Completion completion) = 0;
    virtual void startCloudantSync() = 0;
    virtual void stopCloudantSync() = 0;
    virtual void enableCloudantAutoSync(bool enabled) = 0;
    virtual void cloudantLogout() = 0;
    virtual std::shared_ptr<CloudantManager> cloudantManager() const = 0;

    // The cloud record service.
    virtual void setupCloudKitManagerCompletionHandler(Completion completion) = 0;
    virtual void startCloudKitSync() = 0;
    virtual void stopCloudKitSync() = 0;
    virtual void disableCloudKitSyncWithCompletionBlock(Completion completion) = 0;
    virtual void deleteFromCloudKitWithCompletionHandler(ErrorCompletion completion) = 0;
    virtual void handleRemoteNotificationInfo(const QVariantMap& info) = 0;
    virtual std::shared_ptr<CloudKitManager> cloudKitManager() const = 0;
    virtual std::shared_ptr<CloudKitDocManager> cloudKitDocManager() = 0;

    // Nearby devices.
    virtual void setupPeerSyncListener() = 0;
    virtual void restartPeerSyncListener() = 0;
    virtual void updateListenerTxtRecord() = 0;
    virtual void publishListenerTxtRecord() = 0;
    virtual void tearDownPeerSync() = 0;
    virtual QString syncListenerProblem() const = 0;
    virtual int txtRecordUpdateCount() const = 0;
    virtual docstore::Listener* syncListener() const = 0;
    virtual std::shared_ptr<PeerManager> peerManager() const = 0;
    virtual qv::ServiceAdvertiser* syncAdvertiser() const = 0;
};
