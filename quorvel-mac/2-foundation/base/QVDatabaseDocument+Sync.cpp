// The document's sync operations: its settings are read here; the rest goes to the sync the
// application installed, which holds the listener, the peers and the providers' managers.
#include "base/QVDatabaseDocument.h"

#include "base/DocumentSync.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Localization.h"
#include "utilities/QVUserDefaults.h"

namespace {

// The static is built on the first call, so a factory can be installed even while other files'
// static objects are still being initialised. It is one slot for the whole process, shared by
// every document.
QVDatabaseDocument::SyncFactory& syncFactory()
{
    static QVDatabaseDocument::SyncFactory factory;
    return factory;
}

} // namespace

// Replaces the factory for later calls of makeSync(); a document that already has its m_sync keeps
// it. There is no lock here, so the call must not run alongside makeSync(). An empty function
// takes the factory away again.
void QVDatabaseDocument::setSyncFactory(SyncFactory factory)
{
    syncFactory() = std::move(factory);
}

// With no factory installed, m_sync stays as it was. While it is null, the methods below do
// nothing, return an empty value or answer their completion themselves, so callers need no check
// of their own.
void QVDatabaseDocument::makeSync()
{
    if (const auto& factory = syncFactory())
        m_sync = factory(*this);
}

QVError QVDatabaseDocument::syncUnavailableError()
{
    return QVError(errorDomain, SyncUnavailableError,
                   qv::localized("This document cannot sync here."));
}

// The switch is kept in the application's defaults, not the document's, under a key that joins the
// two parts without a separator: the ID "abc" reads "sync-enabledabc". Without the check for an
// empty ID, the bare key "sync-enabled" would be read.
bool QVDatabaseDocument::syncEnabled() const
{
    return !m_documentID.isEmpty() && qv::ApplicationDefaults::standardUserDefaults().boolForKey(
                                          QStringLiteral("sync-enabled") + m_documentID);
}

// Read from the document's own defaults, unlike the switch above, though the key carries the ID
// here too. Missing defaults and a missing value both come back as an empty string.
QString QVDatabaseDocument::syncProvider() const
{
    const auto defaults = documentDefaults();
    return defaults
               ? defaults->objectForKey(QStringLiteral("sync-provider") + m_documentID).toString()
               : QString();
}

void QVDatabaseDocument::setupSync()
{
    if (m_sync)
        m_sync->setupSync();
}

void QVDatabaseDocument::startSync()
{
    if (m_sync)
        m_sync->startSync();
}

// --- A CouchDB-protocol server ---

void QVDatabaseDocument::setupCloudantManagerCompletionHandler(
    std::function<void(bool, const QVError&)> completion)
{
    // Without a sync, the completion runs before this method returns, so callers must be ready for
    // it to be called at once. A null completion is checked only on that path; with a sync it is
    // handed over as it is.
    if (m_sync)
        m_sync->setupCloudantManagerCompletionHandler(std::move(completion));
    else if (completion)
        completion(false, syncUnavailableError());
}

void QVDatabaseDocument::startCloudantSync()
{
    if (m_sync)
        m_sync->startCloudantSync();
}

void QVDatabaseDocument::stopCloudantSync()
{
    // Raised before the sync is told to stop, so whatever runs during the stop already finds it
    // set. It is set without a sync too.
    m_isStoppingSync = true;
    if (m_sync)
        m_sync->stopCloudantSync();
}

void QVDatabaseDocument::enableCloudantAutoSync(bool enabled)
{
    if (m_sync)
        m_sync->enableCloudantAutoSync(enabled);
}

void QVDatabaseDocument::cloudantLogout()
{
    if (m_sync)
        m_sync->cloudantLogout();
}

std::shared_ptr<CloudantManager> QVDatabaseDocument::cloudantManager() const
{
    return m_sync ? m_sync->cloudantManager() : nullptr;
}

// --- The cloud record service ---

void QVDatabaseDocument::setupCloudKitManagerCompletionHandler(
    std::function<void(bool, const QVError&)> completion)
{
    if (m_sync)
        m_sync->setupCloudKitManagerCompletionHandler(std::move(completion));
    else if (completion)
        completion(false, syncUnavailableError());
}

void QVDatabaseDocument::startCloudKitSync()
{
    if (m_sync)
        m_sync->startCloudKitSync();
}

void QVDatabaseDocument::stopCloudKitSync()
{
    m_isStoppingSync = true;
    if (m_sync)
        m_sync->stopCloudKitSync();
}

void QVDatabaseDocument::disableCloudKitSyncWithCompletionBlock(
    std::function<void(bool, const QVError&)> completion)
{
    if (m_sync)
        m_sync->disableCloudKitSyncWithCompletionBlock(std::move(completion));
    else if (completion)
        completion(true, QVError()); // nothing runs that could be switched off
}

void QVDatabaseDocument::deleteFromCloudKitWithCompletionHandler(
    std::function<void(const QVError&)> completion)
{
    if (m_sync)
        m_sync->deleteFromCloudKitWithCompletionHandler(std::move(completion));
    else if (completion)
        completion(syncUnavailableError()); // nothing was deleted
}

void QVDatabaseDocument::handleRemoteNotificationInfo(const QVariantMap& info)
{
    if (m_sync)
        m_sync->handleRemoteNotificationInfo(info);
}

std::shared_ptr<CloudKitManager> QVDatabaseDocument::cloudKitManager() const
{
    return m_sync ? m_sync->cloudKitManager() : nullptr;
}

std::shared_ptr<CloudKitDocManager> QVDatabaseDocument::cloudKitDocManager()
{
    return m_sync ? m_sync->cloudKitDocManager() : nullptr;
}

// --- Nearby devices ---

QString QVDatabaseDocument::peerServiceName(const QString& documentID, const QString& computerName)
{
    // Only the computer's name is shortened, to 25 UTF-16 units, so the document ID in front stays
    // whole: "doc1" and "Studio" give "doc1@Studio".
    return documentID + QLatin1Char('@') + computerName.left(25);
}

QVariantMap QVDatabaseDocument::listenerTxtRecord(const QString& userFullName,
                                                  const QString& machineModel,
                                                  qlonglong lastSequence)
{
    // All three values are text, so the sequence 42 is published as "42". The model is cut to 25
    // units, while the user's name goes in at full length.
    return {{QStringLiteral("user"),
             userFullName.isEmpty() ? qv::localized("Unknown User") : userFullName},
            {QStringLiteral("dev"), machineModel.left(25)},
            {QStringLiteral("seq"), QString::number(lastSequence)}};
}

void QVDatabaseDocument::setupPeerSyncListener()
{
    if (m_sync)
        m_sync->setupPeerSyncListener();
}

void QVDatabaseDocument::restartPeerSyncListener()
{
    if (m_sync)
        m_sync->restartPeerSyncListener();
}

void QVDatabaseDocument::updateListenerTxtRecord()
{
    if (m_sync)
        m_sync->updateListenerTxtRecord();
}

void QVDatabaseDocument::publishListenerTxtRecord()
{
    if (m_sync)
        m_sync->publishListenerTxtRecord();
}

void QVDatabaseDocument::tearDownPeerSync()
{
    if (m_sync)
        m_sync->tearDownPeerSync();
}

QString QVDatabaseDocument::syncListenerProblem() const
{
    return m_sync ? m_sync->syncListenerProblem() : QString();
}

int QVDatabaseDocument::txtRecordUpdateCount() const
{
    return m_sync ? m_sync->txtRecordUpdateCount() : 0;
}

// The pointer is borrowed: the sync holds the listener, so it must not be deleted by the caller or
// kept beyond the sync.
docstore::Listener* QVDatabaseDocument::syncListener() const
{
    return m_sync ? m_sync->syncListener() : nullptr;
}

std::shared_ptr<PeerManager> QVDatabaseDocument::peerManager() const
{
    return m_sync ? m_sync->peerManager() : nullptr;
}

qv::ServiceAdvertiser* QVDatabaseDocument::syncAdvertiser() const
{
    return m_sync ? m_sync->syncAdvertiser() : nullptr;
}
