// Creating a document from the browser, opening it, saving a form, closing and reopening it.
#include "AppFixture.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/ApplicationDefaults.h"
#include "browser/DatabasesListViewController.h"
#include "mainwindow/MainWindowController.h"
#include "model/QVBaseModel.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QFileInfo>

namespace {

// Takes a document package through its life: made from the browser list, opened by the shared
// document controller, saved, closed and opened again. The first test carries one identifier and
// one form through the whole cycle, so each stage checks what the one before left on disk or in
// memory. The others take the edges: a creation step made to fail, a document that has no package
// yet, and a package whose settings file is removed or altered. The class adds nothing to
// AppFixture; what the tests share is the folder docsPath() names and the document controller
// singleton.
class DocumentLifecycleTest : public AppFixture
{
};

TEST_F(DocumentLifecycleTest, CreateOpenSaveCloseReopenKeepsIdentifierAndForms)
{
    auto& controller = QVDocumentController::shared();
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();

    // The reply is queued before addDatabase() runs, because that call asks for the name. The
    // queued text then decides both the package's file name and the window title checked below.
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("Trip"));
    list.addDatabase();
    drainEvents();
    ASSERT_TRUE(alerts->messages().contains(QStringLiteral("Enter a name for your new document")));

    // The package: settings, attachments and the store named by the identifier.
    const QString package = docsPath(QStringLiteral("Trip.quorvel"));
    const QUrl packageURL = QUrl::fromLocalFile(package);
    ASSERT_TRUE(QFileInfo(package).isDir());
    EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Attachments")).isDir());
    const auto settings = Utilities::propertiesForFileAtURL(packageURL);
    ASSERT_TRUE(settings);
    // The identifier is read from the settings on disk and not from the document, so the checks
    // that follow tie three places together: the settings, the name of the store folder and what
    // the open document reports.
    const QString documentID = settings->value(QStringLiteral("QVDocID")).toString();
    EXPECT_TRUE(Utilities::isValidDocumentID(documentID)) << documentID.toStdString();
    EXPECT_TRUE(QFileInfo(package + QLatin1Char('/') + documentID + QStringLiteral(".docstore")).isDir());
    EXPECT_EQ(settings->value(QStringLiteral("QVAppUUID")).toString(), kInstallationID);
    // Both tables of default settings.
    EXPECT_EQ(settings->value(QStringLiteral("main-divider-position")).toLongLong(), 270);
    EXPECT_EQ(settings->value(QStringLiteral("cloud-service")).toString(), QStringLiteral("no-sync"));
    EXPECT_TRUE(settings->value(QStringLiteral("sync-daily-at")).isValid());
    EXPECT_EQ(settings->value(QStringLiteral("file-server-port-number")).toLongLong(), 8080);
    EXPECT_EQ(settings->value(QStringLiteral("record-is-editable-stored")).toString(), QStringLiteral("yes"));
    EXPECT_EQ(settings->value(QStringLiteral("recent-backups-count")).toLongLong(), 30);
    EXPECT_EQ(settings->value(QStringLiteral("export_line_ending")).toString(), QStringLiteral("LF"));

    // The new document was opened in its window, with its store open.
    auto document = controller.documentForURL(packageURL);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->mainWindowController());
    EXPECT_EQ(document->mainWindowController()->window()->windowTitle(), QStringLiteral("Trip"));
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    EXPECT_EQ(document->documentID(), documentID);
    EXPECT_TRUE(list.isOpen(packageURL));
    const auto buttons = list.buttons();
    EXPECT_FALSE(buttons.remove);
    EXPECT_FALSE(buttons.duplicate);

    // A form saved through the model.
    auto factory = document->modelFactory();
    ASSERT_TRUE(factory);
    auto form = factory->newModel<QVForm>();
    ASSERT_TRUE(form);
    form->setName(QStringLiteral("Places"));
    // The identifier is noted now because it is the only link to the form once the model and the
    // document have been let go.
    const QString formID = form->documentID();
    QVError error;
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase(), &error))
        << error.description().toStdString();
    // The test gives up its model before the window closes, so it holds no model of a store that
    // is being shut down.
    form.reset();

    // Closing the window closes the store and forgets the document.
    QPointer<QObject> windowController(document->mainWindowController());
    // The test still holds `document` here, so its state can be read after the controller has
    // forgotten it. The QPointer turns null only when the window controller is destroyed, which
    // tells deletion from mere hiding.
    document->mainWindowController()->close();
    drainEvents();
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
    EXPECT_FALSE(document->currentDatabase());
    EXPECT_FALSE(controller.isDocumentOpenedAtURL(packageURL));
    EXPECT_TRUE(windowController.isNull());
    // Without this reference the reopened document cannot owe its identifier or its form to an
    // object still held by the test.
    document.reset();

    // Reopening shows the same document.
    bool completed = false;
    // The outcome arrives through a callback, and the flag works whether that runs inside the call
    // or later. The document passed to it is ignored: looking it up by URL also proves that the
    // controller registered it.
    controller.openDocumentWithContentsOfURL(packageURL, true,
                                             [&](std::shared_ptr<QVDatabaseDocument>, bool, const QVError& e) {
                                                 completed = true;
                                                 EXPECT_FALSE(e.isSet()) << e.description().toStdString();
                                             });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    auto reopened = controller.documentForURL(packageURL);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->documentID(), documentID);
    ASSERT_EQ(reopened->storeState(), QVDatabaseDocument::StoreState::Open);
    auto stored = reopened->modelFactory()->modelForDocumentID<QVForm>(formID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), QStringLiteral("Places"));
    stored.reset();

    // Recents remember the package.
    const QVariantList recents =
        qv::ApplicationDefaults::standardUserDefaults().arrayForKey(QVDocumentController::recentDocumentsKey);
    // value(0) gives an invalid variant for an empty list, so a missing entry fails the comparison
    // instead of reading past the end. The path kept is the canonical one, which differs from
    // `package` when the folder is reached through a symbolic link.
    EXPECT_EQ(recents.value(0).toString(), QFileInfo(package).canonicalFilePath());
}

TEST_F(DocumentLifecycleTest, AFailedStepRemovesTheHalfMadePackageAndSaysWhy)
{
    for (const QString& step : {QStringLiteral("attachments"), QStringLiteral("settings"), QStringLiteral("store")}) {
        SCOPED_TRACE(step.toStdString());
        alerts->clear();
        DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
        list.view();
        // The fault is set on the class and not on this list, so it is cleared right after the
        // attempt; left in place it would reach later creations, in other tests too.
        QVDatabaseDocument::setCreationFaultForTesting(step);
        qvtest::ExpectWarning warning(QStringLiteral("Error opening Quorvel database"));
        EXPECT_FALSE(list.createNewDatabaseDocument(QStringLiteral("Broken")));
        QVDatabaseDocument::setCreationFaultForTesting({});
        drainEvents();
        EXPECT_FALSE(QFileInfo::exists(docsPath(QStringLiteral("Broken.quorvel"))));
        EXPECT_TRUE(alerts->messages().contains(QStringLiteral("The document “Broken” could not be created.")))
            << alerts->messages().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(QVDocumentController::shared().documents().empty());
    }
}

TEST_F(DocumentLifecycleTest, NothingReachesDiskBeforeSaving)
{
    QVError error;
    auto untitled = QVDocumentController::shared().makeUntitledDocOfType(QVDatabaseDocument::documentType, &error);
    ASSERT_TRUE(untitled) << error.description().toStdString();
    // Hidden entries are listed as well, so a leftover dot file would also fail the check.
    EXPECT_TRUE(QDir(docsPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // A document on a folder that is no package never gets a store written into it.
    {
        // The block limits the expected warning to the start-up and the events it leaves behind;
        // the save further down is not covered by it.
        qvtest::ExpectWarning warning(QStringLiteral("Error opening Quorvel database"));
        untitled->startupDatabase();
        drainEvents();
    }
    EXPECT_EQ(untitled->storeState(), QVDatabaseDocument::StoreState::Failed);
    EXPECT_TRUE(QDir(docsPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // Saving it as a package is what makes the files.
    const QUrl url = QUrl::fromLocalFile(docsPath(QStringLiteral("Migrated.quorvel")));
    QVError saveError;
    untitled->saveToURL(url, [&](const QVError& e) { saveError = e; });
    EXPECT_FALSE(saveError.isSet()) << saveError.description().toStdString();
    // No events are drained before this check, so the settings file has to be there when
    // saveToURL() returns.
    EXPECT_TRUE(QFileInfo(docsPath(QStringLiteral("Migrated.quorvel/DocumentProperties.plist"))).isFile());
    untitled->close();
    drainEvents();
}

TEST_F(DocumentLifecycleTest, APackageThatLostItsSettingsKeepsItsStoreIdentifier)
{
    const QUrl url = QUrl::fromLocalFile(docsPath(QStringLiteral("Lost.quorvel")));
    QString documentID;
    {
        // The scope ends this document's life before its settings file is removed, so the
        // identifier found afterwards has to come from the store left in the package.
        auto document = QVDatabaseDocument::initWithFileURL(url);
        ASSERT_TRUE(document);
        document->saveToURL(url, {});
        documentID = document->documentID();
        document->close();
    }
    drainEvents();
    ASSERT_TRUE(QFile::remove(docsPath(QStringLiteral("Lost.quorvel/DocumentProperties.plist"))));
    auto reopened = QVDatabaseDocument::initWithFileURL(url);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->documentID(), documentID);

    // An identifier that could name a path elsewhere is refused.
    QVUserDefaults(QUrl::fromLocalFile(docsPath(QStringLiteral("Lost.quorvel/DocumentProperties.plist"))))
        .setObject(QStringLiteral("../../elsewhere"), QStringLiteral("QVDocID"));
    QVError error;
    // The identifier becomes part of a path, as in <package>/<identifier>.docstore, so this value
    // would lead two folders up. The result is null with a code of its own; a bad identifier is
    // not replaced by the store's, as a missing one was above.
    EXPECT_FALSE(QVDatabaseDocument::initWithFileURL(url, &error));
    EXPECT_EQ(error.code(), QVDatabaseDocument::InvalidDocumentIDError);
}

} // namespace
