#pragma once

#include "docstore/listener/ListenerServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>
#include <QtCore/QUrlQuery>
#include <QtCore/QVariant>
#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerResponder>

#include <functional>
#include <list>
#include <memory>
#include <optional>


namespace docstore {

class Database;
class Manager;
struct DatabaseChange;

// The HTTP side of the listener: one database, read-only, by the replication protocol. Lives
// on the listener's thread beside its own connection to the store; every request is answered
// there, and the changes feeds that stay open are kept here with their timers.
class ListenerHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    struct Settings
    {
        QString databaseName;
        QString encryptionKey;
        QString user; // empty: no authentication
        std::function<QString(const QString& user)> passwordForUser;
        ListenerLimits limits;
    };
    ListenerHttpServer(std::unique_ptr<Manager> manager, Settings settings);
    ~ListenerHttpServer() override;

    // Opens the database and listens on `address`, port 0 (a free one). The port, or 0 with
    // the error.
    quint16 open(const QHostAddress& address, const QSslConfiguration& tls, QString* why);
    void shutdown();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    using Responder = QHttpServerResponder;
    // A changes response kept open.
    struct Feed
    {
        explicit Feed(Responder&& r) : responder(std::move(r)) {}
        Responder responder;
        QPointer<QTcpSocket> socket;
        bool continuous = false;
        bool allLeaves = false;
        bool includeDocs = false;
        int limit = 0;
        qlonglong since = 0;
        QTimer heartbeat;
        QTimer timeout;
    };

    bool isAuthorized(const QHttpServerRequest& request) const;
    void dispatch(const QHttpServerRequest& request, QTcpSocket* socket, Responder& responder);
    void serveDatabaseInfo(Responder& responder);
    void serveAllDocs(const QHttpServerRequest& request, Responder& responder);
    void serveBulkGet(const QHttpServerRequest& request, Responder& responder);
    void serveRevsDiff(const QHttpServerRequest& request, Responder& responder);
    void serveDocument(const QHttpServerRequest& request, const QString& docID, Responder& responder);
    void serveAttachment(const QHttpServerRequest& request, const QString& docID,
                         const QString& name, Responder& responder);
    // Reads the request's JSON body; answers 400 itself and gives nothing when it is not.
    std::optional<QVariant> jsonBody(const QHttpServerRequest& request, Responder& responder);

    // A revision as a replica receives it: "_revisions" only when asked, attachment contents
    // only when asked (and only those newer than `attsSince`), stubs otherwise.
    std::optional<QVariantMap> documentFor(const QString& docID, const QString& revID, bool revs,
                                           bool attachments, const QStringList& attsSince,
                                           int* status);

    // Changes feeds (ListenerHttpServer+Changes.cpp).
    void serveChanges(const QHttpServerRequest& request, QTcpSocket* socket, Responder& responder);
    QVariantList changeRows(qlonglong since, int limit, bool allLeaves, bool includeDocs,
                            qlonglong* lastSeq);
    void databaseChanged();
    void feedTick(Feed* feed);
    void finishFeed(Feed* feed);
    void dropFeed(Feed* feed);

    void writeJSON(Responder& responder, const QVariant& body, int status = 200) const;
    void writeError(Responder& responder, int status, const QString& error,
                    const QString& reason) const;

    std::unique_ptr<Manager> m_manager;
    Settings m_settings;
    std::shared_ptr<Database> m_database;
    ListenerServer* m_server = nullptr;
    std::list<std::unique_ptr<Feed>> m_feeds;
    // The answer under way ends its connection ("Connection: close"): connections are waiting
    // for a slot, and a kept-alive one idle in a client's pool would hold its slot meanwhile.
    bool m_closeAfterResponse = false;
};

} // namespace docstore
