#pragma once

// A CouchDB-protocol server for replication tests, on a free port of 127.0.0.1: pouchdb-server
// in memory, or tests/peers/peer.js (express-pouchdb behind a middleware that fails or rewrites
// chosen requests). Both come from the npm package in tests/peers, which
// scripts/install-deps.sh installs; without it `start` fails, saying so.
// Needs QtNetwork: header only, for the test programs that link it.

#include "TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>

#include <functional>

namespace qvtest {

// Spins the event loop until `done` holds or `timeoutMs` passed; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class PeerServer
{
public:
    enum Kind
    {
        PouchDBServer,
        FaultPeer
    };

    ~PeerServer() { stop(); }

    static QString peersFolder() { return sourceDir() + QStringLiteral("/tests/peers"); }

    // Starts the server and waits until it answers. False, with the reason, when node or the
    // npm package is missing or the server does not come up.
    bool start(Kind kind, QString* why)
    {
        const QString folder = peersFolder();
        if (!haveProgram(QStringLiteral("node")))
            return fail(why, QStringLiteral("node is not installed: run scripts/install-deps.sh"));
        if (!QFile::exists(folder + QStringLiteral("/node_modules/pouchdb-server/package.json")))
            return fail(why, QStringLiteral("The test peers are not installed in %1: run "
                                            "scripts/install-deps.sh")
                                 .arg(folder));
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (kind == PouchDBServer)
            return startPouchDBServer(folder, why);
        m_process.start(QStringLiteral("node"), {folder + QStringLiteral("/peer.js"), QStringLiteral("0")});
        QByteArray output;
        const bool announced = waitUntil(
            [&] {
                output += m_process.readAll();
                return output.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            20000);
        const QList<QByteArray> words = output.trimmed().split(' ');
        if (!announced || words.size() < 2 || words[0] != "listening")
            return fail(why, QStringLiteral("The test peer did not start: %1").arg(QString::fromUtf8(output)));
        m_port = words[1].toInt();
        if (!m_process.waitForStarted(10000))
            return fail(why, QStringLiteral("node could not be started"));
        const bool up = waitUntil([&] { return request("GET", QStringLiteral("/")) == 200 ||
                                               m_process.state() == QProcess::NotRunning; },
                                  20000);
        if (!up || m_process.state() == QProcess::NotRunning)
            return fail(why, QStringLiteral("The test server did not answer: %1")
                                 .arg(QString::fromUtf8(m_process.readAll())));
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QUrl url(const QString& path = QString()) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // One request with a JSON body; the HTTP status (0 without an answer), the decoded answer
    // in *answer.
    int request(const QByteArray& method, const QString& path, const QVariant& body = {},
                QVariant* answer = nullptr, const QByteArray& authorization = {})
    {
        QNetworkAccessManager network;
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setTransferTimeout(10000);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        else if (!m_adminAuthorization.isEmpty())
            request.setRawHeader("Authorization", m_adminAuthorization);
        QByteArray data;
        if (body.typeId() == QMetaType::QString) // a JSON text, as the configuration takes
            data = QJsonDocument(QJsonArray{body.toString()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        else if (body.isValid())
            data = QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
        QNetworkReply* reply = network.sendCustomRequest(request, method, data);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (answer)
            *answer = QJsonDocument::fromJson(reply->readAll()).toVariant();
        reply->deleteLater();
        return status;
    }

    // Makes `user` an administrator, which ends the server's open access; this object's own
    // requests sign in as the first one made from then on.
    bool addAdmin(const QString& user, const QString& password)
    {
        const int status = request("PUT", QStringLiteral("/_config/admins/") +
                                              QString::fromLatin1(QUrl::toPercentEncoding(user)),
                                   password);
        if (m_adminAuthorization.isEmpty())
            m_adminAuthorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
        return status == 200;
    }

    // peer.js only.
    void addFaults(const QVariantList& faults) { request("POST", QStringLiteral("/_peer/faults"), faults); }
    void reset() { request("POST", QStringLiteral("/_peer/reset"), QVariantMap()); }
    QStringList log()
    {
        QVariant answer;
        request("GET", QStringLiteral("/_peer/log"), {}, &answer);
        return answer.toStringList();
    }

private:
    // pouchdb-server takes its port from us: a free one is probed and let go, and another test
    // program may probe the same one before the server binds it. The server then fails to start,
    // and the other program's server answers in its place, sharing its databases. So the server
    // is given an identifier of its own and must answer with it; a lost port is tried afresh.
    bool startPouchDBServer(const QString& folder, QString* why)
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::Id128);
        QFile config(m_dir.filePath(QStringLiteral("config.json")));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(QJsonDocument(QJsonObject{{QStringLiteral("couchdb"),
                                                    QJsonObject{{QStringLiteral("uuid"), uuid}}}})
                             .toJson()) < 0)
            return fail(why, QStringLiteral("The test server's configuration could not be written"));
        config.close();
        QString output;
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
            probe.close();
            m_process.start(QStringLiteral("node"),
                            {folder + QStringLiteral("/node_modules/pouchdb-server/bin/pouchdb-server"),
                             QStringLiteral("--in-memory"), QStringLiteral("--host"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QString::number(m_port), QStringLiteral("--no-stdout-logs"),
                             QStringLiteral("--config"), config.fileName()});
            if (!m_process.waitForStarted(10000))
                return fail(why, QStringLiteral("node could not be started"));
            const bool ours = waitUntil(
                [&] {
                    QVariant answer;
                    return (request("GET", QStringLiteral("/"), {}, &answer) == 200 &&
                            answer.toMap().value(QStringLiteral("uuid")).toString() == uuid) ||
                           m_process.state() == QProcess::NotRunning;
                },
                20000);
            if (ours && m_process.state() == QProcess::Running)
                return true;
            output = QString::fromUtf8(m_process.readAll());
            stop();
        }
        return fail(why, QStringLiteral("The test server did not answer: %1").arg(output));
    }

    static bool fail(QString* why, const QString& reason)
    {
        if (why)
            *why = reason;
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QByteArray m_adminAuthorization;
};

} // namespace qvtest
