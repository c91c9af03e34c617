#include "base/DocumentBackups.h"

#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Revision.h"
#include "docstore/RevisionID.h"
#include "foundation/QVError.h"
#include "foundation/Trash.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

const char* const kDocID = "db-0123456789abcdef0123456789abcdef";

// Makes the parent folders as needed and replaces what the file held. A null `modified` leaves the
// file with the time of writing. It returns nothing because ASSERT_TRUE needs a void function; a
// failed open ends this helper, not the test that called it.
void writeBackupsFile(const QString& path, const QByteArray& content, const QDateTime& modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Qt sets a file time only through an open file, so this comes before `file` closes at the end
    // of the function.
    if (modified.isValid())
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The identifier goes in without XML escaping, so pass text free of markup characters. One failure
// case passes "nope" to get settings whose identifier is refused.
QByteArray settingsPlist(const QString& docID)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict><key>QVDocID</key><string>%1</string>"
                          "</dict></plist>\n")
        .arg(docID)
        .toUtf8();
}

// Writes a zip with Python's zipfile: entries [name, content] or [name, target, "link"].
void makeZip(const QString& path, const QJsonArray& entries)
{
    // The length of an entry selects its form. Three elements make a symbolic link: the upper 16
    // bits of external_attr hold the Unix mode, 0o120777 marks a link, and the entry's data is its
    // target. Four elements write e[3] zero bytes and ignore the two between, so an entry of 64 MB
    // costs a few digits on the command line.
    static const QByteArray script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for e in json.loads(sys.argv[2]):
        if len(e) == 3:
            info = zipfile.ZipInfo(e[0])
            info.external_attr = (0o120777 << 16)
            z.writestr(info, e[1])
        elif len(e) == 4:
            z.writestr(e[0], b"\0" * e[3])
        else:
            z.writestr(e[0], e[1])
)";
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(),
                                 {QStringLiteral("-c"), QString::fromLatin1(script), path,
                                  QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact))},
                                 &out),
              0)
        << out.toStdString();
}

// Every path below `folder` with its content, to compare a folder before and after.
QMap<QString, QByteArray> snapshotOf(const QString& folder)
{
    // Folders are recorded too, with "<dir>" as their content, so an empty folder left behind
    // changes the result. QMap sorts by key, which lets keys() be compared with a fixed list.
    QMap<QString, QByteArray> files;
    // Hidden entries count as well: a work folder left over from a restore may start with a dot.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QFile f(it.filePath());
        files.insert(QDir(folder).relativeFilePath(it.filePath()),
                     it.fileInfo().isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>"));
    }
    return files;
}

// Drops the folders but keeps the order, so a comparison covers both which files came back and in
// what sequence.
QStringList fileNames(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names.append(QFileInfo(p).fileName());
    return names;
}

} // namespace

// ar_EG can bring Arabic-Indic digits and th_TH the Buddhist calendar, in which 2024 is 2567. The
// name must not follow either, since the rotation orders backups by the stamps in their names.
TEST(DocumentBackupsTest, NamesUseAsciiDigitsAndTheGregorianCalendarInEveryLocale)
{
    for (const char* locale : {"en_US", "ar_EG", "th_TH"}) {
        SCOPED_TRACE(locale);
        qvtest::PinnedLocale pinned(QString::fromLatin1(locale), QStringLiteral("Asia/Bangkok"));
        const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
        EXPECT_EQ(DocumentBackups::backupFileName(QStringLiteral("Home.quorvel"), at),
                  QStringLiteral("Home.quorvel-2024-03-05T14-07-09.zip"));
    }
}

TEST(DocumentBackupsTest, RotationRemovesOnlyThisDocumentsOldestBackups)
{
    const QDateTime base(QDate(2024, 3, 1), QTime(9, 0, 0));
    // own(0) has the oldest stamp, 2024-03-01T09-00-00, and each step up is one day newer.
    const auto own = [&](int i) {
        return DocumentBackups::backupFileName(QStringLiteral("Home.quorvel"), base.addDays(i));
    };
    struct Case
    {
        const char* name;
        int ownBackups;
        qint64 keep;
        QStringList expectRemoved;
        int justWritten = -1; // own(i) was the backup just written
    };
    // Removed names are expected newest first. With 3 backups, one to keep and own(0) just
    // written, own(0) takes the only place, so own(2) and own(1) go although their stamps are
    // newer. With 32 backups and a count of 0, 30 stay and the two oldest, own(1) and own(0), go.
    const QList<Case> cases{
        {"31 kept to 30: the oldest goes", 31, 30, {own(0)}},
        // The clock went back (a time zone, the end of summer time) before the last backup.
        {"the backup just written stays though its stamp is the oldest", 3, 2, {own(1)}, 0},
        {"the backup just written stays, keeping one", 3, 1, {own(2), own(1)}, 0},
        {"30 kept to 30: none goes", 30, 30, {}},
        {"a count of 0 reads as 30", 32, 0, {own(1), own(0)}},
        {"a negative count reads as 30", 31, -3, {own(0)}},
        {"keep 2 of 4", 4, 2, {own(1), own(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir dir;
        const QString folder = dir.filePath(QStringLiteral("Backups"));
        // Written newest first, so file times disagree with the stamps: the stamps decide.
        for (int i = c.ownBackups - 1; i >= 0; --i)
            writeBackupsFile(folder + "/" + own(i), "zip", base.addDays(c.ownBackups - i));
        // Other documents' backups and the user's own zips, all older than any of ours.
        for (const char* foreign : {"Other.quorvel-2020-01-01T00-00-00.zip", "Home.quorvel-notes.zip",
                                    "holiday.zip", "Home-2020-01-01T00-00-00.zip",
                                    "My Home.quorvel-2020-01-01T00-00-00.zip"})
            writeBackupsFile(folder + "/" + foreign, "zip", base.addYears(-4));
        // This one has the package's name and an old stamp, but also a leading dot and the ending
        // .partial, so it must be neither counted nor returned.
        writeBackupsFile(folder + "/.Home.quorvel-2020-01-01T00-00-00.zip.x1.partial", "zip");

        // An empty path says that no backup was just written; -1 in a case selects it.
        const QString justWritten =
            c.justWritten < 0 ? QString() : QDir(folder).filePath(own(c.justWritten));
        const QStringList removed =
            DocumentBackups::backupsToRotateOut(folder, QStringLiteral("Home.quorvel"), c.keep, justWritten);
        EXPECT_EQ(fileNames(removed), c.expectRemoved);
    }
}

TEST(DocumentBackupsTest, BackupsWithinOneSecondAreOrderedByFileTime)
{
    qvtest::TempDir dir;
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
    const QUrl first = DocumentBackups::backupFileURL(dir.path(), QStringLiteral("Home.quorvel"), at);
    writeBackupsFile(first.toLocalFile(), "first", at);
    // The arguments are the same as for `first`. What differs is that the first file now exists,
    // so it has to be on disk before this call.
    const QUrl second = DocumentBackups::backupFileURL(dir.path(), QStringLiteral("Home.quorvel"), at);
    ASSERT_NE(first, second) << "a second backup in the same second must not replace the first";
    // The stamp holds whole seconds, so the 400 ms show only in the file time, which has to settle
    // the order.
    writeBackupsFile(second.toLocalFile(), "second", at.addMSecs(400));

    // Newest first puts the second file in front; keeping one then leaves the first to be rotated
    // out.
    EXPECT_EQ(fileNames(DocumentBackups::backupsOfPackage(dir.path(), QStringLiteral("Home.quorvel"))),
              fileNames({second.toLocalFile(), first.toLocalFile()}));
    EXPECT_EQ(fileNames(DocumentBackups::backupsToRotateOut(dir.path(), QStringLiteral("Home.quorvel"), 1)),
              fileNames({first.toLocalFile()}));
}

// Gives each test a documents folder of its own with two packages in it, and restore() to run both
// steps of a restore against that folder.
class RestoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Zips made with dir.filePath lie beside this folder and not in it, so they do not show up
        // in snapshots of the documents.
        documents = dir.filePath(QStringLiteral("Documents"));
        // The user's current document, which a restore of the same name replaces.
        writeBackupsFile(documents + "/Home.quorvel/DocumentProperties.plist", settingsPlist(kDocID));
        // The text is a marker: the first test recognises the replaced package in the Trash by it.
        writeBackupsFile(documents + "/Home.quorvel/Databases/db.docstore/db.sqlite", "current data");
        // The same identifier under another name. Replacing Home.quorvel must leave this package
        // in place, so a match on the identifier alone would be wrong.
        writeBackupsFile(documents + "/Other.quorvel/DocumentProperties.plist", settingsPlist(kDocID));
    }

    // The entries of an acceptable backup, in the form makeZip takes. The text of the last store
    // differs from "current data", which tells a restored file from the replaced one. Another
    // `package` gives a second top-level folder for the same zip.
    QJsonArray backupEntries(const QString& package = QStringLiteral("Home.quorvel")) const
    {
        // The document's own store stands in as an encrypted one: whole pages of what only
        // its key reads.
        return QJsonArray{QJsonArray{package + "/DocumentProperties.plist", QString::fromUtf8(settingsPlist(kDocID))},
                          QJsonArray{package + "/" + kDocID + ".docstore/db.sqlite", QString(1024, u'e')},
                          QJsonArray{package + "/Databases/db.docstore/db.sqlite", "backed-up data"}};
    }

    // Stages and places `zip` as the browser does; the failure text, empty on success.
    QString restore(const QString& zip, bool homeIsOpen = false)
    {
        DocumentBackups::StagedRestore staged;
        QString failure;
        // A zip refused here does not reach the placing step, so a fault in the archive is
        // reported ahead of a package that is open.
        if (!DocumentBackups::stageRestore(QUrl::fromLocalFile(zip), documents, Utilities::UnzipLimits(),
                                           {}, {}, &staged, &failure))
            return failure;
        QString restored;
        // The callback tells whether the package at a path is open. It says yes only for
        // Home.quorvel and only with `homeIsOpen` set, and placing then has to refuse.
        if (!DocumentBackups::placeRestoredPackage(
                staged, documents,
                [&](const QString& path) { return homeIsOpen && QFileInfo(path).fileName() == "Home.quorvel"; },
                &restored, &failure))
            return failure;
        // EXPECT and not ASSERT, because this function returns a value.
        EXPECT_EQ(restored, documents + "/" + staged.packageName);
        return {};
    }

    qvtest::TempDir dir;
    QString documents;
};

TEST_F(RestoreTest, AWholeBackupReplacesTheClosedPackageWhichGoesToTheTrash)
{
    // An old WAL and a file the backup does not hold must not survive beside the restored store.
    writeBackupsFile(documents + "/Home.quorvel/Databases/db.docstore/db.sqlite-wal", "stale wal");
    const QString zip = dir.filePath("Home.quorvel-2024-03-05T14-07-09.zip");
    makeZip(zip, backupEntries());
    EXPECT_EQ(restore(zip), QString());

    const auto after = snapshotOf(documents + "/Home.quorvel");
    EXPECT_EQ(after.value("Databases/db.docstore/db.sqlite"), "backed-up data");
    EXPECT_FALSE(after.contains("Databases/db.docstore/db.sqlite-wal"));
    // Nothing of the restore's own is left in the documents folder, and the replaced package
    // is in the Trash, whole.
    EXPECT_EQ(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Home.quorvel", "Other.quorvel"}));
    // The Trash of the user's data home, made for it where there was none.
    const QString trash = qv::trashFolder() + "/files";
    bool foundInTrash = false;
    // The Trash may hold several packages of this name, and an entry need not keep the exact name
    // it had. The prefix narrows the search and the text of the store decides.
    for (const QString& name : QDir(trash).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!name.startsWith("Home"))
            continue;
        QFile f(trash + "/" + name + "/Databases/db.docstore/db.sqlite");
        if (f.open(QIODevice::ReadOnly) && f.readAll() == "current data") {
            foundInTrash = true;
            // The file manager's Restore puts it back where the document was, not into the
            // hidden folder it stepped aside into.
            QFile info(qv::trashFolder() + "/info/" + name + ".trashinfo");
            ASSERT_TRUE(info.open(QIODevice::ReadOnly));
            const QByteArray text = info.readAll();
            // The .trashinfo file keeps the original path percent-encoded on its Path line.
            // Slashes are left out of the encoding, and the newline on either side makes the match
            // cover the whole line.
            EXPECT_TRUE(text.contains("\nPath=" + QUrl::toPercentEncoding(documents + "/Home.quorvel", "/") + "\n"))
                << text.toStdString();
        }
    }
    EXPECT_TRUE(foundInTrash) << snapshotOf(qv::trashFolder()).keys().join(" ").toStdString();
}

TEST_F(RestoreTest, EveryFailureLeavesTheDocumentsFolderAsItWas)
{
    const QString valid = dir.filePath("valid.zip");
    makeZip(valid, backupEntries());
    QFile whole(valid);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Half of these bytes make the truncated case. A zip keeps its central directory at the end,
    // so the cut loses it.
    const QByteArray bytes = whole.readAll();

    struct Case
    {
        const char* name;
        QJsonArray entries; // empty: see `raw`
        QByteArray raw;
        bool homeIsOpen = false;
        const char* reasonContains;
    };
    // Becomes six entries in two packages, each of which would be a valid backup by itself.
    QJsonArray twoPackages = backupEntries();
    for (const QJsonValue& e : backupEntries(QStringLiteral("Second.quorvel")))
        twoPackages.append(e);
    const QList<Case> cases{
        {"the package is open", backupEntries(), {}, true, "Close it first"},
        {"no backup: loose files", QJsonArray{QJsonArray{"notes.txt", "x"}}, {}, false, "not a backup"},
        {"no backup: a folder without the package extension",
         QJsonArray{QJsonArray{"Home/DocumentProperties.plist", QString::fromUtf8(settingsPlist(kDocID))}}, {},
         false, "not a backup"},
        {"no backup: two packages", twoPackages, {}, false, "not a backup"},
        {"no backup: settings without a document identifier",
         QJsonArray{QJsonArray{"Home.quorvel/DocumentProperties.plist", QString::fromUtf8(settingsPlist("nope"))}},
         {}, false, "not a backup"},
        // Refused for a reason the reader knows: said as it is, never called damaged.
        {"an entry climbing out", QJsonArray{QJsonArray{"Home.quorvel/../../evil.txt", "x"}}, {}, false,
         "cannot be extracted safely"},
        {"an absolute entry", QJsonArray{QJsonArray{"/tmp/evil.txt", "x"}}, {}, false, "cannot be extracted safely"},
        {"a link entry",
         QJsonArray{QJsonArray{"Home.quorvel/DocumentProperties.plist", QString::fromUtf8(settingsPlist(kDocID))},
                    QJsonArray{"Home.quorvel/link", "/etc", "link"}},
         {}, false, "link or a special file"},
        // Zeros compress a thousandfold and extract (no ratio is a bomb by itself), but make
        // no backup. Bombs that write without end are refused by the extraction's own limits.
        {"64 MB of zeros without settings", QJsonArray{QJsonArray{"Home.quorvel/zeros", "", "", 64 << 20}}, {},
         false, "not a backup"},
        {"a truncated zip", {}, bytes.left(bytes.size() / 2), false, "uncompress"},
        {"not a zip at all", {}, QByteArray("plain text"), false, "uncompress"},
    };
    // One snapshot serves all the cases, since none may change the folder. A case that did would
    // make the later ones fail too, so look at the first failure.
    const auto before = snapshotOf(documents);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString zip = dir.filePath("case.zip");
        QFile::remove(zip);
        // Without entries the raw bytes are written as they are, for files that makeZip cannot
        // produce.
        if (c.entries.isEmpty())
            writeBackupsFile(zip, c.raw);
        else
            makeZip(zip, c.entries);
        const QString reason = restore(zip, c.homeIsOpen);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonContains), Qt::CaseInsensitive)) << reason.toStdString();
        // Both sides are booleans. The text has to speak of integrity in the two cases that expect
        // "uncompress", the truncated zip and the plain text, and in none of the others.
        EXPECT_EQ(reason.contains(QStringLiteral("integrity")), QLatin1String(c.reasonContains) == u"uncompress")
            << reason.toStdString();
        EXPECT_EQ(snapshotOf(documents), before);
    }
    EXPECT_TRUE(restore(dir.filePath("missing.zip")).contains("failed to find the backup file"));
    EXPECT_EQ(snapshotOf(documents), before);
}

// The stores a backup holds are read before anything is replaced: a damaged or missing one
// refuses the restore and leaves the documents folder as it was; a whole one restores as it is,
// with nothing made beside it by the check.
TEST_F(RestoreTest, AStoreThatDoesNotReadWholeRefusesTheRestore)
{
    // Where the Trash lives, for the package the whole backup replaces.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString made = dir.filePath("made");
    {
        docstore::Manager manager(made);
        const auto db = manager.databaseNamed(QString::fromLatin1(kDocID));
        ASSERT_TRUE(db);
        // "record 0 " has 9 characters and is repeated 20 times, so each of the 300 names is at
        // least 180 characters long and the store grows to many pages.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(db->createDocument()->putProperties(
                {{QStringLiteral("name"), QStringLiteral("record %1 ").arg(i).repeated(20)}}));
        // Closed before the file is read, because db.sqlite is read alone: SQLite moves what is
        // still in a WAL into the main file when the last connection closes.
        manager.close();
    }
    // This second manager only works out the path of the store.
    QFile storeFile(docstore::Manager(made).databasePath(QString::fromLatin1(kDocID)));
    ASSERT_TRUE(storeFile.open(QIODevice::ReadOnly));
    const QByteArray store = storeFile.readAll();
    // Keeps the damaged variants meaningful: above 16 KB, a third of the store is still over 5000
    // bytes and its middle lies far behind the header.
    ASSERT_GT(store.size(), 16 * 1024);
    QByteArray overwritten = store;
    // 512 bytes replace 512, so the file keeps its size and a look at the size alone would not
    // notice the damage.
    overwritten.replace(store.size() / 2, 512, QByteArray(512, '\xff'));
    // SQLite keeps the user version, the store's schema version, big-endian at offset 60.
    QByteArray newer = store;
    // Hex 63 is 99, meant to lie beyond the version this code writes. Four bytes replace four, so
    // the rest of the store stays whole and the version is the only ground for refusing it.
    newer.replace(60, 4, QByteArray::fromHex("00000063"));

    const QString storePath = QStringLiteral("%1.docstore/db.sqlite").arg(QString::fromLatin1(kDocID));
    struct Case
    {
        const char* name;
        std::optional<QByteArray> store; // none: the store's folder without its file
        const char* reasonContains;      // null: the restore succeeds
    };
    // The 700 bytes of 'k' have no SQLite header, so they could only pass for an encrypted store,
    // and 700 bytes do not make whole pages. The 1024 bytes in backupEntries do, and are accepted.
    const QList<Case> cases{
        {"a page overwritten", overwritten, "damaged"},
        {"cut short", store.left(store.size() / 3), "damaged"},
        {"only the header", store.left(100), "damaged"},
        {"unreadable without a key and not whole pages", QByteArray(700, 'k'), "incomplete"},
        {"the folder without its store", std::nullopt, "no records store"},
        {"written by a newer version", newer, "newer version"},
        {"whole", store, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = dir.filePath(QStringLiteral("case/Home.quorvel"));
        // Without this the store of the case before would still be there, and the case of a folder
        // without its store would find one.
        QDir(dir.filePath("case")).removeRecursively();
        writeBackupsFile(package + "/DocumentProperties.plist", settingsPlist(kDocID));
        if (c.store)
            writeBackupsFile(package + "/" + storePath, *c.store);
        else
            QDir().mkpath(QFileInfo(package + "/" + storePath).absolutePath());
        const QString zip = dir.filePath("case.zip");
        QFile::remove(zip);
        QVError error;
        // The empty second argument puts no other file in place of the store, so it goes into the
        // zip as it lies in the package, damage included.
        ASSERT_TRUE(DocumentBackups::zipPackage(package, {}, QUrl::fromLocalFile(zip), {}, {}, &error))
            << error.description().toStdString();
        // Taken anew in each case, because the whole store does replace Home.quorvel and so
        // changes the folder.
        const auto before = snapshotOf(documents);
        const QString reason = restore(zip);
        if (!c.reasonContains) {
            EXPECT_EQ(reason, QString());
            const auto after = snapshotOf(documents + "/Home.quorvel");
            EXPECT_EQ(after.value(storePath), store);
            // The list is complete and sorted, with the capital D ahead of the small d. A -wal or
            // -shm file, or the Databases folder of the replaced package, would fail it.
            EXPECT_EQ(after.keys(), QStringList({"DocumentProperties.plist", QString::fromLatin1(kDocID) + ".docstore",
                                                 storePath}));
            continue;
        }
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonContains))) << reason.toStdString();
        EXPECT_EQ(snapshotOf(documents), before);
    }
}

// Every attachment comes back with its content: shared content (one blob for two records), a
// large one, an empty one, and one of a conflicting leaf, each matching its digest.
TEST_F(RestoreTest, AttachmentsComeBackWithContentMatchingTheirDigests)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString package = dir.filePath(QStringLiteral("made/Home.quorvel"));
    writeBackupsFile(package + "/DocumentProperties.plist", settingsPlist(kDocID));
    // The package folder is also the manager's folder, which puts the store at the path that
    // `storePath` names below.
    docstore::Manager manager(package);
    const auto db = manager.databaseNamed(QString::fromLatin1(kDocID));
    ASSERT_TRUE(db);
    QByteArray large(3 << 20, Qt::Uninitialized);
    // A varying pattern, so that a lost or shifted piece changes the digest. The first values are
    // 0, 247 and 494, each cut to its low 8 bits.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 5);
    // Turns names and raw bytes into the form `_attachments` takes, with the content as Base64
    // text under "data".
    const auto attach = [](const QVariantMap& named) {
        QVariantMap attachments;
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            attachments.insert(it.key(), QVariantMap{{"content_type", "application/octet-stream"},
                                                     {"data", QString::fromLatin1(it.value().toByteArray().toBase64())}});
        return attachments;
    };
    QVError error;
    // Silence and zeros compress a thousandfold and still come back: a recording of a quiet
    // room is no archive bomb.
    // 16-bit mono at 44.1 kHz: the RIFF header, then 3 MB of samples of 0.
    const QByteArray silence = QByteArray::fromHex("52494646240030005741564566"
                                                   "6d7420100000000100010044ac0000"
                                                   "885801000200100064617461"
                                                   "00003000") +
                               QByteArray(3 << 20, '\0');
    ASSERT_TRUE(db->document("a")->putProperties(
        {{"_attachments", attach({{"p.png", QByteArray("picture")}, {"big.bin", large}, {"empty", QByteArray()},
                                  {"silence.wav", silence}, {"zeros.bin", QByteArray(8 << 20, '\0')}})}},
        &error))
        << error.message().toStdString();
    const auto first = db->document("b")->putProperties({{"_attachments", attach({{"same.png", QByteArray("picture")}})}});
    ASSERT_TRUE(first);
    // "b" ends with two leaves: one with an attachment of its own, one without any.
    ASSERT_TRUE(db->document("b")->putProperties(
        {{"_rev", first->revisionID()}, {"_attachments", attach({{"loser.txt", QByteArray("kept in a conflict")}})}}));
    // The parent is the first revision, which the revision with loser.txt already follows. A
    // second child of the same parent makes the conflict.
    ASSERT_TRUE(db->document("b")->putRevision(docstore::RevisionID::parse(first->revisionID()), false,
                                               {{"side", true}}, {}, true, &error))
        << error.message().toStdString();
    ASSERT_EQ(db->document("b")->leafRevisions(true).size(), 2);
    const QString copy = dir.filePath("snapshot.sqlite");
    ASSERT_TRUE(db->backupToFile(copy, {}, &error)) << error.message().toStdString();
    const QString storePath = QStringLiteral("%1.docstore/db.sqlite").arg(QString::fromLatin1(kDocID));
    const QString zip = dir.filePath("Home.quorvel-2024-03-05T14-07-09.zip");
    // The map names the finished copy to use for the store's path, so the zip does not depend on
    // the live file, which the manager still has open here.
    ASSERT_TRUE(DocumentBackups::zipPackage(package, {{storePath, copy}}, QUrl::fromLocalFile(zip), {}, {}, &error))
        << error.message().toStdString();
    manager.close();

    ASSERT_EQ(restore(zip), QString());
    docstore::Manager restored(documents + "/Home.quorvel");
    const auto back = restored.existingDatabaseNamed(QString::fromLatin1(kDocID), {}, &error);
    ASSERT_TRUE(back) << error.message().toStdString();
    int checked = 0;
    for (const QString& docID : {QStringLiteral("a"), QStringLiteral("b")})
        for (const auto& leaf : back->document(docID)->leafRevisions(true))
            for (const docstore::Attachment& attachment : leaf->attachments()) {
                SCOPED_TRACE(attachment.name().toStdString());
                QVError readError;
                const QByteArray content = attachment.content(&readError);
                // The attachment named "empty" has no bytes, so an empty result alone cannot tell
                // a good read from a failed one. The error does.
                EXPECT_FALSE(readError.isSet()) << readError.message().toStdString();
                EXPECT_EQ(docstore::AttachmentInfo::digestOf(content), attachment.digest());
                EXPECT_EQ(content.size(), attachment.length());
                ++checked;
            }
    // Five attachments of "a" and loser.txt of "b". same.png belongs to a revision that is no
    // longer a leaf, so it is not counted. The total also catches loops that found nothing to
    // check.
    EXPECT_EQ(checked, 6);
}

// A store written to throughout a backup comes back whole: it opens, passes the integrity
// check, and holds the commits up to one point and none after. The store's key carries over,
// and nothing of it is written in plain text.
TEST(DocumentBackupsSnapshotTest, AStoreWrittenDuringTheBackupRestoresWholeAndStaysEncrypted)
{
    if (!qvtest::haveProgram(QStringLiteral("sqlcipher")))
        GTEST_SKIP() << "the sqlcipher shell is needed for the integrity check";
    // SQLCipher takes 64 hex digits inside x'…' as the 32-byte key itself and derives nothing from
    // them. The same text opens the store here and in the shell below.
    const QString key = QStringLiteral("x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'");
    qvtest::TempDir dir;
    const QString package = dir.filePath(QStringLiteral("Home.quorvel"));
    const QString store = package + "/Databases/db.docstore/db.sqlite";
    QDir().mkpath(QFileInfo(store).absolutePath());
    writeBackupsFile(package + "/DocumentProperties.plist", settingsPlist(kDocID));
    QVError error;
    // Passes true because there is no store yet; the writer and the restored store are opened with
    // false.
    auto database = docstore::Database::open("db", store, key, true, &error);
    ASSERT_TRUE(database) << error.message().toStdString();
    // Committed before the backup begins, so the copy must hold it. The marker is what the raw
    // bytes are searched for later.
    ASSERT_TRUE(database->putLocalDocument("first", {{"secret", "PLAINTEXT-MARKER"}}, &error));

    // Shared between the threads, hence atomic: the writer sets `committed` and the test sets
    // `stop`.
    std::atomic<int> committed{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // A connection of its own, so these commits come from outside the one that makes the
        // backup.
        auto own = docstore::Database::open("db", store, key, false);
        for (int i = 0; own && !stop; ++i) {
            if (!own->putLocalDocument(QStringLiteral("n%1").arg(i), {{"i", i}, {"secret", "PLAINTEXT-MARKER"}}))
                break;
            // Set after the write has returned, so a value of 20 means that n0 to n19 are stored.
            committed = i + 1;
        }
    });
    // The backup starts in the midst of the writing and with 20 records stored, which is the lower
    // bound checked at the end.
    while (committed < 20)
        QThread::msleep(1);
    const QString copy = dir.filePath("snapshot.sqlite");
    ASSERT_TRUE(database->backupToFile(copy, {}, &error)) << error.message().toStdString();
    const QString zip = dir.filePath("Home.quorvel-2024-03-05T14-07-09.zip");
    ASSERT_TRUE(DocumentBackups::zipPackage(package, {{"Databases/db.docstore/db.sqlite", copy}},
                                            QUrl::fromLocalFile(zip), {}, {}, &error))
        << error.message().toStdString();
    // Read while the writer still runs, but after the copy is finished. The copy is therefore
    // expected to hold no more records than this.
    const int atLeast = committed;
    stop = true;
    writer.join();
    database->close();

    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    ASSERT_TRUE(Utilities::unzipItemAtURL(QUrl::fromLocalFile(zip), QUrl::fromLocalFile(out),
                                          Utilities::UnzipLimits(), {}, {}, &error));
    const QString restored = out + "/Home.quorvel/Databases/db.docstore/db.sqlite";
    // A WAL of the live store belongs to a later state than the copy and must not travel with it.
    EXPECT_FALSE(QFileInfo::exists(restored + "-wal"));
    QFile raw(restored);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.contains("PLAINTEXT-MARKER"));
    // An unencrypted SQLite file begins with this text.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));

    QString check;
    // The statements go to the shell's standard input in one session, the key first, since nothing
    // can be read before it is set.
    qvtest::runProgram(QStringLiteral("sqlcipher"), {restored}, &check,
                       QStringLiteral("PRAGMA key = \"%1\";\nPRAGMA integrity_check;\n").arg(key).toUtf8());
    EXPECT_TRUE(check.contains("ok")) << check.toStdString();

    auto back = docstore::Database::open("db", restored, key, false, &error);
    ASSERT_TRUE(back) << error.message().toStdString();
    EXPECT_FALSE(back->localDocument("first").isEmpty());
    // Counts the unbroken run of records from n0 up to the first one missing.
    int present = 0;
    while (!back->localDocument(QStringLiteral("n%1").arg(present)).isEmpty())
        ++present;
    EXPECT_GE(present, 20);
    EXPECT_LE(present, atLeast);
    // Looks past the end of the run: with 25 records present, n25 to n74 are tried. One found
    // there would mean that a later commit was kept and an earlier one lost.
    for (int i = present; i < present + 50; ++i)
        EXPECT_TRUE(back->localDocument(QStringLiteral("n%1").arg(i)).isEmpty()) << "a gap at " << i;
}
