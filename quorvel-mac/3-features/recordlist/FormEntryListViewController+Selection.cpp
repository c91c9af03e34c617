#include "recordlist/FormEntryListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

bool isPseudoSelection(const std::shared_ptr<QVForm>& form)
{
    return form && (form->documentID() == RLN::favouritesID || form->documentID() == RLN::alertsID);
}

// Focus in the forms sidebar (an outline) or in a search field stays where it is.
bool keepsFocus(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QTreeView*>(w))
            return true;
        if (qobject_cast<QLineEdit*>(w) &&
            w->objectName().contains(QStringLiteral("search"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

void FormEntryListViewController::recordSelected(const qv::IndexSet& rows)
{
    // 1.
    m_isPasting = false;

    // 2. Focus follows the list, unless the user is in the sidebar or a search field. The
    // record shown already, selected again as the list is read afresh (a recalculation, a
    // sort), leaves the keyboard where the user is typing: in the record pane or in one of
    // the list's own cells.
    if (m_presentation && m_presentation->widget()) {
        QWidget* focus = QApplication::focusWidget();
        QWidget* shown = m_presentation->widget();
        const auto current = m_selection ? m_selection->selectedFormEntry() : nullptr;
        const bool reselected =
            current && rows.count() == 1 && recordAtRow(rows.firstIndex()) == current;
        if (focus && focus->window() == shown->window() && !keepsFocus(focus) &&
            !shown->isAncestorOf(focus) && !reselected)
            shown->setFocus(Qt::OtherFocusReason);
    }

    const auto document = databaseDocument();
    auto& center = qv::NotificationCenter::defaultCenter();
    const bool linked = m_linkedFromField || m_linkedFromFormEntry;
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    const FormEntryRows& list = (m_isHidingSections && !isPseudoSelection(original))
                                    ? m_recordsWithoutSections
                                    : m_sortedFormEntries;
    // Only records count: a grouped selection also takes in titles and summaries.
    const qv::IndexSet recordRows = FormEntryRowList::recordRowsAmong(list, rows);
    const qsizetype count = recordRows.count();
    const auto setSelectTitle = [this](qsizetype n) {
        if (m_selectRecordsButton)
            m_selectRecordsButton->setText(localized("Select (%ld)").replace(
                QStringLiteral("%ld"), QString::number(n)));
    };

    if (count == 0 && !rows.isEmpty()) {
        // Titles, summaries and rows past the end alone select nothing.
    } else if (count == 0) {
        // 3.
        if (!linked)
            postNoRecordSelected({{RLN::selectedRecordCountKey, 0}});
    } else if (count >= 2) {
        // 4.
        if (linked || m_isCopyingRecords)
            setSelectTitle(count);
        else
            postNoRecordSelected({{RLN::selectedRecordCountKey, qint64(count)}});
    } else if ((m_isSelectingRecords && m_linkedFromFormEntry && m_linkedFromField) ||
               m_isCopyingRecords) {
        // 5.1
        setSelectTitle(1);
    } else if (m_selection) {
        // 5.2
        const qsizetype row = recordRows.firstIndex();
        if (row >= 0 && row < list.size() && list[row].isRecord()) {
            const auto record = m_recordCache.recordForID(list[row].text);
            if (record) {
                const auto form = record->form();
                const auto previousForm = m_selection->selectedForm();
                const bool formChanged =
                    (isPseudoSelection(original) || m_isSearchingAllForms) && form &&
                    (!previousForm || previousForm->documentID() != form->documentID());
                if (form) {
                    m_selection->setSelectedForm(form);
                    m_selectedForm = form;
                }
                m_selection->setSelectedFormEntry(record);
                rememberTalliedValues(record);
                // The record's place among the records: the grid knows how many title and
                // summary rows stand above it, so a long list is not searched.
                qsizetype near = row;
                if (&list == &m_sortedFormEntries)
                    if (const SGTableGrid* grid = theTableGrid();
                        grid && grid->numberOfRows() == list.size())
                        near = grid->groupRows().ordinaryRowsBefore(row);
                const qsizetype position = FormEntryRowList::indexOfRecordNear(
                    m_recordsWithoutSections, record->documentID(), near);
                m_selection->setSelectedRecordNumber(
                    position < 0 ? qint64(qv::IndexSet::NotFound)
                                 : m_recordsBeforeLoaded + qint64(position));
                if (formChanged)
                    center.post(RLN::formSelectionDidChange, mainWindowControllerObject(),
                                {{RLN::updateListViewKey, false},
                                 {RLN::selectionKey, QVariant::fromValue(m_selection)}});
                center.post(RLN::formEntrySelectionDidChange, document.get());
                if (const auto pane = recordPane())
                    pane->recordSelected(m_selection);
            }
        }
    }

    // 6. The record is remembered for this form or saved search, also when nothing changed.
    if (m_defersRememberedRecord)
        m_rememberedRecordPending = true;
    else
        rememberSelectedRecord();
}

void FormEntryListViewController::rememberSelectedRecord()
{
    m_rememberedRecordPending = false;
    const QString key = selectedRecordSettingsKey();
    if (const auto defaults = documentDefaults(); defaults && !key.isEmpty()) {
        const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
        if (record)
            defaults->setObject(record->documentID(), key);
        else
            defaults->setObject(QVariant(), key);
    }
}

void FormEntryListViewController::selectSelectedRecord(qsizetype near, bool reload)
{
    // 1.
    if (m_recordsWithoutSections.isEmpty()) {
        postNoRecordSelected({});
        return;
    }
    if (!m_presentation || !m_selection)
        return;
    // 2. The selection's record, else the first record row: a title or summary row selects
    // nothing, so falling back to row 0 would leave the record pane empty.
    const auto record = m_selection->selectedFormEntry();
    // Looked for first where the list shows its selection (a record just added or moved is
    // there), not by going through a long list from its top.
    const qv::IndexSet shownRows = m_presentation->selectedRows();
    if (near < 0 && !shownRows.isEmpty())
        near = shownRows.firstIndex();
    qsizetype row =
        record ? FormEntryRowList::indexOfRecordNear(m_sortedFormEntries, record->documentID(), near)
               : -1;
    if (row < 0) {
        row = 0;
        while (row < m_sortedFormEntries.size() && !m_sortedFormEntries[row].isRecord())
            ++row;
        if (row >= m_sortedFormEntries.size())
            row = 0;
    }
    const qv::IndexSet columns = m_presentation->selectedColumns();
    const qsizetype column = columns.isEmpty() ? 0 : columns.firstIndex();
    if (reload)
        m_presentation->reloadData();
    m_presentation->clearSelection();
    m_presentation->selectRow(row, m_presentation->mode() == FormEntryListPresentation::Mode::Grid
                                       ? column
                                       : kSGNotFound);
}

void FormEntryListViewController::refreshSelectedRow()
{
    if (!theTableGrid())
        updateCalculationField();
    ensureCalculationTextsFresh();
    bool totalsKept = false;
    if (m_selection)
        if (const auto record = m_selection->selectedFormEntry()) {
            m_cachedRowHeights.remove(record->documentID());
            // An edit in the record pane may give the record another section title.
            scheduleRetitle(record->documentID(), m_presentation && !m_presentation->selectedRows().isEmpty()
                                                      ? m_presentation->selectedRows().firstIndex()
                                                      : -1);
            // The footer's totals move by the edit alone when they hold the values the
            // record had before it.
            if (m_talliedRecordID == record->documentID() &&
                m_talliedGeneration == m_footerGeneration) {
                applyToFooterTallies(m_talliedRecordValues, record->mutableValues());
                rememberTalliedValues(record);
                totalsKept = true;
            }
        }
    if (totalsKept)
        keepFooterTotalsForCurrentRows();
    else
        invalidateCalculationTexts();
    if (m_selection)
        rememberTalliedValues(m_selection->selectedFormEntry());
    if (m_presentation)
        m_presentation->redraw();
}

void FormEntryListViewController::recordValueStored(const qv::Notification& notification)
{
    const QString id = notification.userInfo.value(RLN::recordKey).toString();
    const auto selected = m_selection ? m_selection->selectedFormEntry() : nullptr;
    if (id.isEmpty() || (selected && selected->documentID() == id)) {
        refreshSelectedRow();
        return;
    }
    m_cachedRowHeights.remove(id);
    scheduleRetitle(id, -1);
    invalidateCalculationTexts();
    if (m_presentation)
        m_presentation->redraw();
}

void FormEntryListViewController::scrollRowToVisible(qsizetype row, bool animate)
{
    if (m_presentation)
        m_presentation->scrollRowToVisible(row, animate);
}

void FormEntryListViewController::doubleClickedRecord()
{
    qv::NotificationCenter::defaultCenter().post(RLN::formEntrySelectionDidDoubleClick,
                                                 databaseDocument().get());
}

void FormEntryListViewController::tableGridDidChangeRowSelection()
{
    const qv::IndexSet rows = m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
    if (!m_isDeletingRecord && !m_isRetitling && !m_isReorderingRows)
        recordSelected(rows);
    if (m_selection) {
        QList<qint64> indexes;
        for (const qsizetype index : rows.toList())
            indexes.append(qint64(index));
        m_selection->setSelectedRowIndexes(indexes);
    }
    m_previousSelectedRow = rows.isEmpty() ? qsizetype(qv::IndexSet::NotFound) : rows.firstIndex();
    m_cachedAutoCompleteValues.reset();
}

void FormEntryListViewController::tableGridDidChangeColumnSelection()
{
    m_cachedAutoCompleteValues.reset();
}
