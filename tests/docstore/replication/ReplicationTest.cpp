// The replicator against a real CouchDB-protocol server (pouchdb-server in memory) and against
// express-pouchdb behind a middleware that fails or rewrites chosen requests (tests/peers).
#include "PeerServer.h"
#include "StoreFixture.h"

#include "docstore/RevisionStore.h"
#include "docstore/replication/RemoteDatabase.h"
#include "docstore/replication/Replicator.h"
#include "foundation/Scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <csignal>
#include <cstdio>

using docstore::Replicator;
using Direction = docstore::Replicator::Direction;

namespace {

QString b64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

// One side of a replication, written and read the same way whichever it is.
struct Side
{
    virtual ~Side() = default;
    virtual QString put(const QString& id, QVariantMap props, const QString& parent = {}) = 0;
    virtual QString remove(const QString& id, const QString& rev) = 0;
    // A revision with its history (newest first), as another replica made it.
    virtual void insert(const QString& id, const QStringList& history, const QVariantMap& props) = 0;
    virtual void putLocal(const QString& id) = 0;
    virtual bool hasLocal(const QString& id) = 0;
    // Winner "rev" and "deleted", empty when unknown.
    virtual QVariantMap winner(const QString& id) = 0;
    virtual QStringList leaves(const QString& id) = 0;
    virtual QVariantMap body(const QString& id) = 0;
    virtual QByteArray attachment(const QString& id, const QString& name) = 0;
    // The current revision's attachments as stubs, to keep them in an update.
    virtual QVariantMap stubs(const QString& id) = 0;
};

struct LocalSide : Side
{
    explicit LocalSide(docstore::Database& db) : db(db) {}
    QString put(const QString& id, QVariantMap props, const QString& parent = {}) override
    {
        if (!parent.isEmpty())
            props.insert(QStringLiteral("_rev"), parent);
        QVError error;
        auto rev = db.document(id)->putProperties(props, &error);
        EXPECT_TRUE(rev) << error.description().toStdString();
        return rev ? rev->revisionID() : QString();
    }
    QString remove(const QString& id, const QString& rev) override
    {
        return put(id, {{QStringLiteral("_deleted"), true}}, rev);
    }
    void insert(const QString& id, const QStringList& history, const QVariantMap& props) override
    {
        QVariantMap p = props;
        p.insert(QStringLiteral("_id"), id);
        p.insert(QStringLiteral("_rev"), history.first());
        QVError error;
        EXPECT_TRUE(db.forceInsert(p, history, &error)) << error.description().toStdString();
    }
    void putLocal(const QString& id) override { db.putLocalDocument(id, {{QStringLiteral("home"), true}}); }
    bool hasLocal(const QString& id) override { return !db.localDocument(id).isEmpty(); }
    QVariantMap winner(const QString& id) override
    {
        const auto row = db.store().winningRevision(id);
        if (!row)
            return {};
        return {{QStringLiteral("rev"), row->revID.toString()}, {QStringLiteral("deleted"), row->deleted}};
    }
    QStringList leaves(const QString& id) override
    {
        QStringList revs;
        for (const auto& row : db.store().leaves(id, true))
            revs.append(row.revID.toString());
        revs.sort();
        return revs;
    }
    QVariantMap body(const QString& id) override { return db.document(id)->userProperties(); }
    QByteArray attachment(const QString& id, const QString& name) override
    {
        const auto row = db.store().winningRevision(id);
        for (const auto& a : db.store().attachments(row ? row->sequence : 0))
            if (a.name == name)
                return db.store().blob(a.digest).value_or(QByteArray());
        return {};
    }
    QVariantMap stubs(const QString& id) override
    {
        QVariantMap stubs;
        for (const QString& name : db.document(id)->currentRevision()->attachmentNames())
            stubs.insert(name, QVariantMap{{QStringLiteral("stub"), true}});
        return stubs;
    }
    docstore::Database& db;
};

struct RemoteSide : Side
{
    RemoteSide(qvtest::PeerServer& peer, QString db) : peer(peer), db(std::move(db)) {}
    QString path(const QString& id) const
    {
        const QString encoded = id.startsWith(QLatin1String("_local/"))
                                    ? id
                                    : QString::fromLatin1(QUrl::toPercentEncoding(id));
        return QStringLiteral("/%1/%2").arg(db, encoded);
    }
    QString put(const QString& id, QVariantMap props, const QString& parent = {}) override
    {
        if (!parent.isEmpty())
            props.insert(QStringLiteral("_rev"), parent);
        QVariant answer;
        EXPECT_EQ(peer.request("PUT", path(id), props, &answer), 201);
        return answer.toMap().value(QStringLiteral("rev")).toString();
    }
    QString remove(const QString& id, const QString& rev) override
    {
        return put(id, {{QStringLiteral("_deleted"), true}}, rev);
    }
    void insert(const QString& id, const QStringList& history, const QVariantMap& props) override
    {
        QVariantMap p = props;
        p.insert(QStringLiteral("_id"), id);
        p.insert(QStringLiteral("_rev"), history.first());
        QVariantList ids;
        for (const QString& rev : history)
            ids.append(rev.section(QLatin1Char('-'), 1));
        p.insert(QStringLiteral("_revisions"),
                 QVariantMap{{QStringLiteral("start"), history.first().section(QLatin1Char('-'), 0, 0).toInt()},
                             {QStringLiteral("ids"), ids}});
        EXPECT_EQ(peer.request("POST", QStringLiteral("/%1/_bulk_docs").arg(db),
                               QVariantMap{{QStringLiteral("docs"), QVariantList{p}},
                                           {QStringLiteral("new_edits"), false}}),
                  201);
    }
    void putLocal(const QString& id) override
    {
        EXPECT_EQ(peer.request("PUT", path(QStringLiteral("_local/") + id), QVariantMap{{QStringLiteral("home"), true}}), 201);
    }
    bool hasLocal(const QString& id) override
    {
        return peer.request("GET", path(QStringLiteral("_local/") + id)) == 200;
    }
    QVariantMap winner(const QString& id) override
    {
        QVariant answer;
        peer.request("POST", QStringLiteral("/%1/_all_docs").arg(db),
                     QVariantMap{{QStringLiteral("keys"), QStringList{id}}}, &answer);
        const QVariantMap row = answer.toMap().value(QStringLiteral("rows")).toList().value(0).toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        if (value.isEmpty())
            return {};
        return {{QStringLiteral("rev"), value.value(QStringLiteral("rev"))},
                {QStringLiteral("deleted"), value.value(QStringLiteral("deleted")).toBool()}};
    }
    QStringList leaves(const QString& id) override
    {
        QVariant answer;
        peer.request("GET", path(id) + QStringLiteral("?open_revs=all"), {}, &answer);
        QStringList revs;
        for (const QVariant& entry : answer.toList())
            revs.append(entry.toMap().value(QStringLiteral("ok")).toMap().value(QStringLiteral("_rev")).toString());
        revs.sort();
        return revs;
    }
    QVariantMap body(const QString& id) override
    {
        QVariant answer;
        peer.request("GET", path(id), {}, &answer);
        QVariantMap map = answer.toMap();
        for (const QString& key : map.keys())
            if (key.startsWith(QLatin1Char('_')))
                map.remove(key);
        return map;
    }
    QByteArray attachment(const QString& id, const QString& name) override
    {
        QVariant answer;
        peer.request("GET", path(id) + QStringLiteral("?attachments=true"), {}, &answer);
        const QString data = answer.toMap()
                                 .value(QStringLiteral("_attachments")).toMap()
                                 .value(name).toMap()
                                 .value(QStringLiteral("data")).toString();
        return QByteArray::fromBase64(data.toLatin1());
    }
    QVariantMap stubs(const QString& id) override
    {
        QVariant answer;
        peer.request("GET", path(id), {}, &answer);
        return answer.toMap().value(QStringLiteral("_attachments")).toMap();
    }
    qvtest::PeerServer& peer;
    QString db;
};

class ReplicationTest : public testing::Test
{
protected:
    // A fresh store and remote database name; called again by tests that loop over cases.
    void SetUp() override
    {
        db.reset();
        if (manager)
            manager->close();
        manager.reset();
        temp = std::make_unique<qvtest::TempDir>();
        manager = std::make_unique<docstore::Manager>(temp->packagePath());
        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        static int counter = 0;
        remoteName = QStringLiteral("remote-%1").arg(++counter);
    }

    void TearDown() override
    {
        db.reset();
        if (manager)
            manager->close();
    }

    void put(const QString& id, const QVariantMap& props)
    {
        QVError error;
        EXPECT_TRUE(db->document(id)->putProperties(props, &error)) << error.description().toStdString();
    }

    std::unique_ptr<qvtest::TempDir> temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;

    // Starts the shared server of `kind` once per program; a missing server fails the test.
    qvtest::PeerServer& peer(qvtest::PeerServer::Kind kind)
    {
        static std::unique_ptr<qvtest::PeerServer> servers[2];
        auto& server = servers[kind];
        if (!server) {
            server = std::make_unique<qvtest::PeerServer>();
            QString why;
            if (!server->start(kind, &why)) {
                server.reset();
                ADD_FAILURE() << why.toStdString();
                static qvtest::PeerServer none;
                return none;
            }
        }
        return *server;
    }

    void createRemote(qvtest::PeerServer& server)
    {
        ASSERT_EQ(server.request("PUT", QLatin1Char('/') + remoteName), 201);
    }

    struct Outcome
    {
        QVError error;
        qint64 written = 0;
    };

    Outcome replicate(qvtest::PeerServer& server, Direction direction, Replicator::Options options = {})
    {
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                              direction, options);
        replicator.start();
        EXPECT_TRUE(qvtest::waitUntil([&] { return !replicator.isRunning() &&
                                                   replicator.status() == Replicator::Status::Stopped; }));
        return {replicator.lastError(), replicator.writtenCount()};
    }

    QString remoteName;
};

class ReplicationDirectionTest : public ReplicationTest, public testing::WithParamInterface<Direction>
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        local = std::make_unique<LocalSide>(*db);
        remote = std::make_unique<RemoteSide>(peer(qvtest::PeerServer::PouchDBServer), remoteName);
        const bool push = GetParam() == Direction::Push;
        source = push ? local.get() : remote.get();
        target = push ? remote.get() : local.get();
    }

    std::unique_ptr<Side> local, remote;
    Side* source = nullptr;
    Side* target = nullptr;
};

} // namespace

TEST_P(ReplicationDirectionTest, CopiesNewUpdatedDeletedDocumentsAndAttachmentsOnce)
{
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    createRemote(server);
    source->put(QStringLiteral("new"), {{QStringLiteral("n"), 1}});
    const QString b1 = source->put(QStringLiteral("updated"), {{QStringLiteral("v"), 1}});
    source->put(QStringLiteral("updated"), {{QStringLiteral("v"), 2}}, b1);
    const QString c1 = source->put(QStringLiteral("deleted"), {{QStringLiteral("v"), 1}});
    source->remove(QStringLiteral("deleted"), c1);
    const QByteArray content = QByteArray(20000, 'x') + "end";
    source->put(QStringLiteral("photo"),
                {{QStringLiteral("_attachments"),
                  QVariantMap{{QStringLiteral("image.png"),
                               QVariantMap{{QStringLiteral("content_type"), QStringLiteral("image/png")},
                                           {QStringLiteral("data"), b64(content)}}}}}});
    source->putLocal(QStringLiteral("home-only"));

    const Outcome first = replicate(server, GetParam());
    ASSERT_FALSE(first.error) << first.error.description().toStdString();
    EXPECT_EQ(first.written, 4);
    for (const QString& id : {QStringLiteral("new"), QStringLiteral("updated"), QStringLiteral("deleted"),
                             QStringLiteral("photo")})
        EXPECT_EQ(target->winner(id), source->winner(id)) << id.toStdString();
    EXPECT_EQ(target->body(QStringLiteral("updated")).value(QStringLiteral("v")).toInt(), 2);
    EXPECT_TRUE(target->winner(QStringLiteral("deleted")).value(QStringLiteral("deleted")).toBool());
    EXPECT_EQ(target->attachment(QStringLiteral("photo"), QStringLiteral("image.png")), content);
    EXPECT_FALSE(target->hasLocal(QStringLiteral("home-only")));

    const Outcome second = replicate(server, GetParam());
    ASSERT_FALSE(second.error) << second.error.description().toStdString();
    EXPECT_EQ(second.written, 0);

    // An update of a document with an attachment carries the attachment along.
    const QString photoRev = source->winner(QStringLiteral("photo")).value(QStringLiteral("rev")).toString();
    source->put(QStringLiteral("photo"),
                {{QStringLiteral("caption"), QStringLiteral("sunset")},
                 {QStringLiteral("_attachments"), source->stubs(QStringLiteral("photo"))}},
                photoRev);
    const Outcome third = replicate(server, GetParam());
    ASSERT_FALSE(third.error) << third.error.description().toStdString();
    EXPECT_EQ(third.written, 1);
    EXPECT_EQ(target->attachment(QStringLiteral("photo"), QStringLiteral("image.png")), content);
    EXPECT_EQ(target->body(QStringLiteral("photo")).value(QStringLiteral("caption")).toString(), QStringLiteral("sunset"));
}

TEST_P(ReplicationDirectionTest, ConflictsArriveWithTheSameWinner)
{
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    createRemote(server);
    const QString root = QStringLiteral("1-aaaa");
    target->insert(QStringLiteral("x"), {QStringLiteral("2-bbbb"), root}, {{QStringLiteral("side"), QStringLiteral("target")}});
    source->insert(QStringLiteral("x"), {QStringLiteral("2-cccc"), root}, {{QStringLiteral("side"), QStringLiteral("source")}});
    source->insert(QStringLiteral("x"), {QStringLiteral("3-dddd"), QStringLiteral("2-eeee"), root}, {{QStringLiteral("side"), QStringLiteral("deep")}});

    const Outcome outcome = replicate(server, GetParam());
    ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
    EXPECT_EQ(target->leaves(QStringLiteral("x")),
              (QStringList{QStringLiteral("2-bbbb"), QStringLiteral("2-cccc"), QStringLiteral("3-dddd")}));
    EXPECT_EQ(target->winner(QStringLiteral("x")).value(QStringLiteral("rev")).toString(), QStringLiteral("3-dddd"));
    // The other way too: both sides then hold the same tree and pick the same winner.
    replicate(server, GetParam() == Direction::Push ? Direction::Pull : Direction::Push);
    EXPECT_EQ(source->leaves(QStringLiteral("x")), target->leaves(QStringLiteral("x")));
    EXPECT_EQ(source->winner(QStringLiteral("x")), target->winner(QStringLiteral("x")));
    if (GetParam() == Direction::Pull) {
        EXPECT_EQ(db->conflictingDocuments().size(), 1);
    }
}

TEST_P(ReplicationDirectionTest, WrongPasswordGives401)
{
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    createRemote(server);
    // A user of the server's own user database: the server stays open to the other tests.
    static bool userMade = false;
    if (!userMade) {
        server.request("PUT", QStringLiteral("/_users/org.couchdb.user:alice"),
                       QVariantMap{{QStringLiteral("name"), QStringLiteral("alice")},
                                   {QStringLiteral("password"), QStringLiteral("secret")},
                                   {QStringLiteral("roles"), QVariantList()},
                                   {QStringLiteral("type"), QStringLiteral("user")}});
        userMade = true;
    }
    local->put(QStringLiteral("a"), {{QStringLiteral("v"), 1}});
    Replicator::Options options;
    options.user = QStringLiteral("alice");
    options.password = QStringLiteral("wrong & = +");
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    const Outcome refused = replicate(server, GetParam(), options);
    EXPECT_EQ(refused.error.code(), 401) << refused.error.description().toStdString();
    EXPECT_EQ(refused.error.domain(), docstore::kHTTPErrorDomain);
    EXPECT_FALSE(refused.error.userInfo().value(docstore::kFailingURLKey).toString().contains(QStringLiteral("wrong")));

    options.password = QStringLiteral("secret");
    const Outcome accepted = replicate(server, GetParam(), options);
    EXPECT_FALSE(accepted.error) << accepted.error.description().toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothWays, ReplicationDirectionTest, testing::Values(Direction::Push, Direction::Pull));

TEST_F(ReplicationTest, ServerRestartMidRunResumesFromTheCheckpoint)
{
    for (const Direction direction : {Direction::Push, Direction::Pull}) {
        SCOPED_TRACE(direction == Direction::Push ? "push" : "pull");
        SetUp(); // a fresh store and remote database for each direction
        auto& server = peer(qvtest::PeerServer::FaultPeer);
        server.reset();
        createRemote(server);
        LocalSide localSide(*db);
        RemoteSide remoteSide(server, remoteName);
        Side& source = direction == Direction::Push ? static_cast<Side&>(localSide) : remoteSide;
        for (int i = 0; i < 20; ++i)
            source.put(QStringLiteral("doc-%1").arg(i, 2, 10, QLatin1Char('0')), {{QStringLiteral("i"), i}});
        const QString batchPath = direction == Direction::Push ? QStringLiteral("/_bulk_docs$") : QStringLiteral("/_bulk_get$");
        server.addFaults({QVariantMap{{QStringLiteral("path"), batchPath}, {QStringLiteral("skip"), 2},
                                      {QStringLiteral("restart"), 100}}});
        Replicator::Options options;
        options.batchSize = 5;
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
        const Outcome cut = replicate(server, direction, options);
        EXPECT_EQ(cut.error.domain(), docstore::kNetworkErrorDomain) << cut.error.description().toStdString();
        EXPECT_EQ(cut.written, 10);
        ASSERT_TRUE(qvtest::waitUntil([&] { return server.request("GET", QStringLiteral("/")) == 200; }));
        const Outcome resumed = replicate(server, direction, options);
        ASSERT_FALSE(resumed.error) << resumed.error.description().toStdString();
        EXPECT_EQ(resumed.written, 10);
        Side& target = direction == Direction::Push ? static_cast<Side&>(remoteSide) : localSide;
        for (int i = 0; i < 20; ++i)
            EXPECT_FALSE(target.winner(QStringLiteral("doc-%1").arg(i, 2, 10, QLatin1Char('0'))).isEmpty()) << i;
    }
}

TEST_F(ReplicationTest, BulkDocsFailingAtBatchThreeResumesThere)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    for (int i = 0; i < 20; ++i)
        put(QStringLiteral("doc-%1").arg(i, 2, 10, QLatin1Char('0')), {{QStringLiteral("i"), i}});
    server.addFaults({QVariantMap{{QStringLiteral("path"), QStringLiteral("/_bulk_docs$")},
                                  {QStringLiteral("skip"), 2}, {QStringLiteral("status"), 500}}});
    Replicator::Options options;
    options.batchSize = 5;
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    const Outcome failed = replicate(server, Direction::Push, options);
    EXPECT_EQ(failed.error.code(), 500);
    EXPECT_EQ(failed.written, 10);
    const Outcome resumed = replicate(server, Direction::Push, options);
    ASSERT_FALSE(resumed.error) << resumed.error.description().toStdString();
    EXPECT_EQ(resumed.written, 10);
    EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_docs")).size(), 5); // 2 + the failed one + 2
    QVariant info;
    server.request("GET", QLatin1Char('/') + remoteName, {}, &info);
    EXPECT_EQ(info.toMap().value(QStringLiteral("doc_count")).toInt(), 20);
}

TEST_F(ReplicationTest, ContinuousPullGoesOfflineAndComesBack)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    RemoteSide remoteSide(server, remoteName);
    remoteSide.put(QStringLiteral("before"), {{QStringLiteral("v"), 1}});
    qv::ManualScheduler clock;
    qv::SchedulerOverride useClock(clock);
    Replicator::Options options;
    options.continuous = true;
    options.heartbeat = std::chrono::milliseconds(500);
    Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                          Direction::Pull, options);
    QList<Replicator::Status> seen;
    QObject::connect(&replicator, &Replicator::changed, [&] {
        if (seen.isEmpty() || seen.last() != replicator.status())
            seen.append(replicator.status());
    });
    replicator.start();
    ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Idle; }));
    EXPECT_TRUE(db->existingDocument(QStringLiteral("before")));

    server.request("POST", QStringLiteral("/_peer/restart"), QVariantMap{{QStringLiteral("downMs"), 300}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Offline; }));
    EXPECT_TRUE(docstore::RemoteDatabase::isTransient(replicator.lastError()));
    ASSERT_TRUE(qvtest::waitUntil([&] { return server.request("GET", QStringLiteral("/")) == 200; }));
    remoteSide.put(QStringLiteral("after"), {{QStringLiteral("v"), 2}});
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(qvtest::waitUntil([&] { return db->existingDocument(QStringLiteral("after")) != nullptr; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Idle; }));
    EXPECT_FALSE(replicator.lastError());
    replicator.stop();
    EXPECT_EQ(replicator.status(), Replicator::Status::Stopped);
    EXPECT_FALSE(replicator.lastError());
    EXPECT_TRUE(seen.contains(Replicator::Status::Offline));
}

TEST_F(ReplicationTest, RefusesBadIncomingDataAndWritesNothing)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    const QByteArray content("attachment content");
    const QVariantMap goodAttachment{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                     {QStringLiteral("data"), b64(content)}};
    auto bulkGetAnswer = [](const QVariantMap& doc) {
        return QVariantMap{{QStringLiteral("results"),
                            QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("doc")},
                                                     {QStringLiteral("docs"), QVariantList{QVariantMap{{QStringLiteral("ok"), doc}}}}}}}};
    };
    auto deep = [](int levels) {
        QVariant value = 1;
        for (int i = 0; i < levels; ++i)
            value = QVariantMap{{QStringLiteral("d"), value}};
        return value;
    };
    const QVariantMap realDoc{{QStringLiteral("_id"), QStringLiteral("doc")}, {QStringLiteral("_rev"), QStringLiteral("1-abcd")},
                              {QStringLiteral("_revisions"), QVariantMap{{QStringLiteral("start"), 1}, {QStringLiteral("ids"), QStringList{QStringLiteral("abcd")}}}}};
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap doc = realDoc;
        doc.insert(key, value);
        return doc;
    };
    struct Case
    {
        const char* name;
        QString path;          // rewritten answer for this request
        QVariantMap answer{};
        qint64 maxResponseBytes = 256ll << 20;
        int code = 400;
        QString raw{};         // answer text instead of `answer`, sent whole or cut off
        bool cut = false;
        int times = 1;
        qint64 written = 0;    // revisions stored before the fault showed
        std::optional<int> orCode{};
    };
    const QString change = QStringLiteral(R"({"seq":1,"id":"doc","changes":[{"rev":"1-abcd"}]})");
    const QVariantMap changeRow{{QStringLiteral("seq"), 1}, {QStringLiteral("id"), QStringLiteral("doc")},
                                {QStringLiteral("changes"), QVariantList{QVariantMap{{QStringLiteral("rev"), QStringLiteral("1-abcd")}}}}};
    const QList<Case> cases = {
        {"invalid identifier in the feed", QStringLiteral("/_changes$"),
         QVariantMap{{QStringLiteral("results"), QVariantList{QVariantMap{{QStringLiteral("seq"), 1}, {QStringLiteral("id"), QStringLiteral("_secret")},
                                                                         {QStringLiteral("changes"), QVariantList{QVariantMap{{QStringLiteral("rev"), QStringLiteral("1-abcd")}}}}}}},
                     {QStringLiteral("last_seq"), 1}}},
        {"local document in the answer", QStringLiteral("/_bulk_get$"), bulkGetAnswer(with(QStringLiteral("_id"), QStringLiteral("_local/doc")))},
        {"bad revision", QStringLiteral("/_bulk_get$"), bulkGetAnswer(with(QStringLiteral("_rev"), QStringLiteral("one-abcd")))},
        {"history not leading to the revision", QStringLiteral("/_bulk_get$"),
         bulkGetAnswer(with(QStringLiteral("_revisions"), QVariantMap{{QStringLiteral("start"), 1}, {QStringLiteral("ids"), QStringList{QStringLiteral("ffff")}}}))},
        {"history longer than the generation", QStringLiteral("/_bulk_get$"),
         bulkGetAnswer(with(QStringLiteral("_revisions"), QVariantMap{{QStringLiteral("start"), 1}, {QStringLiteral("ids"), QStringList{QStringLiteral("abcd"), QStringLiteral("0000")}}}))},
        {"digest mismatch", QStringLiteral("/_bulk_get$"),
         bulkGetAnswer(with(QStringLiteral("_attachments"),
                            QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                                             {QStringLiteral("data"), b64(content)},
                                                                             {QStringLiteral("digest"), QStringLiteral("md5-") + b64(QCryptographicHash::hash("other", QCryptographicHash::Md5))}}}}))},
        // Asked for once more with its content, the server stubs it again.
        {.name = "stub of an attachment never received", .path = QStringLiteral("/_bulk_get$"),
         .answer = bulkGetAnswer(with(QStringLiteral("_attachments"), QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("stub"), true}}}})),
         .times = 2},
        {"nested too deeply", QStringLiteral("/_bulk_get$"), bulkGetAnswer(with(QStringLiteral("deep"), deep(80)))},
        {"oversized answer", QString(), {}, 4096, 413},
        {.name = "feed cut short", .path = QStringLiteral("/_changes$"),
         .raw = QStringLiteral(R"({"results":[%1],"last_)").arg(change)},
        {.name = "feed whose results are not a list", .path = QStringLiteral("/_changes$"),
         .answer = QVariantMap{{QStringLiteral("results"), changeRow}, {QStringLiteral("last_seq"), 1}}},
        {.name = "feed dropped mid-answer", .path = QStringLiteral("/_changes$"),
         .code = -1005, .raw = QStringLiteral(R"({"results":[%1)").arg(change), .cut = true, .times = 2,
         .orCode = 400}, // the drop may also read as the end of a damaged answer
        {.name = "revisions cut short", .path = QStringLiteral("/_bulk_get$"),
         .raw = QStringLiteral(R"({"results":[{"id":"doc","docs":[{"ok":{"_id":"doc","_rev":"1-ab)")},
        {.name = "revisions leaving the document out", .path = QStringLiteral("/_bulk_get$"),
         .answer = QVariantMap{{QStringLiteral("results"), QVariantList()}}},
        {.name = "revisions failing on the server", .path = QStringLiteral("/_bulk_get$"),
         .raw = QStringLiteral(R"({"results":[{"id":"doc","docs":[{"error":{"id":"doc","rev":"1-abcd","error":"internal","reason":"disk"}}]}]})")},
        {.name = "one of a document's revisions failing", .path = QStringLiteral("/_bulk_get$"),
         .raw = QStringLiteral(R"({"results":[{"id":"doc","docs":[{"ok":{"_id":"doc","_rev":"1-abcd"}}]},)"
                               R"({"id":"doc","docs":[{"error":{"id":"doc","rev":"2-ef","error":"internal","reason":"disk"}}]}]})")},
        {.name = "feed without a position", .path = QStringLiteral("/_changes$"),
         .raw = QStringLiteral(R"({"results":[{"id":"doc","changes":[{"rev":"1-abcd"}]}]})"), .written = 1},
        {.name = "feed that stays at one position", .path = QStringLiteral("/_changes$"),
         .raw = QStringLiteral(R"({"results":[%1],"last_seq":"7"})").arg(change), .times = 100, .written = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server.reset();
        createRemote(server);
        RemoteSide remoteSide(server, remoteName);
        remoteSide.insert(QStringLiteral("doc"), {QStringLiteral("1-abcd")},
                          {{QStringLiteral("_attachments"), QVariantMap{{QStringLiteral("a.txt"),
                            QVariantMap{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                        {QStringLiteral("data"), b64(QByteArray(8000, 'z'))}}}}}});
        if (!c.path.isEmpty()) {
            QVariantMap fault{{QStringLiteral("path"), c.path}, {QStringLiteral("status"), 200},
                              {QStringLiteral("times"), c.times}};
            if (c.raw.isEmpty())
                fault.insert(QStringLiteral("body"), c.answer);
            else {
                fault.insert(QStringLiteral("raw"), c.raw);
                fault.insert(QStringLiteral("cut"), c.cut);
            }
            server.addFaults({fault});
        }
        Replicator::Options options;
        options.maxResponseBytes = c.maxResponseBytes;
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
        const qlonglong sequenceBefore = db->lastSequenceNumber();
        const Outcome outcome = replicate(server, Direction::Pull, options);
        EXPECT_TRUE(outcome.error.code() == c.code || outcome.error.code() == c.orCode)
            << outcome.error.description().toStdString();
        EXPECT_EQ(outcome.written, c.written);
        if (c.written == 0) {
            EXPECT_EQ(db->lastSequenceNumber(), sequenceBefore);
        }
        EXPECT_EQ(db->documentCount(), c.written);

        // Nothing refused was checkpointed: a sound answer brings the document after all.
        server.reset();
        const Outcome again = replicate(server, Direction::Pull);
        EXPECT_FALSE(again.error) << again.error.description().toStdString();
        EXPECT_EQ(db->documentCount(), 1);
        EXPECT_FALSE(LocalSide(*db).attachment(QStringLiteral("doc"), QStringLiteral("a.txt")).isEmpty());
    }
}

TEST_F(ReplicationTest, AStubIsTakenOnlyForTheContentItsDigestNames)
{
    // Here: "doc" 1-abcd holding "a.txt" as `held`. The server: 2-ffff on top of it, whose
    // "a.txt" is `changed`, but whose answer stubs it, as a server deciding by generations
    // alone does. A stub whose digest names other content than the one held under its name
    // must not take that content: the document is asked for again with its attachments.
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    const QByteArray held("the content held here");
    const QByteArray changed("the content of the newer revision");
    const auto md5 = [](const QByteArray& data) {
        return QStringLiteral("md5-") + b64(QCryptographicHash::hash(data, QCryptographicHash::Md5));
    };
    const auto sha1 = [](const QByteArray& data) {
        return QStringLiteral("sha1-") + b64(QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    };
    const auto attachment = [](const QByteArray& data) {
        return QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                                {QStringLiteral("data"), b64(data)}}}};
    };
    struct Case
    {
        const char* name;
        QString stubDigest;
        QByteArray stored;   // what 2-ffff holds here afterwards
        int bulkGets;
    };
    const QList<Case> cases = {
        {"md5 of other content", md5(changed), changed, 2},
        {"sha1 of other content", sha1(changed), changed, 2},
        {"md5 of the content held", md5(held), held, 1},
        {"sha1 of the content held", sha1(held), held, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server.reset();
        createRemote(server);
        LocalSide localSide(*db);
        RemoteSide remoteSide(server, remoteName);
        localSide.insert(QStringLiteral("doc"), {QStringLiteral("1-abcd")}, {{QStringLiteral("_attachments"), attachment(held)}});
        remoteSide.insert(QStringLiteral("doc"), {QStringLiteral("1-abcd")}, {{QStringLiteral("_attachments"), attachment(held)}});
        remoteSide.insert(QStringLiteral("doc"), {QStringLiteral("2-ffff"), QStringLiteral("1-abcd")},
                          {{QStringLiteral("_attachments"), attachment(changed)}});
        const QVariantMap stubbed{
            {QStringLiteral("_id"), QStringLiteral("doc")}, {QStringLiteral("_rev"), QStringLiteral("2-ffff")},
            {QStringLiteral("_revisions"), QVariantMap{{QStringLiteral("start"), 2},
                                                      {QStringLiteral("ids"), QStringList{QStringLiteral("ffff"), QStringLiteral("abcd")}}}},
            {QStringLiteral("_attachments"),
             QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("stub"), true},
                                                              {QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                              {QStringLiteral("revpos"), 1},
                                                              {QStringLiteral("digest"), c.stubDigest}}}}}};
        server.addFaults({QVariantMap{
            {QStringLiteral("path"), QStringLiteral("/_bulk_get$")}, {QStringLiteral("status"), 200},
            {QStringLiteral("body"), QVariantMap{{QStringLiteral("results"),
                                                  QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("doc")},
                                                                           {QStringLiteral("docs"), QVariantList{QVariantMap{{QStringLiteral("ok"), stubbed}}}}}}}}}}});
        const Outcome outcome = replicate(server, Direction::Pull);
        ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
        EXPECT_EQ(localSide.winner(QStringLiteral("doc")).value(QStringLiteral("rev")).toString(), QStringLiteral("2-ffff"));
        EXPECT_EQ(localSide.attachment(QStringLiteral("doc"), QStringLiteral("a.txt")), c.stored);
        EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_get")).size(), c.bulkGets);
    }
}

TEST_F(ReplicationTest, PullsThroughOpenRevisionsFromAServerWithoutBulkGet)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    server.addFaults({QVariantMap{{QStringLiteral("path"), QStringLiteral("/_bulk_get$")}, {QStringLiteral("status"), 404},
                                  {QStringLiteral("times"), 100}}});
    RemoteSide remoteSide(server, remoteName);
    const QByteArray content("picture bytes");
    const QString first = remoteSide.put(QStringLiteral("doc/with slash"),
                                         {{QStringLiteral("_attachments"),
                                           QVariantMap{{QStringLiteral("a.bin"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                                                                           {QStringLiteral("data"), b64(content)}}}}}});
    remoteSide.insert(QStringLiteral("doc/with slash"), {QStringLiteral("2-ffff"), first}, {{QStringLiteral("branch"), 1}});
    const Outcome outcome = replicate(server, Direction::Pull);
    ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
    LocalSide localSide(*db);
    EXPECT_EQ(localSide.leaves(QStringLiteral("doc/with slash")), remoteSide.leaves(QStringLiteral("doc/with slash")));
    EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_get")).size(), 1); // asked once, then not again
}

namespace {

// A push against answers the server garbles: every case must fail the push with its code,
// change nothing in the store and leave the checkpoint where a sound server gets everything on
// the next push.
class PushAnswerTest : public ReplicationTest
{
protected:
    struct Case
    {
        const char* name;
        QString path;  // the request whose answer is replaced
        int status = 200;
        QString raw{}; // the answer's text; "%1" stands for the revision of "doc"
        int code = 400;
        std::optional<int> orCode{};
        bool cut = false;
    };

    void expectRefused(const QList<Case>& cases)
    {
        auto& server = peer(qvtest::PeerServer::FaultPeer);
        // One store for every case; each case pushes to a database, and so under a
        // checkpoint, of its own.
        LocalSide localSide(*db);
        const QString docRev = localSide.put(
            QStringLiteral("doc"),
            {{QStringLiteral("_attachments"),
              QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                                {QStringLiteral("data"), b64("attached")}}}}}});
        localSide.remove(QStringLiteral("gone"), localSide.put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}}));
        const qlonglong sequenceBefore = db->lastSequenceNumber();
        const QString firstRemote = remoteName;
        int index = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            remoteName = QStringLiteral("%1-%2").arg(firstRemote).arg(++index);
            server.reset();
            createRemote(server);
            QVariantMap fault{{QStringLiteral("path"), c.path}, {QStringLiteral("status"), c.status},
                              {QStringLiteral("raw"), QString(c.raw).replace(QStringLiteral("%1"), docRev)},
                              {QStringLiteral("cut"), c.cut}};
            if (c.path.startsWith(QLatin1String("/_local")))
                fault.insert(QStringLiteral("method"), QStringLiteral("PUT"));
            server.addFaults({fault});
            {
                qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
                const Outcome outcome = replicate(server, Direction::Push);
                EXPECT_TRUE(outcome.error.code() == c.code || outcome.error.code() == c.orCode)
                    << outcome.error.description().toStdString();
            }
            EXPECT_EQ(db->lastSequenceNumber(), sequenceBefore);

            server.reset();
            const Outcome again = replicate(server, Direction::Push);
            EXPECT_FALSE(again.error) << again.error.description().toStdString();
            RemoteSide remoteSide(server, remoteName);
            EXPECT_EQ(remoteSide.attachment(QStringLiteral("doc"), QStringLiteral("a.txt")), QByteArray("attached"));
            EXPECT_TRUE(remoteSide.winner(QStringLiteral("gone")).value(QStringLiteral("deleted")).toBool());
        }
    }
};

} // namespace

TEST_F(PushAnswerTest, UnreadableListsOfLackingRevisionsFailThePush)
{
    const QString revsDiff = QStringLiteral("/_revs_diff$");
    expectRefused({
        {"a list", revsDiff, 200, QStringLiteral("[]")},
        {"an empty answer", revsDiff, 200, QString()},
        {"an error object under a success status", revsDiff, 202,
         QStringLiteral(R"({"error":"unknown","reason":"busy"})")},
        {"null for a document", revsDiff, 200, QStringLiteral(R"({"doc":null})")},
        {"text instead of a list", revsDiff, 200, QStringLiteral(R"({"doc":{"missing":"%1"}})")},
        {"a document not offered", revsDiff, 200, QStringLiteral(R"({"Doc":{"missing":["%1"]}})")},
        {"a revision not offered", revsDiff, 200, QStringLiteral(R"({"doc":{"missing":["1-ffff"]}})")},
    });
}

TEST_F(PushAnswerTest, UnconfirmedWritesFailThePush)
{
    const QString bulkDocs = QStringLiteral("/_bulk_docs$");
    expectRefused({
        {"an empty answer", bulkDocs, 201, QString()},
        {"an object", bulkDocs, 201, QStringLiteral(R"({"ok":true})")},
        {"a success for a document not sent", bulkDocs, 201,
         QStringLiteral(R"([{"ok":true,"id":"other","rev":"1-abcd"}])")},
        {"some confirmed, others left out", bulkDocs, 201, QStringLiteral(R"([{"ok":true,"id":"doc","rev":"%1"}])")},
        {"neither success nor failure", bulkDocs, 201,
         QStringLiteral(R"([{"ok":false,"id":"doc"},{"ok":false,"id":"gone"}])")},
        {"refused", bulkDocs, 201, QStringLiteral(R"([{"id":"doc","error":"forbidden","reason":"read-only"}])"), 403},
        // Servers list the failures alone: a document left out of the list was written.
        {"refusal of another kind", bulkDocs, 201,
         QStringLiteral(R"([{"id":"doc","error":{"why":1}},{"id":"gone","error":{"why":1}}])"), 500},
        {"cut short", bulkDocs, 201, QStringLiteral(R"([{"id":"doc","ok")"), -1005, 400, true},
        {"checkpoint not kept", QStringLiteral("/_local/"), 500, QStringLiteral(R"({"error":"disk"})"), 500},
    });
}

TEST_F(ReplicationTest, PushFailsOnARevisionWhoseAttachmentIsGone)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    put(QStringLiteral("photo"),
        {{QStringLiteral("_attachments"),
          QVariantMap{{QStringLiteral("a.png"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("image/png")},
                                                            {QStringLiteral("data"), b64("pixels")}}}}}});
    ASSERT_TRUE(db->sql().exec("DELETE FROM blobs"));
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    const Outcome outcome = replicate(server, Direction::Push);
    EXPECT_EQ(outcome.error.code(), 404) << outcome.error.description().toStdString();
    EXPECT_TRUE(outcome.error.message().contains(QStringLiteral("photo")));
    EXPECT_TRUE(RemoteSide(server, remoteName).winner(QStringLiteral("photo")).isEmpty());
}

TEST_F(ReplicationTest, PushHalvesABatchTheServerFindsTooLarge)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    for (const int refusals : {1, 100}) {
        SCOPED_TRACE(refusals);
        SetUp();
        server.reset();
        createRemote(server);
        for (const QString& id : {QStringLiteral("doc-1"), QStringLiteral("doc-2"), QStringLiteral("doc-3")})
            put(id, {{QStringLiteral("v"), id}});
        server.addFaults({QVariantMap{{QStringLiteral("path"), QStringLiteral("/_bulk_docs$")},
                                      {QStringLiteral("status"), 413}, {QStringLiteral("times"), refusals},
                                      {QStringLiteral("body"), QVariantMap{{QStringLiteral("error"), QStringLiteral("too_large")}}}}});
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
        const Outcome outcome = replicate(server, Direction::Push);
        RemoteSide remoteSide(server, remoteName);
        if (refusals == 1) {
            // The whole batch, then its halves: one document, then two.
            ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
            EXPECT_EQ(outcome.written, 3);
            EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_docs")).size(), 3);
        } else {
            // Refused down to a single document, which the error names.
            EXPECT_EQ(outcome.error.code(), 413);
            EXPECT_EQ(outcome.error.userInfo().value(docstore::kFailingURLKey).toUrl().path(),
                      QStringLiteral("/%1/doc-1").arg(remoteName));
            server.reset();
            const Outcome again = replicate(server, Direction::Push);
            EXPECT_FALSE(again.error) << again.error.description().toStdString();
        }
        for (const QString& id : {QStringLiteral("doc-1"), QStringLiteral("doc-2"), QStringLiteral("doc-3")})
            EXPECT_EQ(remoteSide.body(id).value(QStringLiteral("v")).toString(), id);
    }
}

TEST_F(ReplicationTest, DocumentsTheServerRefusesHoldBackOnlyThemselves)
{
    // The server's validation refuses "secret" documents; everything else of every batch still
    // goes, and the push says which documents stayed and why, run after run, until they change.
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    ASSERT_EQ(server.request("PUT", QStringLiteral("/%1/_design/guard").arg(remoteName),
                             QVariantMap{{QStringLiteral("validate_doc_update"),
                                          QStringLiteral("function(doc) { if (doc.secret) throw({forbidden: 'no secrets'}); }")}}),
              201);
    const auto id = [](int i) { return QStringLiteral("doc-%1").arg(i, 2, 10, QLatin1Char('0')); };
    const QSet<int> refused{3, 8};
    for (int i = 0; i < 12; ++i)
        put(id(i), refused.contains(i) ? QVariantMap{{QStringLiteral("secret"), true}} : QVariantMap{{QStringLiteral("i"), i}});
    Replicator::Options options;
    options.batchSize = 5;
    RemoteSide remoteSide(server, remoteName);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
        const Outcome outcome = replicate(server, Direction::Push, options);
        EXPECT_EQ(outcome.error.code(), 403) << outcome.error.description().toStdString();
        EXPECT_EQ(outcome.written, run == 0 ? 10 : 0);
        EXPECT_TRUE(outcome.error.message().contains(QStringLiteral("no secrets")));
        EXPECT_EQ(outcome.error.userInfo().value(docstore::kRefusedDocumentsKey).toStringList(),
                  (QStringList{id(3), id(8)}));
        EXPECT_EQ(outcome.error.userInfo().value(docstore::kFailingURLKey).toUrl().path(),
                  QStringLiteral("/%1/%2").arg(remoteName, id(3)));
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(remoteSide.winner(id(i)).isEmpty(), refused.contains(i)) << i;
    }
    // A continuous push goes on, idle but saying what it could not push.
    {
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped")); // still refused when stopped
        options.continuous = true;
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                              Direction::Push, options);
        replicator.start();
        ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Idle; }));
        EXPECT_EQ(replicator.lastError().code(), 403);
        EXPECT_EQ(replicator.lastError().userInfo().value(docstore::kRefusedDocumentsKey).toStringList(),
                  (QStringList{id(3), id(8)}));
        replicator.stop();
        options.continuous = false;
    }
    // Changed so that the server takes them, the two left are pushed and the push succeeds.
    for (const int i : refused) {
        const QString rev = LocalSide(*db).winner(id(i)).value(QStringLiteral("rev")).toString();
        put(id(i), {{QStringLiteral("_rev"), rev}, {QStringLiteral("i"), i}});
    }
    const Outcome mended = replicate(server, Direction::Push, options);
    ASSERT_FALSE(mended.error) << mended.error.description().toStdString();
    EXPECT_EQ(mended.written, 2);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(remoteSide.body(id(i)).value(QStringLiteral("i")).toInt(), i);
}

TEST_F(ReplicationTest, AnAnswerTrickledPastTheRequestsDeadlineFailsAndCancelStillWorks)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    for (const Direction direction : {Direction::Push, Direction::Pull}) {
        SCOPED_TRACE(direction == Direction::Push ? "push" : "pull");
        SetUp();
        server.reset();
        createRemote(server);
        LocalSide localSide(*db);
        RemoteSide remoteSide(server, remoteName);
        Side& source = direction == Direction::Push ? static_cast<Side&>(localSide) : remoteSide;
        source.put(QStringLiteral("doc"), {{QStringLiteral("v"), 1}});
        const QString path = direction == Direction::Push ? QStringLiteral("/_bulk_docs$") : QStringLiteral("/_bulk_get$");
        const QVariantMap trickle{{QStringLiteral("path"), path}, {QStringLiteral("trickle"), 20}};
        // A byte every 20 ms keeps clear of the pause between bytes, not of the deadline.
        server.addFaults({trickle});
        Replicator::Options options;
        options.requestDeadline = std::chrono::milliseconds(300);
        {
            qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
            const Outcome outcome = replicate(server, direction, options);
            EXPECT_EQ(outcome.error.domain(), docstore::kNetworkErrorDomain);
            EXPECT_EQ(outcome.error.code(), -1001) << outcome.error.description().toStdString();
            EXPECT_TRUE(outcome.error.message().contains(QStringLiteral("timed out")));
        }

        // With the default deadline the run is still waiting when stopped.
        server.reset();
        server.addFaults({trickle});
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName), direction, {});
        replicator.start();
        ASSERT_TRUE(qvtest::waitUntil([&] { return server.log().filter(QRegularExpression(path)).size() == 1; }));
        replicator.stop();
        EXPECT_FALSE(replicator.isRunning());
        EXPECT_FALSE(replicator.lastError()) << replicator.lastError().description().toStdString();

        // Nothing was checkpointed past the document: a sound server gets it.
        server.reset();
        const Outcome again = replicate(server, direction);
        ASSERT_FALSE(again.error) << again.error.description().toStdString();
        EXPECT_EQ(again.written, 1);
    }
}

TEST_F(ReplicationTest, ACheckpointRefusedInOneRunIsKeptAgainTheNext)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    struct Case
    {
        const char* name;
        QString method; // of the checkpoint request the server refuses
        int status;
    };
    const Case cases[] = {
        {"write forbidden", QStringLiteral("PUT"), 403},
        {"write unauthorised", QStringLiteral("PUT"), 401},
        {"read forbidden", QStringLiteral("GET"), 403},
        {"read unauthorised", QStringLiteral("GET"), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server.reset();
        createRemote(server);
        put(QStringLiteral("first"), {{QStringLiteral("v"), 1}});
        server.addFaults({QVariantMap{{QStringLiteral("method"), c.method}, {QStringLiteral("path"), QStringLiteral("/_local/")},
                                      {QStringLiteral("status"), c.status}}});
        const Outcome refused = replicate(server, Direction::Push);
        ASSERT_FALSE(refused.error) << refused.error.description().toStdString();
        EXPECT_EQ(refused.written, 1);

        // The next run asks the server again, which now keeps the checkpoint.
        put(QStringLiteral("second"), {{QStringLiteral("v"), 2}});
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                              Direction::Push, {});
        replicator.start();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !replicator.isRunning() && replicator.status() == Replicator::Status::Stopped; }));
        ASSERT_FALSE(replicator.lastError()) << replicator.lastError().description().toStdString();
        EXPECT_EQ(replicator.writtenCount(), 1);
        QVariant checkpoint;
        EXPECT_EQ(server.request("GET", QStringLiteral("/%1/_local/%2").arg(remoteName, replicator.replicationID()), {}, &checkpoint), 200);
        EXPECT_EQ(checkpoint.toMap().value(QStringLiteral("lastSequence")).toLongLong(), db->lastSequenceNumber());

        // From there on both sides agree: nothing is offered again.
        server.reset();
        const Outcome third = replicate(server, Direction::Push);
        ASSERT_FALSE(third.error) << third.error.description().toStdString();
        EXPECT_TRUE(server.log().filter(QStringLiteral("_revs_diff")).isEmpty());
    }
}

TEST_F(ReplicationTest, APullCheckpointPastTheSourcesLastChangeStartsOver)
{
    // A server that keeps no checkpoints leaves only ours; its database made afresh numbers its
    // changes from the start again, below that checkpoint.
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    server.addFaults({QVariantMap{{QStringLiteral("method"), QStringLiteral("PUT")}, {QStringLiteral("path"), QStringLiteral("/_local/")},
                                  {QStringLiteral("status"), 403}, {QStringLiteral("times"), 100}}});
    RemoteSide remoteSide(server, remoteName);
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        remoteSide.put(id, {{QStringLiteral("v"), 1}});
    const Outcome first = replicate(server, Direction::Pull);
    ASSERT_FALSE(first.error) << first.error.description().toStdString();
    EXPECT_EQ(first.written, 3);

    ASSERT_EQ(server.request("DELETE", QLatin1Char('/') + remoteName), 200);
    createRemote(server);
    remoteSide.put(QStringLiteral("new"), {{QStringLiteral("v"), 2}});
    const Outcome second = replicate(server, Direction::Pull);
    ASSERT_FALSE(second.error) << second.error.description().toStdString();
    EXPECT_EQ(second.written, 1);
    EXPECT_TRUE(db->existingDocument(QStringLiteral("new")));
}

TEST_F(ReplicationTest, APurgeKeepsDeletionsUntilThePushHasCarriedThem)
{
    // Purged before it was pushed, a deletion never reaches the server, and the next pull brings
    // the document back.
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    LocalSide localSide(*db);
    localSide.put(QStringLiteral("kept"), {{QStringLiteral("v"), 1}});
    const QString goneRev = localSide.put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}});
    const Outcome first = replicate(server, Direction::Push);
    ASSERT_FALSE(first.error) << first.error.description().toStdString();
    localSide.remove(QStringLiteral("gone"), goneRev);
    localSide.remove(QStringLiteral("never pushed"), localSide.put(QStringLiteral("never pushed"), {{QStringLiteral("v"), 1}}));

    QVError error;
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 0) << error.description().toStdString();
    EXPECT_TRUE(localSide.winner(QStringLiteral("gone")).value(QStringLiteral("deleted")).toBool());

    const Outcome second = replicate(server, Direction::Push);
    ASSERT_FALSE(second.error) << second.error.description().toStdString();
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 2) << error.description().toStdString();
    EXPECT_TRUE(localSide.winner(QStringLiteral("gone")).isEmpty());

    const Outcome pulled = replicate(server, Direction::Pull);
    ASSERT_FALSE(pulled.error) << pulled.error.description().toStdString();
    const QVariantMap gone = localSide.winner(QStringLiteral("gone"));
    EXPECT_TRUE(gone.isEmpty() || gone.value(QStringLiteral("deleted")).toBool()) << "deleted, not back";
    EXPECT_EQ(localSide.winner(QStringLiteral("kept")).value(QStringLiteral("deleted")), QVariant(false));
}

TEST_F(ReplicationTest, AForgottenPushTargetNoLongerHoldsBackThePurge)
{
    // A push target no longer used would keep its mark of what it has for good, and with it
    // every later deletion from the purge.
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    createRemote(server);
    LocalSide localSide(*db);
    const QString rev = localSide.put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}});
    ASSERT_FALSE(replicate(server, Direction::Push).error);
    localSide.remove(QStringLiteral("gone"), rev);
    QVError error;
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 0) << error.description().toStdString();

    Replicator removed(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                       Direction::Push, {});
    ASSERT_TRUE(removed.forgetCheckpoint(&error)) << error.description().toStdString();
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 1) << error.description().toStdString();
    EXPECT_TRUE(localSide.winner(QStringLiteral("gone")).isEmpty());
    // Forgetting what is not there is no failure.
    EXPECT_TRUE(removed.forgetCheckpoint(&error)) << error.description().toStdString();
}

TEST_F(ReplicationTest, APushSendsLargeAttachmentsInRequestsOfBoundedSize)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    LocalSide localSide(*db);
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        QByteArray content(40 * 1024, char('a' + i));
        contents.append(content);
        localSide.put(QStringLiteral("photo-%1").arg(i),
                      {{QStringLiteral("_attachments"),
                        QVariantMap{{QStringLiteral("big.bin"),
                                     QVariantMap{{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                                 {QStringLiteral("data"), b64(content)}}}}}});
    }
    Replicator::Options options;
    options.maxBatchBytes = 80 * 1024; // one of these documents (about 55 KB in Base64) fits, two do not
    const Outcome outcome = replicate(server, Direction::Push, options);
    ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
    EXPECT_EQ(outcome.written, 6);
    // One batch of revisions, sent one document a request.
    EXPECT_EQ(server.log().filter(QStringLiteral("_revs_diff")).size(), 1);
    EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_docs")).size(), 6);
    RemoteSide remoteSide(server, remoteName);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(remoteSide.attachment(QStringLiteral("photo-%1").arg(i), QStringLiteral("big.bin")), contents.at(i));
}

// Run as a process of its own by KilledMidRunAndResumedLosesNothing (skipped otherwise): one
// replication of the store in QV_KILL_FOLDER with the server at QV_KILL_URL, in the direction
// QV_KILL_WORKER names, until it ends or the process is killed.
TEST(ReplicationKillWorker, ReplicatesUntilKilled)
{
    const QString job = qEnvironmentVariable("QV_KILL_WORKER");
    if (job.isEmpty())
        GTEST_SKIP() << "run by KilledMidRunAndResumedLosesNothing";
    docstore::Manager manager(qEnvironmentVariable("QV_KILL_FOLDER"));
    Replicator::Options options;
    options.batchSize = 10;
    Replicator replicator(manager, QStringLiteral("db-test"), {}, QUrl(qEnvironmentVariable("QV_KILL_URL")),
                          job == QLatin1String("push") ? Direction::Push : Direction::Pull, options);
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    replicator.start();
    std::printf("started\n");
    std::fflush(stdout);
    EXPECT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Stopped; }, 120000));
    std::printf("finished\n");
    std::fflush(stdout);
}

// 20 replications, pushes and pulls in turn, killed (SIGKILL) at a random moment, then resumed:
// afterwards both sides hold the same leaves of every document and the same attachments, and
// the killed side's store opens (its integrity is checked on opening).
TEST_F(ReplicationTest, KilledMidRunAndResumedLosesNothing)
{
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    constexpr int kTrials = 20;
    constexpr int kDocuments = 150;
    int killedMidRun = 0;
    QRandomGenerator random(20261215);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        SetUp();
        createRemote(server);
        const bool push = trial % 2 == 0;
        LocalSide localSide(*db);
        RemoteSide remoteSide(server, remoteName);
        Side& source = push ? static_cast<Side&>(localSide) : remoteSide;
        if (push) {
            for (int i = 0; i < kDocuments; ++i) {
                QVariantMap props{{QStringLiteral("n"), i}};
                if (i % 25 == 0)
                    props.insert(QStringLiteral("_attachments"),
                                 QVariantMap{{QStringLiteral("a.bin"),
                                              QVariantMap{{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                                          {QStringLiteral("data"), b64(QByteArray(30000, char('a' + i % 26)))}}}});
                const QString rev = source.put(QStringLiteral("doc-%1").arg(i), props);
                if (i % 10 == 3)
                    source.put(QStringLiteral("doc-%1").arg(i), {{QStringLiteral("n"), -i}}, rev);
                else if (i % 10 == 7)
                    source.remove(QStringLiteral("doc-%1").arg(i), rev);
            }
        } else {
            QVariantList docs;
            for (int i = 0; i < kDocuments; ++i) {
                QVariantMap doc{{QStringLiteral("_id"), QStringLiteral("doc-%1").arg(i)}, {QStringLiteral("n"), i}};
                if (i % 25 == 0)
                    doc.insert(QStringLiteral("_attachments"),
                               QVariantMap{{QStringLiteral("a.bin"),
                                            QVariantMap{{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                                        {QStringLiteral("data"), b64(QByteArray(30000, char('a' + i % 26)))}}}});
                docs.append(doc);
            }
            ASSERT_EQ(server.request("POST", QLatin1Char('/') + remoteName + QStringLiteral("/_bulk_docs"),
                                     QVariantMap{{QStringLiteral("docs"), docs}}),
                      201);
            remoteSide.remove(QStringLiteral("doc-7"), remoteSide.winner(QStringLiteral("doc-7")).value(QStringLiteral("rev")).toString());
        }
        // The store is the worker's while it runs.
        db.reset();
        manager->close();

        QProcess worker;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_KILL_WORKER"), push ? QStringLiteral("push") : QStringLiteral("pull"));
        environment.insert(QStringLiteral("QV_KILL_FOLDER"), temp->packagePath());
        environment.insert(QStringLiteral("QV_KILL_URL"), server.url(QLatin1Char('/') + remoteName).toString());
        worker.setProcessEnvironment(environment);
        worker.setProcessChannelMode(QProcess::MergedChannels);
        worker.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=ReplicationKillWorker.*")});
        ASSERT_TRUE(worker.waitForStarted(10000));
        QByteArray output;
        ASSERT_TRUE(qvtest::waitUntil([&] {
            output += worker.readAll();
            return output.contains("started\n") || worker.state() == QProcess::NotRunning;
        }, 30000)) << output.constData();
        QThread::msleep(random.bounded(20, 600));
        output += worker.readAll();
        if (!output.contains("finished\n"))
            ++killedMidRun;
        ::kill(pid_t(worker.processId()), SIGKILL);
        worker.waitForFinished(10000);

        // Resumed in this process: both sides then agree, and the killed store opens.
        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        LocalSide resumedLocal(*db);
        const Outcome resumed = replicate(server, push ? Direction::Push : Direction::Pull);
        ASSERT_FALSE(resumed.error) << resumed.error.description().toStdString();
        QVariant changes;
        ASSERT_EQ(server.request("GET", QLatin1Char('/') + remoteName + QStringLiteral("/_changes?style=all_docs"), {},
                                 &changes),
                  200);
        int compared = 0;
        for (const QVariant& entry : changes.toMap().value(QStringLiteral("results")).toList()) {
            const QVariantMap change = entry.toMap();
            const QString id = change.value(QStringLiteral("id")).toString();
            QStringList remoteLeaves;
            for (const QVariant& rev : change.value(QStringLiteral("changes")).toList())
                remoteLeaves.append(rev.toMap().value(QStringLiteral("rev")).toString());
            remoteLeaves.sort();
            EXPECT_EQ(resumedLocal.leaves(id), remoteLeaves) << id.toStdString();
            EXPECT_EQ(resumedLocal.winner(id), remoteSide.winner(id)) << id.toStdString();
            ++compared;
        }
        EXPECT_EQ(compared, kDocuments);
        EXPECT_EQ(db->allDocuments(true).size(), kDocuments);
        for (int i = 0; i < kDocuments; i += 25)
            EXPECT_EQ(resumedLocal.attachment(QStringLiteral("doc-%1").arg(i), QStringLiteral("a.bin")),
                      remoteSide.attachment(QStringLiteral("doc-%1").arg(i), QStringLiteral("a.bin")));
    }
    std::printf("[ figures  ] %d kill -9 trials (pushes and pulls in turn), %d killed before their run "
                "ended; every resumed sync left both sides equal\n",
                kTrials, killedMidRun);
    EXPECT_GT(killedMidRun, kTrials / 2) << "the kills should mostly land during a run";
}
