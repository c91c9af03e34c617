// The document controller: one document per package, refusals, open panels and routes.
#include "AppFixture.h"

#include "base/FileChooser.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QueueCompletion.h"
#include "importexport/ImportFileWindowController.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <atomic>

namespace {

// Drives the shared document controller against packages, plain files and folders on disk, and
// checks what it opens, refuses or asks the open panel for. Opening is queued: a request returns
// first, and its completion arrives once the event loop runs, so tests wait or drain events before
// counting documents. The controller outlives each test, so TearDown() puts its panel settings
// back. Two helpers it relies on are tested here as well: completion of a dispatch queue, and the
// folder in which a panel starts.
class DocumentControllerTest : public AppFixture
{
protected:
    // Saves a new document and closes it again, so the package is left on disk and the test
    // decides when it is opened. Events are drained so that work left by the close does not run
    // into the test.
    QUrl makePackage(const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(docsPath(name + QStringLiteral(".quorvel")));
        auto document = QVDatabaseDocument::initWithFileURL(url);
        document->saveToURL(url, {});
        document->close();
        drainEvents();
        return url;
    }
    // These fields belong to the shared controller. A test may have pointed callingController at a
    // window on its own stack, which is gone by now, so it has to be cleared before another panel
    // is set up.
    void TearDown() override
    {
        auto& controller = QVDocumentController::shared();
        controller.callingController = nullptr;
        controller.fileExtension.clear();
        controller.isSelectingPhotosFolder = controller.isSelectingAttachmentsFolder = false;
        AppFixture::TearDown();
    }
};

TEST_F(DocumentControllerTest, APackageOpensOnceHoweverItIsNamedOrQueued)
{
    auto& controller = QVDocumentController::shared();
    const QUrl url = makePackage(QStringLiteral("Once"));
    ASSERT_TRUE(QFile::link(url.toLocalFile(), docsPath(QStringLiteral("Alias.quorvel"))));
    // Three names for one package: the plain path, a path through a folder "x" that the test does
    // not create, and a symbolic link. Comparing the URLs as text would take them for three
    // documents.
    const QUrl spellings[] = {url, QUrl::fromLocalFile(docsPath(QStringLiteral("./x/../Once.quorvel"))),
                              QUrl::fromLocalFile(docsPath(QStringLiteral("Alias.quorvel")))};
    // The requests are all made before the event loop runs, so the second and third meet the first
    // while it is still queued.
    int completions = 0;
    for (const QUrl& spelling : spellings)
        controller.openDocumentWithContentsOfURL(spelling, true,
                                                 [&](std::shared_ptr<QVDatabaseDocument>, bool, const QVError&) {
                                                     ++completions;
                                                 });
    // Queued but not yet made: it already counts as open.
    EXPECT_TRUE(controller.isDocumentOpenedAtURL(spellings[2]));
    // Each request gets its own completion, even though they share one document.
    ASSERT_TRUE(waitFor([&] { return completions == 3; }));
    EXPECT_EQ(controller.documents().size(), 1u);
    // Asked again once open: the window comes to the front, nothing new is made.
    controller.openDocumentWithContentsOfURL(spellings[1], true, {});
    drainEvents();
    EXPECT_EQ(controller.documents().size(), 1u);
}

TEST_F(DocumentControllerTest, OnlyExistingPackagesAreOpened)
{
    auto& controller = QVDocumentController::shared();
    QFile plain(docsPath(QStringLiteral("x.quorvel")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir().mkpath(docsPath(QStringLiteral("Folder")));
    // One refusal for each condition: the right extension on a plain file, a folder without the
    // extension, a path that does not exist, and a URL that is not local.
    const QUrl refused[] = {QUrl::fromLocalFile(docsPath(QStringLiteral("x.quorvel"))),
                            QUrl::fromLocalFile(docsPath(QStringLiteral("Folder"))),
                            QUrl::fromLocalFile(docsPath(QStringLiteral("Missing.quorvel"))),
                            QUrl(QStringLiteral("https://example.com/a.quorvel"))};
    for (const QUrl& url : refused) {
        QVError error;
        EXPECT_FALSE(controller.makeDocWithContentsOfURL(url, QVDatabaseDocument::documentType, &error))
            << url.toString().toStdString();
        // The reasons differ but the code is the same, so a caller cannot tell a missing package
        // from a plain file by it.
        EXPECT_EQ(error.code(), QVDatabaseDocument::NotAPackageError);
    }
    // Nothing was written anywhere.
    EXPECT_EQ(QDir(docsPath(QStringLiteral("Folder"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    EXPECT_EQ(QFileInfo(docsPath(QStringLiteral("x.quorvel"))).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(docsPath(QStringLiteral("Missing.quorvel"))));
}

TEST_F(DocumentControllerTest, OpenPanelsAreSetUpByPurpose)
{
    auto& controller = QVDocumentController::shared();
    // The records import window, which the controller recognises by class name.
    ImportFileWindowController importer(nullptr, nullptr);
    // Without a caller the extension picks the type, and an empty one means "qvf". With the
    // importer the types are those of record files, and the photos flag changes only whether files
    // or folders can be chosen.
    const struct
    {
        QObject* calling;
        const char* extension;
        bool photos;
        QStringList types;
        bool files, folders;
        const char* message;
    } cases[] = {
        {nullptr, "", false, {QStringLiteral("qvf")}, true, false, "Locate Quorvel Form Template File:"},
        {nullptr, "bentoTemplate", false, {QStringLiteral("bentoTemplate")}, true, false, "Locate Bento Template File:"},
        {&importer, "", false, {"csv", "txt", "tsv", "xlsx", "mer"}, true, false, ""},
        {&importer, "", true, {"csv", "txt", "tsv", "xlsx", "mer"}, false, true, ""},
    };
    for (const auto& c : cases) {
        controller.callingController = c.calling;
        controller.fileExtension = QString::fromUtf8(c.extension);
        controller.isSelectingPhotosFolder = c.photos;
        controller.beginOpenPanel({});
        // The chooser of the fixture records requests, so the last one is what the call just made
        // has asked for.
        const FileChooserRequest request = chooser->requests().last();
        EXPECT_EQ(request.allowedTypes, c.types) << c.message;
        EXPECT_EQ(request.canChooseFiles, c.files) << c.message;
        EXPECT_EQ(request.canChooseDirectories, c.folders) << c.message;
        EXPECT_EQ(request.message, QString::fromUtf8(c.message));
        EXPECT_EQ(request.prompt, QStringLiteral("Choose"));
        EXPECT_FALSE(request.allowsMultipleSelection);
    }
}

TEST_F(DocumentControllerTest, ARoutedChoiceWithoutADocumentStoresTheFolderAndPostsNothing)
{
    auto& controller = QVDocumentController::shared();
    controller.fileExtension = QStringLiteral("qvf");
    int posted = 0;
    // Only the address of this variable is used, as the observer's identity for adding and
    // removing.
    int observer = 0;
    qv::NotificationCenter::defaultCenter().addObserver(&observer, QVAppNotifications::formTemplateURLSelected, nullptr,
                                                        [&](const qv::Notification&) { ++posted; });
    // Checked below without waiting for events, so on this route the completion has to run before
    // the call returns.
    bool answered = false;
    controller.openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(docsPath(QStringLiteral("templates/a.qvf"))), true,
        [&](std::shared_ptr<QVDatabaseDocument> document, bool ok, const QVError&) {
            answered = true;
            EXPECT_FALSE(document);
            EXPECT_FALSE(ok);
        });
    // The handler refers to a local counter, so it must be removed before the test ends.
    qv::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_TRUE(answered);
    EXPECT_EQ(posted, 0);
    // The folder that holds the file is kept, not the file itself. Neither exists here, so storing
    // the folder does not depend on a successful read.
    EXPECT_EQ(qv::ApplicationDefaults::standardUserDefaults().stringForKey(QStringLiteral("last-import-template-folder")),
              docsPath(QStringLiteral("templates")));
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentControllerTest, SetCompletionRunsAfterTheQueueDrains)
{
    auto queue = qv::DispatchQueue::serial(QStringLiteral("test"));
    // Atomic because the jobs add to it from the queue while the test's own thread also reads it.
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        queue->async([&] {
            QThread::msleep(10);
            ++done;
        });
    // -1 means the completion has not run; any count it stores is 0 or more.
    int seen = -1;
    qv::setCompletion(queue, [&] { seen = done.load(); });
    ASSERT_TRUE(waitFor([&] { return seen >= 0; }));
    // The jobs take about 30 ms one after another. A completion that ran ahead of the drain would
    // have stored less than 3.
    EXPECT_EQ(seen, 3);

    // An empty queue completes on the main queue shortly after.
    bool ran = false;
    qv::setCompletion(qv::DispatchQueue::serial(QStringLiteral("empty")), [&] { ran = true; });
    // Even with nothing to wait for, the completion does not run inside the call, so a caller can
    // finish its own setup first.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitFor([&] { return ran; }));
}

} // namespace


namespace {

// A panel never opens in the program's working folder: a folder that is gone, or none, gives
// the documents folder (or home).
TEST(FileChooserStartTest, StartsInTheRequestedFolderOrTheUsersDocuments)
{
    QTemporaryDir dir;
    FileChooserRequest request;
    request.directoryURL = QUrl::fromLocalFile(dir.path());
    EXPECT_EQ(FileChooser::startingDirectory(request), dir.path());

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The same choice the chooser has to make: an account without a documents folder falls back to
    // home, so the test also holds there.
    const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    // A path inside the temporary folder that is not created, which stands for a remembered folder
    // deleted since.
    request.directoryURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(FileChooser::startingDirectory(request), fallback);
    request.directoryURL = QUrl();
    EXPECT_EQ(FileChooser::startingDirectory(request), fallback);
    // Holds as long as the tests are not started from the fallback folder itself.
    EXPECT_NE(fallback, QDir::currentPath());
}

} // namespace
