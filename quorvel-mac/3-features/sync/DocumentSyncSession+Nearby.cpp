// A document's nearby sync: its store served read-only over HTTPS, advertised on the local
// network, and the peer manager that pulls from the devices the user chose.
#include "sync/DocumentSyncSession.h"

#include "base/QVDatabaseDocument.h"

#include "docstore/Database.h"
#include "docstore/listener/Listener.h"
#include "foundation/Localization.h"
#include "keychain/Keychain.h"
#include "net/ServiceDiscovery.h"
#include "sync/PeerManager.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVKeychainUtils.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>

#include <pwd.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcPeers)

namespace {

const QString kNearbyIdentityLabel = QStringLiteral("qvx-peer-sync");

QString nearbyFullUserName()
{
    // The gecos entry is a comma-separated list whose first part is the full name: "Full Name,Room
    // 4" gives "Full Name", and ",Room 4" gives an empty string, as does a missing entry.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_gecos) {
        const QString gecos = QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!gecos.isEmpty())
            return gecos;
    }
    return QString();
}

} // namespace

// Brings up the listener, then its advertiser, then the peer manager. Past the two early returns
// the peer manager is made even when nothing is served, so this computer can still browse for
// others. What kept the listener from running is left in m_syncListenerProblem.
void DocumentSyncSession::setupPeerSyncListener()
{
    docstore::Manager* const couchManager = m_document.couchManager();
    const QString documentID = m_document.documentID();
    // An existing listener ends the call even if it never started, so a new attempt needs
    // tearDownPeerSync first, as restartPeerSyncListener does.
    if (m_document.disableListenerDuringMigration() || m_syncListener || !couchManager || documentID.isEmpty())
        return;
    const auto discovery = qv::ServiceDiscovery::defaultDiscovery();
    const bool hasPassword = !m_document.syncPasswordFromKeychain().isEmpty();
    // Without a password nothing is served, so a second call has nothing to change.
    if (!hasPassword && m_peerManager)
        return;
    m_syncListenerProblem.clear();
    if (!hasPassword) {
        m_syncListenerProblem =
            qv::localized("Set a sync password to let nearby devices sync with this document.");
    } else {
        // Peers found in this process (the in-process discovery) are reached over loopback only.
        docstore::Listener::Options options;
        options.address = discovery->backendName() == QLatin1String("memory") ? QHostAddress(QHostAddress::LocalHost)
                                                                              : QHostAddress(QHostAddress::Any);
        // One name on both sides, and no colon in it: a Basic user name ends at the first one.
        options.user = documentID;
        // Asked on the listener's thread at each request: a changed password counts at once,
        // and a deleted one lets nobody in.
        options.passwordForUser = [documentID](const QString&) {
            // This runs off the main thread, so it works from its own copy of the identifier and
            // does not touch the session or the document.
            return QVKeychainUtils::passwordForService(documentID, QStringLiteral("syncPassword"));
        };
        QVError error;
        // None of these arguments names the document: the identity is asked for under one label,
        // whichever document is being served.
        const auto identity = docstore::ListenerIdentity::loadOrCreate(
            kNearbyIdentityLabel, *qv::Keychain::defaultKeychain(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), &error);
        if (!identity) {
            // The object is made but not started. It gives syncListener() something to return, and
            // its presence makes further set-up calls return early until a teardown.
            m_syncListener = std::make_unique<docstore::Listener>(*couchManager, documentID, m_document.encryptionKey(),
                                                                  options);
            m_syncListenerProblem = qv::localized("This document can’t be served to nearby devices: its "
                                                  "secure connection could not be set up (%1).")
                                        .arg(error.description());
            qCWarning(lcPeers).noquote() << "The nearby listener has no TLS identity and is not started:"
                                         << error.description();
        } else {
            // The identity has to be in the options before the listener is constructed from them.
            options.identity = *identity;
            m_syncListener = std::make_unique<docstore::Listener>(*couchManager, documentID, m_document.encryptionKey(),
                                                                  options);
            if (!m_syncListener->start(&error)) {
                m_syncListenerProblem =
                    qv::localized("This document can’t be served to nearby devices (%1).").arg(error.description());
                qCWarning(lcPeers).noquote() << "The nearby listener did not start:" << error.description();
            }
        }
    }
    // An advertiser exists only beside a running listener. Both publishing methods test for it,
    // and so do nothing when the document is not served.
    if (m_syncListener && m_syncListener->isRunning()) {
        m_syncAdvertiser = discovery->makeAdvertiser();
        // The document is the connection's context, so the connection ends with it. The raw
        // pointer in the lambda is the sender itself, which exists while it emits. A failed
        // advertisement is just logged; browsing goes on.
        QObject::connect(m_syncAdvertiser.get(), &qv::ServiceAdvertiser::stateChanged, &m_document,
                [advertiser = m_syncAdvertiser.get()](qv::ServiceAdvertiser::State state) {
                    if (state == qv::ServiceAdvertiser::State::DaemonMissing ||
                        state == qv::ServiceAdvertiser::State::Collision ||
                        state == qv::ServiceAdvertiser::State::Failed)
                        qCInfo(lcPeers).noquote() << "This document is not advertised to nearby devices:"
                                                  << advertiser->stateText();
                });
    }
    // A manager can be here already when an earlier call found no password: it made the manager
    // and no listener. Once a password is set, the next call gets this far and replaces it,
    // stopping it first because peerManager() shares it.
    if (m_peerManager) {
        m_peerManager->stopAllPeerSyncing();
        m_peerManager->stopBrowsing();
    }
    m_peerManager = std::make_shared<PeerManager>(m_document.shared_from_this(), discovery);
    m_peerManager->startBrowsing();
    m_pendingTxtRecordUpdate.cancel();
    publishListenerTxtRecord();
}

// The teardown has to come first, since the set-up returns at once while a listener exists.
void DocumentSyncSession::restartPeerSyncListener()
{
    tearDownPeerSync();
    setupPeerSyncListener();
}

void DocumentSyncSession::updateListenerTxtRecord()
{
    // A pending task is left to run, not put off: with saves at 0, 0.3 and 0.9 seconds there is
    // one update at 1 second, and a save at 1.2 starts a new wait. The sequence number is read
    // when the task runs, so it covers the later saves too.
    if (!m_syncListener || !m_syncAdvertiser || m_pendingTxtRecordUpdate.isPending())
        return;
    // A burst of saves is advertised once, a second after its first save.
    std::weak_ptr<QVDatabaseDocument> weak = m_document.weak_from_this();
    m_pendingTxtRecordUpdate = qv::after(QVDatabaseDocument::kTxtRecordInterval, weak, [weak] {
        if (auto self = weak.lock())
            self->publishListenerTxtRecord();
    });
}

void DocumentSyncSession::publishListenerTxtRecord()
{
    if (!m_syncListener || !m_syncAdvertiser)
        return;
    // This publication carries the current state, so a waiting one would only repeat it.
    m_pendingTxtRecordUpdate.cancel();
    ++m_txtRecordUpdates;
    const auto database = m_document.couchDatabase();
    // Without an open database the sequence number is given as 0.
    const QVariantMap record =
        QVDatabaseDocument::listenerTxtRecord(nearbyFullUserName(), AppKitUtilities::machineModel(),
                                              database ? database->lastSequenceNumber() : 0);
    qv::TXTRecord txt;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        txt.insert(it.key(), it.value().toString().toUtf8());
    // An idle advertiser needs the whole registration: name, type, port and record. After that
    // just the record is replaced, and the name and port stay as first published.
    if (m_syncAdvertiser->state() == qv::ServiceAdvertiser::State::Idle)
        m_syncAdvertiser->publish(QVDatabaseDocument::peerServiceName(m_document.documentID(),
                                                                      AppKitUtilities::computerName()),
                                  PeerManager::serviceType, m_syncListener->port(), txt);
    else
        m_syncAdvertiser->setTXTRecord(txt);
}

// Stops pulling and browsing, then withdraws the advertisement before closing the listener, so
// other devices are not pointed at a port that no longer answers. Each part is tested for null, so
// it may be called when little or nothing is set up. The problem text stays until the next set-up
// clears it.
void DocumentSyncSession::tearDownPeerSync()
{
    if (m_peerManager) {
        m_peerManager->stopAllPeerSyncing();
        m_peerManager->stopBrowsing();
        m_peerManager.reset();
    }
    if (m_syncAdvertiser)
        m_syncAdvertiser->stop();
    m_syncAdvertiser.reset();
    if (m_syncListener)
        m_syncListener->stop();
    m_syncListener.reset();
    m_pendingTxtRecordUpdate.cancel();
}
