// A document's sync at opening and at Sync Now: which provider runs.
#include "sync/DocumentSyncSession.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/listener/Listener.h"
#include "net/ServiceDiscovery.h"
#include "sync/CloudKitDocManager.h"
#include "sync/CloudantManager.h"
#include "sync/PeerManager.h"

DocumentSyncSession::DocumentSyncSession(QVDatabaseDocument& document) : m_document(document)
{}

// Defined here because destroying the unique_ptr members needs the full listener and advertiser
// types, which the header only declares.
DocumentSyncSession::~DocumentSyncSession() = default;

std::unique_ptr<DocumentSync> DocumentSyncSession::make(QVDatabaseDocument& document)
{
    return std::make_unique<DocumentSyncSession>(document);
}

// Nearby serving is set up even with sync switched off; only the provider's part depends on
// syncEnabled. The provider's set-up finishes through keepError, which starts no replication.
void DocumentSyncSession::setupSync()
{
    if (m_document.disableListenerDuringMigration())
        return;
    setupPeerSyncListener();
    if (!m_document.syncEnabled())
        return;
    std::weak_ptr<QVDatabaseDocument> weak = m_document.weak_from_this();
    // Stores the error of any outcome, so a transport failure is kept too, and an unset error
    // clears the previous one.
    auto keepError = [weak](bool, const QVError& error) {
        if (auto self = weak.lock())
            self->setSyncServiceLoginError(error);
    };
    if (m_document.syncProvider() == QLatin1String("cloudkit"))
        setupCloudKitManagerCompletionHandler(keepError);
    else
        setupCloudantManagerCompletionHandler(keepError); // "nearby" too: the "couchdb-…" accounts
}

// A "nearby" document gets a Cloudant manager in setupSync, yet nothing is started for it here.
void DocumentSyncSession::startSync()
{
    if (!m_document.syncEnabled() || m_document.isStoppingSync())
        return;
    const QString provider = m_document.syncProvider();
    if (provider == QLatin1String("cloudkit"))
        startCloudKitSync();
    else if (provider == QLatin1String("cloudant") || provider == QLatin1String("couchdb"))
        startCloudantSync();
    // "nearby" and the rest: pulls follow the peers' advertisements.
}
