/*
 * Sends blocking HTTP requests to one database and turns each outcome into a response and, on
 * failure, an error of the transport, HTTP or replication domain. send() encodes the body and
 * hands it to perform(), which login() uses too; when a session has expired, send() signs in once
 * more and repeats the request. perform() waits in a nested event loop while handlers watch the
 * certificate, the size and the total time. They note their reason in local flags, which are read
 * after the wait to choose the error. The reply and the loop are held in members meanwhile, so
 * that interrupt() can end the wait.
 */
#include "docstore/replication/RemoteDatabase.h"

#include "docstore/CanonicalJSON.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslError>
#include <QtCore/QCryptographicHash>

#include <limits>

namespace docstore {

namespace {

QByteArray formEncoded(const QString& text)
{
    // Everything but unreserved characters is escaped, so "&", "=", "+" and spaces in a name or
    // password reach the server as typed.
    return QUrl::toPercentEncoding(text);
}

// The code chosen here decides whether isTransient() allows a retry. An aborted request gives
// -999, which is final, only when the shared flag is set; without it the abort reads as a timeout,
// -1001, and may be tried again.
int transportCode(QNetworkReply::NetworkError error, bool cancelled)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        // Our own abort, or the transfer timeout, which Qt reports the same way.
        return cancelled ? -999 : -1001;
    case QNetworkReply::TimeoutError:
        return -1001;
    case QNetworkReply::HostNotFoundError:
        return -1003;
    case QNetworkReply::ConnectionRefusedError:
        return -1004;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return -1005;
    case QNetworkReply::SslHandshakeFailedError:
        return -1200;
    default:
        return -1;
    }
}

} // namespace

RemoteDatabase::RemoteDatabase(const QUrl& url, QString user, QString password,
                               QNetworkAccessManager* network, const std::atomic<bool>* cancelled)
    : m_url(withoutUserInfo(url)), m_user(std::move(user)), m_password(std::move(password)),
      m_network(network), m_cancelled(cancelled)
{
    // urlFor() puts its own "/" between this path and the next, so "/db/" would otherwise lead to
    // "/db//_changes". The path is read and set in encoded form to keep an escaped "%2F" in a
    // database name from becoming a separator.
    QString path = m_url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_url.setPath(path, QUrl::TolerantMode);
}

QUrl RemoteDatabase::withoutUserInfo(const QUrl& url)
{
    QUrl clean = url;
    clean.setUserInfo(QString());
    return clean;
}

QString RemoteDatabase::encodedDocumentID(const QString& docID)
{
    // A design document keeps its "/"; any other "/" is part of the identifier.
    if (docID.startsWith(QLatin1String("_design/")))
        return QStringLiteral("_design/") + QString::fromLatin1(formEncoded(docID.mid(8)));
    if (docID.startsWith(QLatin1String("_local/")))
        return QStringLiteral("_local/") + QString::fromLatin1(formEncoded(docID.mid(7)));
    // Here "a/b" becomes "a%2Fb", while "_design/a/b" above becomes "_design/a%2Fb".
    return QString::fromLatin1(formEncoded(docID));
}

// `path` must already be percent-encoded. For a database at "/db", "_changes" gives
// "/db/_changes", "/_session" replaces the whole path, and an empty path gives the database
// itself.
QUrl RemoteDatabase::urlFor(const QString& path, const QUrlQuery& query) const
{
    QUrl url = m_url;
    if (path.startsWith(QLatin1Char('/')))
        url.setPath(path, QUrl::TolerantMode);
    else if (!path.isEmpty())
        url.setPath(m_url.path(QUrl::FullyEncoded) + QLatin1Char('/') + path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

bool RemoteDatabase::login(QVError* error)
{
    // Anonymous use succeeds without a request and leaves m_loggedIn false, so a later 401 does
    // not make send() sign in.
    if (m_user.isEmpty()) {
        m_useBasic = false;
        return true;
    }
    const QByteArray body = "name=" + formEncoded(m_user) + "&password=" + formEncoded(m_password);
    Response response;
    QVError failure;
    // Goes through perform(), not send(), because send() answers a 401 by calling login() again.
    const bool ok = perform("POST", urlFor(QStringLiteral("/_session")), body,
                            "application/x-www-form-urlencoded", response, &failure, 0);
    if (ok) {
        m_useBasic = false;
        m_loggedIn = true;
        return true;
    }
    // Servers without sessions get the credentials with every request instead.
    if (response.status == 404 || response.status == 405 || response.status == 400 ||
        response.status == 501) {
        m_useBasic = true;
        return true;
    }
    return QVError::set(error, failure);
}

bool RemoteDatabase::send(const QByteArray& method, const QString& path, const QUrlQuery& query,
                          const QVariant& jsonBody, Response& out, QVError* error, int timeoutMs)
{
    QByteArray body;
    // An invalid QVariant, as get() passes, means neither a body nor a content type. A value that
    // cannot be encoded fails before anything is sent.
    if (jsonBody.isValid()) {
        QString why;
        if (!CanonicalJSON::encode(jsonBody, body, &why))
            return QVError::set(error, kReplicationErrorDomain, 400, why);
    }
    const QUrl url = urlFor(path, query);
    const QByteArray type = jsonBody.isValid() ? QByteArray("application/json") : QByteArray();
    if (perform(method, url, body, type, out, error, timeoutMs))
        return true;
    // An expired session: sign in again once and repeat.
    if (out.status == 401 && m_loggedIn && !m_useBasic) {
        // Cleared first, so that it is true after login() only if a new session was opened. If
        // login() fails or falls back to basic authentication, the first 401 stands: login() fills
        // its own response and error, leaving `out` and `error` as they were.
        m_loggedIn = false;
        QVError loginError;
        if (login(&loginError) && m_loggedIn)
            return perform(method, url, body, type, out, error, timeoutMs);
    }
    return false;
}

// After the wait the outcomes are tested in a fixed order: deadline, certificate, size, no status,
// broken connection, unreadable JSON, HTTP status. Several can hold at once, since an abort also
// shows up as a network error, and the first match names the failure.
bool RemoteDatabase::perform(const QByteArray& method, const QUrl& url, const QByteArray& body,
                             const QByteArray& contentType, Response& out, QVError* error,
                             int timeoutMs)
{
    // send() looks at the status after a failure, so one left from an earlier request must not
    // survive, not even when the request is cancelled before it starts.
    out = Response();
    const QVariantMap where{{kFailingURLKey, url}};
    if (m_cancelled && m_cancelled->load())
        return QVError::set(error, kNetworkErrorDomain, -999, QStringLiteral("cancelled"), where);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (m_useBasic && !m_user.isEmpty())
        request.setRawHeader("Authorization",
                             "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64());
    request.setTransferTimeout(timeoutMs > 0 ? timeoutMs : m_timeoutMs);
    // A redirect is not followed: a 3xx answer comes back with its own status and fails like any
    // other outside 2xx, and the credentials go to no other address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->sendCustomRequest(request, method, body);
    m_reply = reply;
    bool tooLarge = false;
    bool certificateRefused = false;
    // toHex() writes lower case without separators, and pins are compared byte for byte, so a pin
    // must have that form. A missing certificate gives an empty digest, which matches no pin.
    auto digestOf = [](const QSslCertificate& certificate) {
        return certificate.isNull() ? QByteArray()
                                    : certificate.digest(QCryptographicHash::Sha256).toHex();
    };
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&, reply](const QList<QSslError>& errors) {
        QSslCertificate presented = reply->sslConfiguration().peerCertificate();
        if (presented.isNull() && !errors.isEmpty())
            presented = errors.first().certificate();
        const QByteArray digest = digestOf(presented);
        // With a pin, the digest alone decides whether the errors are ignored. Without one,
        // m_trustUnknownCertificate does; if it is off, the handshake is left to fail with Qt's
        // own error.
        if (!m_pinnedDigest.isEmpty() ? digest == m_pinnedDigest : m_trustUnknownCertificate)
            reply->ignoreSslErrors();
        else if (!m_pinnedDigest.isEmpty())
            certificateRefused = true;
    });
    // Also for a certificate the authorities vouch for: a pin names one certificate. Checked
    // once the handshake is done, before the request (and its credentials) goes out.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [&, reply] {
        const QByteArray digest = digestOf(reply->sslConfiguration().peerCertificate());
        if (!m_pinnedDigest.isEmpty() && digest != m_pinnedDigest) {
            certificateRefused = true;
            reply->abort();
        }
    });
    // The deadline grows with the bytes that moved, so a large batch on a slow line gets its
    // time while a server that sends a byte now and then does not.
    qint64 received = 0;
    // Sets a deadline abort apart from a cancelled request, as Qt reports both as
    // OperationCanceledError.
    bool overdue = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    // With a base of 60000 ms and 1000 bytes per second, 30000 bytes moved allow 90000 ms. The
    // request body counts in full from the start. A rate of zero adds no time and is never divided
    // by, and the cap keeps the result within the int that QTimer takes.
    const auto allowance = [&] {
        const qint64 moved = body.size() + received;
        const qint64 ms = m_deadlineMs + (m_minBytesPerSecond > 0 ? moved * 1000 / m_minBytesPerSecond : 0);
        return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
    };
    // The timer was set with the allowance of an earlier moment. If bytes have arrived since, it
    // restarts for the remainder: 60000 ms elapsed of a 90000 ms allowance leaves 30000.
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        const qint64 left = allowance() - elapsed.elapsed();
        if (left > 0) {
            deadline.start(int(left));
            return;
        }
        overdue = true;
        reply->abort();
    });
    // Watched while the bytes come in, so that an oversized answer is not collected to its end.
    // The flag is set before abort(), which can emit signals before it returns.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 bytes, qint64) {
        received = bytes;
        if (bytes > m_maxResponseBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    if (timeoutMs <= 0 && m_deadlineMs > 0)
        deadline.start(allowance());
    // A reply that has already finished may have sent its signal, and a loop waiting for it would
    // not end.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    m_reply = nullptr;
    deadline.stop();
    // Comes first because a status line may have arrived before the abort, and a cut-off answer
    // must not reach the caller as a status.
    if (overdue) {
        reply->deleteLater();
        out = Response();
        return QVError::set(error, kNetworkErrorDomain, -1001,
                            QStringLiteral("The request timed out: the server did not finish "
                                           "its answer in the %1 s allowed for %2 bytes")
                                .arg(allowance() / 1000.0, 0, 'f', 1)
                                .arg(body.size() + received),
                            where);
    }
    // A request on a connection that is already open brings no new handshake, so the encrypted()
    // handler may not have run; the pin is therefore compared again here. The digest is recorded
    // even if it is refused, so that the caller can see what was presented, and an empty one
    // leaves the last known digest in place.
    if (url.scheme() == QLatin1String("https")) {
        const QByteArray digest = digestOf(reply->sslConfiguration().peerCertificate());
        if (!digest.isEmpty())
            m_serverDigest = digest;
        if (!m_pinnedDigest.isEmpty() && !digest.isEmpty() && digest != m_pinnedDigest)
            certificateRefused = true;
    }
    if (certificateRefused) {
        reply->deleteLater();
        out = Response();
        return QVError::set(error, kNetworkErrorDomain, -1202,
                            QStringLiteral("The certificate of %1 is not the one it had before")
                                .arg(url.host()),
                            where);
    }
    // Without an HTTP answer the attribute is missing and converts to 0, which the test below
    // relies on.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!tooLarge && reply->isOpen())
        out.body = reply->readAll();
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netMessage = reply->errorString();
    reply->deleteLater();

    if (tooLarge || out.body.size() > m_maxResponseBytes)
        return QVError::set(error, kReplicationErrorDomain, 413,
                            QStringLiteral("The server's answer is larger than %1 bytes")
                                .arg(m_maxResponseBytes),
                            where);
    // The flag is read again, as it may have been set during the wait.
    if (out.status == 0) {
        const bool cancelled = m_cancelled && m_cancelled->load();
        return QVError::set(error, kNetworkErrorDomain, transportCode(netError, cancelled),
                            netMessage, where);
    }
    // Qt also reports a network error for statuses such as 404, so netError is consulted only
    // together with a 2xx status.
    const bool success = out.status >= 200 && out.status < 300;
    // A connection that breaks after the status line leaves a cut-off answer: that is the
    // network failing, not the server answering.
    if (success && netError != QNetworkReply::NoError) {
        const bool cancelled = m_cancelled && m_cancelled->load();
        return QVError::set(error, kNetworkErrorDomain, transportCode(netError, cancelled),
                            netMessage, where);
    }
    // An empty body is no error and leaves `json` invalid.
    if (!out.body.isEmpty()) {
        bool ok = false;
        QVariant json = CanonicalJSON::decode(out.body, &ok);
        if (ok) {
            // The limit is one above the maximum so that an excess can be seen: with 64 allowed,
            // counting stops at 65, which is enough to refuse the answer.
            if (jsonDepth(json, m_maxJSONDepth + 1) > m_maxJSONDepth)
                return QVError::set(error, kReplicationErrorDomain, 400,
                                    QStringLiteral("The server's answer is nested too deeply"), where);
            out.json = std::move(json);
        } else if (success) {
            // Read as an empty answer, a damaged one would look like "nothing to copy".
            return QVError::set(error, kReplicationErrorDomain, 400,
                                QStringLiteral("The server's answer is not readable JSON"), where);
        }
    }
    if (success)
        return true;
    // An error page that is not JSON gives an empty map here, and the message falls back to, say,
    // "HTTP status 502".
    const QVariantMap answer = out.json.toMap();
    QString reason = answer.value(QStringLiteral("reason")).toString();
    if (reason.isEmpty())
        reason = answer.value(QStringLiteral("error")).toString();
    if (reason.isEmpty())
        reason = QStringLiteral("HTTP status %1").arg(out.status);
    return QVError::set(error, kHTTPErrorDomain, out.status, reason, where);
}

// Ending the wait lets perform() run on to its checks and return to its caller. With no request
// under way both members are null and nothing happens.
void RemoteDatabase::interrupt()
{
    // A reply already failing finishes by itself: a second abort would report its error twice.
    if (m_reply && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
    else if (m_loop)
        m_loop->quit();
}

bool RemoteDatabase::isTransient(const QVError& error)
{
    // A cancelled request and the two TLS failures are final. Every other transport code,
    // including the general -1, may be retried.
    if (error.domain() == kNetworkErrorDomain)
        return error.code() != -999 && error.code() != -1200 && error.code() != -1202;
    if (error.domain() == kHTTPErrorDomain)
        return error.code() >= 500 || error.code() == 429 || error.code() == 408;
    // Errors of the replication domain, such as an answer too large or nested too deeply, are not
    // retried.
    return false;
}

// A scalar counts 0, an empty array 1 and {"a": [1]} 2. `limit` bounds the recursion as well as
// the result, so a caller that wants to detect more than n levels must pass n + 1.
int RemoteDatabase::jsonDepth(const QVariant& value, int limit)
{
    if (limit <= 0)
        return 0;
    int deepest = 0;
    if (value.typeId() == QMetaType::QVariantMap) {
        // Reads the container in place; the cast is valid only because the type was tested just
        // before.
        const QVariantMap& map = *static_cast<const QVariantMap*>(value.constData());
        for (const QVariant& v : map)
            deepest = std::max(deepest, jsonDepth(v, limit - 1));
        return deepest + 1;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList& list = *static_cast<const QVariantList*>(value.constData());
        for (const QVariant& v : list)
            deepest = std::max(deepest, jsonDepth(v, limit - 1));
        return deepest + 1;
    }
    return 0;
}

} // namespace docstore
