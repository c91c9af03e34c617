/*
 * Collects record identifiers and settles the form first, then opens a save panel whose callback
 * does the rest: it looks the records up in the list's cache, writes the PDF and shows a warning
 * if writing fails. Only the identifiers, the form, the search and a weak reference to the
 * controller are carried into the callback, so it must cope with a list that has gone.
 */
#include "recordlist/FormEntryListViewController.h"

#include "app/AlertPresenter.h"
#include "app/FileChooser.h"
#include "app/QVDatabaseDocument.h"
#include "app/QVSelection.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "printing/RecordDetailsPdf.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtWidgets/QWidget>

// Printing the listed records: the selected ones, or every listed record when none is
// selected, as details (one box per field) to a PDF file named in a save panel.

void FormEntryListViewController::printTheRecord()
{
    const auto document = databaseDocument();
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    // A selected search that has a form decides the form, ahead of the selection's own form;
    // selectedForm() of the list is the last resort.
    auto form = search && search->form() ? search->form() : (m_selection ? m_selection->selectedForm() : nullptr);
    if (!form)
        form = selectedForm();
    if (!document || !form)
        return;
    QStringList ids;
    for (const auto& record : selectedRecordsForFindAndReplace())
        ids.append(record->documentID());
    // In a row of kind Record, text holds the document identifier, so it can stand beside the
    // documentID() values above. Rows of other kinds carry no record and are passed over.
    if (ids.isEmpty()) {
        for (const FormEntryRow& row : m_recordsWithoutSections)
            if (row.kind == FormEntryRow::Record)
                ids.append(row.text);
    }

    FileChooserRequest request;
    request.message = qv::localized("Print the records of “%1” to a PDF file.").arg(form->name());
    request.prompt = qv::localized("Save as PDF");
    request.allowedTypes = {QStringLiteral("pdf")};
    request.nameFieldStringValue = form->name() + QStringLiteral(".pdf");
    request.canCreateDirectories = true;
    request.parent = isViewLoaded() ? view()->window() : nullptr;
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // The form and search are captured as they were when printing was asked for, so selecting
    // something else while the panel is open does not change what is printed.
    FileChooser::shared()->beginSavePanel(request, [weak, form, search, ids](const QList<QUrl>& urls) {
        const auto list = weak.lock();
        // An empty list of URLs means that no file was chosen, which ends the command without an
        // alert.
        if (!list || urls.isEmpty())
            return;
        // Records are read again by identifier: the list may have changed while the panel
        // was open, and a record deleted since is left out.
        QList<std::shared_ptr<QVFormEntry>> records;
        for (const QString& id : ids)
            if (auto record = list->recordCache().recordForID(id))
                records.append(record);
        const QString path = urls.first().toLocalFile();
        RecordDetailsPdf::Options options;
        options.title = form->name();
        QVError error;
        // A true result means the file was written; only a false one goes on to the alert, with
        // the reason taken from error.
        if (RecordDetailsPdf::write(path, form, search, records, list->databaseDocument().get(), options,
                                    &error))
            return;
        qWarning().noquote() << "Printing to PDF failed:" << error.message();
        AlertRequest alert;
        alert.style = AlertRequest::Warning;
        alert.messageText = qv::localized("The records could not be printed.");
        alert.informativeText = error.message();
        alert.buttons = {qv::localized("OK")};
        alert.sheetParent = list->isViewLoaded() ? list->view()->window() : nullptr;
        AlertPresenter::shared()->present(alert, [](const AlertResponse&) {});
    });
}
