/*
 * Fetches data over HTTP while the caller waits, and turns the reply into bytes, text or JSON
 * values. The methods that take URL text build a request with requestFor and end in
 * requestSynchronousData, the one place that touches the network; decoding happens afterwards on
 * the calling thread. A failure at any stage comes back as an empty optional, so a caller cannot
 * tell a refused URL from a body that did not parse. The shared state is the time-out, read as
 * each request starts.
 */
#include "utilities/Utilities+HTTP.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringDecoder>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>

namespace {

// Atomic because requests may start on several threads while another changes it; a request under
// way keeps the value it began with.
std::atomic<int> g_timeout{50000};

QNetworkRequest requestFor(const QUrl& url, const QString& contentType)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::PreferNetwork);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return request;
}

std::optional<QVariant> parsedJSON(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    // An empty body fails here too, so a successful POST answered with nothing looks the same to
    // the caller as a failed one.
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document.toVariant();
}

} // namespace

int UtilitiesHTTP::requestTimeoutMilliseconds()
{
    return g_timeout.load();
}

void UtilitiesHTTP::setRequestTimeoutMilliseconds(int milliseconds)
{
    // Zero would switch Qt's transfer time-out off and let a silent server block the caller for
    // good, so zero and negative values bring back the 50 seconds.
    g_timeout.store(milliseconds > 0 ? milliseconds : 50000);
}

QUrl UtilitiesHTTP::urlFromText(const QString& urlText)
{
    return QUrl(urlText.trimmed(), QUrl::StrictMode);
}

std::optional<QByteArray> UtilitiesHTTP::requestSynchronousData(const QNetworkRequest& request,
                                                                const QByteArray& method,
                                                                const QByteArray& body)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        qWarning("Refused to request %s", qPrintable(url.toDisplayString()));
        return std::nullopt;
    }
    std::optional<QByteArray> result;
    QNetworkRequest timed = request;
    // The time-out runs while no bytes arrive, so a slow but steady download may take longer than
    // this in total.
    timed.setTransferTimeout(requestTimeoutMilliseconds());
    // The whole exchange lives on a thread of its own: its event loop delivers the reply, so
    // the caller can wait whatever thread it is on.
    QThread* worker = QThread::create([&] {
        // Created inside the worker so that the manager and its reply belong to the thread whose
        // event loop serves them.
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.sendCustomRequest(timed, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished will not emit the signal again, and loop.exec() would
        // then never return.
        if (!reply->isFinished())
            loop.exec();
        // Without an HTTP response the attribute is missing and the status is 0, which fails the
        // range test and selects the network error text for the log.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
            qWarning("%s: %s", qPrintable(url.toDisplayString()),
                     qPrintable(status ? QStringLiteral("HTTP status %1").arg(status)
                                       : reply->errorString()));
        else
            result = reply->readAll();
        delete reply;
    });
    worker->start();
    // The lambda captures the locals by reference; waiting here keeps them alive and makes the
    // result complete before it is read.
    worker->wait();
    delete worker;
    return result;
}

std::optional<QByteArray> UtilitiesHTTP::requestSynchronousDataWithURLString(const QString& urlText)
{
    const QString trimmed = urlText.trimmed();
    // Must be tested before the request is made, since requestSynchronousData refuses the file
    // scheme.
    if (trimmed.startsWith(u"file:", Qt::CaseInsensitive)) {
        QFile file(QUrl(trimmed).toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    return requestSynchronousData(requestFor(urlFromText(trimmed), {}));
}

std::optional<QVariant> UtilitiesHTTP::requestSynchronousJSON(const QNetworkRequest& request,
                                                              const QByteArray& method,
                                                              const QByteArray& body)
{
    return parsedJSON(requestSynchronousData(request, method, body));
}

std::optional<QVariant> UtilitiesHTTP::requestSynchronousJSONWithURLString(const QString& urlText)
{
    return requestSynchronousJSON(
        requestFor(urlFromText(urlText), QStringLiteral("application/json")));
}

std::optional<QString> UtilitiesHTTP::requestSynchronousTextWithURLString(const QString& urlText)
{
    const auto data = requestSynchronousData(
        requestFor(urlFromText(urlText), QStringLiteral("text/plain; charset=utf-8")));
    if (!data)
        return std::nullopt;
    // Stateless makes a multi-byte sequence cut off at the end of the body an error, rather than
    // something held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    // Meaningful only after the conversion to QString above, which is what runs the decoding.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QVariant> UtilitiesHTTP::postSynchronousContentWithURLString(
    const QString& urlText, const QString& body, const QString& contentType)
{
    QString cleaned = body;
    cleaned.remove(QChar(0xFFFC));
    return requestSynchronousJSON(requestFor(urlFromText(urlText), contentType), "POST",
                                  cleaned.toUtf8());
}

std::optional<QVariant> UtilitiesHTTP::postSynchronousJSONWithURLString(const QString& urlText,
                                                                        const QString& body)
{
    return postSynchronousContentWithURLString(urlText, body, QStringLiteral("application/json"));
}
