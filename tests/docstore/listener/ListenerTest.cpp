// The read-only HTTPS listener, pulled from by our own replicator over loopback, and raw
// clients that send what they should not.
#include "PeerServer.h"
#include "StoreFixture.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/listener/Listener.h"
#include "docstore/replication/Replicator.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QSslSocket>

using docstore::Listener;
using docstore::Replicator;

namespace {

// Holds two stores. The inherited one is what the listener serves, and `other`, with its own
// manager and folder, is what pulls write into. A test fills the first store and adjusts the
// options, then calls startListener, then makes its requests.
class ListenerTest : public StoreFixture
{
protected:
    // The base part runs first, since it sets up the store that the listener will serve. If an
    // assertion fails here, GoogleTest does not run the test body.
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Made afresh for each test, so no client knows the certificate beforehand: each has to
        // ignore the error, pin the digest or be given the certificate.
        auto identity = docstore::ListenerIdentity::generate(QStringLiteral("qvx-peer-sync"));
        ASSERT_TRUE(identity);
        options.address = QHostAddress::LocalHost;
        options.identity = *identity;
        otherManager = std::make_unique<docstore::Manager>(otherTemp.packagePath());
        other = otherManager->databaseNamed(QStringLiteral("db-test"));
        ASSERT_TRUE(other);
    }

    // Hands over the options as they are at this moment, so limits, user and password lookup have
    // to be set before the call.
    void startListener()
    {
        listener = std::make_unique<Listener>(*manager, QStringLiteral("db-test"), QString(), options);
        QVError error;
        ASSERT_TRUE(listener->start(&error)) << error.description().toStdString();
    }

    // Needs a listener that has been started, because the port is asked of it. The path must not
    // carry a query: setPath would escape the question mark.
    QUrl url(const QString& path = QStringLiteral("/db-test")) const
    {
        QUrl u(QStringLiteral("https://127.0.0.1"));
        u.setPort(listener->port());
        u.setPath(path);
        return u;
    }

    // Pulls once into `other`; the replicator's final error.
    QVError pull(Replicator::Options o = {}, QByteArray* digest = nullptr)
    {
        // Without a pinned digest the unknown certificate has to be let through. With one, the
        // flag stays as the caller set it, so that the pin decides.
        if (o.pinnedCertificateDigest.isEmpty())
            o.trustUnknownCertificate = true;
        // A fixed name for the peer that does not depend on the URL, whose port is only known once
        // the listener runs.
        o.remoteIdentifier = QStringLiteral("peer@test");
        Replicator replicator(*otherManager, QStringLiteral("db-test"), QString(), url(),
                              Replicator::Direction::Pull, o);
        replicator.start();
        EXPECT_TRUE(qvtest::waitUntil([&] { return !replicator.isRunning() &&
                                                   replicator.status() == Replicator::Status::Stopped; }));
        // The replicator ends with this function, so its digest and count are copied out before
        // the error is returned.
        if (digest)
            *digest = replicator.serverCertificateDigest();
        written = replicator.writtenCount();
        return replicator.lastError();
    }

    // One raw request with the given method; the status.
    int request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QByteArray& authorization = {})
    {
        // A manager of its own for each request, so that no open connection or remembered login
        // carries over from the one before.
        QNetworkAccessManager network;
        QNetworkRequest r(url(path));
        if (!authorization.isEmpty())
            r.setRawHeader("Authorization", authorization);
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.sendCustomRequest(r, method, body);
        // The decision has to be made while the signal is being delivered, hence a direct slot and
        // not a call after the wait.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        // The result is not looked at: a request that never finishes has no status attribute, and
        // the function then returns 0, which matches no expected status.
        qvtest::waitUntil([&] { return reply->isFinished(); });
        lastBody = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    }

    Listener::Options options;
    std::unique_ptr<Listener> listener;
    // Declared ahead of the manager and the database that live in it. Members are destroyed in
    // reverse order, so those two are gone before the folder's owner is.
    qvtest::TempDir otherTemp;
    std::unique_ptr<docstore::Manager> otherManager;
    std::shared_ptr<docstore::Database> other;
    // Set by each pull, so it speaks of the latest one only.
    qint64 written = 0;
    QByteArray lastBody;
};

// The inline form of an attachment, content as base64 text, as it goes under _attachments when a
// document is put.
QVariantMap attachmentOf(const QByteArray& data)
{
    return {{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
            {QStringLiteral("data"), QString::fromLatin1(data.toBase64())}};
}

} // namespace

TEST_F(ListenerTest, PullCopiesDocumentsConflictsAndAttachmentsOnceAndPinsTheCertificate)
{
    const QByteArray blob(70000, 'q');
    put(QStringLiteral("a"), {{QStringLiteral("n"), 1}});
    // The id contains a slash, which has to be escaped in the request path. Left plain, it would
    // read as attachment "slash" of document "with".
    put(QStringLiteral("with/slash"), {{QStringLiteral("n"), 2},
                                       {QStringLiteral("_attachments"),
                                        QVariantMap{{QStringLiteral("photo.jpg"), attachmentOf(blob)}}}});
    auto gone = put(QStringLiteral("gone"), {{QStringLiteral("n"), 3}});
    put(QStringLiteral("gone"), {{QStringLiteral("_rev"), gone->revisionID()}, {QStringLiteral("_deleted"), true}});
    // Two leaves: a conflict travels as one.
    QVError error;
    // The history given is this one revision, so it is a second root and not a child of the
    // revision put above. Both stay leaves.
    ASSERT_TRUE(db->forceInsert({{QStringLiteral("_id"), QStringLiteral("a")}, {QStringLiteral("_rev"), QStringLiteral("1-ffff")}, {QStringLiteral("n"), 9}},
                                {QStringLiteral("1-ffff")}, &error));
    startListener();
    // The database's counts, deletions among them, as a peer reads them before pulling.
    ASSERT_EQ(request("GET", QStringLiteral("/db-test")), 200);
    const QVariantMap info = docstore::CanonicalJSON::decodeMap(lastBody);
    // Live documents only, "a" and "with/slash"; the conflict in "a" does not make it count twice.
    // The deleted "gone" is in the other figure.
    EXPECT_EQ(info.value(QStringLiteral("doc_count")).toLongLong(), 2);
    EXPECT_EQ(info.value(QStringLiteral("doc_del_count")).toLongLong(), 1);

    // Meant for the pull further down that is pinned to the wrong certificate and stops with an
    // error.
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    QByteArray digest;
    const QVError failure = pull({}, &digest);
    ASSERT_FALSE(failure) << failure.description().toStdString();
    // What the client saw in the handshake is what the listener holds. The same value serves as
    // the correct pin at the end.
    EXPECT_EQ(digest, listener->identity().digest());
    EXPECT_EQ(other->store().leaves(QStringLiteral("a"), false).size(), 2);
    // A deletion is copied as a revision of its own, so the target has a deleted winner and not
    // merely no document.
    EXPECT_TRUE(other->store().winningRevision(QStringLiteral("gone"))->deleted);
    const auto slash = other->store().winningRevision(QStringLiteral("with/slash"));
    ASSERT_TRUE(slash);
    const auto attachments = other->store().attachments(slash->sequence);
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(other->store().blob(attachments.first().digest), blob);

    // A second pull finds nothing new; one pinned to another certificate never asks.
    EXPECT_FALSE(pull({}));
    EXPECT_EQ(written, 0);
    // Written after the copies above, so its presence in the target tells whether a later pull got
    // through.
    put(QStringLiteral("b"), {{QStringLiteral("n"), 4}});
    Replicator::Options pinned;
    pinned.pinnedCertificateDigest = QByteArray(64, 'a');
    const QVError changed = pull(pinned);
    // A pin that does not match has its own code, distinct from an HTTP status such as the 401 of
    // a refused password.
    EXPECT_EQ(changed.code(), -1202) << changed.description().toStdString();
    EXPECT_FALSE(other->store().winningRevision(QStringLiteral("b")));
    // The same pull with the digest recorded earlier brings "b" over, which shows that the pin
    // alone had stopped it.
    pinned.pinnedCertificateDigest = digest;
    EXPECT_FALSE(pull(pinned));
    EXPECT_TRUE(other->store().winningRevision(QStringLiteral("b")));
}

// With a user set in the options every request has to log in. Replicator pulls are tried first,
// then single requests that go round the replicator.
TEST_F(ListenerTest, PasswordIsCheckedAndWritesAreRefused)
{
    options.user = QStringLiteral("db-test");
    // Any other user gets a null string. The password contains a colon: Basic credentials are
    // split at the first one, so the rest has to reach the comparison whole.
    options.passwordForUser = [](const QString& user) {
        return user == QLatin1String("db-test") ? QStringLiteral("s3cret:x") : QString();
    };
    put(QStringLiteral("a"), {{QStringLiteral("n"), 1}});
    startListener();

    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    Replicator::Options wrong;
    wrong.user = QStringLiteral("db-test");
    wrong.password = QStringLiteral("nope");
    EXPECT_EQ(pull(wrong).code(), 401);
    // A copy that differs in the password only, so the change from 401 to success can have no
    // other cause.
    Replicator::Options right = wrong;
    right.password = QStringLiteral("s3cret:x");
    EXPECT_FALSE(pull(right));
    EXPECT_TRUE(other->store().winningRevision(QStringLiteral("a")));

    const QByteArray auth = "Basic " + QByteArray("db-test:s3cret:x").toBase64();
    struct Case
    {
        const char* method;
        QString path;
        int status;
    };
    // All of these carry the right password, so a 403 is about the method and not the login. The
    // _local path shows both sides: writing it is forbidden, while reading one that is not there
    // gives 404.
    const Case cases[] = {
        {"GET", QStringLiteral("/db-test"), 200},
        {"GET", QStringLiteral("/db-test/a"), 200},
        {"PUT", QStringLiteral("/db-test/a"), 403},
        {"DELETE", QStringLiteral("/db-test/a"), 403},
        {"PUT", QStringLiteral("/db-test/_local/x"), 403},
        {"POST", QStringLiteral("/db-test/_bulk_docs"), 403},
        {"POST", QStringLiteral("/db-test"), 403},
        {"GET", QStringLiteral("/db-other"), 404},
        {"GET", QStringLiteral("/db-test/_local/x"), 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(request(c.method, c.path, "{}", auth), c.status) << c.method << " " << c.path.toStdString();
    // The document exists and was served above, so these two turn on the login alone: first none
    // at all, then a wrong password.
    EXPECT_EQ(request("GET", QStringLiteral("/db-test/a")), 401);
    EXPECT_EQ(request("GET", QStringLiteral("/db-test/a"), {}, "Basic " + QByteArray("db-test:wrong").toBase64()), 401);
}

// A puller fetching a batch's attachments side by side opens more connections than the
// listener serves at once, and keeps them open between batches: the extra ones wait for a slot
// instead of being refused, and connections idle in a client's pool give theirs up rather than
// holding it until their idle timeout.
TEST_F(ListenerTest, ConnectionsBeyondTheLimitWaitAndAreServed)
{
    const QByteArray blob(20000, 'b');
    put(QStringLiteral("a"), {{QStringLiteral("_attachments"), QVariantMap{{QStringLiteral("f.bin"), attachmentOf(blob)}}}});
    // Two slots against a first burst that can open twelve connections, so most of them have to
    // wait.
    options.limits.maxConnections = 2;
    startListener();
    // Requests are dealt out in turn, so twelve over two managers makes six each. All are started
    // before the first wait; otherwise they would never compete for a slot.
    auto fetch = [&](std::vector<QNetworkAccessManager*> networks, int count, const char* what) {
        std::vector<QNetworkReply*> replies;
        for (int i = 0; i < count; ++i) {
            QNetworkReply* reply =
                networks[size_t(i) % networks.size()]->get(QNetworkRequest(url(QStringLiteral("/db-test/a/f.bin"))));
            QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
            replies.push_back(reply);
        }
        // Well within the idle timeout (a minute).
        EXPECT_TRUE(qvtest::waitUntil(
            [&] { return std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); }); },
            10000))
            << what;
        // Status and full content are checked for every reply, so a connection refused or cut off
        // while waiting shows up here.
        for (QNetworkReply* reply : replies) {
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
                << what << ": " << reply->errorString().toStdString();
            EXPECT_EQ(reply->readAll(), blob) << what;
            delete reply;
        }
    };
    // Each manager opens up to six connections to one host and keeps them alive.
    QNetworkAccessManager first, second, third;
    // The managers live outside the helper, so their connections stay open after the replies are
    // deleted. The next two calls depend on that.
    fetch({&first, &second}, 12, "a burst from two clients");
    // This client can only be served if one of the idle connections above gives up its slot.
    fetch({&third}, 1, "a third client while the others idle");
    // Connections in this client's pool may have been closed in the meantime, and it has to be
    // able to fetch again all the same.
    fetch({&first}, 3, "the first client again");
}

TEST_F(ListenerTest, LongPollAnswersWhenTheDatabaseChanges)
{
    put(QStringLiteral("a"), {{QStringLiteral("n"), 1}});
    startListener();
    // Asking for changes after the latest sequence leaves nothing to report, so the request has to
    // stay open. From an earlier one it would be answered at once with "a".
    const qlonglong since = db->lastSequenceNumber();
    QNetworkAccessManager network;
    QNetworkRequest r(url(QStringLiteral("/db-test/_changes")));
    QUrl u = r.url();
    // Set separately, because in a path the question mark would be escaped and the listener would
    // see no parameters.
    u.setQuery(QStringLiteral("feed=longpoll&heartbeat=200&since=%1").arg(since));
    r.setUrl(u);
    QNetworkReply* reply = network.get(r);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    // Twice the heartbeat interval of 200 ms, so the request has to outlast a heartbeat without
    // being finished by it.
    EXPECT_FALSE(qvtest::waitUntil([&] { return reply->isFinished(); }, 400));
    put(QStringLiteral("b"), {{QStringLiteral("n"), 2}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return reply->isFinished(); }, 5000));
    // Heartbeats are blank lines in the same body, ahead of the JSON, and have to be trimmed off.
    const QVariantMap body = docstore::CanonicalJSON::decode(reply->readAll().trimmed()).toMap();
    const QVariantList results = body.value(QStringLiteral("results")).toList();
    // Only "b": a second entry would mean that changes up to the given sequence were reported as
    // well.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().toMap().value(QStringLiteral("id")), QStringLiteral("b"));
    delete reply;
}

// Clients that break the rules: each is cut off, and the listener goes on serving.
TEST_F(ListenerTest, HostileClientsAreCutOffAndTheListenerGoesOn)
{
    // Far below the 5 seconds each case is given, so a client that merely falls silent is cut off
    // well within the wait.
    options.limits.idleTimeout = std::chrono::milliseconds(300);
    options.limits.handshakeTimeout = std::chrono::milliseconds(300);
    options.limits.maxConnections = 16;
    // 262,144 bytes. The 10 MB line goes far beyond it, but the header flood comes to about
    // 229,000 bytes and stays below, so that case does not test this limit.
    options.limits.requestBytes = 256 * 1024;
    startListener();
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // False connects without TLS, so that the bytes arrive where the listener expects a
        // handshake.
        bool tls;
    };
    // No blank line follows the last header, so the request never becomes complete.
    QByteArray headerFlood = "GET /db-test HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 20000; ++i)
        headerFlood += "X-" + QByteArray::number(i) + ": y\r\n";
    // The idle case sends nothing at all. The huge length does not fit in 32 bits and is followed
    // by only 1 MB of body. The chunked request is well formed and complete, and its connection
    // still has to be closed.
    const Case cases[] = {
        {"header flood", headerFlood, true},
        {"10 MB header line", "GET /db-test HTTP/1.1\r\nX: " + QByteArray(10 << 20, 'a'), true},
        {"idle", QByteArray(), true},
        {"chunked body", "POST /db-test/_revs_diff HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "2\r\n{}\r\n0\r\n\r\n", true},
        {"huge Content-Length", "POST /db-test/_revs_diff HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n" +
                                    QByteArray(1 << 20, '{'), true},
        {"truncated request", "GET /db-te", true},
        {"random bytes instead of TLS", QByteArray(4096, '\x17'), false},
    };
    for (const Case& c : cases) {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (c.tls)
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->port());
        else
            socket.connectToHost(QStringLiteral("127.0.0.1"), listener->port());
        if (c.tls) {
            // Waits for the handshake to finish first, so that a failure further down is about the
            // bytes sent and not about TLS.
            ASSERT_TRUE(qvtest::waitUntil([&] { return socket.isEncrypted(); }, 5000)) << c.name;
        }
        // The result is not checked, since the listener may close the connection before it has
        // taken all the bytes.
        socket.write(c.bytes);
        // The test never closes the socket itself, so reaching this state means that the other end
        // did.
        EXPECT_TRUE(qvtest::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
            << c.name;
    }
    // Many at once: those beyond the limit wait for a slot, and each is closed when its
    // handshake does not come. The crowd stays within the listen backlog: beyond it the kernel completes
    // connections the program has not accepted yet, and they wait for SYN-ACK retries that can
    // take a minute.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // Plain sockets that never begin a handshake. With 16 slots, 48 of them take about three turns
    // of the 300 ms timeout, roughly a second, and the wait below allows twenty.
    for (int i = 0; i < 48; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QStringLiteral("127.0.0.1"), listener->port());
    }
    auto count = [&](QAbstractSocket::SocketState state) {
        return std::count_if(crowd.begin(), crowd.end(), [state](const auto& s) { return s->state() == state; });
    };
    // A socket leaves this state as soon as it starts connecting, so the count begins at zero and
    // rises only as connections end.
    EXPECT_TRUE(qvtest::waitUntil([&] { return count(QAbstractSocket::UnconnectedState) == qsizetype(crowd.size()); },
                                  20000))
        << "unconnected " << count(QAbstractSocket::UnconnectedState) << ", connected "
        << count(QAbstractSocket::ConnectedState);
    crowd.clear();
    // Once the stale connections have timed out, the listener serves again.
    EXPECT_TRUE(qvtest::waitUntil([&] { return request("GET", QStringLiteral("/db-test")) == 200; }, 20000));
}

// PouchDB, trusting only our certificate, pulls everything once; a wrong password is refused.
TEST_F(ListenerTest, PouchDBPullsTheWholeStoreOverHTTPS)
{
    const QString script = qvtest::PeerServer::peersFolder() + QStringLiteral("/pull.js");
    // Both the program and its installed module are looked for, so a machine without them skips
    // the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
        !QFileInfo::exists(qvtest::PeerServer::peersFolder() + QStringLiteral("/node_modules/pouchdb-adapter-http")))
        GTEST_SKIP() << "node and the test peers (scripts/install-deps.sh) are needed";
    const QByteArray blob(30000, 'z');
    put(QStringLiteral("a"), {{QStringLiteral("n"), 1}});
    put(QStringLiteral("b"), {{QStringLiteral("_attachments"),
                               QVariantMap{{QStringLiteral("x.bin"), attachmentOf(blob)}}}});
    QVError error;
    // A second root for "a", which gives PouchDB a conflict to bring along.
    ASSERT_TRUE(db->forceInsert({{QStringLiteral("_id"), QStringLiteral("a")}, {QStringLiteral("_rev"), QStringLiteral("1-ffff")}},
                                {QStringLiteral("1-ffff")}, &error));
    options.user = QStringLiteral("db-test");
    options.passwordForUser = [](const QString&) { return QStringLiteral("pw"); };
    startListener();
    const QString certificate = temp.packagePath() + QStringLiteral("/listener.pem");
    QFile file(certificate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(listener->identity().certificate.toPem());
    // Closing flushes the file, which has to be complete on disk before node starts and reads it.
    file.close();

    // One node process for each password. Node reads the extra certificate file once, at startup,
    // so the variable has to be in the environment before the start. What the script prints has to
    // be a single JSON object, since all of its standard output is decoded.
    auto run = [&](const QString& password) {
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), certificate);
        node.setProcessEnvironment(env);
        node.setWorkingDirectory(qvtest::PeerServer::peersFolder());
        node.start(QStringLiteral("node"), {script, url().toString(), QStringLiteral("db-test"), password});
        // Blocks this thread without running its event loop, so the listener has to be able to
        // answer without it.
        EXPECT_TRUE(node.waitForFinished(60000));
        return docstore::CanonicalJSON::decode(node.readAllStandardOutput()).toMap();
    };
    const QVariantMap pulled = run(QStringLiteral("pw"));
    ASSERT_FALSE(pulled.contains(QStringLiteral("error"))) << pulled.value(QStringLiteral("error")).toString().toStdString();
    // Three revisions for two documents: both leaves of "a", and "b". The second pull then has
    // nothing left to write.
    EXPECT_EQ(pulled.value(QStringLiteral("first")).toInt(), 3);
    EXPECT_EQ(pulled.value(QStringLiteral("second")).toInt(), 0);
    QMap<QString, QVariantMap> docs;
    for (const QVariant& d : pulled.value(QStringLiteral("docs")).toList())
        docs.insert(d.toMap().value(QStringLiteral("id")).toString(), d.toMap());
    ASSERT_EQ(docs.size(), 2);
    // Both leaves of "a" are of generation 1, so the digests decide between them, and PouchDB has
    // to choose the same winner as the store. The loser is the single conflict checked next.
    EXPECT_EQ(docs[QStringLiteral("a")].value(QStringLiteral("rev")).toString(),
              db->store().winningRevision(QStringLiteral("a"))->revID.toString());
    EXPECT_EQ(docs[QStringLiteral("a")].value(QStringLiteral("conflicts")).toList().size(), 1);
    EXPECT_EQ(QByteArray::fromBase64(docs[QStringLiteral("b")].value(QStringLiteral("attachments")).toMap()
                                         .value(QStringLiteral("x.bin")).toString().toLatin1()),
              blob);
    // Here the object carries the HTTP status under "error", the key that had to be absent from
    // the successful run.
    EXPECT_EQ(run(QStringLiteral("wrong")).value(QStringLiteral("error")).toInt(), 401);
}
