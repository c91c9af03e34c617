// The migration sheet from a user's side: choosing a backup and naming the document, and every
// ending over backups the builder makes, each leaving no working folder, the migrating default
// off and no half-made document behind.
#include "legacystore/migration/MigrationSetupViewController.h"
#include "support/LegacyBackupBuilder.h"

#include "base/AlertPresenter.h"
#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"

#include "DarkPalette.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using MigrationZipShape = legacytest::LegacyBackupBuilder::ZipShape;

bool migratingDefaultIsOn()
{
    return qv::ApplicationDefaults::standardUserDefaults().boolForKey(QStringLiteral("is-migrating-to-docstore"));
}

class MigrationSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DocumentsFolder::setOverride(QUrl::fromLocalFile(documents()));
        QDir().mkpath(documents());
        QDir(MigrationSetupViewController::workingFolderPath()).removeRecursively();
        parent.resize(700, 500);
        sheet = std::make_unique<MigrationSetupViewController>(&parent);
    }
    void TearDown() override
    {
        sheet.reset();
        DocumentsFolder::setOverride({});
    }

    QString documents() const { return dir.filePath(QStringLiteral("Documents")); }

    bool waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
        return true;
    }

    // A backup of a plain store with a photo, in the given shape.
    QString backup(MigrationZipShape shape, const QString& fileName = QStringLiteral("QV-Household-2017-05-01T10-11-12.zip"))
    {
        legacytest::LegacyBackupBuilder builder(dir.filePath(QStringLiteral("source-") + fileName));
        EXPECT_TRUE(builder.createStore(3));
        EXPECT_TRUE(builder.addSampleRows());
        EXPECT_TRUE(builder.addMediaFile(QStringLiteral("Photos/VALUE-1.jpg"), "jpeg bytes"));
        const QString zip = dir.filePath(fileName);
        EXPECT_TRUE(builder.writeBackupZip(zip, shape));
        return zip;
    }

    // Chooses the zip through the file chooser and, unless null, sets the name.
    void choose(const QString& zip, const QString& name = QString())
    {
        chooser->enqueue({QUrl::fromLocalFile(zip)});
        sheet->chooseBackupFile();
        if (!name.isNull()) {
            sheet->databaseNameTextField()->setText(name);
            sheet->setDatabaseName(name);
        }
    }

    // Begins and waits for the ending's alert.
    bool run()
    {
        const qsizetype before = alerts->requests().size();
        sheet->beginMigration();
        return waitFor([&] { return alerts->requests().size() > before && !sheet->isRunning(); });
    }

    QStringList packages() const
    {
        return QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    void expectNothingLeftBehind()
    {
        EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
        EXPECT_FALSE(migratingDefaultIsOn());
        EXPECT_FALSE(MigrationSetupViewController::isMigrationRunning());
        EXPECT_FALSE(sheet->migratedDocument());
        EXPECT_FALSE(sheet->progressPanel() && sheet->progressPanel()->window()->isVisible());
    }

    // Showing a window offscreen.
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    // The builder's sample store holds a saved search whose rules do not decode (reported), and
    // a key check of a plain store with a key is refused by the engine.
    qvtest::ExpectWarning unreadableRules{QStringLiteral("saved search rules not read")};
    qvtest::ExpectWarning refusedKey{QStringLiteral("file is encrypted or is not a database")};
    qvtest::TempDir dir;
    QMainWindow parent;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    ScopedFileChooser chooserScope{chooser};
    std::unique_ptr<MigrationSetupViewController> sheet;
};

TEST(MigrationSetupNameTest, TheBackupFileNameSuggestsTheDocumentName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"QV-Household-2017-05-01T10-11-12.zip", "Household"},
        {"Household.zip", "Household"},
        {"QV-My Data.zip", "My Data"},
        {"Inventory-old.zip", "Inventory"},
        {"Notes.v2.zip", "Notes.v2"},
    };
    for (const auto& [file, name] : cases)
        EXPECT_EQ(MigrationSetupViewController::documentNameForBackupFileName(QString::fromUtf8(file)),
                  QString::fromUtf8(name))
            << file;
}

TEST_F(MigrationSetupTest, BeginNeedsAFileAndANameAndTheNameFieldTakesTheFocus)
{
    sheet->beginSheet();
    ASSERT_TRUE(waitFor([&] { return sheet->isSheetVisible(); }));
    EXPECT_FALSE(sheet->beginButton()->isEnabled());
    saveLightAndDarkScreenshots(sheet->window(), QStringLiteral("migration-sheet-idle"));

    // A name without a file leaves Begin off.
    sheet->setDatabaseName(QStringLiteral("Household"));
    EXPECT_FALSE(sheet->allFieldsComplete());
    EXPECT_FALSE(sheet->beginButton()->isEnabled());

    // Cancelling the chooser changes nothing.
    sheet->chooseBackupFile();
    ASSERT_EQ(chooser->requests().size(), 1);
    const FileChooserRequest request = chooser->requests().first();
    EXPECT_EQ(request.message, QStringLiteral("Locate a Quorvel Backup File:"));
    EXPECT_EQ(request.prompt, QStringLiteral("Choose"));
    EXPECT_EQ(request.allowedTypes, QStringList{QStringLiteral("zip")});
    EXPECT_FALSE(request.allowsMultipleSelection);
    EXPECT_TRUE(sheet->selectedBackupFileURL().isEmpty());
    EXPECT_EQ(sheet->databaseName(), QStringLiteral("Household"));

    const QString zip = backup(MigrationZipShape::Normal, QStringLiteral("QV-My Data-2020-01-01.zip"));
    choose(zip);
    EXPECT_EQ(sheet->selectedBackupFileURL(), QUrl::fromLocalFile(zip));
    EXPECT_EQ(sheet->selectedFilenameTextField()->text(), QStringLiteral("QV-My Data-2020-01-01.zip"));
    EXPECT_EQ(sheet->databaseNameTextField()->text(), QStringLiteral("My Data"));
    EXPECT_TRUE(sheet->beginButton()->isEnabled());
    // On the next turn, not at once: the chooser is still on its way out.
    EXPECT_NE(sheet->window()->focusWidget(), sheet->databaseNameTextField());
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->window()->focusWidget(), sheet->databaseNameTextField());
    sheet->encryptionKeyTextField()->setText(QStringLiteral("secret"));
    saveLightAndDarkScreenshots(sheet->window(), QStringLiteral("migration-sheet-ready"));

    // Emptying the name (as typed) turns Begin off again; blanks are no name.
    sheet->databaseNameTextField()->clear();
    sheet->setDatabaseName(QStringLiteral("   "));
    EXPECT_FALSE(sheet->beginButton()->isEnabled());

    // Closing the sheet forgets the key.
    sheet->cancelMigration();
    EXPECT_FALSE(sheet->isSheetVisible());
    EXPECT_TRUE(sheet->encryptionKeyTextField()->text().isEmpty());
}

// Every ending of an attempt, as the user sees it and as the disk is left. The run itself is
// reached through a store file the run cannot use, so its failure path shows here.
TEST_F(MigrationSetupTest, EveryEndingShowsItsAlertAndLeavesNothingHalfDone)
{
    struct Case
    {
        const char* name;
        MigrationZipShape shape;
        const char* documentName;
        AlertRequest::Style style;
        const char* informative; // found in the alert's informative text
        bool sheetStaysOpen;
    };
    const char* unpackText = "Quorvel failed to uncompress the backup file.";
    const char* keyText = "If your old database was encrypted, please make sure the encryption key is correct.";
    const Case cases[] = {
        {"not a zip", MigrationZipShape::NotAZip, "Household", AlertRequest::Warning, unpackText, false},
        {"zip slip", MigrationZipShape::ParentEntry, "Household", AlertRequest::Warning, "cannot be extracted safely", false},
        {"absolute entry", MigrationZipShape::AbsoluteEntry, "Household", AlertRequest::Warning, "cannot be extracted safely",
         false},
        {"symlink entry", MigrationZipShape::SymlinkEntry, "Household", AlertRequest::Warning, "link or a special file", false},
        {"store in a subfolder", MigrationZipShape::StoreInSubfolder, "Household", AlertRequest::Informational, keyText, true},
        {"plain store", MigrationZipShape::Normal, "Household", AlertRequest::Informational, keyText, true},
        {"name holding a slash", MigrationZipShape::Normal, "Home/Office", AlertRequest::Informational, keyText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->clear();
        sheet->beginSheet();
        choose(backup(c.shape), QString::fromUtf8(c.documentName));
        sheet->encryptionKeyTextField()->setText(QStringLiteral("the key"));
        ASSERT_TRUE(run());
        ASSERT_EQ(alerts->requests().size(), 1);
        const AlertRequest alert = alerts->requests().first();
        EXPECT_EQ(alert.messageText, QStringLiteral("Migration Failed"));
        EXPECT_EQ(alert.style, c.style);
        EXPECT_TRUE(alert.informativeText.contains(QString::fromUtf8(c.informative)))
            << alert.informativeText.toStdString();
        // A file refused for a reason the reader knows is not called damaged.
        if (c.style == AlertRequest::Warning) {
            EXPECT_EQ(alert.informativeText.contains(QStringLiteral("integrity")), c.informative == unpackText)
                << alert.informativeText.toStdString();
        }
        EXPECT_FALSE(alert.showsSuppressionButton);
        EXPECT_EQ(sheet->isSheetVisible(), c.sheetStaysOpen);
        // The key stays for a corrected attempt while the sheet is open, never beyond it.
        EXPECT_EQ(sheet->encryptionKeyTextField()->text().isEmpty(), !c.sheetStaysOpen);
        expectNothingLeftBehind();
        // A failed run takes its half-filled document with it, so the name is free again.
        EXPECT_TRUE(packages().isEmpty()) << packages().join(", ").toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(MigrationSetupViewController::workingFolderPath()).absolutePath() +
                                       QStringLiteral("/escaped.txt")));
    }
}

TEST_F(MigrationSetupTest, ANameTheBrowserWouldRefuseOrATakenOneIsRefusedWithTheCreationAlert)
{
    const QString zip = backup(MigrationZipShape::Normal);
    const QString taken = QDir(documents()).filePath(QStringLiteral("Household.quorvel"));
    ASSERT_TRUE(QDir().mkpath(taken));
    QFile marker(taken + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    const std::pair<const char*, const char*> cases[] = {
        {"Household", "A document named “Household” already exists."},
        {"../escape", "A name cannot begin with a period."},
        {".hidden", "A name cannot begin with a period."},
    };
    sheet->beginSheet();
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        alerts->clear();
        choose(zip, QString::fromUtf8(name));
        ASSERT_TRUE(run());
        ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Migration Failed")});
        EXPECT_EQ(alerts->requests().first().style, AlertRequest::Warning);
        EXPECT_EQ(alerts->requests().first().informativeText, QString::fromUtf8(reason));
        // Nothing was unpacked or made; the user can correct the name in the open sheet.
        EXPECT_TRUE(sheet->isSheetVisible());
        expectNothingLeftBehind();
        EXPECT_EQ(packages(), QStringList{QStringLiteral("Household.quorvel")});
        EXPECT_TRUE(QFileInfo::exists(taken + QStringLiteral("/keep.txt")));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.quorvel"))));
}

// The document cannot be made after the backup was unpacked: the save's reason is shown, the
// sheet closes, and neither the working folder nor any of the package stays.
TEST_F(MigrationSetupTest, ADocumentThatCannotBeCreatedEndsInTheCreationAlert)
{
    QVDatabaseDocument::setCreationFaultForTesting(QStringLiteral("attachments"));
    sheet->beginSheet();
    choose(backup(MigrationZipShape::Normal), QStringLiteral("Household"));
    sheet->encryptionKeyTextField()->setText(QStringLiteral("the key"));
    const bool ended = run();
    QVDatabaseDocument::setCreationFaultForTesting({});
    ASSERT_TRUE(ended);
    ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Migration Failed")});
    EXPECT_EQ(alerts->requests().first().style, AlertRequest::Warning);
    EXPECT_EQ(alerts->requests().first().informativeText,
              QStringLiteral("The attachments folder of “Household” could not be created."));
    EXPECT_FALSE(sheet->isSheetVisible());
    EXPECT_TRUE(sheet->encryptionKeyTextField()->text().isEmpty());
    expectNothingLeftBehind();
    EXPECT_TRUE(packages().isEmpty());
}

// An earlier attempt's files in the working folder are not reused: the unpacking starts from
// an empty, owner-only folder (a left-over store at the top used to block or, worse, be
// migrated instead of the chosen backup's).
TEST_F(MigrationSetupTest, AStaleWorkingFolderIsReplacedBeforeUnpacking)
{
    const QString folder = MigrationSetupViewController::workingFolderPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile stale(QDir(folder).filePath(QStringLiteral("Quorvel_db.sqlite")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier attempt's store");
    stale.close();
    QFile(folder).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                 QFileDevice::ReadOther | QFileDevice::ExeOther);

    sheet->beginSheet();
    choose(backup(MigrationZipShape::Normal), QStringLiteral("Household"));
    ASSERT_TRUE(run());
    ASSERT_EQ(alerts->requests().size(), 1);
    // Unpacked over nothing: the chosen backup was migrated, not the left-over file.
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Migration Complete"))
        << alerts->requests().first().informativeText.toStdString();
    expectNothingLeftBehind();
}

TEST_F(MigrationSetupTest, OneMigrationAtATime)
{
    const QString zip = backup(MigrationZipShape::Normal);
    sheet->beginSheet();
    choose(zip, QStringLiteral("Household"));
    sheet->beginMigration();
    EXPECT_TRUE(sheet->isRunning());
    EXPECT_TRUE(MigrationSetupViewController::isMigrationRunning());
    EXPECT_FALSE(sheet->beginButton()->isEnabled());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_TRUE(sheet->progressPanel()->window()->isVisible());
    EXPECT_EQ(sheet->progressPanel()->progressLabel()->text(), QStringLiteral("Reading backup file..."));
    saveLightAndDarkScreenshots(sheet->progressPanel()->window(), QStringLiteral("migration-sheet-unpacking"));

    // A second sheet cannot start another while this one runs, nor can this one be closed.
    MigrationSetupViewController other(&parent);
    chooser->enqueue({QUrl::fromLocalFile(zip)});
    other.chooseBackupFile();
    other.setDatabaseName(QStringLiteral("Other"));
    other.beginMigration();
    EXPECT_FALSE(other.isRunning());
    sheet->cancelMigration();
    EXPECT_TRUE(sheet->isSheetVisible());

    ASSERT_TRUE(waitFor([&] { return !sheet->isRunning(); }));
    ASSERT_EQ(alerts->requests().size(), 1);
    // The plain store with no key migrates: the closed document stays, and the report of what
    // was left out is in the alert.
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Migration Complete"));
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(QStringLiteral("Unreadable stored settings")))
        << alerts->requests().first().informativeText.toStdString();
    saveLightAndDarkScreenshots(sheet->window(), QStringLiteral("migration-sheet-after-success"));
    expectNothingLeftBehind();
    EXPECT_EQ(packages(), QStringList{QStringLiteral("Household.quorvel")});
}

// The document is filled out of the browser's sight and takes its name only when complete; a
// name taken meanwhile fails the ending without touching the other document; and a launch
// clears what a stopped run left, unless a running migration still holds it.
TEST_F(MigrationSetupTest, TheDocumentTakesItsNameOnlyWhenCompleteAndALaunchClearsAStoppedRun)
{
    const QString unfinished = MigrationSetupViewController::unfinishedDocumentsFolderPath();
    const QString zip = backup(MigrationZipShape::Normal);
    const QString final = QDir(documents()).filePath(QStringLiteral("Household.quorvel"));
    for (const bool takenMeanwhile : {false, true}) {
        SCOPED_TRACE(takenMeanwhile ? "name taken meanwhile" : "complete");
        alerts->clear();
        sheet->beginSheet();
        // Opened again after a run, the sheet offers nothing of that run.
        EXPECT_EQ(sheet->databaseNameTextField()->text(), QString());
        EXPECT_EQ(sheet->selectedFilenameTextField()->text(), QStringLiteral("No file chosen"));
        EXPECT_FALSE(sheet->beginButton()->isEnabled());
        choose(zip, QStringLiteral("Household"));
        sheet->beginMigration();
        ASSERT_TRUE(waitFor([&] { return sheet->migratedDocument() != nullptr; }));
        EXPECT_TRUE(QFileInfo::exists(QDir(unfinished).filePath(QStringLiteral("Household.quorvel"))));
        EXPECT_FALSE(QFileInfo::exists(final));
        if (takenMeanwhile) {
            ASSERT_TRUE(QDir().mkpath(final));
            QFile keep(final + QStringLiteral("/keep.txt"));
            ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(waitFor([&] { return !sheet->isRunning(); }));
        ASSERT_EQ(alerts->requests().size(), 1);
        EXPECT_EQ(alerts->requests().first().messageText,
                  takenMeanwhile ? QStringLiteral("Migration Failed") : QStringLiteral("Migration Complete"));
        expectNothingLeftBehind();
        EXPECT_EQ(packages(), QStringList{QStringLiteral("Household.quorvel")});
        EXPECT_EQ(QFileInfo::exists(final + QStringLiteral("/keep.txt")), takenMeanwhile)
            << "the other document is left as it was";
        QDir(final).removeRecursively();
    }

    // What a killed run leaves: the unpacked backup and the unfinished document.
    const auto plantLeftovers = [&] {
        ASSERT_TRUE(QDir().mkpath(MigrationSetupViewController::workingFolderPath() + QStringLiteral("/Photos")));
        ASSERT_TRUE(QDir().mkpath(unfinished + QStringLiteral("/Half.quorvel/Attachments")));
    };
    plantLeftovers();
    {
        // Another instance's migration holds them: they stay.
        QLockFile running(MigrationSetupViewController::workingFolderPath() + QStringLiteral(".lock"));
        ASSERT_TRUE(running.tryLock(0));
        MigrationSetupViewController::removeLeftoversOfStoppedMigrations();
        EXPECT_TRUE(QFileInfo::exists(unfinished + QStringLiteral("/Half.quorvel")));
        EXPECT_TRUE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    }
    MigrationSetupViewController::removeLeftoversOfStoppedMigrations();
    EXPECT_FALSE(QFileInfo::exists(unfinished));
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    EXPECT_TRUE(packages().isEmpty()) << packages().join(", ").toStdString();
}

TEST_F(MigrationSetupTest, TheRunFailureAlertOnScreen)
{
    auto widgets = std::make_shared<WidgetAlertPresenter>();
    ScopedAlertPresenter onScreen(widgets);
    parent.show();
    sheet->beginSheet();
    choose(backup(MigrationZipShape::Normal), QStringLiteral("Household"));
    // A key for a store that never had one.
    sheet->encryptionKeyTextField()->setText(QStringLiteral("the key"));
    sheet->beginMigration();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QMessageBox* b : sheet->window()->findChildren<QMessageBox*>())
            if (b->isVisible())
                box = b;
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), QStringLiteral("Migration Failed"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("encryption key is correct")));
    saveLightAndDarkScreenshots(box, QStringLiteral("migration-run-failed-alert"));
    box->close();
    expectNothingLeftBehind();
}

} // namespace
