// The replicator against a real CouchDB-protocol server (pouchdb-server in memory) and against
// express-pouchdb behind a middleware that fails or rewrites chosen requests (tests/peers).
#include "ReplicationFixture.h"

#include "docstore/replication/RemoteDatabase.h"
#include "foundation/Scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <csignal>
#include <cstdio>

// Runs the replicator end to end and checks that both sides agree afterwards, also when a run is
// cut off. The direction tests write through `source` and read through `target`, so one body
// covers push and pull. The interruption tests break a run by a restart, an error, a deadline, a
// stop or a kill, then replicate again: the count of revisions written shows whether the second
// run went on from the checkpoint. The last two tests belong together: one starts this same
// program as a child process, which runs the other.
TEST_P(ReplicationDirectionTest, CopiesNewUpdatedDeletedDocumentsAndAttachmentsOnce)
{
    auto& server = peer(qvtest::PeerServer::PouchDBServer);
    createRemote(server);
    source->put(QStringLiteral("new"), {{QStringLiteral("n"), 1}});
    const QString b1 = source->put(QStringLiteral("updated"), {{QStringLiteral("v"), 1}});
    source->put(QStringLiteral("updated"), {{QStringLiteral("v"), 2}}, b1);
    const QString c1 = source->put(QStringLiteral("deleted"), {{QStringLiteral("v"), 1}});
    source->remove(QStringLiteral("deleted"), c1);
    // The different ending makes a copy that was cut short or put together wrongly compare
    // unequal.
    const QByteArray content = QByteArray(20000, 'x') + "end";
    source->put(QStringLiteral("photo"),
                {{QStringLiteral("_attachments"),
                  QVariantMap{{QStringLiteral("image.png"),
                               QVariantMap{{QStringLiteral("content_type"), QStringLiteral("image/png")},
                                           {QStringLiteral("data"), b64(content)}}}}}});
    // Local documents belong to one database and are not replicated, so this one must not show up
    // on the other side or in the count.
    source->putLocal(QStringLiteral("home-only"));

    const Outcome first = replicate(server, GetParam());
    ASSERT_FALSE(first.error) << first.error.description().toStdString();
    // Six revisions were made, but four are written: one for each document. The replaced first
    // revisions of "updated" and "deleted" travel as history of the newer ones and not as
    // documents.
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
    // Nothing changed in between, so the second run must find everything already there.
    EXPECT_EQ(second.written, 0);

    // An update of a document with an attachment carries the attachment along.
    const QString photoRev = source->winner(QStringLiteral("photo")).value(QStringLiteral("rev")).toString();
    // The stubs stand for the content already stored. Leaving "_attachments" out would make this
    // an update that drops the attachment.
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
    // All revisions grow from the same root. The target has the branch 2-bbbb; the source has
    // 2-cccc, and 3-dddd on top of 2-eeee. Lists of revisions run from the newest to the oldest.
    target->insert(QStringLiteral("x"), {QStringLiteral("2-bbbb"), root}, {{QStringLiteral("side"), QStringLiteral("target")}});
    source->insert(QStringLiteral("x"), {QStringLiteral("2-cccc"), root}, {{QStringLiteral("side"), QStringLiteral("source")}});
    source->insert(QStringLiteral("x"), {QStringLiteral("3-dddd"), QStringLiteral("2-eeee"), root}, {{QStringLiteral("side"), QStringLiteral("deep")}});

    const Outcome outcome = replicate(server, GetParam());
    ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
    // 2-eeee is missing because it has a child and so is no leaf. The target's own 2-bbbb stays:
    // replication adds branches and does not replace any.
    EXPECT_EQ(target->leaves(QStringLiteral("x")),
              (QStringList{QStringLiteral("2-bbbb"), QStringLiteral("2-cccc"), QStringLiteral("3-dddd")}));
    // The winner follows from the tree alone, without asking the other side: among leaves that are
    // not deleted, the highest generation wins, here 3 against 2.
    EXPECT_EQ(target->winner(QStringLiteral("x")).value(QStringLiteral("rev")).toString(), QStringLiteral("3-dddd"));
    // The other way too: both sides then hold the same tree and pick the same winner.
    replicate(server, GetParam() == Direction::Push ? Direction::Pull : Direction::Push);
    EXPECT_EQ(source->leaves(QStringLiteral("x")), target->leaves(QStringLiteral("x")));
    EXPECT_EQ(source->winner(QStringLiteral("x")), target->winner(QStringLiteral("x")));
    if (GetParam() == Direction::Pull) {
        // "x" counts once, although two of its leaves lost.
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
    // Written locally for both directions. A pull then finds an empty remote database, and must be
    // refused all the same.
    local->put(QStringLiteral("a"), {{QStringLiteral("v"), 1}});
    Replicator::Options options;
    options.user = QStringLiteral("alice");
    // Space, "&", "=" and "+" have meanings of their own in encoded text, so the password also
    // tests that credentials are passed on intact.
    options.password = QStringLiteral("wrong & = +");
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    const Outcome refused = replicate(server, GetParam(), options);
    EXPECT_EQ(refused.error.code(), 401) << refused.error.description().toStdString();
    EXPECT_EQ(refused.error.domain(), docstore::kHTTPErrorDomain);
    // The URL in an error can end up in logs and messages, so it must not carry the password.
    EXPECT_FALSE(refused.error.userInfo().value(docstore::kFailingURLKey).toString().contains(QStringLiteral("wrong")));

    options.password = QStringLiteral("secret");
    const Outcome accepted = replicate(server, GetParam(), options);
    EXPECT_FALSE(accepted.error) << accepted.error.description().toStdString();
}

// The TEST_P bodies above run once for each value listed here; GetParam() returns the value.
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
        // The two sides have different types, and ?: needs a common one. Casting one operand to
        // Side& lets the other convert to its base.
        Side& source = direction == Direction::Push ? static_cast<Side&>(localSide) : remoteSide;
        for (int i = 0; i < 20; ++i)
            source.put(QStringLiteral("doc-%1").arg(i, 2, 10, QLatin1Char('0')), {{QStringLiteral("i"), i}});
        const QString batchPath = direction == Direction::Push ? QStringLiteral("/_bulk_docs$") : QStringLiteral("/_bulk_get$");
        // Lets two batch requests through and restarts the server on the third. With 20 documents
        // in batches of 5, that leaves 10 delivered and 10 outstanding.
        server.addFaults({QVariantMap{{QStringLiteral("path"), batchPath}, {QStringLiteral("skip"), 2},
                                      {QStringLiteral("restart"), 100}}});
        Replicator::Options options;
        options.batchSize = 5;
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
        const Outcome cut = replicate(server, direction, options);
        // The connection breaks without an answer, so the error belongs to the network domain and
        // not to the HTTP one.
        EXPECT_EQ(cut.error.domain(), docstore::kNetworkErrorDomain) << cut.error.description().toStdString();
        EXPECT_EQ(cut.written, 10);
        // The server needs a moment to come back. Without this wait the second run could fail for
        // the same reason as the first.
        ASSERT_TRUE(qvtest::waitUntil([&] { return server.request("GET", QStringLiteral("/")) == 200; }));
        const Outcome resumed = replicate(server, direction, options);
        ASSERT_FALSE(resumed.error) << resumed.error.description().toStdString();
        // Exactly the outstanding half. A higher count would mean that finished batches were sent
        // again, a lower one that the checkpoint had passed documents never delivered.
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
    // The third batch gets an error answer while the server stays up. The fault covers one
    // request, so the second run gets through without a reset(), and the log keeps the requests of
    // both runs.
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
    // Asks the server for its own count, independent of what the replicator reported.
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
    // In place before the replicator exists, so that its timers run on the manual clock. Being
    // declared earlier, clock and override also outlive the replicator, as locals are destroyed in
    // reverse order.
    qv::SchedulerOverride useClock(clock);
    Replicator::Options options;
    options.continuous = true;
    options.heartbeat = std::chrono::milliseconds(500);
    Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName),
                          Direction::Pull, options);
    QList<Replicator::Status> seen;
    // changed() may fire without a new status, so repeats in a row are dropped and `seen` holds
    // the transitions.
    QObject::connect(&replicator, &Replicator::changed, [&] {
        if (seen.isEmpty() || seen.last() != replicator.status())
            seen.append(replicator.status());
    });
    replicator.start();
    ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Idle; }));
    EXPECT_TRUE(db->existingDocument(QStringLiteral("before")));

    server.request("POST", QStringLiteral("/_peer/restart"), QVariantMap{{QStringLiteral("downMs"), 300}});
    // Waits until the replicator has noticed the loss. Going straight on could find the server
    // back before the status ever changed.
    ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Offline; }));
    // Going offline is meant for errors that may pass by themselves, so the error kept here has to
    // be one of those.
    EXPECT_TRUE(docstore::RemoteDatabase::isTransient(replicator.lastError()));
    ASSERT_TRUE(qvtest::waitUntil([&] { return server.request("GET", QStringLiteral("/")) == 200; }));
    // Written while the replicator is still offline, so it can arrive only if the pull resumes.
    remoteSide.put(QStringLiteral("after"), {{QStringLiteral("v"), 2}});
    // The retry waits on the manual clock, which stands still until moved. Without this line the
    // replicator would stay offline however long the test waited.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(qvtest::waitUntil([&] { return db->existingDocument(QStringLiteral("after")) != nullptr; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Idle; }));
    // Once the connection is back, the old error must be gone, so a caller does not show a problem
    // that has passed.
    EXPECT_FALSE(replicator.lastError());
    replicator.stop();
    EXPECT_EQ(replicator.status(), Replicator::Status::Stopped);
    EXPECT_FALSE(replicator.lastError());
    EXPECT_TRUE(seen.contains(Replicator::Status::Offline));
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
        // At 20 ms a byte, some 15 bytes fit into 300 ms. Bytes keep coming, so a limit on silence
        // would not trigger; only one on the whole request does.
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
        // reset() has emptied the log and dropped the faults, so the trickle is queued again and
        // the log counts the requests of the next run alone.
        server.addFaults({trickle});
        Replicator replicator(*manager, QStringLiteral("db-test"), {}, server.url(QLatin1Char('/') + remoteName), direction, {});
        replicator.start();
        // The path ends in "$", which means the end of the entry only in a regular expression;
        // filter() with a plain string would look for the character itself. One entry shows that
        // the slow request is under way, so stop() hits a run that is waiting.
        ASSERT_TRUE(qvtest::waitUntil([&] { return server.log().filter(QRegularExpression(path)).size() == 1; }));
        replicator.stop();
        EXPECT_FALSE(replicator.isRunning());
        // Stopping on request is not a failure, so no error may be left behind, unlike after the
        // deadline.
        EXPECT_FALSE(replicator.lastError()) << replicator.lastError().description().toStdString();

        // Nothing was checkpointed past the document: a sound server gets it.
        server.reset();
        const Outcome again = replicate(server, direction);
        ASSERT_FALSE(again.error) << again.error.description().toStdString();
        EXPECT_EQ(again.written, 1);
    }
}

// Run as a process of its own by KilledMidRunAndResumedLosesNothing (skipped otherwise): one
// replication of the store in QV_KILL_FOLDER with the server at QV_KILL_URL, in the direction
// QV_KILL_WORKER names, until it ends or the process is killed.
TEST(ReplicationKillWorker, ReplicatesUntilKilled)
{
    // Set by the parent process alone. In an ordinary run of the whole program it is empty, and
    // the test skips itself.
    const QString job = qEnvironmentVariable("QV_KILL_WORKER");
    if (job.isEmpty())
        GTEST_SKIP() << "run by KilledMidRunAndResumedLosesNothing";
    docstore::Manager manager(qEnvironmentVariable("QV_KILL_FOLDER"));
    Replicator::Options options;
    // 150 documents in batches of 10 make 15 batches, which gives a kill many places to land
    // between two checkpoints.
    options.batchSize = 10;
    Replicator replicator(manager, QStringLiteral("db-test"), {}, QUrl(qEnvironmentVariable("QV_KILL_URL")),
                          job == QLatin1String("push") ? Direction::Push : Direction::Pull, options);
    qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
    replicator.start();
    // The parent waits for this line before it starts counting down to the kill. Output to a pipe
    // is buffered, so without the flush it could arrive much too late.
    std::printf("started\n");
    std::fflush(stdout);
    EXPECT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Stopped; }, 120000));
    // Tells the parent that the run ended before the kill; a trial without this line counts as
    // killed mid-run.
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
    // The fixed seed gives the same series of delays each time. How far the worker gets within a
    // delay still depends on the machine.
    QRandomGenerator random(20261215);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        SetUp();
        createRemote(server);
        // Even trials push and odd ones pull, ten of each.
        const bool push = trial % 2 == 0;
        LocalSide localSide(*db);
        RemoteSide remoteSide(server, remoteName);
        Side& source = push ? static_cast<Side&>(localSide) : remoteSide;
        if (push) {
            for (int i = 0; i < kDocuments; ++i) {
                QVariantMap props{{QStringLiteral("n"), i}};
                // Six documents get an attachment: 0, 25, 50, 75, 100 and 125. Their numbers end
                // in 0 or 5, so the updates and removals below, for numbers ending in 3 and 7,
                // leave the attachments alone.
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
            // The remote documents are sent in one request, as writing 150 one by one would take
            // as many round trips.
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
        // Joins errors to the output, so a worker that fails to start explains itself in the
        // message of the wait below.
        worker.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same program again, filtered to the worker test; the environment tells it
        // the direction, the folder and the URL.
        worker.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=ReplicationKillWorker.*")});
        ASSERT_TRUE(worker.waitForStarted(10000));
        QByteArray output;
        // Also ends when the worker exits early, so a crash at startup does not use up the full 30
        // seconds. Reading inside the condition collects the output as it comes.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            output += worker.readAll();
            return output.contains("started\n") || worker.state() == QProcess::NotRunning;
        }, 30000)) << output.constData();
        // 20 to 599 ms, the upper bound being excluded.
        QThread::msleep(random.bounded(20, 600));
        // Picks up a "finished" printed during the sleep, before the trial is judged.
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
        // style=all_docs makes the feed list every leaf of a document. By default it names the
        // winner alone, and lost conflict branches would go unnoticed.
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
            // The feed does not promise the order in which leaves() returns them, so both lists
            // are compared sorted.
            remoteLeaves.sort();
            EXPECT_EQ(resumedLocal.leaves(id), remoteLeaves) << id.toStdString();
            EXPECT_EQ(resumedLocal.winner(id), remoteSide.winner(id)) << id.toStdString();
            ++compared;
        }
        // Guards the loop above: with an empty or short feed it would pass without having compared
        // everything.
        EXPECT_EQ(compared, kDocuments);
        // Deleted documents have to be included, since the total covers them on both kinds of
        // trial.
        EXPECT_EQ(db->allDocuments(true).size(), kDocuments);
        for (int i = 0; i < kDocuments; i += 25)
            EXPECT_EQ(resumedLocal.attachment(QStringLiteral("doc-%1").arg(i), QStringLiteral("a.bin")),
                      remoteSide.attachment(QStringLiteral("doc-%1").arg(i), QStringLiteral("a.bin")));
    }
    std::printf("[ figures  ] %d kill -9 trials (pushes and pulls in turn), %d killed before their run "
                "ended; every resumed sync left both sides equal\n",
                kTrials, killedMidRun);
    // At least 11 of 20 trials. If most runs ended before the kill, the checks above would say
    // little about interrupted ones.
    EXPECT_GT(killedMidRun, kTrials / 2) << "the kills should mostly land during a run";
}
