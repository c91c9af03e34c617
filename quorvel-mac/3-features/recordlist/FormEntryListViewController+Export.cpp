/*
 * Exports the listed records either as delimited text or as a spreadsheet, with a progress panel
 * over the window. The main thread copies identifiers and settings out of the list, opens the
 * panel and queues the work on the document's docstore queue; that work loads its own form, writes
 * the file and queues a last step back to the main thread, which closes the panel and reports
 * failure. A non-null m_exportProgressPanel marks a running export and blocks another from
 * starting. The shared progress object links the two sides, carrying counts to the panel and
 * cancellation to the writer.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/AlertPresenter.h"
#include "base/BackgroundForm.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formats/QVFormExport.h"
#include "formats/QVFormatsNotifications.h"
#include "formats/SpreadsheetWriter.h"
#include "grid/SGTableGrid.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordlist/ListSpreadsheetRows.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

// Exporting the listed records: the export sheet, then the delimited-text or spreadsheet run on
// the document's background connection. The background work sees only identifiers and its
// own models; the list is reached again only on the main thread.

namespace {

// Prefers the form of the shared selection and falls back to the list's own. The result may be
// null, and callers give up in that case.
std::shared_ptr<QVForm> exportFormOfList(FormEntryListViewController& list)
{
    if (const auto selection = list.selection(); selection && selection->selectedForm())
        return selection->selectedForm();
    return list.selectedForm();
}

// Holds one factory for the whole process, created on first use and empty until
// setExportSheetFactory fills it. While it is empty, exportRecords does nothing.
FormEntryListViewController::ExportSheetFactory& exportSheetFactory()
{
    static FormEntryListViewController::ExportSheetFactory factory;
    return factory;
}

} // namespace

void FormEntryListViewController::setExportSheetFactory(ExportSheetFactory factory)
{
    exportSheetFactory() = std::move(factory);
}

ProgressPanelWindowController* FormEntryListViewController::exportProgressPanel() const
{
    return m_exportProgressPanel;
}

// Only opens the export sheet. It declines when the document, form, window or factory is absent,
// and also while a sheet is open or an export is running, so the two pointers act as locks.
void FormEntryListViewController::exportRecords()
{
    const auto document = databaseDocument();
    const auto form = exportFormOfList(*this);
    auto* windowController = document ? document->mainWindowController() : nullptr;
    if (!document || !form || !windowController || m_exportRecordsController ||
        m_exportProgressPanel || !exportSheetFactory())
        return;
    FormEntryExportSheet* sheet = exportSheetFactory()(document, form, weak_from_this());
    if (!sheet)
        return;
    m_exportRecordsController = sheet;
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // The completion handler holds the list weakly, so an open sheet does not keep it alive. It
    // clears the pointer only if it still names this sheet, leaving a later sheet's pointer alone.
    sheet->displaySheetOnParentWindow(windowController->window(), [weak, sheet](int) {
        if (const auto list = weak.lock(); list && list->m_exportRecordsController == sheet)
            list->m_exportRecordsController = nullptr;
    });
}

// Main-thread setup shared by both export kinds. It ends the export sheet first, so the progress
// panel does not open on the same window while that sheet is still up.
void FormEntryListViewController::beginExportProgress(qint64 total)
{
    if (m_exportRecordsController)
        m_exportRecordsController->endSheet(1);
    QWidget* parentWindow = view() ? view()->window() : nullptr;
    // The total is at least 1, so an empty list gives 1 instead of 0; three records give 3. A new
    // object is made for each run, which keeps an earlier cancellation from carrying over.
    m_exportProgress = std::make_shared<qv::Progress>(qMax<qint64>(total, 1));
    m_exportProgress->setLocalizedDescription(qv::localized("Exporting Records..."));
    auto* panel = new ProgressPanelWindowController(parentWindow);
    panel->setParent(this);
    panel->setMainProgress(m_exportProgress);
    panel->setCanCancelProgress(true);
    panel->progressLabel()->setText(qv::localized("Exporting Records..."));
    // From here until endExportProgress the export entry points return early, so each path that
    // gets this far has to end there for exporting to become possible again.
    m_exportProgressPanel = panel;
    panel->beginSheet();
}

void FormEntryListViewController::endExportProgress()
{
    if (m_exportProgressPanel) {
        m_exportProgressPanel->endSheet();
        // Deletion is deferred to the event loop, so the panel is not destroyed inside one of its
        // own calls. The pointer is reset at once, which lets a new export begin.
        m_exportProgressPanel->deleteLater();
    }
    m_exportProgressPanel = nullptr;
}

void FormEntryListViewController::showExportFailure(const QString& message)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Export Failed");
    request.informativeText = message;
    request.buttons = {qv::localized("OK")};
    request.sheetParent = view() ? view()->window() : nullptr;
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// Exports delimited text to the path. Everything read from the list, the linked record or the
// selection is copied before the work is queued, so later changes on screen do not alter a running
// export.
void FormEntryListViewController::startExporting(const QString& path)
{
    const auto document = databaseDocument();
    const auto form = exportFormOfList(*this);
    if (!document || !form || !document->docstoreQueue() || m_exportProgressPanel)
        return;
    const auto defaults = document->documentDefaults();
    QString delimiter = defaults
                            ? defaults->objectForKey(QStringLiteral("export_delimiter")).toString()
                            : QString();
    // A missing defaults object, an unset key and an empty stored text all lead to a comma.
    if (delimiter.isEmpty())
        delimiter = QStringLiteral(",");
    // Everything the background needs, collected here as identifiers.
    const QString formID = form->documentID();
    const QString formName = form->name();
    const QString parentRecordID =
        m_linkedFromFormEntry ? m_linkedFromFormEntry->documentID() : QString();
    const QString parentFieldID = m_linkedFromField ? m_linkedFromField->documentID() : QString();
    QStringList recordIDs;
    // Rows that are not records are left out, so the total counts records only.
    for (const FormEntryRow& row : m_recordsWithoutSections)
        if (row.isRecord())
            recordIDs.append(row.text);
    beginExportProgress(recordIDs.size());

    auto& center = qv::NotificationCenter::defaultCenter();
    // Observers from an earlier run are dropped before new ones are added; otherwise one exported
    // record could be counted more than once.
    center.removeObserver(this, QVRecordExported);
    center.removeObserver(this, QVExportFailedNotification);
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    const auto progress = m_exportProgress;
    // A set makes the lookup for each exported record cheap. An exported record whose identifier
    // is not listed does not move the bar, so the count stays tied to the total given above.
    const QSet<QString> listed(recordIDs.cbegin(), recordIDs.cend());
    // The export runs on the document's background connection and names it in its notifications:
    // another document's export in the same process is not counted here.
    const void* exportDatabase = document->backgroundDatabase().get();
    center.addObserver(
        this, QVRecordExported, exportDatabase, [progress, listed](const qv::Notification& n) {
            if (listed.contains(n.userInfo.value(QStringLiteral("recordID")).toString()))
                progress->addCompletedUnitCount(1);
        });
    // Failures a finished export still reports (media files it could not copy).
    auto problems = std::make_shared<QStringList>();
    center.addObserver(
        this, QVExportFailedNotification, exportDatabase, [problems](const qv::Notification& n) {
            problems->append(n.userInfo.value(QStringLiteral("errorMessage")).toString());
        });

    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    // The weak pointers let the list and the document go away while the job waits. The defaults,
    // progress and problems objects are shared, so they last until the job and its final step are
    // done.
    document->docstoreQueue()->async([weakDocument, weak, formID, formName, parentRecordID,
                                      parentFieldID, path, delimiter, recordIDs, defaults, problems,
                                      progress] {
        QVError error;
        // Stays empty unless the export returns a path, and the final step reads emptiness as
        // failure. A form that cannot be loaded therefore ends in the failure alert too.
        QString written;
        {
            const auto background = BackgroundForm::load(weakDocument, formID, &error);
            if (const auto form = background.form) {
                form->setName(formName);
                form->setDocumentDefaults(defaults);
                QVExportParent parent;
                parent.delimiter = delimiter;
                // The user chose this path in the save panel and confirmed replacing a file
                // there, which stays until the new one is complete.
                parent.replaceExisting = true;
                // Cancellation is polled: the panel marks the shared progress as cancelled and the
                // exporter asks for it through this function.
                parent.isCancelled = [progress] { return progress->isCancelled(); };
                if (!parentRecordID.isEmpty() && !parentFieldID.isEmpty()) {
                    const auto& factory = background.factory;
                    parent.record = QVFormEntry::recordForDocumentID(*factory, parentRecordID);
                    parent.field = factory->modelForDocumentID<QVField>(parentFieldID);
                    // The parent record and field are used as a pair. If either cannot be loaded
                    // both are cleared, and the export proceeds as if the list had not been
                    // reached through a link.
                    if (!parent.record || !parent.field)
                        parent.record = nullptr, parent.field = nullptr;
                }
                form->setIsTopLevelFormForExport(true);
                written = QVFormExport::exportRecordIDs(form, recordIDs, path, QString(),
                                                        form->exportableFields(), defaults, &error,
                                                        parent);
                form->setIsTopLevelFormForExport(false);
            }
        }
        // Queued behind the progress and failure posts the export handed to the main queue,
        // so the last of them has reached the list when it finishes.
        qv::DispatchQueue::main().async([weak, written, error, problems, progress] {
            const auto list = weak.lock();
            if (!list)
                return;
            auto& center = qv::NotificationCenter::defaultCenter();
            center.removeObserver(list.get(), QVRecordExported);
            center.removeObserver(list.get(), QVExportFailedNotification);
            // The panel is closed before the outcome is examined, so a cancelled run also ends
            // cleanly, without an alert. An alert that follows then has the window to itself.
            list->endExportProgress();
            if (progress->isCancelled())
                return;
            if (written.isEmpty())
                list->showExportFailure(error.message().isEmpty()
                                            ? qv::localized("The records could not be exported.")
                                            : error.message());
            else if (!problems->isEmpty())
                list->showExportFailure(problems->join(QLatin1Char('\n')));
        });
    });
}

// Writes a spreadsheet whose format follows the file name. It uses the same guards, panel and
// queue as startExporting, but takes its records from m_sortedFormEntries and registers no
// observers.
void FormEntryListViewController::exportToExcelFile(const QUrl& url)
{
    const auto document = databaseDocument();
    const auto form = exportFormOfList(*this);
    if (!document || !form || !document->docstoreQueue() || m_exportProgressPanel)
        return;
    const auto defaults = document->documentDefaults();
    const bool withTags = defaults && defaults->boolForKey(QStringLiteral("export_tags"));
    const bool withRowID = defaults && defaults->boolForKey(QStringLiteral("export_row_id"));
    const QString formID = form->documentID();
    QStringList recordIDs;
    for (const FormEntryRow& row : m_sortedFormEntries)
        if (row.isRecord())
            recordIDs.append(row.text);
    beginExportProgress(recordIDs.size());
    const auto progress = m_exportProgress;
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    document->docstoreQueue()->async([weakDocument, weak, formID, recordIDs, withTags, withRowID,
                                      url, defaults, progress] {
        QVError error;
        bool ok = false;
        {
            const auto background = BackgroundForm::load(weakDocument, formID, &error);
            if (const auto form = background.form) {
                form->setDocumentDefaults(defaults);
                // Lower-casing lets "Report.XLSX" count as xlsx. After that, xml selects the
                // worksheet XML writer and anything else, including a name without a suffix, is
                // written as ODS.
                const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
                const auto isCancelled = [progress] { return progress->isCancelled(); };
                if (extension == u"xlsx") {
                    // Streamed record by record: a workbook of any size is written in level
                    // memory, into a temporary that only a finished export moves into place.
                    ok = ListSpreadsheetRows::writeWorkbook(
                        form, recordIDs, withTags, withRowID, url, isCancelled,
                        [progress](qint64 done) { progress->setCompletedUnitCount(done); },
                        &error);
                } else if (const auto rows = ListSpreadsheetRows::rows(form, recordIDs, withTags,
                                                                        withRowID, isCancelled);
                           !progress->isCancelled()) {
                    if (extension == u"xml")
                        ok = SpreadsheetWriter::WriteWorksheetXML2004(url, rows, &error);
                    else
                        ok = SpreadsheetWriter::WriteODS(
                            url, rows, true, &error, nullptr,
                            ListSpreadsheetRows::columnCurrencies(form->exportableFields(),
                                                                  withRowID));
                }
            }
        }
        // Hops back to the main thread because the panel and the alert belong there. If the list
        // no longer exists there is nothing to update, and the result is dropped.
        qv::DispatchQueue::main().async([weak, ok, error, progress] {
            const auto list = weak.lock();
            if (!list)
                return;
            list->endExportProgress();
            // Cancelling also leaves ok false, so the progress object is asked as well; otherwise
            // the user's own cancellation would be reported as a failure.
            if (!ok && !progress->isCancelled())
                list->showExportFailure(error.message().isEmpty()
                                            ? qv::localized("The spreadsheet could not be written.")
                                            : error.message());
        });
    });
}
