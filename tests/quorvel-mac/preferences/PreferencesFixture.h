/*
 * Gives each preferences test a document package in a temporary folder, open in its own window,
 * with scripted objects answering alerts, file panels and workspace calls. SetUp opens the
 * document through open(), which a test calls again to reopen the same package, and makePrefs()
 * puts a preferences window on whichever document is current. Some effects arrive only through
 * posted events or deferred deletions, so drain() and waitFor() run those by hand. Hooks set by a
 * test are static, which is why TearDown clears them before it closes the documents.
 */
#pragma once

#include "Screenshots.h"
#include "TestSupport.h"
#include "base/AlertPresenter.h"
#include "base/CommandRegistry.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/MGPreferencePanel.h"
#include "preferences/PreferencesWindowController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Workspace.h"
#include "mainwindow/MainWindowController.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>

// A document open in its window (offscreen), its preferences window made fresh per test, and
// scripted alerts, panels and workspace. Everything still open at the end is closed.
class PreferencesFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        CommandRegistry::registerStandardCommands();
        QVKeychainUtils::setPassword(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                     QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
        document = open(QStringLiteral("Prefs"));
        ASSERT_TRUE(document);
        ASSERT_TRUE(document->mainWindowController());
    }

    void TearDown() override
    {
        // The controller lives under its window, so deleting the window takes it along. The
        // pointer is already null if the document window did that earlier.
        if (prefs)
            delete prefs->window();
        // A hook may capture locals of the test body, which are gone by now, so hooks are cleared
        // before closing a document could call them.
        MGPreferencePanel::setFontChooser({});
        MainWindowController::setStartBackupHook({});
        PreferencesWindowController::setMaintenanceFaultForTesting({});
        QVDatabaseDocument::setHooks({});
        QVDocumentController::shared().closeAllDocuments();
        document.reset();
        drain();
    }

    static void drain(int rounds = 5)
    {
        // Without a running event loop, processEvents() leaves deleteLater() objects waiting, so
        // they are flushed by event type. Further rounds handle what a deletion itself posts.
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the clock, so one that already holds returns at once
        // without running any events.
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            drain(1);
            QThread::msleep(5);
        }
        return true;
    }

    QUrl packageURL(const QString& name) const
    {
        return QUrl::fromLocalFile(QDir(temp.path()).filePath(name + QStringLiteral(".quorvel")));
    }

    std::shared_ptr<QVDatabaseDocument> open(const QString& name)
    {
        const QUrl url = packageURL(name);
        // Only the first call for a name creates the package; a later one opens what is on disk,
        // including any encryption done in between.
        if (!QFileInfo::exists(url.toLocalFile())) {
            auto fresh = QVDatabaseDocument::initWithFileURL(url);
            QVError error;
            fresh->saveToURL(url, [&](const QVError& e) { error = e; });
            EXPECT_FALSE(error.isSet()) << error.description().toStdString();
            fresh->close();
        }
        auto opened = QVDocumentController::shared().makeDocWithContentsOfURL(
            url, QVDatabaseDocument::documentType);
        if (!opened)
            return nullptr;
        QVDocumentController::shared().addDocument(opened);
        opened->makeWindowControllers();
        opened->showWindows();
        drain();
        return opened;
    }

    // A new preferences window on the document, as the main window's command makes it.
    PreferencesWindowController* makePrefs()
    {
        // Deleting the earlier window also ends its controller, so a pointer kept from a former
        // call must not be used after this.
        if (prefs)
            delete prefs->window();
        prefs = new PreferencesWindowController(document);
        prefs->window();
        return prefs;
    }

    std::shared_ptr<QVUserDefaults> settings() const { return document->documentDefaults(); }

    static QString newID(const QString& prefix)
    {
        return prefix + QUuid::createUuid().toString(QUuid::Id128);
    }

    void put(const QString& id, QVariantMap properties)
    {
        auto db = document->couchDatabase();
        auto doc = db->document(id);
        // An update names the revision it replaces; a new or deleted document is written without
        // one.
        const QString rev = doc->currentRevisionID();
        if (!rev.isEmpty() && !doc->isDeleted())
            properties.insert(QStringLiteral("_rev"), rev);
        QVError error;
        ASSERT_TRUE(doc->putProperties(properties, &error)) << error.description().toStdString();
    }

    // Records every post of `name`.
    struct Recorder
    {
        explicit Recorder(const QString& name)
        {
            // The callback captures this, so a Recorder must stay where it was made and not be
            // copied.
            token = qv::NotificationCenter::defaultCenter().addObserver(
                nullptr, name, {}, [this](const qv::Notification& n) { posts.append(n); });
        }
        ~Recorder() { qv::NotificationCenter::defaultCenter().removeObserver(token); }
        qv::ObserverToken token;
        QList<qv::Notification> posts;
    };

    // Members are destroyed in reverse order, so the document goes before the scopes and the
    // folder it depends on.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    qvtest::TempDir temp;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    ScopedFileChooser chooserScope{chooser};
    std::shared_ptr<qv::CapturingWorkspace> workspace = std::make_shared<qv::CapturingWorkspace>();
    qv::ScopedWorkspace workspaceScope{workspace};
    std::shared_ptr<QVDatabaseDocument> document;
    QPointer<PreferencesWindowController> prefs;
};
