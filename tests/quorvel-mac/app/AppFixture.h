#pragma once

#include "TestSupport.h"
#include "base/AlertPresenter.h"
#include "base/CommandRegistry.h"
#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "base/QVDocumentController.h"
#include "browser/BrowserFileOperations.h"
#include "foundation/Workspace.h"
#include "utilities/QVKeychainUtils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A private documents folder, scripted alerts and open panels, a recording workspace and this
// installation's identifier in the (in-memory) keychain. Every document still open at the
// end is closed, so no store outlives its test.
class AppFixture : public testing::Test
{
protected:
    static inline const QString kInstallationID = QStringLiteral("11111111-2222-3333-4444-555555555555");

    void SetUp() override
    {
        CommandRegistry::registerStandardCommands();
        DocumentsFolder::setOverride(QUrl::fromLocalFile(temp.path()));
        BrowserFileOperations::setTrashHandler([this](const QString& path) {
            return QDir().rename(path, trash.filePath(QFileInfo(path).fileName()));
        });
        QVKeychainUtils::setPassword(kInstallationID, QVKeychainUtils::appService,
                                     QVKeychainUtils::appUUIDAccount);
    }

    void TearDown() override
    {
        QVDocumentController::shared().closeAllDocuments();
        drainEvents();
        DocumentsFolder::setOverride({});
        BrowserFileOperations::setTrashHandler({});
    }

    // Runs queued main-queue tasks and deferred deletions.
    static void drainEvents(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Runs events until `condition` holds or a few seconds have passed.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            drainEvents(1);
            QThread::msleep(5);
        }
        return true;
    }

    QString docsPath(const QString& name = {}) const
    {
        return name.isEmpty() ? temp.path() : QDir(temp.path()).filePath(name);
    }

    // The offscreen platform cannot raise windows or pass size hints; nothing of ours is wrong.
    qvtest::ExpectWarning offscreenRaise{QStringLiteral("This plugin does not support")};
    qvtest::TempDir temp;
    qvtest::TempDir trash;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    ScopedFileChooser chooserScope{chooser};
    std::shared_ptr<qv::CapturingWorkspace> workspace = std::make_shared<qv::CapturingWorkspace>();
    qv::ScopedWorkspace workspaceScope{workspace};
};
