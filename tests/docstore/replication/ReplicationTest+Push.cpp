// Pushes against servers that garble, refuse or limit what they are sent.
#include "ReplicationFixture.h"

#include "docstore/replication/RemoteDatabase.h"

namespace {

// A push against answers the server garbles: every case must fail the push with its code,
// change nothing in the store and leave the checkpoint where a sound server gets everything on
// the next push.
class PushAnswerTest : public ReplicationTest
{
protected:
    // One garbled answer and the error it must lead to. The cases are filled by position, so the
    // order of the fields is part of every table below.
    struct Case
    {
        const char* name;
        QString path;  // the request whose answer is replaced
        int status = 200;
        QString raw{}; // the answer's text; "%1" stands for the revision of "doc"
        // The code for an answer that arrives but cannot be accepted. Cases where the server
        // itself refuses or fails set another.
        int code = 400;
        // Left empty it matches no code, so `code` alone is accepted.
        std::optional<int> orCode{};
        bool cut = false;
    };

    // Pushes the same two documents once per case, first against the fault and then against the
    // sound server. The first push must fail with the case's code, the second must deliver both
    // documents in full. The second result depends on the checkpoint: had the failed push moved it
    // forward, the next one would skip what never arrived.
    void expectRefused(const QList<Case>& cases)
    {
        auto& server = peer(qvtest::PeerServer::FaultPeer);
        // One store for every case; each case pushes to a database, and so under a
        // checkpoint, of its own.
        LocalSide localSide(*db);
        // The revision is kept because answers naming "doc" must carry the real one; it takes the
        // place of "%1" below.
        const QString docRev = localSide.put(
            QStringLiteral("doc"),
            {{QStringLiteral("_attachments"),
              QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                                {QStringLiteral("data"), b64("attached")}}}}}});
        // The inner put() runs first and returns the revision that remove() needs. What is left to
        // push for "gone" is a deletion, so each case covers a deleted document as well as one
        // with an attachment.
        localSide.remove(QStringLiteral("gone"), localSide.put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}}));
        // Read once for all cases: a push only reads the documents, so neither the failed nor the
        // sound push of any case may move it.
        const qlonglong sequenceBefore = db->lastSequenceNumber();
        // remoteName is overwritten in the loop. Building each name from this copy gives "x-1",
        // "x-2"; building on the last name would give "x-1-2".
        const QString firstRemote = remoteName;
        int index = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Set before createRemote() and replicate(), which both work on the database
            // remoteName stands for.
            remoteName = QStringLiteral("%1-%2").arg(firstRemote).arg(++index);
            server.reset();
            createRemote(server);
            // replace() changes the string in place, so it works on a copy of the constant case.
            // The text is always sent as "raw", even when empty: an empty answer is a case of its
            // own here.
            QVariantMap fault{{QStringLiteral("path"), c.path}, {QStringLiteral("status"), c.status},
                              {QStringLiteral("raw"), QString(c.raw).replace(QStringLiteral("%1"), docRev)},
                              {QStringLiteral("cut"), c.cut}};
            // Limits the fault to writing the checkpoint. The push may read the checkpoint at the
            // same path first, and a fault spent on that read would not test the write.
            if (c.path.startsWith(QLatin1String("/_local")))
                fault.insert(QStringLiteral("method"), QStringLiteral("PUT"));
            server.addFaults({fault});
            {
                // The block ends the expectation before the sound push below, which has no reason
                // to stop with an error.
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
            // A confirmed document is not enough: its attachment and, for "gone", the deletion
            // must have arrived too.
            EXPECT_EQ(remoteSide.attachment(QStringLiteral("doc"), QStringLiteral("a.txt")), QByteArray("attached"));
            EXPECT_TRUE(remoteSide.winner(QStringLiteral("gone")).value(QStringLiteral("deleted")).toBool());
        }
    }
};

} // namespace

// The push offers its revisions and sends those the answer lists as missing, so a document the
// answer does not name counts as already there. An unreadable answer taken for "nothing missing"
// would move the checkpoint past documents the server lacks. Hence anything but lists of offered
// revisions under offered ids must fail. "Doc" differs from the offered "doc" by case alone, and
// 1-ffff was never offered.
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

// A write counts as done only if the answer can be read that way. Leaving a document out is fine
// in a list of failures, but not beside a success: once "doc" is confirmed, silence about "gone"
// settles nothing. A "forbidden" error becomes 403, while an error that is an object and not a
// name becomes 500. In the last case both documents have arrived and only the checkpoint fails,
// yet the push must still report it.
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

// A revision whose content cannot be read must not be sent without it, as the server would then
// hold a document with its attachment lost. The push fails with 404, names the document, and
// leaves nothing of it on the server.
TEST_F(ReplicationTest, PushFailsOnARevisionWhoseAttachmentIsGone)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    put(QStringLiteral("photo"),
        {{QStringLiteral("_attachments"),
          QVariantMap{{QStringLiteral("a.png"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("image/png")},
                                                            {QStringLiteral("data"), b64("pixels")}}}}}});
    // Deletes the contents directly in the database, after the document is stored, so the revision
    // still lists an attachment that no longer has any bytes.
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
    // One refusal lets the halves through. Splitting three documents down to single ones takes
    // five requests at most (3, 1, 2, 1, 1), so 100 refusals outlast every split.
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
            // The first half of three documents is "doc-1" alone. Refused again, it cannot be
            // split further, so it is the one the error points at.
            EXPECT_EQ(outcome.error.userInfo().value(docstore::kFailingURLKey).toUrl().path(),
                      QStringLiteral("/%1/doc-1").arg(remoteName));
            server.reset();
            const Outcome again = replicate(server, Direction::Push);
            EXPECT_FALSE(again.error) << again.error.description().toStdString();
        }
        // Checked in both rounds: after the endless refusals, the second push has to bring all
        // three, including those the failed one never got to.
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
    // Installed straight on the server, before any push. The function runs on the server for every
    // write, and the text it throws is what the error message is searched for below.
    ASSERT_EQ(server.request("PUT", QStringLiteral("/%1/_design/guard").arg(remoteName),
                             QVariantMap{{QStringLiteral("validate_doc_update"),
                                          QStringLiteral("function(doc) { if (doc.secret) throw({forbidden: 'no secrets'}); }")}}),
              201);
    // Pads to two digits, so id(3) is "doc-03" and the names sort in the order of their numbers.
    const auto id = [](int i) { return QStringLiteral("doc-%1").arg(i, 2, 10, QLatin1Char('0')); };
    const QSet<int> refused{3, 8};
    for (int i = 0; i < 12; ++i)
        put(id(i), refused.contains(i) ? QVariantMap{{QStringLiteral("secret"), true}} : QVariantMap{{QStringLiteral("i"), i}});
    Replicator::Options options;
    // Twelve documents make batches of 5, 5 and 2. The refused ones, 3 and 8, fall into the first
    // and second, so the push has to go on after a refusal twice.
    options.batchSize = 5;
    RemoteSide remoteSide(server, remoteName);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        qvtest::ExpectWarning warning(QStringLiteral("Replication stopped"));
        const Outcome outcome = replicate(server, Direction::Push, options);
        EXPECT_EQ(outcome.error.code(), 403) << outcome.error.description().toStdString();
        // 12 documents less the 2 refused. The second run has nothing new to write but must still
        // fail and name both: a refused document may not be forgotten once the rest has gone
        // through.
        EXPECT_EQ(outcome.written, run == 0 ? 10 : 0);
        EXPECT_TRUE(outcome.error.message().contains(QStringLiteral("no secrets")));
        // The parentheses keep the commas in the braces from being read as separate macro
        // arguments.
        EXPECT_EQ(outcome.error.userInfo().value(docstore::kRefusedDocumentsKey).toStringList(),
                  (QStringList{id(3), id(8)}));
        // The URL has room for one document, the first refused; the full list is under the other
        // key.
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
        // Idle and not Stopped: refused documents do not end a continuous push, and the error
        // stays readable while it waits.
        ASSERT_TRUE(qvtest::waitUntil([&] { return replicator.status() == Replicator::Status::Idle; }));
        EXPECT_EQ(replicator.lastError().code(), 403);
        EXPECT_EQ(replicator.lastError().userInfo().value(docstore::kRefusedDocumentsKey).toStringList(),
                  (QStringList{id(3), id(8)}));
        replicator.stop();
        // The same options serve the single push below, which has to end by itself.
        options.continuous = false;
    }
    // Changed so that the server takes them, the two left are pushed and the push succeeds.
    for (const int i : refused) {
        // An update must name the revision it replaces, so the current one is looked up first. The
        // new body has no "secret", which is what the server's function objects to.
        const QString rev = LocalSide(*db).winner(id(i)).value(QStringLiteral("rev")).toString();
        put(id(i), {{QStringLiteral("_rev"), rev}, {QStringLiteral("i"), i}});
    }
    const Outcome mended = replicate(server, Direction::Push, options);
    ASSERT_FALSE(mended.error) << mended.error.description().toStdString();
    // Just the two changed documents; the other ten are already on the server.
    EXPECT_EQ(mended.written, 2);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(remoteSide.body(id(i)).value(QStringLiteral("i")).toInt(), i);
}

TEST_F(ReplicationTest, APushSendsLargeAttachmentsInRequestsOfBoundedSize)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    LocalSide localSide(*db);
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        // Each attachment is filled with a letter of its own, so contents swapped between
        // documents would be noticed at the end.
        QByteArray content(40 * 1024, char('a' + i));
        contents.append(content);
        localSide.put(QStringLiteral("photo-%1").arg(i),
                      {{QStringLiteral("_attachments"),
                        QVariantMap{{QStringLiteral("big.bin"),
                                     QVariantMap{{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                                 {QStringLiteral("data"), b64(content)}}}}}});
    }
    Replicator::Options options;
    // 40960 bytes become 54616 characters in Base64. That is below the limit of 81920, while two
    // of them, 109232, are above it.
    options.maxBatchBytes = 80 * 1024; // one of these documents (about 55 KB in Base64) fits, two do not
    const Outcome outcome = replicate(server, Direction::Push, options);
    ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
    EXPECT_EQ(outcome.written, 6);
    // One batch of revisions, sent one document a request.
    EXPECT_EQ(server.log().filter(QStringLiteral("_revs_diff")).size(), 1);
    // The byte limit splits the sending and not the comparison: a single _revs_diff covers all six
    // documents, then each travels alone.
    EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_docs")).size(), 6);
    RemoteSide remoteSide(server, remoteName);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(remoteSide.attachment(QStringLiteral("photo-%1").arg(i), QStringLiteral("big.bin")), contents.at(i));
}
