/*
 * Answers read-only HTTP requests for one database in the replication protocol. open() must come
 * first: it opens the database and binds a port, after which handleRequest() makes a responder for
 * each request and dispatch() checks framing, credentials, path and method before passing it to
 * one of the serve methods. Those read from m_database, fetch document bodies through
 * documentFor() and answer mostly through writeJSON() and writeError(). handleRequest() sets
 * m_closeAfterResponse for the length of one request, and the writers read it to announce that the
 * connection will close.
 */
#include "docstore/listener/ListenerHttpServer.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/RevisionID.h"
#include "docstore/RevisionStore.h"
#include "foundation/QVError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QLoggingCategory>
#include <QtHttpServer/QHttpServerRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpSocket>

#include <openssl/crypto.h>

Q_DECLARE_LOGGING_CATEGORY(lcListenerServer)

namespace docstore {

namespace {

// Only "true" and "1" switch a flag on; a missing parameter, an empty one or "TRUE" leaves it off.
bool listenerFlag(const QUrlQuery& query, const QString& key)
{
    const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
    return value == QLatin1String("true") || value == QLatin1String("1");
}

// Missing, empty and malformed parameters all come back as an invalid QVariant. Callers cannot
// tell them apart: serveAllDocs() then takes it that no keys were given, while serveDocument()
// refuses an open_revs that is not a list.
QVariant listenerJSONParam(const QUrlQuery& query, const QString& key)
{
    const QString text = query.queryItemValue(key, QUrl::FullyDecoded);
    if (text.isEmpty())
        return {};
    bool ok = false;
    QVariant value = CanonicalJSON::decode(text.toUtf8(), &ok);
    return ok ? value : QVariant();
}

// Keeps the strings of a list and silently drops the rest, so ["1-a", 5] gives just "1-a". A value
// that is no list gives an empty one.
QStringList listenerStringList(const QVariant& value)
{
    QStringList out;
    for (const QVariant& v : value.toList())
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    return out;
}

// Equal-time comparison of two secrets, whatever their lengths.
bool listenerSecretsEqual(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp needs two buffers of the same length; the digests are both 32 bytes, whatever
    // the length of the secrets.
    const QByteArray da = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    return CRYPTO_memcmp(da.constData(), db.constData(), size_t(da.size())) == 0;
}

} // namespace

// Opens nothing yet. The object is made on one thread and then moved to another, and the database
// and the socket must be created on the thread that uses them, so that work waits for open().
ListenerHttpServer::ListenerHttpServer(std::unique_ptr<Manager> manager, Settings settings)
    : m_manager(std::move(manager)), m_settings(std::move(settings))
{}


// Returns the bound port, or 0 with the reason in `why`; Listener::start() relies on 0 meaning
// failure. What was set up before a failure stays until shutdown().
quint16 ListenerHttpServer::open(const QHostAddress& address, const QSslConfiguration& tls,
                                 QString* why)
{
    QVError error;
    m_database = m_manager->existingDatabaseNamed(m_settings.databaseName, m_settings.encryptionKey, &error);
    if (!m_database) {
        if (why)
            *why = error.description();
        return 0;
    }
    // Each change of the database wakes the waiting feeds.
    connect(m_database.get(), &Database::changed, this, [this] { databaseChanged(); });
    m_server = new ListenerServer(m_settings.limits, this);
    m_server->setSslConfiguration(tls);
    // Port 0 lets the system choose a free one, so the real number has to be read back from the
    // server afterwards.
    if (!m_server->listen(address, 0)) {
        if (why)
            *why = m_server->errorString();
        return 0;
    }
    // From here on the connections of this server are parsed as HTTP and reach handleRequest().
    bind(m_server);
    return m_server->serverPort();
}

void ListenerHttpServer::shutdown()
{
    m_feeds.clear();
    if (m_server) {
        m_server->close();
        // Open connections end with the server that owns them.
        delete m_server;
        m_server = nullptr;
    }
    // Cut before the reference is given up, because the database may have other holders and could
    // still signal a change to this object while it is being taken down.
    if (m_database)
        disconnect(m_database.get(), nullptr, this, nullptr);
    // The database is released before its manager closes. The null checks let this run after an
    // open() that failed halfway.
    m_database.reset();
    if (m_manager)
        m_manager->close();
}

// Every JSON answer passes through here, errors included, and ends with a newline. When the
// connection is to be closed, the header says so in advance, so the client does not send its next
// request on it.
void ListenerHttpServer::writeJSON(Responder& responder, const QVariant& body, int status) const
{
    const QByteArray data = CanonicalJSON::encode(body) + '\n';
    if (m_closeAfterResponse)
        responder.write(data, {{"Content-Type", "application/json"}, {"Cache-Control", "must-revalidate"},
                               {"Connection", "close"}},
                        Responder::StatusCode(status));
    else
        responder.write(data, {{"Content-Type", "application/json"}, {"Cache-Control", "must-revalidate"}},
                        Responder::StatusCode(status));
}

// The body has two fields: `error` is a short code for programs, such as not_found, and `reason`
// is the text for people.
void ListenerHttpServer::writeError(Responder& responder, int status, const QString& error,
                                    const QString& reason) const
{
    writeJSON(responder, QVariantMap{{QStringLiteral("error"), error}, {QStringLiteral("reason"), reason}},
              status);
}

bool ListenerHttpServer::isAuthorized(const QHttpServerRequest& request) const
{
    // Without a configured user the listener is open to everyone and no header is looked at.
    if (m_settings.user.isEmpty())
        return true;
    const QByteArray header = request.value("Authorization").trimmed();
    if (!header.startsWith("Basic "))
        return false;
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    // A Basic user name ends at the first colon; the password may hold colons.
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    // For "a:b:c" the colon is at 1, so the user is "a" and the password "b:c".
    const QByteArray user = decoded.left(colon);
    const QByteArray password = decoded.mid(colon + 1);
    // Asked anew for each request, so a changed password holds from the next one on. The callback
    // gets the configured user, not the name the client sent.
    const QString expected =
        m_settings.passwordForUser ? m_settings.passwordForUser(m_settings.user) : QString();
    // No callback or no password refuses the request; an empty password is never accepted, even
    // when the client sends one.
    if (expected.isEmpty())
        return false;
    // Both compared, always, so the time taken tells nothing of which one was wrong.
    const bool userOK = listenerSecretsEqual(user, m_settings.user.toUtf8());
    const bool passwordOK = listenerSecretsEqual(password, expected.toUtf8());
    return userOK && passwordOK;
}

bool ListenerHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    ListenerServer::requestDispatched(socket);
    // Decided once, before the answer is written, so the header and the later disconnect agree.
    // When other connections are waiting, this one gives up its place after its answer.
    m_closeAfterResponse = m_server && m_server->hasWaitingConnections();
    // Handling the request may end the socket; the guarded pointer then reads as null, and the
    // disconnect below is skipped.
    QPointer<QTcpSocket> guarded(socket);
    {
        // The inner block ends the responder's life before the connection may be closed.
        Responder responder = makeResponder(request, socket);
        dispatch(request, socket, responder);
    }
    // If a changes feed has taken over this connection, it still has to write to it, so it is not
    // closed here. The socket is compared by address only.
    const bool kept = std::any_of(m_feeds.begin(), m_feeds.end(),
                                  [socket](const auto& feed) { return feed->socket == socket; });
    // Sent once the answer has been written.
    if (m_closeAfterResponse && guarded && !kept)
        guarded->disconnectFromHost();
    // Cleared so that the choice made for this request does not leak into an answer written
    // outside of one.
    m_closeAfterResponse = false;
    // True tells the base class that the request was dealt with, whatever the status, so it does
    // not fall back to missingHandler().
    return true;
}

void ListenerHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Responder responder = makeResponder(request, socket);
    writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("missing"));
}

void ListenerHttpServer::dispatch(const QHttpServerRequest& request, QTcpSocket* socket,
                                  Responder& responder)
{
    const QHttpServerRequest::Method method = request.method();
    const bool isGet = method == QHttpServerRequest::Method::Get ||
                       method == QHttpServerRequest::Method::Head;
    const bool isPost = method == QHttpServerRequest::Method::Post;
    if (!request.value("Transfer-Encoding").isEmpty()) {
        // Accepted bodies are small JSON with a length; a chunked upload is not one of them.
        writeError(responder, 411, QStringLiteral("bad_request"), QStringLiteral("A Content-Length is required"));
        socket->disconnectFromHost();
        return;
    }
    // Checked before the path is looked at, so without valid credentials the answer is the same
    // 401 whether or not the database exists.
    if (!isAuthorized(request)) {
        writeError(responder, 401, QStringLiteral("unauthorized"),
                   QStringLiteral("Name or password is incorrect."));
        return;
    }
    // Segments stay percent-encoded until split, so a document identifier's "%2F" stays in it.
    const QString encodedPath = request.url().path(QUrl::FullyEncoded);
    // "/db/a%2Fb/x.png" splits into "db", "a%2Fb" and "x.png", and only then does the middle one
    // become "a/b". Empty parts are skipped, so "/db/" is the same as "/db".
    QStringList segments = encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString& s : segments)
        s = QUrl::fromPercentEncoding(s.toLatin1());
    // The root describes the server itself and is the one path that needs no database name.
    if (segments.isEmpty()) {
        if (!isGet)
            return writeError(responder, 403, QStringLiteral("forbidden"), QStringLiteral("This server is read-only."));
        return writeJSON(responder, QVariantMap{{QStringLiteral("couchdb"), QStringLiteral("Welcome")},
                                                {QStringLiteral("version"), QStringLiteral("2.3.1")},
                                                {QStringLiteral("uuid"), m_database->publicUUID()}});
    }
    // Comes before the method check, so a write to another database gets 404 and not 403.
    if (segments.first() != m_settings.databaseName)
        return writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("Database does not exist."));
    const QString first = segments.value(1);
    // These four use POST only to carry the parameters of a read. The path must end there: a POST
    // with a further segment counts as a write and is refused below.
    const bool readingPost = isPost && segments.size() == 2 &&
                             (first == QLatin1String("_bulk_get") || first == QLatin1String("_revs_diff") ||
                              first == QLatin1String("_all_docs") || first == QLatin1String("_changes"));
    if (!isGet && !readingPost)
        return writeError(responder, 403, QStringLiteral("forbidden"), QStringLiteral("This database is read-only."));
    if (segments.size() == 1)
        return serveDatabaseInfo(responder);
    if (first == QLatin1String("_changes"))
        return serveChanges(request, socket, responder);
    if (first == QLatin1String("_all_docs"))
        return serveAllDocs(request, responder);
    if (first == QLatin1String("_bulk_get"))
        return serveBulkGet(request, responder);
    if (first == QLatin1String("_revs_diff"))
        return serveRevsDiff(request, responder);
    // An ordinary document identifier is one segment and whatever follows from `rest` on names an
    // attachment. Reserved identifiers take two: for "/db/_design/app/logo.png" docID becomes
    // "_design/app", `rest` is 3 and the attachment is "logo.png".
    QString docID = first;
    qsizetype rest = 2;
    if ((first == QLatin1String("_design") || first == QLatin1String("_local")) && segments.size() > 2) {
        docID = first + QLatin1Char('/') + segments.at(2);
        rest = 3;
    }
    // Checkpoints stay on the pulling side: nothing "_local" is served.
    if (docID.startsWith(QLatin1String("_local/")))
        return writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("missing"));
    // Also catches unknown endpoints and a bare "_design" or "_local", which did not get a second
    // segment above.
    if (docID.startsWith(QLatin1Char('_')) && !docID.startsWith(QLatin1String("_design/")))
        return writeError(responder, 400, QStringLiteral("bad_request"), QStringLiteral("Only reserved document ids may start with underscore."));
    // Attachment names may contain slashes, so the remaining segments are joined again:
    // "/db/doc/a/b.txt" asks for "a/b.txt".
    if (segments.size() > rest)
        return serveAttachment(request, docID, segments.mid(rest).join(QLatin1Char('/')), responder);
    serveDocument(request, docID, responder);
}

// Gives the body only when it is a JSON object; an array or a plain value is refused like
// malformed text. On failure the 400 has already been written, so the caller must return without
// answering again.
std::optional<QVariant> ListenerHttpServer::jsonBody(const QHttpServerRequest& request,
                                                     Responder& responder)
{
    bool ok = false;
    QVariant body = CanonicalJSON::decode(request.body(), &ok);
    if (!ok || body.typeId() != QMetaType::QVariantMap) {
        writeError(responder, 400, QStringLiteral("bad_request"), QStringLiteral("The body is not a JSON object."));
        return std::nullopt;
    }
    return body;
}

// update_seq is the number that a changes feed takes as `since`. The last three fields are
// constants and reflect no state of the database.
void ListenerHttpServer::serveDatabaseInfo(Responder& responder)
{
    writeJSON(responder, QVariantMap{{QStringLiteral("db_name"), m_settings.databaseName},
                                     {QStringLiteral("doc_count"), m_database->documentCount()},
                                     {QStringLiteral("doc_del_count"), m_database->deletedDocumentCount()},
                                     {QStringLiteral("update_seq"), m_database->lastSequenceNumber()},
                                     {QStringLiteral("purge_seq"), 0},
                                     {QStringLiteral("compact_running"), false},
                                     {QStringLiteral("instance_start_time"), QStringLiteral("0")}});
}

// The common way to a document body, for single documents, feeds and bulk answers. `status` is
// written only on failure, 404 or 500, so a caller must not read it after a success.
std::optional<QVariantMap> ListenerHttpServer::documentFor(const QString& docID, const QString& revID,
                                                           bool revs, bool attachments,
                                                           const QStringList& attsSince, int* status)
{
    QVError error;
    // Without attachments asked for, every attachment counts as known: stubs only.
    QStringList since = attsSince;
    if (!attachments) {
        // Naming the wanted revision itself as already known to the client replaces any list in
        // attsSince.
        since = {revID};
    }
    auto doc = m_database->replicationDocument(docID, revID, since, &error);
    if (!doc) {
        *status = error.code() == 404 ? 404 : 500;
        return std::nullopt;
    }
    // The stored form carries its revision history; it is removed unless the client asked for it.
    if (!revs)
        doc->remove(QStringLiteral("_revisions"));
    return doc;
}

// Works in one of three ways: open_revs returns an array of several revisions, `rev` a single
// named one, and with neither the winning revision is served.
void ListenerHttpServer::serveDocument(const QHttpServerRequest& request, const QString& docID,
                                       Responder& responder)
{
    const QUrlQuery query = request.query();
    const bool revs = listenerFlag(query, QStringLiteral("revs"));
    const bool attachments = listenerFlag(query, QStringLiteral("attachments"));
    const bool latest = listenerFlag(query, QStringLiteral("latest"));
    const QStringList attsSince = listenerStringList(listenerJSONParam(query, QStringLiteral("atts_since")));
    RevisionStore& store = m_database->store();
    if (query.hasQueryItem(QStringLiteral("open_revs"))) {
        QStringList wanted;
        const QString openRevs = query.queryItemValue(QStringLiteral("open_revs"), QUrl::FullyDecoded);
        if (openRevs == QLatin1String("all")) {
            for (const RevisionRow& row : store.leaves(docID, true))
                wanted.append(row.revID.toString());
        } else {
            const QVariant list = listenerJSONParam(query, QStringLiteral("open_revs"));
            // Malformed JSON ends here too, since it decodes to an invalid value and not to a
            // list.
            if (list.typeId() != QMetaType::QVariantList)
                return writeError(responder, 400, QStringLiteral("bad_request"), QStringLiteral("open_revs must be a JSON array"));
            wanted = listenerStringList(list);
        }
        QVariantList results;
        // With `latest`, several requested revisions can lead to the same leaf. If 1-a and 2-b
        // both lead to 3-c, it is sent once.
        QStringList seen;
        for (const QString& rev : std::as_const(wanted)) {
            const QStringList revisions = latest ? m_database->openRevisions(docID, rev, true) : QStringList{rev};
            // A revision that is not found becomes an entry in the array; the answer as a whole
            // still succeeds.
            if (revisions.isEmpty())
                results.append(QVariantMap{{QStringLiteral("missing"), rev}});
            for (const QString& r : revisions) {
                if (seen.contains(r))
                    continue;
                seen.append(r);
                int status = 0;
                if (auto doc = documentFor(docID, r, revs, attachments, attsSince, &status))
                    results.append(QVariantMap{{QStringLiteral("ok"), *doc}});
                else
                    results.append(QVariantMap{{QStringLiteral("missing"), r}});
            }
        }
        return writeJSON(responder, results);
    }
    QString revID = query.queryItemValue(QStringLiteral("rev"), QUrl::FullyDecoded);
    if (revID.isEmpty()) {
        // Without a revision a deleted document counts as not found, and only the reason tells it
        // from one that never existed. Naming the revision of a deletion skips this check.
        const auto winner = store.winningRevision(docID);
        if (!winner)
            return writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("missing"));
        if (winner->deleted)
            return writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("deleted"));
        revID = winner->revID.toString();
    } else if (latest) {
        const QStringList leaves = m_database->openRevisions(docID, revID, true);
        // When no leaf is found the requested revision is kept, and documentFor() settles whether
        // it exists.
        if (!leaves.isEmpty())
            revID = leaves.first();
    }
    int status = 0;
    auto doc = documentFor(docID, revID, revs, attachments, attsSince, &status);
    if (!doc)
        return writeError(responder, status, QStringLiteral("not_found"), QStringLiteral("missing"));
    writeJSON(responder, *doc);
}

void ListenerHttpServer::serveAttachment(const QHttpServerRequest& request, const QString& docID,
                                         const QString& name, Responder& responder)
{
    RevisionStore& store = m_database->store();
    const QString revID = request.query().queryItemValue(QStringLiteral("rev"), QUrl::FullyDecoded);
    // Attachments hang on one revision: the named one, or the winning one when none is given.
    const std::optional<RevisionRow> row =
        revID.isEmpty() ? store.winningRevision(docID) : store.revision(docID, RevisionID::parse(revID));
    if (!row || row->deleted)
        return writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("missing"));
    for (const AttachmentInfo& info : store.attachments(row->sequence)) {
        if (info.name != name)
            continue;
        const std::optional<QByteArray> content = store.blob(info.digest);
        // The attachment is listed but its content is not in the store; leaving the loop leads to
        // the same 404 as an unknown name.
        if (!content)
            break;
        const QByteArray type = info.contentType.isEmpty() ? QByteArray("application/octet-stream")
                                                           : info.contentType.toUtf8();
        // The tag comes from the content's digest, so it stays the same across revisions as long
        // as the content does. HTTP requires the quotes.
        const QByteArray etag = '"' + info.digest.toUtf8() + '"';
        // The content is not JSON and bypasses writeJSON(), so the closing header has to be added
        // here as well.
        if (m_closeAfterResponse)
            responder.write(*content, {{"Content-Type", type}, {"ETag", etag}, {"Connection", "close"}});
        else
            responder.write(*content, {{"Content-Type", type}, {"ETag", etag}});
        return;
    }
    writeError(responder, 404, QStringLiteral("not_found"), QStringLiteral("Document is missing attachment"));
}

// Lists either the documents named by `keys` or, without keys, a range of all of them.
void ListenerHttpServer::serveAllDocs(const QHttpServerRequest& request, Responder& responder)
{
    const QUrlQuery query = request.query();
    const bool includeDocs = listenerFlag(query, QStringLiteral("include_docs"));
    QVariant keys = listenerJSONParam(query, QStringLiteral("keys"));
    if (request.method() == QHttpServerRequest::Method::Post) {
        const auto body = jsonBody(request, responder);
        if (!body)
            return;
        // The body's keys replace those of the query. A body without the field leaves the value
        // invalid, which selects the full listing.
        keys = body->toMap().value(QStringLiteral("keys"));
    }
    RevisionStore& store = m_database->store();
    // A document that cannot be read gives an empty value in its row and does not fail the
    // listing.
    auto docFor = [&](const QString& docID, const QString& rev) -> QVariant {
        int status = 0;
        auto doc = documentFor(docID, rev, false, false, {}, &status);
        return doc ? QVariant(*doc) : QVariant();
    };
    QVariantList rows;
    if (keys.isValid()) {
        // Rows follow the order of the keys, repeated ones included. An unknown key still gets a
        // row, holding the key and an error, so the client can match rows to keys.
        for (const QString& key : listenerStringList(keys)) {
            const auto winner = store.winningRevision(key);
            if (!winner) {
                rows.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("error"), QStringLiteral("not_found")}});
                continue;
            }
            QVariantMap value{{QStringLiteral("rev"), winner->revID.toString()}};
            QVariantMap row{{QStringLiteral("id"), key}, {QStringLiteral("key"), key}};
            // A deleted document asked for by key is reported with its revision and a mark, and
            // its `doc` is null.
            if (winner->deleted)
                value.insert(QStringLiteral("deleted"), true);
            row.insert(QStringLiteral("value"), value);
            if (includeDocs)
                row.insert(QStringLiteral("doc"), winner->deleted ? QVariant::fromValue(nullptr)
                                                                  : docFor(key, winner->revID.toString()));
            rows.append(row);
        }
    } else {
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
        const int skip = query.queryItemValue(QStringLiteral("skip")).toInt();
        // Missing, malformed and negative numbers all reach the query as 0.
        for (const Database::QueryRow& r : m_database->allDocuments(false, std::max(0, limit), std::max(0, skip))) {
            QVariantMap row{{QStringLiteral("id"), r.documentID},
                            {QStringLiteral("key"), r.documentID},
                            {QStringLiteral("value"), QVariantMap{{QStringLiteral("rev"), r.revisionID}}}};
            if (includeDocs)
                row.insert(QStringLiteral("doc"), docFor(r.documentID, r.revisionID));
            rows.append(row);
        }
    }
    // total_rows counts the documents of the database, not the rows sent: with 200 documents and a
    // limit of 10 it says 200.
    writeJSON(responder, QVariantMap{{QStringLiteral("total_rows"), m_database->documentCount()},
                                     {QStringLiteral("offset"), 0},
                                     {QStringLiteral("rows"), rows}});
}

// Answers many document requests at once, with one result for each entry of `docs` in the order
// given. The flags come from the query and hold for all entries, while atts_since is read from
// each entry.
void ListenerHttpServer::serveBulkGet(const QHttpServerRequest& request, Responder& responder)
{
    const auto body = jsonBody(request, responder);
    if (!body)
        return;
    const QUrlQuery query = request.query();
    const bool revs = listenerFlag(query, QStringLiteral("revs"));
    const bool attachments = listenerFlag(query, QStringLiteral("attachments"));
    const bool latest = listenerFlag(query, QStringLiteral("latest"));
    QVariantList results;
    for (const QVariant& entry : body->toMap().value(QStringLiteral("docs")).toList()) {
        const QVariantMap wanted = entry.toMap();
        const QString docID = wanted.value(QStringLiteral("id")).toString();
        QString rev = wanted.value(QStringLiteral("rev")).toString();
        const QStringList attsSince = listenerStringList(wanted.value(QStringLiteral("atts_since")));
        QStringList revisions;
        if (rev.isEmpty()) {
            // Without a revision the winning one is taken, even if it is a deletion, unlike in
            // serveDocument().
            if (const auto winner = m_database->store().winningRevision(docID))
                revisions.append(winner->revID.toString());
        } else {
            revisions = latest ? m_database->openRevisions(docID, rev, true) : QStringList{rev};
        }
        QVariantList docs;
        // Makes sure the loop below runs at least once, so that an entry with nothing found still
        // gets an error and not an empty list. For an unknown document without a revision, `rev`
        // is empty and the error carries an empty revision.
        if (revisions.isEmpty())
            revisions.append(rev);
        for (const QString& r : std::as_const(revisions)) {
            int status = 0;
            if (auto doc = r.isEmpty() ? std::nullopt : documentFor(docID, r, revs, attachments, attsSince, &status))
                docs.append(QVariantMap{{QStringLiteral("ok"), *doc}});
            else
                docs.append(QVariantMap{{QStringLiteral("error"),
                                         QVariantMap{{QStringLiteral("id"), docID},
                                                     {QStringLiteral("rev"), r},
                                                     {QStringLiteral("error"), QStringLiteral("not_found")},
                                                     {QStringLiteral("reason"), QStringLiteral("missing")}}}});
        }
        results.append(QVariantMap{{QStringLiteral("id"), docID}, {QStringLiteral("docs"), docs}});
    }
    writeJSON(responder, QVariantMap{{QStringLiteral("results"), results}});
}

// Tells a peer which of the revisions it offers are not in this database. The body maps document
// identifiers to revision lists: if "a" is offered with 1-x and 2-y and only 1-x is stored, the
// answer lists 2-y as missing for "a".
void ListenerHttpServer::serveRevsDiff(const QHttpServerRequest& request, Responder& responder)
{
    const auto body = jsonBody(request, responder);
    if (!body)
        return;
    QMap<QString, QStringList> offered;
    const QVariantMap map = body->toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        offered.insert(it.key(), listenerStringList(it.value()));
    QVariantMap out;
    const auto diff = m_database->revsDiff(offered);
    for (auto it = diff.constBegin(); it != diff.constEnd(); ++it) {
        // Documents with nothing missing are left out, so an empty object means that every offered
        // revision is already here.
        if (it.value().missing.isEmpty())
            continue;
        QVariantMap entry{{QStringLiteral("missing"), QVariant(it.value().missing)}};
        // Stored revisions the missing ones may descend from; the field is left out when there are
        // none.
        if (!it.value().possibleAncestors.isEmpty())
            entry.insert(QStringLiteral("possible_ancestors"), QVariant(it.value().possibleAncestors));
        out.insert(it.key(), entry);
    }
    writeJSON(responder, out);
}

} // namespace docstore
