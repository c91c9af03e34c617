// The browser's widget-free list logic.
#include "AppFixture.h"

#include "browser/DatabasesListLogic.h"

#include <QtCore/QFile>

// A namespace of its own keeps the using-directive out of the test files compiled after this one.
namespace browser_list_logic_test {
using namespace DatabasesListLogic;

namespace {

// mkpath() also creates missing parents, so the tests never make their root folder on its own. A
// failed ASSERT in a helper leaves only the helper: the test is marked as failed but runs on.
void makeDir(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

// Unlike makeDir() this creates no parents, so the folder must exist already or open() fails. The
// file is closed when `file` goes out of scope.
void makeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// Drops entry 0, the parent folder's row, so expected lists start with the first real item. An
// empty list stays empty, since mid(1) past the end gives nothing.
QStringList names(const QList<QUrl>& files)
{
    QStringList result;
    for (const QUrl& url : files.mid(1))
        result.append(QFileInfo(url.toLocalFile()).fileName());
    return result;
}

TEST(BrowserListLogicTest, ListsPackagesAndFoldersInFileManagerOrder)
{
    qvtest::PinnedLocale locale;
    qvtest::TempDir temp;
    const QString root = temp.filePath(QStringLiteral("Documents"));
    makeDir(root + QStringLiteral("/A.quorvel"));
    makeDir(root + QStringLiteral("/doc10.quorvel"));
    makeDir(root + QStringLiteral("/doc9.quorvel"));
    makeDir(root + QStringLiteral("/Projects"));
    makeDir(root + QStringLiteral("/Backups"));
    // From here to the second file come entries that must not be listed: a .docstore folder, a dot
    // folder and plain files. Backups above is left out of the expected rows too, although it is
    // an ordinary folder.
    makeDir(root + QStringLiteral("/db-0123456789abcdef0123456789abcdef.docstore"));
    makeDir(root + QStringLiteral("/.hidden"));
    makeFile(root + QStringLiteral("/notes.txt"));
    makeFile(root + QStringLiteral("/x.quorvel")); // a plain file is no package
    // The colon is how a slash in a document's name is kept on disk; displayName() below has to
    // turn it back.
    makeDir(root + QStringLiteral("/Q1:Q2.quorvel"));

    const Listing listing = listFolder(QUrl::fromLocalFile(root));
    // Packages and folders share one order instead of being grouped, and runs of digits compare as
    // numbers: doc9 comes before doc10, where plain text order would put doc10 first.
    EXPECT_EQ(names(listing.files), (QStringList{QStringLiteral("A.quorvel"), QStringLiteral("doc9.quorvel"),
                                                 QStringLiteral("doc10.quorvel"), QStringLiteral("Projects"),
                                                 QStringLiteral("Q1:Q2.quorvel")}));
    EXPECT_EQ(listing.files.first().toLocalFile(), temp.path());
    // The parent row is not counted: `files` holds six entries here while itemCount is 5. Code
    // that takes the count from files.size() would be one too high.
    EXPECT_EQ(listing.itemCount, 5);
    EXPECT_EQ(itemsCountLabel(listing.itemCount), QStringLiteral("5 items"));
    // Index 5 is the fifth item, because the parent row holds index 0. The name loses its .quorvel
    // extension and its colon becomes a slash.
    EXPECT_EQ(displayName(listing.files.at(5)), QStringLiteral("Q1/Q2"));
    EXPECT_EQ(displayName(listing.files.at(4)), QStringLiteral("Projects"));

    // A folder that does not exist still yields the parent row, so the user can go up from it, and
    // the count is 0 with the plural label.
    const Listing missing = listFolder(QUrl::fromLocalFile(temp.filePath(QStringLiteral("gone"))));
    EXPECT_EQ(missing.files.size(), 1);
    EXPECT_EQ(itemsCountLabel(missing.itemCount), QStringLiteral("0 items"));
    EXPECT_EQ(itemsCountLabel(1), QStringLiteral("1 item"));
}

TEST(BrowserListLogicTest, SubtitlesNameTheSyncService)
{
    // An empty provider leaves the size alone, with no dangling separator. "cloudkit" and
    // "couchdb" need spellings of their own, which capitalising the first letter would not give,
    // while "my provider" shows each word being capitalised.
    const struct
    {
        const char* provider;
        const char* subtitle;
    } cases[] = {
        {"", "2 MB"},
        {"cloudkit", "2 MB  - iCloud"},
        {"couchdb", "2 MB  - CouchDB"},
        {"nearby", "2 MB  - Nearby"},
        {"cloudant", "2 MB  - Cloudant"},
        {"my provider", "2 MB  - My Provider"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subtitle(QStringLiteral("2 MB"), QString::fromUtf8(c.provider)), QString::fromUtf8(c.subtitle))
            << c.provider;
    const QString id = QStringLiteral("db-0123456789abcdef0123456789abcdef");
    // The key is the prefix with the document's own ID directly after it, so the ID has to be
    // looked up under QVDocID first.
    EXPECT_EQ(syncProviderOf({{QStringLiteral("QVDocID"), id}, {QStringLiteral("sync-provider") + id, QStringLiteral("nearby")}}),
              QStringLiteral("nearby"));
    // With no QVDocID entry, a key that merely starts with the prefix must not match.
    EXPECT_TRUE(syncProviderOf({{QStringLiteral("sync-providerx"), QStringLiteral("nearby")}}).isEmpty());
}

TEST(BrowserListLogicTest, ReselectionAndButtons)
{
    // Row 0 is the parent folder's row; the rest sorted by name, as the list shows them.
    const auto listing = [](std::initializer_list<const char*> names) {
        // None of these paths exists on disk; rowToReselect() is exercised with URLs alone.
        QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/docs/.."))};
        for (const char* name : names)
            files << QUrl::fromLocalFile(QStringLiteral("/docs/") + QString::fromUtf8(name));
        return files;
    };
    // An empty name gives an empty QUrl, which stands for having no selected item to look for.
    const auto item = [](const char* name) {
        return *name ? QUrl::fromLocalFile(QStringLiteral("/docs/") + QString::fromUtf8(name)) : QUrl();
    };
    const QList<QUrl> five = listing({"a", "b", "c", "d", "e"});
    // Rows count the parent row, so "a" is row 1 and "c" row 3. A `deleted` of -1 means nothing
    // was deleted, an `expected` of -1 that nothing gets selected. A deleted row takes precedence
    // over the item: in the first case "c" is still found at row 3, yet row 2 is expected.
    // Otherwise the item is searched first and the old row is the fallback, if it still exists:
    // "e" at row 5 is gone and the last row is 3, so the result is -1.
    const struct
    {
        QList<QUrl> files;
        const char* selected;
        int selectedRow, deleted, expected;
    } cases[] = {
        {five, "c", 3, 2, 2},   // the row that moved into the deleted one's place
        {five, "c", 3, -1, 3},  // the same row again
        {listing({"a", "b"}), "", 3, -1, -1}, // gone
        {five, "", 0, -1, -1},  // the parent row is never selected again
        {five, "", -1, -1, -1},
        {five, "d", 4, 0, -1},
        // "b" renamed to "z", or another item added or removed above the selection: the
        // selected item, wherever it sorts now.
        {listing({"a", "c", "d", "e", "z"}), "z", 2, -1, 5},
        {listing({"0", "a", "b", "c", "d", "e"}), "c", 3, -1, 4},
        {listing({"b", "c", "d", "e"}), "c", 3, -1, 2},
        {listing({"a", "b", "d", "e"}), "c", 3, -1, 3}, // gone: the row it had
        {listing({"a", "b", "c"}), "e", 5, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowToReselect(c.files, item(c.selected), c.selectedRow, c.deleted), c.expected)
            << c.selected << " " << c.selectedRow << " " << c.deleted;

    const auto none = buttonsForSelection(SelectionKind::None);
    EXPECT_EQ(none.open, false);
    EXPECT_EQ(none.share, true);
    const auto open = buttonsForSelection(SelectionKind::OpenItem);
    // An open item leaves `open` without a value, which is a different answer from the false given
    // for an empty selection. Callers must keep the two apart.
    EXPECT_FALSE(open.open.has_value());
    EXPECT_EQ(open.remove, false);
    EXPECT_EQ(open.duplicate, false);
    EXPECT_EQ(open.info, true);
    // A folder can be deleted but not duplicated; duplicating is for packages.
    const auto folder = buttonsForSelection(SelectionKind::Folder);
    EXPECT_EQ(folder.duplicate, false);
    EXPECT_EQ(folder.remove, true);
    const auto package = buttonsForSelection(SelectionKind::Package);
    EXPECT_EQ(package.duplicate, true);
}

TEST(BrowserListLogicTest, FolderLabelNeedsContainmentNotJustALongerPath)
{
    EXPECT_EQ(relativeFolderLabel(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents/Projects/2018")),
              QStringLiteral("Projects/2018"));
    // The second path begins with the same characters as the first, but Documents-old is a
    // sibling. A bare prefix test would accept it and return a label cut out of the wrong name.
    EXPECT_EQ(relativeFolderLabel(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents-old/x")),
              QString());
    EXPECT_EQ(relativeFolderLabel(QStringLiteral("/home/u/Documents"), QStringLiteral("/home/u/Documents")), QString());
    // With "/" as the base the label is empty even though /tmp lies inside it.
    EXPECT_EQ(relativeFolderLabel(QStringLiteral("/"), QStringLiteral("/tmp")), QString());
}

TEST(BrowserListLogicTest, NameRules)
{
    // A typed slash is stored as a colon and a typed colon as a dash, so a typed colon does not
    // come back as a slash when the name is shown.
    const struct
    {
        const char* entered;
        NameKind kind;
        const char* fileName; // empty: refused or blank
        // Tells the two kinds of empty result apart: three spaces give no name and no error, while
        // "../x" gives no name and an error. A folder may not end in .quorvel, since the list
        // would take it for a package; a duplicate just loses the extension.
        bool refused;
    } cases[] = {
        {"A/B", NameKind::Document, "A:B", false},
        {"A:B", NameKind::Document, "A-B", false},
        {"  Trip  ", NameKind::Document, "Trip", false},
        {"   ", NameKind::Document, "", false},
        {"", NameKind::Folder, "", false},
        {"../x", NameKind::Document, "", true},
        {"../x", NameKind::Folder, "", true},
        {".h", NameKind::Folder, "", true},
        {".", NameKind::Folder, "", true},
        {"..", NameKind::Duplicate, "", true},
        {"a/b", NameKind::Folder, "a:b", false},
        {"Old.quorvel", NameKind::Folder, "", true},
        {"Copy.quorvel", NameKind::Duplicate, "Copy", false},
        {"Copy 2", NameKind::Duplicate, "Copy 2", false},
    };
    for (const auto& c : cases) {
        const NameCheck check = checkName(QString::fromUtf8(c.entered), c.kind);
        EXPECT_EQ(check.fileName, QString::fromUtf8(c.fileName)) << c.entered;
        EXPECT_EQ(!check.error.isEmpty(), c.refused) << c.entered;
    }
    // 300 characters exceed the 255 bytes that common file systems allow for one name, so this is
    // refused before anything touches the disk.
    EXPECT_FALSE(checkName(QString(300, QLatin1Char('a')), NameKind::Document).error.isEmpty());
}

TEST(BrowserListLogicTest, DropValidation)
{
    qvtest::TempDir temp;
    const QString root = temp.filePath(QStringLiteral("Documents"));
    const QString sub = root + QStringLiteral("/Sub");
    makeDir(root + QStringLiteral("/A.quorvel"));
    makeDir(root + QStringLiteral("/Open.quorvel"));
    makeDir(root + QStringLiteral("/Projects"));
    makeDir(sub + QStringLiteral("/B.quorvel"));
    makeDir(temp.filePath(QStringLiteral("Outside/C.quorvel")));
    makeDir(temp.filePath(QStringLiteral("Outside/D.quorvel")));
    makeFile(temp.filePath(QStringLiteral("Outside/e.txt")));

    auto url = [&](const QString& path) { return QUrl::fromLocalFile(path); };
    // The row numbers in the requests below rest on this sorted order. A new item that sorts
    // before Projects would shift row 3 and change what those cases test.
    const QList<QUrl> rootFiles = listFolder(url(root)).files; // parent, A, Open, Projects, Sub
    const QList<QUrl> subFiles = listFolder(url(sub)).files;   // Documents, B
    // Openness is decided by the path's ending alone, so no document has to be opened for these
    // cases.
    auto isOpen = [&](const QUrl& u) { return u.toLocalFile().endsWith(QStringLiteral("Open.quorvel")); };
    const QUrl a = url(root + QStringLiteral("/A.quorvel"));
    const QUrl c = url(temp.filePath(QStringLiteral("Outside/C.quorvel")));
    const QUrl d = url(temp.filePath(QStringLiteral("Outside/D.quorvel")));
    const QUrl e = url(temp.filePath(QStringLiteral("Outside/e.txt")));
    const QUrl b = url(sub + QStringLiteral("/B.quorvel"));

    const struct
    {
        const char* what;
        // As the cases show, the request starts with the row; then come flags for dropping onto a
        // row rather than between rows, for a drag from the list itself, and for a visible parent
        // row.
        DropRequest request;
        // Picks the listing and folder passed to validateDrop(). From Sub, row 0 is Documents,
        // which is why B can be dropped "up".
        bool inSub;
        bool accept;
        QString target;
    } cases[] = {
        {"package onto a folder row", {3, true, true, false, {a}}, false, true, root + QStringLiteral("/Projects")},
        {"onto a package row", {2, true, true, false, {a}}, false, false, {}},
        {"open document onto a folder", {3, true, true, false, {url(root + QStringLiteral("/Open.quorvel"))}}, false, false, {}},
        {"folder into itself", {3, true, true, false, {url(root + QStringLiteral("/Projects"))}}, false, false, {}},
        {"between rows from the list", {2, false, true, false, {a}}, false, false, {}},
        {"beyond the rows", {9, true, true, false, {a}}, false, false, {}},
        {"hidden parent row", {0, true, true, false, {a}}, false, false, {}},
        {"up to the parent row", {0, true, true, true, {b}}, true, true, root},
        {"one package from outside", {2, false, false, false, {c}}, false, true, root},
        {"two packages from outside", {2, false, false, false, {c, d}}, false, false, {}},
        {"another file type from outside", {2, false, false, false, {e}}, false, false, {}},
        {"outside onto a folder row", {3, true, false, false, {c}}, false, true, root + QStringLiteral("/Projects")},
        {"outside onto a package row", {1, true, false, false, {c}}, false, false, {}},
    };
    for (const auto& tc : cases) {
        const DropDecision decision =
            validateDrop(tc.request, tc.inSub ? subFiles : rootFiles, url(tc.inSub ? sub : root), isOpen);
        EXPECT_EQ(decision.accept, tc.accept) << tc.what;
        // A refused drop has no target worth comparing. cleanPath() keeps a differently spelled
        // but equal folder from failing the test.
        if (tc.accept) {
            EXPECT_EQ(QDir::cleanPath(decision.targetFolder.toLocalFile()), tc.target) << tc.what;
        }
    }
}

} // namespace

} // namespace browser_list_logic_test
