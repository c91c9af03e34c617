// Backing a document up and restoring it through the shipped program: the File menu's
// commands, the document browser's restore, and the backup at quit.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "base/DocumentBackups.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVAppNotifications.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "formats/ZipPackage.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Trash.h"
#include "mainwindow/MainWindowCommands.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Attachment.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Revision.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <iostream>

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace {

QString nameOf(const std::shared_ptr<QVFormEntry>& record, const QString& fieldID)
{
    return record ? record->values().value(fieldID).toString() : QString();
}

} // namespace

class BackupRestoreTest : public ShippedAppFixture
{
protected:
    DatabaseDocumentsViewController* browser() const
    {
        return app()->documentBrowser()->databaseDocumentsViewController();
    }

    bool waitForRestore()
    {
        // The question's answer starts the restore after a short pause.
        waitFor([&] { return browser()->isRestoring(); }, 2000);
        return waitFor([&] { return !browser()->isRestoring(); }, 20000);
    }

    QString backupsFolder() const
    {
        return document->documentDefaults()->objectForKey(QStringLiteral("backups-folder")).toString();
    }
};

TEST_F(BackupRestoreTest, BackUpChangeAndRestoreLosesNothing)
{
    ASSERT_TRUE(openSample());
    const QString ann = sample.contactIDs.first();
    ASSERT_EQ(nameOf(fromStore<QVFormEntry>(ann), sample.nameID), "Ann");

    // File ▸ Back Up Now, into the default backups folder.
    ASSERT_TRUE(validate(MainWindowCommands::backupNow).enabled);
    ASSERT_TRUE(perform(MainWindowCommands::backupNow));
    ASSERT_TRUE(waitFor([&] { return !window()->isBackingUp(); }, 20000));
    const QString package = QFileInfo(sampleURL().toLocalFile()).fileName();
    const QStringList backups = DocumentBackups::backupsOfPackage(backupsFolder(), package);
    ASSERT_EQ(backups.size(), 1) << backupsFolder().toStdString();
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();

    renameRecord(ann, QStringLiteral("Changed after the backup"));

    // File ▸ Restore from Backup... while the document is open: asked to close it first;
    // declined, nothing touched.
    ASSERT_TRUE(validate(MainWindowCommands::restoreFromBackup).enabled);
    chooser->enqueue({QUrl::fromLocalFile(backups.first())});
    ASSERT_TRUE(perform(MainWindowCommands::restoreFromBackup));
    ASSERT_TRUE(waitForRestore());
    ASSERT_EQ(alerts->messages().size(), 1);
    EXPECT_TRUE(alerts->messages().first().contains("is open. Close it and replace it with the backup?"));
    EXPECT_EQ(QVDocumentController::shared().documentForURL(sampleURL()), document);
    EXPECT_EQ(nameOf(fromStore<QVFormEntry>(ann), sample.nameID), "Changed after the backup");
    alerts->clear();

    // Closed, the preferences' Restore button restores it after asking; the changed package
    // goes to the Trash rather than away.
    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();
    std::atomic<int> completed{0};
    QObject observer;
    qv::NotificationCenter::defaultCenter().addObserver(
        &observer, QVAppNotifications::restoreComplete, nullptr, [&](const qv::Notification&) { ++completed; });
    alerts->enqueue(kAlertFirstButtonReturn);
    qv::NotificationCenter::defaultCenter().post(
        QStringLiteral("QVRestoreBackupNotification"), qv::NotificationObject(),
        {{QStringLiteral("backupURL"), QUrl::fromLocalFile(backups.first())}});
    ASSERT_TRUE(waitForRestore());
    qv::NotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_EQ(alerts->messages().size(), 1) << alerts->messages().join("; ").toStdString();
    EXPECT_EQ(alerts->requests().first().showsSuppressionButton, true);
    EXPECT_EQ(completed, 1);

    app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(sampleURL());
    ASSERT_TRUE(document);
    EXPECT_EQ(nameOf(fromStore<QVFormEntry>(ann), sample.nameID), "Ann");
    EXPECT_EQ(document->modelFactory()->modelForDocumentID<QVFormEntry>(sample.contactIDs.last())
                  ? 1 : 0, 1);
    const QString trash = qv::trashFolder() + "/files";
    EXPECT_TRUE(QFileInfo(trash + "/" + package).isDir()) << "the replaced package is in the Trash";
}

TEST_F(BackupRestoreTest, AtQuitOnlyAChangedDocumentIsBackedUpAndOnlyAWholeBackupRotates)
{
    ASSERT_TRUE(openSample());
    const QString folder = temp.filePath(QStringLiteral("Quit Backups"));
    QDir().mkpath(folder);
    auto defaults = document->documentDefaults();
    defaults->setBool(true, QStringLiteral("backup-on-quit"));
    defaults->setInteger(2, QStringLiteral("recent-backups-count"));
    defaults->setObject(folder, QStringLiteral("backups-folder"));
    defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(folder)),
                      QStringLiteral("backups-folder-bookmark"));
    const QString package = QFileInfo(sampleURL().toLocalFile()).fileName();
    // Two older backups of this document and one of another.
    for (const char* name : {"-2020-01-01T00-00-00.zip", "-2020-01-02T00-00-00.zip"}) {
        QFile f(folder + "/" + package + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile other(folder + "/Other.quorvel-2019-01-01T00-00-00.zip");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // The backup queue runs each document's backup and waits for it; the main thread runs on.
    const auto runAtQuit = [&] {
        auto queue = qv::DispatchQueue::serial(QStringLiteral("Quorvel Backup Queue"));
        auto ran = std::make_shared<std::atomic<int>>(0);
        auto held = document;
        queue->async([held, ran] {
            MainWindowController::backupOnQuit(held);
            ++*ran;
        });
        EXPECT_TRUE(waitFor([&] { return *ran == 1; }, 20000));
    };
    const auto listed = [&] { return QDir(folder).entryList(QDir::Files); };

    // Unchanged since its window opened: nothing.
    const QStringList before = listed();
    runAtQuit();
    EXPECT_EQ(listed(), before);

    // Changed, but the zip fails: no backup, nothing rotated out.
    renameRecord(sample.contactIDs.first(), QStringLiteral("Changed"));
    MainWindowController::setStartBackupHook(
        [](MainWindowController&, const QUrl&, QWidget*, MainWindowController::BackupCompletion done) {
            done(false);
        });
    runAtQuit();
    MainWindowController::setStartBackupHook({});
    EXPECT_EQ(listed(), before);

    // Changed and zipped: the new backup stays with the newest old one; the other document's
    // backup is not this document's to remove.
    runAtQuit();
    const QStringList own = DocumentBackups::backupsOfPackage(folder, package);
    ASSERT_EQ(own.size(), 2);
    EXPECT_TRUE(QFileInfo(own.last()).fileName().endsWith("-2020-01-02T00-00-00.zip"));
    EXPECT_TRUE(QFileInfo::exists(other.fileName()));
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();
}

TEST_F(BackupRestoreTest, BackUpToAChosenFileFromTheWindowReopensAndFromTheBrowserKeepsItOpen)
{
    ASSERT_TRUE(openSample());
    const QString package = QFileInfo(sampleURL().toLocalFile()).fileName();
    const auto zipNames = [](const QString& zip) {
        QFile file(zip);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return ZipPackage::entryNames(file.readAll()).value_or(QStringList());
    };

    // File ▸ Back Up...: the window closes and the package opens again as a new document.
    const QString fromWindow = temp.filePath(QStringLiteral("From the window.zip"));
    ASSERT_TRUE(validate(MainWindowCommands::backup).enabled);
    chooser->enqueue({QUrl::fromLocalFile(fromWindow)});
    const std::weak_ptr<QVDatabaseDocument> before = document;
    ASSERT_TRUE(perform(MainWindowCommands::backup));
    document.reset();
    ASSERT_TRUE(waitFor([&] {
        const auto now = QVDocumentController::shared().documentForURL(sampleURL());
        return before.expired() && now && now->mainWindowController();
    }, 20000));
    document = QVDocumentController::shared().documentForURL(sampleURL());
    drain();
    EXPECT_TRUE(qvWindow() && qvWindow()->isVisible());
    EXPECT_TRUE(zipNames(fromWindow).contains(package + QStringLiteral("/DocumentProperties.plist")));
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();

    // The browser's Back Up...: for a package row only; the open document stays open and
    // its store is zipped as one moment of it, without its log files.
    DatabasesListViewController* list = browser()->databasesListViewController();
    ASSERT_TRUE(list);
    list->refreshFilesListForURL(list->folderURL());
    list->selectRow(int(list->files().indexOf(sampleURL())));
    CommandState state;
    ASSERT_TRUE(list->validateCommand(MainWindowCommands::backup, state));
    EXPECT_TRUE(state.enabled);
    const QString fromBrowser = temp.filePath(QStringLiteral("From the browser.zip"));
    chooser->enqueue({QUrl::fromLocalFile(fromBrowser)});
    const auto open = document;
    // Through the browser window's File menu, as the user asks for it.
    ASSERT_TRUE(app()->documentBrowser()->window()->performCommand(MainWindowCommands::backup, 0));
    ASSERT_TRUE(list->isBackingUp());
    ASSERT_TRUE(waitFor([&] { return !list->isBackingUp(); }, 20000));
    EXPECT_EQ(QVDocumentController::shared().documentForURL(sampleURL()), open);
    const QStringList entries = zipNames(fromBrowser);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const QString& e) { return e.endsWith("db.sqlite"); }))
        << entries.join(", ").toStdString();
    EXPECT_FALSE(std::any_of(entries.begin(), entries.end(),
                             [](const QString& e) { return e.endsWith("-wal") || e.endsWith("-shm"); }));
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();

    QDir().mkpath(DocumentsFolder::path() + QStringLiteral("/A Folder"));
    list->refreshFilesListForURL(list->folderURL());
    list->selectRow(int(list->files().indexOf(QUrl::fromLocalFile(DocumentsFolder::path() + QStringLiteral("/A Folder")))));
    ASSERT_TRUE(list->validateCommand(MainWindowCommands::backup, state));
    EXPECT_FALSE(state.enabled) << "a folder is no document to back up";
    QDir(DocumentsFolder::path() + QStringLiteral("/A Folder")).removeRecursively();
}

TEST_F(BackupRestoreTest, AtQuitTwoDocumentsBackUpOneAfterTheOtherAndAnUnchangedOneIsSkipped)
{
    ASSERT_TRUE(openSample());
    // A second document, made and opened as the browser does.
    const QUrl secondURL = QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath(QStringLiteral("Second.quorvel")));
    {
        auto made = QVDatabaseDocument::initWithFileURL(secondURL);
        made->saveToURL(secondURL, {});
        made->close();
    }
    app()->delegate()->openDatabaseDoc(secondURL, {}, {});
    drain();
    const auto second = QVDocumentController::shared().documentForURL(secondURL);
    ASSERT_TRUE(second && second->mainWindowController());
    const QString folder = temp.filePath(QStringLiteral("Shared Backups"));
    QDir().mkpath(folder);
    for (const auto& open : {document, second}) {
        auto defaults = open->documentDefaults();
        defaults->setBool(true, QStringLiteral("backup-on-quit"));
        defaults->setObject(folder, QStringLiteral("backups-folder"));
        defaults->setData(Utilities::securityScopedBookmarkFromURL(QUrl::fromLocalFile(folder)),
                          QStringLiteral("backups-folder-bookmark"));
    }
    renameRecord(sample.contactIDs.first(), QStringLiteral("Changed before quitting"));

    // The application's own backup queue and hook, counting what runs at once.
    const auto queue = app()->delegate()->backupOperationQueue();
    const auto backup = app()->delegate()->hooks().backupOnQuit;
    ASSERT_TRUE(queue && backup);
    auto running = std::make_shared<std::atomic<int>>(0);
    auto mostAtOnce = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (const auto& open : {document, second}) {
        queue->async([open, backup, running, mostAtOnce, finished] {
            const int now = ++*running;
            if (now > *mostAtOnce)
                *mostAtOnce = now;
            backup(open);
            --*running;
            ++*finished;
        });
    }
    ASSERT_TRUE(waitFor([&] { return *finished == 2; }, 30000));
    EXPECT_EQ(mostAtOnce->load(), 1) << "one backup at a time";
    const QString samplePackage = QFileInfo(sampleURL().toLocalFile()).fileName();
    EXPECT_EQ(DocumentBackups::backupsOfPackage(folder, samplePackage).size(), 1) << "the changed one is backed up";
    EXPECT_TRUE(DocumentBackups::backupsOfPackage(folder, QStringLiteral("Second.quorvel")).isEmpty())
        << "the unchanged one is skipped";
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();
    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();
    QDir(secondURL.toLocalFile()).removeRecursively();
}

// The screens of backing up and restoring, kept when QV_SCREENSHOT_DIR is set: the window's
// backup sheet with Cancel, the browser's restore question with its "do not ask again" box,
// the restore sheet and "Restore Failed".
TEST_F(BackupRestoreTest, BackupAndRestoreScreens)
{
    ASSERT_TRUE(openSample());
    const auto widgetAlerts = std::make_shared<WidgetAlertPresenter>();
    ScopedAlertPresenter shownAlerts(widgetAlerts);
    const auto shownBox = [](QWidget* parent) -> QMessageBox* {
        for (QMessageBox* box : parent->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };

    const QString zip = temp.filePath(QStringLiteral("Screens.zip"));
    window()->startBackup(QUrl::fromLocalFile(zip), nullptr, {});
    ASSERT_TRUE(window()->backupSheet());
    QDialog* sheet = window()->backupSheet()->window();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_TRUE(window()->backupSheet()->cancelButton()->isVisible());
    saveLightAndDarkScreenshots(sheet, QStringLiteral("backup-sheet"));
    ASSERT_TRUE(waitFor([&] { return !window()->isBackingUp(); }, 20000));

    QWidget* browserWindow = app()->documentBrowser()->window();
    browser()->confirmRestore(QUrl::fromLocalFile(zip));
    drain();
    QMessageBox* question = shownBox(browserWindow);
    ASSERT_TRUE(question);
    ASSERT_TRUE(question->checkBox());
    saveLightAndDarkScreenshots(question, QStringLiteral("restore-question"));
    question->reject();
    drain();

    QFile notABackup(temp.filePath(QStringLiteral("not-a-backup.zip")));
    ASSERT_TRUE(notABackup.open(QIODevice::WriteOnly));
    notABackup.write("plain text");
    notABackup.close();
    browser()->restoreFromUrl(QUrl::fromLocalFile(notABackup.fileName()));
    ASSERT_TRUE(browser()->progressPanel());
    saveLightAndDarkScreenshots(browser()->progressPanel()->window(), QStringLiteral("restore-sheet"));
    // The restore counts as running until its failure has been read.
    ASSERT_TRUE(waitFor([&] { return shownBox(browserWindow) != nullptr; }, 20000));
    drain();
    QMessageBox* failed = shownBox(browserWindow);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), "Restore Failed");
    EXPECT_TRUE(browser()->isRestoring());
    saveLightAndDarkScreenshots(failed, QStringLiteral("restore-failed"));
    failed->accept();
    drain();
    EXPECT_FALSE(browser()->isRestoring());
}

namespace {

QByteArray backupSha1Of(QIODevice& in)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QByteArray piece(4 << 20, Qt::Uninitialized);
    for (qint64 got; (got = in.read(piece.data(), piece.size())) > 0;)
        sha1.addData(QByteArrayView(piece.constData(), got));
    return sha1.result();
}

qint64 backupPeakResidentBytes()
{
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

// Five files of 880,000,000 bytes attached to a record grow the store past 4 GiB. Attaching
// them keeps memory flat; File ▸ Back Up Now writes a backup that holds all of it, and
// restoring that backup brings every attachment back byte for byte. The files are mostly holes
// with data of their own in places, so they cost little disk until the store holds them.
TEST_F(BackupRestoreTest, AStoreOverFourGigabytesBacksUpAndRestoresByteForByte)
{
    // Just enough for the store to pass 4 GiB, so the test stays within its time.
    constexpr qint64 kFileSize = 880'000'000;
    constexpr int kFiles = 5;
    // The store, its copy for the backup and the restored store: about 13 GB at the most.
    struct statvfs fs{};
    ASSERT_EQ(::statvfs(QFile::encodeName(temp.path()).constData(), &fs), 0);
    if (qint64(fs.f_bavail) * qint64(fs.f_frsize) < (qint64(24) << 30))
        GTEST_SKIP() << "needs 24 GB of free disk for a store of 4.4 GB, its backup copy and its restore";
    ASSERT_TRUE(openSample());
    const QString ann = sample.contactIDs.first();
    const QString sources = temp.filePath(QStringLiteral("Videos"));
    QDir().mkpath(sources);
    QMap<QString, QByteArray> expected; // attachment name → SHA-1 of its file
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("take%1.mov").arg(i + 1);
        QFile f(QDir(sources).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(kFileSize));
        // Each its own: the same content would be stored once.
        const QByteArray mark = QStringLiteral("take %1 of %2 ").arg(i + 1).arg(kFiles).toUtf8().repeated(4096);
        for (qint64 at : {qint64(0), kFileSize / 2, kFileSize - mark.size()}) {
            ASSERT_TRUE(f.seek(at));
            ASSERT_EQ(f.write(mark), mark.size());
        }
        ASSERT_TRUE(f.seek(0));
        expected.insert(name, backupSha1Of(f));
    }

    const qint64 peakBefore = backupPeakResidentBytes();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        auto record = fromStore<QVFormEntry>(ann);
        ASSERT_TRUE(record);
        QVError error;
        ASSERT_TRUE(record->setAttachmentFromFile(it.key(), QStringLiteral("video/quicktime"),
                                                  QDir(sources).filePath(it.key()), &error))
            << error.message().toStdString();
        ASSERT_TRUE(record->save(&error)) << error.message().toStdString();
        drain();
    }
    const qint64 grown = backupPeakResidentBytes() - peakBefore;
    EXPECT_LT(grown, qint64(256) << 20) << "importing 4.4 GB grew the peak memory by " << grown << " bytes";
    const QString store = document->currentDatabase()->path();
    const QString id = document->documentID();
    ASSERT_GT(QFileInfo(store).size(), qint64(4) << 30) << "the store is past 4 GiB";

    ASSERT_TRUE(perform(MainWindowCommands::backupNow));
    ASSERT_TRUE(waitFor([&] { return !window()->isBackingUp(); }, 900000));
    EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join("; ").toStdString();
    const QString package = QFileInfo(sampleURL().toLocalFile()).fileName();
    const QStringList backups = DocumentBackups::backupsOfPackage(backupsFolder(), package);
    ASSERT_EQ(backups.size(), 1);
    std::cout << "[ BACKUP   ] a store of " << QFileInfo(store).size() << " bytes zipped to "
              << QFileInfo(backups.first()).size() << " bytes" << std::endl;

    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();
    // Gone first, so that the restore cannot pass on what was left behind.
    ASSERT_TRUE(QDir(sampleURL().toLocalFile()).removeRecursively());
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn); // "Restore..."
    qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVRestoreBackupNotification"),
                                                 qv::NotificationObject(),
                                                 {{QStringLiteral("backupURL"), QUrl::fromLocalFile(backups.first())}});
    ASSERT_TRUE(waitFor([&] { return browser()->isRestoring(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !browser()->isRestoring(); }, 900000));
    ASSERT_EQ(alerts->messages().size(), 1) << alerts->messages().join("; ").toStdString();
    EXPECT_GT(QFileInfo(store).size(), qint64(4) << 30) << "the restored store is whole";

    docstore::Manager restored(sampleURL().toLocalFile());
    QVError error;
    const auto db = restored.existingDatabaseNamed(id, {}, &error);
    ASSERT_TRUE(db) << error.message().toStdString();
    const auto revision = db->existingDocument(ann) ? db->existingDocument(ann)->currentRevision() : nullptr;
    ASSERT_TRUE(revision);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto attachment = revision->attachmentNamed(it.key());
        ASSERT_TRUE(attachment);
        EXPECT_EQ(attachment->length(), kFileSize);
        auto stream = attachment->openContentStream(&error);
        ASSERT_TRUE(stream) << error.message().toStdString();
        EXPECT_EQ(backupSha1Of(*stream), it.value());
    }
    restored.close();
    QFile::remove(backups.first());
    QDir(qv::trashFolder()).removeRecursively();
}
