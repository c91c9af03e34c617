#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <optional>

class QNetworkRequest;

// Blocking HTTP requests for scripts (Utilities+HTTP.cpp). Each request runs on a worker
// thread of its own with its own event loop and network manager, so the calling thread (the
// main thread included) may block on it without holding up the delivery of the reply. Every
// request has a transfer time-out. Only http and https are fetched.
//
// A reply counts only with a 2xx status: any other status, a network failure, a time-out or a
// missing body gives none (the failure is logged).
class UtilitiesHTTP
{
public:
    // The time-out of every request, 50 seconds unless changed (tests shorten it).
    static int requestTimeoutMilliseconds();
    static void setRequestTimeoutMilliseconds(int milliseconds);

    // The body of the response to `request` sent with `method` and `body`.
    static std::optional<QByteArray> requestSynchronousData(const QNetworkRequest& request,
                                                            const QByteArray& method = "GET",
                                                            const QByteArray& body = {});
    // The URL text is trimmed first. A "file:" URL is read from disk (no check of where it
    // points: callers that take URLs from scripts confine it first).
    static std::optional<QByteArray> requestSynchronousDataWithURLString(const QString& urlText);
    // The response parsed as JSON (an object or an array); none for a body that is not JSON.
    static std::optional<QVariant> requestSynchronousJSON(const QNetworkRequest& request,
                                                          const QByteArray& method = "GET",
                                                          const QByteArray& body = {});
    // GET with "Content-Type: application/json".
    static std::optional<QVariant> requestSynchronousJSONWithURLString(const QString& urlText);
    // GET with "Content-Type: text/plain; charset=utf-8"; a body that is not UTF-8 gives none.
    static std::optional<QString> requestSynchronousTextWithURLString(const QString& urlText);
    // POST of `body` (object replacement characters removed, UTF-8) with the content type;
    // the response parsed as JSON.
    static std::optional<QVariant> postSynchronousContentWithURLString(const QString& urlText,
                                                                       const QString& body,
                                                                       const QString& contentType);
    static std::optional<QVariant> postSynchronousJSONWithURLString(const QString& urlText,
                                                                    const QString& body);

    // The URL of trimmed URL text; invalid for text that makes none.
    static QUrl urlFromText(const QString& urlText);
};
