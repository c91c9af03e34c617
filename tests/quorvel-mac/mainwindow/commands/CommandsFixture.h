/*
 * Prepares the documents that the window command tests start from. A test makes category and form
 * models through the document's own model factory, and commit writes them to the store and reloads
 * the caches and the sidebar, so that the window shows what was saved. An encrypted package is
 * built, closed and given its key on disk first; openURL then opens it as the user's program
 * would. Failures are recorded through the test macros, and openURL can return null after
 * recording one.
 */
#pragma once

#include "../MainWindowFixture.h"
#include "Screenshots.h"

#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "utilities/QVUserDefaults.h"
#include "foundation/Scheduler.h"
#include "model/QVBaseModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

// Document windows with forms and categories, encrypted packages and pictures under /tmp.
class CommandsFixture : public MainWindowFixture
{
protected:
    std::shared_ptr<QVCategory> category(const std::shared_ptr<QVDatabaseDocument>& d,
                                         const QString& name, double order)
    {
        auto c = d->modelFactory()->newModel<QVCategory>();
        c->setType(QStringLiteral("QVCategory"));
        c->setName(name);
        c->setSortOrder(order);
        return c;
    }
    std::shared_ptr<QVForm> form(const std::shared_ptr<QVDatabaseDocument>& d, const QString& name,
                                 const std::shared_ptr<QVCategory>& c, double order)
    {
        auto f = d->modelFactory()->newModel<QVForm>();
        f->setType(QStringLiteral("QVForm"));
        f->setName(name);
        f->setFormCategory(c);
        f->setSortOrder(order);
        return f;
    }
    // Saves, then reloads the document's caches and the sidebar from the store.
    void commit(const std::shared_ptr<QVDatabaseDocument>& d)
    {
        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(d->currentDatabase(), &error))
            << error.description().toStdString();
        // The caches are reset and filled only after the save, and the sidebar is refreshed last,
        // when the reloaded models are there to show. A failed save leaves at the assertion above
        // with the caches untouched.
        d->resetFormsAndCategories();
        d->preloadModelObjects();
        if (auto* sidebar = sidebarOf(d))
            sidebar->refreshOutlineFromSync();
        drain();
    }

    // A package whose store needs `password`.
    QUrl encryptedPackage(const QString& name, const QString& password)
    {
        const QUrl url = packageURL(name);
        auto fresh = QVDatabaseDocument::initWithFileURL(url);
        EXPECT_TRUE(fresh);
        QVError error;
        // The error is read on the next line, so only one reported before saveToURL returns is
        // noticed.
        fresh->saveToURL(url, [&](const QVError& e) { error = e; });
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
        // Read while the document is open, because it names the database to look up once the
        // document is closed.
        const QString id = fresh->documentID();
        fresh->close();
        drain();
        docstore::Manager manager(url.toLocalFile());
        auto db = manager.databaseNamed(id);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The
        // null test comes first, so a missing database fails the check without being called.
        EXPECT_TRUE(db && db->changeEncryptionKey(password));
        manager.close();
        return url;
    }

    std::shared_ptr<QVDatabaseDocument> openURL(const QUrl& url)
    {
        QVError error;
        auto document = QVDocumentController::shared().makeDocWithContentsOfURL(
            url, QVDatabaseDocument::documentType, &error);
        EXPECT_TRUE(document) << error.description().toStdString();
        if (!document)
            return nullptr;
        // Registered with the controller before the window is made, so that a test can find the
        // document again in the controller's list.
        QVDocumentController::shared().addDocument(document);
        document->makeWindowControllers();
        document->showWindows();
        drain();
        return document;
    }

    static void grabTo(QWidget* widget, const QString& name)
    {
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        qvtest::saveScreenshot(image, QStringLiteral("wincmds-") + name);
    }
};
