/*
 * Tests the document store, mostly on the fixture's database. It follows properties, revisions and
 * attachments from a write through to SQLite and back, in places closing and reopening so that the
 * answer comes from the file. Refused writes are checked by their error code (400 for malformed
 * input, 404 for something absent, 409 for a conflict) and, in several tests, by the store being
 * unchanged afterwards. Later tests cover local documents, databases as files, the limits of
 * revision numbers, and damage to an open file.
 */
#include <QtCore/QIODevice>
#include "StoreFixture.h"

#include "docstore/AttachmentLimits.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/DocstoreError.h"

#include "docstore/RevisionID.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QRegularExpression>

#include <limits>

#include <sqlite3.h>
#include <sys/resource.h>

using namespace docstore;

TEST_F(StoreFixture, PropertiesRoundTripThroughAReopenedDatabase)
{
    // One value of each JSON kind. 2.0 and 3 are here for their types: the double must come back
    // as a double and the integer as a LongLong, though JSON itself has one kind of number.
    const QVariantMap user{
        {QStringLiteral("flag"), true},
        {QStringLiteral("count"), qlonglong(3)},
        {QStringLiteral("ratio"), 2.0},
        {QStringLiteral("name"), QStringLiteral("Zoë \"quoted\"")},
        {QStringLiteral("list"), QVariantList{qlonglong(1), 1.5, QVariantList{false}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), QVariant::fromValue(nullptr)}}}};
    auto rev = put(QStringLiteral("doc1"), user);
    ASSERT_TRUE(rev);
    EXPECT_TRUE(rev->revisionID().startsWith(QLatin1String("1-")));

    manager->close();
    // The old database handle was closed with the manager, so a new one is fetched before reading.
    db = manager->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(db);
    auto doc = db->existingDocument(QStringLiteral("doc1"));
    ASSERT_TRUE(doc);
    const QVariantMap back = doc->userProperties();
    EXPECT_EQ(CanonicalJSON::encode(back), CanonicalJSON::encode(user));
    EXPECT_EQ(back.value("ratio").typeId(), QMetaType::Double);
    EXPECT_EQ(back.value("count").typeId(), QMetaType::LongLong);
    const QVariantMap all = doc->properties();
    EXPECT_EQ(all.value("_id").toString(), QStringLiteral("doc1"));
    EXPECT_EQ(all.value("_rev").toString(), rev->revisionID());
    EXPECT_FALSE(back.contains("_id"));
}

TEST_F(StoreFixture, ADamagedBodyReadsAsEmptyAndIsLogged)
{
    // Bodies are only ever written here; one damaged outside the store (a disk fault, another
    // program) must not stop the program that opens the file.
    const QList<QByteArray> damaged = {"not json", "[1,2]", "{\"v\":", QByteArray("\xFF\xFE{", 3)};
    // Four kinds of damage: no JSON, JSON that is an array and not an object, an object cut short,
    // and bytes that are not UTF-8.
    for (const QByteArray& body : damaged) {
        SCOPED_TRACE(body.toStdString());
        // The hex of the damaged bytes gives each case a separate document with a plain ASCII
        // identifier.
        const QString id = QStringLiteral("doc-") + QString::fromLatin1(body.toHex());
        ASSERT_TRUE(put(id, {{QStringLiteral("v"), 1}}));
        ASSERT_TRUE(db->sql()
                        .prepare("UPDATE revs SET json = ? WHERE doc_id = "
                                 "(SELECT doc_id FROM docs WHERE docid = ?)")
                        .bindBlob(1, body)
                        .bind(2, id)
                        .exec());
        // Reopened so that the body is read from the damaged row and not from anything held in
        // memory.
        manager->close();
        db = manager->databaseNamed(QStringLiteral("db-test"));
        ASSERT_TRUE(db);
        auto doc = db->existingDocument(id);
        ASSERT_TRUE(doc);
        qvtest::ExpectWarning logged(QStringLiteral("is damaged"));
        EXPECT_TRUE(doc->userProperties().isEmpty());
    }
}

TEST_F(StoreFixture, HandleIsStoredOnlyAtItsFirstWrite)
{
    // document() hands out a handle without writing a row; existingDocument() and the count below
    // see nothing until something is put.
    auto doc = db->document(QStringLiteral("later"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(db->document(QStringLiteral("later")), doc); // one handle per identifier
    EXPECT_FALSE(doc->currentRevision());
    EXPECT_FALSE(db->existingDocument(QStringLiteral("later")));
    EXPECT_EQ(db->documentCount(), 0);

    auto fresh = db->createDocument();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(fresh->documentID()).hasMatch());
    EXPECT_FALSE(db->document(QStringLiteral("_bad")));
    EXPECT_FALSE(db->document(QString()));
}

TEST_F(StoreFixture, HandlesStayOnePerIdentifierAcrossSweepsOfTheHandleMap)
{
    // Many live handles, all but one let go, then many short-lived ones: the map of handles is
    // swept and shrunk meanwhile, and must keep every handle still alive.
    auto kept = db->document(QStringLiteral("kept"));
    {
        // Keeps 5,000 handles alive at once; they go together at the end of the block, leaving
        // kept as the survivor.
        QList<std::shared_ptr<Document>> many;
        for (int i = 0; i < 5000; ++i)
            many.append(db->document(QStringLiteral("m%1").arg(i)));
        EXPECT_EQ(db->document(QStringLiteral("m123")), many[123]);
        EXPECT_EQ(db->document(QStringLiteral("m4999")), many[4999]);
    }
    // Each of these handles dies at the end of its own statement, so the map keeps meeting expired
    // entries.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(db->document(QStringLiteral("s%1").arg(i)));
    // Pointer equality is the point: a lost entry would yield a second handle for the same
    // document.
    EXPECT_EQ(db->document(QStringLiteral("kept")), kept);
}

TEST_F(StoreFixture, StaleOrMissingRevFailsWithConflict)
{
    auto first = put(QStringLiteral("d"), {{QStringLiteral("v"), qlonglong(1)}});
    auto doc = db->document(QStringLiteral("d"));
    // This write makes first stale: the document now stands at generation 2.
    ASSERT_TRUE(doc->putProperties(
        {{QStringLiteral("_rev"), first->revisionID()}, {QStringLiteral("v"), qlonglong(2)}}));
    struct Case
    {
        const char* what;
        QVariantMap props;
    } cases[] = {
        {"missing _rev", {{QStringLiteral("v"), qlonglong(3)}}},
        {"stale _rev", {{QStringLiteral("_rev"), first->revisionID()}, {QStringLiteral("v"), 3}}},
        {"unknown _rev",
         {{QStringLiteral("_rev"), QStringLiteral("9-abc")}, {QStringLiteral("v"), 3}}},
    };
    for (const Case& c : cases) {
        QVError error;
        EXPECT_FALSE(doc->putProperties(c.props, &error)) << c.what;
        EXPECT_EQ(error.code(), 409) << c.what;
    }
    EXPECT_EQ(doc->userProperties().value("v"), qlonglong(2));
    QVError error;
    // A date has no JSON form. The properties lack _rev as well, so 400 here shows that a
    // malformed value is reported ahead of the conflict.
    EXPECT_FALSE(
        doc->putProperties({{QStringLiteral("when"), QDateTime::currentDateTimeUtc()}}, &error));
    EXPECT_EQ(error.code(), 400);
}

TEST_F(StoreFixture, DeletionWritesATombstoneThatTheFeedAndListingsShow)
{
    put(QStringLiteral("keep"), {{QStringLiteral("v"), 1}});
    auto rev = put(QStringLiteral("gone"), {{QStringLiteral("v"), 1}});
    auto doc = db->document(QStringLiteral("gone"));
    ASSERT_TRUE(doc->deleteDocument());
    EXPECT_TRUE(doc->isDeleted());
    // To existingDocument a deleted document is absent, though its handle still gives the
    // tombstone.
    EXPECT_FALSE(db->existingDocument(QStringLiteral("gone")));
    auto tomb = doc->currentRevision();
    ASSERT_TRUE(tomb);
    EXPECT_TRUE(tomb->isDeletion());
    EXPECT_EQ(tomb->generation(), 2);
    EXPECT_EQ(tomb->revisionHistory(), (QStringList{tomb->revisionID(), rev->revisionID()}));
    EXPECT_EQ(tomb->properties().value("_deleted"), true);

    EXPECT_EQ(db->allDocuments(false).size(), 1);
    EXPECT_EQ(db->allDocuments(true).size(), 2);
    const auto changes = db->changesSince(0);
    // Three writes but two entries: the feed lists a document at its latest change, so the
    // tombstone has taken the place of the first revision of gone.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.last().documentID, QStringLiteral("gone"));
    EXPECT_EQ(changes.last().revisionID, tomb->revisionID());
    EXPECT_EQ(db->lastSequenceNumber(), changes.last().sequence);

    // A write without _rev revives a deleted document on top of its tombstone.
    auto revived = put(QStringLiteral("gone"), {{QStringLiteral("v"), 2}});
    ASSERT_TRUE(revived);
    // 1 was the first write, 2 the tombstone, 3 this one: the deleted branch goes on and no new
    // root is made.
    EXPECT_EQ(revived->generation(), 3);

    QVError error;
    // Nothing to purge yet, since the write above made the document live again.
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 0);
    ASSERT_TRUE(doc->deleteDocument());
    EXPECT_EQ(db->purgeDeletedDocuments(&error), 1);
    // Purging removes the tombstone too, so the handle is back to a document without revisions.
    EXPECT_FALSE(doc->currentRevision());
}

TEST_F(StoreFixture, SameChangeOnTwoReplicasMakesTheSameRevision)
{
    qvtest::TempDir other;
    Manager otherManager(other.packagePath());
    auto otherDb = otherManager.databaseNamed(QStringLiteral("db-test"));
    // The revision digest depends on the content, so equal properties give equal identifiers in
    // separate databases. The 1.0 matters: below, the integer 1 is expected to come with a
    // different digest.
    const QVariantMap props{{QStringLiteral("a"), 1.0}, {QStringLiteral("b"), QStringLiteral("x")}};
    auto here = put(QStringLiteral("same"), props);
    auto there = otherDb->document(QStringLiteral("same"))->putProperties(props);
    ASSERT_TRUE(here && there);
    EXPECT_EQ(here->revisionID(), there->revisionID());
    auto differ = otherDb->document(QStringLiteral("same2"))
                      ->putProperties({{QStringLiteral("a"), qlonglong(1)},
                                       {QStringLiteral("b"), QStringLiteral("x")}});
    // Compares what follows the first dash, as both revisions are of generation 1.
    EXPECT_NE(differ->revisionID().section('-', 1), here->revisionID().section('-', 1));
}

TEST_F(StoreFixture, AttachmentsAreStoredOnceAndCarriedByRevisions)
{
    auto doc = db->document(QStringLiteral("a"));
    auto unsaved = doc->newRevision();
    unsaved->setUserProperty(QStringLiteral("title"), QStringLiteral("with files"));
    const QByteArray content("attachment bytes");
    unsaved->setAttachment(QStringLiteral("one.txt"), QStringLiteral("text/plain"), content);
    unsaved->setAttachment(QStringLiteral("two.txt"), QStringLiteral("text/plain"), content);
    auto rev = unsaved->save();
    ASSERT_TRUE(rev);
    auto one = rev->attachmentNamed(QStringLiteral("one.txt"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->length(), content.size());
    EXPECT_EQ(one->digest(), AttachmentInfo::digestOf(content));
    EXPECT_TRUE(one->digest().startsWith(QLatin1String("sha1-")));
    EXPECT_EQ(one->contentType(), QStringLiteral("text/plain"));
    EXPECT_EQ(one->content(), content);
    EXPECT_TRUE(one->isContentAvailable());
    // Properties show an attachment as a stub with its metadata, not its bytes.
    const QVariantMap stub =
        rev->properties().value("_attachments").toMap().value("one.txt").toMap();
    EXPECT_EQ(stub.value("stub"), true);
    EXPECT_EQ(stub.value("digest"), one->digest());

    // Counts the stored contents straight from the table; -1 marks a failed query, which no
    // expected count equals.
    const auto blobCount = [&] {
        Statement count = db->sql().prepare("SELECT count(*) FROM blobs");
        return count.step() ? count.int64(0) : -1;
    };
    EXPECT_EQ(blobCount(), 1); // same content, one copy

    // Stubs keep an attachment, leaving one out removes it.
    QVariantMap props = doc->properties();
    // The map read back holds the current _rev and a stub for each attachment, so writing it again
    // keeps the files without sending their bytes.
    QVariantMap atts = props.value("_attachments").toMap();
    atts.remove(QStringLiteral("two.txt"));
    props.insert(QStringLiteral("_attachments"), atts);
    auto next = doc->putProperties(props);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->attachmentNames(), QStringList{QStringLiteral("one.txt")});
    // Still 1 at generation 2: revpos names the revision that brought the attachment in, not the
    // one carrying it.
    EXPECT_EQ(next->attachmentNamed(QStringLiteral("one.txt"))->revpos(), 1);

    auto removing = next->createRevision();
    removing->removeAttachment(QStringLiteral("one.txt"));
    ASSERT_TRUE(removing->save());
    EXPECT_TRUE(doc->currentRevision()->attachmentNames().isEmpty());
    // Older revisions keep theirs until compaction.
    EXPECT_EQ(rev->attachmentNamed(QStringLiteral("one.txt"))->content(), content);
    ASSERT_TRUE(db->compact());
    // Compaction drops the bodies of replaced revisions; with them went the last reference to the
    // content, hence no blob is left.
    EXPECT_FALSE(doc->revisionWithID(rev->revisionID())->isBodyAvailable());
    EXPECT_EQ(blobCount(), 0);
}

TEST_F(StoreFixture, AttachmentContentStreamsInPieces)
{
    QByteArray content(100000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    auto unsaved = db->document(QStringLiteral("big"))->newRevision();
    unsaved->setAttachment(QStringLiteral("photo"), QStringLiteral("image/jpeg"), content);
    auto rev = unsaved->save();
    ASSERT_TRUE(rev);
    auto stream = rev->attachmentNamed(QStringLiteral("photo"))->openContentStream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->bytesAvailable(), content.size());
    QByteArray back;
    // With full reads, 24 pieces cover 98,304 bytes and a short one brings the last 1,696, so the
    // uneven end is tested too.
    char piece[4096];
    for (qint64 n; (n = stream->read(piece, sizeof piece)) > 0;)
        back.append(piece, n);
    EXPECT_EQ(back, content);
    EXPECT_TRUE(stream->atEnd());

    // Built by hand with a digest that no stored content has, to reach the path where the metadata
    // exists and the bytes do not.
    AttachmentInfo missing;
    missing.name = QStringLiteral("gone");
    missing.digest = AttachmentInfo::digestOf("never stored");
    QVError error;
    EXPECT_FALSE(Attachment(db, missing).openContentStream(&error));
    EXPECT_EQ(error.code(), 404);
}

// Content beyond what SQLite keeps in one value (here its length limit lowered to a kilobyte,
// as a gigabyte is to the usual limit) fails the save with the reason and stores nothing: the
// refused binding used to leave the content out and the revision claiming it. A file beyond
// the store's own limit is refused before a byte is read (a sparse file costs no disk).
TEST_F(StoreFixture, ContentTooLargeToStoreFailsTheSaveAndStoresNothing)
{
    // sqlite3_limit returns the previous value, which the guard puts back when the test leaves, at
    // a failed assertion too.
    const int limit = sqlite3_limit(db->sql().handle(), SQLITE_LIMIT_LENGTH, 1024);
    const auto restore = qScopeGuard([&] { sqlite3_limit(db->sql().handle(), SQLITE_LIMIT_LENGTH, limit); });
    auto doc = db->document(QStringLiteral("over"));
    auto unsaved = doc->newRevision();
    unsaved->setUserProperty(QStringLiteral("title"), QStringLiteral("too large"));
    unsaved->setAttachment(QStringLiteral("over.bin"), QStringLiteral("application/octet-stream"),
                           QByteArray(4096, 'x'));
    QVError error;
    EXPECT_FALSE(unsaved->save(&error));
    // The reason names the attachment, so a user with several files can tell which one is too
    // large.
    EXPECT_TRUE(error.message().contains(QStringLiteral("over.bin"))) << error.message().toStdString();
    EXPECT_FALSE(doc->currentRevision());
    // Both tables are counted in one row: neither the record of the attachment nor its content may
    // remain.
    Statement rows = db->sql().prepare("SELECT (SELECT count(*) FROM attachments), (SELECT count(*) FROM blobs)");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 0);
    EXPECT_EQ(rows.int64(1), 0);
    rows.reset();

    QFile sparse(temp.filePath(QStringLiteral("over.bin")));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest length to be refused.
    if (!sparse.resize(kMaxAttachmentLength + 1))
        GTEST_SKIP() << "the file system holds no sparse file of a gigabyte";
    sparse.close();
    auto fromFile = doc->newRevision();
    // Here the refusal comes when the file is attached, before a save, and the revision stays
    // without it.
    EXPECT_FALSE(fromFile->setAttachmentFromFile(QStringLiteral("over.bin"),
                                                 QStringLiteral("application/octet-stream"),
                                                 sparse.fileName(), &error));
    EXPECT_EQ(error.code(), kAttachmentTooLarge);
    EXPECT_TRUE(error.message().contains(QStringLiteral("999,000,000"))) << error.message().toStdString();
    EXPECT_TRUE(fromFile->attachmentNames().isEmpty());
}

namespace {

// The largest resident size this process has had, in bytes.
qint64 peakResidentBytes()
{
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes. The figure is a peak and does not fall, so a
    // difference between two readings shows growth past the earlier peak, not memory in use.
    return qint64(usage.ru_maxrss) * 1024;
}

QByteArray sha1OfStream(QIODevice& in)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    // Hashes in pieces of 1 MiB, so that reading 300 MB does not itself raise the peak being
    // measured.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = in.read(piece.data(), piece.size())) > 0;)
        sha1.addData(QByteArrayView(piece.constData(), got));
    return sha1.result();
}

} // namespace

// A file of hundreds of megabytes goes into the store in pieces: the program's memory does not
// grow by its size, the stored content is the file's as it was when attached (a change to the
// file before the save changes nothing), and the private copy it went through is gone after.
TEST_F(StoreFixture, ALargeFileIsAttachedInPiecesAndStoredWhole)
{
    constexpr qint64 kSize = 300'000'000;
    const QString path = temp.filePath(QStringLiteral("recording.raw"));
    QByteArray marks;
    {
        // Mostly zeros (silence) with stretches of data through it, made as `truncate` and a
        // writer would.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kSize));
        QByteArray noise(3 << 20, Qt::Uninitialized);
        // On a 64-bit platform the product is formed in 64 bits and stays near 8.4e15 at the end,
        // far from overflow; the shift picks bits that change from byte to byte.
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        // The start, an odd place in the middle, and the last 3,145,728 bytes, from 296,854,272 to
        // the end.
        for (qint64 at : {qint64(0), qint64(123'456'789), kSize - noise.size()}) {
            ASSERT_TRUE(f.seek(at));
            ASSERT_EQ(f.write(noise), noise.size());
        }
    }
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Taken before the file is altered below, so this is the digest of what was attached.
    const QByteArray expected = sha1OfStream(source);
    source.close();
    // The names of the temporary copies. They are compared before and after, not expected to be
    // none, since other programs may have left some in the shared folder.
    const auto spools = [] {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("attachment-*.spool")}, QDir::Files);
    };
    const QStringList spoolsBefore = spools();

    // Read after the hashing, whose own memory is thus part of the starting peak.
    const qint64 before = peakResidentBytes();
    auto doc = db->document(QStringLiteral("big"));
    auto unsaved = doc->newRevision();
    QVError error;
    ASSERT_TRUE(unsaved->setAttachmentFromFile(QStringLiteral("recording.raw"),
                                               QStringLiteral("application/octet-stream"), path, &error))
        << error.message().toStdString();
    // The file changes after it was attached: the record keeps what was attached.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Offset 1000 lies within the first stretch of noise, so the overwrite changes the content
        // and a late read would give another digest.
        ASSERT_TRUE(f.seek(1000));
        f.write("changed afterwards");
    }
    ASSERT_TRUE(unsaved->save(&error)) << error.message().toStdString();
    const qint64 grown = peakResidentBytes() - before;
    // 64 MiB is 67,108,864 bytes, less than a quarter of the file: room for buffers, but not for a
    // whole copy held in memory.
    EXPECT_LT(grown, qint64(64) << 20) << "the peak memory grew by " << grown << " bytes";

    const auto attachment = doc->currentRevision()->attachmentNamed(QStringLiteral("recording.raw"));
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->length(), kSize);
    EXPECT_EQ(attachment->digest(), QStringLiteral("sha1-") + QString::fromLatin1(expected.toBase64()));
    auto stream = attachment->openContentStream(&error);
    ASSERT_TRUE(stream) << error.message().toStdString();
    EXPECT_EQ(sha1OfStream(*stream), expected);
    stream.reset();
    // The unsaved revision is let go before the folder is listed, so that nothing of it still
    // holds a temporary copy.
    unsaved.reset();
    EXPECT_EQ(spools(), spoolsBefore);
}

TEST_F(StoreFixture, LocalDocumentsAndIdentifiers)
{
    // An absent local document reads as an empty map, not as an error.
    EXPECT_TRUE(db->localDocument(QStringLiteral("checkpoint")).isEmpty());
    ASSERT_TRUE(db->putLocalDocument(QStringLiteral("checkpoint"), {{QStringLiteral("seq"), 12}}));
    ASSERT_TRUE(db->putLocalDocument(QStringLiteral("checkpoint"), {{QStringLiteral("seq"), 13}}));
    const QVariantMap local = db->localDocument(QStringLiteral("checkpoint"));
    EXPECT_EQ(local.value("seq"), qlonglong(13));
    // Local revisions have generation 0 and count the writes: 12 was 0-1, 13 is 0-2.
    EXPECT_EQ(local.value("_rev"), QStringLiteral("0-2"));
    EXPECT_EQ(db->lastSequenceNumber(), 0); // local documents are not in the feed
    ASSERT_TRUE(db->deleteLocalDocument(QStringLiteral("checkpoint")));
    QVError error;
    EXPECT_FALSE(db->deleteLocalDocument(QStringLiteral("checkpoint"), &error));
    EXPECT_EQ(error.code(), 404);

    const QString privateID = db->privateUUID(), publicID = db->publicUUID();
    EXPECT_EQ(privateID.size(), 32);
    EXPECT_NE(privateID, publicID);
    ASSERT_TRUE(db->replaceUUIDs());
    EXPECT_NE(db->privateUUID(), privateID);
    EXPECT_NE(db->publicUUID(), publicID);
}

// Many local documents at once give what one at a time gives, across the statement chunks
// (more than one full chunk and a remainder), and a bad entry writes none of them.
TEST_F(StoreFixture, LocalDocumentsInBulkMatchOneAtATime)
{
    // Two writes beforehand, so that the bulk write of l-7 is the third and must give 0-3.
    ASSERT_TRUE(db->putLocalDocument(QStringLiteral("l-7"), {{QStringLiteral("n"), -1}}));
    ASSERT_TRUE(db->putLocalDocument(QStringLiteral("l-7"), {{QStringLiteral("n"), -2}}));
    QList<std::pair<QString, QVariantMap>> many;
    QStringList ids;
    for (int i = 0; i < 253; ++i) {
        ids.append(QStringLiteral("l-%1").arg(i));
        // The _rev supplied here is ignored: l-0 ends at 0-1, not at anything made from 9-x.
        many.append({ids.last(), {{QStringLiteral("n"), i}, {QStringLiteral("_rev"), QStringLiteral("9-x")}}});
    }
    many.append({QStringLiteral("l-9"), {{QStringLiteral("n"), 900}}}); // the later write wins
    QVError bulkError;
    ASSERT_TRUE(db->putLocalDocuments(many, &bulkError)) << bulkError.description().toStdString();
    const QHash<QString, QVariantMap> found = db->localDocuments(ids + QStringList{QStringLiteral("absent")});
    // 254 identifiers are asked for; the absent one is left out of the result, not returned empty.
    EXPECT_EQ(found.size(), 253);
    for (const QString& id : ids)
        EXPECT_EQ(found.value(id), db->localDocument(id)) << id.toStdString();
    EXPECT_EQ(found.value(QStringLiteral("l-7")).value("_rev"), QStringLiteral("0-3"));
    EXPECT_EQ(found.value(QStringLiteral("l-7")).value("n"), qlonglong(7));
    EXPECT_EQ(found.value(QStringLiteral("l-9")).value("_rev"), QStringLiteral("0-2"));
    EXPECT_EQ(found.value(QStringLiteral("l-9")).value("n"), qlonglong(900));
    EXPECT_EQ(found.value(QStringLiteral("l-0")).value("_rev"), QStringLiteral("0-1"));
    EXPECT_EQ(db->localDocuments({QStringLiteral("l-3")}).size(), 1);

    QList<std::pair<QString, QVariantMap>> bad;
    for (int i = 0; i < 150; ++i)
        bad.append({QStringLiteral("b-%1").arg(i), {{QStringLiteral("n"), i}}});
    // The empty identifier comes last, after 150 good entries, so the good ones must be undone or
    // held back.
    bad.append({QString(), {{QStringLiteral("n"), 1}}});
    QVError error;
    EXPECT_FALSE(db->putLocalDocuments(bad, &error));
    EXPECT_EQ(error.code(), 400);
    EXPECT_TRUE(db->localDocument(QStringLiteral("b-0")).isEmpty());
    EXPECT_TRUE(db->localDocuments({}).isEmpty());

    // Stored documents, deleted ones too, found among many identifiers; local ones are not.
    ASSERT_TRUE(put(QStringLiteral("d-live"), {{QStringLiteral("n"), 1}}));
    ASSERT_TRUE(db->forceInsert({{QStringLiteral("_id"), QStringLiteral("d-gone")},
                                 {QStringLiteral("_rev"), QStringLiteral("2-bb")},
                                 {QStringLiteral("_deleted"), true}},
                                {QStringLiteral("2-bb"), QStringLiteral("1-aa")}));
    QStringList asked = ids;
    asked.insert(120, QStringLiteral("d-gone"));
    asked.append(QStringLiteral("d-live"));
    QStringList stored = db->storedDocumentIDs(asked);
    stored.sort();
    EXPECT_EQ(stored, (QStringList{QStringLiteral("d-gone"), QStringLiteral("d-live")}));
}

// Bodies handed over already encoded read back as the same properties written as maps, share
// their write counts, and a bad identifier or a body that is not an object writes none.
TEST_F(StoreFixture, EncodedLocalDocumentsReadBackAsMapsWrittenSo)
{
    // Line breaks, quotes, a whole-valued double and a nested list: values that would come back
    // changed if the two write paths treated them differently.
    const QVariantMap properties{{QStringLiteral("text"), QStringLiteral("a\r\nb \"q\"")},
                                 {QStringLiteral("n"), 2.0},
                                 {QStringLiteral("list"), QVariantList{1, true}}};
    ASSERT_TRUE(db->putLocalDocuments({{QStringLiteral("as-map"), properties}}));
    // Exists beforehand, so e-1 alone must come back as 0-2 after the encoded write.
    ASSERT_TRUE(db->putLocalDocument(QStringLiteral("e-1"), {{QStringLiteral("n"), 0}}));
    QList<std::pair<QString, QByteArray>> encoded;
    for (int i = 0; i < 130; ++i)
        encoded.append({QStringLiteral("e-%1").arg(i), CanonicalJSON::encode(properties)});
    QVError error;
    ASSERT_TRUE(db->putEncodedLocalDocuments(encoded, &error)) << error.description().toStdString();
    // The map-written copy is the reference once _id and _rev, which differ by document, are taken
    // off.
    QVariantMap expected = db->localDocument(QStringLiteral("as-map"));
    expected.remove(QStringLiteral("_id"));
    expected.remove(QStringLiteral("_rev"));
    for (const auto& [id, body] : encoded) {
        QVariantMap stored = db->localDocument(id);
        EXPECT_EQ(stored.take(QStringLiteral("_id")).toString(), id);
        EXPECT_EQ(stored.take(QStringLiteral("_rev")).toString(),
                  id == QStringLiteral("e-1") ? QStringLiteral("0-2") : QStringLiteral("0-1"));
        EXPECT_EQ(stored, expected) << id.toStdString();
    }

    // Sent first in each refused batch: if it can be read afterwards, the batch was not whole.
    const std::pair<QString, QByteArray> good{QStringLiteral("f-0"), QByteArray("{}")};
    // An empty identifier, one of 1025 characters, a body that is an array, and an empty body.
    const struct
    {
        QString id;
        QByteArray body;
    } refused[] = {{QString(), "{}"}, {QString(1025, u'x'), "{}"}, {QStringLiteral("f-1"), "[1]"},
                   {QStringLiteral("f-2"), ""}};
    for (const auto& bad : refused) {
        QVError badError;
        EXPECT_FALSE(db->putEncodedLocalDocuments({good, {bad.id, bad.body}}, &badError)) << bad.body.constData();
        EXPECT_EQ(badError.code(), 400);
        EXPECT_TRUE(db->localDocument(good.first).isEmpty());
    }
}

TEST(Manager, DatabasesLiveInTheirOwnFolderAndSurviveARenamedPackage)
{
    qvtest::TempDir temp;
    const QString package = temp.packagePath(QStringLiteral("Before"));
    {
        // Scoped so that the manager and its database are gone before the folder is renamed.
        Manager manager(package);
        EXPECT_FALSE(manager.exists(QStringLiteral("db-x")));
        QVError error;
        // Asking for an existing database does not create one, so this gives 404 where
        // databaseNamed would make it.
        EXPECT_FALSE(manager.existingDatabaseNamed(QStringLiteral("db-x"), {}, &error));
        EXPECT_EQ(error.code(), 404);
        // Names become part of a path: an empty one, ones with a slash and ones with a leading dot
        // are refused.
        for (const char* bad : {"", "../up", "a/b", ".hidden"})
            EXPECT_FALSE(manager.databaseNamed(QString::fromUtf8(bad))) << bad;
        auto db = manager.databaseNamed(QStringLiteral("db-x"));
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->document(QStringLiteral("d"))->putProperties({{QStringLiteral("k"), 1}}));
        EXPECT_TRUE(manager.exists(QStringLiteral("db-x")));
        EXPECT_EQ(manager.allDatabaseNames(), QStringList{QStringLiteral("db-x")});
    }
    const QString moved = temp.filePath(QStringLiteral("After.quorvel"));
    ASSERT_TRUE(QDir().rename(package, moved));
    Manager manager(moved);
    auto db = manager.existingDatabaseNamed(QStringLiteral("db-x"));
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->existingDocument(QStringLiteral("d")));
    ASSERT_TRUE(manager.deleteDatabase(QStringLiteral("db-x")));
    EXPECT_FALSE(manager.exists(QStringLiteral("db-x")));
}

TEST_F(StoreFixture, IdentifiersAndValuesWithUnpairedSurrogatesAreRefusedNotConfused)
{
    // Each is a high surrogate followed by a plain letter, which is not valid UTF-16. Turned into
    // UTF-8 with a substitute character, both would become one text.
    const QString first = QString(QChar(0xD800)) + QLatin1Char('x');
    const QString second = QString(QChar(0xDBFF)) + QLatin1Char('x');
    // The document they would be mistaken for if the substitute were a question mark.
    ASSERT_TRUE(put(QStringLiteral("?x"), {{QStringLiteral("n"), 1}}));
    for (const QString& id : {first, second}) {
        EXPECT_FALSE(db->document(id));
        QVError error;
        EXPECT_FALSE(db->putLocalDocument(id, {{QStringLiteral("n"), 1}}, &error));
        EXPECT_EQ(error.code(), 400);
        // Cleared so that a 400 left by the previous call cannot stand in for this one.
        error = QVError();
        EXPECT_FALSE(db->forceInsert(
            {{QStringLiteral("_id"), id}, {QStringLiteral("_rev"), QStringLiteral("1-abc")}}, {},
            &error));
        EXPECT_EQ(error.code(), 400);
        error = QVError();
        // The same text as a value, under a good identifier, is refused too.
        EXPECT_FALSE(
            db->document(QStringLiteral("d"))->putProperties({{QStringLiteral("v"), id}}, &error));
        EXPECT_EQ(error.code(), 400);
    }
    EXPECT_EQ(db->documentCount(), 1);
}

TEST_F(StoreFixture, ReservedPropertiesMustBeKnownAndWellFormed)
{
    // _attachments must be an object of objects; _conflicts and _secret are refused in a write
    // because names with a leading underscore are reserved.
    const QVariantMap bad[] = {
        {{QStringLiteral("_attachments"), QStringLiteral("none")}},
        {{QStringLiteral("_attachments"), QVariantList{}}},
        {{QStringLiteral("_attachments"), 0}},
        {{QStringLiteral("_attachments"), QVariantMap{{QStringLiteral("a"), QStringLiteral("x")}}}},
        {{QStringLiteral("_conflicts"), QVariantList{}}},
        {{QStringLiteral("_secret"), 1}, {QStringLiteral("n"), 1}},
    };
    for (const QVariantMap& props : bad) {
        QVError error;
        EXPECT_FALSE(db->document(QStringLiteral("d"))->putProperties(props, &error))
            << props.firstKey().toStdString();
        EXPECT_EQ(error.code(), 400) << props.firstKey().toStdString();
        // The same properties again by the replication path, which must be no more lenient than a
        // local write.
        QVariantMap replicated = props;
        replicated.insert(QStringLiteral("_id"), QStringLiteral("r"));
        replicated.insert(QStringLiteral("_rev"), QStringLiteral("1-abc"));
        error = QVError();
        EXPECT_FALSE(db->forceInsert(replicated, {}, &error)) << props.firstKey().toStdString();
        EXPECT_EQ(error.code(), 400);
    }
    EXPECT_FALSE(db->existingDocument(QStringLiteral("d")));
    EXPECT_FALSE(db->existingDocument(QStringLiteral("r")));
    // The known ones still work, an empty attachment object included.
    const auto rev = put(QStringLiteral("d"), {{QStringLiteral("_id"), QStringLiteral("d")},
                                               {QStringLiteral("_attachments"), QVariantMap{}},
                                               {QStringLiteral("n"), 1}});
    ASSERT_TRUE(rev);
    // _deleted is accepted in an ordinary put that names the current _rev.
    EXPECT_TRUE(put(QStringLiteral("d"), {{QStringLiteral("_rev"), rev->revisionID()},
                                          {QStringLiteral("_deleted"), true}}));
}

TEST(RevisionID, OnlyTheCanonicalSpellingIsAccepted)
{
    using docstore::RevisionID;
    // 9223372036854775807 is the largest qint64 and the last generation accepted; a digest may
    // hold dashes and underscores inside.
    for (const char* text : {"1-abc", "12-a-b_c", "9223372036854775807-ff", "1-0"})
        EXPECT_TRUE(RevisionID::parse(QString::fromLatin1(text)).isValid()) << text;
    // Refused are spaces, signs, leading zeros, generation 0, empty digests or ones of punctuation
    // alone, non-ASCII letters and numbers past qint64. Accepting 01-abc beside 1-abc would give
    // one revision two names.
    for (const char* text :
         {" 1-abc", "01-abc", "+1-abc", "1 -abc", "0-abc", "-1-abc", "1--", "1-", "1-_", "1-ab c",
          "9223372036854775808-ab", "99999999999999999999-ab", "x-ab", "1-é"})
        EXPECT_FALSE(RevisionID::parse(QString::fromUtf8(text)).isValid()) << text;
    EXPECT_EQ(RevisionID::parse(QStringLiteral("9223372036854775807-ff")).generation(),
              std::numeric_limits<qint64>::max());
}

TEST_F(StoreFixture, EveryGenerationTheStoreMakesCanBeReadBack)
{
    QVError error;
    ASSERT_TRUE(db->forceInsert({{QStringLiteral("_id"), QStringLiteral("old")},
                                 {QStringLiteral("_rev"), QStringLiteral("999999999-abc")}},
                                {}, &error))
        << error.description().toStdString();
    // The step from nine to ten digits. Compared as text, 1000000000 would come before 999999999,
    // so the generation must be treated as a number.
    const auto next =
        put(QStringLiteral("old"),
            {{QStringLiteral("_rev"), QStringLiteral("999999999-abc")}, {QStringLiteral("n"), 1}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->generation(), 1000000000);
    EXPECT_TRUE(next->revisionID().startsWith(QStringLiteral("1000000000-")));
    EXPECT_TRUE(docstore::RevisionID::parse(next->revisionID()).isValid());
    const auto again = put(QStringLiteral("old"), {{QStringLiteral("_rev"), next->revisionID()},
                                                   {QStringLiteral("n"), 2}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->generation(), 1000000001);
    EXPECT_EQ(db->document(QStringLiteral("old"))->currentRevision()->revisionID(),
              again->revisionID());

    // The last generation has no successor: refused, not wrapped round.
    const QString last = QStringLiteral("9223372036854775807-abc");
    ASSERT_TRUE(db->forceInsert(
        {{QStringLiteral("_id"), QStringLiteral("last")}, {QStringLiteral("_rev"), last}}, {},
        &error));
    // A successor would need 9223372036854775808, one more than qint64 holds.
    EXPECT_FALSE(db->document(QStringLiteral("last"))
                     ->putProperties({{QStringLiteral("_rev"), last}}, &error));
    EXPECT_EQ(error.code(), 400);

    // A revision spelled other than canonically is refused, not rewritten.
    error = QVError();
    // The leading 0 makes 01000000001-, the same number in another spelling.
    EXPECT_FALSE(
        db->document(QStringLiteral("old"))
            ->putProperties({{QStringLiteral("_rev"), QStringLiteral("0") + again->revisionID()}},
                            &error));
    EXPECT_EQ(error.code(), 400);
}

TEST_F(StoreFixture, AStatementKeptAcrossCompactionOrAKeyChangeIsHarmless)
{
    ASSERT_TRUE(put(QStringLiteral("a"), {{QStringLiteral("n"), 1}}));
    // The first round compacts and the second changes the key; both must end the statement still
    // open on the connection.
    for (int round = 0; round < 2; ++round) {
        docstore::Statement kept = db->sql().prepare("SELECT count(*) FROM docs");
        ASSERT_TRUE(kept.isValid());
        ASSERT_TRUE(kept.step());
        QVError error;
        ASSERT_TRUE(round == 0 ? db->compact(&error)
                               : db->changeEncryptionKey(QStringLiteral("k"), &error))
            << error.description().toStdString();
        // The handle outlives the statement behind it: it must report itself invalid, step to
        // false and read as 0.
        EXPECT_FALSE(kept.isValid());
        EXPECT_FALSE(kept.step());
        EXPECT_EQ(kept.int64(0), 0);
        kept.reset();
    } // and its destruction touches nothing freed
    // Read after the key change through the same db, which must still work.
    EXPECT_TRUE(db->existingDocument(QStringLiteral("a")));
}

// Pages damaged while the file is open (another program, a disk fault): the statement that
// meets them fails as damage, never as a wrong key, and the database tells its owner, so the
// user hears of damage rather than of one failed save.
TEST_F(StoreFixture, DamageMetWhileOpenIsToldAsDamage)
{
    struct Case
    {
        const char* name;
        qint64 offset;
        qint64 bytes; // -1: to the end of the file
        char fill;
    };
    // The first case leaves the opening 4096 bytes, with the file header, intact; the second
    // destroys just those.
    const Case cases[] = {{"the pages after the first overwritten", 4096, -1, char(0x5a)},
                          {"the first page zeroed", 0, 4096, '\0'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->close();
        manager->deleteDatabase(QStringLiteral("db-test"));
        db = manager->databaseNamed(QStringLiteral("db-test"));
        ASSERT_TRUE(db);
        // 300 texts of 300 characters make 90,000 bytes, enough to pass the 65,536 demanded below.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(put(QStringLiteral("doc-%1").arg(i), {{QStringLiteral("text"), QString(300, QLatin1Char('x'))}}));
        // Moves the pages from the write-ahead log into the main file and empties the log;
        // otherwise reads could be served from the log and miss the damage.
        ASSERT_TRUE(db->sql().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        QStringList told;
        QObject::connect(db.get(), &docstore::Database::damageFound, [&](const QString& detail) { told << detail; });
        {
            QFile file(manager->databasePath(QStringLiteral("db-test")));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_GT(file.size(), 16 * 4096);
            file.seek(c.offset);
            // -1 becomes the length from the offset to the end, so the file keeps its size.
            file.write(QByteArray(int(c.bytes < 0 ? file.size() - c.offset : c.bytes), c.fill));
        }
        // Let go of the pages it holds, so the next statement reads the file.
        db->sql().exec("PRAGMA shrink_memory");
        QVError error;
        // Taking hex of each body and summing the lengths forces SQLite to read the bodies, and so
        // the damaged pages.
        EXPECT_FALSE(db->sql().exec("SELECT sum(length(hex(json))) FROM revs", &error));
        EXPECT_EQ(error.code(), docstore::kDamaged) << error.description().toStdString();
        EXPECT_FALSE(told.isEmpty());
        manager->close();
    }
    db.reset();
}
