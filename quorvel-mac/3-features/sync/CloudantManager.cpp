/*
 * Signs a document in to a CouchDB-style server and keeps a pull and a push replicator running
 * between that server and the document's local store. Control runs from the session request,
 * through creating the remote database when no separate replication server is set, to building
 * both replicators, whose change signals become the document's sync notifications. The server
 * addresses must be set before login, and replicators exist once a login has succeeded; starting
 * before that does nothing. The credentials are kept in members, because both authentication
 * challenges and the replicators' options read them. The ids of the replicators' checkpoints are
 * recorded in the document's defaults, so that a sign-out can delete progress left by earlier
 * replicators too.
 */
#include "sync/CloudantManager.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/replication/RemoteDatabase.h"
#include "docstore/replication/Replicator.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "base/MainWindowNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <utility>

using docstore::Replicator;
namespace MWN = QVMainWindowNotifications;

namespace {

// Works on its own copy of the address. Trailing slashes go first, so that path "/couch//" with id
// "abc" gives "/couch/abc", and an empty path gives "/abc".
QUrl databaseURL(QUrl server, const QString& documentID)
{
    QString path = server.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    server.setPath(path + QLatin1Char('/') + documentID);
    return server;
}

// The session endpoint is a sibling of the databases, so it takes the server's path and not the
// database's; "/couch/" gives "/couch/_session".
QUrl sessionURL(QUrl server)
{
    QString path = server.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    server.setPath(path + QStringLiteral("/_session"));
    return server;
}

// Describes a request that got no usable answer. Cancelled and timed-out requests share code
// -1001, everything else gets -1. The message depends on the mark set by the deadline in send(),
// since an abort would otherwise read as a plain cancellation. User information is taken out of
// the URL before it goes into the error.
QVError networkError(QNetworkReply* reply)
{
    const int code = reply->error() == QNetworkReply::OperationCanceledError ||
                             reply->error() == QNetworkReply::TimeoutError
                         ? -1001
                         : -1;
    const QString message = reply->property("qvOverdue").toBool()
                                ? qv::localized("The request timed out: the server took too long to answer.")
                                : reply->errorString();
    return QVError(docstore::kNetworkErrorDomain, code, message,
                   {{docstore::kFailingURLKey, docstore::RemoteDatabase::withoutUserInfo(reply->url())}});
}

// The server answered: a status came and the request was neither stopped nor overdue. A
// request stopped part way keeps the status of the headers that did come.
bool answered(QNetworkReply* reply, int status)
{
    // Without a status attribute toInt() gives 0, which means that no headers came. The other two
    // tests are needed because a reply aborted after "200" arrived would still show 200 with an
    // incomplete body.
    return status != 0 && !reply->property("qvOverdue").toBool() &&
           reply->error() != QNetworkReply::OperationCanceledError;
}

} // namespace

// With a null document the id stays empty and there is no store folder: a login then ends with
// error 400, and setupReplication() returns without doing anything.
CloudantManager::CloudantManager(const std::shared_ptr<QVDatabaseDocument>& document)
    : m_document(document)
{
    if (document) {
        m_documentID = document->documentID();
        m_storeFolder = std::make_unique<docstore::Manager>(QFileInfo(document->fileURL().toLocalFile()).absoluteFilePath());
    }
}

// Stops first, while the replicators still exist to be stopped. They were built on *m_storeFolder,
// so they are released here explicitly and do not depend on the order in which the members are
// destroyed. A login still waiting for its answer is aborted by this, and its completion runs
// during the destruction.
CloudantManager::~CloudantManager()
{
    stopSyncing();
    m_pull.reset();
    m_push.reset();
}

// Builds the User-Agent from application, machine and system. "24.04" becomes "OS X 24_4_0": the
// parts are converted to numbers, which drops the leading zero, and a missing part is an empty
// string that converts to 0.
QString CloudantManager::userAgent()
{
    // The running system's version numbers ("12" on Debian 12, "24.04" on Ubuntu), else the
    // kernel's, in the three-part form servers' logs expect.
    QString version = QSysInfo::productVersion();
    // Qt answers "unknown" when it cannot determine the version, which would otherwise become
    // 0_0_0.
    if (version.isEmpty() || version == QLatin1String("unknown"))
        version = QSysInfo::kernelVersion();
    // Splitting at every run of non-digits copes with kernel versions as well: "6.1.0-13-amd64"
    // gives 6, 1, 0, 13, 64, of which the first three are used.
    const QStringList parts = version.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
    const QString system = QStringLiteral("OS X %1_%2_%3")
                               .arg(parts.value(0).toLongLong())
                               .arg(parts.value(1).toLongLong())
                               .arg(parts.value(2).toLongLong());
    // The application version fills two places, %2 and %6; %5 falls back to a fixed identifier
    // when the application has set no organisation domain.
    return QStringLiteral("%1/%2 (%3; %4) %5/%6")
        .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
             AppKitUtilities::machineModel(), system,
             QCoreApplication::organizationDomain().isEmpty() ? QStringLiteral("com.quorvel.mac")
                                                              : QCoreApplication::organizationDomain(),
             QCoreApplication::applicationVersion());
}

// Uses the replicator's own rule, so that an address accepted at login is not turned down later
// when replication is set up.
bool CloudantManager::isAcceptableServerURL(const QUrl& url)
{
    return Replicator::isAcceptableRemoteURL(url);
}

// Empty when the document has gone or has no defaults; logout() then takes its branch for
// providers other than "cloudant".
QString CloudantManager::syncProvider() const
{
    const auto document = m_document.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    return defaults ? defaults->objectForKey(QStringLiteral("sync-provider") + m_documentID).toString()
                    : QString();
}

// Creates the session at the first request, sends, arms the deadline and lists the reply until it
// finishes. The caller must connect to finished() and delete the reply there with deleteLater().
// The user name and password must be set before the call, since a challenge may ask for them at
// any time until the reply ends.
QNetworkReply* CloudantManager::send(const QByteArray& method, const QUrl& url, const QByteArray& body)
{
    if (!m_session) {
        // Its own cookie jar (the default one of a new manager) keeps the session cookie for
        // the database creation.
        m_session = new QNetworkAccessManager(this);
        connect(m_session, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply* reply, QAuthenticator* auth) {
                    // Answered once; a second challenge means the answer was refused.
                    if (reply->property("qvAnswered").toBool())
                        return;
                    // The mark sits on the reply, so each request gets one attempt of its own.
                    // Filling in the same refused credentials again would have the server
                    // challenge again; leaving the authenticator untouched lets the request fail.
                    reply->setProperty("qvAnswered", true);
                    auth->setUser(m_username);
                    auth->setPassword(m_password);
                });
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // This limit ends a request when no data moves for 30 seconds. A server that keeps sending a
    // little at a time would not trip it, which is why the deadline below limits the request's
    // whole duration.
    request.setTransferTimeout(30000);
    // The plain verbs let Qt repeat a request whose kept-alive connection the server had
    // closed meanwhile.
    QNetworkReply* reply = method == "PUT"    ? m_session->put(request, body)
                           : method == "POST" ? m_session->post(request, body)
                                              : m_session->sendCustomRequest(request, method, body);
    // The timer is a child of the reply and goes with it, so it cannot fire for a reply already
    // deleted.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        // Marked before the abort, because abort() emits finished() at once and the handlers read
        // the mark there to tell an overdue request from a cancelled one.
        reply->setProperty("qvOverdue", true);
        reply->abort();
    });
    deadline->start(m_requestDeadline);
    m_requests.append(reply);
    // A finished request is no longer ours to cancel: aborting it again on close would have
    // Qt report an error a second time.
    connect(reply, &QNetworkReply::finished, this, [this, reply, deadline] {
        // Connected before the caller's own handler and so run before it: by the time the caller
        // sees the answer, the timer is stopped and the reply is off the list.
        deadline->stop();
        m_requests.removeAll(reply);
    });
    return reply;
}

// Checks the addresses, posts the credentials to the session endpoint, then creates the database
// if needed and sets up replication. It returns true in every case; the outcome goes to the
// completion alone, which for missing or unacceptable input runs before this returns. The bool
// argument is not used.
bool CloudantManager::loginWithUserName(const QString& userName, const QString& password, bool,
                                        LoginCompletion completion)
{
    // Stored before anything is sent, since the challenge handler in send() and later
    // setupReplication() read them from the members.
    m_username = userName;
    m_password = password;
    auto finish = [completion](bool ok, const QVError& error) {
        if (completion)
            completion(ok, error);
    };
    if (m_documentID.isEmpty() || m_serverURL.isEmpty()) {
        finish(false, QVError(errorDomain, 400, qv::localized("The document or the server is missing.")));
        return true;
    }
    // The replication server is optional: an empty address means that the login server also holds
    // the database, so it is checked only when given.
    if (!isAcceptableServerURL(m_serverURL) ||
        (!m_replicationServerURL.isEmpty() && !isAcceptableServerURL(m_replicationServerURL))) {
        finish(false, QVError(errorDomain, 400,
                              qv::localized("The server address must start with http:// or https:// "
                                            "and hold no user name or password.")));
        return true;
    }
    // Both fields form-encoded: "&", "=", "+" and spaces reach the server as typed.
    const QByteArray body = "name=" + QUrl::toPercentEncoding(userName) +
                            "&password=" + QUrl::toPercentEncoding(password);
    QNetworkReply* reply = send("POST", sessionURL(m_serverURL), body);
    QPointer<CloudantManager> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, finish] {
        reply->deleteLater();
        if (!self)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // No usable answer is reported with the network error, which tells it apart from a
        // refusal, reported below with an unset error.
        if (!answered(reply, status)) {
            finish(false, networkError(reply));
            return;
        }
        reply->readAll();
        if (status != 200) {
            finish(false, QVError()); // refused: the pane says so in its own words
            return;
        }
        // With a separate replication server the database is expected to be there already, so
        // nothing is created on the login server.
        if (!self->m_replicationServerURL.isEmpty()) {
            self->setupReplication();
            finish(true, QVError());
            return;
        }
        // The session cookie just received is in the shared cookie jar and goes along with this
        // request. The completion waits for the result, so success means that the replicators are
        // set up too.
        self->createDatabase([self, finish](const QVError& error) {
            if (!self)
                return;
            if (error) {
                finish(false, error);
                return;
            }
            self->setupReplication();
            finish(true, QVError());
        });
    });
    return true;
}

// Calls `next` with an unset error when the database exists afterwards, whether or not this
// request made it, so repeated logins are harmless. The handler is tied to this object: once the
// manager is destroyed, `next` is not called.
void CloudantManager::createDatabase(const std::function<void(const QVError&)>& next)
{
    QNetworkReply* reply = send("PUT", databaseURL(m_serverURL, m_documentID), QByteArray());
    connect(reply, &QNetworkReply::finished, this, [reply, next] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!answered(reply, status)) {
            next(networkError(reply));
            return;
        }
        const QByteArray answer = reply->readAll();
        // Made now (201, 202), or there already (412).
        if (status == 201 || status == 202 || status == 412) {
            next(QVError());
            return;
        }
        // A body that is not JSON gives an empty map, so the text falls back from "reason" to
        // "error" to the bare status: a 500 with an empty body reads "HTTP status 500".
        const QVariantMap json = QJsonDocument::fromJson(answer).toVariant().toMap();
        QString reason = json.value(QStringLiteral("reason")).toString();
        if (reason.isEmpty())
            reason = json.value(QStringLiteral("error")).toString();
        if (reason.isEmpty())
            reason = QStringLiteral("HTTP status %1").arg(status);
        next(QVError(docstore::kHTTPErrorDomain, status, reason,
                     {{docstore::kFailingURLKey, docstore::RemoteDatabase::withoutUserInfo(reply->url())}}));
    });
}

// Replaces both replicators with new ones for the current addresses and credentials. With
// "auto-sync" on they are continuous and start at once; otherwise they wait for startSyncing().
void CloudantManager::setupReplication()
{
    const auto document = m_document.lock();
    if (!document || m_documentID.isEmpty() || !m_storeFolder)
        return;
    // The login server serves as the target when no replication server is set; the database
    // carries the document's id in either case.
    const QUrl target = databaseURL(m_replicationServerURL.isEmpty() ? m_serverURL : m_replicationServerURL,
                                    m_documentID);
    const auto defaults = document->documentDefaults();
    const bool autoSync = defaults && defaults->boolForKey(QStringLiteral("auto-sync"));
    Replicator::Options options;
    options.user = m_username;
    options.password = m_password;
    options.continuous = autoSync;
    // A server or database no longer pushed to must not keep its mark of what it has: the
    // purge of deletions would wait for it for good.
    if (m_push && m_push->remoteURL() != target)
        forgetPushTarget();
    // The old pair goes before the new one is built, so two replicators for the same direction do
    // not exist side by side. The old push target had to be forgotten above, while its replicator
    // was still there to do it.
    m_pull.reset();
    m_push.reset();
    m_pull = std::make_unique<Replicator>(*m_storeFolder, m_documentID, document->encryptionKey(), target,
                                          Replicator::Direction::Pull, options);
    m_push = std::make_unique<Replicator>(*m_storeFolder, m_documentID, document->encryptionKey(), target,
                                          Replicator::Direction::Push, options);
    // -1 stands for no status reported yet, so that the first report of a new replicator counts as
    // a change even if it equals the old one's last.
    m_lastPullStatus = m_lastPushStatus = -1;
    // Recorded where a later sign-out finds them even when the keychain has lost the server.
    if (defaults) {
        // New ids are added to the earlier ones instead of replacing them: checkpoints of former
        // targets may still be in the store, and this list is how
        // forgetRecordedReplicationProgress() finds them. An id already listed is not added twice.
        QStringList checkpoints = defaults->objectForKey(checkpointsKey).toStringList();
        for (const Replicator* replicator : {m_pull.get(), m_push.get()})
            if (const QString id = replicator->checkpointDocumentID(); !id.isEmpty() && !checkpoints.contains(id))
                checkpoints.append(id);
        defaults->setObject(checkpoints, checkpointsKey);
    }
    // Connected before the start below, so that no status change of the first run is missed.
    connect(m_pull.get(), &Replicator::changed, this, [this] { replicationChanged(m_pull.get()); });
    connect(m_push.get(), &Replicator::changed, this, [this] { replicationChanged(m_push.get()); });
    if (autoSync)
        startSyncing();
}

void CloudantManager::startSyncing()
{
    if (m_pull)
        m_pull->start();
    if (m_push)
        m_push->start();
}

// Aborts the running requests, then stops the replicators. An aborted login still gets its
// completion, with a cancellation error. The end is announced only when there are replicators.
void CloudantManager::stopSyncing()
{
    // Taken first: an abort finishes the request at once, which takes it off the list.
    const QList<QPointer<QNetworkReply>> running = std::exchange(m_requests, {});
    // A request whose error is being told (the server refused the account, say) finishes on
    // its own; aborting it then has Qt report an error a second time.
    for (const QPointer<QNetworkReply>& reply : running)
        if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError)
            reply->abort();
    stopReplicators();
    if (m_pull || m_push)
        post(MWN::syncComplete);
}

// The flag makes replicationChanged() ignore signals sent from inside stop(). It is cleared again
// right after, so it covers just the changes reported during these calls.
void CloudantManager::stopReplicators()
{
    // A run cut short is not a finished one: nothing is stamped or announced for it.
    m_stopping = true;
    if (m_pull)
        m_pull->stop();
    if (m_push)
        m_push->stop();
    m_stopping = false;
}

// Both replicators get the new mode before either is started or stopped, so a restart already runs
// in that mode.
void CloudantManager::enableAutoSync(bool enabled)
{
    if (m_pull)
        m_pull->setContinuous(enabled);
    if (m_push)
        m_push->setContinuous(enabled);
    if (enabled)
        startSyncing();
    else
        stopSyncing();
}

// Works through the existing push replicator, so it must be called before that is reset. A failure
// is logged and does not hold up the caller.
void CloudantManager::forgetPushTarget()
{
    QVError error;
    if (m_push && !m_push->forgetCheckpoint(&error))
        qWarning().noquote() << "The progress of a push no longer used could not be forgotten:"
                             << error.description();
}

// Two passes: first the checkpoints of the current replicators, then those recorded in the
// defaults, which include earlier targets. Replication should be stopped beforehand, as logout()
// does, or a running one could write its checkpoint again.
void CloudantManager::forgetReplicationProgress()
{
    forgetPushTarget();
    QVError error;
    if (m_pull && !m_pull->forgetCheckpoint(&error))
        qWarning().noquote() << "The progress of a pull no longer used could not be forgotten:"
                             << error.description();
    if (const auto document = m_document.lock())
        forgetRecordedReplicationProgress(*document);
}

// Needs just the document and its store, not a replicator. Without defaults or a store it returns
// and leaves the list as it is, for a later call.
void CloudantManager::forgetRecordedReplicationProgress(QVDatabaseDocument& document)
{
    const auto defaults = document.documentDefaults();
    const auto db = document.couchDatabase();
    if (!defaults || !db)
        return;
    QStringList kept;
    for (const QString& id : defaults->objectForKey(checkpointsKey).toStringList()) {
        QVError error;
        // A checkpoint with no content counts as gone. Of the ids "a" and "b", where "a" is
        // already empty and "b" cannot be deleted, "b" alone stays recorded and is tried again
        // next time.
        if (!db->localDocument(id).isEmpty() && !db->deleteLocalDocument(id, &error)) {
            qWarning().noquote() << "The progress of a replication no longer used could not be forgotten:"
                                 << error.description();
            kept.append(id);
        }
    }
    if (kept.isEmpty())
        defaults->removeObjectForKey(checkpointsKey);
    else
        defaults->setObject(kept, checkpointsKey);
}

// The order matters: replication stops first, then its progress is forgotten while the replicators
// can still do it, and then the credentials go. The provider setting must still be in the defaults
// at this point, because it decides which keychain entries are removed.
void CloudantManager::logout()
{
    stopSyncing();
    forgetReplicationProgress();
    m_username.clear();
    m_password.clear();
    m_serverURL.clear();
    m_replicationServerURL.clear();
    const QStringList accounts =
        syncProvider() == QLatin1String("cloudant")
            ? QStringList{QStringLiteral("cloudant-server"), QStringLiteral("cloudant-user"),
                          QStringLiteral("cloudant-password"), QStringLiteral("cloudant-share-server"),
                          QStringLiteral("cloudant-share-user")}
            : QStringList{QStringLiteral("couchdb-server"), QStringLiteral("couchdb-user"),
                          QStringLiteral("couchdb-password")};
    for (const QString& account : accounts)
        QVKeychainUtils::removePasswordForService(m_documentID, account);
}

// Queues the notification for the main thread. It holds the document weakly and does not use the
// manager, so it can still be delivered after the manager is destroyed; if the document has gone,
// it is dropped.
void CloudantManager::post(const QString& name, const QVariantMap& userInfo)
{
    std::weak_ptr<QVDatabaseDocument> weak = m_document;
    qv::DispatchQueue::main().async([weak, name, userInfo] {
        if (auto document = weak.lock())
            qv::NotificationCenter::defaultCenter().post(name, document.get(), userInfo);
    });
}

QVError CloudantManager::authenticationError()
{
    return QVError(errorDomain, AuthenticationRefused,
                   qv::localized("The server refused the user name or password. Sign in again in the "
                                 "document's Sync preferences."));
}

// The code alone would not do, since another domain may use the same number. Both the manager's
// own error and a refusal answered over HTTP count.
bool CloudantManager::isAuthenticationFailure(const QVError& error)
{
    return (error.domain() == errorDomain || error.domain() == docstore::kHTTPErrorDomain) &&
           error.code() == AuthenticationRefused;
}

// Turns a replication error into the text shown to the user, such as "Error sending to server:
// forbidden, 403", and adds the form or record concerned when it can be found. It is more than a
// conversion: for a record known to the store it also posts a notification that leads to that
// record. The returned error does not carry the original's user info.
QVError CloudantManager::failureForError(const QVError& error, bool pushing)
{
    if (isAuthenticationFailure(error))
        return authenticationError();
    const QString heading = pushing ? qv::localized("Error sending to server")
                                    : qv::localized("Error receiving from server");
    QString message = QStringLiteral("%1: %2, %3").arg(heading, error.message()).arg(error.code());
    const auto document = m_document.lock();
    const auto db = document ? document->couchDatabase() : nullptr;
    const qsizetype form = error.message().indexOf(QLatin1String("frm-"));
    const QString failingPath = error.userInfo().value(docstore::kFailingURLKey).toUrl().path();
    const qsizetype record = failingPath.indexOf(QLatin1String("rec-"));
    if (!error.message().trimmed().isEmpty() && form >= 0) {
        // An id is taken as 36 characters from its prefix on, "frm-" and 32 more; mid() returns
        // fewer when the text ends sooner. The name is added only if the store has that form.
        const QString formID = error.message().mid(form, 36);
        const auto formDoc = db ? db->existingDocument(formID) : nullptr;
        if (formDoc)
            message += QStringLiteral(": ") + formDoc->userProperties().value(QStringLiteral("name")).toString();
    } else if (record >= 0) {
        // Reached when the message names no form: the record's id then comes from the path of the
        // failing URL. The id is added to the message even if the store lacks the record, but
        // without its form no notification is posted.
        const QString recordID = failingPath.mid(record, 36);
        const auto recordDoc = db ? db->existingDocument(recordID) : nullptr;
        const QString formID = recordDoc ? recordDoc->userProperties().value(QStringLiteral("form")).toString() : QString();
        message += QStringLiteral(": ") + recordID;
        if (!recordID.isEmpty() && !formID.isEmpty())
            post(MWN::viewRecord, {{QStringLiteral("formID"), formID},
                                 {QStringLiteral("recordID"), recordID},
                                 {QStringLiteral("error"), message}});
    }
    return QVError(error.domain().isEmpty() ? errorDomain : error.domain(), error.code(), message);
}

// Turns a replicator's signal into notifications. Progress is posted at every signal while it is
// active; any other status is handled once, when it is first reported. From Active to Idle without
// an error the date is stamped and the end announced; a second Idle does nothing.
void CloudantManager::replicationChanged(Replicator* replicator)
{
    if (m_stopping)
        return;
    const bool pushing = replicator == m_push.get();
    const auto status = replicator->status();
    // A reference, so the assignment below updates the member of the direction concerned; pull and
    // push are followed separately.
    int& last = pushing ? m_lastPushStatus : m_lastPullStatus;
    const bool statusChanged = last != int(status);
    last = int(status);
    if (status == Replicator::Status::Active) {
        post(pushing ? MWN::syncPushing : MWN::syncPulling,
             {{QStringLiteral("changesCount"), replicator->changesCount()},
              {QStringLiteral("completedCount"), replicator->completedCount()}});
        return;
    }
    if (!statusChanged)
        return;
    const QVError error = replicator->lastError();
    if (isAuthenticationFailure(error)) {
        // Retrying cannot help: both directions stop, and the user is asked to sign in again.
        if (const auto document = m_document.lock())
            document->setSyncServiceLoginError(authenticationError());
        // Stops both directions, since they use the same credentials. The stop's own signals are
        // ignored, and setting both statuses to Stopped keeps a late report of that status from
        // telling the user a second time.
        stopReplicators();
        m_lastPullStatus = m_lastPushStatus = int(Replicator::Status::Stopped);
        post(MWN::syncComplete);
        post(MWN::syncFailed, {{QStringLiteral("error"), QVariant::fromValue(authenticationError())}});
        return;
    }
    if (error) {
        // A continuous run retrying a passing failure stays quiet; a run that stopped on an
        // error, or a continuous push idle with documents the server refused, says so, and
        // nothing is stamped as synchronised.
        post(MWN::syncComplete);
        if (status == Replicator::Status::Stopped || status == Replicator::Status::Idle)
            post(MWN::syncFailed, {{QStringLiteral("error"), QVariant::fromValue(failureForError(error, pushing))}});
        return;
    }
    // Reached only without an error, so the stored date marks the direction's last run that ended
    // well. Push and pull each have their own key.
    const auto document = m_document.lock();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setObject(qv::Scheduler::current().now(),
                            pushing ? QStringLiteral("LastSyncUploadDate") : QStringLiteral("LastSyncDate"));
    // Done after a pull only, because pulled revisions are what can conflict with local ones; a
    // push brings nothing into the store.
    if (!pushing && document)
        document->processConflictingDocuments();
    post(MWN::syncComplete);
}
