/*
 * Works out what the record list shows and stores for each column: footer and group calculations,
 * sorting, hiding, widths, frozen columns and the visibility of the footer row. Footer figures go
 * from record values into one tally per field, from there to a result and then to a cached text,
 * while group summaries are calculated from the records under their heading. Methods that read
 * these caches call ensureCalculationTextsFresh first, and code that changes values has to call
 * invalidateCalculationTexts or bring the tallies up to date itself. Sort order, column widths and
 * chosen calculations are saved in the models, frozen columns and footer visibility in the
 * document's defaults.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGGroupSummaryCell.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/ListGrid.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Query.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QWidget>

#include <cmath>

namespace RLN = RecordListNotifications;
using qv::localized;

namespace {

const QString kColumns = QStringLiteral("columns");
const QString kTitle = QStringLiteral("title");
const QString kCalcType = QStringLiteral("calcType");

// Field types that can show a calculation. Columns of other types get the plain text cell in the
// footer and no value in group summaries.
bool isSummaryType(const QString& type)
{
    return type == u"rating" || type == u"check_mark" || type == u"number" || type == u"calc" ||
           type == u"script" || type == u"text";
}

// Grouping separators and currency spacing of some locales are no-break spaces; the footer
// text and the menu titles are compared, so both use plain spaces.
QString unifiedSpaces(QString text)
{
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QChar(0x202F), QLatin1Char(' '));
    return text;
}

// Used for both footer and group summary cells, so the two line up. Types not named here are
// aligned right.
Qt::Alignment alignmentForType(const QString& type)
{
    if (type == u"check_mark")
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (type == u"rating" || type == u"text")
        return Qt::AlignLeft | Qt::AlignVCenter;
    return Qt::AlignRight | Qt::AlignVCenter;
}

// The calculations offered in the footer menu, in menu order. A type without any gives an empty
// list, which leaves only the blank entry in the menu.
QStringList footerCalcTypes(const QVField& field)
{
    const QString type = field.fieldType();
    if (type == u"number" || type == u"rating")
        return {QStringLiteral("total"), QStringLiteral("avg"), QStringLiteral("min"),
                QStringLiteral("max"), QStringLiteral("count")};
    if (type == u"calc" || type == u"script") {
        // Only formulas with return type 0 offer the average, smallest and largest value; others
        // are limited to total and count.
        if (field.formulaReturnType() == 0)
            return {QStringLiteral("total"), QStringLiteral("avg"), QStringLiteral("min"),
                    QStringLiteral("max"), QStringLiteral("count")};
        return {QStringLiteral("total"), QStringLiteral("count")};
    }
    if (type == u"check_mark")
        return {QStringLiteral("total")};
    if (type == u"text")
        return {QStringLiteral("count")};
    return {};
}

} // namespace

// --- Summary rows ---

FormEntryRows FormEntryListViewController::withGroupSummaryRows(const FormEntryRows& rows)
{
    FormEntryRows out;
    // Leaves room for one summary per four rows plus one, for example 126 places for 100 rows.
    // More groups than that only cost a reallocation.
    out.reserve(rows.size() + rows.size() / 4 + 1);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FormEntryRow& row = rows[i];
        // Old summary rows are dropped and made afresh, so a list that already has them can be
        // passed in again without doubling them.
        if (row.kind == FormEntryRow::Summary)
            continue;
        // A heading closes the group before it. Heading, A, B, heading, C becomes heading, A, B,
        // summary, heading, C, summary. Two headings in a row get no summary between them, as the
        // first has no records.
        if (row.isSectionTitle() && !out.isEmpty() && out.last().kind != FormEntryRow::Summary &&
            !out.last().isSectionTitle())
            out.append(FormEntryRow::summary({}));
        out.append(row);
    }
    // The last group has no heading after it to close it. A list that ends in a heading gets
    // nothing here.
    if (!out.isEmpty() && out.last().isRecord())
        out.append(FormEntryRow::summary({}));
    return out;
}

void FormEntryListViewController::ensureCalculationTextsFresh()
{
    // A rebuild assigns new lists (new buffers); adding or removing rows changes the count.
    const std::array<const void*, 3> key{m_sortedFormEntries.constData(),
                                         m_recordsWithoutSections.constData(),
                                         m_fieldsWithoutSections.constData()};
    // The key holds buffer addresses, not contents. Editing a value inside a record changes
    // neither the addresses nor the count, so this check does not notice it.
    if (key != m_calculationTextsKey || m_calculationTextsRows != m_sortedFormEntries.size()) {
        invalidateCalculationTexts();
        m_calculationTextsKey = key;
        m_calculationTextsRows = m_sortedFormEntries.size();
    }
}

void FormEntryListViewController::invalidateCalculationTexts()
{
    m_footerRecordsCache.reset();
    m_footerTallies.clear();
    // The generation marks every reset. rememberTalliedValues stores it with its snapshot, so a
    // snapshot taken before a reset can be told from a current one.
    ++m_footerGeneration;
    m_footerTextCache.clear();
    m_footerEntriesCache.clear();
    m_summaryTextCache.clear();
}

// Drops the texts but keeps the tallies, for use when the tallies already reflect the changed
// rows. Calling it without that leaves old totals in the footer.
void FormEntryListViewController::keepFooterTotalsForCurrentRows()
{
    // The records behind the footer changed: a list of models read before no longer holds.
    m_footerRecordsCache.reset();
    m_footerTextCache.clear();
    m_footerEntriesCache.clear();
    m_summaryTextCache.clear();
    // Taking over the current lists as the key keeps the next ensureCalculationTextsFresh from
    // seeing a change and throwing the tallies away.
    m_calculationTextsKey = {m_sortedFormEntries.constData(), m_recordsWithoutSections.constData(),
                             m_fieldsWithoutSections.constData()};
    m_calculationTextsRows = m_sortedFormEntries.size();
}

// Moves the kept tallies from a record's old values to its new ones without a recount; both maps
// are keyed by field ID. A key missing from a map gives an invalid value, so an empty before map
// stands for a record added and an empty after map for one removed.
void FormEntryListViewController::applyToFooterTallies(const QVariantMap& before,
                                                       const QVariantMap& after)
{
    for (auto it = m_footerTallies.begin(); it != m_footerTallies.end(); ++it) {
        const QVariant was = before.value(it.key());
        const QVariant now = after.value(it.key());
        // QVariant finds an int 1 and a double 1.0 equal, so the type is compared too.
        if (was != now || was.typeId() != now.typeId())
            it->replace(was, now);
    }
}

// Keeps the values a record had when it was last counted, as a before state for a later change. A
// null record clears the snapshot.
void FormEntryListViewController::rememberTalliedValues(const std::shared_ptr<QVFormEntry>& record)
{
    m_talliedRecordID = record ? record->documentID() : QString();
    m_talliedRecordValues = record ? record->mutableValues() : QVariantMap();
    m_talliedGeneration = m_footerGeneration;
}

// True only when nothing narrows the list: no favourites, alerts, search, date filter, record
// selection or link from another record. footerTally relies on this, because the form's query
// covers all its records and would count too many for a narrowed list.
bool FormEntryListViewController::listsWholeForm() const
{
    return m_selectedForm && !m_isFavourites && !m_isAlerts && !m_isSearchingAllForms &&
           !m_isSelectingRecords && !m_isFilteringByDate && !m_searchPredicate &&
           m_currentSearchTerm.isEmpty() && !(m_linkedFromField && m_linkedFromFormEntry) &&
           !(m_selection && m_selection->selectedSearch()) &&
           !(m_selection && m_selection->selectedForm() &&
             m_selection->selectedForm() != m_selectedForm);
}

// Returns the field's tally, counting the records only if none is kept. The reference points into
// m_footerTallies, so use it before the tallies are next added to, removed or cleared.
const QVAggregateTally& FormEntryListViewController::footerTally(const std::shared_ptr<QVField>& field)
{
    ensureCalculationTextsFresh();
    const QString id = field->documentID();
    if (const auto kept = m_footerTallies.constFind(id); kept != m_footerTallies.constEnd())
        return *kept;
    QVAggregateTally tally = QVAggregateTally::forField(*field);
    // Stays false when the query cannot be made or run; the records are then counted one by one
    // below.
    bool counted = false;
    // The records view carries every aggregate field's value in its rows: the whole form is
    // totalled from them without opening a record.
    if (listsWholeForm() && m_selectedForm->fieldsWithAggregateCalculation().contains(field)) {
        if (auto query = m_selectedForm->recordsQuery()) {
            query->setMapOnly(true);
            if (const auto rows = query->run()) {
                for (const docstore::QueryRow& row : *rows)
                    tally.add(row.value.toMap().value(id));
                counted = true;
            }
        }
    }
    // A linked list counts the records from footerRecords, which applies the link and the search
    // term and shares its result between columns.
    if (!counted && m_linkedFromFormEntry && m_linkedFromField) {
        for (const auto& record : footerRecords())
            if (record)
                tally.add(record->mutableValues().value(id));
    } else if (!counted) {
        // Through the bounded cache: a long list's models are not all held at once.
        for (const FormEntryRow& row : std::as_const(m_recordsWithoutSections))
            if (const auto record = m_recordCache.recordForID(row.text))
                tally.add(record->mutableValues().value(id));
    }
    return *m_footerTallies.insert(id, tally);
}

std::optional<double> FormEntryListViewController::footerResult(const std::shared_ptr<QVField>& field,
                                                                const QString& calcType)
{
    // A tally can lose its smallest or largest value when that value is replaced. With 2, 5 and 9
    // counted, taking out the 9 leaves the next largest unknown until a recount.
    std::optional<double> result = footerTally(field).result(calcType);
    // The recount happens once, and only for a calculation type that is known. If the fresh tally
    // has no result either, none is returned.
    if (!result && !QVAggregateResult::normalizedCalculationType(calcType).isEmpty()) {
        // The smallest or largest value went: count this field afresh.
        m_footerTallies.remove(field->documentID());
        result = footerTally(field).result(calcType);
    }
    return result;
}

// --- Sorting ---

namespace {

// A selected search carries its own sort order, so sorting within a search leaves the form's order
// alone.
std::shared_ptr<docstore::Model> sortOwner(const std::shared_ptr<QVSelection>& selection,
                                           const std::shared_ptr<QVForm>& form)
{
    if (selection)
        if (const auto search = selection->selectedSearch())
            return search;
    return form;
}

} // namespace

SGSortDirection FormEntryListViewController::sortDirectionForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    if (!field || !m_selectedForm)
        return SGSortDirection::Undetermined;
    if (!m_selectedForm->sortableFields().contains(field))
        return SGSortDirection::Undetermined;
    const auto owner = sortOwner(m_selection, m_selectedForm);
    if (!owner)
        return SGSortDirection::Undetermined;
    // Up to three sort fields are stored, and the first slot holding this field decides. Any
    // stored direction other than asc counts as descending.
    for (int slot = 1; slot <= 3; ++slot) {
        const auto sortField = std::dynamic_pointer_cast<QVField>(
            owner->toOne(QStringLiteral("sortField%1").arg(slot)));
        if (sortField && sortField->documentID() == field->documentID())
            return owner->valueForKey(QStringLiteral("sortField%1Direction").arg(slot)).toString() ==
                           u"asc"
                       ? SGSortDirection::Ascending
                       : SGSortDirection::Descending;
    }
    return SGSortDirection::Undetermined;
}

// The point is in window coordinates, 35 left of the column's right edge and 23 below its top. A
// column at x 100 with a width of 150 gives x 215 in the grid before mapping.
QPoint FormEntryListViewController::columnMenuLocation(qsizetype column) const
{
    auto* grid = theTableGrid();
    if (!grid)
        return {};
    const QRectF rect = grid->rectOfColumn(column);
    const QPointF local(rect.x() + rect.width() - 35, rect.y() + 23);
    QWidget* window = grid->window();
    return grid->mapTo(window, local.toPoint());
}

QMenu* FormEntryListViewController::columnMenuForColumn(qsizetype column)
{
    const auto field = columnField(column);
    auto* menu = new QMenu(theTableGrid());
    menu->setObjectName(QStringLiteral("columnMenu"));
    // The actions hold the list weakly: a menu still open after the list is gone does nothing, and
    // the menu does not keep the list alive.
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    const QVariant fieldValue = QVariant::fromValue<docstore::ModelPtr>(field);
    const auto sortItem = [&](const QString& title, const QString& direction) {
        QAction* action = menu->addAction(ListGrid::capitalisedWords(title));
        // The same map goes into the action's data and to sortRecords, which reads the keys field
        // and direction from it.
        const QVariantMap item{{QStringLiteral("field"), fieldValue},
                               {QStringLiteral("direction"), direction}};
        action->setData(item);
        QObject::connect(action, &QAction::triggered, menu, [weak, item] {
            if (const auto list = weak.lock())
                list->sortRecords(item);
        });
    };
    sortItem(localized("Sort ascending"), QStringLiteral("asc"));
    sortItem(localized("Sort descending"), QStringLiteral("desc"));
    menu->addSeparator();
    QAction* hide = menu->addAction(localized("Hide Field"));
    hide->setData(fieldValue);
    QObject::connect(hide, &QAction::triggered, menu, [weak, field] {
        if (const auto list = weak.lock())
            list->hideField(field);
    });
    QAction* select = menu->addAction(localized("Select Fields..."));
    select->setData(fieldValue);
    // Below the grid's column header.
    QObject::connect(select, &QAction::triggered, menu, [weak] {
        if (const auto list = weak.lock())
            list->showFieldsPopoverFromButton(nullptr);
    });
    return menu;
}

// Opens the column's menu and sorts nothing itself; the sorting starts when one of the menu's
// actions is chosen.
void FormEntryListViewController::didSortColumn(SGTableGrid*, qsizetype column)
{
    auto* grid = theTableGrid();
    if (!grid || !columnField(column))
        return;
    // Ends any cell editing first.
    grid->setFocus(Qt::OtherFocusReason);
    QMenu* menu = columnMenuForColumn(column);
    // The grid is the menu's parent, so without this each opened menu would live on until the grid
    // is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(grid->window()->mapToGlobal(columnMenuLocation(column)));
}

void FormEntryListViewController::sortRecords(const QVariantMap& item)
{
    const auto field =
        std::dynamic_pointer_cast<QVField>(item.value(QStringLiteral("field")).value<docstore::ModelPtr>());
    if (!field)
        return;
    // Only the first sort slot is replaced; the second and third keep their fields. The list is
    // reloaded below even when the field cannot be sorted by.
    if (m_selectedForm && m_selectedForm->sortableFields().contains(field)) {
        if (const auto owner = sortOwner(m_selection, m_selectedForm)) {
            owner->setValueForKey(QStringLiteral("sortField1Direction"),
                                  item.value(QStringLiteral("direction")).toString());
            owner->setToOne(QStringLiteral("sortField1"), field);
            saveAfterChange(owner);
        }
    }
    reloadKeepingShownRecord();
}

void FormEntryListViewController::hideField(const std::shared_ptr<QVField>& field)
{
    if (!field)
        return;
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    // Visibility is stored per list: under the search's ID when a search is selected, otherwise
    // under the form's own columns.
    const QString listName = search ? search->documentID() : kColumns;
    QVariantMap info = field->viewSettingsInfo();
    // The present entry is read first and only its show key changed, so the other settings of this
    // list and those of other lists survive.
    QVariantMap entry = field->listSettings(listName);
    entry.insert(QStringLiteral("show"), false);
    info.insert(listName, entry);
    field->setViewSettingsInfo(info);
    QVError error;
    if (!field->save(&error)) {
        reportSaveFailure(error);
        // The notification is posted only after a successful save, so nobody is told of a change
        // that was not stored.
        return;
    }
    qv::NotificationCenter::defaultCenter().post(RLN::customizedForm, databaseDocument().get());
}

void FormEntryListViewController::saveAfterChange(const std::shared_ptr<docstore::Model>& model)
{
    QVError error;
    if (model && !model->save(&error))
        reportSaveFailure(error);
}

// --- Group summaries ---

std::shared_ptr<SGTableGridCell> FormEntryListViewController::groupSummaryCellForColumn(SGTableGrid*,
                                                                                        qsizetype,
                                                                                        qsizetype)
{
    // One cell object serves all summary rows and columns; updateGroupSummaryCell has to set it up
    // again for each place it is drawn.
    return m_groupSummaryCell;
}

void FormEntryListViewController::updateGroupSummaryCell(SGTableGrid*, SGTableGridCell* cell,
                                                         qsizetype column, qsizetype row)
{
    const auto field = columnField(column);
    if (!cell || !field)
        return;
    const QString type = field->fieldType();
    cell->setAlignment(alignmentForType(type));
    // These columns have no summary value, so the font and colour left on the shared cell do not
    // matter.
    if (!isSummaryType(type))
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(effectiveFontSize());
    font.setBold(true);
    cell->setFont(font);
    // The colour is set even when it is invalid, so red from a negative column does not stay on
    // the shared cell.
    cell->setTextColour(summaryTextColour(column, row));
}

QColor FormEntryListViewController::summaryTextColour(qsizetype column, qsizetype row)
{
    const auto field = columnField(column);
    if (!field || !isSummaryType(field->fieldType()) ||
        !field->valueForKey(QStringLiteral("highlightNegativeNumbers")).toBool())
        return {};
    const auto text = valueForGroupSummaryColumn(nullptr, column, row);
    if (!text)
        return {};
    // The number is read back from the displayed text with the field's own formatter. Text that
    // cannot be read gets no colour, and neither does zero.
    const auto number = field->fieldNumberFormatter().numberFromString(*text);
    return number && *number < 0 ? QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f) : QColor();
}

// Turns the cached text into the grid's value; an invalid value stands for no summary.
QVariant FormEntryListViewController::groupSummaryValueForColumn(SGTableGrid* grid, qsizetype column,
                                                                 qsizetype row)
{
    const auto field = columnField(column);
    if (!field || !isSummaryType(field->fieldType()))
        return {};
    const auto text = valueForGroupSummaryColumn(grid, column, row);
    return text ? QVariant(*text) : QVariant();
}

std::optional<QString> FormEntryListViewController::valueForGroupSummaryColumn(SGTableGrid*,
                                                                               qsizetype column,
                                                                               qsizetype row)
{
    const auto field = columnField(column);
    if (!field || field->calcType().isEmpty() || !m_selectedForm || row < 0 ||
        row >= m_sortedFormEntries.size())
        return std::nullopt;
    ensureCalculationTextsFresh();
    const auto key = qMakePair(row, column);
    // A null string in the cache means that no text was found for this place, which saves looking
    // again. The key holds row and column, so the cache is void once rows move.
    if (const auto kept = m_summaryTextCache.constFind(key); kept != m_summaryTextCache.constEnd())
        return kept->isNull() ? std::nullopt : std::optional<QString>(*kept);
    // The heading at or above the summary row.
    qsizetype heading = -1;
    for (qsizetype r = row; r >= 0; --r)
        if (m_sortedFormEntries[r].isSectionTitle()) {
            heading = r;
            break;
        }
    std::optional<QString> text;
    // Rows before the first heading belong to no group and get no text.
    if (heading >= 0) {
        QList<std::shared_ptr<QVFormEntry>> records;
        // Counts the records strictly between heading and summary. With the heading at row 0 and
        // the summary at row 4, rows 1 to 3 are taken.
        for (qsizetype r = heading + 1; r < row; ++r)
            if (m_sortedFormEntries[r].isRecord())
                if (auto record = m_recordCache.recordForID(m_sortedFormEntries[r].text))
                    records.append(record);
        text = QVFormQueries::calculationDisplay(*m_selectedForm, field, field->calcType(), false,
                                                 false, QVFormQueries::recordEntries(records));
    }
    m_summaryTextCache.insert(key, text ? unifiedSpaces(*text) : QString());
    return text ? std::optional<QString>(unifiedSpaces(*text)) : std::nullopt;
}

// --- Footer ---

QList<std::shared_ptr<QVFormEntry>> FormEntryListViewController::footerRecords()
{
    ensureCalculationTextsFresh();
    // An empty list is a valid cached result; only an unset cache leads to a new read.
    if (m_footerRecordsCache)
        return *m_footerRecordsCache;
    QList<std::shared_ptr<QVFormEntry>> records;
    bool linked = false;
    if (m_linkedFromFormEntry && m_linkedFromField) {
        linked = true;
        const auto found = m_linkedFromFormEntry->linkedRecordsForField(m_linkedFromField);
        // When the link yields no records, the selected search or else the whole form is used
        // instead.
        if (found && !found->isEmpty()) {
            records = *found;
        } else {
            const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
            FormEntryRows rows;
            if (search)
                rows = FormEntryListQueries::shared()->searchRecords(*search, true).flat;
            else if (m_selectedForm)
                rows = FormEntryListQueries::shared()->formRecords(*m_selectedForm, true).flat;
            for (const FormEntryRow& row : rows)
                if (auto record = m_recordCache.recordForID(row.text))
                    records.append(record);
        }
        // The linked records know nothing of the search term, so they are cut down to the IDs that
        // a search of the form finds.
        if (!m_currentSearchTerm.isEmpty() && m_selectedForm) {
            QSet<QString> matching;
            for (const FormEntryRow& row : FormEntryListQueries::shared()
                                               ->formRecordsForSearchTerm(*m_selectedForm,
                                                                          m_currentSearchTerm, true)
                                               .flat)
                matching.insert(row.text);
            QList<std::shared_ptr<QVFormEntry>> kept;
            for (const auto& record : records)
                if (record && matching.contains(record->documentID()))
                    kept.append(record);
            records = kept;
        }
    }
    if (!linked) {
        records.reserve(m_recordsWithoutSections.size());
        // Without a link the listed rows already reflect the search and filters. Records that
        // cannot be fetched are left out.
        for (const FormEntryRow& row : m_recordsWithoutSections)
            if (auto record = m_recordCache.recordForID(row.text))
                records.append(record);
    }
    m_footerRecordsCache = records;
    return records;
}

// Fills the shared popup cell for one column, in full if the entries are cached, otherwise with
// just what a paint needs and a callback for the rest.
void FormEntryListViewController::addFooterEntries(SGFooterPopupButtonCell& cell,
                                                   const std::shared_ptr<QVField>& field)
{
    ensureCalculationTextsFresh();
    const qsizetype column = m_fieldsWithoutSections.indexOf(field);
    const auto entriesOf = [this, field, column] {
        // A field not in the list has column -1; its entries are neither looked up nor stored, as
        // the cache is keyed by column.
        if (const auto kept = m_footerEntriesCache.constFind(column);
            column >= 0 && kept != m_footerEntriesCache.constEnd())
            return *kept;
        QList<QVariantMap> entries;
        // The blank entry has to stay first: setFooterValue takes index 0 as no calculation.
        entries.append(QVariantMap{{kTitle, QString()}});
        for (const QString& calcType : footerCalcTypes(*field)) {
            const auto title = m_selectedForm
                                   ? QVAggregateResult::displayTextForResult(
                                         field, calcType, footerResult(field, calcType), false, true)
                                   : std::nullopt;
            if (title)
                entries.append(QVariantMap{{kTitle, unifiedSpaces(*title)}, {kCalcType, calcType}});
        }
        if (column >= 0)
            m_footerEntriesCache.insert(column, entries);
        return entries;
    };
    // Clears what the previous column left in the shared cell.
    cell.setItems({});
    if (column >= 0 && m_footerEntriesCache.contains(column)) {
        for (const QVariantMap& entry : entriesOf())
            cell.addItem(entry.value(kTitle).toString(), entry);
        return;
    }
    // A paint needs the blank entry and the one shown; the other totals are counted only when
    // the menu opens (a smallest or largest value may need a count of every record).
    cell.addItem(QString(), QVariantMap{{kTitle, QString()}});
    if (const QString shown = field->calcType(); !shown.isEmpty() && m_selectedForm)
        if (const auto title = QVAggregateResult::displayTextForResult(
                field, shown, footerResult(field, shown), false, true))
            cell.addItem(unifiedSpaces(*title),
                         QVariantMap{{kTitle, unifiedSpaces(*title)}, {kCalcType, shown}});
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    // The callback can run long after this call. entriesOf uses the list through a plain pointer,
    // so it may only run while the locked pointer keeps the list alive.
    cell.setPendingItems([weak, entriesOf] {
        QList<SGFooterPopupButtonCell::Item> all;
        const auto alive = weak.lock();
        if (!alive)
            return all;
        for (const QVariantMap& entry : entriesOf())
            all.append({entry.value(kTitle).toString(), entry});
        return all;
    });
}

std::shared_ptr<SGTableGridCell> FormEntryListViewController::footerCellForColumn(SGTableGrid*,
                                                                                  qsizetype column)
{
    // A search over all forms has no single set of fields to total, so every column gets the text
    // cell.
    if (m_isSearchingAllForms)
        return m_footerTextCell;
    const auto field = columnField(column);
    if (!field)
        return m_footerTextCell;
    const QString type = field->fieldType();
    std::shared_ptr<SGTableGridCell> cell;
    // The popup cell is shared, so its entries are filled in again whenever a column asks for it.
    if (isSummaryType(type) && m_footerPopupCell) {
        addFooterEntries(*m_footerPopupCell, field);
        cell = m_footerPopupCell;
    } else {
        cell = m_footerTextCell;
    }
    if (cell)
        cell->setAlignment(alignmentForType(type));
    return cell;
}

QVariant FormEntryListViewController::footerValueForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    // A column without a chosen calculation gives an empty string, not an invalid value.
    if (!field || field->calcType().isEmpty() || !isSummaryType(field->fieldType()) ||
        !m_selectedForm)
        return QString();
    ensureCalculationTextsFresh();
    if (const auto kept = m_footerTextCache.constFind(column); kept != m_footerTextCache.constEnd())
        return *kept;
    const auto text = QVAggregateResult::displayTextForResult(
        field, field->calcType(), footerResult(field, field->calcType()), false, true);
    const QString value = text ? unifiedSpaces(*text) : QString();
    // An empty result is cached as well, so a field without a total is not counted again on every
    // paint.
    m_footerTextCache.insert(column, value);
    return value;
}

void FormEntryListViewController::setFooterValue(SGTableGrid* grid, const QVariant& value,
                                                 qsizetype column)
{
    const auto field = columnField(column);
    const QVariantMap chosen = value.toMap();
    if (field && isSummaryType(field->fieldType()) && m_footerPopupCell) {
        addFooterEntries(*m_footerPopupCell, field);
        const auto& items = m_footerPopupCell->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            // An entry matches only if title and calculation type are both equal, so the titles
            // have to be built exactly as they were for the menu, spaces included.
            if (items[i].representedObject.toMap() != chosen)
                continue;
            // Choosing the blank entry removes the stored calculation.
            field->setValueForKey(kCalcType, i == 0 ? QVariant() : chosen.value(kCalcType));
            saveAfterChange(field);
            break;
        }
    }
    // The footer and summary texts are cached by column, not by calculation type, so the old
    // calculation's text would stay without this.
    invalidateCalculationTexts();
    if (grid)
        grid->reloadData();
    else if (auto* own = theTableGrid())
        own->reloadData();
}

// --- Widths ---

double FormEntryListViewController::setWidthForColumn(SGTableGrid* grid, qsizetype column)
{
    const qsizetype columns = grid ? grid->numberOfColumns() : m_fieldsWithoutSections.size();
    if (column < 0 || column >= columns)
        return 80.0;
    const auto search = m_selection ? m_selection->selectedSearch() : nullptr;
    QList<std::shared_ptr<QVField>> fields;
    // The search's own column list is used, since it can differ from the form's in order and
    // visibility and would give another field for the same index.
    if (search && search->form())
        fields = search->form()->fieldsForList(search->documentID(), false, false);
    else if (m_selectedForm)
        fields = m_selectedForm->fieldsForList(kColumns, false, false);
    if (column >= fields.size() || !fields[column])
        return 80.0;
    const QVariant width = fields[column]->valueForKey(QStringLiteral("macMultiColumnWidth"));
    bool ok = false;
    const double points = width.toDouble(&ok);
    // Zero, negative, infinite and unreadable widths count as not set.
    return ok && points > 0 && std::isfinite(points) ? points : 80.0;
}

void FormEntryListViewController::tableGridDidResizeColumn(const qv::Notification& notification)
{
    bool ok = false;
    const qsizetype column =
        notification.userInfo.value(QStringLiteral("columnIndex")).toLongLong(&ok);
    // A notification without a readable column index leaves ok false and is ignored, so it cannot
    // fall through to column 0.
    const auto field = ok ? columnField(column) : nullptr;
    const QVariant width = notification.userInfo.value(QStringLiteral("width"));
    if (!field || !width.isValid())
        return;
    field->setValueForKey(QStringLiteral("macMultiColumnWidth"), width.toDouble());
    saveAfterChange(field);
}

void FormEntryListViewController::didDoubleClickSeparatorForColumn(SGTableGrid* grid,
                                                                   qsizetype column)
{
    const auto field = column == kSGNotFound ? nullptr : columnField(column);
    auto* target = grid ? grid : theTableGrid();
    if (!field || !target)
        return;
    const QFontMetricsF metrics(target->defaultCellFont());
    // Starting from the field's name keeps the header readable when all values are shorter.
    double widest = metrics.horizontalAdvance(field->name());
    const auto form = m_selectedForm;
    // Measures every listed record, not just the visible ones, so the cost grows with the list.
    for (const FormEntryRow& row : m_recordsWithoutSections) {
        const auto record = m_recordCache.recordForID(row.text);
        if (record && form)
            widest = std::max(widest, metrics.horizontalAdvance(form->textForField(field, record, false)));
    }
    // Adds 20 points of room and rounds up: a widest text of 112.3 gives a width of 133.
    field->setValueForKey(QStringLiteral("macMultiColumnWidth"), std::ceil(widest + 20.0));
    saveAfterChange(field);
    target->reloadData();
}

// Column properties are stored whole under the grid's autosave name. Without a name nothing is
// read here or written by didAutosaveColumnProperties.
QVariantMap FormEntryListViewController::tableGridAutosavedColumnProperties(SGTableGrid* grid)
{
    const auto defaults = documentDefaults();
    if (!grid || !defaults || grid->autosaveName().isEmpty())
        return {};
    return defaults->objectForKey(grid->autosaveName()).toMap();
}

void FormEntryListViewController::didAutosaveColumnProperties(SGTableGrid* grid,
                                                              const QVariantMap& properties)
{
    const auto defaults = documentDefaults();
    if (grid && defaults && !grid->autosaveName().isEmpty())
        defaults->setObject(properties, grid->autosaveName());
}

// --- Frozen columns ---

QColor FormEntryListViewController::frozenBackgroundColorForColumn(SGTableGrid* grid, qsizetype,
                                                                  qsizetype row)
{
    // A record's own colour comes first; rows without one, headings included, take the window
    // colour of the grid's palette.
    if (const auto record = recordAtRow(row); record && !record->recordColourHex().isEmpty())
        return record->recordColour();
    const QWidget* widget = grid ? static_cast<QWidget*>(grid) : nullptr;
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Window);
}

bool FormEntryListViewController::changeFrozenColumns(SGTableGrid* grid, qsizetype count, bool reload)
{
    if (!grid)
        return true;
    // Keeps the count between 0 and the number of listed columns. The result is true even without
    // a grid, so it does not tell whether anything changed.
    grid->setNumberOfFrozenColumns(std::clamp<qsizetype>(count, 0, m_fieldsWithoutSections.size()));
    if (reload)
        grid->reloadData();
    return true;
}

bool FormEntryListViewController::freezeColumns(SGTableGrid* grid, bool on, bool reload)
{
    if (!grid)
        return true;
    grid->setFreezeColumns(on);
    if (reload)
        grid->reloadData();
    return true;
}

void FormEntryListViewController::changeTheFrozenColumns(const qv::Notification& notification)
{
    const QVariant item = notification.userInfo.value(QStringLiteral("menuItem"));
    bool ok = false;
    // The menu item arrives either as a map with the number under tag or as the bare number.
    // Anything that does not read as a number is ignored.
    qint64 count = item.typeId() == QMetaType::QVariantMap
                       ? item.toMap().value(QStringLiteral("tag")).toLongLong(&ok)
                       : item.toLongLong(&ok);
    if (!ok)
        return;
    // More frozen columns than the list has would freeze the whole grid and scroll nothing.
    count = std::clamp<qint64>(count, 0, m_fieldsWithoutSections.size());
    const QString id = settingsIdentifier();
    if (const auto defaults = documentDefaults(); defaults && !id.isEmpty()) {
        defaults->setInteger(count, QStringLiteral("header-columns-") + id);
        // Choosing a count also turns freezing on, in the defaults as well as in the grid.
        defaults->setBool(true, QStringLiteral("freeze-columns-") + id);
    }
    auto* grid = theTableGrid();
    // The first call skips the reload, so the grid reloads once with both settings in place.
    changeFrozenColumns(grid, count, false);
    freezeColumns(grid, true, true);
}

void FormEntryListViewController::freezeTheColumns(const qv::Notification&)
{
    auto* grid = theTableGrid();
    // Without a grid there is no state to switch from, so the stored setting stays untouched as
    // well.
    if (!grid)
        return;
    // The menu item shows the grid's state; choosing it switches to the other.
    const bool on = !grid->freezeColumns();
    freezeColumns(grid, on, true);
    const QString id = settingsIdentifier();
    if (const auto defaults = documentDefaults(); defaults && !id.isEmpty())
        defaults->setBool(on, QStringLiteral("freeze-columns-") + id);
}

// --- Footer row ---

void FormEntryListViewController::showCalculations()
{
    if (auto* grid = theTableGrid()) {
        grid->setFooterHidden(false);
        grid->update();
    }
    // Set even without a grid, because toggleCalculations goes by this flag and not by the grid.
    m_isCalculationsRowVisible = true;
    if (m_toggleCalculationsButton)
        m_toggleCalculationsButton->setChecked(true);
}

void FormEntryListViewController::hideCalculations()
{
    if (auto* grid = theTableGrid()) {
        grid->setFooterHidden(true);
        grid->update();
    }
    m_isCalculationsRowVisible = false;
    if (m_toggleCalculationsButton)
        m_toggleCalculationsButton->setChecked(false);
}

void FormEntryListViewController::toggleCalculations()
{
    if (m_isCalculationsRowVisible)
        hideCalculations();
    else
        showCalculations();
    // The selection's form comes before the list's own. applyStoredCalculationsRow makes the same
    // choice; if the two differed, the setting would be stored under one form and read under
    // another.
    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                  : m_selectedForm;
    if (const auto defaults = documentDefaults(); defaults && form)
        defaults->setBool(m_isCalculationsRowVisible,
                          QStringLiteral("calcs-row-visible-") + form->documentID());
}

// Brings the footer row in line with the setting stored for the form, without writing it back.
// With no defaults or no form the row is hidden.
void FormEntryListViewController::applyStoredCalculationsRow()
{
    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                  : m_selectedForm;
    const auto defaults = documentDefaults();
    if (defaults && form &&
        defaults->boolForKey(QStringLiteral("calcs-row-visible-") + form->documentID()))
        showCalculations();
    else
        hideCalculations();
}
