// Which records a table item lists: the same rows as the record editor's grid shows.
#include "layoutitems/TableFieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "grid/SGTableGrid.h" // the grid controller keeps its grid in a QPointer
#include "recordeditor/subgrid/TableFieldViewController.h"

QList<std::shared_ptr<QVFormEntry>> TableFieldLayoutItem::rowRecords(const std::shared_ptr<QVField>& field,
                                                                     const std::shared_ptr<QVFormEntry>& record)
{
    return TableFieldViewController::recordsForField(field, record);
}

bool TableFieldLayoutItem::isManyToMany(const QVField& field)
{
    return field.fieldType() == u"from_form" && field.linkToFormType() == u"manyToMany";
}

bool TableFieldLayoutItem::printsAsTable(const QVField& field)
{
    if (field.linkToFormType() == u"join")
        return false;
    return field.fieldType() == u"table" || field.fieldType() == u"form" || isManyToMany(field);
}
