/*
 * Runs the calculation row under the sub-grid: whether it is shown, the text of each column and
 * the menu from which a numeric column takes its calculation. The menu entries pair a title with a
 * calculation type, and the same maps serve as the popup's items and as the value that comes back
 * to setFooterValue. A choice is written to the field, saved, and followed by a reload of the
 * grid. Entries and texts are kept per column index in m_footerEntriesCache and m_footerTextCache,
 * as each one needs a calculation over the rows.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGFooterPopupButtonCell.h"
#include "grid/SGFooterTextCell.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "queries/QVFormQueries.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"
#include "utilities/QVUserDefaults.h"

#include <QtWidgets/QAbstractButton>

namespace {

const QString kTableFooterTitle = QStringLiteral("title");
const QString kTableFooterCalcType = QStringLiteral("calcType");

} // namespace

// One setting per table field, so showing the row in one table leaves others as they are. A field
// with the ID "abc" gives "calcs-row-visible-abc".
QString TableFieldViewController::footerSettingKey() const
{
    return QStringLiteral("calcs-row-visible-%1").arg(m_field ? m_field->documentID() : QString());
}

void TableFieldViewController::toggleFooter()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    // The new state comes from the stored setting and not from the button, and is then given to
    // the button, the grid and the setting alike. Without the document's defaults nothing changes.
    const bool shown = !defaults->boolForKey(footerSettingKey());
    if (m_summaryRowButton)
        m_summaryRowButton->setChecked(shown);
    if (m_grid)
        m_grid->setFooterHidden(!shown);
    defaults->setBool(shown, footerSettingKey());
}

namespace {

// The form whose rules compute the footer: the window's form, else the record's.
std::shared_ptr<QVForm> tableFooterForm(const std::shared_ptr<QVSelection>& selection,
                                        const std::shared_ptr<QVFormEntry>& record)
{
    if (selection && selection->selectedForm())
        return selection->selectedForm();
    return record ? record->form() : nullptr;
}

} // namespace

// Lists the menu of one column, starting with the empty item. Without a form that item is the only
// one. A column without a field gives an empty list, which is not kept in the cache.
QList<QVariantMap> TableFieldViewController::footerEntries(qsizetype column)
{
    if (const auto kept = m_footerEntriesCache.constFind(column); kept != m_footerEntriesCache.constEnd())
        return *kept;
    QList<QVariantMap> entries;
    const auto field = columnField(column);
    const auto form = tableFooterForm(m_selection, m_record);
    if (!field)
        return entries;
    // The empty item stands for no calculation.
    entries.append(QVariantMap{{kTableFooterTitle, QString()}, {kTableFooterCalcType, QString()}});
    // Built once before the loop, as each calculation type works on the same rows.
    const QVariantList records = QVFormQueries::recordEntries(m_records);
    for (const QString& calcType : TableFieldViewLogic::footerCalcTypes(*field)) {
        // A calculation the form cannot make adds no item.
        const auto title = form ? QVFormQueries::calculationDisplay(*form, field, calcType, false,
                                                                    true, records)
                                : std::nullopt;
        if (title)
            entries.append(QVariantMap{{kTableFooterTitle, TableFieldViewLogic::unifiedSpaces(*title)},
                                       {kTableFooterCalcType, calcType}});
    }
    m_footerEntriesCache.insert(column, entries);
    return entries;
}

std::shared_ptr<SGTableGridCell> TableFieldViewController::footerCellForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    // Columns that are not numeric get the plain text cell, and so does a numeric one while there
    // is no popup cell.
    if (!field || !TableFieldViewLogic::isNumericColumn(*field) || !m_footerPopupCell)
        return m_footerTextCell;
    // One popup cell serves all numeric columns, so it is emptied and filled again at each
    // request. Otherwise the items of the column asked for before would remain in the menu.
    m_footerPopupCell->setItems({});
    for (const QVariantMap& entry : footerEntries(column))
        m_footerPopupCell->addItem(entry.value(kTableFooterTitle).toString(), entry);
    return m_footerPopupCell;
}

QVariant TableFieldViewController::footerValueForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    // This test is separate from the one that gives a column its popup, so showing a value and
    // offering a menu are decided independently.
    if (!field || !TableFieldViewLogic::showsFooterValue(*field))
        return QString();
    // didStoreValueInRecord and the undo path empty this cache after a change, so the text is
    // computed again with the new values.
    if (const auto kept = m_footerTextCache.constFind(column); kept != m_footerTextCache.constEnd())
        return *kept;
    const auto form = tableFooterForm(m_selection, m_record);
    const auto text = form ? QVFormQueries::calculationDisplay(*form, field, false,
                                                               QVFormQueries::recordEntries(m_records))
                           : std::nullopt;
    // Compared with the menu's titles, which have their spaces unified the same way.
    const QString value = text ? TableFieldViewLogic::unifiedSpaces(*text) : QString();
    m_footerTextCache.insert(column, value);
    return value;
}

void TableFieldViewController::setFooterValue(SGTableGrid*, const QVariant& value, qsizetype column)
{
    const auto field = columnField(column);
    if (!field || !TableFieldViewLogic::isNumericColumn(*field))
        return;
    // The chosen item names its own calculation, so an item the form could not make (and
    // left out) never shifts the others.
    const QVariantMap chosen = value.toMap();
    // The whole map must match, title and calculation type together. A value that is not a map
    // turns into an empty one, which does not equal even the empty item, since that has both keys;
    // such a value changes nothing.
    for (const QVariantMap& entry : footerEntries(column)) {
        if (entry != chosen)
            continue;
        const QString calcType = entry.value(kTableFooterCalcType).toString();
        // The empty item stores an invalid value, which removes the calculation instead of saving
        // an empty name.
        field->setValueForKey(QStringLiteral("calcType"), calcType.isEmpty() ? QVariant() : QVariant(calcType));
        // The choice belongs to the field, so the field is saved and not the record.
        saveReportingFailure(field);
        reloadGrid();
        return;
    }
}
