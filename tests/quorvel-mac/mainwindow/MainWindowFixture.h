/*
 * Gives the window tests real documents in a temporary folder, with alerts and file panels
 * answered by scripts instead of a user. A test calls open() for a document, reaches its window
 * and sidebar through windowOf() and sidebarOf(), acts on them and calls drain() so that queued
 * work is done before it looks at the result. Answers are queued on the shared presenter and
 * chooser before the action that asks for them. TearDown closes the documents while these scripted
 * objects still exist.
 */
#pragma once

#include "TestSupport.h"
#include "base/AlertPresenter.h"
#include "base/CommandRegistry.h"
#include "base/FileChooser.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "utilities/QVKeychainUtils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>

#include <gtest/gtest.h>

#include <memory>

// Documents in a temporary folder, opened in their windows offscreen, with scripted alerts and
// panels. Every document still open at the end is closed.
class MainWindowFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        CommandRegistry::registerStandardCommands();
        QVKeychainUtils::setPassword(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                     QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
    }

    void TearDown() override
    {
        // The save function is static, so one left behind by a test that stopped early would reach
        // the next test.
        SourceListViewController::setSaveFunctionForTesting({});
        QVDocumentController::shared().closeAllDocuments();
        drain();
    }

    static void drain(int rounds = 5)
    {
        // One delivered event can post another, hence several rounds. Deferred deletes are sent
        // explicitly because processEvents() alone does not carry them all out when no event loop
        // is running.
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QUrl packageURL(const QString& name) const
    {
        return QUrl::fromLocalFile(QDir(temp.path()).filePath(name + QStringLiteral(".quorvel")));
    }

    // Makes the package (when new) and opens it in its window.
    std::shared_ptr<QVDatabaseDocument> open(const QString& name)
    {
        const QUrl url = packageURL(name);
        if (!QFileInfo::exists(url.toLocalFile())) {
            // A new package is saved and closed first and then opened from disk below, so a new
            // document and a reopened one take the same loading path.
            auto fresh = QVDatabaseDocument::initWithFileURL(url);
            EXPECT_TRUE(fresh);
            QVError error;
            fresh->saveToURL(url, [&](const QVError& e) { error = e; });
            EXPECT_FALSE(error.isSet()) << error.description().toStdString();
            fresh->close();
        }
        QVError error;
        auto document = QVDocumentController::shared().makeDocWithContentsOfURL(
            url, QVDatabaseDocument::documentType, &error);
        EXPECT_TRUE(document) << error.description().toStdString();
        if (!document)
            return nullptr;
        // Puts the document under the shared controller, through which TearDown closes it.
        QVDocumentController::shared().addDocument(document);
        document->makeWindowControllers();
        document->showWindows();
        drain();
        return document;
    }

    static MainWindowController* windowOf(const std::shared_ptr<QVDatabaseDocument>& d)
    {
        return d ? qobject_cast<MainWindowController*>(d->mainWindowController()) : nullptr;
    }
    static SourceListViewController* sidebarOf(const std::shared_ptr<QVDatabaseDocument>& d)
    {
        auto* w = windowOf(d);
        return w ? w->sourceListViewController() : nullptr;
    }

    // The names of the outline's visible rows, top to bottom.
    static QStringList visibleRows(SourceListViewController* sidebar)
    {
        QStringList rows;
        QVOutlineView* outline = sidebar->oOutlineView();
        // indexBelow() steps through rows as displayed and so leaves out the children of closed
        // parents. An empty outline yields an invalid first index and an empty list.
        for (QModelIndex i = outline->model()->index(0, 0); i.isValid(); i = outline->indexBelow(i))
            rows << i.data().toString();
        return rows;
    }

    // Records the posts of `name`.
    struct Recorder
    {
        Recorder(const QString& name, qv::NotificationObject object = {})
        {
            token = qv::NotificationCenter::defaultCenter().addObserver(
                nullptr, name, object, [this](const qv::Notification& n) { posts.append(n); });
        }
        // The callback holds the recorder's own address, so it must be removed before the recorder
        // goes away.
        ~Recorder() { qv::NotificationCenter::defaultCenter().removeObserver(token); }
        qv::ObserverToken token;
        QList<qv::Notification> posts;
    };

    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    qvtest::TempDir temp;
    // Declared before the scope that installs it: members are built in this order and destroyed in
    // reverse, so the scope ends first.
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    ScopedFileChooser chooserScope{chooser};
};
