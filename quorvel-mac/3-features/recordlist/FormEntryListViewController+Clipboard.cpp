/*
 * Copies the selected grid cells to the clipboard and pastes clipboard text back into records. A
 * paste reads the text into lines of fields, picks a target record for each line, then writes
 * value by value through setObjectValue and saves once at the end. Targets are kept as record IDs,
 * not row numbers, because adding records in the middle of a paste can move rows. m_isPasting is
 * set while values are written, and m_pasteRejectedCount gathers the values that the column
 * formatters refuse for the closing alert.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "grid/SGButtonCell.h"
#include "grid/SGImageCell.h"
#include "grid/SGLevelIndicatorCell.h"
#include "grid/SGPopupButtonCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridCell.h"
#include "grid/SGTableGridFormatter.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordlist/FormEntryTabularText.h"
#include "recordlist/GridClipboard.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QSet>
#include <QtGui/QImage>

using qv::localized;

QString FormEntryListViewController::cellClassName(const SGTableGridCell* cell)
{
    // The first matching cast wins, so a class has to be tested before any class it derives from.
    // A null cell fails every cast and ends up with the plain cell name.
    if (dynamic_cast<const SGPopupButtonCell*>(cell))
        return QStringLiteral("SGPopupButtonCell");
    if (dynamic_cast<const SGButtonCell*>(cell))
        return QStringLiteral("SGButtonCell");
    if (dynamic_cast<const SGImageCell*>(cell))
        return QStringLiteral("SGImageCell");
    if (dynamic_cast<const SGLevelIndicatorCell*>(cell))
        return QStringLiteral("SGLevelIndicatorCell");
    return QStringLiteral("SGTableGridCell");
}

// Decides by field type whether a column accepts pasted text. A type not named here is refused, so
// a new field type takes no paste until it is added. An auto-increment number is refused as well.
bool FormEntryListViewController::takesPastedText(const QVField& field)
{
    const QString type = field.fieldType();
    if (type == u"number")
        return !field.autoIncrement();
    return type == u"text" || type == u"note" || type == u"email" || type == u"web_site" ||
           type == u"rating" || type == u"date" || type == u"date_time" ||
           type == u"check_mark" || type == u"time" || type == u"phone";
}

void FormEntryListViewController::copyCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns,
                                                     const qv::IndexSet& rows)
{
    // The class name is asked for by column alone, the value by column and row, so one cell class
    // stands for a whole column.
    GridClipboard::copyCells(
        columns, rows, [&](qsizetype column) { return cellClassName(cellForColumn(grid, column).get()); },
        [&](qsizetype column, qsizetype row) { return objectValueForColumn(grid, column, row); });
}

void FormEntryListViewController::pasteCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns,
                                                      const qv::IndexSet& rows)
{
    if (columns.isEmpty() || rows.isEmpty())
        return;
    // Cleared on every way out.
    struct PastingScope
    {
        FormEntryListViewController& list;
        explicit PastingScope(FormEntryListViewController& l) : list(l)
        {
            // The count restarts with each paste and is left standing afterwards; only the flag is
            // taken back by the destructor.
            list.m_isPasting = true;
            list.m_pasteRejectedCount = 0;
        }
        ~PastingScope() { list.m_isPasting = false; }
    } scope(*this);

    // One selected cell is a starting point, a larger selection is a boundary. Text of 3 lines
    // with 2 fields fills 3 records and 2 columns from a single cell, but only 2 lines of it go
    // into a selection of 2 rows.
    const bool singleCell = columns.count() == 1 && rows.count() == 1;
    const QString text = GridClipboard::pastedText();
    if (text.isEmpty())
        return;

    // A block paste reads no more than the selection takes; a single cell at most the
    // largest paste, one line more to tell that some were left.
    FormEntryTabularText::ReadLimits limits;
    limits.maximumLines = singleCell ? kMaximumPastedLines + 1 : rows.count();
    // At least one field is asked for, even when the list has no columns.
    limits.maximumFields = singleCell ? std::max<qsizetype>(m_fieldsWithoutSections.size(), 1)
                                      : columns.count();
    auto parsed = FormEntryTabularText::read(text, limits);
    if (!parsed || parsed->isEmpty())
        return;
    bool truncated = false;
    // Only a single-cell paste reports lines left out. A block selection set its own size, so text
    // beyond it is dropped without a message.
    if (singleCell && parsed->size() > kMaximumPastedLines) {
        parsed->resize(kMaximumPastedLines);
        truncated = true;
    }
    const QList<QStringList>& lines = *parsed;

    const qsizetype firstColumn = columns.firstIndex();
    const qsizetype firstRow = rows.firstIndex();
    // For a single cell the first line sets the width of the whole paste: if it has 2 fields and a
    // later line has 4, the last 2 of that line are ignored.
    const qsizetype columnLimit = singleCell ? lines.first().size() : columns.count();

    // The rows the lines go to, by record: headings and summary rows take nothing.
    QStringList targets;
    if (singleCell) {
        for (qsizetype r = firstRow; r < m_sortedFormEntries.size() && targets.size() < lines.size(); ++r)
            if (m_sortedFormEntries[r].isRecord())
                targets.append(m_sortedFormEntries[r].text);
        // Lines that found no record below the starting cell need new ones. With 5 lines and 2
        // records left in the list, missing is 3.
        const qsizetype missing = lines.size() - targets.size();
        if (missing > 0) {
            // addRows only tells whether it worked, so the new records are found by comparing the
            // IDs listed before and after it. If it fails, the surplus lines are dropped by
            // lineCount below.
            QSet<QString> before;
            for (const FormEntryRow& row : m_recordsWithoutSections)
                before.insert(row.text);
            // The new records are saved by the add itself; the paste continues after it.
            m_isPasting = false;
            const bool added = addRows(grid, missing);
            m_isPasting = true;
            if (added)
                for (const FormEntryRow& row : m_recordsWithoutSections)
                    if (!before.contains(row.text))
                        targets.append(row.text);
        }
    } else {
        for (const qsizetype r : rows.toList())
            if (r < m_sortedFormEntries.size() && m_sortedFormEntries[r].isRecord())
                targets.append(m_sortedFormEntries[r].text);
    }

    const qsizetype columnCount = m_fieldsWithoutSections.size();
    // Type checks and formatters are worked out once per column, not again for each pasted cell.
    QList<std::shared_ptr<SGTableGridFormatter>> formatters(columnCount);
    QList<bool> takes(columnCount, false);
    for (qsizetype c = 0; c < columnCount; ++c) {
        const auto field = columnField(c);
        takes[c] = field && takesPastedText(*field);
        if (takes[c])
            formatters[c] = formatterForColumn(grid, c);
    }

    const qsizetype lineCount = std::min<qsizetype>(lines.size(), targets.size());
    for (qsizetype l = 0; l < lineCount; ++l) {
        // The ID is turned into a row just before writing, so the row is right even if the order
        // has changed. A record no longer in the list is skipped.
        const qsizetype row = FormEntryRowList::indexOfRecord(m_sortedFormEntries, targets[l]);
        if (row < 0)
            continue;
        const QStringList& fields = lines[l];
        for (qsizetype i = 0; i < fields.size() && i < columnLimit; ++i) {
            const qsizetype column = firstColumn + i;
            if (column >= columnCount)
                break;
            // A refused column still uses up its piece of the line, which keeps the later fields
            // under their own columns.
            if (!takes[column])
                continue;
            QVariant value = fields[i];
            if (const auto& formatter = formatters[column]) {
                QVariant read;
                // Text the formatter cannot read is counted and the cell left as it is. Without a
                // formatter the raw text is passed on.
                if (!formatter->getObjectValue(&read, fields[i], nullptr)) {
                    ++m_pasteRejectedCount;
                    continue;
                }
                value = read;
            }
            setObjectValue(grid, value, column, row);
        }
    }

    // One save for every change of the paste.
    const auto document = databaseDocument();
    const auto database = document ? document->currentDatabase() : nullptr;
    QVError error;
    // A failed save is reported, but the refresh and the alert below still follow.
    if (database && !QVBaseModel::saveAllModelsInDatabase(database, &error))
        reportSaveFailure(error);
    invalidateCalculationTexts();
    if (m_presentation)
        m_presentation->redraw();

    if (m_pasteRejectedCount > 0 || truncated) {
        AlertRequest request;
        request.style = AlertRequest::Informational;
        if (truncated) {
            request.messageText = localized("Only part of the text was pasted.");
            request.informativeText =
                localized("A paste takes at most %1 lines; the lines after them were left out.")
                    .arg(kMaximumPastedLines);
        } else {
            request.messageText = localized("Some cells were not pasted.");
        }
        // Both notices can apply to one paste; the count of refused values is then added after the
        // sentence on left-out lines.
        if (m_pasteRejectedCount > 0)
            request.informativeText =
                (request.informativeText.isEmpty() ? QString() : request.informativeText + u' ') +
                (m_pasteRejectedCount == 1
                     ? localized("1 value could not be read for its field; that cell keeps its value.")
                     : localized("%1 values could not be read for their fields; those cells keep "
                                 "their values.")
                           .arg(m_pasteRejectedCount));
        request.sheetParent = isViewLoaded() ? view()->window() : nullptr;
        AlertPresenter::shared()->present(request, {});
    }
}
