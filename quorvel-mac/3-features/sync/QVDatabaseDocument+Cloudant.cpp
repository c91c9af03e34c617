// The document's side of replication with a CouchDB-protocol server.
#include "base/QVDatabaseDocument.h"

#include "base/MainWindowNotifications.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/CloudantManager.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QUrl>

// The switch is stored per document under a joined key: for the ID "abc" it is "sync-enabledabc".
// Without an ID the key would be the bare prefix, shared by all such documents, so the answer is
// no.
bool QVDatabaseDocument::syncEnabled() const
{
    return !m_documentID.isEmpty() &&
           qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("sync-enabled") + m_documentID);
}

// Empty when the defaults are missing or nothing is stored. setupSync then takes the server
// branch, while startSync starts nothing.
QString QVDatabaseDocument::syncProvider() const
{
    const auto defaults = documentDefaults();
    return defaults ? defaults->objectForKey(QStringLiteral("sync-provider") + m_documentID).toString() : QString();
}

// The listener is set up before the check for sync: it serves other devices, which may pull from
// this document even when its own sync is off.
void QVDatabaseDocument::setupSync()
{
    if (m_disableListenerDuringMigration)
        return;
    setupPeerSyncListener();
    if (!syncEnabled())
        return;
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    // Stores the error on success too, which clears one left by an earlier attempt.
    auto keepError = [weak](bool, const QVError& error) {
        if (auto self = weak.lock())
            self->m_syncServiceLoginError = error;
    };
    if (syncProvider() == QLatin1String("cloudkit"))
        setupCloudKitManagerCompletionHandler(keepError);
    else
        setupCloudantManagerCompletionHandler(keepError); // "nearby" too: the "couchdb-…" accounts
}

// Does nothing after a stop until one of the set-up methods has cleared m_isStoppingSync; both
// kinds of sync share that flag.
void QVDatabaseDocument::startSync()
{
    if (!syncEnabled() || m_isStoppingSync)
        return;
    const QString provider = syncProvider();
    if (provider == QLatin1String("cloudkit"))
        startCloudKitSync();
    else if (provider == QLatin1String("cloudant") || provider == QLatin1String("couchdb"))
        startCloudantSync();
    // "nearby" and the rest: pulls follow the peers' advertisements.
}

// Replaces the manager, reads the account from the keychain and signs in. It does not start
// replication; that is left to the completion or to a later startCloudantSync.
void QVDatabaseDocument::setupCloudantManagerCompletionHandler(
    std::function<void(bool, const QVError&)> completion)
{
    // The old manager is stopped before it is replaced, or it could go on replicating next to the
    // new one.
    if (m_cloudantManager)
        m_cloudantManager->stopSyncing();
    m_isStoppingSync = false;
    m_cloudantManager = std::make_shared<CloudantManager>(shared_from_this());
    const bool cloudant = syncProvider() == QLatin1String("cloudant");
    // The prefix keeps the two accounts apart: the user is read from "cloudant-user" for that
    // provider and from "couchdb-user" for the rest.
    const QString prefix = cloudant ? QStringLiteral("cloudant-") : QStringLiteral("couchdb-");
    auto read = [this, &prefix](const QString& account) {
        return QVKeychainUtils::passwordForService(m_documentID, prefix + account);
    };
    const QString user = read(QStringLiteral("user"));
    const QString password = read(QStringLiteral("password"));
    const QString server = read(QStringLiteral("server"));
    const QString shareServer = cloudant ? read(QStringLiteral("share-server")) : QString();
    // Reports false with an unset error: nothing was refused, the account is just incomplete. The
    // new manager stays in place without replicators, so startCloudantSync will read the keychain
    // again.
    if (user.trimmed().isEmpty() || password.trimmed().isEmpty() || server.trimmed().isEmpty()) {
        if (completion)
            completion(false, QVError());
        return;
    }
    m_cloudantManager->setServerURL(QUrl(server.trimmed()));
    if (!shareServer.trimmed().isEmpty())
        m_cloudantManager->setReplicationServerURL(QUrl(shareServer.trimmed()));
    // A refused name or password is named as such. Signed in before (sync on), the refusal is a
    // changed password: the sync status says so, not only the next visit to the pane.
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    // A failure without an error counts as a refused sign-in. So false with nothing set is stored
    // as the login error and, with sync on, posted as syncFailed. An offline error is neither
    // stored nor posted here; it goes to the completion unchanged.
    auto told = [weak, completion = std::move(completion)](bool ok, const QVError& error) {
        const QVError reported = !ok && !error.isSet() ? CloudantManager::authenticationError() : error;
        if (auto self = weak.lock()) {
            if (ok || CloudantManager::isAuthenticationFailure(reported))
                self->m_syncServiceLoginError = ok ? QVError() : reported;
            // Posted through the main queue with the document looked up again, since it may have
            // closed by then.
            if (!ok && self->syncEnabled() && CloudantManager::isAuthenticationFailure(reported))
                qv::DispatchQueue::main().async([weak, reported] {
                    if (auto document = weak.lock())
                        qv::NotificationCenter::defaultCenter().post(
                            QVMainWindowNotifications::syncFailed, document.get(),
                            {{QStringLiteral("error"), QVariant::fromValue(reported)}});
                });
        }
        if (completion)
            completion(ok, reported);
    };
    m_cloudantManager->loginWithUserName(user, password, true, std::move(told));
}

// A missing pull replicator shows that no sign-in has succeeded yet. The whole set-up is then
// repeated, which also picks up an account changed in the keychain, and replication starts from
// its completion.
void QVDatabaseDocument::startCloudantSync()
{
    if (m_isStoppingSync)
        return;
    if (!m_cloudantManager || !m_cloudantManager->pullReplicator()) {
        // The sign-in at opening failed (offline, say): try again, then replicate.
        std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
        setupCloudantManagerCompletionHandler([weak](bool ok, const QVError& error) {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_syncServiceLoginError = error;
            // The manager is read from the document again, because the set-up has replaced the one
            // seen above.
            if (ok && self->m_cloudantManager)
                self->m_cloudantManager->startSyncing();
        });
        return;
    }
    m_cloudantManager->startSyncing();
}

// The flag goes up even without a manager, so a later startSync stays refused until a set-up runs.
void QVDatabaseDocument::stopCloudantSync()
{
    m_isStoppingSync = true;
    if (m_cloudantManager)
        m_cloudantManager->stopSyncing();
}

void QVDatabaseDocument::enableCloudantAutoSync(bool enabled)
{
    if (m_cloudantManager)
        m_cloudantManager->enableAutoSync(enabled);
}

// The manager object is kept after logging out; the next set-up stops and replaces it.
void QVDatabaseDocument::cloudantLogout()
{
    if (m_cloudantManager)
        m_cloudantManager->logout();
}
