// Form and Bento template imports from the document window, with scripted panels and alerts,
// and the shared progress sheet.

#include "CommandsFixture.h"

#include "base/ProgressPanelWindowController.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Progress.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "base/TemplateImport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <atomic>

namespace C = MainWindowCommands;
namespace MWN = QVMainWindowNotifications;
using namespace std::chrono_literals;

namespace {

// Reads the small test format "QVFT <form name>"; anything else holds no form. With
// `closeAfterSaving` it closes the store once the form is saved, so the next save fails.
class TestFormTemplateReader : public FormTemplateReader
{
public:
    // The form is already stored when this returns, so an import that fails afterwards has to take
    // it out again. Data without the prefix gives null and leaves `error` as it was, and the
    // caller must treat that as a failure too.
    std::shared_ptr<QVForm> createFormFromData(const QByteArray& data,
                                               const std::shared_ptr<docstore::Database>& database,
                                               QVError* error) override
    {
        if (!data.startsWith("QVFT "))
            return nullptr;
        auto factory = docstore::ModelFactory::forDatabase(database);
        auto form = factory->newModel<QVForm>(error);
        form->setType(QStringLiteral("QVForm"));
        // Five bytes cover "QVFT" and its space, so "QVFT Books" leaves "Books". Trimming drops a
        // line end after the name.
        form->setName(QString::fromUtf8(data.mid(5)).trimmed());
        if (!QVBaseModel::saveAllModelsInDatabase(database, error))
            return nullptr;
        // Closing waits until this save has succeeded, so the failure falls on the later save that
        // adds the record, not on this one.
        if (closeAfterSaving)
            database->close();
        return form;
    }
    bool closeAfterSaving = false;
};

// Converts "Template.xml" into a form named after its text; waits for `release` (or a
// cancel) first, so tests can act while it runs.
class TestBentoImporter : public BentoTemplateImporter
{
public:
    // Blocks until a flag is set, so it has to run off the test's thread, which is the one that
    // sets `release`. An id comes back only for a stored form. A cancel gives an empty string with
    // `error` untouched; a file that cannot be opened gives an empty string with `error` filled.
    QString importBentoFileAtURL(const QUrl& xml, const QString& name,
                                 const std::shared_ptr<docstore::Database>& database,
                                 const std::shared_ptr<qv::Progress>&, QVError* error) override
    {
        started = true;
        seenName = name;
        while (!release && !cancelImport)
            QThread::msleep(2);
        QString result;
        // The loop may have ended on either flag, so the cancel is checked again: it wins even
        // when `release` is set as well, and then nothing is read or stored.
        if (!cancelImport) {
            QFile file(xml.toLocalFile());
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QVError(QStringLiteral("Test"), 1, QStringLiteral("No Template.xml inside."));
            } else {
                auto factory = docstore::ModelFactory::forDatabase(database);
                auto form = factory->newModel<QVForm>(error);
                form->setType(QStringLiteral("QVForm"));
                form->setName(QString::fromUtf8(file.readAll()).trimmed());
                // The id is handed out only after the save, so a non-empty result means the form
                // is in the database.
                if (QVBaseModel::saveAllModelsInDatabase(database, error))
                    result = form->documentID();
            }
        }
        // Cancelled and failed imports pass here too, so a test can wait on this flag however the
        // import ends.
        finished = true;
        return result;
    }
    // Atomic because the test sets and reads these flags while the import is looping on another
    // thread.
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    QString seenName;
};

// Gives each test one open document with its window, and puts the test reader and importers in
// place on MainWindowController. Those hooks are static, so they reach beyond this window and stay
// until TearDown clears them.
class TemplateImportTest : public CommandsFixture
{
protected:
    void SetUp() override
    {
        CommandsFixture::SetUp();
        MainWindowController::setFormTemplateReader(reader);
        // Importers are kept in the order they were made, so importers[0] steers the first import
        // of a test. The lambda captures the fixture and must not outlive it, which is why
        // TearDown takes it out.
        MainWindowController::setBentoImporterFactory([this] {
            auto importer = std::make_shared<TestBentoImporter>();
            importers << importer;
            return importer;
        });
        document = open(QStringLiteral("Imports"));
        ASSERT_TRUE(document);
        w = windowOf(document);
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave an importer waiting for its release.
        // Setting it here lets that import end instead of looping on through the teardown.
        for (const auto& importer : importers)
            importer->release = true;
        CommandsFixture::TearDown();
        MainWindowController::setFormTemplateReader(nullptr);
        MainWindowController::setBentoImporterFactory(nullptr);
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        // The defaults outlast a test. A folder left behind would change where the next test's
        // panel starts, and one test expects the Bento panel to have no folder at all.
        defaults.removeObjectForKey(QStringLiteral("last-import-template-folder"));
        defaults.removeObjectForKey(QStringLiteral("last-bento-template-folder"));
    }

    // `name` may hold subfolders, which are made as needed under the temporary folder. The file is
    // closed when this returns, so its bytes are on disk before anyone opens the returned path.
    QString write(const QString& name, const QByteArray& data)
    {
        const QString path = QDir(temp.path()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    // The package's "Contents/Resources/Template.xml" holds the form's name.
    QUrl bentoPackage(const QString& name, const QByteArray& formName)
    {
        write(name + QStringLiteral(".bentoTemplate/Contents/Resources/Template.xml"), formName);
        // The URL is that of the package folder, not of the XML inside it: "Recipes" gives
        // "Recipes.bentoTemplate" in the temporary folder.
        return QUrl::fromLocalFile(QDir(temp.path()).filePath(name + QStringLiteral(".bentoTemplate")));
    }
    // The "rec-" prefix keeps forms and other stored documents out, so a difference between two
    // calls counts records alone.
    QStringList recordIds()
    {
        QStringList ids;
        for (const auto& row : document->currentDatabase()->allDocuments())
            if (row.documentID.startsWith(QLatin1String("rec-")))
                ids << row.documentID;
        return ids;
    }
    // Keeps the event loop turning while it waits, so that results handed back to the window's
    // thread can arrive. Gives up after 5 seconds and returns the condition's last value, so
    // callers must check the result. The condition runs many times and should only look at things.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 5000) {
            drain(1);
            QThread::msleep(2);
        }
        return condition();
    }

    std::shared_ptr<TestFormTemplateReader> reader = std::make_shared<TestFormTemplateReader>();
    QList<std::shared_ptr<TestBentoImporter>> importers;
    std::shared_ptr<QVDatabaseDocument> document;
    MainWindowController* w = nullptr;
};

TEST_F(TemplateImportTest, FormTemplatesByExtensionReadabilityAndContent)
{
    Recorder imported(MWN::customizedForm, document.get());
    struct Case
    {
        const char* name;
        QString path;
        // Whether a customizedForm notice is expected. False with an empty `alert` means the file
        // is passed over in silence.
        bool announced;
        QString alert; // empty: none
    };
    // Despite its name this is the path of the file "keep". Its absolutePath() is the folder
    // "Folder.qvf", which passes the extension test but cannot be read as a file.
    const QString dir = write(QStringLiteral("Folder.qvf/keep"), "x");
    const QList<Case> cases{
        {"capital extension", write(QStringLiteral("Books.QVF"), "QVFT Books"), true, {}},
        {"another extension", write(QStringLiteral("Books.txt"), "QVFT Books"), false, {}},
        {"unreadable", QFileInfo(dir).absolutePath(), false, QStringLiteral("Form Not Imported")},
        {"no form", write(QStringLiteral("Empty.qvf"), "nothing here"), false, QStringLiteral("Form Not Imported")},
    };
    for (const Case& c : cases) {
        imported.posts.clear();
        alerts->clear();
        // Taken afresh for each case because imports add up: the first case leaves a record that
        // the later ones must not count as theirs.
        const QStringList before = recordIds();
        w->performImportFormTemplate(QUrl::fromLocalFile(c.path));
        drain();
        EXPECT_EQ(imported.posts.size(), c.announced ? 1 : 0) << c.name;
        EXPECT_EQ(alerts->requests().size(), c.alert.isEmpty() ? 0 : 1) << c.name;
        if (!c.alert.isEmpty() && !alerts->requests().isEmpty()) {
            EXPECT_EQ(alerts->requests()[0].messageText, c.alert) << c.name;
        }
        if (!c.announced) {
            EXPECT_EQ(recordIds(), before) << c.name;
            continue;
        }
        // The new form arrives with exactly one empty record of its own.
        const QString formID = imported.posts[0].userInfo.value(MWN::customizedFormNewFormKey).toString();
        ASSERT_EQ(recordIds().size(), before.size() + 1) << c.name;
        auto factory = document->modelFactory();
        int ofForm = 0;
        // A record's type is the id of its form, so this shows that the added record belongs to
        // the new form and not to another one.
        for (const QString& id : recordIds())
            if (auto record = factory->modelForDocumentID<QVFormEntry>(id); record && record->type() == formID)
                ++ofForm;
        EXPECT_EQ(ofForm, 1);
    }
    // The unreadable file's alert gives the reason.
    w->performImportFormTemplate(QUrl::fromLocalFile(QFileInfo(dir).absolutePath()));
    // The alert of the last table case is still in the list, as only the start of a round clears
    // it. last() therefore picks the one just raised.
    ASSERT_FALSE(alerts->requests().isEmpty());
    EXPECT_TRUE(alerts->requests().last().informativeText.contains(QStringLiteral("Folder.qvf")));

    // Opened from elsewhere: the same case-blind test.
    EXPECT_TRUE(w->applicationOpenFile(write(QStringLiteral("Films.Qvf"), "QVFT Films")));
    // The whole extension has to match; beginning with "qvf" is not enough.
    EXPECT_FALSE(w->applicationOpenFile(write(QStringLiteral("Films.qvfx"), "QVFT Films")));
}

TEST_F(TemplateImportTest, AFailedSaveIsSaidAndNotAnnounced)
{
    Recorder imported(MWN::customizedForm, document.get());
    reader->closeAfterSaving = true;
    w->performImportFormTemplate(QUrl::fromLocalFile(write(QStringLiteral("Late.qvf"), "QVFT Late")));
    drain();
    EXPECT_TRUE(imported.posts.isEmpty());
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("Form Not Imported"));
}

TEST_F(TemplateImportTest, AFailedRecordSaveTakesTheFormBackToo)
{
    Recorder imported(MWN::customizedForm, document.get());
    const auto database = document->currentDatabase();
    // One string for the whole store, so a single comparison covers the number of documents, their
    // ids and their order.
    const auto storedIds = [&] {
        QStringList ids;
        for (const auto& row : database->allDocuments())
            ids << row.documentID;
        return ids.join(QLatin1Char(' ')).toStdString();
    };
    const std::string before = storedIds();
    // The reader saves its form; the save that adds the record fails.
    MainWindowController::setSaveFunctionForTesting([](const auto&, QVError* error) {
        *error = QVError(QStringLiteral("Test"), 13, QStringLiteral("The disk is full."));
        return false;
    });
    const QString path = write(QStringLiteral("Half.qvf"), "QVFT Half");
    w->performImportFormTemplate(QUrl::fromLocalFile(path));
    // An empty function brings the real save back. This comes before the first ASSERT because the
    // hook is static: leaving the test early would otherwise carry the failing save into the next
    // one.
    MainWindowController::setSaveFunctionForTesting({});
    drain();

    EXPECT_TRUE(imported.posts.isEmpty());
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("Form Not Imported"));
    EXPECT_TRUE(alerts->requests()[0].informativeText.contains(QStringLiteral("The disk is full.")));
    // Neither the form nor its record is stored, and nothing is left for the next save to write.
    EXPECT_EQ(storedIds(), before);
    EXPECT_TRUE(document->modelFactory()->unsavedModels().isEmpty());
    // A form or record still waiting to be saved would be written here and show up in the
    // comparison that follows.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(database));
    EXPECT_EQ(storedIds(), before);

    // Trying again once the store works brings the form and its record in whole.
    w->performImportFormTemplate(QUrl::fromLocalFile(path));
    drain();
    ASSERT_EQ(imported.posts.size(), 1);
    const QString formID = imported.posts[0].userInfo.value(MWN::customizedFormNewFormKey).toString();
    EXPECT_NE(storedIds().find(formID.toStdString()), std::string::npos);
    // One record in all, so the failed attempt left none behind beside the new one.
    EXPECT_EQ(recordIds().size(), 1);
}

TEST_F(TemplateImportTest, PanelsRememberTheirFolderAndTheDelayedHandler)
{
    // Time moves only through advance(), so the 0.4 s delay is tested without waiting. The
    // override is declared second and so is undone before the clock it refers to goes away.
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockScope(clock);
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    const QString path = write(QStringLiteral("Templates/Recipes.qvf"), "QVFT Recipes");
    Recorder imported(MWN::customizedForm, document.get());

    // Just one answer is queued. The two panels opened later find none, which counts as a cancel.
    chooser->enqueue({QUrl::fromLocalFile(path)});
    w->importFormTemplate();
    ASSERT_EQ(chooser->requests().size(), 1);
    const FileChooserRequest first = chooser->requests()[0];
    EXPECT_EQ(first.allowedTypes, QStringList{QStringLiteral("qvf")});
    EXPECT_EQ(first.prompt, QStringLiteral("Import"));
    EXPECT_EQ(first.message, QStringLiteral("Locate Quorvel Form Template File:"));
    EXPECT_FALSE(first.canChooseDirectories);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("last-import-template-folder")),
              QFileInfo(path).absolutePath());
    EXPECT_EQ(imported.posts.size(), 1);

    // The next panel starts there; a cancelled one changes nothing.
    w->importFormTemplate();
    ASSERT_EQ(chooser->requests().size(), 2);
    EXPECT_EQ(chooser->requests()[1].directoryURL.toLocalFile(), QFileInfo(path).absolutePath());
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("last-import-template-folder")),
              QFileInfo(path).absolutePath());
    EXPECT_EQ(imported.posts.size(), 1);

    // The Bento panel keeps its own folder.
    w->importBentoTemplate();
    ASSERT_EQ(chooser->requests().size(), 3);
    EXPECT_EQ(chooser->requests()[2].allowedTypes, QStringList{QStringLiteral("bentoTemplate")});
    // Empty although the form panel has stored a folder by now: the two panels use separate keys.
    EXPECT_TRUE(chooser->requests()[2].directoryURL.isEmpty());

    // A template chosen elsewhere is imported 0.4 s after the notice.
    qv::NotificationCenter::defaultCenter().post(MWN::formTemplateURLSelected, static_cast<QObject*>(w),
                                                 {{QStringLiteral("selectedUrl"), QUrl::fromLocalFile(path)}});
    // One millisecond short of the delay, so nothing may have happened yet; the next step reaches
    // 400 ms and brings the second import.
    clock.advance(399ms);
    EXPECT_EQ(imported.posts.size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(imported.posts.size(), 2);
}

TEST_F(TemplateImportTest, BentoImportSucceedsCancelsAndReusesItsSheet)
{
    Recorder imported(MWN::customizedForm, document.get());
    w->performImportBentoTemplate(bentoPackage(QStringLiteral("Recipes"), "Recipes"));
    ProgressPanelWindowController* panel = w->progressPanelWindowController();
    ASSERT_TRUE(panel);
    // The size is tested first, so importers[0] is not touched while the list is empty. The
    // importer then holds still until released, which keeps the sheet up for the checks below.
    ASSERT_TRUE(waitFor([&] { return importers.size() == 1 && importers[0]->started.load(); }));
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_TRUE(panel->canCancelProgress());
    EXPECT_EQ(panel->progressLabel()->text(), QStringLiteral("Importing Bento template..."));
    EXPECT_EQ(importers[0]->seenName, QStringLiteral("Recipes.bentoTemplate"));
    panel->window()->resize(420, 140);
    grabTo(panel->window(), QStringLiteral("progress-sheet"));
    importers[0]->release = true;
    ASSERT_TRUE(waitFor([&] { return !imported.posts.isEmpty(); }));
    EXPECT_FALSE(panel->window()->isVisible());
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("Bento Template Imported"));
    EXPECT_FALSE(w->isImportingBentoTemplate());

    // Cancelled: the sheet closes, nothing is said, and the next import uses the same sheet.
    alerts->clear();
    // Without this the post from the first import would still be there, and the check that a
    // cancel announces nothing would fail.
    imported.posts.clear();
    w->performImportBentoTemplate(bentoPackage(QStringLiteral("Films"), "Films"));
    ASSERT_TRUE(waitFor([&] { return importers.size() == 2 && importers[1]->started.load(); }));
    // `release` stays false for this importer, so the cancel alone can end its wait.
    panel->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return importers[1]->finished.load(); }));
    drain();
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_TRUE(imported.posts.isEmpty());
    w->performImportBentoTemplate(bentoPackage(QStringLiteral("Plants"), "Plants"));
    EXPECT_EQ(w->progressPanelWindowController(), panel);

    // A package without its Template.xml fails with the reason.
    importers.last()->release = true;
    ASSERT_TRUE(waitFor([&] { return !imported.posts.isEmpty(); }));
    // Cleared only once the "Plants" import has been announced, so that its success alert is not
    // taken for the failure awaited below.
    alerts->clear();
    const QUrl broken = QUrl::fromLocalFile(QDir(temp.path()).filePath(QStringLiteral("Broken.bentoTemplate")));
    QDir().mkpath(broken.toLocalFile());
    w->performImportBentoTemplate(broken);
    // last() has to be this import's own importer, so the factory must have been asked by the time
    // the call above returns. Releasing before the wait begins is fine: the loop then ends at its
    // first check.
    importers.last()->release = true;
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }));
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("Bento Template Import Failed"));
    EXPECT_EQ(alerts->requests()[0].style, AlertRequest::Critical);
    EXPECT_TRUE(alerts->requests()[0].informativeText.contains(QStringLiteral("No Template.xml inside.")));
}

TEST_F(TemplateImportTest, ClosingTheWindowStopsAnImportBeforeTheStoreCloses)
{
    w->performImportBentoTemplate(bentoPackage(QStringLiteral("Slow"), "Slow"));
    ASSERT_TRUE(waitFor([&] { return importers.size() == 1 && importers[0]->started.load(); }));
    // The importer is never released here, so it can finish only if closing cancels it, and
    // closing has to wait for it as well.
    w->close();
    // The job has stopped by the time closing returns; it reports nothing afterwards.
    EXPECT_TRUE(importers[0]->finished.load());
    EXPECT_TRUE(importers[0]->cancelImport.load());
    drain();
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
}

TEST_F(TemplateImportTest, TheProgressSheetForOthersCannotBeCancelled)
{
    // The sheet is made and filled in while the notice is being posted; the checks below read it
    // without draining events first.
    qv::NotificationCenter::defaultCenter().post(
        MWN::displayProgressSheet, static_cast<QObject*>(w),
        {{QStringLiteral("progressLabel"), QStringLiteral("Backing up...")}});
    ProgressPanelWindowController* panel = w->progressPanelWindowController();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->window()->parentWidget(), w->window());
    // Unlike the sheet of a Bento import, which can be cancelled.
    EXPECT_FALSE(panel->canCancelProgress());
    EXPECT_EQ(panel->progressLabel()->text(), QStringLiteral("Backing up..."));
    EXPECT_TRUE(panel->window()->isVisible());
    qv::NotificationCenter::defaultCenter().post(MWN::dismissProgressSheet, static_cast<QObject*>(w));
    drain();
    EXPECT_FALSE(panel->window()->isVisible());
}

} // namespace
