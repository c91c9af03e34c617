// A document's replication with a CouchDB-protocol server.
#include "sync/DocumentSyncSession.h"

#include "base/QVDatabaseDocument.h"

#include "base/MainWindowNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "sync/CloudantManager.h"
#include "utilities/QVKeychainUtils.h"

#include <QtCore/QUrl>

// Replaces the manager with a new one, reads the account from the keychain and signs in. An
// incomplete account completes before this method returns; otherwise the outcome passes through
// the lambda below, which records and announces it before the caller hears of it.
void DocumentSyncSession::setupCloudantManagerCompletionHandler(Completion completion)
{
    // cloudantManager() hands out shared references, so dropping the pointer alone need not end
    // the old manager's replications.
    if (m_cloudantManager)
        m_cloudantManager->stopSyncing();
    m_document.setIsStoppingSync(false);
    m_cloudantManager = std::make_shared<CloudantManager>(m_document.shared_from_this());
    const bool cloudant = m_document.syncProvider() == QLatin1String("cloudant");
    // The provider "cloudant" reads accounts such as "cloudant-user", while any other value reads
    // "couchdb-user".
    const QString prefix = cloudant ? QStringLiteral("cloudant-") : QStringLiteral("couchdb-");
    const QString documentID = m_document.documentID();
    auto read = [&documentID, &prefix](const QString& account) {
        return QVKeychainUtils::passwordForService(documentID, prefix + account);
    };
    const QString user = read(QStringLiteral("user"));
    const QString password = read(QStringLiteral("password"));
    const QString server = read(QStringLiteral("server"));
    const QString shareServer = cloudant ? read(QStringLiteral("share-server")) : QString();
    // Trimming the name and password serves this test alone: both go to the sign-in as stored. The
    // manager made above stays without a pull replicator, so a later startCloudantSync runs this
    // set-up again.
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
    std::weak_ptr<QVDatabaseDocument> weak = m_document.weak_from_this();
    auto told = [weak, completion = std::move(completion)](bool ok, const QVError& error) {
        // The manager reports a refused account as false with an unset error. That pair becomes
        // authenticationError here, while a failure that carries its own error, such as a timeout,
        // passes through unchanged.
        const QVError reported = !ok && !error.isSet() ? CloudantManager::authenticationError() : error;
        if (auto self = weak.lock()) {
            // Failures other than a refusal leave the stored login error as it was; callers that
            // want those kept store them in their own completion.
            if (ok || CloudantManager::isAuthenticationFailure(reported))
                self->setSyncServiceLoginError(ok ? QVError() : reported);
            // Queued rather than posted directly, so the completion below runs first. The document
            // may be gone by then, hence the second lock.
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

void DocumentSyncSession::startCloudantSync()
{
    if (m_document.isStoppingSync())
        return;
    if (!m_cloudantManager || !m_cloudantManager->pullReplicator()) {
        // The sign-in at opening failed (offline, say): try again, then replicate.
        std::weak_ptr<QVDatabaseDocument> weak = m_document.weak_from_this();
        // The set-up puts a new manager in place, so the handler asks the document for the current
        // one instead of using a pointer taken before the call.
        setupCloudantManagerCompletionHandler([weak](bool ok, const QVError& error) {
            auto self = weak.lock();
            if (!self)
                return;
            self->setSyncServiceLoginError(error);
            if (const auto manager = self->cloudantManager(); ok && manager)
                manager->startSyncing();
        });
        return;
    }
    m_cloudantManager->startSyncing();
}

void DocumentSyncSession::stopCloudantSync()
{
    if (m_cloudantManager)
        m_cloudantManager->stopSyncing();
}

void DocumentSyncSession::enableCloudantAutoSync(bool enabled)
{
    if (m_cloudantManager)
        m_cloudantManager->enableAutoSync(enabled);
}

void DocumentSyncSession::cloudantLogout()
{
    if (m_cloudantManager)
        m_cloudantManager->logout();
}
