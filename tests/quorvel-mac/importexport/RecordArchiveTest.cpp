/*
 * Exercises the archive of a form: the zip an export writes and what an import makes of it. Saved
 * models go from the store db into a zip with one folder, which holds data.json and the
 * attachments named by their digests, and from there into the store target or back into db. The
 * results are compared through the live document IDs and the contents of the documents. Within a
 * test the stores carry over from step to step, so later expectations depend on the imports before
 * them. The other tests cover the names and JSON the archive is made of, refused archives, store
 * errors, cancelling and a full disk.
 */
#include "ArchiveFixture.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/SQLiteConnection.h"
#include "FullFolder.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

using Result = QVDatabaseDocument::ArchiveImportResult;

// A digest is "sha1-" and the Base64 of the raw hash. The key is the same 20 bytes in upper-case
// hex with ".blob" added, so 40 + 5 = 45 characters. rawPathForKey reaches the same name directly
// from the raw bytes.
TEST(ArchiveNames, BlobKeysFromDigests)
{
    const QByteArray sha = QByteArray::fromHex("00112233445566778899aabbccddeeff01234567");
    const QString key = QVDatabaseDocument::blobKeyForDigest(QStringLiteral("sha1-") + sha.toBase64());
    EXPECT_EQ(key, QStringLiteral("00112233445566778899AABBCCDDEEFF01234567.blob"));
    EXPECT_EQ(key.size(), 45);
    EXPECT_EQ(QVDatabaseDocument::rawPathForKey(sha), key);
    // Another algorithm, a hash one byte short, text that is no Base64, an empty digest and a bare
    // prefix all give an empty key, which callers can test for.
    for (const QString& digest :
         {QStringLiteral("md5-") + sha.toBase64(), QStringLiteral("sha1-") + sha.left(19).toBase64(),
          QStringLiteral("sha1-!!notbase64!!"), QString(), QStringLiteral("sha1-")})
        EXPECT_TRUE(QVDatabaseDocument::blobKeyForDigest(digest).isEmpty()) << digest.toStdString();
}

TEST_F(ArchiveFixture, DocumentJSONCarriesHistoryNewestFirstAndOnlyAvailableAttachments)
{
    auto document = db->document(records.first()->documentID());
    for (int i = 0; i < 10; ++i) {
        // Read again on each pass, so that each put starts from the newest revision.
        QVariantMap properties = document->properties();
        properties.insert(QStringLiteral("n"), i);
        ASSERT_TRUE(document->putProperties(properties));
    }
    const QVariantMap json = docstore::CanonicalJSON::decodeMap(
        QVDatabaseDocument::propertiesWithRevisionHistoryIdsForDocument(document));
    const QStringList history = json.value(QStringLiteral("_revisions")).toString().split(u',');
    // The revision the record was saved with and the ten puts make 11, kept as one comma-separated
    // text.
    ASSERT_EQ(history.size(), 11);
    EXPECT_TRUE(history.first().startsWith(QLatin1String("11-")));
    EXPECT_TRUE(history.at(1).startsWith(QLatin1String("10-")));
    // Generation 9 after 10 shows that the order is by number. Sorted as text, "9-" would come
    // first.
    EXPECT_TRUE(history.at(2).startsWith(QLatin1String("9-")));
    EXPECT_EQ(json.value(QStringLiteral("_rev")), document->currentRevisionID());
    EXPECT_TRUE(sameValue(json.value(QStringLiteral("n")), qlonglong(9)));
    EXPECT_EQ(json.value(QStringLiteral("_attachments")).toMap().keys(), QStringList{"Cherry.jpg"});

    // A stub whose content never arrived (as replication can leave it) is left out.
    docstore::AttachmentInfo missing;
    // The digest is well formed but belongs to bytes that were never stored, so only looking for
    // the content can tell that it is missing.
    missing.name = QStringLiteral("late.jpg");
    missing.contentType = QStringLiteral("image/jpeg");
    missing.digest = docstore::AttachmentInfo::digestOf("not here");
    auto unsaved = document->newRevision();
    unsaved->setAttachmentStub(missing);
    // With the real attachment gone the missing one is the only one left. The whole _attachments
    // entry then has to go, not just shrink to an empty map.
    unsaved->removeAttachment(QStringLiteral("Cherry.jpg"));
    ASSERT_TRUE(unsaved->save());
    const QVariantMap after = docstore::CanonicalJSON::decodeMap(
        QVDatabaseDocument::propertiesWithRevisionHistoryIdsForDocument(document));
    EXPECT_FALSE(after.contains(QStringLiteral("_attachments")));
    ASSERT_TRUE(document->deleteDocument());
    // A deleted document gives no JSON at all, so there is nothing of it to put into an archive.
    EXPECT_TRUE(QVDatabaseDocument::propertiesWithRevisionHistoryIdsForDocument(document).isEmpty());
}

TEST_F(ArchiveFixture, ExportWritesTheFormBlockInOrderAndImportRecreatesEveryDocument)
{
    // A recording of silence (16-bit mono at 44.1 kHz: the RIFF header, then 3 MB of samples
    // of 0) and 8 MB of zeros compress a thousandfold, and travel whole.
    const QByteArray silence =
        QByteArray::fromHex("524946462400300057415645666d7420100000000100010044ac0000"
                            "88580100020010006461746100003000") +
        QByteArray(3 << 20, '\0');
    const QByteArray zeros(8 << 20, '\0');
    records[0]->setAttachment(QStringLiteral("silence.wav"), QStringLiteral("audio/wav"), silence);
    records[0]->setAttachment(QStringLiteral("zeros.bin"), QStringLiteral("application/octet-stream"),
                              zeros);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    QVError error;
    ASSERT_TRUE(exportArchive(archivePath(), nullptr, {}, &error)) << error.description().toStdString();
    // More than 11 MB of content has to end up below 1 MB, which it can only do if the attachments
    // are compressed.
    EXPECT_LT(QFileInfo(archivePath()).size(), 1 << 20);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(u',').toStdString();
    QString out;
    // An independent program checks the stored checksums, so the archive is not judged by our own
    // reader alone.
    EXPECT_EQ(qvtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), archivePath()}, &out), 0)
        << out.toStdString();
    const QJsonArray data = dataOf(archivePath());

    // The order of the records is taken from the form's own query and not written down here. A
    // failed query gives an empty list, which the size check below catches.
    QStringList formOrder;
    {
        auto query = books->recordsQuery();
        query->setMapOnly(true);
        const auto rows = query->run();
        for (const auto& row : rows.value_or(QList<docstore::QueryRow>()))
            formOrder << row.documentID;
    }
    ASSERT_EQ(formOrder.size(), 3);
    const auto id = [](const auto& model) { return model->documentID(); };
    // The category comes first, then the form and its fields in their order, the layout and the
    // other parts, the records, and the table's sub-record last. picks and linkRecord appear twice
    // because the export writes a document again where it is met again, so the size of this list
    // is larger than the number of different documents.
    const QStringList expected =
        QStringList{id(category), id(books), id(title), id(picks), id(price), id(total), id(items),
                    id(qty), id(picks), id(cost), id(link),
                    // The linked form's whole block, right after its link field.
                    id(authors), id(authorName), id(back), id(author),
                    id(photo), id(layout), id(titleItem), id(button), id(picture),
                    id(folder), id(child), id(script), id(linkRecord), id(linkRecord)} +
        formOrder + QStringList{id(sub)};
    EXPECT_EQ(idsOf(data), expected);

    // Each attachment travels once, named by its digest's key.
    QString listing;
    qvtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archivePath()}, &listing);
    // Sorted on both sides, since the order of the entries in the zip is not what is tested.
    QStringList entries = listing.split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    QStringList expectedEntries{QStringLiteral("Books/data.json")};
    // Two attachments with the same content would have the same key and put one name into this
    // list twice, so the contents used here have to differ.
    for (const auto& model : QList<docstore::ModelPtr>{books, picture, records[0], records[1], records[2]})
        for (const QString& name : model->attachmentNames())
            expectedEntries << QStringLiteral("Books/attachments/") +
                                   QVDatabaseDocument::blobKeyForDigest(model->attachmentDigest(name));
    expectedEntries.sort();
    EXPECT_EQ(entries, expectedEntries);

    // Into an empty store: the same documents, properties and attachment contents.
    Result result;
    ASSERT_TRUE(importArchive(archivePath(), target, &result, &error)) << error.description().toStdString();
    // Counts the objects read, the repeated ones included. The comparison of live IDs below counts
    // each document once.
    EXPECT_EQ(result.saved, expected.size());
    EXPECT_EQ(result.skipped, 0);
    QStringList sourceIDs = liveIDs(db);
    EXPECT_EQ(liveIDs(target), sourceIDs);
    for (const QString& documentID : sourceIDs) {
        EXPECT_EQ(contentOf(target, documentID), contentOf(db, documentID)) << documentID.toStdString();
        // An imported document starts again at generation 1, although its JSON carries the history
        // of the source.
        EXPECT_TRUE(target->existingDocument(documentID)->currentRevisionID().startsWith(QLatin1String("1-")));
    }
    EXPECT_EQ(target->existingDocument(id(picture))->currentRevision()->attachmentNamed(QStringLiteral("image"))->content(),
              QByteArray("PNG-bytes"));
    const auto recorded = target->existingDocument(id(records[0]))->currentRevision();
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of bytes on a failure.
    EXPECT_TRUE(recorded->attachmentNamed(QStringLiteral("silence.wav"))->content() == silence);
    EXPECT_TRUE(recorded->attachmentNamed(QStringLiteral("zeros.bin"))->content() == zeros);
    EXPECT_TRUE(temporaryLeftovers().isEmpty());

    // Into the store it came from: each document replaced by a fresh copy; later edits lost.
    records[1]->setValue(QStringLiteral("Changed"), title);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    ASSERT_TRUE(importArchive(archivePath(), db, &result, &error)) << error.description().toStdString();
    EXPECT_EQ(liveIDs(db), sourceIDs);
    for (const QString& documentID : sourceIDs) {
        // target still holds what the archive brought, so it serves as the reference here: the
        // title "Changed" has to be gone from db.
        EXPECT_EQ(contentOf(db, documentID), contentOf(target, documentID)) << documentID.toStdString();
        EXPECT_TRUE(db->existingDocument(documentID)->currentRevisionID().startsWith(QLatin1String("1-")));
    }
}

TEST_F(ArchiveFixture, WhatAnExportHoldsAndWhatAnImportAccepts)
{
    // A search for two of the three records, listed by its own order (price, descending).
    auto search = newModel<QVSearch>();
    search->setName(QStringLiteral("Long titles"));
    books->addNewSearch(search);
    // records[1] is the one titled "Apple", so the search matches the other two.
    search->setSearchPredicate(QVPredicate::andPredicate(
        {QVPredicate::comparison(QStringLiteral("Title"), QVPredicate::NotEqualTo, QStringLiteral("Apple"))}));
    search->setToOne(QStringLiteral("sortField1"), price);
    search->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("DESC"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    books->setFormSearches(std::nullopt);
    // The expected order is the form's, with records[1] taken out. The search decides which
    // records are exported, but its sorting by price does not decide their order in the archive.
    QStringList formOrder;
    {
        auto query = books->recordsQuery();
        query->setMapOnly(true);
        const auto rows = query->run();
        for (const auto& row : rows.value_or(QList<docstore::QueryRow>()))
            if (row.documentID != records[1]->documentID())
                formOrder << row.documentID;
    }
    // A record's type is the ID of its form, so this picks the records of this form and passes
    // over sub-records and those of the linked form.
    const auto recordsIn = [&](const QJsonArray& data) {
        QStringList ids;
        for (const auto& value : data) {
            const QJsonObject object = value.toObject();
            if (object.value(QStringLiteral("type")).toString() == books->documentID())
                ids << object.value(QStringLiteral("_id")).toString();
        }
        return ids;
    };
    QVError error;
    ASSERT_TRUE(exportArchive(archivePath(QStringLiteral("search.qvarc")), search, {}, &error))
        << error.description().toStdString();
    const QJsonArray searched = dataOf(archivePath(QStringLiteral("search.qvarc")));
    EXPECT_EQ(recordsIn(searched), formOrder);
    // Table sub-records and the linked form's records come whatever was chosen.
    EXPECT_TRUE(idsOf(searched).contains(sub->documentID()));
    EXPECT_TRUE(idsOf(searched).contains(author->documentID()));

    // Without a search, a document ID limits the export to that one record.
    ASSERT_TRUE(exportArchive(archivePath(QStringLiteral("one.qvarc")), nullptr,
                              records[2]->documentID(), &error));
    const QJsonArray one = dataOf(archivePath(QStringLiteral("one.qvarc")));
    EXPECT_EQ(recordsIn(one), QStringList{records[2]->documentID()});
    EXPECT_TRUE(idsOf(one).contains(sub->documentID()));
    EXPECT_TRUE(idsOf(one).contains(author->documentID()));

    // A renamed archive still imports: the folder inside names itself.
    ASSERT_TRUE(QFile::rename(archivePath(QStringLiteral("one.qvarc")), archivePath(QStringLiteral("renamed.qvarc"))));
    Result result;
    EXPECT_TRUE(importArchive(archivePath(QStringLiteral("renamed.qvarc")), target, &result, &error))
        << error.description().toStdString();
    EXPECT_TRUE(target->existingDocument(records[2]->documentID()));

    // Archives that import nothing leave the store as it was.
    const QStringList before = liveIDs(target);
    struct Refused
    {
        const char* what;
        QList<RawEntry> entries;
    };
    const QString form = books->documentID();
    // Has the real form's ID but the name "X". If any refused archive got through, the form's
    // content would change and the comparison in the loop would fail.
    const QByteArray formJSON = "{\"_id\":\"" + form.toUtf8() + "\",\"type\":\"QVForm\",\"name\":\"X\"}";
    // In the last case the valid form stands before the broken object. An import that saved while
    // reading would already have replaced the form by then, so the whole array has to be parsed
    // first.
    const QList<Refused> refused{
        {"data at the top level", {{"data.json", "[" + formJSON + "]"}}},
        {"an empty array", {{"A/data.json", " [ ] "}}},
        {"no data file", {{"A/other.json", "[" + formJSON + "]"}}},
        {"a trailing comma", {{"A/data.json", "[" + formJSON + ",]"}}},
        {"a comment", {{"A/data.json", "[" + formJSON + "] // done"}}},
        {"an object, not an array", {{"A/data.json", formJSON}}},
        {"a bad document among good ones", {{"A/data.json", "[" + formJSON + ",{\"_id\":\"rec-1\",}]"}}},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        const QString path = archivePath(QStringLiteral("refused.qvarc"));
        // Each case gets a new file at the same path and not the archive of the case before.
        QFile::remove(path);
        ASSERT_TRUE(writeRawZip(path, c.entries));
        EXPECT_FALSE(importArchive(path, target, &result, &error));
        EXPECT_EQ(liveIDs(target), before);
        EXPECT_EQ(contentOf(target, form), contentOf(db, form));
    }
    EXPECT_TRUE(temporaryLeftovers().isEmpty());

    // An archive's folder can be given as it is; any valid JSON layout reads.
    const QString folder = temp.filePath(QStringLiteral("Unpacked"));
    QDir().mkpath(folder);
    QFile data(folder + QStringLiteral("/data.json"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    // Four elements with loose white space around them: the form is saved, while the text, the
    // number and the null are skipped, which gives 1 and 3.
    data.write("\n[\n  " + formJSON + " ,\n\t\"text\" , 12 , null ]\n");
    data.close();
    ASSERT_TRUE(importArchive(folder, target, &result, &error)) << error.description().toStdString();
    EXPECT_EQ(result.saved, 1);
    EXPECT_EQ(result.skipped, 3);
    EXPECT_EQ(target->existingDocument(form)->userProperties().value(QStringLiteral("name")), QStringLiteral("X"));
    // The folder was handed in by the caller and is no working copy, so the import must not clear
    // it away.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/data.json")));
}

// Whatever an archive claims, it writes nowhere but its own folder and only our documents.
TEST_F(ArchiveFixture, HostileArchivesAreRefusedOrCounted)
{
    const QString recordID = records[0]->documentID();
    const QByteArray good = "Cherry-photo";
    const QString digest = docstore::AttachmentInfo::digestOf(good);
    const QByteArray key = QVDatabaseDocument::blobKeyForDigest(digest).toUtf8();
    // Builds a document with one attachment stub, whose digest can be right, of another kind or
    // without a file behind it.
    const auto record = [&](const QByteArray& id, const QByteArray& stubDigest) {
        return "{\"_id\":\"" + id + "\",\"type\":\"x\",\"_attachments\":{\"p.jpg\":{\"content_type\":"
               "\"image/jpeg\",\"digest\":\"" + stubDigest + "\"}}}";
    };
    const QByteArray plain = "{\"_id\":\"rec-plain\",\"type\":\"x\"}";
    // No case may create this file, whatever path its entries name.
    const QString escaped = temp.filePath(QStringLiteral("x"));
    // The counts default to 0, so a refused case has to give only its entries and the flag.
    struct Case
    {
        const char* what;
        QList<RawEntry> entries;
        bool imports;
        qint64 saved = 0, skipped = 0, leftOut = 0;
    };
    // Trouble with the container, such as a path leading outside, a link or a second root, refuses
    // the whole archive. Trouble with a single document is only counted: of the six objects with
    // doubtful identifiers five are skipped and the plain one is saved. Content that does not
    // match its digest is counted in attachmentsLeftOut, and its document is still saved.
    const QList<Case> cases{
        {"a parent segment", {{"A/data.json", "[" + plain + "]"}, {"../x", "out"}}, false},
        {"an absolute name", {{"A/data.json", "[" + plain + "]"}, {"/tmp/x", "out"}}, false},
        {"a symbolic link", {{"A/data.json", "[" + plain + "]"}, {"A/attachments", "/etc", S_IFLNK | 0777}}, false},
        {"two roots", {{"A/data.json", "[" + plain + "]"}, {"B/data.json", "[]"}}, false},
        // Zeros compress a thousandfold and are no bomb: the archive reads, the stray file
        // is ignored.
        {"8 MB of zeros beside the data", {{"A/data.json", "[" + plain + "]"}, {"A/zeros", QByteArray(8 << 20, '\0')}},
         true, 1, 0},
        {"nothing but non-objects", {{"A/data.json", "[1, \"two\", [3], null]"}}, false},
        {"identifiers that are not ours",
         {{"A/data.json", "[{\"_id\":\"_design/forms\",\"views\":{}},{\"_id\":\"_local/x\"},"
                          "{\"_id\":\"frm-../x\"},{\"_id\":7},{\"type\":\"x\"}," + plain + "]"}},
         true, 1, 5},
        {"a digest that is not SHA-1",
         {{"A/data.json", "[" + record(recordID.toUtf8(), "md5-AAAA") + "," + plain + "]"}}, true, 1, 1},
        {"a stub file missing",
         {{"A/data.json", "[" + record(recordID.toUtf8(), digest.toUtf8()) + "," + plain + "]"}}, true, 1, 1},
        {"content not matching its digest",
         {{"A/data.json", "[" + record(recordID.toUtf8(), digest.toUtf8()) + "]"},
          {"A/attachments/" + key, "forged"}},
         true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = archivePath(QStringLiteral("hostile.qvarc"));
        QFile::remove(path);
        ASSERT_TRUE(writeRawZip(path, c.entries));
        // Taken anew for each case, because db is shared and earlier cases that import have
        // already added to it.
        const QVariantMap before = contentOf(db, recordID);
        const QStringList ids = liveIDs(db);
        Result result;
        QVError error;
        EXPECT_EQ(importArchive(path, db, &result, &error), c.imports) << error.description().toStdString();
        EXPECT_FALSE(QFileInfo::exists(escaped));
        EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(u',').toStdString();
        if (!c.imports) {
            // A refusal has to come with a message to show, and must leave both the list of
            // documents and this record as they were.
            EXPECT_FALSE(error.message().isEmpty());
            EXPECT_EQ(liveIDs(db), ids);
            EXPECT_EQ(contentOf(db, recordID), before);
            continue;
        }
        EXPECT_EQ(result.saved, c.saved);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(result.attachmentsLeftOut, c.leftOut);
        EXPECT_FALSE(db->existingDocument(QStringLiteral("_design/forms")));
        if (c.leftOut) {
            // Replaced, but without the content that did not match.
            EXPECT_TRUE(db->existingDocument(recordID)->currentRevision()->attachments().isEmpty());
        } else {
            // A document whose attachment cannot be verified is not touched.
            EXPECT_EQ(contentOf(db, recordID), before);
        }
    }
}

TEST_F(ArchiveFixture, FailuresAndCancellationsLoseNothing)
{
    // Exported before any edit, so the archive holds the old titles. A title that returns to
    // "Apple" shows that a document was replaced.
    ASSERT_TRUE(exportArchive(archivePath()));
    const QString recordID = records[0]->documentID();
    const QVariantMap original = contentOf(db, recordID);
    ASSERT_FALSE(original.isEmpty());

    // The store refuses the copy after the original was purged: the original stays, and the
    // other documents still come in.
    records[1]->setValue(QStringLiteral("Edited"), title);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Makes the store fail for just this one document: the trigger aborts the insert of its row
    // and lets the others through. As a TEMP trigger it exists only on this connection, which is
    // why it is created through the store's own SQL handle.
    const QByteArray trigger = "CREATE TEMP TRIGGER refuse_copy BEFORE INSERT ON main.docs WHEN NEW.docid = '" +
                               recordID.toUtf8() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
    ASSERT_TRUE(db->sql().exec(trigger.constData()));
    Result result;
    QVError error;
    {
        // The warning is expected only within this block, around the one import that meets the
        // trigger.
        qvtest::ExpectWarning warning(QStringLiteral("was not saved"));
        // One document that cannot be saved does not fail the import; it shows up in the skipped
        // count.
        EXPECT_TRUE(importArchive(archivePath(), db, &result, &error)) << error.description().toStdString();
    }
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(contentOf(db, recordID), original);
    // The edit "Edited" was overwritten by the archive's "Apple", so the import went on past the
    // document that failed.
    EXPECT_EQ(stored(records[1]->documentID()).value(QStringLiteral("values")).toMap().value(title->documentID()),
              QStringLiteral("Apple"));
    // The trigger would go on refusing this document in the steps below.
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER refuse_copy"));

    // A cancelled import changes nothing (the command's test cancels one under way); a
    // cancelled export leaves no file.
    records[1]->setValue(QStringLiteral("Edited again"), title);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariantMap edited = contentOf(db, records[1]->documentID());
    // Cancelled before it is handed over, so both calls find the cancel already set. The same
    // object serves the import and the export.
    auto cancelled = std::make_shared<qv::Progress>();
    cancelled->cancel();
    EXPECT_FALSE(importArchive(archivePath(), db, &result, &error, cancelled));
    EXPECT_EQ(error.code(), QVDatabaseDocument::ArchiveCancelledError);
    // Had the import begun replacing documents, the title would be "Apple" again and not "Edited
    // again".
    EXPECT_EQ(contentOf(db, records[1]->documentID()), edited);
    const QString path = archivePath(QStringLiteral("cancelled.qvarc"));
    EXPECT_FALSE(exportArchive(path, nullptr, {}, &error, cancelled));
    EXPECT_EQ(error.code(), QVDatabaseDocument::ArchiveCancelledError);
    // A cancelled export must not leave an empty or partial archive at the destination either.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

// An export to a disk without room says so, and leaves neither a part of the archive there nor
// its working copy among the temporaries.
TEST_F(ArchiveFixture, AnExportToAFullDiskSaysTheDiskIsFull)
{
    qvtest::FullFolder full;
    if (!full.isFull())
        GTEST_SKIP() << "no file system can be mounted here";
    const QString path = QDir(full.path()).filePath(QStringLiteral("Books.qvarc"));
    QVError error;
    EXPECT_FALSE(exportArchive(path, nullptr, {}, &error));
    // Only our own wording is accepted here, so the bare text of the system error would not be
    // enough.
    EXPECT_TRUE(error.description().contains(QStringLiteral("The disk is full"))) << error.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The archive's working copy lies outside the full folder, so it has to be looked for
    // separately.
    EXPECT_TRUE(temporaryLeftovers().isEmpty());
}

} // namespace
