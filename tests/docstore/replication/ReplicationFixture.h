/*
 * Tests write documents through a local or a remote implementation of one interface, run a push or
 * pull to its end, and read both ends back through that interface. The local side calls the
 * database and its revision store directly; the remote side speaks HTTP to a peer server. Both
 * keep references, so the database and the server must outlive them. SetUp picks a remote name
 * without creating the database: createRemote does that, and comes before anything is written
 * there. Servers sit in a function-level static and outlast single tests, which is why each SetUp
 * takes a new name.
 */
#pragma once

// The fixture of the replication tests: a fresh store, a database of its own on the shared
// servers (tests/peers), and either side of a replication written and read the same way.

#include "PeerServer.h"
#include "StoreFixture.h"

#include "docstore/RevisionStore.h"
#include "docstore/replication/Replicator.h"

using docstore::Replicator;
using Direction = docstore::Replicator::Direction;

// Base64 text is plain ASCII, so the Latin-1 conversion loses nothing. RemoteSide::attachment
// undoes the same encoding.
inline QString b64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

// One side of a replication, written and read the same way whichever it is.
struct Side
{
    // ReplicationDirectionTest deletes its sides through this base, so the destructor has to be
    // virtual for RemoteSide's string to be released.
    virtual ~Side() = default;
    // Returns the new revision ID, to hand on as the parent of the next update or to remove(). An
    // empty parent leaves "_rev" out, which is how a document is created. A failed write is
    // recorded as a non-fatal failure, so the test runs on.
    virtual QString put(const QString& id, QVariantMap props, const QString& parent = {}) = 0;
    virtual QString remove(const QString& id, const QString& rev) = 0;
    // A revision with its history (newest first), as another replica made it.
    virtual void insert(const QString& id, const QStringList& history, const QVariantMap& props) = 0;
    // Takes the bare ID: the remote side puts "_local/" in front itself.
    virtual void putLocal(const QString& id) = 0;
    virtual bool hasLocal(const QString& id) = 0;
    // Winner "rev" and "deleted", empty when unknown.
    virtual QVariantMap winner(const QString& id) = 0;
    // Sorted as text, so the lists of two sides compare equal whatever order each store answers
    // in. "10-a" comes before "2-a", so the order says nothing about which revision wins.
    virtual QStringList leaves(const QString& id) = 0;
    virtual QVariantMap body(const QString& id) = 0;
    // Empty bytes also stand for an attachment that is not there.
    virtual QByteArray attachment(const QString& id, const QString& name) = 0;
    // The current revision's attachments as stubs, to keep them in an update.
    virtual QVariantMap stubs(const QString& id) = 0;
};

struct LocalSide : Side
{
    // Bound to one database object. After another SetUp() has replaced the fixture's database, a
    // new LocalSide is needed.
    explicit LocalSide(docstore::Database& db) : db(db) {}
    QString put(const QString& id, QVariantMap props, const QString& parent = {}) override
    {
        // The map was passed by value, so adding the parent here leaves the caller's properties
        // unchanged.
        if (!parent.isEmpty())
            props.insert(QStringLiteral("_rev"), parent);
        QVError error;
        auto rev = db.document(id)->putProperties(props, &error);
        // EXPECT, because the ASSERT macros return without a value and do not compile in a
        // function that returns one. The run therefore goes on after a failure, and the next line
        // has to check for null.
        EXPECT_TRUE(rev) << error.description().toStdString();
        return rev ? rev->revisionID() : QString();
    }
    QString remove(const QString& id, const QString& rev) override
    {
        return put(id, {{QStringLiteral("_deleted"), true}}, rev);
    }
    void insert(const QString& id, const QStringList& history, const QVariantMap& props) override
    {
        // The history must not be empty: its first entry becomes the document's own revision, and
        // the whole list goes along so that the ancestors are known too.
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
        // Asked of the revision store so that a deleted winner is still reported, with "deleted"
        // true. A purged document has no row and gives an empty map.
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
        // Without a winning revision there is no sequence to read, so 0 is used instead of
        // dereferencing an empty row.
        for (const auto& a : db.store().attachments(row ? row->sequence : 0))
            if (a.name == name)
                return db.store().blob(a.digest).value_or(QByteArray());
        return {};
    }
    QVariantMap stubs(const QString& id) override
    {
        QVariantMap stubs;
        // Needs a document that has a current revision, as the result is dereferenced unchecked.
        // Each entry holds only the stub mark, with no data.
        for (const QString& name : db.document(id)->currentRevision()->attachmentNames())
            stubs.insert(name, QVariantMap{{QStringLiteral("stub"), true}});
        return stubs;
    }
    docstore::Database& db;
};

struct RemoteSide : Side
{
    // The name is copied, so this side stays with its database even when SetUp() gives the fixture
    // another remote name.
    RemoteSide(qvtest::PeerServer& peer, QString db) : peer(peer), db(std::move(db)) {}
    QString path(const QString& id) const
    {
        // The slash after "_local" has to remain a path separator, so such IDs go in as they are
        // and must already be fit for a URL. Other IDs are encoded whole: "a/b" becomes "a%2Fb",
        // one path segment.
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
        // The wire format splits revision IDs: the history 3-c, 2-b, 1-a becomes start 3 and ids
        // c, b, a. The older generations are implied by counting down from start, so the history
        // must not skip one.
        QVariantList ids;
        for (const QString& rev : history)
            ids.append(rev.section(QLatin1Char('-'), 1));
        p.insert(QStringLiteral("_revisions"),
                 QVariantMap{{QStringLiteral("start"), history.first().section(QLatin1Char('-'), 0, 0).toInt()},
                             {QStringLiteral("ids"), ids}});
        // With new_edits false the server stores the revision under the given ID, even beside a
        // conflicting one, where a plain PUT would make a new revision and refuse a stale parent.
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
        // A plain GET answers 404 for a deleted document, while _all_docs with keys still gives a
        // row with its revision and deleted flag. An unknown ID gives a row without a value, hence
        // the empty map below.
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
        // The answer is an array with one entry per leaf, deleted leaves included, each document
        // under "ok".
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
        // keys() returns a list of its own, so removing entries does not disturb the loop.
        // Dropping "_id", "_rev" and the like leaves what can be compared with LocalSide::body.
        for (const QString& key : map.keys())
            if (key.startsWith(QLatin1Char('_')))
                map.remove(key);
        return map;
    }
    QByteArray attachment(const QString& id, const QString& name) override
    {
        QVariant answer;
        // Without attachments=true the server would send stubs, which have no "data".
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
        // A plain GET describes attachments as stubs, which can go back in an update unchanged.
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
        // Released from the inside out: the database, then its manager, and only then the
        // directory their files are in. On the first call both pointers are still null.
        db.reset();
        if (manager)
            manager->close();
        manager.reset();
        temp = std::make_unique<qvtest::TempDir>();
        manager = std::make_unique<docstore::Manager>(temp->packagePath());
        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        // Static, so it counts on across tests and repeated calls: remote-1, remote-2 and so on.
        static int counter = 0;
        remoteName = QStringLiteral("remote-%1").arg(++counter);
    }

    void TearDown() override
    {
        db.reset();
        if (manager)
            manager->close();
    }

    // Passes no "_rev", so it suits new documents; updates go through LocalSide::put with a
    // parent.
    void put(const QString& id, const QVariantMap& props)
    {
        QVError error;
        EXPECT_TRUE(db->document(id)->putProperties(props, &error)) << error.description().toStdString();
    }

    // Members are destroyed in reverse order, so the directory outlives the manager and the
    // database.
    std::unique_ptr<qvtest::TempDir> temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;

    // Starts the shared server of `kind` once per program; a missing server fails the test.
    qvtest::PeerServer& peer(qvtest::PeerServer::Kind kind)
    {
        // Indexed by the kind itself, so a further kind needs a larger array.
        static std::unique_ptr<qvtest::PeerServer> servers[2];
        auto& server = servers[kind];
        if (!server) {
            server = std::make_unique<qvtest::PeerServer>();
            QString why;
            if (!server->start(kind, &why)) {
                // The emptied slot makes the next call try again. The caller still gets a
                // reference, to a server that was not started.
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
        // A failed ASSERT leaves only this helper; the calling test continues.
        ASSERT_EQ(server.request("PUT", QLatin1Char('/') + remoteName), 201);
    }

    struct Outcome
    {
        QVError error;
        qint64 written = 0;
    };

    Outcome replicate(qvtest::PeerServer& server, Direction direction, Replicator::Options options = {})
    {
        // A new replicator for each call, so what one run knows of an earlier one comes from
        // stored checkpoints.
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                              direction, options);
        replicator.start();
        // Waits for the run to stop by itself, so the options must describe one that ends.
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
        // The base goes first, since both sides are built from the database and remote name it
        // sets.
        ReplicationTest::SetUp();
        local = std::make_unique<LocalSide>(*db);
        remote = std::make_unique<RemoteSide>(peer(qvtest::PeerServer::PouchDBServer), remoteName);
        const bool push = GetParam() == Direction::Push;
        // Tests written against source and target run unchanged for either direction. Both point
        // into the owners below, so another SetUp() invalidates copies of them.
        source = push ? local.get() : remote.get();
        target = push ? remote.get() : local.get();
    }

    std::unique_ptr<Side> local, remote;
    Side* source = nullptr;
    Side* target = nullptr;
};
