// A migration killed half-way, then the program launched again: the unpacked backup and the
// unfinished document are gone, and the browser lists no half document. The kill hits a second
// process of this program sharing the test's home; the launch is a third one.
#include "ShippedAppFixture.h"
#include "../legacystore/support/LegacyBackupBuilder.h"

#include "base/CommandRegistry.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "legacystore/migration/MigrationSetupViewController.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <signal.h>

namespace {

const QString kRoleVariable = QStringLiteral("QV_MIGRATION_CHILD_ROLE");
const QString kDocumentName = QStringLiteral("Interrupted");

QString childRole()
{
    return qEnvironmentVariable("QV_MIGRATION_CHILD_ROLE");
}

QString interruptedPackageIn(const QString& folder)
{
    return QDir(folder).filePath(kDocumentName + QStringLiteral(".quorvel"));
}

} // namespace

class MigrationInterruptPathTest : public ShippedAppFixture
{
protected:
    // This program again, as `role`, running only `test`, in this process's home.
    std::unique_ptr<QProcess> startChild(const QString& role, const char* test, const QProcessEnvironment& extra = {})
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QV_TEST_HOME"), qEnvironmentVariable("HOME"));
        environment.insert(kRoleVariable, role);
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=MigrationInterruptPathTest.%1").arg(QLatin1String(test))});
        EXPECT_TRUE(child->waitForStarted(10000));
        return child;
    }
};

// The killed run: starts a migration from the browser and hangs with the run under way.
TEST_F(MigrationInterruptPathTest, ChildMigratesUntilKilled)
{
    if (childRole() != u"migrate")
        GTEST_SKIP() << "run by AMigrationKilledHalfWayLeavesNothingAfterTheNextLaunch";
    DatabaseDocumentsWindowController* browserController = app()->documentBrowser();
    ASSERT_TRUE(browserController);
    browserController->showWindow();
    drain();
    ASSERT_TRUE(browserController->window()->performCommand(QVCommands::migrateFromBackup, 0));
    drain();
    MigrationSetupViewController* sheet = browserController->databaseDocumentsViewController()->migrationSheet();
    ASSERT_TRUE(sheet);
    chooser->enqueue({QUrl::fromLocalFile(qEnvironmentVariable("QV_MIGRATION_BACKUP"))});
    sheet->chooseButton()->click();
    drain();
    sheet->databaseNameTextField()->setText(kDocumentName);
    sheet->setDatabaseName(kDocumentName);
    sheet->beginButton()->click();
    // Once the document is made and the run has started; with the main thread held, the run
    // stops at its next report of progress, and its ending never arrives.
    ASSERT_TRUE(waitFor([&] { return sheet->migratedDocument() != nullptr; }, 60000));
    QFile marker(qEnvironmentVariable("QV_MIGRATION_MARKER"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("running");
    marker.close();
    for (;;)
        QThread::sleep(1);
}

// The next launch: the launch itself has cleared what the killed run left.
TEST_F(MigrationInterruptPathTest, ChildLaunchFindsNoLeftovers)
{
    if (childRole() != u"launch")
        GTEST_SKIP() << "run by AMigrationKilledHalfWayLeavesNothingAfterTheNextLaunch";
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::unfinishedDocumentsFolderPath()));
    DatabaseDocumentsWindowController* browserController = app()->documentBrowser();
    ASSERT_TRUE(browserController);
    browserController->showWindow();
    drain();
    DatabasesListViewController* list = browserController->databaseDocumentsViewController()->databasesListViewController();
    ASSERT_TRUE(list);
    for (const QUrl& file : list->files())
        EXPECT_NE(file.fileName(), kDocumentName + QStringLiteral(".quorvel"));
}

TEST_F(MigrationInterruptPathTest, AMigrationKilledHalfWayLeavesNothingAfterTheNextLaunch)
{
    if (!childRole().isEmpty())
        GTEST_SKIP() << "the child processes run only their own part";
    // A small backup: one form with a record, a link and a photo field.
    legacytest::LegacyBackupBuilder builder(temp.filePath(QStringLiteral("source")));
    ASSERT_TRUE(builder.createStore(3));
    ASSERT_TRUE(builder.addSampleRows());
    ASSERT_TRUE(builder.addMediaFile(QStringLiteral("Photos/portrait.jpg"), "jpeg bytes"));
    const QString zip = temp.filePath(QStringLiteral("QV-Interrupted.zip"));
    ASSERT_TRUE(builder.writeBackupZip(zip));
    const QString marker = temp.filePath(QStringLiteral("migration-running"));

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("QV_MIGRATION_BACKUP"), zip);
    extra.insert(QStringLiteral("QV_MIGRATION_MARKER"), marker);
    auto migrating = startChild(QStringLiteral("migrate"), "ChildMigratesUntilKilled", extra);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker) || migrating->state() == QProcess::NotRunning; },
                        120000));
    ASSERT_TRUE(QFileInfo::exists(marker)) << migrating->readAll().toStdString();
    // Half-way: the backup lies unpacked, the document is being filled under its unfinished
    // name, and nothing of it is among the documents yet.
    EXPECT_TRUE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    EXPECT_TRUE(QFileInfo::exists(interruptedPackageIn(MigrationSetupViewController::unfinishedDocumentsFolderPath())));
    EXPECT_FALSE(QFileInfo::exists(interruptedPackageIn(DocumentsFolder::path())));
    ASSERT_EQ(::kill(pid_t(migrating->processId()), SIGKILL), 0);
    ASSERT_TRUE(migrating->waitForFinished(10000));

    auto launch = startChild(QStringLiteral("launch"), "ChildLaunchFindsNoLeftovers");
    ASSERT_TRUE(launch->waitForFinished(120000));
    const QByteArray output = launch->readAll();
    EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launch->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::workingFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(MigrationSetupViewController::unfinishedDocumentsFolderPath()));
    EXPECT_FALSE(QFileInfo::exists(interruptedPackageIn(DocumentsFolder::path())));
}
