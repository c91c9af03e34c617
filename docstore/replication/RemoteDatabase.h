#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtCore/QVariant>

#include <atomic>
#include <chrono>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

namespace docstore {

// Errors of replication. HTTP refusals carry the status as code in kHTTPErrorDomain; transport
// failures carry the codes desktop URL loaders use (-1001 timed out, -1003 host not found,
// -1004 cannot connect, -1005 connection lost, -1200 TLS failure, -999 cancelled) in
// kNetworkErrorDomain; refused incoming data is kReplicationErrorDomain (400, or 413 when too
// large). The URL a request went to, never with credentials, is under kFailingURLKey. A push
// whose documents the server refused one by one names them, in the order of the source's
// changes, under kRefusedDocumentsKey (a QStringList), the first one's URL under kFailingURLKey.
inline const QString kHTTPErrorDomain = QStringLiteral("docstore.http");
inline const QString kNetworkErrorDomain = QStringLiteral("docstore.network");
inline const QString kReplicationErrorDomain = QStringLiteral("docstore.replication");
inline const QString kFailingURLKey = QStringLiteral("failingURL");
inline const QString kRefusedDocumentsKey = QStringLiteral("refusedDocuments");

// One database on a CouchDB-protocol server, spoken to with blocking requests: each runs a
// local event loop on the calling thread, which must be the thread of `network` (the
// replicator's worker thread). `interrupt()` from that thread's events aborts the request under
// way; the shared `cancelled` flag makes every later request fail at once.
class RemoteDatabase
{
public:
    struct Response
    {
        int status = 0; // 0 when no HTTP answer came
        QByteArray body;
        QVariant json; // the decoded body when it is JSON
    };

    // `url` is the database's URL; user info in it is ignored (credentials come apart).
    RemoteDatabase(const QUrl& url, QString user, QString password, QNetworkAccessManager* network,
                   const std::atomic<bool>* cancelled);

    const QUrl& url() const { return m_url; }
    // The URL of a path below the database ("_changes", "_local/x", or a percent-encoded
    // document identifier), with the query.
    QUrl urlFor(const QString& path, const QUrlQuery& query = {}) const;
    static QString encodedDocumentID(const QString& docID);
    // `url` without user name and password.
    static QUrl withoutUserInfo(const QUrl& url);

    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    void setMaxJSONDepth(int depth) { m_maxJSONDepth = depth; }
    // The longest pause between bytes of a request.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    // The longest a whole request may take: `base` plus the time its bytes, sent and received,
    // take at `bytesPerSecond`. A server trickling its answer just fast enough to beat the pause
    // would otherwise hold the request for ever. A zero `base` sets no limit.
    void setDeadline(std::chrono::milliseconds base, qint64 bytesPerSecond)
    {
        m_deadlineMs = base.count();
        m_minBytesPerSecond = bytesPerSecond;
    }
    // See Replicator::Options: a pinned certificate digest, or trust in any certificate.
    void setCertificateTrust(const QByteArray& pinnedDigest, bool trustUnknown)
    {
        m_pinnedDigest = pinnedDigest;
        m_trustUnknownCertificate = trustUnknown;
    }
    // The hexadecimal SHA-256 digest of the certificate the server last presented.
    const QByteArray& serverCertificateDigest() const { return m_serverDigest; }

    // Signs in through "_session" with the form-encoded name and password; from then on the
    // session cookie authenticates. A server without sessions (404, 405) keeps HTTP basic
    // authentication. False with 401 for a refused name or password.
    bool login(QVError* error = nullptr);

    // Sends one request. A status outside 2xx fails with kHTTPErrorDomain (the server's "reason"
    // as message); `out.status` then still tells the status. `pathOrURL` is a path below the
    // database, or "/" + a path from the server's root. A `timeoutMs` of the caller's own is a
    // request that waits for news (a long poll): it has that pause between bytes and no
    // deadline, the server's heartbeats keeping it open as long as there is no news.
    bool send(const QByteArray& method, const QString& path, const QUrlQuery& query,
              const QVariant& jsonBody, Response& out, QVError* error = nullptr,
              int timeoutMs = 0);
    bool get(const QString& path, const QUrlQuery& query, Response& out, QVError* error = nullptr,
             int timeoutMs = 0)
    {
        return send("GET", path, query, QVariant(), out, error, timeoutMs);
    }

    // Aborts the request under way. Call on the network's thread.
    void interrupt();

    // Whether a failure is worth retrying later: timeouts, lost or refused connections, 5xx
    // and 429.
    static bool isTransient(const QVError& error);
    // The depth of nested arrays and objects of a decoded JSON value.
    static int jsonDepth(const QVariant& value, int limit);

private:
    bool perform(const QByteArray& method, const QUrl& url, const QByteArray& body,
                 const QByteArray& contentType, Response& out, QVError* error, int timeoutMs);

    QUrl m_url;
    QString m_user;
    QString m_password;
    QNetworkAccessManager* m_network;
    const std::atomic<bool>* m_cancelled;
    bool m_useBasic = true;
    bool m_loggedIn = false;
    qint64 m_maxResponseBytes = 256ll << 20;
    int m_maxJSONDepth = 64;
    int m_timeoutMs = 30000;
    qint64 m_deadlineMs = 0;
    qint64 m_minBytesPerSecond = 0;
    QByteArray m_pinnedDigest;
    bool m_trustUnknownCertificate = false;
    QByteArray m_serverDigest;
    QPointer<QNetworkReply> m_reply;
    QEventLoop* m_loop = nullptr;
};

} // namespace docstore
