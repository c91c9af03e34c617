#pragma once

#include "foundation/QVError.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QVDatabaseDocument;

namespace docstore {
class Manager;
class Replicator;
} // namespace docstore

// Two-way replication of a document with a CouchDB-protocol server (provider "cloudant" or
// "couchdb"): signs in through the server's session, makes the document's database there
// ("db-…", the document identifier) unless a shared server's database is used, and runs a
// pull and a push replication of the whole database, once on request or continuously.
// Reports through the sync notifications, with the document as object, on the main queue.
// Main thread.
class CloudantManager : public QObject
{
    Q_OBJECT
public:
    static inline const QString errorDomain = QStringLiteral("com.brimlow.quorvel.cloudant");
    enum ErrorCode
    {
        AuthenticationRefused = 401,
    };
    // The server refused the account: at sign-in (a refused name or password) or later, its
    // password changed while signed in.
    static QVError authenticationError();
    static bool isAuthenticationFailure(const QVError& error);

    explicit CloudantManager(const std::shared_ptr<QVDatabaseDocument>& document);
    ~CloudantManager() override; // release: stops, cancels the session, drops both replications

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_document.lock(); }
    QString username() const { return m_username; }
    QUrl serverURL() const { return m_serverURL; }
    void setServerURL(const QUrl& url) { m_serverURL = url; }
    QUrl replicationServerURL() const { return m_replicationServerURL; }
    void setReplicationServerURL(const QUrl& url) { m_replicationServerURL = url; }
    // How long one sign-in or database request may take in all: a server that sends a byte
    // now and then keeps clear of the pause allowed between bytes, not of this.
    void setRequestDeadline(std::chrono::milliseconds deadline) { m_requestDeadline = deadline; }
    docstore::Replicator* pullReplicator() const { return m_pull.get(); }
    docstore::Replicator* pushReplicator() const { return m_push.get(); }

    using LoginCompletion = std::function<void(bool success, const QVError& error)>;
    // Signs in, makes the database (unless a replication server is set), sets up replication,
    // then calls `completion` on the main thread: YES; NO without error for a refused name or
    // password; NO with the error for anything else (no document identifier or server, a URL
    // that is not plain http or https, a transport failure, a database the server would not
    // make). Always returns true.
    bool loginWithUserName(const QString& userName, const QString& password, bool createDatabase,
                           LoginCompletion completion);
    void setupReplication();
    void startSyncing();
    void stopSyncing();
    void enableAutoSync(bool enabled);
    void logout();
    QString syncProvider() const;

    // "Name/Version (model; OS X a_b_c) identifier/build".
    static QString userAgent();
    // Server URLs are accepted as http or https only, without user info.
    static bool isAcceptableServerURL(const QUrl& url);
    // The message of a refused push (or pull), with the form's name or the record identifier
    // it names; posts QVViewRecordNotification for a record.
    QVError failureForError(const QVError& error, bool pushing);

    // Forgets the local mark of what the current push target has (the target is no longer used):
    // signing out, or pushing elsewhere, must not keep deletions from the purge for its sake.
    void forgetPushTarget();
    // Forgets how far both directions got with the current server (signing out): after the
    // next sign-in the pull reads the server from its start, so a record purged here meanwhile
    // comes back instead of staying on the server alone, and the push sends everything.
    void forgetReplicationProgress();
    // The same without a manager that replicates (a relaunch whose keychain lost the account
    // makes none): the checkpoints recorded in the document's settings when replication was set
    // up are forgotten, whatever the server was.
    static void forgetRecordedReplicationProgress(QVDatabaseDocument& document);
    // Document setting listing the local documents that keep the server replications' progress.
    static inline const QString checkpointsKey = QStringLiteral("server-replication-checkpoints");

private:
    void createDatabase(const std::function<void(const QVError&)>& next);
    QNetworkReply* send(const QByteArray& method, const QUrl& url, const QByteArray& body);
    void replicationChanged(docstore::Replicator* replicator);
    void post(const QString& name, const QVariantMap& userInfo = {});

    std::weak_ptr<QVDatabaseDocument> m_document;
    QString m_documentID;
    QString m_username;
    QString m_password;
    QUrl m_serverURL;
    QUrl m_replicationServerURL;
    QNetworkAccessManager* m_session = nullptr;
    QList<QPointer<QNetworkReply>> m_requests;
    std::unique_ptr<docstore::Manager> m_storeFolder;
    std::unique_ptr<docstore::Replicator> m_pull;
    std::unique_ptr<docstore::Replicator> m_push;
    int m_lastPullStatus = -1;
    int m_lastPushStatus = -1;
    // Stops both directions without stamping or announcing the runs cut short.
    void stopReplicators();
    bool m_stopping = false;
    std::chrono::milliseconds m_requestDeadline{120000};
};
