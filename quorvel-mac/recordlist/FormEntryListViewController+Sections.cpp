#include "recordlist/FormEntryListViewController.h"

#include "app/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "utilities/IcuSupport.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QSet>

#include <unicode/locid.h>

#include <utility>

namespace {

const QString kHash = QStringLiteral("#");

} // namespace

std::shared_ptr<QVForm> FormEntryListViewController::sectionTitleForm() const
{
    // The lists read with titles: a form's or a saved search's own records, sections shown.
    if (m_isHidingSections || m_isSearchingAllForms || m_isFavourites || m_isAlerts ||
        m_isSelectingRecords || (m_linkedFromField && m_linkedFromFormEntry))
        return nullptr;
    if (m_presentation && m_presentation->mode() == FormEntryListPresentation::Mode::Photo)
        return nullptr;
    std::shared_ptr<QVForm> form = m_selectedForm;
    if (const auto search = m_selection ? m_selection->selectedSearch() : nullptr)
        form = search->form();
    if (!form)
        return nullptr;
    const auto keys = QVRecordKeys::keyFields(*form);
    if (QVRecordKeys::keyPosition(keys, form->groupField()) < 0 &&
        QVRecordKeys::keyPosition(keys, form->sortField1()) < 0)
        return nullptr;
    return form;
}

bool FormEntryListViewController::retitleRecords(const QStringList& ids)
{
    const auto form = ids.isEmpty() ? nullptr : sectionTitleForm();
    if (!form)
        return false;
    const QSet<QString> changed(ids.cbegin(), ids.cend());
    const icu::Locale locale = IcuSupport::currentLocale();
    const QString pattern = QVFormQueries::titleDatePattern(locale);
    const auto sortField1 = form->sortField1();
    const auto groupField = form->groupField();

    // Every other record keeps the title it was read under; only the changed ones (and any
    // record listed before the first title) are asked again, so no other record is loaded.
    FormEntryRows rows;
    rows.reserve(m_sortedFormEntries.size() + 2);
    QString inForce;
    QString last;
    bool first = true;
    for (const FormEntryRow& row : std::as_const(m_sortedFormEntries)) {
        if (row.isSectionTitle()) {
            inForce = row.text;
            continue;
        }
        if (!row.isRecord())
            continue; // group summaries are laid again below
        QString title = inForce;
        if (title.isEmpty() || changed.contains(row.text)) {
            if (const auto record = m_recordCache.recordForID(row.text))
                title = QVFormEntryQueries::sectionTitleForSortField(*record, sortField1,
                                                                     groupField, pattern, locale);
            if (title.isEmpty())
                title = kHash;
        }
        if (first || title != last)
            rows.append(FormEntryRow::title(title));
        rows.append(row);
        last = std::move(title);
        first = false;
    }
    if (m_includeGroupSummaryRows)
        rows = withGroupSummaryRows(rows);
    if (rows == m_sortedFormEntries)
        return false;
    m_sortedFormEntries = std::move(rows);
    m_sectionTitleRowNumbers.clear();
    return true;
}

void FormEntryListViewController::scheduleRetitle(const QString& id)
{
    if (id.isEmpty())
        return;
    if (!m_pendingRetitles.contains(id))
        m_pendingRetitles.append(id);
    if (m_retitleQueued)
        return;
    m_retitleQueued = true;
    // After the edit that changed the value has finished with its row.
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    qv::DispatchQueue::main().async([weak] {
        if (const auto list = weak.lock())
            list->retitlePendingRecords();
    });
}

void FormEntryListViewController::retitlePendingRecords()
{
    m_retitleQueued = false;
    // Rows must not move under a cell being edited: the edit's own store asks again.
    if (const SGTableGrid* grid = theTableGrid())
        for (const SGTableGridContentView* cells : {grid->contentView(), grid->frozenContentView()})
            if (cells && cells->isEditingText())
                return;
    const QStringList ids = std::exchange(m_pendingRetitles, {});
    const qv::IndexSet rows = m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
    const qv::IndexSet columns = m_presentation ? m_presentation->selectedColumns() : qv::IndexSet();
    const qsizetype oldRow = rows.isEmpty() ? -1 : rows.firstIndex();
    const QString selectedID = oldRow >= 0 && oldRow < m_sortedFormEntries.size() &&
                                       m_sortedFormEntries[oldRow].isRecord()
                                   ? m_sortedFormEntries[oldRow].text
                                   : QString();
    if (!retitleRecords(ids))
        return;
    // One selected record stays selected, quietly: the record pane and the focus stay where
    // they are (the user may be typing in the record). A wider selection is reported afresh.
    const bool quiet = rows.count() == 1 && !selectedID.isEmpty();
    m_isRetitling = quiet;
    reloadListView();
    if (quiet && m_presentation) {
        // A title row above moves the selected record down (or up): select it where it is now.
        const qsizetype row = FormEntryRowList::indexOfRecord(m_sortedFormEntries, selectedID);
        if (row >= 0 && row != oldRow) {
            m_presentation->clearSelection();
            m_presentation->selectRow(row, m_presentation->mode() ==
                                                   FormEntryListPresentation::Mode::Grid
                                               ? (columns.isEmpty() ? 0 : columns.firstIndex())
                                               : kSGNotFound);
        }
    }
    m_isRetitling = false;
}
