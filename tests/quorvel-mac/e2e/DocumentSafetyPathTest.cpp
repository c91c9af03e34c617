// A document the user cannot lose through the shipped program: a damaged store is reported and
// never opened as an empty document, and the browser restores or recovers it with no document
// window open.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "base/DocumentBackups.h"
#include "base/QVAppNotifications.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowCommands.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Manager.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QProcess>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMessageBox>

class DocumentSafetyPathTest : public ShippedAppFixture
{
protected:
    // Each damaged store opened is logged.
    qvtest::ExpectWarning damagedLogged{QStringLiteral("Error opening Quorvel database")};

    DatabaseDocumentsViewController* browser() const
    {
        return app()->documentBrowser()->databaseDocumentsViewController();
    }

    QString nameOf(const QString& recordID) const
    {
        auto record = fromStore<QVFormEntry>(recordID);
        return record ? record->values().value(sample.nameID).toString() : QString();
    }

    // Backs the open sample up with File ▸ Back Up Now and closes it; the backup's path.
    QString backUpAndClose()
    {
        EXPECT_TRUE(perform(MainWindowCommands::backupNow));
        EXPECT_TRUE(waitFor([&] { return !window()->isBackingUp(); }, 20000));
        const QStringList backups = DocumentBackups::backupsOfDocument(sampleURL().toLocalFile());
        EXPECT_EQ(backups.size(), 1);
        closeSample();
        return backups.value(0);
    }

    void closeSample()
    {
        QVDocumentController::shared().closeAllDocuments();
        document.reset();
        drain();
    }

    QString storePath() const
    {
        const auto settings = Utilities::propertiesForFileAtURL(sampleURL());
        const QString id = settings ? settings->value(QVUserDefaults::docIDKey).toString() : QString();
        return docstore::Manager(sampleURL().toLocalFile()).databasePath(id);
    }

    // Overwrites up to `bytes` of the closed store from `offset` (0: right after its first
    // page; -1: from the page in its middle).
    QByteArray damageStore(qint64 bytes = 80 * 1024, qint64 offset = 0) const
    {
        QFile file(storePath());
        EXPECT_TRUE(file.open(QIODevice::ReadWrite)) << storePath().toStdString();
        const qint64 size = file.size();
        EXPECT_GT(size, 8192);
        const qint64 from = offset == 0 ? 4096 : offset < 0 ? (size / 2) / 4096 * 4096 : offset;
        file.seek(from);
        file.write(QByteArray(int(std::min<qint64>(bytes, size - from)), char(0x5a)));
        file.close();
        return digestOfStore();
    }

    QByteArray digestOfStore() const
    {
        QFile file(storePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    void openFromBrowser()
    {
        app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
        drain();
    }

    void selectInBrowser()
    {
        DatabasesListViewController* list = browser()->databasesListViewController();
        ASSERT_TRUE(list);
        list->refreshFilesListForURL(list->folderURL());
        drain();
        const int row = int(list->files().indexOf(sampleURL()));
        ASSERT_GE(row, 0);
        list->selectRow(row);
        drain();
        ASSERT_EQ(browser()->selectedDatabaseDocumentURL(), sampleURL());
    }

    bool performInBrowser(const QString& id)
    {
        QVWindow* browserWindow = qobject_cast<QVWindow*>(app()->documentBrowser()->window());
        if (!browserWindow || !ResponderChain::validate(browserWindow->responderChain(), id, 0).enabled)
            return false;
        const bool performed = browserWindow->performCommand(id);
        drain();
        return performed;
    }

    bool waitForRestore()
    {
        waitFor([&] { return browser()->isRestoring(); }, 2000);
        return waitFor([&] { return !browser()->isRestoring(); }, 20000);
    }

    void reopen()
    {
        openFromBrowser();
        document = QVDocumentController::shared().documentForURL(sampleURL());
    }
};

// Opened, a store with overwritten pages is named damaged in an alert, gets no window and no
// write; the alert's Restore from Backup lists this document's backups and puts the chosen one
// in its place, and the document opens again with what the backup held.
TEST_F(DocumentSafetyPathTest, ADamagedDocumentIsReportedUntouchedAndRestoredFromItsBackup)
{
    ASSERT_TRUE(openSample());
    const QString ann = sample.contactIDs.first();
    const QString backup = backUpAndClose();
    ASSERT_FALSE(backup.isEmpty());
    const QByteArray damaged = damageStore();

    alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel: look first
    openFromBrowser();
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }));
    const AlertRequest report = alerts->requests().first();
    EXPECT_EQ(report.messageText, QStringLiteral("“%1” is damaged and cannot be opened.")
                                      .arg(QFileInfo(sampleURL().toLocalFile()).completeBaseName()));
    EXPECT_EQ(report.buttons, (QStringList{"Restore from Backup...", "Recover...", "Cancel"}));
    EXPECT_FALSE(QVDocumentController::shared().documentForURL(sampleURL())) << "no document to type into";
    EXPECT_EQ(digestOfStore(), damaged) << "nothing was written to the damaged store";
    alerts->clear();

    // Restore from Backup, the one backup listed, chosen.
    alerts->enqueue(kAlertFirstButtonReturn);
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, false, {}, 0});
    openFromBrowser();
    ASSERT_TRUE(waitForRestore());
    ASSERT_GE(alerts->requests().size(), 2);
    EXPECT_EQ(alerts->requests().at(1).choices.size(), 1);
    EXPECT_TRUE(alerts->requests().at(1).choices.first().startsWith(
        QLocale().toString(QFileInfo(backup).lastModified(), QLocale::ShortFormat)));
    EXPECT_EQ(alerts->requests().size(), 2) << alerts->messages().join("; ").toStdString();

    reopen();
    ASSERT_TRUE(document);
    ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    EXPECT_EQ(nameOf(ann), "Ann");
    EXPECT_TRUE(fromStore<QVFormEntry>(sample.projectIDs.last()));
}

// Stores other programs leave behind: emptied, or with a first page or header zeroed. None
// is a new store or a locked one of a document that never had a password: each is named damaged
// with Restore and Recover offered, opens no window and keeps its bytes.
TEST_F(DocumentSafetyPathTest, StoresOtherProgramsEmptiedOrOverwroteAreDamagedAndLeftAsFound)
{
    struct Case
    {
        const char* name;
        const char* command; // run by the shell with the store's path as $1
    };
    const Case cases[] = {
        {"truncated", "truncate -s 0 \"$1\""},
        {"first page zeroed", "dd if=/dev/zero of=\"$1\" bs=4096 count=1 conv=notrunc status=none"},
        {"header zeroed", "dd if=/dev/zero of=\"$1\" bs=16 count=1 conv=notrunc status=none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(sampleURL().toLocalFile()).removeRecursively();
        ASSERT_TRUE(openSample());
        closeSample();
        const QString store = storePath();
        ASSERT_FALSE(QFile::exists(store + "-wal")) << "the closed store was checkpointed";
        QProcess damage;
        damage.start("sh", {"-c", c.command, "sh", store});
        ASSERT_TRUE(damage.waitForFinished(10000));
        ASSERT_EQ(damage.exitCode(), 0) << damage.readAllStandardError().toStdString();
        const QByteArray damaged = digestOfStore();
        const qint64 size = QFileInfo(store).size();

        alerts->clear();
        alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel
        openFromBrowser();
        ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }));
        EXPECT_EQ(alerts->requests().size(), 1) << alerts->messages().join("; ").toStdString();
        const AlertRequest report = alerts->requests().first();
        EXPECT_TRUE(report.messageText.endsWith("is damaged and cannot be opened.")) << report.messageText.toStdString();
        EXPECT_EQ(report.buttons, (QStringList{"Restore from Backup...", "Recover...", "Cancel"}));
        EXPECT_FALSE(QVDocumentController::shared().documentForURL(sampleURL())) << "neither opened nor locked";
        EXPECT_EQ(QFileInfo(store).size(), size);
        EXPECT_EQ(digestOfStore(), damaged);
    }
}

// Damage met while the document is open (a read or a save that finds pages damaged) is told as
// damage, once, with Restore from Backup and Recover, and not only as one failed save.
TEST_F(DocumentSafetyPathTest, DamageFoundWhileOpenIsToldWithItsChoices)
{
    ASSERT_TRUE(openSample());
    qvtest::ExpectWarning logged(QStringLiteral("store is damaged"));
    alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel
    for (int i = 0; i < 2; ++i)
        emit document->currentDatabase()->damageFound(QStringLiteral("database disk image is malformed"));
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }));
    drain();
    ASSERT_EQ(alerts->requests().size(), 1) << alerts->messages().join("; ").toStdString();
    EXPECT_TRUE(alerts->requests().first().messageText.endsWith("is damaged and has been closed."))
        << alerts->requests().first().messageText.toStdString();
    EXPECT_EQ(alerts->requests().first().buttons, (QStringList{"Restore from Backup...", "Recover...", "Cancel"}));
    // Cancelled: no window is left open to edit a store that cannot keep the edits.
    EXPECT_FALSE(QVDocumentController::shared().documentForURL(sampleURL()));
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
}

// Damage that only reading every page finds (a page deep inside a long value no window shows)
// does not hold the window back: the document opens, and soon after the damaged-document alert
// follows with its choices. Nothing is written to the store, open or closed.
TEST_F(DocumentSafetyPathTest, DamageOnlyAReadThroughFindsIsToldSoonAfterTheWindowOpens)
{
    ASSERT_TRUE(openSample());
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("mark-%1|").arg(i, 6, 10, QLatin1Char('0'));
    QVError error;
    ASSERT_TRUE(document->currentDatabase()->putLocalDocument(QStringLiteral("long-note"),
                                                              {{QStringLiteral("text"), text}}, &error))
        << error.description().toStdString();
    closeSample();
    const QString store = storePath();
    ASSERT_FALSE(QFile::exists(store + "-wal")) << "the closed store was checkpointed";
    // The page holding a mark halfway through the value, blanked by another program.
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const int pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
    const qsizetype at = bytes.indexOf("mark-010000|");
    ASSERT_GT(at, 0);
    QProcess dd;
    dd.start("dd", {"if=/dev/zero", "of=" + store, QStringLiteral("bs=%1").arg(pageSize),
                    QStringLiteral("seek=%1").arg(at / pageSize), "count=1", "conv=notrunc", "status=none"});
    ASSERT_TRUE(dd.waitForFinished(10000));
    ASSERT_EQ(dd.exitCode(), 0) << dd.readAllStandardError().toStdString();
    const QByteArray damaged = digestOfStore();
    ASSERT_NE(damaged, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));

    qvtest::ExpectWarning logged(QStringLiteral("store is damaged"));
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn + 2); // Cancel
    reopen();
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 20000));
    drain();
    ASSERT_EQ(alerts->requests().size(), 1) << alerts->messages().join("; ").toStdString();
    // Told as damage met while open: the window opened without waiting for every page, and
    // the document was closed when the damage was found.
    EXPECT_TRUE(alerts->requests().first().messageText.endsWith("is damaged and has been closed."))
        << alerts->requests().first().messageText.toStdString();
    EXPECT_EQ(alerts->requests().first().buttons, (QStringList{"Restore from Backup...", "Recover...", "Cancel"}));
    EXPECT_FALSE(QVDocumentController::shared().documentForURL(sampleURL()));
    EXPECT_EQ(digestOfStore(), damaged);
    closeSample();
    EXPECT_EQ(digestOfStore(), damaged);
}

// Recover reads what is left into a new document of its own beside the damaged one, which stays
// as it was.
TEST_F(DocumentSafetyPathTest, RecoverMakesANewDocumentOfWhatStillReads)
{
    ASSERT_TRUE(openSample());
    const QString ann = sample.contactIDs.first();
    const QString originalID = document->documentID();
    // Enough records that one damaged page holds only some of them.
    auto contacts = fromStore<QVForm>(sample.contactsID);
    for (int i = 0; i < 200; ++i) {
        auto record = document->modelFactory()->newModel<QVFormEntry>();
        record->setType(contacts->documentID());
        record->setForm(contacts);
        record->setValues({{sample.nameID, QStringLiteral("Person %1 ").arg(i) + QString(400, QLatin1Char('x'))}});
        ASSERT_TRUE(record->save());
    }
    closeSample();
    const QByteArray damaged = damageStore(4096, -1);

    // The models' first reads meet the damaged page (they say so) and the opening fails.
    qvtest::ExpectWarning unreadable(QStringLiteral("could not be read"));
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    openFromBrowser();
    ASSERT_TRUE(waitForRestore());
    ASSERT_EQ(alerts->requests().size(), 2) << alerts->messages().join("; ").toStdString();
    const QString baseName = QFileInfo(sampleURL().toLocalFile()).completeBaseName();
    EXPECT_EQ(alerts->requests().at(1).messageText,
              QStringLiteral("“%1 (Recovered)” holds what could be read of “%1”.").arg(baseName));
    EXPECT_EQ(digestOfStore(), damaged);

    const QString recovered =
        QFileInfo(sampleURL().toLocalFile()).absoluteDir().filePath(baseName + " (Recovered).quorvel");
    const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(recovered));
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->value(QVUserDefaults::docIDKey).toString(), originalID);
    auto rescued = QVDocumentController::shared().makeDocWithContentsOfURL(
        QUrl::fromLocalFile(recovered), QVDatabaseDocument::documentType);
    ASSERT_TRUE(rescued);
    rescued->startupDatabase();
    ASSERT_EQ(rescued->storeState(), QVDatabaseDocument::StoreState::Open);
    // One page lost of many: most records are back, whole, the first ones among them.
    EXPECT_GT(rescued->currentDatabase()->documentCount(), 150);
    auto record = rescued->modelFactory()->modelForDocumentID<QVFormEntry>(ann);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->values().value(sample.nameID).toString(), "Ann");
    rescued->close();
    drain();
    QDir(recovered).removeRecursively();
}

// With no window open, the browser's Restore from Backup restores the selected document; with its
// window open, it asks, closes the window and then restores.
TEST_F(DocumentSafetyPathTest, TheBrowserRestoresTheSelectedDocumentClosingItsWindowAfterAsking)
{
    ASSERT_TRUE(openSample());
    const QString ann = sample.contactIDs.first();
    renameRecord(ann, QStringLiteral("Before the backup"));
    backUpAndClose();
    reopen();
    ASSERT_TRUE(document);
    renameRecord(ann, QStringLiteral("After the backup"));
    closeSample();

    selectInBrowser();
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, false, {}, 0});
    ASSERT_TRUE(performInBrowser(MainWindowCommands::restoreFromBackup));
    ASSERT_TRUE(waitForRestore());
    EXPECT_EQ(alerts->requests().size(), 1) << alerts->messages().join("; ").toStdString();
    reopen();
    ASSERT_TRUE(document);
    EXPECT_EQ(nameOf(ann), "Before the backup");

    // Open in its window: asked first; Cancel leaves it open and as it is.
    renameRecord(ann, QStringLiteral("Typed while open"));
    alerts->clear();
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, false, {}, 0});
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    ASSERT_TRUE(performInBrowser(MainWindowCommands::restoreFromBackup));
    ASSERT_TRUE(waitForRestore());
    ASSERT_EQ(alerts->requests().size(), 2);
    EXPECT_TRUE(alerts->requests().at(1).messageText.contains("is open. Close it and replace it"));
    ASSERT_EQ(QVDocumentController::shared().documentForURL(sampleURL()), document);
    EXPECT_EQ(nameOf(ann), "Typed while open");

    // Close and Restore: the window goes, the backup takes the package's place.
    alerts->clear();
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, false, {}, 0});
    alerts->enqueue(kAlertFirstButtonReturn);
    ASSERT_TRUE(performInBrowser(MainWindowCommands::restoreFromBackup));
    ASSERT_TRUE(waitForRestore());
    EXPECT_EQ(alerts->requests().size(), 2) << alerts->messages().join("; ").toStdString();
    EXPECT_FALSE(QVDocumentController::shared().documentForURL(sampleURL()));
    document.reset();
    drain();
    reopen();
    ASSERT_TRUE(document);
    EXPECT_EQ(nameOf(ann), "Before the backup");
}

// The damaged-document alert and the browser's backup list, kept when QV_SCREENSHOT_DIR is set.
TEST_F(DocumentSafetyPathTest, DamagedDocumentAndRestoreScreens)
{
    ASSERT_TRUE(openSample());
    backUpAndClose();
    damageStore();
    const auto widgetAlerts = std::make_shared<WidgetAlertPresenter>();
    ScopedAlertPresenter shownAlerts(widgetAlerts);
    QWidget* browserWindow = app()->documentBrowser()->window();
    browserWindow->resize(1280, 720);
    const auto shownBox = [&]() -> QMessageBox* {
        for (QMessageBox* box : browserWindow->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    openFromBrowser();
    ASSERT_TRUE(waitFor([&] { return shownBox(); }));
    QMessageBox* report = shownBox();
    EXPECT_TRUE(report->text().contains("is damaged"));
    saveLightAndDarkScreenshots(report, QStringLiteral("damaged-document-alert"));
    report->reject();
    drain();

    selectInBrowser();
    ASSERT_TRUE(performInBrowser(MainWindowCommands::restoreFromBackup));
    ASSERT_TRUE(waitFor([&] { return shownBox(); }));
    QMessageBox* list = shownBox();
    auto* choices = list->findChild<QComboBox*>();
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->count(), 1);
    saveLightAndDarkScreenshots(list, QStringLiteral("browser-restore-backup-list"));
    list->reject();
    drain();
}
