// The window's record-archive commands: panels and the progress sheet on the main thread,
// the writer and the reader on the document's background connection (docstoreQueue()).
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "formats/QVFormatsNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

// Both directions log the chosen archive paths under this category, so one logging rule turns them
// on or off together.
Q_LOGGING_CATEGORY(lcArchiveCommands, "quorvel.archives.commands")

namespace {

// Key in the document's defaults, not a member of the window: exportToArchive() reads it to open
// the save panel and rewrites it after each choice.
const QString kLastExportArchiveFolder = QStringLiteral("last-export-archive-folder");

// Tells the window when the user cancels in its progress sheet.
class ArchiveProgressRelay : public ProgressPanelDelegate
{
public:
    explicit ArchiveProgressRelay(MainWindowController* window) : m_window(window) {}
    void didCancelProgress() override
    {
        if (m_window)
            m_window->didCancelProgress();
    }

private:
    // Guarded, because the window owns the relay through a shared pointer and the relay only
    // points back. Once the window is destroyed this reads as null and a cancel does nothing.
    QPointer<MainWindowController> m_window;
};

// What one file of an import came to, reported on the main thread.
struct ImportOutcome
{
    // With neither flag below set, the file failed and reason says why. The worker fills one
    // outcome for each chosen file, in the order they were chosen.
    QString fileName;
    bool imported = false;
    bool cancelled = false;
    // Filled in by the reader. The report looks at it only for files that were imported.
    QVDatabaseDocument::ArchiveImportResult counts;
    QString reason;
};

// Makes the path absolute and folds "." and ".." textually, without resolving symbolic links:
// /a/b/../c.txt becomes /a/c.txt.
QString standardisedPath(const QUrl& url)
{
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

} // namespace

// Shows the progress sheet for one job and records that job in m_archiveProgress. Runs on the main
// thread before the work is queued; the job's report pairs it with endArchiveSheet().
void MainWindowController::beginArchiveSheet(const std::shared_ptr<qv::Progress>& progress,
                                              const QString& description)
{
    m_archiveProgress = progress;
    // The panel controller and its delegate are made for the first job and reused by later ones,
    // so everything that belongs to a single job is set again below.
    if (!m_progressPanelWindowController) {
        m_progressPanelWindowController = std::make_unique<ProgressPanelWindowController>(window());
        m_progressDelegate = std::make_shared<ArchiveProgressRelay>(this);
    }
    ProgressPanelWindowController* panel = m_progressPanelWindowController.get();
    // A reused sheet may still hang on another widget than the current window(). The flags are
    // passed along because setParent() without them resets them, and the dialog would lose its
    // window type.
    if (QDialog* sheet = panel->window(); sheet->parentWidget() != window())
        sheet->setParent(window(), sheet->windowFlags());
    panel->setMainProgress(progress);
    panel->setDelegate(m_progressDelegate);
    // Both kinds of job stop when asked: an export leaves no file, an import rolls back.
    panel->setCanCancelProgress(true);
    progress->setLocalizedDescription(description);
    panel->progressLabel()->setText(description);
    panel->progressSubLabel()->clear();
    // The labels follow the job's descriptions, as its counts drive the bar.
    QPointer<QLabel> label = panel->progressLabel();
    QPointer<QLabel> subLabel = panel->progressSubLabel();
    qv::Progress* followed = progress.get();
    // The sheet is the receiver, so a change emitted on the worker's thread is delivered on the
    // sheet's own thread, where labels may be touched. The connection is kept so that
    // endArchiveSheet() can cut it before the panel serves another job.
    m_archiveLabels = connect(progress.get(), &qv::Progress::changed, panel->window(),
                              [label, subLabel, followed] {
                                  if (label)
                                      label->setText(followed->localizedDescription());
                                  if (subLabel)
                                      subLabel->setText(followed->localizedAdditionalDescription());
                              });
    windowWillBeginSheet();
    panel->beginSheet();
}

// Undoes beginArchiveSheet(). The labels are disconnected first, then the panel lets go of the
// progress, and m_archiveProgress is cleared only afterwards because the comparison with the
// panel's progress needs it.
void MainWindowController::endArchiveSheet()
{
    if (m_archiveLabels)
        disconnect(m_archiveLabels);
    m_archiveLabels = {};
    if (auto* panel = m_progressPanelWindowController.get()) {
        // Clears the panel only while it still shows this job's progress; one set by somebody else
        // stays.
        if (panel->mainProgress() == m_archiveProgress)
            panel->setMainProgress(nullptr);
        panel->endSheet();
    }
    m_archiveProgress.reset();
    windowDidEndSheet();
}

// --- Export ---

void MainWindowController::exportToArchive()
{
    // 1.
    endEditing();
    auto document = m_document.lock();
    const auto stack = document ? document->selectionStack() : nullptr;
    const auto selection = stack ? stack->lastObject() : nullptr;
    const auto form = selection ? selection->selectedForm() : nullptr;
    // Without a document or a selected form, or while another archive job runs, the command ends
    // quietly before any panel appears.
    if (!document || !form || isRunningArchiveJob())
        return;
    // 2.
    FileChooserRequest request;
    request.prompt = qv::localized("Export");
    request.canCreateDirectories = true;
    request.showsHiddenFiles = false;
    request.nameFieldStringValue =
        QStringLiteral("%1.%2").arg(form->name(), QVDatabaseDocument::archiveExtension);
    request.parent = window();
    if (const auto defaults = document->documentDefaults()) {
        const QString folder = defaults->objectForKey(kLastExportArchiveFolder).toString();
        if (!folder.isEmpty())
            request.directoryURL = QUrl::fromLocalFile(folder);
    }
    // The panel answers through a callback, by which time the window may be gone; the guarded
    // pointer lets the callback notice.
    QPointer<MainWindowController> self(this);
    FileChooser::shared()->beginSavePanel(request, [self](const QList<QUrl>& urls) {
        if (urls.isEmpty() || !self)
            return;
        // 3. The user agreed to replace a file of that name.
        const QString path = standardisedPath(urls.first());
        qCInfo(lcArchiveCommands).noquote() << "file selected:" << path;
        if (auto doc = self->databaseDocument(); doc && doc->documentDefaults())
            doc->documentDefaults()->setObject(QFileInfo(path).absolutePath(), kLastExportArchiveFolder);
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        self->exportArchiveToURL(QUrl::fromLocalFile(path));
    });
}

// Looks up the selection afresh instead of taking it from exportToArchive(), so the form exported
// is the one selected when this runs. The conditions are tested again because they may have
// changed while the panel was open.
void MainWindowController::exportArchiveToURL(const QUrl& url)
{
    auto document = m_document.lock();
    const auto stack = document ? document->selectionStack() : nullptr;
    const auto selection = stack ? stack->lastObject() : nullptr;
    const auto form = selection ? selection->selectedForm() : nullptr;
    if (!document || !form || !document->docstoreQueue() || isRunningArchiveJob())
        return;
    // 4.–5.
    auto progress = std::make_shared<qv::Progress>(-1);
    beginArchiveSheet(progress, qv::localized("Creating Quorvel Archive..."));
    // Only the ids cross to the worker. The selected objects belong to the main thread, so the
    // worker loads its own form and search from the background database.
    const QString formID = form->documentID();
    const auto search = selection->selectedSearch();
    const QString searchID = search ? search->documentID() : QString();
    std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    QPointer<MainWindowController> self(this);
    // 6. On the background connection; the window is reached only from the main thread.
    document->docstoreQueue()->async([weakDocument, formID, searchID, url, progress, self]() mutable {
        QVError error;
        bool ok = false;
        // The strong reference keeps the document alive for the whole write; if it is already
        // gone, the null runs down through database and factory to the error below.
        const auto doc = weakDocument.lock();
        const auto database = doc ? doc->backgroundDatabase() : nullptr;
        const auto factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr;
        auto archivedForm = factory ? factory->modelForDocumentID<QVForm>(formID) : nullptr;
        auto archivedSearch =
            factory && !searchID.isEmpty() ? factory->modelForDocumentID<QVSearch>(searchID) : nullptr;
        // An empty searchID means the whole form and is fine. A search that was selected but can't
        // be loaded is an error, as writing without it would export more than the user chose.
        if (!archivedForm || (!searchID.isEmpty() && !archivedSearch)) {
            error = QVError(QVDatabaseDocument::errorDomain, QVDatabaseDocument::ArchiveWriteError,
                            qv::localized("The form is no longer in the document."));
        } else {
            archivedForm->setDocumentDefaults(doc->documentDefaults());
            if (archivedSearch)
                archivedSearch->setDocumentDefaults(doc->documentDefaults());
            ok = QVDatabaseDocument::writeJSONSerializedForm(archivedForm, archivedSearch, QString(),
                                                             url, progress, database, &error);
        }
        // The models came from the background database, so they are released here on its queue,
        // before the report is posted.
        archivedForm.reset();
        archivedSearch.reset();
        // 7. The progress goes back with the report, so it is let go on the main thread.
        qv::DispatchQueue::main().async([self, ok, error, url, progress = std::move(progress)] {
            if (!self)
                return;
            const bool cancelled = progress->isCancelled();
            // Closes the sheet only if it still belongs to this job.
            if (self->m_archiveProgress == progress)
                self->endArchiveSheet();
            // Success needs no message, and a cancel was the user's own wish, even though it comes
            // back with ok false.
            if (ok || cancelled)
                return;
            AlertRequest request;
            request.style = AlertRequest::Warning;
            request.messageText = qv::localized("The Archive Was Not Created");
            // Both values go into a single arg() call, so a file name that itself contains "%2" is
            // shown as it is and not filled in.
            request.informativeText =
                qv::localized("“%1” could not be written. %2")
                    .arg(QFileInfo(url.toLocalFile()).fileName(), error.message());
            request.buttons = {qv::localized("OK")};
            request.sheetParent = self->window();
            AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
        });
    });
}

// --- Import ---

void MainWindowController::importFromArchive()
{
    // 1.–2.
    endEditing();
    if (isRunningArchiveJob())
        return;
    FileChooserRequest request;
    request.prompt = qv::localized("Import");
    request.canCreateDirectories = false;
    request.showsHiddenFiles = false;
    request.canChooseDirectories = false;
    request.canChooseFiles = true;
    request.allowsMultipleSelection = true;
    request.allowedTypes = {QVDatabaseDocument::archiveExtension};
    request.parent = window();
    QPointer<MainWindowController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (!urls.isEmpty() && self)
            self->importArchives(urls, true);
    });
}

// Imports one file without a panel. A URL that is not a local file is ignored, and the refresh and
// the completion notification are left to the caller.
void MainWindowController::importArchiveFromURL(const QUrl& url)
{
    if (url.isLocalFile())
        importArchives({url}, false);
}

void MainWindowController::importArchives(const QList<QUrl>& urls, bool refreshAfterwards)
{
    auto document = m_document.lock();
    if (!document || !document->docstoreQueue() || isRunningArchiveJob())
        return;
    // 3.
    auto progress = std::make_shared<qv::Progress>(-1);
    beginArchiveSheet(progress, qv::localized("Importing Quorvel Archive..."));
    std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    QPointer<MainWindowController> self(this);
    // 4. Each file in its own transaction, committed only when the reader succeeds.
    document->docstoreQueue()->async([weakDocument, urls, progress, self, refreshAfterwards]() mutable {
        QList<ImportOutcome> outcomes;
        const auto doc = weakDocument.lock();
        const auto database = doc ? doc->backgroundDatabase() : nullptr;
        for (const QUrl& url : urls) {
            ImportOutcome outcome;
            outcome.fileName = QFileInfo(url.toLocalFile()).fileName();
            // Files not yet started are only marked. With three files and a cancel during the
            // second, the first stays committed, the second is rolled back and the third is never
            // opened.
            if (progress->isCancelled()) {
                outcome.cancelled = true;
                outcomes.append(outcome);
                continue;
            }
            qCInfo(lcArchiveCommands).noquote() << "file selected:" << standardisedPath(url);
            QVError error;
            // Every file then gets this same reason. It names no file, so the report puts the
            // file's name in front.
            if (!database) {
                error = QVError(QVDatabaseDocument::errorDomain,
                                QVDatabaseDocument::ArchiveUnreadableError,
                                qv::localized("The document is not open."));
            } else {
                QVError commitError;
                outcome.imported = database->inTransaction(
                    [&] {
                        return QVDatabaseDocument::readJSONSerializedArchiveURL(
                            url, progress, database, &outcome.counts, &error);
                    },
                    &commitError);
                // The reader's error is the more telling one; the transaction's own is used only
                // when the reader set none, as when the commit fails after a good read.
                if (!outcome.imported && !error.isSet())
                    error = commitError;
            }
            // Judged by the error code, not by the progress: a file that was committed just before
            // a late cancel still counts as imported.
            outcome.cancelled = !outcome.imported &&
                                error.code() == QVDatabaseDocument::ArchiveCancelledError;
            outcome.reason = error.message();
            outcomes.append(outcome);
        }
        // 5.
        qv::DispatchQueue::main().async([self, weakDocument, outcomes, refreshAfterwards,
                                         progress = std::move(progress)] {
            if (!self)
                return;
            if (self->m_archiveProgress == progress)
                self->endArchiveSheet();
            const auto doc = weakDocument.lock();
            const bool anyImported = std::any_of(outcomes.cbegin(), outcomes.cend(),
                                                 [](const ImportOutcome& o) { return o.imported; });
            // One refresh serves the whole batch, and one imported file is enough to need it, even
            // if the others failed.
            if (doc && anyImported && refreshAfterwards) {
                doc->refreshUI();
                qv::NotificationCenter::defaultCenter().post(QVImportCompleteNotification, doc.get());
            }
            // What went wrong is said; what the user cancelled is not.
            QStringList lines;
            bool failed = false;
            for (const ImportOutcome& o : outcomes) {
                if (o.cancelled)
                    continue;
                if (!o.imported) {
                    failed = true;
                    // Most reasons name the file already.
                    lines << (o.reason.contains(o.fileName)
                                  ? o.reason
                                  : qv::localized("“%1” was not imported. %2").arg(o.fileName, o.reason));
                } else if (o.counts.skipped || o.counts.attachmentsLeftOut) {
                    // Skipped records and left-out attachments are added up: 2 skipped and 1 left
                    // out are reported as 3 items.
                    lines << qv::localized("“%1” was imported, but %2 of its items could not be used.")
                                 .arg(o.fileName)
                                 .arg(o.counts.skipped + o.counts.attachmentsLeftOut);
                }
            }
            if (lines.isEmpty())
                return;
            AlertRequest request;
            // A single failed file makes the whole alert a warning titled as failed, even if
            // others came in; the lines below tell which.
            request.style = failed ? AlertRequest::Warning : AlertRequest::Informational;
            request.messageText = failed ? qv::localized("Import Failed")
                                         : qv::localized("Import Incomplete");
            request.informativeText = lines.join(u'\n');
            request.buttons = {qv::localized("OK")};
            request.sheetParent = self->window();
            AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
        });
    });
}
