/*
 * Drives the preferences window's backup controls against a scripted file chooser, recorded alerts
 * and real folders under the fixture's temporary directory. The folder lives in the document's
 * settings as a path plus a bookmark, and a window reads that pair when it is built, so the tests
 * change the disk or the settings first and call makePrefs() again to see the effect. One test
 * replaces the backup job with a hook that finishes at once; another lets the built-in job run and
 * polls for its zip.
 */
#include "PreferencesFixture.h"

#include "foundation/Scheduler.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"

#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

class BackupsTest : public PreferencesFixture
{
};

TEST_F(BackupsTest, TheFolderRevertsWhenGoneAndIsNeverInsideThePackage)
{
    const QString chosen = temp.filePath(QStringLiteral("My Backups"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    auto* p = makePrefs();
    // The answer has to be queued before selectBackupFolder() asks for it. Its trailing slash must
    // not survive: the stored path is compared with the plain one below.
    chooser->enqueue({QUrl::fromLocalFile(chosen + QStringLiteral("/"))});
    p->selectBackupFolder();
    ASSERT_EQ(chooser->requests().size(), 1);
    const FileChooserRequest request = chooser->requests().first();
    EXPECT_EQ(request.message, QStringLiteral("Locate a folder for your backups:"));
    EXPECT_EQ(request.prompt, QStringLiteral("Choose"));
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_EQ(settings()->objectForKey("backups-folder").toString(), chosen);
    // Path and bookmark are stored as a pair and must name the same folder.
    EXPECT_EQ(Utilities::securityScopedUrlFromBookmark(settings()->dataForKey("backups-folder-bookmark")),
              QUrl::fromLocalFile(chosen));
    EXPECT_EQ(p->backupsPathControl()->text(), chosen);

    // Inside the package, every backup would hold the earlier ones: refused, nothing stored.
    const QString package = document->fileURL().toLocalFile();
    for (const QString& inside : {package, package + QStringLiteral("/Attachments")}) {
        // Clearing on each pass makes the count of one below belong to this folder alone.
        alerts->clear();
        EXPECT_FALSE(p->setBackupsFolder(inside));
        EXPECT_EQ(alerts->requests().size(), 1);
        EXPECT_EQ(settings()->objectForKey("backups-folder").toString(), chosen);
    }
    // A sibling whose name merely starts like the package is fine.
    const QString sibling = package + QStringLiteral(" backups");
    // For a package at /a/X this is "/a/X backups", so a bare prefix comparison would wrongly
    // refuse it; the match has to end at a path separator.
    ASSERT_TRUE(QDir().mkpath(sibling));
    EXPECT_TRUE(p->setBackupsFolder(sibling));

    // A folder moved away no longer resolves: the next window shows the default, and stores it
    // with a fresh bookmark when closed with Done (cancelled, it changes nothing).
    ASSERT_TRUE(QDir(sibling).removeRecursively());
    p = makePrefs();
    EXPECT_EQ(p->backupsFolderPath(), QVConstants::backupsFolderPath());
    // The fallback is only displayed so far; the settings still hold the missing folder until
    // Done.
    EXPECT_EQ(settings()->objectForKey("backups-folder").toString(), sibling);
    p->doneAction();
    EXPECT_EQ(settings()->objectForKey("backups-folder").toString(), QVConstants::backupsFolderPath());
    EXPECT_EQ(Utilities::securityScopedUrlFromBookmark(settings()->dataForKey("backups-folder-bookmark")),
              QUrl::fromLocalFile(QVConstants::backupsFolderPath()));

    // A package folder stored by someone else is not kept either.
    settings()->setObject(package + QStringLiteral("/Attachments"), QStringLiteral("backups-folder"));
    // Writing the key directly goes round setBackupsFolder(), so the package check has to be made
    // again when a window loads the stored path.
    p = makePrefs();
    EXPECT_EQ(p->backupsFolderPath(), QVConstants::backupsFolderPath());
}

TEST_F(BackupsTest, BackUpNowStartsOnTheMainThreadAndTheListFollowsTheFolder)
{
    const QString folder = temp.filePath(QStringLiteral("Backups here"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The name follows the pattern of the document's own backups, so the list picks it up.
    QFile old(QDir(folder).filePath(QStringLiteral("Prefs.quorvel-2025-01-01T10-00-00.zip")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("zip");
    old.close();

    QList<QUrl> targets;
    bool onMainThread = false;
    QWidget* sheetWindow = nullptr;
    // The hook takes the place of the zip job. It writes the target and reports success before
    // returning, so everything can be checked straight after click() without waiting.
    MainWindowController::setStartBackupHook(
        [&](MainWindowController&, const QUrl& target, QWidget* window,
            MainWindowController::BackupCompletion completion) {
            onMainThread = QThread::currentThread() == qApp->thread();
            sheetWindow = window;
            targets << target;
            QFile zip(target.toLocalFile());
            zip.open(QIODevice::WriteOnly);
            zip.write("new");
            zip.close();
            completion(true);
        });
    auto* p = makePrefs();
    ASSERT_TRUE(p->setBackupsFolder(folder));
    ASSERT_EQ(p->backupFiles().size(), 1);
    // Restoring needs a selected row, and filling the list selects none.
    EXPECT_FALSE(p->restoreButton()->isEnabled());

    p->backupNowButton()->click();
    // An assertion rather than an expectation, because first() below needs an element.
    ASSERT_EQ(targets.size(), 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(sheetWindow, p->window());
    const QString name = QFileInfo(targets.first().toLocalFile()).fileName();
    // Matches names such as Prefs.quorvel-2025-01-01T10-00-00.zip: the document's name, a date,
    // and a time with hyphens where colons would be.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Prefs\.quorvel-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.zip$)"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(QFileInfo(targets.first().toLocalFile()).absolutePath(), folder);
    // Nothing older is removed here; the list shows both.
    ASSERT_EQ(p->backupFiles().size(), 2);
    EXPECT_EQ(p->aTableView()->rowCount(), 2);
    EXPECT_TRUE(old.exists());

    // A file appearing in the folder from elsewhere reaches the list through the watcher.
    QFile third(QDir(folder).filePath(QStringLiteral("Other-2024-01-01T00-00-00.zip")));
    // Creating the file is enough; an empty zip is listed too.
    ASSERT_TRUE(third.open(QIODevice::WriteOnly));
    third.close();
    EXPECT_TRUE(waitFor([&] { return p->backupFiles().size() == 3; }));

    p->aTableView()->selectRow(0);
    EXPECT_TRUE(p->restoreButton()->isEnabled());
    EXPECT_FALSE(p->selectedBackup().isEmpty());

    p->showBackupFiles();
    ASSERT_EQ(workspace->openedURLs().size(), 1);
    EXPECT_EQ(workspace->openedURLs().first(), QUrl::fromLocalFile(folder));
}

TEST_F(BackupsTest, TheDefaultBackupZipsThePackageInTheBackground)
{
    const QString folder = temp.filePath(QStringLiteral("Zips"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto* p = makePrefs();
    ASSERT_TRUE(p->setBackupsFolder(folder));
    p->backup();
    // The zip is listed as soon as it is created, while the background job still writes it.
    ASSERT_TRUE(waitFor([&] {
        // Tested first so that first() is not called on an empty list during the early polls.
        if (p->backupFiles().size() != 1)
            return false;
        const QString zip =
            QDir(folder).filePath(p->backupFiles().first().toMap().value("filename").toString());
        // A listed zip may still have no bytes, so the poll goes on until some have been written.
        return QFileInfo(zip).size() > 0;
    }));
    EXPECT_TRUE(alerts->requests().isEmpty());
}
