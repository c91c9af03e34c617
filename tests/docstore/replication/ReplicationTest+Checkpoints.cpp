// Checkpoints kept, refused and outrun, and what they hold back from a purge.
#include "ReplicationFixture.h"

// Three pushes per case: one with its checkpoint request refused, one that must store the
// checkpoint, and one that must find nothing to do.
TEST_F(ReplicationTest, ACheckpointRefusedInOneRunIsKeptAgainTheNext)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    struct Case
    {
        const char* name;
        QString method; // of the checkpoint request the server refuses
        int status;
    };
    // A refused PUT loses the checkpoint after the documents have gone over; a refused GET hides
    // where the last run ended. Neither may turn into an error of the run.
    const Case cases[] = {
        {"write forbidden", QStringLiteral("PUT"), 403},
        {"write unauthorised", QStringLiteral("PUT"), 401},
        {"read forbidden", QStringLiteral("GET"), 403},
        {"read unauthorised", QStringLiteral("GET"), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own store and remote name, or the checkpoints of the case before
        // would count.
        SetUp();
        server.reset();
        createRemote(server);
        put(QStringLiteral("first"), {{QStringLiteral("v"), 1}});
        // No "times" is given, as the refusal has to be used up in the first run: the second
        // expects its checkpoint to be kept.
        server.addFaults({QVariantMap{{QStringLiteral("method"), c.method}, {QStringLiteral("path"), QStringLiteral("/_local/")},
                                      {QStringLiteral("status"), c.status}}});
        const Outcome refused = replicate(server, Direction::Push);
        ASSERT_FALSE(refused.error) << refused.error.description().toStdString();
        // The document arrives although the checkpoint was refused.
        EXPECT_EQ(refused.written, 1);

        // The next run asks the server again, which now keeps the checkpoint.
        put(QStringLiteral("second"), {{QStringLiteral("v"), 2}});
        // Built here instead of through replicate(), because its replicationID is needed below to
        // find the checkpoint on the server.
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                              Direction::Push, {});
        replicator.start();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !replicator.isRunning() && replicator.status() == Replicator::Status::Stopped; }));
        ASSERT_FALSE(replicator.lastError()) << replicator.lastError().description().toStdString();
        // Only "second" counts: the server already has "first", whether or not it is offered
        // again.
        EXPECT_EQ(replicator.writtenCount(), 1);
        QVariant checkpoint;
        EXPECT_EQ(server.request("GET", QStringLiteral("/%1/_local/%2").arg(remoteName, replicator.replicationID()), {}, &checkpoint), 200);
        // The stored checkpoint has to reach the newest local change, or the third run would still
        // have something to offer.
        EXPECT_EQ(checkpoint.toMap().value(QStringLiteral("lastSequence")).toLongLong(), db->lastSequenceNumber());

        // From there on both sides agree: nothing is offered again.
        server.reset();
        // The log was reset just before, so the check below sees this run alone. A push asks
        // _revs_diff which revisions the target lacks, so no such request means no revision was
        // offered.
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
    // The high "times" makes the refusal last through both pulls.
    server.addFaults({QVariantMap{{QStringLiteral("method"), QStringLiteral("PUT")}, {QStringLiteral("path"), QStringLiteral("/_local/")},
                                  {QStringLiteral("status"), 403}, {QStringLiteral("times"), 100}}});
    RemoteSide remoteSide(server, remoteName);
    // Three changes take the checkpoint past the single change the new database will have. Asking
    // only for changes after the third would then miss "new".
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        remoteSide.put(id, {{QStringLiteral("v"), 1}});
    const Outcome first = replicate(server, Direction::Pull);
    ASSERT_FALSE(first.error) << first.error.description().toStdString();
    EXPECT_EQ(first.written, 3);

    // Recreated under the same name, so the second pull has the same source address and meets the
    // checkpoint of the first.
    ASSERT_EQ(server.request("DELETE", QLatin1Char('/') + remoteName), 200);
    createRemote(server);
    remoteSide.put(QStringLiteral("new"), {{QStringLiteral("v"), 2}});
    const Outcome second = replicate(server, Direction::Pull);
    ASSERT_FALSE(second.error) << second.error.description().toStdString();
    // Starting over finds just "new"; the three earlier documents are no longer on the server.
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
    // This push records how far the server has been brought, so the deletions that follow lie
    // beyond that mark.
    const Outcome first = replicate(server, Direction::Push);
    ASSERT_FALSE(first.error) << first.error.description().toStdString();
    localSide.remove(QStringLiteral("gone"), goneRev);
    // The inner put runs first and supplies the revision to delete. The server has seen neither
    // this document nor its deletion yet.
    localSide.remove(QStringLiteral("never pushed"), localSide.put(QStringLiteral("never pushed"), {{QStringLiteral("v"), 1}}));

    QVError error;
    // Both deletions are newer than the last push, so neither may go.
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 0) << error.description().toStdString();
    EXPECT_TRUE(localSide.winner(QStringLiteral("gone")).value(QStringLiteral("deleted")).toBool());

    const Outcome second = replicate(server, Direction::Push);
    ASSERT_FALSE(second.error) << second.error.description().toStdString();
    // The push has now carried both deletions, "gone" and "never pushed", so both are purged.
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 2) << error.description().toStdString();
    EXPECT_TRUE(localSide.winner(QStringLiteral("gone")).isEmpty());

    const Outcome pulled = replicate(server, Direction::Pull);
    ASSERT_FALSE(pulled.error) << pulled.error.description().toStdString();
    const QVariantMap gone = localSide.winner(QStringLiteral("gone"));
    // The pull may bring the deletion back as a deleted revision or leave it out; only a live
    // document would be wrong.
    EXPECT_TRUE(gone.isEmpty() || gone.value(QStringLiteral("deleted")).toBool()) << "deleted, not back";
    // Compared with an explicit false, because a missing document gives an invalid value, which
    // toBool() would also turn into false.
    EXPECT_EQ(localSide.winner(QStringLiteral("kept")).value(QStringLiteral("deleted")), QVariant(false));
}

TEST_F(ReplicationTest, AForgottenPushTargetNoLongerHoldsBackThePurge)
{
    // A push target no longer used would keep its mark of what it has for good, and with it
    // every later deletion from the purge.
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    // The fixture's new remote name is enough to start from an empty database here.
    createRemote(server);
    LocalSide localSide(*db);
    const QString rev = localSide.put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}});
    ASSERT_FALSE(replicate(server, Direction::Push).error);
    localSide.remove(QStringLiteral("gone"), rev);
    QVError error;
    // The deletion came after the push, so the target's mark still holds it back.
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 0) << error.description().toStdString();

    // Not started: the same database, address and direction as the push above are what lead it to
    // that push's checkpoint.
    Replicator removed(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                       Direction::Push, {});
    ASSERT_TRUE(removed.forgetCheckpoint(&error)) << error.description().toStdString();
    // With the mark gone no push target holds the deletion back, although it was not carried to
    // the server.
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 1) << error.description().toStdString();
    EXPECT_TRUE(localSide.winner(QStringLiteral("gone")).isEmpty());
    // Forgetting what is not there is no failure.
    EXPECT_TRUE(removed.forgetCheckpoint(&error)) << error.description().toStdString();
}
