// The changes feed: normal, long-poll and continuous. A feed that waits keeps its responder
// and writes on as the database changes, with heartbeat newlines between, until its timeout.
#include "docstore/listener/ListenerHttpServer.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"

#include <QtCore/QTimer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtNetwork/QTcpSocket>

namespace docstore {


ListenerHttpServer::~ListenerHttpServer()
{
    shutdown();
}

namespace {

// Frames one piece of a chunked body.
QByteArray listenerChunk(const QByteArray& data)
{
    // The size is in hexadecimal, as chunked encoding demands: 26 bytes are framed as "1a", CRLF,
    // the data, CRLF. Empty data gives "0" and two CRLFs, which ends the whole body, so an empty
    // piece may be framed only as the last one.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

// Builds the feed rows after `since` and reports in lastSeq where the next read should start.
// lastSeq begins as `since`, so a read that finds nothing leaves the caller's position where it
// was.
QVariantList ListenerHttpServer::changeRows(qlonglong since, int limit, bool allLeaves,
                                            bool includeDocs, qlonglong* lastSeq)
{
    QVariantList rows;
    *lastSeq = since;
    for (const Database::LeafChange& change : m_database->changesWithAllLeaves(since, limit)) {
        // Without allLeaves only the first revision is listed: of 3-c and 2-b, the row names 3-c
        // alone.
        QVariantList revs;
        for (const QString& rev : allLeaves ? change.revisions : change.revisions.mid(0, 1))
            revs.append(QVariantMap{{QStringLiteral("rev"), rev}});
        QVariantMap row{{QStringLiteral("seq"), change.sequence},
                        {QStringLiteral("id"), change.documentID},
                        {QStringLiteral("changes"), revs}};
        if (change.deleted)
            row.insert(QStringLiteral("deleted"), true);
        if (includeDocs && !change.revisions.isEmpty()) {
            int status = 0;
            // A document that cannot be read becomes a JSON null in its row; the feed goes on.
            auto doc = documentFor(change.documentID, change.revisions.first(), false, false, {}, &status);
            row.insert(QStringLiteral("doc"), doc ? QVariant(*doc) : QVariant::fromValue(nullptr));
        }
        rows.append(row);
        *lastSeq = std::max(*lastSeq, change.sequence);
    }
    return rows;
}

void ListenerHttpServer::serveChanges(const QHttpServerRequest& request, QTcpSocket* socket,
                                      Responder& responder)
{
    QUrlQuery query = request.query();
    if (request.method() == QHttpServerRequest::Method::Post) {
        // Only the query's options are honoured; a filter by document ids is not offered.
        const auto body = jsonBody(request, responder);
        // jsonBody() has already answered with 400 here.
        if (!body)
            return;
    }
    const QString feedKind = query.queryItemValue(QStringLiteral("feed"));
    const QString sinceText = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
    qlonglong since = 0;
    // "now" skips all existing changes, so a waiting feed reports only what comes later. Other
    // text that is no number, and negative numbers, count as 0, the very beginning.
    if (sinceText == QLatin1String("now"))
        since = m_database->lastSequenceNumber();
    else if (!sinceText.isEmpty())
        since = std::max<qlonglong>(0, sinceText.toLongLong());
    const int limit = std::max(0, query.queryItemValue(QStringLiteral("limit")).toInt());
    const bool allLeaves = query.queryItemValue(QStringLiteral("style")) == QLatin1String("all_docs");
    const bool includeDocs = query.queryItemValue(QStringLiteral("include_docs")) == QLatin1String("true");
    const QString heartbeatText = query.queryItemValue(QStringLiteral("heartbeat"));
    int heartbeat = heartbeatText == QLatin1String("true") ? 60000 : heartbeatText.toInt();
    int timeout = query.hasQueryItem(QStringLiteral("timeout"))
                      ? query.queryItemValue(QStringLiteral("timeout")).toInt()
                      : 60000;
    // Zero means no heartbeat. Other values are held between 0.1 and 60 seconds: 50 becomes 100
    // and 90000 becomes 60000, while a missing or negative value turns the heartbeat off.
    heartbeat = heartbeat > 0 ? std::clamp(heartbeat, 100, 60000) : 0;
    // At most five minutes. A timeout of 0 still opens the feed, but ends it as soon as the event
    // loop runs its timer.
    timeout = std::clamp(timeout, 0, 300000);

    qlonglong lastSeq = since;
    const QVariantList rows = changeRows(since, limit, allLeaves, includeDocs, &lastSeq);
    const bool continuous = feedKind == QLatin1String("continuous");
    const bool longpoll = feedKind == QLatin1String("longpoll");
    // A normal feed answers at once, even with no rows. A long poll does so only when it already
    // has rows, and a continuous feed never does.
    if (!continuous && (!longpoll || !rows.isEmpty()))
        return writeJSON(responder, QVariantMap{{QStringLiteral("results"), rows},
                                                {QStringLiteral("last_seq"), lastSeq}});

    // The response stays open: headers now, the body in chunks as it comes.
    auto feed = std::make_unique<Feed>(std::move(responder));
    // The responder now belongs to the feed; the caller's one has been moved from and must not be
    // written to.
    feed->socket = socket;
    feed->continuous = continuous;
    feed->allLeaves = allLeaves;
    feed->includeDocs = includeDocs;
    feed->limit = limit;
    // The rows found so far go out in the opening below, so later reads start after them.
    feed->since = lastSeq;
    feed->responder.writeStatusLine(Responder::StatusCode::Ok);
    feed->responder.writeHeader("Content-Type", "application/json");
    feed->responder.writeHeader("Transfer-Encoding", "chunked");
    feed->responder.writeHeader("Cache-Control", "must-revalidate");
    QByteArray opening;
    for (const QVariant& row : rows)
        opening += CanonicalJSON::encode(row) + '\n';
    // With no rows the body is opened with nothing in it, because an empty chunk would end the
    // response before it began.
    feed->responder.writeBody(opening.isEmpty() ? QByteArray() : listenerChunk(opening));
    ListenerServer::setStreaming(socket, true);
    // The Feed stays at this address when its unique_ptr moves into m_feeds, so the timer
    // callbacks can hold the plain pointer.
    Feed* raw = feed.get();
    if (heartbeat > 0) {
        connect(&raw->heartbeat, &QTimer::timeout, this, [this, raw] { feedTick(raw); });
        raw->heartbeat.start(heartbeat);
    }
    // Runs once from the opening of the feed; changes sent meanwhile do not restart it.
    raw->timeout.setSingleShot(true);
    connect(&raw->timeout, &QTimer::timeout, this, [this, raw] { finishFeed(raw); });
    raw->timeout.start(timeout);
    connect(socket, &QObject::destroyed, this, [this, raw] { dropFeed(raw); });
    m_feeds.push_back(std::move(feed));
}

void ListenerHttpServer::feedTick(Feed* feed)
{
    if (!feed->socket || feed->socket->state() != QAbstractSocket::ConnectedState)
        return dropFeed(feed);
    // A newline is white space in JSON, so it keeps the connection busy without disturbing a
    // reader.
    feed->responder.writeBody(listenerChunk("\n"));
}

void ListenerHttpServer::databaseChanged()
{
    // dropFeed() erases from m_feeds, which would break the loop over it, so finished feeds are
    // collected first and dropped afterwards.
    std::vector<Feed*> done;
    for (const auto& feed : m_feeds) {
        if (!feed->socket || feed->socket->state() != QAbstractSocket::ConnectedState) {
            done.push_back(feed.get());
            continue;
        }
        qlonglong lastSeq = feed->since;
        const QVariantList rows = changeRows(feed->since, feed->limit, feed->allLeaves,
                                             feed->includeDocs, &lastSeq);
        if (rows.isEmpty())
            continue;
        if (feed->continuous) {
            QByteArray lines;
            for (const QVariant& row : rows)
                lines += CanonicalJSON::encode(row) + '\n';
            feed->responder.writeBody(listenerChunk(lines));
            // Moves the feed past the rows just written, or the next change would send them again.
            feed->since = lastSeq;
        } else {
            // A long poll answers once, with what came.
            const QVariantMap body{{QStringLiteral("results"), rows}, {QStringLiteral("last_seq"), lastSeq}};
            // The second, empty chunk ends the body.
            feed->responder.writeBody(listenerChunk(CanonicalJSON::encode(body) + '\n') + listenerChunk({}));
            done.push_back(feed.get());
        }
    }
    for (Feed* feed : done)
        dropFeed(feed);
}

void ListenerHttpServer::finishFeed(Feed* feed)
{
    if (feed->socket && feed->socket->state() == QAbstractSocket::ConnectedState) {
        // Both kinds close with the last position, so the client can resume from it: a continuous
        // feed at 42 ends with a line holding last_seq 42, and a long poll gives an empty result
        // list with the same number.
        const QVariantMap end = feed->continuous
                                    ? QVariantMap{{QStringLiteral("last_seq"), feed->since}}
                                    : QVariantMap{{QStringLiteral("results"), QVariantList()},
                                                  {QStringLiteral("last_seq"), feed->since}};
        feed->responder.writeBody(listenerChunk(CanonicalJSON::encode(end) + '\n') + listenerChunk({}));
    }
    dropFeed(feed);
}

void ListenerHttpServer::dropFeed(Feed* feed)
{
    // The feed outlives this call by one turn of the event loop, so its timers must not fire again
    // in between.
    feed->heartbeat.stop();
    feed->timeout.stop();
    if (feed->socket) {
        ListenerServer::setStreaming(feed->socket, false);
        // The connection captured the plain feed pointer; a socket that outlives the feed would
        // otherwise call back with a dead one.
        disconnect(feed->socket, &QObject::destroyed, this, nullptr);
    }
    for (auto it = m_feeds.begin(); it != m_feeds.end(); ++it) {
        if (it->get() == feed) {
            // Timers may be calling: the feed goes once they have returned.
            QTimer::singleShot(0, this, [owned = std::shared_ptr<Feed>(std::move(*it))] {});
            // Removes only the emptied slot, as the feed itself has moved into the lambda.
            m_feeds.erase(it);
            return;
        }
    }
}

} // namespace docstore
