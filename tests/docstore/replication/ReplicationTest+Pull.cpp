// Pulls that meet damaged or partial answers: nothing unsound is written, and a stub only
// stands for the content its digest names.
#include "ReplicationFixture.h"

#include <QtCore/QCryptographicHash>

// Pulls from a peer whose answers are replaced by faults, then checks what reached the local
// store. Documents go onto the server first, faults are queued with addFaults(), replicate() runs
// the pull, and the outcome, the store and the server's request log are compared with what was
// expected. Faults have to be queued after reset(), because reset() drops those still pending. The
// first test follows every refused pull with a sound one, which shows that the checkpoint did not
// move past the refused document. The other two use answers a pull must get past on its own: a
// misleading stub and a missing endpoint.
TEST_F(ReplicationTest, RefusesBadIncomingDataAndWritesNothing)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    const QByteArray content("attachment content");
    const QVariantMap goodAttachment{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                     {QStringLiteral("data"), b64(content)}};
    // Wraps one document in the nesting of a _bulk_get answer: results, then docs, then "ok". The
    // outer id stays "doc" whatever the document itself says, so a case can make the two disagree.
    auto bulkGetAnswer = [](const QVariantMap& doc) {
        return QVariantMap{{QStringLiteral("results"),
                            QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("doc")},
                                                     {QStringLiteral("docs"), QVariantList{QVariantMap{{QStringLiteral("ok"), doc}}}}}}}};
    };
    // Wraps the number 1 in `levels` maps, from the inside out: deep(2) gives {"d":{"d":1}}, and
    // deep(0) would give the bare 1.
    auto deep = [](int levels) {
        QVariant value = 1;
        for (int i = 0; i < levels; ++i)
            value = QVariantMap{{QStringLiteral("d"), value}};
        return value;
    };
    const QVariantMap realDoc{{QStringLiteral("_id"), QStringLiteral("doc")}, {QStringLiteral("_rev"), QStringLiteral("1-abcd")},
                              {QStringLiteral("_revisions"), QVariantMap{{QStringLiteral("start"), 1}, {QStringLiteral("ids"), QStringList{QStringLiteral("abcd")}}}}};
    // Works on a copy, so realDoc stays sound for the next case. insert() replaces a key that is
    // already there, such as "_rev", and adds one that is not, such as "deep"; each case built
    // with it therefore differs from a sound document in one place.
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap doc = realDoc;
        doc.insert(key, value);
        return doc;
    };
    // The table below fills some cases by position and others by name. Designated initializers
    // must follow the order of declaration, and positional ones depend on it outright, so a new
    // field belongs at the end, with a default.
    struct Case
    {
        const char* name;
        QString path;          // rewritten answer for this request
        QVariantMap answer{};
        // 256 MiB, far above any answer in the table, so the limit plays a part only in the case
        // that lowers it.
        qint64 maxResponseBytes = 256ll << 20;
        int code = 400;
        QString raw{};         // answer text instead of `answer`, sent whole or cut off
        bool cut = false;
        int times = 1;
        qint64 written = 0;    // revisions stored before the fault showed
        // A second acceptable code. Left empty it matches nothing, since an empty optional
        // compares unequal to every int, so such a case passes with `code` alone.
        std::optional<int> orCode{};
    };
    const QString change = QStringLiteral(R"({"seq":1,"id":"doc","changes":[{"rev":"1-abcd"}]})");
    // The same row as `change`, but as a map. One case passes it directly as "results", where a
    // list of such rows belongs.
    const QVariantMap changeRow{{QStringLiteral("seq"), 1}, {QStringLiteral("id"), QStringLiteral("doc")},
                                {QStringLiteral("changes"), QVariantList{QVariantMap{{QStringLiteral("rev"), QStringLiteral("1-abcd")}}}}};
    // A revision is the generation and the first of its ids, so start 1 with "ffff" leads to
    // 1-ffff and not to 1-abcd. With start 1 and two ids the second would have generation 0, which
    // no revision can have. Where one of a document's revisions fails, the sound one beside it is
    // not stored either: `written` stays 0. The last two cases damage the feed's position and not
    // its rows, so there the revision is stored before the pull fails.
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
        // The sound document every case starts from. Its 8000 attachment bytes become 10668
        // characters in Base64, so the real answer exceeds the 4096 bytes that the oversized case
        // allows.
        remoteSide.insert(QStringLiteral("doc"), {QStringLiteral("1-abcd")},
                          {{QStringLiteral("_attachments"), QVariantMap{{QStringLiteral("a.txt"),
                            QVariantMap{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                        {QStringLiteral("data"), b64(QByteArray(8000, 'z'))}}}}}});
        // An empty path queues no fault: that case gets the server's real answer and fails on the
        // size limit alone.
        if (!c.path.isEmpty()) {
            QVariantMap fault{{QStringLiteral("path"), c.path}, {QStringLiteral("status"), 200},
                              {QStringLiteral("times"), c.times}};
            // `raw` wins over `answer` when both are set. Text is needed for answers that are not
            // complete JSON, which a QVariantMap could not express.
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
        // Taken after the setup and before the pull, so any difference later comes from the pull
        // itself.
        const qlonglong sequenceBefore = db->lastSequenceNumber();
        const Outcome outcome = replicate(server, Direction::Pull, options);
        // 400 unless the case says otherwise: a damaged answer counts as a bad answer even though
        // the server sent it with status 200.
        EXPECT_TRUE(outcome.error.code() == c.code || outcome.error.code() == c.orCode)
            << outcome.error.description().toStdString();
        EXPECT_EQ(outcome.written, c.written);
        // An unchanged sequence number is a stronger check than the document count, as it also
        // rules out a write that left no document behind. Where one revision was stored the number
        // has to move, so the check is left out.
        if (c.written == 0) {
            EXPECT_EQ(db->lastSequenceNumber(), sequenceBefore);
        }
        // There is one document at most, so the count of revisions written is also the count of
        // documents.
        EXPECT_EQ(db->documentCount(), c.written);

        // Nothing refused was checkpointed: a sound answer brings the document after all.
        server.reset();
        // Runs with default options, so the lowered size limit of the oversized case is lifted as
        // well as the fault.
        const Outcome again = replicate(server, Direction::Pull);
        EXPECT_FALSE(again.error) << again.error.description().toStdString();
        EXPECT_EQ(db->documentCount(), 1);
        // Tells the real document from a forged one. Most rewritten answers reuse revision 1-abcd
        // without its attachment; had one been stored, this pull would find the revision present,
        // skip it, and "a.txt" would stay missing.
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
    // The digest is the algorithm's name, a dash and the Base64 of the raw hash bytes, not of
    // their hex text: 16 bytes of MD5 give 24 characters, 20 bytes of SHA-1 give 28.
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
        // Requests to _bulk_get in the whole run: 1 if the stub is taken at its word, 2 if the
        // document is asked for again.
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
        // Both sides start with the same 1-abcd, so 2-ffff is the one revision the pull lacks, and
        // the store already holds an "a.txt" that a stub could be matched with.
        localSide.insert(QStringLiteral("doc"), {QStringLiteral("1-abcd")}, {{QStringLiteral("_attachments"), attachment(held)}});
        remoteSide.insert(QStringLiteral("doc"), {QStringLiteral("1-abcd")}, {{QStringLiteral("_attachments"), attachment(held)}});
        remoteSide.insert(QStringLiteral("doc"), {QStringLiteral("2-ffff"), QStringLiteral("1-abcd")},
                          {{QStringLiteral("_attachments"), attachment(changed)}});
        // "revpos" 1 claims that the attachment has not changed since generation 1, which the
        // store holds. In the first two cases just the digest contradicts that claim, so a pull
        // going by generations would keep `held`.
        const QVariantMap stubbed{
            {QStringLiteral("_id"), QStringLiteral("doc")}, {QStringLiteral("_rev"), QStringLiteral("2-ffff")},
            {QStringLiteral("_revisions"), QVariantMap{{QStringLiteral("start"), 2},
                                                      {QStringLiteral("ids"), QStringList{QStringLiteral("ffff"), QStringLiteral("abcd")}}}},
            {QStringLiteral("_attachments"),
             QVariantMap{{QStringLiteral("a.txt"), QVariantMap{{QStringLiteral("stub"), true},
                                                              {QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                              {QStringLiteral("revpos"), 1},
                                                              {QStringLiteral("digest"), c.stubDigest}}}}}};
        // Without "times" the fault answers one request. A second _bulk_get therefore reaches the
        // real document, whose "a.txt" is `changed`; this is where the expected content of the
        // first two cases comes from.
        server.addFaults({QVariantMap{
            {QStringLiteral("path"), QStringLiteral("/_bulk_get$")}, {QStringLiteral("status"), 200},
            {QStringLiteral("body"), QVariantMap{{QStringLiteral("results"),
                                                  QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("doc")},
                                                                           {QStringLiteral("docs"), QVariantList{QVariantMap{{QStringLiteral("ok"), stubbed}}}}}}}}}}});
        const Outcome outcome = replicate(server, Direction::Pull);
        ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
        EXPECT_EQ(localSide.winner(QStringLiteral("doc")).value(QStringLiteral("rev")).toString(), QStringLiteral("2-ffff"));
        // When the digest names `held`, that content is stored although the server's own 2-ffff
        // has other bytes: the pull goes by the answer it was given.
        EXPECT_EQ(localSide.attachment(QStringLiteral("doc"), QStringLiteral("a.txt")), c.stored);
        EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_get")).size(), c.bulkGets);
    }
}

TEST_F(ReplicationTest, PullsThroughOpenRevisionsFromAServerWithoutBulkGet)
{
    auto& server = peer(qvtest::PeerServer::FaultPeer);
    server.reset();
    createRemote(server);
    // 404 is how a server without this endpoint answers. With 100 refusals queued, asking again
    // for each document would keep failing and show up in the log.
    server.addFaults({QVariantMap{{QStringLiteral("path"), QStringLiteral("/_bulk_get$")}, {QStringLiteral("status"), 404},
                                  {QStringLiteral("times"), 100}}});
    RemoteSide remoteSide(server, remoteName);
    const QByteArray content("picture bytes");
    // The slash in the id has to be escaped when the id becomes part of a request path, or it
    // would separate two path segments.
    const QString first = remoteSide.put(QStringLiteral("doc/with slash"),
                                         {{QStringLiteral("_attachments"),
                                           QVariantMap{{QStringLiteral("a.bin"), QVariantMap{{QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                                                                           {QStringLiteral("data"), b64(content)}}}}}});
    // Lists the new revision first and its ancestor after it. 2-ffff replaces `first` as the leaf,
    // so both sides should end with that single leaf.
    remoteSide.insert(QStringLiteral("doc/with slash"), {QStringLiteral("2-ffff"), first}, {{QStringLiteral("branch"), 1}});
    const Outcome outcome = replicate(server, Direction::Pull);
    ASSERT_FALSE(outcome.error) << outcome.error.description().toStdString();
    LocalSide localSide(*db);
    EXPECT_EQ(localSide.leaves(QStringLiteral("doc/with slash")), remoteSide.leaves(QStringLiteral("doc/with slash")));
    EXPECT_EQ(server.log().filter(QStringLiteral("_bulk_get")).size(), 1); // asked once, then not again
}
