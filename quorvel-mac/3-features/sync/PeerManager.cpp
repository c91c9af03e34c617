/*
 * Finds devices that serve the same document and pulls their changes, one device at a time. The
 * browser's signals create, update and drop QVPeer objects by service name; a changed record goes
 * through peerTXTRecordChanged to triggerPull, which starts a Replicator or queues the name.
 * pullStatusChanged handles the replicator's end, stores the sequence it reached and hands over to
 * pullNext. Chosen peers live in a local document of the database, read at construction and
 * rewritten on a choice, a removal or a pull that ends without error.
 */
#include "sync/PeerManager.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/replication/RemoteDatabase.h"
#include "docstore/replication/Replicator.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "base/MainWindowNotifications.h"
#include "sync/QVPeer.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcPeers, "quorvel.sync.nearby")

using docstore::Replicator;

// Without a document there is no ID and no store folder: browsing still works, but no found name
// matches an ID and triggerPull stops before building a replicator. The signals are connected
// before anything browses, so no report is missed; browsing itself waits for startBrowsing.
PeerManager::PeerManager(const std::shared_ptr<QVDatabaseDocument>& document,
                         std::shared_ptr<qv::ServiceDiscovery> discovery, QObject* parent)
    : QObject(parent), m_document(document), m_discovery(std::move(discovery))
{
    if (document) {
        m_documentID = document->documentID();
        m_storeFolder = std::make_unique<docstore::Manager>(
            QFileInfo(document->fileURL().toLocalFile()).absoluteFilePath());
    }
    m_browser = m_discovery->makeBrowser();
    connect(m_browser.get(), &qv::ServiceBrowser::serviceFound, this, &PeerManager::didFindService);
    connect(m_browser.get(), &qv::ServiceBrowser::serviceRemoved, this, &PeerManager::didRemoveService);
    connect(m_browser.get(), &qv::ServiceBrowser::searchFailed, this, &PeerManager::didNotSearch);
    // Resolution results are routed by service name through m_allPeers, so a result for a peer
    // that has since left the network finds nothing and is dropped.
    connect(m_browser.get(), &qv::ServiceBrowser::resolved, this, [this](const qv::ResolvedService& s) {
        if (const auto peer = m_allPeers.value(s.name))
            peer->netServiceDidResolveAddress(s);
    });
    connect(m_browser.get(), &qv::ServiceBrowser::resolveFailed, this, [this](const QString& name) {
        if (const auto peer = m_allPeers.value(name))
            peer->netServiceDidNotResolve();
    });
    connect(m_browser.get(), &qv::ServiceBrowser::txtRecordChanged, this,
            [this](const QString& name, const qv::TXTRecord&) {
                if (const auto peer = m_allPeers.value(name))
                    peer->netServiceDidUpdateTXTRecordData();
            });
    loadSelectedPeers();
}

// The pull is disconnected before it is stopped: its final report would otherwise run
// pullStatusChanged on a half-destroyed manager, which could save or start the next pull.
PeerManager::~PeerManager()
{
    m_restart.cancel();
    m_isPulling = false;
    if (m_currentPull) {
        disconnect(m_currentPull.get(), nullptr, this, nullptr);
        m_currentPull->stop();
    }
    for (const auto& peer : std::as_const(m_allPeers))
        unobserve(peer);
    // A chosen peer that is online sits in both maps; the second unobserve sees the cleared flag
    // and does nothing.
    for (const auto& peer : std::as_const(m_selectedPeers))
        unobserve(peer);
    stopBrowsing();
}

// Rebuilds the chosen peers as offline objects without a browser. didFindService later attaches
// the browser to the same object, so the stored sequence and certificate carry over once the
// device appears.
void PeerManager::loadSelectedPeers()
{
    const auto document = m_document.lock();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (!database)
        return;
    const QVariantMap stored = database->localDocument(QVDatabaseDocument::localSelectedPeersDocument);
    for (const QVariant& element : stored.value(QStringLiteral("peers")).toList()) {
        QVariantMap entry = element.toMap();
        const QString service = entry.value(QStringLiteral("service")).toString();
        if (element.isNull() || service.isEmpty())
            continue;
        auto peer = std::make_shared<QVPeer>(nullptr, service, m_document);
        // The stored "seq" is what a pull reached, so it becomes the last sequence and not the
        // incoming one.
        peer->setLastSequence(QVPeer::sequenceOf(entry.value(QStringLiteral("seq"))));
        // take() removes the certificate from the entry before the rest becomes the peer's record:
        // the pin is kept in its own field, and the record holds only advertised values.
        peer->setPinnedCertificate(entry.take(QVPeer::certificateKey).toString().toLatin1());
        peer->setTxtRecord(entry);
        peer->setIsOnline(false);
        m_selectedPeers.insert(service, peer);
    }
}

void PeerManager::startBrowsing()
{
    // The problem stays shown until a search finds something or fails otherwise: a search
    // started again every few seconds would make it blink.
    m_browser->startBrowsing(serviceType);
}

// The pending restart is cancelled first; left alone, the timer set by didNotSearch would start
// the search again up to five seconds after it was stopped.
void PeerManager::stopBrowsing()
{
    m_restart.cancel();
    if (m_browser)
        m_browser->stopBrowsing();
}

void PeerManager::didNotSearch(const QString& reason)
{
    // Retries tend to fail for the same reason, so only a different reason is logged and
    // signalled.
    if (m_browsingProblem != reason) {
        qCInfo(lcPeers).noquote() << "Nearby devices cannot be searched:" << reason;
        m_browsingProblem = reason;
        emit browsingProblemChanged();
    }
    // Started again, but not in a tight loop: a missing daemon is waited for by the browser.
    QPointer<PeerManager> guard(this);
    // Two failures in quick succession must leave one restart scheduled, not two.
    m_restart.cancel();
    m_restart = qv::after(std::chrono::seconds(5), this, [guard] {
        if (guard)
            guard->startBrowsing();
    });
}

// Accepts a name of the form document@computer, split at the first '@'. With the document ID
// "abc", "abc@Studio" is taken, while "xyz@Studio" belongs to another document and "abc" alone has
// no computer part; both are ignored. A peer already chosen is reused rather than created anew,
// because it holds the last sequence and the pinned certificate.
void PeerManager::didFindService(const QString& name)
{
    if (!m_browsingProblem.isEmpty()) {
        m_browsingProblem.clear();
        emit browsingProblemChanged();
    }
    if (m_availablePeers.contains(name))
        return;
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at < 0)
        return;
    const QString documentPart = name.left(at);
    const QString computerPart = name.mid(at + 1);
    // The device's own listener (or another computer whose name begins the same).
    if (computerPart == AppKitUtilities::computerName().left(25))
        return;
    if (documentPart != m_documentID)
        return;
    std::shared_ptr<QVPeer> peer = m_selectedPeers.value(name);
    if (peer) {
        if (!peer->hasService())
            peer->setService(m_browser.get(), name);
    } else {
        peer = std::make_shared<QVPeer>(m_browser.get(), name, m_document);
    }
    peer->setIsOnline(true);
    peer->startMonitoring();
    // A chosen peer can be found again while it is still observed; observe() then adds no second
    // connection, which would handle each record twice.
    observe(peer);
    m_allPeers.insert(name, peer);
    QPointer<PeerManager> guard(this);
    qv::DispatchQueue::main().async([guard, name, peer] {
        if (!guard)
            return;
        // Looked up when the block runs and not when it is queued: the user may have chosen the
        // peer in between, and a chosen peer must not be listed as available too.
        if (!guard->m_selectedPeers.contains(name)) {
            guard->m_availablePeers.insert(name, peer);
            emit guard->availablePeersChanged();
        }
        guard->postPeerStatus(peer);
    });
}

// The peer leaves m_allPeers at once, so later browser reports no longer reach it. If it was
// chosen it stays in m_selectedPeers, offline, and is picked up again when the name returns. The
// available list changes on the main queue, as it does in didFindService.
void PeerManager::didRemoveService(const QString& name)
{
    const std::shared_ptr<QVPeer> peer = m_allPeers.take(name);
    if (peer) {
        peer->setIsOnline(false);
        peer->stopMonitoring();
        unobserve(peer);
    }
    QPointer<PeerManager> guard(this);
    qv::DispatchQueue::main().async([guard, name, peer] {
        if (!guard)
            return;
        if (guard->m_availablePeers.remove(name))
            emit guard->availablePeersChanged();
        if (peer)
            guard->postPeerStatus(peer);
    });
}

// The flag on the peer keeps this to one connection. The lambda captures the raw pointer, since a
// shared one held by the peer's own connection would keep the peer alive for good.
void PeerManager::observe(const std::shared_ptr<QVPeer>& peer)
{
    if (peer->isBeingObserved())
        return;
    QVPeer* raw = peer.get();
    connect(raw, &QVPeer::txtRecordChanged, this, [this, raw] { peerTXTRecordChanged(raw); });
    peer->setIsBeingObserved(true);
}

void PeerManager::unobserve(const std::shared_ptr<QVPeer>& peer)
{
    if (!peer || !peer->isBeingObserved())
        return;
    disconnect(peer.get(), &QVPeer::txtRecordChanged, this, nullptr);
    peer->setIsBeingObserved(false);
}

// Compares the advertised sequence with the last one pulled. Last 40 and advertised 57 starts a
// pull; 57 and 57 does nothing; last 90 and advertised 57 sets the last one to 0 and then pulls. A
// missing or unreadable number is ignored.
void PeerManager::peerTXTRecordChanged(QVPeer* raw)
{
    // The advertised number only says whether to pull; it is never taken as pulled.
    const auto seq = QVPeer::wholeSequence(raw->txtRecord().value(QStringLiteral("seq")));
    // Records also arrive for peers that are merely available. Only the very object held under
    // that name in the chosen peers may start a pull.
    const auto peer = m_selectedPeers.value(raw->serviceName());
    if (!seq || !peer || peer.get() != raw || peer->lastSequence() == *seq)
        return;
    // Beyond what the peer advertises, the number was never reached by a pull (earlier
    // versions stored the advertised one) or belongs to a store the peer has since replaced.
    // Kept, it would keep every change of the peer from starting a pull: the pull starts over
    // instead, and only what it reaches is stored.
    if (peer->lastSequence() > *seq)
        peer->setLastSequence(0);
    peer->setIncomingSequence(*seq);
    triggerPull(peer);
}

// The choice is saved before the pull starts, so it survives a pull that fails or never gets going
// because the peer has no address yet.
void PeerManager::selectPeer(const std::shared_ptr<QVPeer>& peer)
{
    if (!peer || peer->serviceName().isEmpty())
        return;
    const QString name = peer->serviceName();
    m_selectedPeers.insert(name, peer);
    if (m_availablePeers.remove(name))
        emit availablePeersChanged();
    saveSelectedPeers();
    peer->setIncomingSequence(QVPeer::sequenceOf(peer->txtRecord().value(QStringLiteral("seq"))));
    triggerPull(peer);
}

// stopSyncing comes first, while the peer is still known, so that a running pull is cut off from
// it before its sequence and certificate are cleared. Otherwise the end of that pull could fill
// them in again.
void PeerManager::removeSelectedPeer(const QString& key)
{
    const std::shared_ptr<QVPeer> peer = m_selectedPeers.value(key);
    if (!peer)
        return;
    stopSyncing(peer);
    m_pending.removeAll(key);
    m_selectedPeers.remove(key);
    // Chosen again later, the peer starts from nothing: no sequence, no pinned certificate.
    peer->setPinnedCertificate({});
    peer->setLastSequence(0);
    // Still on the network, the peer goes back to the available ones. stopSyncing has disconnected
    // its record signal, so it is observed again; without that, choosing it later would give one
    // pull and no more on new records.
    if (m_allPeers.value(key) == peer) {
        observe(peer);
        m_availablePeers.insert(key, peer);
        emit availablePeersChanged();
    }
    // The list is written as a whole, so this has to follow the removal from m_selectedPeers.
    saveSelectedPeers();
}

std::shared_ptr<QVPeer> PeerManager::peerFromName(const QString& name) const
{
    return m_allPeers.value(name);
}

// Starts a pull or notes that one is wanted; m_isPulling keeps two from running together. With A
// running, a request for A sets m_pullAgain, and requests for B, C and B leave the queue as B, C.
void PeerManager::triggerPull(const std::shared_ptr<QVPeer>& peer)
{
    if (!peer)
        return;
    if (m_isPulling) {
        // The running peer is pulled again afterwards; any other waits its turn, once.
        if (peer == m_currentPullPeer)
            m_pullAgain = true;
        else if (!m_pending.contains(peer->serviceName()))
            m_pending.append(peer->serviceName());
        return;
    }
    const QUrl url = peer->peerURLWithSSL(true);
    const auto document = m_document.lock();
    // An empty URL means the peer is not resolved yet. The turn passes to the next waiting peer,
    // as returning without that would leave the queue standing until some other pull ended.
    if (url.isEmpty() || !document || !m_storeFolder)
        return pullNext();
    m_isPulling = true;
    m_succeeded = false;
    m_currentPullPeer = peer;
    if (m_currentPull)
        disconnect(m_currentPull.get(), nullptr, this, nullptr);
    Replicator::Options options;
    const QString password = document->syncPasswordFromKeychain();
    // Without a sync password the request carries no user either; the user name is the document's
    // ID.
    if (!password.isEmpty()) {
        options.user = m_documentID;
        options.password = password;
    }
    options.remoteIdentifier = peer->serviceName();
    options.pinnedCertificateDigest = peer->pinnedCertificate();
    // Until a certificate is pinned, an unknown one is accepted. The first pull that succeeds pins
    // what it saw, and later pulls pass that digest and no longer accept an unknown one.
    options.trustUnknownCertificate = peer->pinnedCertificate().isEmpty();
    m_currentPull = std::make_unique<Replicator>(*m_storeFolder, m_documentID, document->encryptionKey(), url,
                                                 Replicator::Direction::Pull, options);
    // Connected before start(), which may already report a status.
    connect(m_currentPull.get(), &Replicator::changed, this, &PeerManager::pullStatusChanged);
    m_currentPull->start();
}

// Handles the replicator's reports; only a real stop gets past the switch. From there the order
// matters: results are recorded and saved, the replicator is let go, m_isPulling is cleared, and
// only then may another pull start.
void PeerManager::pullStatusChanged()
{
    Replicator* pull = m_currentPull.get();
    if (!pull)
        return;
    switch (pull->status()) {
    case Replicator::Status::Active:
        post(QVMainWindowNotifications::syncPulling,
             {{QStringLiteral("changesCount"), pull->changesCount()},
              {QStringLiteral("completedCount"), pull->completedCount()}});
        return;
    case Replicator::Status::Offline:
    case Replicator::Status::Idle:
        // A one-shot pull passes neither; nothing is stamped as synchronised for them.
        post(QVMainWindowNotifications::syncComplete);
        return;
    case Replicator::Status::Stopped:
        if (pull->isRunning())
            return; // the start's own report
        break;
    }
    const QVError error = pull->lastError();
    const auto document = m_document.lock();
    // Null when stopSyncing cut the pull off from its peer. The pull then ends without a sequence,
    // a certificate or a sync date being recorded.
    const std::shared_ptr<QVPeer> peer = m_currentPullPeer;
    if (error) {
        post(QVMainWindowNotifications::syncFailed,
             {{QStringLiteral("error"),
               QVariant::fromValue(failureForPullError(error, peer ? peer->deviceName() : QString()))}});
        if (document)
            document->processConflictingDocuments();
    } else if (peer) {
        // What the pull reached, not what the peer advertised: a number advertised beyond its
        // changes would otherwise keep every later change from starting a pull.
        if (const auto reached = QVPeer::wholeSequence(pull->lastSequenceReceived()))
            peer->setLastSequence(*reached);
        // Pinned once, after the first success; a certificate already pinned is not replaced here.
        if (peer->pinnedCertificate().isEmpty())
            peer->setPinnedCertificate(pull->serverCertificateDigest());
    }
    if (!error)
        saveSelectedPeers();
    disconnect(pull, nullptr, this, nullptr);
    // The replicator may be the caller: it goes once the signal has returned.
    m_currentPull.release()->deleteLater();
    // Cleared before triggerPull below, which would otherwise take the pull for still running and
    // only set m_pullAgain again.
    m_isPulling = false;
    const bool succeeded = !error && peer;
    // A repeat for the same peer goes ahead of the waiting ones. m_pullAgain is cleared first so
    // that one request gives one repeat. Conflicts are worked through once no repeat is due.
    if (m_pullAgain && peer) {
        m_pullAgain = false;
        triggerPull(peer);
    } else {
        m_pullAgain = false;
        m_currentPullPeer.reset();
        if (document)
            document->processConflictingDocuments();
    }
    if (succeeded && document)
        if (const auto defaults = document->documentDefaults())
            defaults->setObject(qv::Scheduler::current().now(), QStringLiteral("LastSyncDate"));
    // Posted after a failure as well, following syncFailed, so an observer showing progress learns
    // that this pull is over.
    post(QVMainWindowNotifications::syncComplete);
    // If the repeat has started, the queue waits for its end and this line is reached again then.
    if (!m_isPulling)
        pullNext();
}

// Takes names until a pull is running or none is left. A name whose peer was removed meanwhile is
// skipped. A peer without an address makes triggerPull call back here, which ends because a name
// has left the queue each time.
void PeerManager::pullNext()
{
    while (!m_isPulling && !m_pending.isEmpty()) {
        const auto peer = m_selectedPeers.value(m_pending.takeFirst());
        if (peer)
            triggerPull(peer);
    }
}

// Domain and code are kept in all cases, so callers can still tell errors apart; only the text is
// rewritten.
QVError PeerManager::failureForPullError(const QVError& error, const QString& deviceName)
{
    QString message = error.message();
    if (error.code() == 401)
        message = qv::localized("Unauthorized. Please check to make sure the Sync Password on the "
                                "Nearby Sync screen is the same for this document on each device.");
    // Returns before the failing host is looked up: this text has to name the device as the user
    // knows it from the list, since the advice is to remove it there.
    if (error.domain() == docstore::kNetworkErrorDomain && error.code() == -1202)
        return QVError(error.domain(), error.code(),
                       qv::localized("%1 no longer presents the certificate it had when it was chosen. "
                                     "If you trust it, remove it from the chosen devices and choose it again.")
                           .arg(deviceName));
    // The host goes around the message chosen so far, so the hint for a 401 is kept and becomes
    // the reason. Without a usable URL the message stands alone.
    const QUrl failing = error.userInfo().value(docstore::kFailingURLKey).toUrl();
    if (failing.isValid() && !failing.host().isEmpty())
        message = qv::localized("Error syncing with %1, reason: %2").arg(failing.host(), message);
    return QVError(error.domain(), error.code(), message);
}

// Writes the whole list over the stored one. Nothing is written while the document or its database
// is gone.
void PeerManager::saveSelectedPeers()
{
    const auto document = m_document.lock();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (!database)
        return;
    QVariantList peers;
    for (const auto& peer : std::as_const(m_selectedPeers)) {
        // A copy, so replacing "seq" leaves the peer's own record as advertised. With 57
        // advertised and 40 reached, 40 is stored, and after a restart the next record with 57
        // still starts a pull.
        QVariantMap entry = peer->txtRecord();
        entry.remove(QVPeer::certificateKey);
        // Read back as the last sequence pulled: what a pull reached, never the advertised one.
        entry.insert(QStringLiteral("seq"), peer->lastSequence());
        if (!peer->pinnedCertificate().isEmpty())
            entry.insert(QVPeer::certificateKey, QString::fromLatin1(peer->pinnedCertificate()));
        peers.append(entry);
    }
    QVError error;
    if (!database->putLocalDocument(QVDatabaseDocument::localSelectedPeersDocument,
                                    {{QStringLiteral("peers"), peers}}, &error))
        return;
    // Done only after the list is stored. QVDatabaseDocument::syncProvider reads this value, and
    // startSync starts no server replication for "nearby".
    if (const auto defaults = document->documentDefaults())
        defaults->setObject(QStringLiteral("nearby"), QStringLiteral("sync-provider") + m_documentID);
}

// Ends a running pull of this peer, takes it out of the queue and stops its records from starting
// new ones. It remains chosen; removeSelectedPeer does the removal.
void PeerManager::stopSyncing(const std::shared_ptr<QVPeer>& peer)
{
    if (!peer)
        return;
    if (m_isPulling && m_currentPullPeer && m_currentPullPeer->serviceName() == peer->serviceName()) {
        // Cleared before stop(), which may report the end at once. m_isPulling stays set until
        // that report, so no other pull starts while this one winds down.
        m_currentPullPeer.reset();
        m_pullAgain = false;
        // The pull reports its end through pullStatusChanged, which then records nothing.
        if (m_currentPull)
            m_currentPull->stop();
    }
    m_pending.removeAll(peer->serviceName());
    unobserve(peer);
}

void PeerManager::stopAllPeerSyncing()
{
    // Iterates over a copy, because stopping a pull can call back into this object while the loop
    // runs.
    const auto peers = m_selectedPeers;
    for (const auto& peer : peers)
        stopSyncing(peer);
}

// Delivered later through the main queue, so observers run after the calling method has finished
// changing its state. The block holds the document weakly and not the manager: a message still
// goes out after the manager is gone, but not after the document is.
void PeerManager::post(const QString& name, const QVariantMap& userInfo)
{
    std::weak_ptr<QVDatabaseDocument> weak = m_document;
    qv::DispatchQueue::main().async([weak, name, userInfo] {
        if (auto document = weak.lock())
            qv::NotificationCenter::defaultCenter().post(name, document.get(), userInfo);
    });
}

// Posted directly, with a raw pointer to the peer. Both callers hold a shared pointer while this
// runs; a receiver that keeps the peer longer needs its own.
void PeerManager::postPeerStatus(const std::shared_ptr<QVPeer>& peer)
{
    qv::NotificationCenter::defaultCenter().post(
        QVPeerNotifications::peerOnlineStatusUpdated, this,
        {{QStringLiteral("peer"), QVariant::fromValue(static_cast<QObject*>(peer.get()))}});
}
