/*
 * Copies grid cells to the clipboard and pastes text back into the records. A paste runs in
 * stages: the text is split within limits, planned onto cells, missing rows are added, each value
 * is converted by its column's formatter and written to its record, and one database save covers
 * all of it. Once that save has succeeded, the parent record is saved, the cached footer and
 * completion values are dropped and the grid reloads. Values that could not be written are counted
 * on the way and reported in one message at the end.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVBaseModel.h"
#include "model/QVFormEntry.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "grid/SGTableGridFormatter.h"
#include "model/QVField.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryTabularText.h"
#include "recordlist/GridClipboard.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

void TableFieldViewController::copyCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns,
                                                  const qv::IndexSet& rows)
{
    GridClipboard::copyCells(
        columns, rows,
        [&](qsizetype column) {
            return FormEntryListViewController::cellClassName(cellForColumn(grid, column).get());
        },
        [&](qsizetype column, qsizetype row) { return objectValueForColumn(grid, column, row); });
}

void TableFieldViewController::pasteCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns,
                                                   const qv::IndexSet& rows)
{
    if (columns.isEmpty() || rows.isEmpty() || m_fields.isEmpty())
        return;
    const QString text = GridClipboard::pastedText();
    if (text.isEmpty())
        return;

    // Pasted text is untrusted: no more is split than the paste can take.
    const bool singleCell = columns.count() == 1 && rows.count() == 1;
    // A single selected cell acts as a starting point, so the text's own shape decides the extent,
    // up to one field per grid column. A larger selection bounds the paste itself: with 3 columns
    // and 2 rows selected, at most 2 lines of 3 fields are read.
    FormEntryTabularText::ReadLimits limits;
    // The one line beyond the maximum is read only so that `truncated` can tell a text that is too
    // long from one that fits exactly; it is cut off again before planning.
    limits.maximumLines = singleCell ? FormEntryListViewController::kMaximumPastedLines + 1 : rows.count();
    limits.maximumFields = singleCell ? m_fields.size() : columns.count();
    auto parsed = FormEntryTabularText::read(text, limits);
    if (!parsed || parsed->isEmpty())
        return;
    const bool truncated = singleCell && parsed->size() > FormEntryListViewController::kMaximumPastedLines;
    if (truncated)
        parsed->resize(FormEntryListViewController::kMaximumPastedLines);

    // Indexed by grid column, like `formatters`. A column that takes no pasted text gets no
    // formatter, and the plan is told so through `takes`.
    QList<bool> takes(m_fields.size(), false);
    QList<std::shared_ptr<SGTableGridFormatter>> formatters(m_fields.size());
    for (qsizetype c = 0; c < m_fields.size(); ++c) {
        takes[c] = m_fields[c] && FormEntryListViewController::takesPastedText(*m_fields[c]);
        if (takes[c])
            formatters[c] = formatterForColumn(grid, c);
    }
    const TableFieldViewLogic::PastePlan plan =
        TableFieldViewLogic::pastePlan(*parsed, columns, rows, m_records.size(), takes);
    // The rows must exist before the loop below, which looks up each target record by its row
    // number.
    if (plan.rowsToAdd > 0 && !addRows(grid, plan.rowsToAdd))
        return;

    qsizetype rejected = 0;
    for (const auto& cell : plan.cells) {
        const QString& field = (*parsed)[cell.line][cell.field];
        QVariant value = field;
        // A column without a formatter gets the pasted text as it is.
        if (const auto& formatter = formatters[cell.column]) {
            QVariant read;
            if (!formatter->getObjectValue(&read, field, nullptr)) {
                ++rejected;
                continue;
            }
            value = read;
        }
        // Written directly, not through the grid: pasted cells are not undone one by one.
        m_isPasting = true;
        const bool written = recordAtRow(cell.row) && columnField(cell.column) &&
                             saveValueWithObject(value, columnField(cell.column), recordAtRow(cell.row));
        // Cleared after each cell, so the flag covers nothing but the write itself.
        m_isPasting = false;
        // A refused write counts as rejected only when the row has a record; a cell whose row has
        // none is passed over without being counted.
        if (written)
            recordAtRow(cell.row)->setSectionTitle({});
        else if (recordAtRow(cell.row))
            ++rejected;
    }
    // One save for every row of the paste; the parent's values over the rows go with it.
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    QVError error;
    if (database && !QVBaseModel::saveAllModelsInDatabase(database, &error)) {
        // Memory keeps nothing the store refused: the rows are read again.
        for (const auto& record : m_records)
            record->discardChanges();
        refreshRecords();
        reportFailure(qv::localized("The pasted values could not be saved."), error);
        // Leaves before the parent record is saved and before the message about rejected cells,
        // since none of the paste was kept.
        return;
    }
    parentFieldChanged();
    saveReportingFailure(m_record);
    // Both caches are dropped before the grid reloads, so that footer texts and completions are
    // worked out again from the pasted values.
    m_footerTextCache.clear();
    m_cachedAutoCompleteValuesForField.reset();
    reloadGrid();
    postNumberValueChanged(true);

    if (rejected > 0 || truncated) {
        AlertRequest request;
        request.style = AlertRequest::Informational;
        // When both happened, the title speaks of the truncation and the text below it explains
        // both.
        request.messageText = truncated ? qv::localized("Only part of the text was pasted.")
                                        : qv::localized("Some cells were not pasted.");
        QStringList parts;
        if (truncated)
            parts.append(qv::localized("A paste takes at most %1 lines; the lines after them were left out.")
                             .arg(FormEntryListViewController::kMaximumPastedLines));
        if (rejected > 0)
            parts.append(rejected == 1 ? qv::localized("1 value could not be read for its field; that cell "
                                                       "keeps its value.")
                                       : qv::localized("%1 values could not be read for their fields; those "
                                                       "cells keep their values.")
                                             .arg(rejected));
        request.informativeText = parts.join(u' ');
        request.sheetParent = windowForAlerts();
        AlertPresenter::shared()->present(request, {});
    }
}
