// Migrating a previous-version backup through the shipped program: the browser's command opens
// the sheet, the sheet takes a backup from the file chooser and shows how the attempt ended.
#include "ShippedAppFixture.h"

#include "app/CommandRegistry.h"
#include "app/QVResponder.h"
#include "app/browser/DatabaseDocumentsViewController.h"
#include "app/browser/DatabaseDocumentsWindowController.h"
#include "legacystore/migration/MigrationSetupViewController.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

class MigrationPathTest : public ShippedAppFixture
{
};

TEST_F(MigrationPathTest, TheBrowserCommandOpensTheSheetAndABrokenBackupEndsInTheUnpackAlert)
{
    DatabaseDocumentsWindowController* browserController = app()->documentBrowser();
    ASSERT_TRUE(browserController);
    browserController->showWindow();
    QVWindow* browser = browserController->window();
    ASSERT_TRUE(browser);
    drain();

    const auto validateInBrowser = [&] {
        return ResponderChain::validate(browser->responderChain(), QVCommands::migrateFromBackup, 0);
    };
    ASSERT_TRUE(validateInBrowser().enabled);
    ASSERT_TRUE(browser->performCommand(QVCommands::migrateFromBackup, 0));
    drain();
    MigrationSetupViewController* sheet = browserController->databaseDocumentsViewController()->migrationSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isSheetVisible());
    EXPECT_EQ(sheet->window()->parentWidget(), browser);
    EXPECT_FALSE(sheet->beginButton()->isEnabled());

    // A file that only looks like a backup.
    ASSERT_TRUE(DocumentsFolder::ensureExists());
    const QString zip = QDir(DocumentsFolder::path()).filePath(QStringLiteral("QV-Garage-2019-03-04.zip"));
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive at all");
    file.close();
    chooser->enqueue({QUrl::fromLocalFile(zip)});
    sheet->chooseButton()->click();
    drain();
    EXPECT_EQ(sheet->databaseNameTextField()->text(), QStringLiteral("Garage"));
    ASSERT_TRUE(sheet->beginButton()->isEnabled());
    sheet->encryptionKeyTextField()->setText(QStringLiteral("old key"));
    sheet->beginButton()->click();
    EXPECT_FALSE(validateInBrowser().enabled) << "a second migration while one runs";
    ASSERT_TRUE(waitFor([&] { return !sheet->isRunning(); }, 20000));

    ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Migration Failed")});
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(
        QStringLiteral("failed to uncompress the backup file")));
    EXPECT_FALSE(sheet->isSheetVisible());
    EXPECT_TRUE(sheet->encryptionKeyTextField()->text().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(QDir(DocumentsFolder::path()).filePath(QStringLiteral("Garage.quorvel"))));
    EXPECT_TRUE(validateInBrowser().enabled);
    QFile::remove(zip);
}
