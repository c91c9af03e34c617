/*
 * Drives the archive export and import commands through document windows, with queued file-panel
 * answers and collected alerts in place of a person. A test opens documents holding a "Books"
 * form, queues the panel's answer, starts the command, then serves the docstore queue and the main
 * queue until the job has reported. The answer has to be queued before the command, because the
 * command asks for it. What counts afterwards is the files written, the records imported, the
 * notifications posted and the alerts raised. Where a job must be seen or cancelled while pending,
 * a gate blocks the document's background queue.
 */
#include "../mainwindow/commands/CommandsFixture.h"

#include "DarkPalette.h"

#include "base/ProgressPanelWindowController.h"
#include "base/QVWindow.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "formats/QVFormatsNotifications.h"
#include "foundation/Progress.h"
#include "mainwindow/MainWindowCommands.h"
#include "model/QVField.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <QtCore/QDeadlineTimer>

#include <future>

namespace {

namespace C = MainWindowCommands;

class ArchiveCommandsTest : public CommandsFixture
{
protected:
    // A document with a form "Books" of `count` records, the form selected.
    std::shared_ptr<QVDatabaseDocument> openWithBooks(const QString& name, int count)
    {
        auto d = open(name);
        if (!d)
            return nullptr;
        auto f = form(d, QStringLiteral("Books"), category(d, QStringLiteral("Library"), 1), 1);
        auto title = d->modelFactory()->newModel<QVField>();
        title->setFieldType(QStringLiteral("text"));
        title->setName(QStringLiteral("Title"));
        title->setForm(f);
        f->addField(title);
        for (int i = 0; i < count; ++i) {
            auto record = d->modelFactory()->newModel<QVFormEntry>();
            // The record refers to its form twice: by the form's document ID as its type, and by
            // the form object itself.
            record->setType(f->documentID());
            record->setForm(f);
            // Titles are made from the document name and an index: "Source" with a count of 2
            // gives "Source 0" and "Source 1".
            record->setValue(QStringLiteral("%1 %2").arg(name).arg(i), title);
        }
        commit(d);
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(f);
        // The form to export is looked up through this stack, so without the push the export
        // command would have no form selected.
        d->selectionStack()->push(selection);
        return d;
    }

    // Lets the background job run to its end and its report reach the window. The job may be
    // queued only once the file panel's answer is delivered, and its report comes back through
    // the main queue: both can take more than one turn on a loaded machine.
    static void finishJobs(const std::shared_ptr<QVDatabaseDocument>& d)
    {
        // Serves the main queue first, so that a pending panel answer can put the job on the
        // background queue before the loop waits for it.
        drain();
        const QDeadlineTimer deadline(10000);
        do {
            // An empty synchronous block returns only after the blocks queued ahead of it have
            // run; the drain that follows then delivers what they sent to the main queue. The pass
            // is repeated while the window still counts a job as running. At the ten-second
            // deadline the function simply returns, so callers check the outcome themselves.
            d->docstoreQueue()->sync([] {});
            drain();
        } while (windowOf(d) && windowOf(d)->isRunningArchiveJob() && !deadline.hasExpired());
    }

    // Holds the document's background queue until released, so a test sees a job under way.
    struct QueueGate
    {
        // The queued block holds its own copy of the shared future, so it can still wait on it
        // after the gate object has dropped the promise. While the gate is closed, nothing may
        // wait for this queue from the test's thread: finishJobs would block in its sync, behind a
        // block that only the test can release.
        explicit QueueGate(const std::shared_ptr<QVDatabaseDocument>& d)
        {
            auto opened = std::make_shared<std::promise<void>>();
            auto future = opened->get_future().share();
            gate = opened;
            d->docstoreQueue()->async([future] { future.wait(); });
        }
        // Releasing here as well frees the queue when a failed ASSERT leaves the scope early.
        ~QueueGate() { release(); }
        void release()
        {
            // A second set_value on the same promise would throw, so the pointer is dropped after
            // the first and a later release, such as the destructor's, does nothing.
            if (gate)
                gate->set_value();
            gate.reset();
        }
        std::shared_ptr<std::promise<void>> gate;
    };

    // Keeps only the IDs starting with "rec-", so the form, its field and other documents do not
    // count. The order is that of allDocuments, and it matters where two lists are compared.
    QStringList recordIDs(const std::shared_ptr<QVDatabaseDocument>& d)
    {
        QStringList ids;
        for (const auto& row : d->currentDatabase()->allDocuments())
            if (row.documentID.startsWith(QLatin1String("rec-")))
                ids << row.documentID;
        return ids;
    }

    // Exports the selected form through the window and returns the path whether or not the file
    // appeared, so callers check what they depend on. A file already at that path would end the
    // wait after a single pass.
    QString exportOne(const std::shared_ptr<QVDatabaseDocument>& d, const QString& fileName)
    {
        const QString path = temp.filePath(fileName);
        chooser->enqueue({QUrl::fromLocalFile(path)});
        EXPECT_TRUE(windowOf(d)->performCommand(C::exportToArchive));
        // Under load the job may not have started by the first look: wait for its file.
        const QDeadlineTimer deadline(20000);
        do {
            finishJobs(d);
        } while (!QFileInfo::exists(path) && !deadline.hasExpired());
        return path;
    }
};

// A round trip: documents with 2, 3 and 1 records are exported, and an empty one takes the three
// files in a single import.
TEST_F(ArchiveCommandsTest, ExportFromTheFileMenuAndImportSeveralFilesWithOneNotice)
{
    auto source = openWithBooks(QStringLiteral("Source"), 2);
    ASSERT_TRUE(source);
    auto* window = windowOf(source);
    // The File menu offers both, the export only with a form selected.
    window->window()->validateCommands();
    QAction* exportAction = window->window()->actionForCommand(C::exportToArchive);
    QAction* importAction = window->window()->actionForCommand(C::importFromArchive);
    ASSERT_TRUE(exportAction && importAction);
    EXPECT_TRUE(exportAction->isEnabled());
    EXPECT_TRUE(importAction->isEnabled());

    // Over an existing file: the panel proposes the form's name and remembers the folder.
    const QString first = temp.filePath(QStringLiteral("First.qvarc"));
    // The old file is 3 bytes long, so a size above 3 after the export shows that its content was
    // replaced.
    QFile stale(first);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    chooser->enqueue({QUrl::fromLocalFile(first)});
    exportAction->trigger();
    ASSERT_EQ(chooser->requests().size(), 1);
    EXPECT_TRUE(chooser->requests().first().isSavePanel);
    EXPECT_EQ(chooser->requests().first().nameFieldStringValue, QStringLiteral("Books.qvarc"));
    // No gate is needed to see the job running. Its report comes through the main queue, which is
    // not served before finishJobs, so the window still counts the job even if the background work
    // has already ended.
    EXPECT_TRUE(window->isRunningArchiveJob());
    ASSERT_TRUE(window->progressPanelWindowController());
    EXPECT_TRUE(window->progressPanelWindowController()->window()->isVisible());
    finishJobs(source);
    EXPECT_FALSE(window->isRunningArchiveJob());
    EXPECT_FALSE(window->progressPanelWindowController()->window()->isVisible());
    EXPECT_GT(QFileInfo(first).size(), 3);
    EXPECT_EQ(source->documentDefaults()->objectForKey(QStringLiteral("last-export-archive-folder")).toString(),
              QFileInfo(first).absolutePath());
    EXPECT_TRUE(alerts->requests().isEmpty()) << alerts->messages().join(u'|').toStdString();
    // The document's next panel starts where its last export went.
    exportOne(source, QStringLiteral("Again.qvarc"));
    EXPECT_EQ(chooser->requests().last().directoryURL.toLocalFile(), QFileInfo(first).absolutePath());
    const QString second = exportOne(openWithBooks(QStringLiteral("Second"), 3), QStringLiteral("Second.qvarc"));
    const QString third = exportOne(openWithBooks(QStringLiteral("Third"), 1), QStringLiteral("Third.qvarc"));

    auto into = openWithBooks(QStringLiteral("Into"), 0);
    ASSERT_TRUE(into);
    // Created before the command is triggered, so no post about this document can come too early
    // to be counted.
    Recorder complete(QVImportCompleteNotification, into.get());
    chooser->enqueue({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(third)});
    windowOf(into)->window()->validateCommands();
    windowOf(into)->window()->actionForCommand(C::importFromArchive)->trigger();
    const FileChooserRequest panel = chooser->requests().last();
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.allowedTypes, QStringList{QStringLiteral("qvarc")});
    // The panel has been answered, but completion must not be announced before the job has run.
    EXPECT_TRUE(complete.posts.isEmpty());
    finishJobs(into);
    // One post for the whole run, not one for each of the three files.
    EXPECT_EQ(complete.posts.size(), 1);
    // The document began with no records, so the total is 2 + 3 + 1 = 6.
    EXPECT_EQ(recordIDs(into).size(), 6);
    EXPECT_TRUE(alerts->requests().isEmpty()) << alerts->messages().join(u'|').toStdString();
}

// Covers an unreadable file, an unwritable destination and Cancel on both kinds of job. The alerts
// are cleared after each failure, so every count starts again from zero.
TEST_F(ArchiveCommandsTest, FailuresAreSaidAndCancellingLeavesNothing)
{
    auto d = openWithBooks(QStringLiteral("Doc"), 3);
    ASSERT_TRUE(d);
    auto* window = windowOf(d);
    const QString good = exportOne(d, QStringLiteral("Good.qvarc"));
    ASSERT_TRUE(QFileInfo::exists(good));

    // A file that is no archive, beside a good one: the good one imports, the bad one is named
    // in an alert, and the import is not announced as a clean success.
    const QString junk = temp.filePath(QStringLiteral("Junk.qvarc"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    file.close();
    // The bad file is listed ahead of the good one, so the run has to get past a failure to reach
    // the good file.
    chooser->enqueue({QUrl::fromLocalFile(junk), QUrl::fromLocalFile(good)});
    window->performCommand(C::importFromArchive);
    finishJobs(d);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Import Failed"));
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(QStringLiteral("Junk.qvarc")));
    // The alert names just the file that failed, not the whole selection.
    EXPECT_FALSE(alerts->requests().first().informativeText.contains(QStringLiteral("Good.qvarc")));
    alerts->clear();

    // An export that cannot write says so.
    chooser->enqueue({QUrl::fromLocalFile(temp.filePath(QStringLiteral("missing/folder/X.qvarc")))});
    window->performCommand(C::exportToArchive);
    finishJobs(d);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("The Archive Was Not Created"));
    alerts->clear();

    // Cancelled from the sheet while waiting for the queue: no file, and no alert.
    {
        QueueGate gate(d);
        const QString cancelled = temp.filePath(QStringLiteral("Cancelled.qvarc"));
        chooser->enqueue({QUrl::fromLocalFile(cancelled)});
        window->performCommand(C::exportToArchive);
        ProgressPanelWindowController* sheet = window->progressPanelWindowController();
        ASSERT_TRUE(sheet->cancelButton()->isVisible());
        sheet->cancelButton()->click();
        // The sheet closes on the click itself, while the queue is still blocked.
        EXPECT_FALSE(sheet->window()->isVisible());
        // The release has to come before finishJobs, whose sync would otherwise wait behind the
        // gate.
        gate.release();
        finishJobs(d);
        EXPECT_FALSE(QFileInfo::exists(cancelled));
    }
    // A cancelled import changes nothing and announces nothing.
    auto other = openWithBooks(QStringLiteral("Other"), 0);
    // This document was made with no records, so the list is empty and a single imported record
    // would show up in the comparison.
    const QStringList before = recordIDs(other);
    Recorder complete(QVImportCompleteNotification, other.get());
    {
        QueueGate gate(other);
        chooser->enqueue({QUrl::fromLocalFile(good), QUrl::fromLocalFile(good)});
        windowOf(other)->performCommand(C::importFromArchive);
        windowOf(other)->progressPanelWindowController()->cancelButton()->click();
        gate.release();
        finishJobs(other);
    }
    EXPECT_EQ(recordIDs(other), before);
    EXPECT_TRUE(complete.posts.isEmpty());
    // The list was last cleared after the failed export, so this check covers the cancelled export
    // and the cancelled import together.
    EXPECT_TRUE(alerts->requests().isEmpty()) << alerts->messages().join(u'|').toStdString();
}

// Follows a file given to the application delegate until its records are in the document whose
// window is active.
TEST_F(ArchiveCommandsTest, AnArchiveOpenedFromOutsideImportsIntoTheCurrentDocument)
{
    auto source = openWithBooks(QStringLiteral("Source"), 2);
    const QString path = exportOne(source, QStringLiteral("Handed.qvarc"));
    auto into = openWithBooks(QStringLiteral("Into"), 0);
    ASSERT_TRUE(into);
    // The file goes to the current document, and two documents are open, so the intended one is
    // made active and checked before the delegate is called.
    QApplication::setActiveWindow(windowOf(into)->window());
    ASSERT_EQ(QVDocumentController::shared().currentDocument(), into);
    // The hook the application installs at launch.
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.importArchive = [](MainWindowController* w, const QUrl& url) { w->importArchiveFromURL(url); };
    Quorvel_MacAppDelegate delegate(qv::ApplicationDefaults::standardUserDefaults(), hooks);
    ASSERT_TRUE(delegate.openFile(path));
    // The delegate hands the file on at a later turn of the event loop: wait for the import
    // itself, not only for a job that may not have started yet.
    const QDeadlineTimer deadline(20000);
    do {
        finishJobs(into);
    } while (recordIDs(into) != recordIDs(source) && !deadline.hasExpired());
    // The loop may also have ended at its deadline, so the comparison is repeated as an
    // expectation. Equal lists mean the import kept the record IDs of the source.
    EXPECT_EQ(recordIDs(into), recordIDs(source));
}

TEST_F(ArchiveCommandsTest, TheProgressSheetAndTheFailureAlertLookRight)
{
    auto d = openWithBooks(QStringLiteral("Look"), 2);
    ASSERT_TRUE(d);
    auto* window = windowOf(d);
    window->window()->resize(900, 600);
    // Chosen in the sidebar, as a person would.
    const QString formID = d->selectionStack()->lastObject()->selectedForm()->documentID();
    // The form lies inside the "Library" category, so the outline is expanded before its row is
    // selected.
    sidebarOf(d)->oOutlineView()->expandAll();
    sidebarOf(d)->selectObjectInOutlineViewWithId(formID);
    drain();
    ASSERT_TRUE(d->selectionStack()->lastObject()->selectedForm());
    {
        // With the queue held, the export cannot write its own texts and counts over the values
        // set by hand below.
        QueueGate gate(d);
        chooser->enqueue({QUrl::fromLocalFile(temp.filePath(QStringLiteral("Look.qvarc")))});
        window->performCommand(C::exportToArchive);
        ProgressPanelWindowController* sheet = window->progressPanelWindowController();
        auto progress = sheet->mainProgress();
        ASSERT_TRUE(progress);
        progress->setLocalizedDescription(QStringLiteral("Exporting form: Books"));
        progress->setLocalizedAdditionalDescription(QStringLiteral("Records..."));
        progress->setTotalUnitCount(10);
        progress->setCompletedUnitCount(4);
        drain();
        EXPECT_EQ(sheet->progressLabel()->text(), QStringLiteral("Exporting form: Books"));
        EXPECT_EQ(sheet->progressSubLabel()->text(), QStringLiteral("Records..."));
        // 4 of 10 units is 0.4, which the bar shows as 400 on a scale of 1000.
        EXPECT_EQ(sheet->progressIndicator()->value(), 400);
        EXPECT_EQ(sheet->window()->focusWidget(), sheet->cancelButton());
        // The sheet drops from the top of the window it belongs to.
        for (bool dark : {false, true}) {
            // The palette in use at the start of the pass, put back at its end so the dark colours
            // do not reach later pictures.
            const QPalette light = window->window()->palette();
            if (dark) {
                window->window()->setPalette(darkPaletteForScreenshots());
                sheet->window()->setPalette(darkPaletteForScreenshots());
            }
            QImage picture = window->window()->grab().toImage();
            // The sheet is a window of its own, so it is grabbed separately and painted over the
            // picture of its parent.
            const QImage sheetPicture = sheet->window()->grab().toImage();
            QPainter painter(&picture);
            // Centred horizontally and 30 pixels down: a sheet 400 wide on a picture 900 wide
            // would start at x = 250.
            const QPoint at((picture.width() - sheetPicture.width()) / 2, 30);
            painter.drawImage(at, sheetPicture);
            painter.setPen(sheet->window()->palette().color(QPalette::Mid));
            // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it
            // is made one pixel smaller to keep the frame on the sheet.
            painter.drawRect(QRect(at, sheetPicture.size()).adjusted(0, 0, -1, -1));
            painter.end();
            qvtest::saveScreenshot(picture, dark ? QStringLiteral("archive-export-dark")
                                                 : QStringLiteral("archive-export-light"));
            window->window()->setPalette(light);
            sheet->window()->setPalette(light);
        }
        // Cancelled before the gate opens, so the job is already cancelled when its turn on the
        // queue comes.
        sheet->cancelButton()->click();
        gate.release();
        finishJobs(d);
    }
    // The failure alert as the program shows it.
    ScopedAlertPresenter real{std::make_shared<WidgetAlertPresenter>()};
    const QString junk = temp.filePath(QStringLiteral("Broken.qvarc"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    file.close();
    chooser->enqueue({QUrl::fromLocalFile(junk)});
    window->performCommand(C::importFromArchive);
    finishJobs(d);
    QMessageBox* box = nullptr;
    // The box is searched for among the window's children, so it has to belong to that window;
    // hidden boxes are passed over.
    for (auto* candidate : window->window()->findChildren<QMessageBox*>())
        if (candidate->isVisible())
            box = candidate;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Import Failed"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Broken.qvarc")));
    saveLightAndDarkScreenshots(box, QStringLiteral("archive-import-failed"));
    // Falls back to the first button when the box has no standard OK button, so the alert is
    // dismissed either way.
    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->buttons().first()->click();
    drain();
}

} // namespace
