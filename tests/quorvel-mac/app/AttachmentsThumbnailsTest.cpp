// Aliased files beside a record, and the thumbnail cache shared by documents.
#include "DocumentFixture.h"

#include "docstore/model/ModelFactory.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

namespace {

// Thumbnails live in one folder that QVDatabaseDocument names statically, so every document shares
// it and a file left by one test would be found by the next. The fixture therefore removes that
// folder before and after each test. The helpers store raw properties and read them back through
// the document's model factory, so the tests work on the models the document itself hands out.
class AttachmentsThumbnailsTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        QDir(QVDatabaseDocument::thumbnailsFolderPath()).removeRecursively();
    }
    void TearDown() override
    {
        // The cache goes before the base fixture is torn down, the reverse of the order in SetUp.
        QDir(QVDatabaseDocument::thumbnailsFolderPath()).removeRecursively();
        DocumentFixture::TearDown();
    }

    // The field is named after its type. Without an id a fresh one with the "fld-" prefix is made;
    // a test passes its own id to try a malformed one.
    std::shared_ptr<QVField> field(const QString& type, const QString& id = {})
    {
        const QString fieldID = id.isEmpty() ? newID(QStringLiteral("fld-")) : id;
        put(fieldID, {{QStringLiteral("type"), QStringLiteral("QVField")},
                      {QStringLiteral("name"), type},
                      {QStringLiteral("fieldType"), type}});
        return document->modelFactory()->modelForDocumentID<QVField>(fieldID);
    }
    // The keys of `values` are field document IDs, as the lookups by field type expect.
    std::shared_ptr<QVFormEntry> record(const QVariantMap& values, const QString& id = {})
    {
        const QString recordID = id.isEmpty() ? newID(QStringLiteral("rec-")) : id;
        put(recordID, {{QStringLiteral("type"), QStringLiteral("frm-x")},
                       {QStringLiteral("values"), values}});
        return document->modelFactory()->modelForDocumentID<QVFormEntry>(recordID);
    }
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not
    // the calling test. The file is flushed and closed when `file` goes out of scope, so its full
    // size is on disk on return.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static QString thumbPath(const QString& fileName)
    {
        return QDir(QVDatabaseDocument::thumbnailsFolderPath()).filePath(fileName);
    }
};

TEST_F(AttachmentsThumbnailsTest, AliasesListTheRecordsFolderNewestFirst)
{
    const auto file = field(QStringLiteral("file"));
    const auto rec = record({});
    ASSERT_TRUE(file && rec);
    const QString folder = document->attachmentsFolderPathForField(file, rec);
    // The folder is made of the package path, then the field's ID, then the record's, so two
    // fields of one record never share files.
    EXPECT_EQ(folder,
              url.toLocalFile() + "/Attachments/" + file->documentID() + "/" + rec->documentID());
    EXPECT_FALSE(QFileInfo::exists(folder)); // not made by asking
    EXPECT_TRUE(document->attachmentAliasesForFormEntry(rec, file).isEmpty());

    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/older.pdf", QByteArray(2048, 'a'));
    QThread::msleep(30); // birth times a few milliseconds apart
    writeFile(folder + "/newer.txt", "hello");
    writeFile(folder + "/.hidden", "x");

    // Three files were written but two rows are expected: the dot file is skipped.
    const QVariantList aliases = document->attachmentAliasesForFormEntry(rec, file);
    ASSERT_EQ(aliases.size(), 2);
    const QVariantMap newer = aliases.at(0).toMap();
    const QVariantMap older = aliases.at(1).toMap();
    EXPECT_EQ(newer.value("filename").toString(), "newer.txt");
    EXPECT_EQ(older.value("filename").toString(), "older.pdf");
    EXPECT_TRUE(newer.value("isalias").toBool());
    EXPECT_TRUE(older.value("isalias").toBool());
    EXPECT_EQ(newer.value("filesize").toLongLong(), 5);
    EXPECT_EQ(older.value("filesize").toLongLong(), 2048);
    EXPECT_NE(newer.value("filesizedesc").toString(), older.value("filesizedesc").toString());
    EXPECT_EQ(newer.value("mimetype").toString(), "text/plain");
    EXPECT_EQ(older.value("mimetype").toString(), "application/pdf");
    EXPECT_FALSE(older.value("kind").toString().isEmpty());
    EXPECT_EQ(newer.value("fileURL").toUrl(), QUrl::fromLocalFile(folder + "/newer.txt"));
    // The dates are compared as text, so their format must sort in time order and be fine enough
    // to separate files made about 30 ms apart.
    EXPECT_GT(newer.value("creationdate").toString(), older.value("creationdate").toString());
    EXPECT_TRUE(newer.value("creationdate").toString().endsWith('Z'));

    // A linked file's row tells the size of the file it stands for, not its own bookmark's.
    const QString original = docsPath(QStringLiteral("original.bin"));
    writeFile(original, QByteArray(10000, 'o'));
    writeFile(folder + "/linked.bin", Utilities::bookmarkFromURL(QUrl::fromLocalFile(original)));
    QVariantMap linked;
    // The row is found by name, so the test does not depend on where it sorts. If it were missing,
    // `linked` would stay empty and its size would read as 0.
    for (const QVariant& alias : document->attachmentAliasesForFormEntry(rec, file))
        if (alias.toMap().value("filename").toString() == u"linked.bin")
            linked = alias.toMap();
    EXPECT_EQ(linked.value("filesize").toLongLong(), 10000);
    EXPECT_EQ(linked.value("filesizedesc").toString(), Utilities::stringFromFileSize(10000));
}

TEST_F(AttachmentsThumbnailsTest, IdentifiersThatCouldLeaveTheFolderGiveNoAliases)
{
    // A peer can hand us any identifier; none of these may name a folder.
    const auto file = field(QStringLiteral("file"));
    // The first would climb out of the folder, the second would name a nested one, and the third
    // has nothing after its prefix.
    for (const QString& bad :
         {QStringLiteral("rec-../../x"), QStringLiteral("rec-a/b"), QStringLiteral("rec-")}) {
        const auto rec = record({}, bad);
        // The model must load, or the empty results below could come from a null record and not
        // from the refused identifier.
        ASSERT_TRUE(rec) << bad.toStdString();
        EXPECT_TRUE(document->attachmentsFolderPathForField(file, rec).isEmpty())
            << bad.toStdString();
        EXPECT_TRUE(document->attachmentAliasesForFormEntry(rec, file).isEmpty())
            << bad.toStdString();
    }
    // The field's part of the path is checked too: here the record is good and only the field's ID
    // is refused.
    const auto badField = field(QStringLiteral("file"), QStringLiteral("fld-.."));
    ASSERT_TRUE(badField);
    EXPECT_TRUE(document->attachmentsFolderPathForField(badField, record({})).isEmpty());
}

TEST_F(AttachmentsThumbnailsTest, FileNamesByTypeAndSlashes)
{
    // Types 0 to 3 have prefixes of their own, while 5 shows a number outside them falling back to
    // "prev-". Only the slash is replaced: "sha1-ab/c+d=" with type 5 gives "prev-sha1-ab_c+d=".
    const struct
    {
        int type;
        const char* prefix;
    } cases[] = {{0, "thumb-"}, {1, "prev-"}, {2, "grid-"}, {3, "mini-"}, {5, "prev-"}};
    for (const auto& c : cases)
        EXPECT_EQ(QVDatabaseDocument::thumbnailFileName("sha1-ab/c+d=", c.type),
                  QString(c.prefix) + "sha1-ab_c+d=")
            << c.type;

    // Saving, reading and deleting with one name and type address one file.
    const auto photo = field(QStringLiteral("photo"));
    // SetUp removed the folder, so finding the file below proves that saving creates it.
    EXPECT_FALSE(QFileInfo::exists(QVDatabaseDocument::thumbnailsFolderPath()));
    const QUrl saved = document->saveThumbnailData("PNG", "sha1-ab/cd", 2);
    EXPECT_EQ(saved, QUrl::fromLocalFile(thumbPath("grid-sha1-ab_cd")));
    EXPECT_TRUE(QFileInfo::exists(saved.toLocalFile())); // folder made on the way
    const QVariantMap read = document->thumbnailDataForRecord({}, photo, "sha1-ab/cd", 2);
    EXPECT_EQ(read.value("data").toByteArray(), "PNG");
    EXPECT_EQ(read.value("url").toUrl(), saved);
    document->deleteThumbnailForRecord({}, photo, "sha1-ab/cd", 2);
    EXPECT_FALSE(QFileInfo::exists(saved.toLocalFile()));

    document->saveThumbnailData("PNG", "n", 0);
    ASSERT_TRUE(QFileInfo::exists(thumbPath("thumb-n")));
    // Saving empty data under an existing name removes the file.
    document->saveThumbnailData(QByteArray(), "n", 0);
    EXPECT_FALSE(QFileInfo::exists(thumbPath("thumb-n")));
    EXPECT_TRUE(document->saveThumbnailData("PNG", QString(), 0).isEmpty());
}

TEST_F(AttachmentsThumbnailsTest, TheImageNameComesFromTheRecordByFieldType)
{
    const auto photo = field(QStringLiteral("photo"));
    const auto draw = field(QStringLiteral("draw"));
    const auto text = field(QStringLiteral("text"));
    // The contents differ, so the bytes read back tell which of the two files was found.
    document->saveThumbnailData("P", "digest-1", 0);
    document->saveThumbnailData("D", "draw-1", 0);

    const QVariantMap photoEntry{{"digest", "digest-1"}, {"filename", "a.png"}};
    const auto rec =
        record({{photo->documentID(), QVariantList{photoEntry}}, {draw->documentID(), "draw-1"}});
    // The variant has to hold the base pointer type; deducing it from `rec` would store a pointer
    // to QVFormEntry, which is a different type to QVariant.
    const QVariant model = QVariant::fromValue<docstore::ModelPtr>(rec);
    EXPECT_EQ(document->thumbnailDataForRecord(model, photo, {}, 0).value("data").toByteArray(),
              "P");
    // The record's own value "draw-1" wins over the name passed in.
    EXPECT_EQ(
        document->thumbnailDataForRecord(model, draw, "ignored", 0).value("data").toByteArray(),
        "D");
    // A row dictionary carries the first list value under "v"/"0".
    const QVariantMap row{{"v", QVariantMap{{"0", photoEntry}}}};
    EXPECT_EQ(document->thumbnailDataForRecord(row, photo, {}, 0).value("data").toByteArray(), "P");
    // Other types use the given name only.
    EXPECT_EQ(
        document->thumbnailDataForRecord(model, text, "digest-1", 0).value("data").toByteArray(),
        "P");
    EXPECT_TRUE(document->thumbnailDataForRecord(model, text, {}, 0).isEmpty());

    // A photo value that is not a list has no thumbnail.
    const auto odd = record({{photo->documentID(), "digest-1"}});
    // The string matches a thumbnail that exists, so an empty result shows it was not taken as a
    // name.
    EXPECT_TRUE(
        document->thumbnailDataForRecord(QVariant::fromValue<docstore::ModelPtr>(odd), photo, {}, 0)
            .isEmpty());

    // Deleting a photo's thumbnail by a record model goes by its "filename".
    document->saveThumbnailData("P", "a.png", 0);
    document->deleteThumbnailForRecord(model, photo, {}, 0);
    EXPECT_FALSE(QFileInfo::exists(thumbPath("thumb-a.png")));
    EXPECT_TRUE(QFileInfo::exists(thumbPath("thumb-digest-1")));
}

// The previews and thumbnails of one image go together, under whichever extension a view kept
// them; another image's files stay, also one whose name begins the same way.
TEST_F(AttachmentsThumbnailsTest, AllCachedPicturesOfAnImageGoTogether)
{
    // Eight names in three types make 24 files. The two deletions take five names in types 0 and
    // 1, ten files, which leaves 14: all eight "grid-" files and three each of "prev-" and
    // "thumb-". The brackets must be taken literally, since as a wildcard "a[1].jpg" would match
    // "a1.jpg" instead.
    for (const char* name : {"sha1-ab/c=", "sha1-ab/c=.jpg", "sha1-ab/c=.png", "sha1-ab/c=x", "sha1-ab/c=.jpg.bak",
                             "a[1].jpg", "a[1].jpg.jpg", "a[1].jpeg-2"})
        for (int type : {0, 1, 2})
            document->saveThumbnailData("P", QString::fromLatin1(name), type);
    document->deleteThumbnailsOfImage(QStringLiteral("sha1-ab/c="));
    document->deleteThumbnailsOfImage(QStringLiteral("a[1].jpg"));
    QStringList left = QDir(QVDatabaseDocument::thumbnailsFolderPath()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"grid-a[1].jpeg-2", "grid-a[1].jpg", "grid-a[1].jpg.jpg", "grid-sha1-ab_c=",
                                 "grid-sha1-ab_c=.jpg", "grid-sha1-ab_c=.jpg.bak", "grid-sha1-ab_c=.png",
                                 "grid-sha1-ab_c=x", "prev-a[1].jpeg-2", "prev-sha1-ab_c=.jpg.bak",
                                 "prev-sha1-ab_c=x", "thumb-a[1].jpeg-2", "thumb-sha1-ab_c=.jpg.bak",
                                 "thumb-sha1-ab_c=x"}));

    // An encrypted document's pictures, kept in memory, go the same way.
    document->setEncryptionKey(QStringLiteral("secret"));
    const auto photo = field(QStringLiteral("photo"));
    document->saveThumbnailData("S", "digest-9.jpg", 1);
    // This name begins with "digest-9" as well, so matching by prefix alone would delete it too.
    document->saveThumbnailData("S", "digest-99.jpg", 1);
    document->deleteThumbnailsOfImage(QStringLiteral("digest-9"));
    EXPECT_TRUE(document->thumbnailDataForRecord({}, photo, "digest-9.jpg", 1).isEmpty());
    EXPECT_FALSE(document->thumbnailDataForRecord({}, photo, "digest-99.jpg", 1).isEmpty());
    document->setEncryptionKey({});
}

TEST_F(AttachmentsThumbnailsTest, AnEncryptedDocumentWritesNothingToTheSharedCache)
{
    document->setEncryptionKey(QStringLiteral("secret"));
    const auto photo = field(QStringLiteral("photo"));
    // The caller still gets a URL that is not empty, although no file is written.
    const QUrl saved = document->saveThumbnailData("SECRET", "digest-9", 1);
    EXPECT_FALSE(saved.isEmpty());
    const QDir folder(QVDatabaseDocument::thumbnailsFolderPath());
    // A missing folder and an empty one both pass, since either way nothing reached the disk.
    EXPECT_TRUE(!folder.exists() || folder.isEmpty());
    EXPECT_EQ(
        document->thumbnailDataForRecord({}, photo, "digest-9", 1).value("data").toByteArray(),
        "SECRET");
    // Deleting has to reach the copy in memory, or the picture would still be returned afterwards.
    document->deleteThumbnailForRecord({}, photo, "digest-9", 1);
    EXPECT_TRUE(document->thumbnailDataForRecord({}, photo, "digest-9", 1).isEmpty());
    document->setEncryptionKey({});
}

} // namespace
