#pragma once

#include "foundation/QVError.h"
#include "foundation/Scheduler.h"
#include "net/ServiceDiscovery.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>

class QVDatabaseDocument;
class QVPeer;

namespace docstore {
class Manager;
class Replicator;
}

// Names of the nearby-sync notifications.
namespace QVPeerNotifications {
// Object: the manager; user info "peer": the QVPeer (as QObject*).
inline const QString peerOnlineStatusUpdated = QStringLiteral("QVPeerOnlineStatusUpdatedNotification");
}

// Nearby sync of one open document: browses for the listeners of the same document on other
// devices, keeps the peers it sees and those the user chose (in the local document
// "selected-peers"), and pulls from a chosen peer whenever its advertised "seq" grows, one pull
// at a time; peers asking meanwhile wait their turn, each once. Main thread.
class PeerManager : public QObject
{
    Q_OBJECT
public:
    static inline const QString serviceType = QStringLiteral("_quorvel-sync._tcp");

    PeerManager(const std::shared_ptr<QVDatabaseDocument>& document,
                std::shared_ptr<qv::ServiceDiscovery> discovery, QObject* parent = nullptr);
    ~PeerManager() override;

    const QString& documentID() const { return m_documentID; }
    void startBrowsing();
    void stopBrowsing();
    // Why browsing is not running (no daemon, say); empty while it is.
    const QString& browsingProblem() const { return m_browsingProblem; }

    using PeerMap = QMap<QString, std::shared_ptr<QVPeer>>;
    const PeerMap& allPeers() const { return m_allPeers; }
    const PeerMap& availablePeers() const { return m_availablePeers; }
    const PeerMap& selectedPeers() const { return m_selectedPeers; }
    // Chooses a peer (it leaves the available ones), saves the choice and pulls from it.
    void selectPeer(const std::shared_ptr<QVPeer>& peer);
    // Forgets a chosen peer by its key in selectedPeers, its pinned certificate with it.
    void removeSelectedPeer(const QString& key);
    std::shared_ptr<QVPeer> peerFromName(const QString& name) const;

    void triggerPull(const std::shared_ptr<QVPeer>& peer);
    void saveSelectedPeers();
    void stopSyncing(const std::shared_ptr<QVPeer>& peer);
    void stopAllPeerSyncing();

    bool isPulling() const { return m_isPulling; }
    bool pullAgain() const { return m_pullAgain; }
    std::shared_ptr<QVPeer> currentPullPeer() const { return m_currentPullPeer; }
    docstore::Replicator* currentPull() const { return m_currentPull.get(); }
    // Service names waiting for their pull, in order.
    const QStringList& pendingPulls() const { return m_pending; }

    // The text of a failed pull, as the user reads it.
    static QVError failureForPullError(const QVError& error, const QString& deviceName);

    // The browser's reports.
    void didFindService(const QString& name);
    void didRemoveService(const QString& name);
    void didNotSearch(const QString& reason);

signals:
    void availablePeersChanged();
    // browsingProblem() changed: the nearby screens say why they find nothing.
    void browsingProblemChanged();

private:
    void loadSelectedPeers();
    void observe(const std::shared_ptr<QVPeer>& peer);
    void unobserve(const std::shared_ptr<QVPeer>& peer);
    void peerTXTRecordChanged(QVPeer* peer);
    void pullStatusChanged();
    void pullNext();
    void post(const QString& name, const QVariantMap& userInfo = {});
    void postPeerStatus(const std::shared_ptr<QVPeer>& peer);

    std::weak_ptr<QVDatabaseDocument> m_document;
    QString m_documentID;
    std::shared_ptr<qv::ServiceDiscovery> m_discovery;
    std::unique_ptr<qv::ServiceBrowser> m_browser;
    std::unique_ptr<docstore::Manager> m_storeFolder;
    QString m_browsingProblem;
    qv::ScheduledTask m_restart;
    PeerMap m_allPeers;
    PeerMap m_availablePeers;
    PeerMap m_selectedPeers;
    bool m_isPulling = false;
    bool m_pullAgain = false;
    bool m_succeeded = false;
    std::unique_ptr<docstore::Replicator> m_currentPull;
    std::shared_ptr<QVPeer> m_currentPullPeer;
    QStringList m_pending;
};
