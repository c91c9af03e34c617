/*
 * Handles what belongs to the sub-grid's columns: sorting, hiding, widths, colours, completions
 * and print settings. A click on a header opens a menu whose actions call back into the
 * controller, which stores the choice on the model and then reloads the records. Sort keys live on
 * the object returned by sortOwner(), while widths and visibility live on the column fields
 * themselves. For links, visibility is kept per link, in each field's view settings under the link
 * field's document ID, and printing reads the same entries.
 */
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "grid/SGTableGrid.h"
#include "grid/SGTableGridNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "recordeditor/subgrid/TableFieldViewLogic.h"
#include "recordlist/ListGrid.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/Localization.h"

#include <QtCore/QLocale>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

// Marks, inside a column's settings for one link, whether it shows there. A missing mark differs
// from a false one for hideField(), which fills in the missing ones.
const QString kTableShowKey = QStringLiteral("show");

} // namespace

// --- Sorting ---

SGSortDirection TableFieldViewController::sortDirectionForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    const auto owner = sortOwner();
    if (!field)
        return SGSortDirection::None;
    // Tells "nothing can hold a sort order" apart from the None given for a column without a
    // field.
    if (!owner)
        return SGSortDirection::Undetermined;
    TableFieldViewLogic::SortKeys keys;
    // The stored keys count from 1, so slot 0 reads sortField1 and sortField1Direction, and slot 2
    // reads sortField3 and sortField3Direction.
    for (int slot = 0; slot < 3; ++slot) {
        keys.fields[slot] =
            std::dynamic_pointer_cast<QVField>(owner->toOne(QStringLiteral("sortField%1").arg(slot + 1)));
        keys.directions[slot] =
            owner->valueForKey(QStringLiteral("sortField%1Direction").arg(slot + 1)).toString();
    }
    return TableFieldViewLogic::sortDirection(field, keys);
}

// Builds a new menu on each call, owned by the grid until the caller disposes of it. A column
// without a field gets an empty menu rather than null, so callers can use the result unchecked.
QMenu* TableFieldViewController::columnMenuForColumn(qsizetype column)
{
    const auto field = columnField(column);
    auto* menu = new QMenu(m_grid);
    menu->setObjectName(QStringLiteral("tableFieldColumnMenu"));
    if (!field)
        return menu;
    // The actions hold the controller weakly, so an open menu neither keeps it alive nor calls
    // into it once it is gone. The field is held strongly and stays valid even if the columns
    // change meanwhile.
    const std::weak_ptr<TableFieldViewController> weak = weak_from_this();
    const auto sortItem = [&](const QString& title, const QString& direction) {
        QAction* action = menu->addAction(ListGrid::capitalisedWords(title));
        action->setData(direction);
        QObject::connect(action, &QAction::triggered, menu, [weak, field, direction] {
            if (const auto self = weak.lock())
                self->sortRecords(field, direction);
        });
    };
    sortItem(qv::localized("Sort ascending"), QStringLiteral("asc"));
    sortItem(qv::localized("Sort descending"), QStringLiteral("desc"));
    menu->addSeparator();
    QAction* hide = menu->addAction(qv::localized("Hide Field"));
    QObject::connect(hide, &QAction::triggered, menu, [weak, field] {
        if (const auto self = weak.lock())
            self->hideField(field);
    });
    QAction* select = menu->addAction(qv::localized("Select Fields..."));
    // A table's sub-fields are chosen in the form designer's inspector, once it is installed.
    const bool available = m_field && (m_field->fieldType() != u"table" || hasTableFieldInspector());
    select->setEnabled(available);
    if (!available)
        select->setToolTip(qv::localized("Not available yet."));
    QObject::connect(select, &QAction::triggered, menu, [weak] {
        if (const auto self = weak.lock())
            self->showFieldsPopoverFromButton(self->selectFieldsButton());
    });
    return menu;
}

void TableFieldViewController::didSortColumn(SGTableGrid*, qsizetype column)
{
    if (!m_grid || !columnField(column))
        return;
    // Ends any cell editing first.
    m_grid->setFocus(Qt::OtherFocusReason);
    // The menu opens 35 points left of the column's right edge and 23 below its top: for a column
    // at x 200 that is 120 wide, with its top at 0, that is (285, 23) in grid coordinates.
    const QRectF rect = m_grid->rectOfColumn(column);
    const QPoint at(int(rect.x() + rect.width() - 35), int(rect.y() + 23));
    QMenu* menu = columnMenuForColumn(column);
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each click
    // would leave one more menu under the grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_grid->mapToGlobal(at));
}

void TableFieldViewController::sortRecords(const std::shared_ptr<QVField>& column, const QString& direction)
{
    const auto owner = sortOwner();
    if (!column || !owner)
        return;
    // The first key only; the second and third stay.
    owner->setValueForKey(QStringLiteral("sortField1Direction"), direction);
    owner->setToOne(QStringLiteral("sortField1"), column);
    saveReportingFailure(owner);
    refreshRecords();
}

void TableFieldViewController::hideField(const std::shared_ptr<QVField>& column)
{
    if (!column || !m_field)
        return;
    if (m_field->fieldType() == u"table") {
        // A table's columns are its sub-fields not hidden.
        column->setValueForKey(QStringLiteral("hideField"), true);
        // The columns are built again only when the change was stored; a failed save has already
        // been reported.
        if (saveReportingFailure(column))
            setRecord(m_record);
        return;
    }
    // A link's columns are the linked fields marked to show under this link; with none marked
    // every field shows, so the columns now shown are marked first, or hiding one would
    // change nothing.
    const QString key = m_field->documentID();
    // Stays true only if every changed field was saved.
    bool saved = true;
    for (const auto& shown : m_fields) {
        // The settings are a copy, so the entry is changed, put back into the map and the map set
        // on the field again. Other values in the entry, such as its sort position, survive.
        QVariantMap info = shown->viewSettingsInfo();
        QVariantMap entry = info.value(key).toMap();
        const bool isHidden = shown == column;
        // Columns already marked need no second save. With A, B and C shown and unmarked, hiding B
        // stores true, false, true; hiding C afterwards skips A and writes only C.
        if (!isHidden && entry.contains(kTableShowKey))
            continue;
        entry.insert(kTableShowKey, !isHidden);
        info.insert(key, entry);
        shown->setViewSettingsInfo(info);
        // The save stands before `&& saved`, so an earlier failure does not keep the remaining
        // fields from being saved.
        saved = saveReportingFailure(shown) && saved;
    }
    if (saved)
        setRecord(m_record);
}

// --- Widths ---

double TableFieldViewController::setWidthForColumn(SGTableGrid*, qsizetype column)
{
    const auto field = columnField(column);
    // Without a field an invalid value is passed on, which leaves the width to columnWidth().
    return TableFieldViewLogic::columnWidth(
        field ? field->valueForKey(QStringLiteral("macMultiColumnWidth")) : QVariant());
}

void TableFieldViewController::tableGridDidResizeColumn(const qv::Notification& notification)
{
    const auto field = columnField(notification.userInfo.value(SGTableGridColumnIndexKey).toLongLong());
    if (!field)
        return;
    const double width = notification.userInfo.value(SGTableGridWidthKey).toDouble();
    field->setValueForKey(QStringLiteral("macMultiColumnWidth"), width);
    // The print width is derived from the new screen width and stored with it in the same save.
    field->setValueForKey(QStringLiteral("printColumnWidth"), TableFieldViewLogic::printWidth(width));
    saveReportingFailure(field);
}

// --- Colours ---

QColor TableFieldViewController::tagColorForRow(SGTableGrid*, qsizetype row)
{
    // Only link fields colour their rows this way. The linked form names a colour field, and the
    // record's text in that field is looked up in the field's pick list. Each missing step returns
    // an invalid colour, meaning no tag.
    if (!m_field || m_field->fieldType() != u"form")
        return {};
    const auto record = recordAtRow(row);
    const auto form = m_field->linkToForm();
    const auto colourField = form ? form->recordColourField() : nullptr;
    if (!record || !colourField)
        return {};
    const QVariant value = record->valueForField(colourField);
    const auto pickList = colourField->pickList();
    if (!FieldValueCodec::isText(value) || value.toString().isEmpty() || !pickList)
        return {};
    const QVariantMap colours = pickList->valuesColourMap();
    const auto found = colours.find(value.toString());
    if (found == colours.end() || found.value().toString().isEmpty())
        return {};
    return AppKitUtilities::colorFromHex(found.value().toString());
}

QColor TableFieldViewController::backgroundColorForColumn(SGTableGrid* grid, qsizetype, qsizetype row)
{
    // A colour set on the record itself wins over the theme's background.
    const auto record = recordAtRow(row);
    if (record && !record->recordColourHex().isEmpty())
        return record->recordColour();
    // The palette's base rather than white, so that a dark theme keeps readable cells.
    const QWidget* widget = grid ? static_cast<QWidget*>(grid) : nullptr;
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Base);
}

// --- Completions ---

QStringList TableFieldViewController::autocompleteValuesForEditString(SGTableGrid*, const QString& text,
                                                                      qsizetype column, qsizetype)
{
    const auto field = columnField(column);
    // Completions are offered only for text fields that have them switched on.
    if (!field || field->fieldType() != u"text" ||
        !field->valueForKey(QStringLiteral("useAutoComplete")).toBool())
        return {};
    if (!m_cachedAutoCompleteValuesForField) {
        QVariantList values;
        values.reserve(m_records.size());
        for (const auto& record : m_records)
            if (record)
                values.append(record->values().value(field->documentID()));
        m_cachedAutoCompleteValuesForField = TableFieldViewLogic::completionCandidates(values);
    }
    return TableFieldViewLogic::completionsForEditString(*m_cachedAutoCompleteValuesForField, text);
}

// --- Printing ---

void TableFieldViewController::updateFieldPrintProperties()
{
    const auto field = m_field;
    const auto form = field ? field->linkToForm() : nullptr;
    if (!form)
        return;
    // In memory only: what printing reads for the linked form's columns.
    for (const auto& column : form->fieldsWithoutSections()) {
        const QVariantMap entry = column->viewSettingsInfo().value(field->documentID()).toMap();
        // A column without an entry for this link, or without the mark, reads as false and so
        // counts as hidden in print.
        const bool hidden = !entry.value(kTableShowKey).toBool();
        column->setValueForKey(QStringLiteral("printColumnHidden"), hidden);
        column->setValueForKey(QStringLiteral("shouldPrint"), !hidden);
        column->setIsSelected(!hidden);
        // A missing sort position becomes 0.
        column->setValueForKey(QStringLiteral("printColumnOrder"), entry.value(QStringLiteral("sort")).toLongLong());
        column->setValueForKey(QStringLiteral("printColumnWidth"),
                               column->valueForKey(QStringLiteral("macMultiColumnWidth")));
    }
}
