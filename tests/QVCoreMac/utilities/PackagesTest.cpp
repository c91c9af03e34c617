/*
 * Checks document packages on the real file system: finding one by identifier, reading settings
 * and icon, duplicating, turning paths into bookmarks, listing a folder, and clearing the private
 * temporary folder. Small packages are built on disk, one call is made, and the disk is inspected
 * afterwards, including what must not have changed. A document's identity lives both in its
 * settings file and in the name of its database folder, and the two have to agree. Tests of the
 * temporary folder redirect TMPDIR before asking for any path.
 */
#include "utilities/Utilities.h"

#include "foundation/PropertyList.h"
#include "utilities/QVConstants.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDbExtension = QStringLiteral(".qvdb");

// Id128 leaves out braces and hyphens, so an identifier is "db-" plus 32 lowercase hex digits, 35
// characters in all. Tests derive malformed ones from it by cutting, extending or upper-casing.
QString makeID()
{
    return "db-" + QUuid::createUuid().toString(QUuid::Id128).toLower();
}

// Parent folders are made on the way, so callers can name a deep path directly. An existing file
// is replaced. If the open fails, the assertion leaves only this helper and the calling test goes
// on, marked as failed.
void writeFilePackages(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A package as the application lays it out: settings, attachments and the database folder
// named by the document identifier.
QString makePackage(const QString& folder, const QString& name, const QString& id)
{
    const QString package = folder + "/" + name + ".quorvel";
    QDir().mkpath(package + "/Attachments");
    writeFilePackages(package + "/Attachments/photo.jpg", "jpeg");
    // The content names the identifier the package was built with, so a copied store can be traced
    // to its source even after its folder is renamed.
    writeFilePackages(package + "/" + id + kDbExtension + "/db.sqlite3", "store of " + id.toUtf8());
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(qv::PropertyList::writeFile(package + "/DocumentProperties.plist",
                                            QVariantMap{{"QVDocID", id}, {"title", name}},
                                            qv::PropertyList::Format::Xml));
    return package;
}

// Missing or unreadable settings give an empty string here, so a comparison with a real identifier
// fails without a crash.
QString documentIDOf(const QString& package)
{
    return Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(package))
        .value_or(QVariantMap())
        .value("QVDocID")
        .toString();
}

class PackagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of this test's own inside the documents folder of the run's private home;
        // other tests may keep things beside it.
        const QString root = QVConstants::documentsFolderPath();
        // Checked before anything is created, so that test packages go nowhere but under the home
        // folder.
        ASSERT_TRUE(root.startsWith(QDir::homePath()));
        documents = root + "/PackagesTest-" + makeID();
        QDir().mkpath(documents);
    }
    void TearDown() override { QDir(documents).removeRecursively(); }

    // The folder where the search by identifier can find packages. Tests that pass a path
    // themselves use the separate temporary folder below.
    QString documents;
    qvtest::TempDir dir;
};

TEST_F(PackagesTest, FindsPackageByExactDocumentID)
{
    const QString id = makeID();
    const QString other = makeID();
    // A decoy whose path contains the identifier but whose settings name another document.
    makePackage(documents, id, other);
    // Two folders down, so the search has to descend to find it.
    const QString wanted = makePackage(documents + "/Nested/Deeper", "Wanted", id);
    makePackage(documents + "/.hidden", "Hidden", makeID());

    EXPECT_EQ(Utilities::fileURLForDatabaseDocumentID(id), QUrl::fromLocalFile(wanted));
    // The decoy is still found by the identifier in its settings, although its folder carries the
    // other one.
    EXPECT_EQ(Utilities::fileURLForDatabaseDocumentID(other),
              QUrl::fromLocalFile(documents + "/" + id + ".quorvel"));
    // Near misses: unknown, cut short, upper-cased, empty, one character too long, and a text
    // shaped like a path. Matching is exact and case-sensitive, so each gives an empty URL.
    for (const QString& miss : {makeID(), id.left(20), id.toUpper(), QString(), id + "0",
                                QStringLiteral("db-../../etc")}) {
        SCOPED_TRACE(miss.toStdString());
        EXPECT_TRUE(Utilities::fileURLForDatabaseDocumentID(miss).isEmpty());
    }
    EXPECT_TRUE(Utilities::appGroupURLForDatabaseDocumentID(id).isEmpty());
}

TEST_F(PackagesTest, ReadsSettingsAndIcon)
{
    const QString id = makeID();
    const QString package = makePackage(dir.path(), "Doc", id);
    const QUrl url = QUrl::fromLocalFile(package);
    EXPECT_EQ(documentIDOf(package), id);
    EXPECT_FALSE(Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(dir.filePath("none"))));
    writeFilePackages(dir.filePath("Broken.quorvel/DocumentProperties.plist"), "not a plist");
    EXPECT_FALSE(
        Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(dir.filePath("Broken.quorvel"))));

    EXPECT_TRUE(Utilities::emojiForURL(url).isNull()); // no icon file
    // A lone space is a valid icon and is returned as stored, while a newline alone or a space
    // with a tab counts as no icon.
    const struct
    {
        QByteArray stored;
        QString expected;
    } cases[] = {{"\n", QString()}, {" \t", QString()}, {" ", " "}, {"🦊", "🦊"}};
    for (const auto& c : cases) {
        writeFilePackages(package + "/doc-icon.txt", c.stored);
        EXPECT_EQ(Utilities::emojiForURL(url), c.expected) << c.stored.toStdString();
        // Qt compares a null and an empty string as equal, so the line above cannot tell "no icon"
        // from an empty text; this one can.
        EXPECT_EQ(Utilities::emojiForURL(url).isNull(), c.expected.isNull());
    }
    ASSERT_TRUE(Utilities::writeEmoji(QStringLiteral("🐙"), url));
    EXPECT_EQ(Utilities::emojiForURL(url), QStringLiteral("🐙"));
}

TEST_F(PackagesTest, DuplicateGetsItsOwnIdentifierAndStore)
{
    const QString id = makeID();
    const QString source = makePackage(dir.path(), "Original", id);
    QVError error;
    ASSERT_TRUE(Utilities::duplicateDocument(QUrl::fromLocalFile(source), "Copy", &error))
        << error.description().toStdString();

    // The new name is given without folder or extension; the copy lands beside the source and gets
    // the package extension.
    const QString copy = dir.filePath("Copy.quorvel");
    const QString newID = documentIDOf(copy);
    EXPECT_TRUE(Utilities::isValidDocumentID(newID)) << newID.toStdString();
    EXPECT_NE(newID, id);
    // The database folder is renamed along with the identifier. Left under the old name, it would
    // no longer match the copy's settings.
    EXPECT_FALSE(QFileInfo::exists(copy + "/" + id + kDbExtension));
    QFile store(copy + "/" + newID + kDbExtension + "/db.sqlite3");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // The store is copied byte for byte, so its text still names the source's identifier.
    EXPECT_EQ(store.readAll(), "store of " + id.toUtf8());
    EXPECT_TRUE(QFileInfo::exists(copy + "/Attachments/photo.jpg"));
    // Only the identifier changes in the settings; the title stays "Original" even though the
    // package is called Copy.
    EXPECT_EQ(Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(copy))->value("title"),
              "Original");
    // The source is untouched.
    EXPECT_EQ(documentIDOf(source), id);
    EXPECT_TRUE(QFileInfo::exists(source + "/" + id + kDbExtension + "/db.sqlite3"));
}

TEST_F(PackagesTest, FailedDuplicateLeavesNothingBehind)
{
    const QString id = makeID();
    const QString source = makePackage(dir.path(), "Original", id);
    const QString taken = makePackage(dir.path(), "Taken", makeID());
    const QString takenID = documentIDOf(taken);

    QVError error;
    EXPECT_FALSE(Utilities::duplicateDocument(QUrl::fromLocalFile(source), "Taken", &error));
    // A taken name is reported with this code, and the package that holds the name keeps its
    // identifier and gains no foreign database folder.
    EXPECT_EQ(error.code(), 516);
    EXPECT_EQ(documentIDOf(taken), takenID);
    EXPECT_FALSE(QFileInfo::exists(taken + "/" + id + kDbExtension));

    // An item that cannot be copied makes the copy fail after it started.
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/Attachments/pipe").constData(), 0600), 0);
    // Cleared so that the check below proves this call set an error, not the previous one.
    error = {};
    EXPECT_FALSE(Utilities::duplicateDocument(QUrl::fromLocalFile(source), "Broken", &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Broken.quorvel")));

    // A package without a valid identifier is not copied at all.
    const QString anonymous = makePackage(dir.path(), "Anonymous", QStringLiteral("db-1"));
    EXPECT_FALSE(Utilities::duplicateDocument(QUrl::fromLocalFile(anonymous), "Other"));
    for (const QString& badName : {QString(), QStringLiteral("../Escape"), QStringLiteral(".")})
        EXPECT_FALSE(Utilities::duplicateDocument(QUrl::fromLocalFile(source), badName));
    // The listing is the final proof: the three packages built by hand are there, and no Broken or
    // Other was left by a failed call.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"Anonymous.quorvel", "Original.quorvel", "Taken.quorvel"}));
}

TEST_F(PackagesTest, ClearTmpDirectoryEmptiesOnlyThePrivateFolder)
{
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toUtf8());
    // Puts TMPDIR back when the test ends, also when a failed assertion returns early. Later tests
    // share this process and its environment.
    struct Restore
    {
        QByteArray value;
        ~Restore() { qputenv("TMPDIR", value); }
    } restore{savedTmp};

    const QString tmp = Utilities::temporaryDirectoryPath();
    ASSERT_FALSE(tmp.isEmpty());
    EXPECT_TRUE(tmp.startsWith(dir.path() + "/"));
    // In Qt's permission flags the two low hex digits are group and others, so the mask checks
    // that neither may read, write or enter.
    EXPECT_EQ(QFileInfo(tmp).permissions() & 0x0077, 0) << "others may not enter";
    writeFilePackages(tmp + "/file.txt", "x");
    writeFilePackages(tmp + "/.hidden", "x");
    writeFilePackages(tmp + "/folder/inner/deep.txt", "x");
    // Files with this prefix are spared by the clearing; it is the one entry expected to remain.
    writeFilePackages(tmp + "/CFNetworkDownload_abc.tmp", "keep");
    writeFilePackages(dir.filePath("shared.txt"), "not ours");
    const QString outside = dir.filePath("outside");
    writeFilePackages(outside + "/precious.txt", "x");
    // Clearing must remove the link itself and not follow it, or the file outside would go with
    // it.
    QFile::link(outside, tmp + "/link-to-outside");

    Utilities::clearTmpDirectory();
    // Hidden and System widen the listing to dot files and to entries such as dangling links, so a
    // leftover of those kinds would show.
    EXPECT_EQ(
        QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList({"CFNetworkDownload_abc.tmp"}));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("shared.txt")));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));

    // A link planted in place of the private folder is refused, and nothing is cleared.
    QDir(tmp).removeRecursively();
    // The link points to a real folder, so a check for existence alone would accept it; the path
    // must come back empty instead.
    ASSERT_TRUE(QFile::link(outside, tmp));
    EXPECT_TRUE(Utilities::temporaryDirectoryPath().isEmpty());
    Utilities::clearTmpDirectory();
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
}

// Two instances share the private folder: a launch clears what no running process owns, and
// leaves the process folders of the running ones (this one's and another's) with their files.
TEST_F(PackagesTest, ClearTmpDirectoryLeavesTheFoldersOfRunningProcesses)
{
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toUtf8());
    struct Restore
    {
        QByteArray value;
        ~Restore() { qputenv("TMPDIR", value); }
    } restore{savedTmp};

    // Asked for after TMPDIR is set, so the folder lies under this test's own directory.
    const QString own = Utilities::processTemporaryDirectoryPath();
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(QFileInfo(own).fileName(), QStringLiteral("process-%1").arg(::getpid()));
    EXPECT_EQ(QFileInfo(own).absolutePath(), Utilities::temporaryDirectoryPath());
    const QString tmp = Utilities::temporaryDirectoryPath();

    // Sleeps long enough to be alive during the clearing; its process folder must therefore
    // survive.
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted());
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    // Read before waiting for the end, because QProcess reports 0 once the process is over. A
    // process this short may be gone already, hence the check for a positive value below.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    writeFilePackages(own + "/cloudsync-a/upload", "mine");
    writeFilePackages(tmp + QStringLiteral("/process-%1/cloudsync-b/upload").arg(running.processId()), "theirs");
    // Three names that look like process folders but protect nothing: a number no running process
    // has, a suffix that is not a number, and a plain file in place of a folder.
    writeFilePackages(tmp + "/process-999999999/left", "x");
    writeFilePackages(tmp + "/process-not-a-number/left", "x");
    writeFilePackages(tmp + "/process-12", "a file, not a folder");
    if (endedPid > 0)
        writeFilePackages(tmp + QStringLiteral("/process-%1/left").arg(endedPid), "x");

    Utilities::clearTmpDirectory();
    // Which of the two process numbers sorts first is not known beforehand, so the expected names
    // are sorted like the listing.
    QStringList expected{QFileInfo(own).fileName(), QStringLiteral("process-%1").arg(running.processId())};
    expected.sort();
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
    EXPECT_TRUE(QFileInfo::exists(own + "/cloudsync-a/upload"));
    // Ended by hand so the test neither waits out the thirty seconds nor leaves a child behind.
    running.kill();
    running.waitForFinished();
}

TEST_F(PackagesTest, BookmarksRoundTripStoredPaths)
{
    const QUrl url = QUrl::fromLocalFile(dir.filePath("Some Doc ü.quorvel"));
    // Plain and security-scoped bookmarks run through the same checks, since both must behave
    // alike. The name has a space and a non-ASCII letter to test the encoding on the way there and
    // back.
    for (const auto& [make, resolve] :
         {std::pair{&Utilities::bookmarkFromURL, &Utilities::urlFromBookmark},
          std::pair{&Utilities::securityScopedBookmarkFromURL,
                    &Utilities::securityScopedUrlFromBookmark}}) {
        const QByteArray bookmark = make(url);
        ASSERT_FALSE(bookmark.isEmpty());
        EXPECT_EQ(resolve(bookmark), url); // the file need not exist
        // Only local files can be bookmarked; a web address gives empty bytes.
        EXPECT_TRUE(make(QUrl("https://example.com/x")).isEmpty());
        // Resolving refuses everything but an absolute file URL, and a path that contains ".."
        // even then.
        for (const QByteArray& junk :
             {QByteArray(), QByteArray("garbage"), QByteArray("https://example.com/x"),
              QByteArray("file:relative/path"), QByteArray("file:///a/../etc")})
            EXPECT_TRUE(resolve(junk).isEmpty()) << junk.toStdString();
    }
}

TEST_F(PackagesTest, IdsForDocumentsInFolder)
{
    const QString a = makeID();
    const QString b = makeID();
    makePackage(dir.path(), "One", a);
    makePackage(dir.path(), "Two", b);
    // Ordinary folders are listed by name without the extension, so "Alpha.old" appears as Alpha.
    // Files, Inbox, Share and hidden folders are left out.
    for (const char* folder : {"zeta", "Alpha.old", "Files", "Inbox", "Share", ".hidden"})
        QDir().mkpath(dir.filePath(folder));
    // Packages appear by identifier, not by folder name. Sorted without regard to case, Alpha
    // comes first, then the two identifiers, then zeta.
    QStringList expected{a, b, "Alpha", "zeta"};
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Utilities::idsForDocumentsInFolderURL(QUrl::fromLocalFile(dir.path())), expected);
}

} // namespace
