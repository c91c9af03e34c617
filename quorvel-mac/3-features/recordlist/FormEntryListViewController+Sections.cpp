#include "recordlist/FormEntryListViewController.h"

#include "base/QVSelection.h"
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
#include <QtGui/QPainter>

#include <unicode/locid.h>

#include <algorithm>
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

bool FormEntryListViewController::retitleRecords(const QStringList& ids,
                                                 const QList<qsizetype>& rows)
{
    const auto form = ids.isEmpty() ? nullptr : sectionTitleForm();
    if (!form)
        return false;
    // Titles come and go, the records stay: the footer's totals still hold.
    ensureCalculationTextsFresh();
    const QSet<QString> changed(ids.cbegin(), ids.cend());
    const icu::Locale locale = IcuSupport::currentLocale();
    const QString pattern = QVFormQueries::titleDatePattern(locale);
    const auto sortField1 = form->sortField1();
    const auto groupField = form->groupField();
    const FormEntryRows& all = m_sortedFormEntries;
    const qsizetype n = all.size();

    // Where the changed records are now.
    qsizetype lo = n;
    qsizetype hi = -1;
    if (rows.size() == ids.size()) {
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qsizetype at = FormEntryRowList::indexOfRecordNear(all, ids[i], rows[i]);
            if (at >= 0) {
                lo = std::min(lo, at);
                hi = std::max(hi, at);
            }
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            if (all[i].isRecord() && changed.contains(all[i].text)) {
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            }
    }
    if (hi < 0)
        return false;

    // Only the rows around the changed records are laid again: from a title whose first
    // record is unchanged (so that title stays, and the rows above it stay as they are) to
    // the first unchanged record under the next title after them (from where the rows below
    // stay as they are). A long list is not walked for an edit.
    const auto firstRecordAfter = [&](qsizetype from) {
        for (qsizetype r = from + 1; r < n; ++r)
            if (all[r].isRecord())
                return r;
        return n;
    };
    qsizetype begin = lo;
    for (;;) {
        qsizetype t = begin - 1;
        while (t >= 0 && !all[t].isSectionTitle())
            --t;
        if (t < 0) {
            begin = 0;
            break;
        }
        begin = t;
        if (firstRecordAfter(t) < lo)
            break;
    }
    // The title the last record above the window was listed under.
    QString last;
    bool first = true;
    if (begin > 0) {
        qsizetype p = begin - 1;
        while (p >= 0 && !all[p].isRecord())
            --p;
        qsizetype t = p;
        while (t >= 0 && !all[t].isSectionTitle())
            --t;
        if (p >= 0 && t < 0) {
            begin = 0; // records above every title: lay the whole list again
        } else if (p >= 0) {
            last = all[t].text;
            first = false;
        }
    }
    qsizetype end = n;
    {
        qsizetype t = hi + 1;
        while (t < n && !all[t].isSectionTitle())
            ++t;
        const qsizetype r = t < n ? firstRecordAfter(t) : n;
        end = r < n ? r + 1 : n;
    }

    // Every other record keeps the title it was read under; only the changed ones (and any
    // record listed before the first title) are asked again, so no other record is loaded.
    FormEntryRows laid;
    laid.reserve(end - begin + 4);
    QString inForce;
    for (qsizetype i = begin; i < end; ++i) {
        const FormEntryRow& row = all[i];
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
        if (first || title != last) {
            // A summary closes the section above, as withGroupSummaryRows places it.
            if (m_includeGroupSummaryRows && !laid.isEmpty() && laid.last().isRecord())
                laid.append(FormEntryRow::summary({}));
            laid.append(FormEntryRow::title(title));
        }
        laid.append(row);
        last = std::move(title);
        first = false;
    }
    if (m_includeGroupSummaryRows && end == n && !laid.isEmpty() && laid.last().isRecord())
        laid.append(FormEntryRow::summary({}));

    const qsizetype before = end - begin;
    if (laid.size() == before && std::equal(laid.cbegin(), laid.cend(), all.cbegin() + begin))
        return false;
    if (laid.size() > before)
        m_sortedFormEntries.insert(begin, laid.size() - before, FormEntryRow{});
    else if (laid.size() < before)
        m_sortedFormEntries.remove(begin, before - laid.size());
    std::copy(laid.cbegin(), laid.cend(), m_sortedFormEntries.begin() + begin);
    m_sectionTitleRowNumbers.clear();
    keepFooterTotalsForCurrentRows();
    return true;
}

void FormEntryListViewController::scheduleRetitle(const QString& id, qsizetype row)
{
    if (id.isEmpty())
        return;
    if (const qsizetype at = m_pendingRetitles.indexOf(id); at >= 0) {
        m_pendingRetitleRows[at] = row;
    } else {
        m_pendingRetitles.append(id);
        m_pendingRetitleRows.append(row);
    }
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
    const QList<qsizetype> idRows = std::exchange(m_pendingRetitleRows, {});
    const qv::IndexSet rows = m_presentation ? m_presentation->selectedRows() : qv::IndexSet();
    const qv::IndexSet columns = m_presentation ? m_presentation->selectedColumns() : qv::IndexSet();
    const qsizetype oldRow = rows.isEmpty() ? -1 : rows.firstIndex();
    const QString selectedID = oldRow >= 0 && oldRow < m_sortedFormEntries.size() &&
                                       m_sortedFormEntries[oldRow].isRecord()
                                   ? m_sortedFormEntries[oldRow].text
                                   : QString();
    // One selected record stays selected, quietly: the record pane and the focus stay where
    // they are (the user may be typing in the record). A wider selection is reported afresh.
    const bool quiet = rows.count() == 1 && !selectedID.isEmpty();
    if (recordsLeaveTheirSections(ids, idRows)) {
        // A new title in place would leave the record amid records of another section: it
        // moves to where its section stands, and the shown record stays selected and in view.
        m_isRetitling = quiet;
        reloadKeepingShownRecord();
        m_isRetitling = false;
        return;
    }
    if (!retitleRecords(ids, idRows))
        return;
    m_isRetitling = quiet;
    reloadListView();
    if (quiet && m_presentation) {
        // A title row above moves the selected record down (or up): select it where it is now.
        const qsizetype row =
            FormEntryRowList::indexOfRecordNear(m_sortedFormEntries, selectedID, oldRow);
        // A list that drops its selection when it reloads shows it again too.
        if (row >= 0 && (row != oldRow || !m_presentation->selectedRows().contains(row))) {
            m_presentation->clearSelection();
            m_presentation->selectRow(row, m_presentation->mode() ==
                                                   FormEntryListPresentation::Mode::Grid
                                               ? (columns.isEmpty() ? 0 : columns.firstIndex())
                                               : kSGNotFound);
        }
    }
    m_isRetitling = false;
}

bool FormEntryListViewController::recordsLeaveTheirSections(const QStringList& ids,
                                                            const QList<qsizetype>& rows)
{
    const auto form = ids.isEmpty() ? nullptr : sectionTitleForm();
    if (!form)
        return false;
    const icu::Locale locale = IcuSupport::currentLocale();
    const QString pattern = QVFormQueries::titleDatePattern(locale);
    const FormEntryRows& all = m_sortedFormEntries;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qsizetype at =
            FormEntryRowList::indexOfRecordNear(all, ids[i], i < rows.size() ? rows[i] : -1);
        if (at < 0)
            continue;
        qsizetype t = at - 1;
        while (t >= 0 && !all[t].isSectionTitle())
            --t;
        // A record listed above every title is given its title in place.
        if (t < 0)
            continue;
        const auto record = m_recordCache.recordForID(ids[i]);
        if (!record)
            continue;
        QString title = QVFormEntryQueries::sectionTitleForSortField(
            *record, form->sortField1(), form->groupField(), pattern, locale);
        if (title.isEmpty())
            title = kHash;
        if (title != all[t].text)
            return true;
    }
    return false;
}

const FormEntryRow* FormEntryListViewController::sortedFormEntryAt(qsizetype row) const
{
    return row >= 0 && row < m_sortedFormEntries.size() ? &m_sortedFormEntries[row] : nullptr;
}

void FormEntryListViewController::paintSectionTitle(QPainter* painter, const QRect& rect,
                                                    const QPalette& palette, int inset,
                                                    const QString& title)
{
    QFont font = painter->font();
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(rect.adjusted(inset, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
}
