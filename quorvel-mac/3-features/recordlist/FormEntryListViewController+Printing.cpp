/*
 * Turns the rows the list currently shows into a print job, and separately edits the shared page
 * settings. Printing settles on a form and layout, builds one print info from them, and hands that
 * same object to the print view, the accessory and the panel. The view's items follow the list's
 * row order, so row selections carry over unchanged. Page setup works on a temporary printer and
 * writes back on acceptance.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/PrintCommandSetup.h"
#include "printing/QVPrintInfo.h"
#include "printing/QVPrintPanel.h"
#include "printing/QVPrintRecordsView.h"

#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QWidget>

#include <cmath>

// Printing the listed records: the form's print settings, the printed fields and their
// widths, a layout's printer, paper and orientation, then the print panel with its preview
// and options on this list's window.

void FormEntryListViewController::printTheRecord()
{
    const auto document = databaseDocument();
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    // A selected search's form wins over the selected form; the controller's own form is the last
    // resort.
    auto form = search && search->form() ? search->form() : (m_selection ? m_selection->selectedForm() : nullptr);
    if (!form)
        form = selectedForm();
    if (!document || !form)
        return;
    // A layout belonging to another form is dropped, while one without a form is kept.
    auto layout = m_selection ? m_selection->selectedLayout() : nullptr;
    if (layout && layout->form() && layout->form() != form)
        layout = nullptr;

    namespace Setup = PrintCommandSetup;
    const auto start = Setup::printInfoForForm(document->documentDefaults(), form->documentID());
    const auto info = start.info;
    const double totalWidth = Setup::applyFieldWidths(form->fields(), *info);
    Setup::applyPagination(*info);
    Setup::applyLayoutPrinter(*info, layout.get());
    Setup::applyModeMargins(*info, layout.get());

    auto printView = std::make_unique<QVPrintRecordsView>(info, document.get());
    // A paper width that is not finite must not reach the conversion to int below, whose result
    // would be undefined.
    double paperWidth = info->paperSize().width();
    if (!std::isfinite(paperWidth))
        paperWidth = 612;
    // The columns fill at least the paper: a total of 400 on paper 595.3 wide gives 595, a total
    // of 700.2 gives 701.
    printView->setTotalColumnsWidth(int(std::ceil(std::max(totalWidth, std::floor(paperWidth)))));
    printView->setForm(form);
    printView->setSearchTerm(m_currentSearchTerm);
    printView->setSelectedSearch(search);
    printView->setSelectedLayout(layout);
    QList<PrintListItem> items;
    items.reserve(m_sortedFormEntries.size());
    // Each row must yield exactly one item, in order, or the selected row numbers set below would
    // point at the wrong items.
    for (const FormEntryRow& row : m_sortedFormEntries) {
        switch (row.kind) {
        case FormEntryRow::Record:
            items.append({PrintListItem::Record, m_recordCache.recordForID(row.text), QString()});
            break;
        case FormEntryRow::SectionTitle:
            items.append({PrintListItem::Heading, nullptr, row.text});
            break;
        case FormEntryRow::Summary:
            items.append({PrintListItem::Summary, nullptr, row.text});
            break;
        }
    }
    printView->setFormEntries(items);
    printView->setIsShowingColumnView(m_showColumnTableView);
    printView->setIsPrintingList(true);
    // The rows are positions in the one list the grid shows, sections included.
    const qv::IndexSet rows = selectedRowsOfList();
    printView->setSelectedRows(rows);
    printView->setPreviousSelectedRows(rows);
    // Titles and summaries in the selection are not counted: one title and three records give 3.
    printView->setSelectedRecordCount(FormEntryRowList::recordRowsAmong(m_sortedFormEntries, rows).count());

    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    auto* accessory = new PrintAccessoryViewController;
    accessory->setDatabaseDocument(document);
    accessory->setSettings(document->documentDefaults());
    accessory->setForm(form);
    // The accessory gets a plain pointer; it stays valid after the move below because only
    // ownership passes to the panel.
    accessory->setPrintRecordsView(printView.get());
    accessory->setSelectedLayout(layout);
    accessory->setPrintInfo(info);
    accessory->setSheetWindow(window);
    if (start.isNew)
        accessory->writeOptions(*info);

    const QString title = Setup::jobTitle(layout.get(), search.get(), form.get());
    auto* panel = new QVPrintPanel(std::move(printView), accessory, info, title, window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    accessory->awakeFromNib();
    panel->refreshPreview();
    panel->open();
}

void FormEntryListViewController::pageSetup()
{
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    auto printer = std::make_shared<QPrinter>();
    QVPrintInfo::shared().applyTo(*printer);
    auto* dialog = new QPageSetupDialog(printer.get(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The lambda's copy keeps the printer alive while the dialog uses its raw pointer. Cancelling
    // leaves the shared settings untouched.
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer] { QVPrintInfo::shared().readFrom(*printer); });
    dialog->open();
}
