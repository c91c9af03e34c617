/*
 * Imports form templates and Bento templates into the window's document and runs the progress
 * sheet that this and other work share. A URL comes from the open panel, from a notification or,
 * for form templates, from an opened file, and ends in one of two import methods. A form template
 * is read and saved synchronously in one transaction. A Bento import runs on the document's queue
 * and hands its result to the main queue, where the result of a cancelled or replaced job is
 * dropped. Both announce the new form with the same notification.
 */
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVWindow.h"
#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "foundation/Scheduler.h"
#include "base/MainWindowNotifications.h"
#include "base/TemplateImport.h"
#include "model/QVBaseModel.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

namespace MWN = QVMainWindowNotifications;
using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcTemplates, "quorvel.templates")

namespace {

// One key for each kind of template, so each open panel remembers its own folder.
const QString kLastTemplateFolder = QStringLiteral("last-import-template-folder");
const QString kLastBentoFolder = QStringLiteral("last-bento-template-folder");

// One reader for the whole process, shared by all windows. The static lives inside the function,
// so it is constructed at first use and does not depend on the order in which other globals are
// set up.
std::shared_ptr<FormTemplateReader>& reader()
{
    static std::shared_ptr<FormTemplateReader> installed;
    return installed;
}

// While this is empty, performImportFormTemplate saves through QVBaseModel.
MainWindowController::SaveFunction& saveOverride()
{
    static MainWindowController::SaveFunction save;
    return save;
}

// While this is empty, hasBentoImporter is false and a Bento import ends in a failure alert.
MainWindowController::BentoImporterFactory& bentoFactory()
{
    static MainWindowController::BentoImporterFactory factory;
    return factory;
}

// Tells the window when the user cancels in its progress sheet.
class ProgressRelay : public ProgressPanelDelegate
{
public:
    explicit ProgressRelay(MainWindowController* window) : m_window(window) {}
    void didCancelProgress() override
    {
        if (m_window)
            m_window->didCancelProgress();
    }

private:
    // Qt clears this when the window is destroyed, so a cancel that comes later does nothing.
    QPointer<MainWindowController> m_window;
};

// The open panel of one template kind, starting in the folder of the last one chosen.
void chooseTemplate(MainWindowController* window, const QString& folderKey, const QString& type,
                    const QString& message,
                    std::function<void(MainWindowController*, const QUrl&)> import,
                    bool isPackage = false)
{
    FileChooserRequest request;
    request.prompt = qv::localized("Import");
    request.message = message;
    request.allowedTypes = {type};
    // A Bento template is a folder, whose Contents/Resources/Template.xml is what gets imported.
    // Its type is therefore also listed as a package, since the panel does not let directories be
    // chosen.
    if (isPackage)
        request.packageTypes = {type};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.parent = window->window();
    const QString start = qv::ApplicationDefaults::standardUserDefaults().stringForKey(folderKey);
    if (!start.isEmpty())
        request.directoryURL = QUrl::fromLocalFile(start);
    QPointer<MainWindowController> self(window);
    FileChooser::shared()->beginOpenPanel(request, [self, folderKey, import](const QList<QUrl>& urls) {
        if (urls.isEmpty() || !self)
            return;
        // The trailing slash a folder URL may carry has to go. For "/a/My.bentoTemplate/"
        // QFileInfo would give an empty file name and "/a/My.bentoTemplate" as the path; without
        // the slash it gives "My.bentoTemplate" and "/a", the folder to remember.
        const QUrl url = urls.first().adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
        qCInfo(lcTemplates).noquote() << "file selected:" << url.toLocalFile();
        // Stored before the import starts, so the next panel opens in this folder even when the
        // import fails.
        qv::ApplicationDefaults::standardUserDefaults().setObject(
            QFileInfo(url.toLocalFile()).absolutePath(), folderKey);
        import(self, url);
    });
}

// The template a notification names ("selectedUrl"), imported a moment later, after whatever
// posted it has finished with its own window.
void importSelectedURLLater(MainWindowController* window, const qv::Notification& note,
                            void (MainWindowController::*import)(const QUrl&))
{
    const QUrl url = note.userInfo.value(QStringLiteral("selectedUrl")).toUrl();
    // A notification without "selectedUrl" yields an empty URL and starts nothing.
    if (url.isEmpty())
        return;
    QPointer<MainWindowController> self(window);
    qv::after(400ms, window, [self, url, import] {
        if (self)
            (self->*import)(url);
    });
}

} // namespace

void MainWindowController::setFormTemplateReader(std::shared_ptr<FormTemplateReader> templateReader)
{
    reader() = std::move(templateReader);
}

std::shared_ptr<FormTemplateReader> MainWindowController::formTemplateReader()
{
    return reader();
}

void MainWindowController::setBentoImporterFactory(BentoImporterFactory factory)
{
    bentoFactory() = std::move(factory);
}

void MainWindowController::setSaveFunctionForTesting(SaveFunction save)
{
    saveOverride() = std::move(save);
}

bool MainWindowController::hasBentoImporter()
{
    return bool(bentoFactory());
}

ProgressPanelWindowController* MainWindowController::progressPanelWindowController() const
{
    return m_progressPanelWindowController.get();
}

// The cancel flag has to be tested as well: a cancel leaves m_bentoImporter set until another
// import replaces it, so the pointer alone would still report a running import.
bool MainWindowController::isImportingBentoTemplate() const
{
    return m_bentoImporter && !m_bentoImporter->cancelImport;
}

// --- Form templates ---

void MainWindowController::importFormTemplate()
{
    chooseTemplate(this, kLastTemplateFolder, QStringLiteral("qvf"),
                   qv::localized("Locate Quorvel Form Template File:"),
                   [](MainWindowController* w, const QUrl& url) { w->performImportFormTemplate(url); });
}

void MainWindowController::handleImportTemplate(const qv::Notification& note)
{
    importSelectedURLLater(this, note, &MainWindowController::performImportFormTemplate);
}

// True means the file was taken as a form template, not that its import succeeded;
// performImportFormTemplate tells the user about failures itself.
bool MainWindowController::applicationOpenFile(const QString& path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("qvf"), Qt::CaseInsensitive) != 0)
        return false;
    performImportFormTemplate(QUrl::fromLocalFile(path));
    return true;
}

void MainWindowController::performImportFormTemplate(const QUrl& url)
{
    // 1.
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().compare(QLatin1String("qvf"), Qt::CaseInsensitive) != 0)
        return;
    const QString notImported = qv::localized("Form Not Imported");
    // 2. A file that cannot be read is said so, with the reason. One larger than any form
    // template is refused before it is read: reading it whole could exhaust memory.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AlertPresenter::presentWithOK(AlertRequest::Warning, notImported,
                                      qv::localized("The form template “%1” could not be read. %2")
                                          .arg(QFileInfo(path).fileName(), file.errorString()));
        return;
    }
    const qint64 limit = FormTemplateReader::kMaxTemplateSize;
    // The extra byte catches a file that grows after its size was checked, or whose size is
    // reported too low. With a limit of 1000, reading up to 1001 bytes tells a file of exactly
    // 1000, which is accepted, from a longer one, while memory use stays bounded.
    const QByteArray data = file.size() > limit ? QByteArray() : file.read(limit + 1);
    if (file.size() > limit || data.size() > limit) {
        AlertPresenter::presentWithOK(
            AlertRequest::Warning, notImported,
            qv::localized("The file “%1” is too large to be a form template.")
                .arg(QFileInfo(path).fileName()));
        return;
    }
    file.close();
    auto document = m_document.lock();
    const auto database = document ? document->currentDatabase() : nullptr;
    const auto factory = document ? document->modelFactory() : nullptr;
    const auto templateReader = reader();
    if (!database || !factory || !templateReader) {
        AlertPresenter::presentWithOK(
            AlertRequest::Warning, notImported,
            qv::localized("Your form has not been imported. Please exit Quorvel and try again."));
        return;
    }
    // 3.–4. The form and its one empty record are written together or not at all: a form
    // left without its record would open as an empty list the user never asked for.
    QVError error;
    // Declared outside the transaction because the clean-up and the final notification need the
    // form. formRead separates a template the reader refused from a failure after that, in making
    // the record or saving, and so chooses the message the user gets.
    std::shared_ptr<QVForm> form;
    bool formRead = false;
    const bool committed = database->inTransaction(
        [&] {
            form = templateReader->createFormFromData(data, database, &error);
            if (!form)
                return false;
            formRead = true;
            auto record = factory->newModel<QVFormEntry>(&error);
            if (!record)
                return false;
            // The record is tied to the form both by its type, which is the form's document ID,
            // and by the form object. Both are set before the save, so they are written with it.
            record->setType(form->documentID());
            record->setForm(form);
            const SaveFunction& save = saveOverride();
            return save ? save(database, &error) : QVBaseModel::saveAllModelsInDatabase(database, &error);
        },
        &error);
    if (!committed) {
        // The saves the roll-back undid come back on the models at their next read: let that
        // happen now, then forget what the import made, so no later save writes half of it.
        if (form)
            form->isNew();
        for (const auto& model : factory->unsavedModels()) {
            if (model->isNew())
                model->deleteDocument();
            else
                model->discardChanges();
        }
        // 5. A template the reader refused says why (a damaged one is not mended by trying
        // again); without a reason the user is told to start over.
        if (!formRead && error.isSet())
            AlertPresenter::presentWithOK(
                AlertRequest::Warning, notImported,
                qv::localized("Your form has not been imported. %1").arg(error.message()));
        else if (!formRead)
            AlertPresenter::presentWithOK(
                AlertRequest::Warning, notImported,
                qv::localized(
                    "Your form has not been imported. Please exit Quorvel and try again."));
        else
            // Announcing a form whose save failed would show what the store does not hold.
            AlertPresenter::presentWithOK(
                AlertRequest::Warning, notImported,
                qv::localized("The imported form could not be saved. %1").arg(error.description()));
        return;
    }
    // Posted only after the commit, so observers that look the form up by this ID find it in the
    // store.
    qv::NotificationCenter::defaultCenter().post(
        MWN::customizedForm, document.get(), {{MWN::customizedFormNewFormKey, form->documentID()}});
}

// --- Bento templates ---

void MainWindowController::importBentoTemplate()
{
    chooseTemplate(
        this, kLastBentoFolder, QStringLiteral("bentoTemplate"),
        qv::localized("Locate Bento Template File:"),
        [](MainWindowController* w, const QUrl& url) { w->performImportBentoTemplate(url); }, true);
}

void MainWindowController::handleImportBentoTemplate(const qv::Notification& note)
{
    importSelectedURLLater(this, note, &MainWindowController::performImportBentoTemplate);
}

void MainWindowController::performImportBentoTemplate(const QUrl& url)
{
    auto document = m_document.lock();
    if (!document)
        return;
    const BentoImporterFactory& factory = bentoFactory();
    auto importer = factory ? factory() : nullptr;
    // A missing factory and a factory that returns no importer end the same way, before any job or
    // sheet exists.
    if (!importer) {
        AlertPresenter::presentWithOK(
            AlertRequest::Critical, qv::localized("Bento Template Import Failed"),
            qv::localized("Your Bento template failed to import. %1")
                .arg(qv::localized("This version cannot read Bento templates.")));
        return;
    }
    // 1.–2. A job still running (or cancelled and finishing) is stopped first.
    if (m_bentoImporter)
        m_bentoImporter->cancelImport = true;
    // This pointer also says which job is current: the result handler compares its own importer
    // with it, so from here on the result of an earlier job no longer counts.
    m_bentoImporter = importer;
    auto progress = std::make_shared<qv::Progress>(-1);
    // 3.–5.
    if (!m_progressPanelWindowController) {
        m_progressPanelWindowController = std::make_unique<ProgressPanelWindowController>(window());
        m_progressDelegate = std::make_shared<ProgressRelay>(this);
    }
    ProgressPanelWindowController* panel = m_progressPanelWindowController.get();
    panel->setMainProgress(progress);
    panel->setDelegate(m_progressDelegate);
    // displayProgressSheet uses the same panel and may have moved it to another window. The flags
    // are passed along because setParent without them clears the window flags, and the dialog
    // would become a plain child widget inside its parent.
    if (QDialog* sheet = panel->window(); sheet->parentWidget() != window())
        sheet->setParent(window(), sheet->windowFlags());
    progress->setLocalizedDescription(qv::localized("Importing Bento template..."));
    panel->progressLabel()->setText(progress->localizedDescription());
    panel->setCanCancelProgress(true);
    panel->beginSheet();
    // 6. On the document's serial transaction queue, with its background connection.
    const QUrl xml = QUrl::fromLocalFile(
        QDir(url.toLocalFile()).filePath(QStringLiteral("Contents/Resources/Template.xml")));
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    QPointer<MainWindowController> self(this);
    // The job shares ownership of the importer and the progress, so both outlive a replaced
    // m_bentoImporter. The document is held weakly, so a job still waiting in the queue does not
    // keep a closed document alive; it then ends with the "not open" error instead.
    document->docstoreQueue()->async([importer, xml, name, weakDocument, progress, self] {
        auto doc = weakDocument.lock();
        const auto database = doc ? doc->backgroundDatabase() : nullptr;
        QVError error;
        QString formID;
        // The job may have waited behind others in the queue, so a cancel can come before it
        // starts.
        if (importer->cancelImport)
            return;
        if (database)
            formID = importer->importBentoFileAtURL(xml, name, database, progress, &error);
        else
            error = QVError(QStringLiteral("MainWindowController"), 1,
                            qv::localized("The document is not open."));
        // 7. After a cancel nothing is reported.
        if (importer->cancelImport)
            return;
        qv::DispatchQueue::main().async([self, importer, formID, error] {
            // Tested once more on the main queue, since the user can cancel while the result is on
            // its way. If import B has replaced import A, m_bentoImporter is B, so A's late result
            // neither closes B's sheet nor shows an alert.
            if (!self || self->m_bentoImporter != importer || importer->cancelImport)
                return;
            if (!formID.isEmpty())
                self->didSuccessfullyImportBentoFile(formID);
            else
                self->didFailToImportBentoFile(error);
        });
    });
}

void MainWindowController::didSuccessfullyImportBentoFile(const QString& formID)
{
    // Cleared before the notification below, so its observers already see isImportingBentoTemplate
    // as false.
    m_bentoImporter.reset();
    if (auto* panel = m_progressPanelWindowController.get()) {
        panel->endSheet();
        // A range of 0 to 0 puts QProgressBar in its busy state. The panel is reused, and
        // displayProgressSheet sets no range of its own, so the next sheet does not start with the
        // values of this import.
        panel->progressIndicator()->setRange(0, 0);
    }
    auto document = m_document.lock();
    qv::NotificationCenter::defaultCenter().post(MWN::customizedForm, document.get(),
                                                 {{MWN::customizedFormNewFormKey, formID}});
    AlertPresenter::presentWithOK(
        AlertRequest::Informational, qv::localized("Bento Template Imported"),
        qv::localized("Your Bento template has been imported and is now available in the "
                      "All Forms list"));
}

void MainWindowController::didFailToImportBentoFile(const QVError& error)
{
    m_bentoImporter.reset();
    if (auto* panel = m_progressPanelWindowController.get()) {
        panel->endSheet();
        panel->progressIndicator()->setRange(0, 0);
    }
    // The error's short message is preferred; its description stands in when the message is empty.
    AlertPresenter::presentWithOK(
        AlertRequest::Critical, qv::localized("Bento Template Import Failed"),
        qv::localized("Your Bento template failed to import. %1")
            .arg(error.message().isEmpty() ? error.description() : error.message()));
}

// Closes the sheet at once but does not wait for the job, which sees the flag at its next test and
// ends without a report. The importer is kept, so cancelBentoImport can still wait for a job
// cancelled here.
void MainWindowController::didCancelProgress()
{
    if (m_bentoImporter)
        m_bentoImporter->cancelImport = true;
    if (m_progressPanelWindowController)
        m_progressPanelWindowController->endSheet();
}

void MainWindowController::cancelBentoImport(bool wait)
{
    if (!m_bentoImporter)
        return;
    m_bentoImporter->cancelImport = true;
    if (m_progressPanelWindowController)
        m_progressPanelWindowController->endSheet();
    // The job writes through the background connection: let it stop before the store closes.
    if (wait) {
        // The queue is serial, so an empty block run with sync returns only when the jobs queued
        // before it have ended. This must not be called from that queue, which would wait for
        // itself. The job passes its result to the main queue with async, so that step does not
        // wait for the thread blocked here.
        if (auto document = m_document.lock(); document && document->docstoreQueue())
            document->docstoreQueue()->sync([] {});
    }
}

// --- The progress sheet for others ---

void MainWindowController::displayProgressSheet(const qv::Notification& note)
{
    const QString label = note.userInfo.value(QStringLiteral("progressLabel")).toString();
    QWidget* target = qobject_cast<QWidget*>(note.userInfo.value(QStringLiteral("window")).value<QObject*>());
    // A notification that names no window, or an object that is not a widget, puts the sheet on
    // this window.
    if (!target)
        target = window();
    // The panel is made by whichever comes first, this or a Bento import, and then reused. Each
    // therefore sets delegate, cancel permission and parent again instead of relying on what the
    // other left.
    if (!m_progressPanelWindowController) {
        m_progressPanelWindowController = std::make_unique<ProgressPanelWindowController>(window());
        m_progressDelegate = std::make_shared<ProgressRelay>(this);
    }
    ProgressPanelWindowController* panel = m_progressPanelWindowController.get();
    panel->setDelegate(m_progressDelegate);
    // Cancelling reaches didCancelProgress, which can stop only a Bento import, so work shown here
    // offers no cancel.
    panel->setCanCancelProgress(false);
    if (QDialog* sheet = panel->window(); sheet->parentWidget() != target)
        sheet->setParent(target, sheet->windowFlags());
    panel->beginSheet();
    panel->progressLabel()->setText(label);
}

// Does nothing when no sheet has been needed yet, as the panel is made on first use.
void MainWindowController::dismissProgressSheet(const qv::Notification&)
{
    if (m_progressPanelWindowController)
        m_progressPanelWindowController->endSheet();
}

// --- Observers of the window's own notifications ---

void MainWindowController::setupCommandObservers()
{
    // The flag is shared by all windows: the handlers are installed by the first call, and later
    // calls do nothing. One set is enough because each handler is passed the window it is to act
    // on and captures none.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    setNotificationHandler(MWN::formTemplateURLSelected,
                           [](MainWindowController& w, const qv::Notification& n) { w.handleImportTemplate(n); });
    setNotificationHandler(MWN::bentoTemplateURLSelected,
                           [](MainWindowController& w, const qv::Notification& n) { w.handleImportBentoTemplate(n); });
    setNotificationHandler(MWN::displayProgressSheet,
                           [](MainWindowController& w, const qv::Notification& n) { w.displayProgressSheet(n); });
    setNotificationHandler(MWN::dismissProgressSheet,
                           [](MainWindowController& w, const qv::Notification& n) { w.dismissProgressSheet(n); });
    setNotificationHandler(MWN::appLocked,
                           [](MainWindowController& w, const qv::Notification& n) { w.handleAppIsLocked(n); });
    setNotificationHandler(MWN::autoLockChanged,
                           [](MainWindowController& w, const qv::Notification&) { w.udateTimerFromAutoLockChanges(); });
}
