// Backups that fail, as a user at the window meets them: the alert that says so stays on
// screen until it is read, and nothing else happens meanwhile (the document stays open as it
// was; no second restore starts under the alert of the first).
#include "RealDisplayFixture.h"

#include "FullFolder.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "base/AlertPresenter.h"
#include "base/QVDocumentController.h"
#include "docstore/Database.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

QList<QMessageBox*> alertsSaying(const QString& text)
{
    QList<QMessageBox*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text)
            shown.append(box);
    return shown;
}

} // namespace

class BackupAlerts : public RealDisplayFixture
{
};

// File ▸ Back Up To… into a folder whose disk is full: the window stays, with the alert on it
// until the user closes it, and the document is the same open document, unchanged.
TEST_F(BackupAlerts, AFailedBackUpToLeavesTheAlertAndTheDocumentAsTheyWere)
{
    ScopedAlertPresenter onScreen{std::make_shared<WidgetAlertPresenter>()};
    qvtest::ExpectWarning logged(QStringLiteral("Backing up to"));
    ASSERT_TRUE(openSampleWindow());
    const auto opened = document;
    QWidget* shownWindow = qvWindow();
    const qint64 sequence = opened->currentDatabase()->lastSequenceNumber();
    qvtest::FullFolder full;
    const QString target = QDir(full.path()).filePath(QStringLiteral("Sample backup.zip"));
    chooser->enqueue({QUrl::fromLocalFile(target)});

    ASSERT_TRUE(chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Back Up To...")));
    const QString failed = QStringLiteral("An error occurred backing up.");
    ASSERT_TRUE(waitFor([&] { return !alertsSaying(failed).isEmpty(); }, 30000)) << "the failure is told";
    input().settle(1500);
    qvtest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                           QStringLiteral("backup-to-failed"));
    const auto shown = alertsSaying(failed);
    ASSERT_EQ(shown.size(), 1) << "and stays on screen";
    EXPECT_FALSE(shown.first()->informativeText().isEmpty());
    if (full.isFull()) {
        EXPECT_TRUE(shown.first()->informativeText().contains(QStringLiteral("The disk is full")))
            << shown.first()->informativeText().toStdString();
    }
    EXPECT_TRUE(shownWindow->isVisible()) << "the window was not closed";
    EXPECT_EQ(qvWindow(), shownWindow);
    EXPECT_EQ(QVDocumentController::shared().documentForURL(sampleURL()), opened) << "not reopened";
    ASSERT_TRUE(opened->currentDatabase() && opened->currentDatabase()->isOpen());
    EXPECT_EQ(opened->currentDatabase()->lastSequenceNumber(), sequence);
    EXPECT_FALSE(QFileInfo::exists(target)) << "no backup that looks whole";

    input().key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return alertsSaying(failed).isEmpty(); })) << "Return closes it";
    input().settle(300);
    EXPECT_TRUE(shownWindow->isVisible());
    EXPECT_EQ(QVDocumentController::shared().documentForURL(sampleURL()), opened);
}

// While "Restore Failed" is up, File ▸ Restore from Backup… starts nothing: no second file
// panel over the alert. Once the alert is closed it works again.
TEST_F(BackupAlerts, RestoreCannotStartAgainUnderTheAlertOfAFailedOne)
{
    ScopedAlertPresenter onScreen{std::make_shared<WidgetAlertPresenter>()};
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir files;
    const QString damaged = files.filePath(QStringLiteral("Sample.quorvel-2026-01-01T10-00-00.zip"));
    QFile zip(damaged);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.write("PK\x03\x04 cut short");
    zip.close();
    chooser->enqueue({QUrl::fromLocalFile(damaged)});
    chooser->enqueue({QUrl::fromLocalFile(damaged)});

    ASSERT_TRUE(chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Restore from Backup...")));
    const QString failed = QStringLiteral("Restore Failed");
    ASSERT_TRUE(waitFor([&] { return !alertsSaying(failed).isEmpty(); }, 30000));
    input().settle(300);
    ASSERT_EQ(chooser->requests().size(), 1);
    // The alert is on the document browser, which came to the front: the document's window is
    // brought back to use its menu again, as a user clicks it.
    const auto raiseDocumentWindow = [&] {
        qvWindow()->raise();
        qvWindow()->activateWindow();
        waitFor([&] { return qvWindow()->isActiveWindow(); }, 3000);
        input().settle(200);
    };
    for (int i = 0; i < 2; ++i) {
        raiseDocumentWindow();
        if (chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Restore from Backup...")))
            input().settle(500);
    }
    EXPECT_EQ(chooser->requests().size(), 1) << "no second panel";
    EXPECT_EQ(alertsSaying(failed).size(), 1);

    const auto shown = alertsSaying(failed);
    ASSERT_FALSE(shown.isEmpty());
    shown.first()->activateWindow();
    input().settle(200);
    input().key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return alertsSaying(failed).isEmpty(); }));
    input().settle(300);
    raiseDocumentWindow();
    ASSERT_TRUE(chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Restore from Backup...")));
    EXPECT_TRUE(waitFor([&] { return chooser->requests().size() == 2; }, 5000)) << "works again";
    EXPECT_TRUE(waitFor([&] { return !alertsSaying(failed).isEmpty(); }, 30000));
    for (QMessageBox* box : alertsSaying(failed))
        box->done(QMessageBox::Ok);
}
