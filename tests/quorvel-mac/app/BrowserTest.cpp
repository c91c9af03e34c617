// The browser's screens and commands against a real folder.
#include "AppFixture.h"

#include "base/QVDatabaseDocument.h"
#include "browser/DatabaseDocumentsViewController.h"
#include "browser/DatabaseDocumentsWindowController.h"
#include "browser/DatabasesListViewController.h"
#include "browser/DocumentNavRootController.h"
#include "browser/FolderWatcher.h"
#include "foundation/Scheduler.h"
#include "mainwindow/MainWindowController.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

namespace {

class BrowserTest : public AppFixture
{
protected:
    // A closed package made as the browser makes one.
    QUrl makePackage(const QString& folder, const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath(name + QStringLiteral(".quorvel")));
        auto document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, {});
        document->close();
        drainEvents();
        return url;
    }

    // Opens the package in its window, as the list does.
    std::shared_ptr<QVDatabaseDocument> openPackage(const QUrl& url)
    {
        auto& controller = QVDocumentController::shared();
        auto document = controller.makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType);
        // This is what makes the document count as open, and it comes before the window is built
        // and shown.
        controller.addDocument(document);
        document->makeWindowControllers();
        document->showWindows();
        return document;
    }
};

TEST_F(BrowserTest, OpenDocumentsCannotBeDeletedDuplicatedOrMoved)
{
    const QUrl url = makePackage(docsPath(), QStringLiteral("Busy"));
    QDir().mkpath(docsPath(QStringLiteral("Archive")));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();
    auto document = openPackage(url);
    // Lists the folder again after the document was opened, so that the row and buttons below are
    // read from a list made while it is open.
    list.refreshFilesListForURL(list.folderURL());
    const int row = int(list.files().indexOf(url));
    // Rules out two wrong rows at once: -1 for a package that was not found and 0 for the parent
    // row.
    ASSERT_GT(row, 0);
    list.selectRow(row);
    EXPECT_FALSE(list.buttons().remove);
    EXPECT_FALSE(list.buttons().duplicate);

    CommandState state;
    // There are two answers here: the return value says that the list handles the command,
    // state.enabled whether it may run now.
    ASSERT_TRUE(list.validateCommand(QVCommands::deleteItem, state));
    EXPECT_FALSE(state.enabled);

    // The buttons are off, but the commands are called anyway: each must refuse by itself, with
    // the alert. That makes the two messages counted below.
    alerts->enqueue(kAlertFirstButtonReturn);
    list.confirmDeletion();
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("Copy"));
    list.duplicateDocument();
    EXPECT_EQ(alerts->messages().count(QStringLiteral("Document is currently opened.")), 2);
    QVError error;
    // Deleting by name skips the selection and the confirmation, and has to refuse an open
    // document all the same.
    EXPECT_FALSE(list.deleteItem(QStringLiteral("Busy.quorvel"), &error));

    // The same kind of drop that is accepted for a closed package, from the list onto a folder's
    // row, so the open document is the reason for the refusal.
    DatabasesListLogic::DropRequest drop{int(list.files().indexOf(QUrl::fromLocalFile(docsPath(QStringLiteral("Archive"))))),
                                         true, true, false, {url}};
    EXPECT_FALSE(list.acceptDrop(drop));
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isDir());
    EXPECT_FALSE(QFileInfo::exists(docsPath(QStringLiteral("Copy.quorvel"))));

    // Closed again, it can go.
    document->mainWindowController()->close();
    drainEvents();
    // The row is looked up afresh because closing and refreshing may have changed the list.
    list.selectRow(int(list.files().indexOf(url)));
    EXPECT_TRUE(list.buttons().remove);
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn);
    list.confirmDeletion();
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    EXPECT_TRUE(QFileInfo(trash.filePath(QStringLiteral("Busy.quorvel"))).isDir());
    // Index 0 is the first message since clear(). value() gives an empty string if there is none,
    // so a missing alert fails the comparison instead of reading past the end.
    EXPECT_EQ(alerts->messages().value(0), QStringLiteral("Would you like to move Busy to the trash?"));
}

TEST_F(BrowserTest, NamesAlreadyTakenAreReportedAndAskedAgain)
{
    makePackage(docsPath(), QStringLiteral("Trip"));
    QDir().mkpath(docsPath(QStringLiteral("Projects")));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
    list.view();

    // Only one answer is queued. The repeated prompt finds none and counts as cancelled, which
    // ends what would otherwise go round again.
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("Trip"));
    list.addDatabase();
    drainEvents(); // the clash alert, then the prompt again (cancelled by the script running out)
    EXPECT_EQ(alerts->messages(), (QStringList{QStringLiteral("Enter a name for your new document"),
                                               QStringLiteral("A database document named Trip already exists."),
                                               QStringLiteral("Enter a name for your new document")}));
    // The prompt that comes back starts empty and does not offer the name just refused.
    EXPECT_TRUE(alerts->requests().last().initialText.isEmpty());

    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("Projects"));
    list.createFolder();
    drainEvents();
    EXPECT_TRUE(alerts->messages().contains(QStringLiteral("A folder named Projects already exists.")));

    // A name that would leave the folder is refused and nothing is made.
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("../Escaped"));
    list.createFolder();
    // "../Escaped" would resolve to a folder next to the documents folder, so that is where the
    // test looks.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(docsPath()).absolutePath() + QStringLiteral("/Escaped")));
    // Two messages, with no drainEvents() before the count; the Trip case above drains events and
    // ends with three.
    EXPECT_EQ(alerts->messages().size(), 2);

    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("A/B"));
    list.createFolder();
    // The typed slash becomes a colon, giving one folder named A:B rather than a folder B inside
    // A.
    EXPECT_TRUE(QFileInfo(docsPath(QStringLiteral("A:B"))).isDir());
}

TEST_F(BrowserTest, GoingBackFollowsTheNewFolderWithTheWatcher)
{
    // The override is set before the list and its watcher exist, so that their delays run on this
    // clock. The clock is declared first and therefore outlives the override that refers to it.
    qv::ManualScheduler clock;
    qv::SchedulerOverride scheduler(clock);
    QDir().mkpath(docsPath(QStringLiteral("Projects/2018")));
    DatabasesListViewController list(QUrl::fromLocalFile(docsPath(QStringLiteral("Projects"))));
    list.view();
    list.setupWatchedFolder();
    list.goBackOneFolderLevel();
    EXPECT_EQ(QDir::cleanPath(list.folderURL().toLocalFile()), QDir::cleanPath(docsPath()));
    // Counted after going back, so the number belongs to the documents folder and not to Projects.
    const qsizetype before = list.files().size();

    QDir().mkpath(docsPath(QStringLiteral("Later")));
    // The change notice arrives in real time, but the watcher's delay runs on the manual clock.
    // Advancing it once could come before the notice and start nothing, so each poll moves the
    // clock by one full delay until the new folder is listed.
    ASSERT_TRUE(waitFor([&] {
        clock.advance(FolderWatcher::coalescingDelay);
        return list.files().size() == before + 1;
    }));
}

TEST_F(BrowserTest, TheBrowserWindowNavigatesFoldersAndShowsOpeningErrors)
{
    QDir().mkpath(docsPath(QStringLiteral("Projects/2018")));
    makePackage(docsPath(), QStringLiteral("Trip"));
    makePackage(docsPath(), QStringLiteral("Recipes"));
    DatabaseDocumentsWindowController browser;
    browser.window()->resize(820, 560);
    browser.showWindow();
    auto* root = browser.databaseDocumentsViewController();
    EXPECT_TRUE(root->isInfoPaneCollapsed());
    EXPECT_EQ(root->folderLabelText(), QStringLiteral("Database Documents"));
    EXPECT_FALSE(root->isBackButtonEnabled());

    auto* list = root->databasesListViewController();
    ASSERT_TRUE(list);
    // Projects, Trip and Recipes; the parent row is not counted.
    EXPECT_EQ(list->itemsCountLabel(), QStringLiteral("3 items"));
    list->selectRow(int(list->files().indexOf(QUrl::fromLocalFile(docsPath(QStringLiteral("Trip.quorvel"))))));
    EXPECT_TRUE(root->selectedDatabaseDocumentURL().toLocalFile().endsWith(QStringLiteral("Trip.quorvel")));

    // Screenshots are saved only when the variable is set. The window is grabbed either way, so
    // rendering is covered in every run.
    const QString screenshots = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    const QImage image = browser.window()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (!screenshots.isEmpty())
        image.save(screenshots + QStringLiteral("/browser.png"));

    list->selectRow(int(list->files().indexOf(QUrl::fromLocalFile(docsPath(QStringLiteral("Projects"))))));
    list->openDatabase();
    // Opening a folder pushes a second list onto the navigation stack instead of refilling the
    // first.
    EXPECT_EQ(root->navigationRoot()->count(), 2);
    EXPECT_EQ(root->folderLabelText(), QStringLiteral("Projects"));
    EXPECT_TRUE(root->isBackButtonEnabled());
    // Fetched again because the list on top is now a different object; the old pointer would still
    // act on the documents folder.
    list = root->databasesListViewController();
    // Row 1 is the first item below the parent row, here the folder 2018.
    list->selectRow(1);
    list->openDatabase();
    EXPECT_EQ(root->folderLabelText(), QStringLiteral("Projects/2018"));
    // Each step back removes one level, from Projects/2018 to Projects and then to the top, where
    // the back button has to go off.
    root->goBackOneFolderLevel();
    EXPECT_EQ(root->folderLabelText(), QStringLiteral("Projects"));
    root->goBackOneFolderLevel();
    EXPECT_EQ(root->folderLabelText(), QStringLiteral("Database Documents"));
    EXPECT_FALSE(root->isBackButtonEnabled());

    // Info toggles the pane.
    list = root->databasesListViewController();
    list->selectRow(1);
    list->showDocumentInfo();
    EXPECT_FALSE(root->isInfoPaneCollapsed());
    if (!screenshots.isEmpty())
        browser.window()->grab().toImage().save(screenshots + QStringLiteral("/browser-info.png"));

    // A package whose store cannot open: the error is shown and its window goes away.
    const QUrl broken = makePackage(docsPath(), QStringLiteral("Broken"));
    // The ID is needed because the store's folder inside the package is named after it. This
    // document is not registered with the controller, so the package does not count as open.
    const QString id = QVDatabaseDocument::initWithFileURL(broken)->documentID();
    const QString storePath = broken.toLocalFile() + QLatin1Char('/') + id + QStringLiteral(".docstore/db.sqlite");
    ASSERT_TRUE(QFile::remove(storePath));
    // A folder takes the place of the database file. With the file merely missing, SQLite could
    // create a new one and the opening might succeed.
    ASSERT_TRUE(QDir().mkpath(storePath));
    alerts->clear();
    {
        qvtest::ExpectWarning warning(QStringLiteral("Error opening Quorvel database"));
        list->openDatabaseDoc(broken);
        drainEvents();
    }
    EXPECT_TRUE(alerts->messages().contains(QStringLiteral("Error opening database file.")));
    // The failed document must not stay registered, or the package would go on counting as open
    // and refuse to be deleted or moved.
    EXPECT_FALSE(QVDocumentController::shared().isDocumentOpenedAtURL(broken));
}

// The window keeps the width it opened with while the list grows from two items to ten: a
// longer count never widens it.
TEST_F(BrowserTest, TheBrowserNeverWidensForALongerCount)
{
    makePackage(docsPath(), QStringLiteral("Trip"));
    makePackage(docsPath(), QStringLiteral("Recipes"));
    DatabaseDocumentsWindowController browser;
    browser.showWindow();
    drainEvents();
    // Measured once the pending layout work is done, with "2 items" showing.
    const int opened = browser.window()->width();
    auto* list = browser.databaseDocumentsViewController()->databasesListViewController();
    ASSERT_TRUE(list);
    for (int i = 0; i < 8; ++i)
        QDir().mkpath(docsPath(QStringLiteral("Folder %1").arg(i)));
    list->refreshFilesListForURL(list->folderURL());
    drainEvents();
    // Stops the test unless the longer label is really there; the width would otherwise match for
    // lack of any change.
    ASSERT_EQ(list->itemsCountLabel(), QStringLiteral("10 items"));
    EXPECT_EQ(browser.window()->width(), opened);
}

TEST_F(BrowserTest, TheDocumentWindowShowsItsName)
{
    // As the browser lists it: a colon on disk is the slash the user typed, and dots are the
    // name's own.
    for (const auto& [onDisk, shown] :
         {std::pair{"Team:Plans", "Team/Plans"}, std::pair{"Budget 2.1", "Budget 2.1"}}) {
        // "Budget 2.1" shows that only the .quorvel extension is cut off; cutting at the first or
        // last dot of the bare name would leave "Budget 2".
        auto other = openPackage(makePackage(docsPath(), QString::fromUtf8(onDisk)));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->mainWindowController()->window()->windowTitle(), QString::fromUtf8(shown));
        // Each round closes its window before the next package is opened, so no earlier document
        // is left open when Trip is tested.
        other->mainWindowController()->close();
        drainEvents();
    }
    const QUrl url = makePackage(docsPath(), QStringLiteral("Trip"));
    auto document = openPackage(url);
    auto* window = document->mainWindowController()->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Trip"));
    EXPECT_TRUE(window->isVisible());
    const QString screenshots = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (!screenshots.isEmpty())
        window->grab().toImage().save(screenshots + QStringLiteral("/document.png"));
    // Becoming the active window makes it the current document.
    QApplication::setActiveWindow(window);
    drainEvents();
    // Compares the very same document object, not just an equal URL.
    EXPECT_EQ(QVDocumentController::shared().currentDoc(), document);
}

} // namespace
