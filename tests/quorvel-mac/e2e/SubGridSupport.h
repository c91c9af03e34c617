#pragma once

// A record's table of sub-records for the tests of its sub-grid: the table's columns and rows
// as stored models, and the sub-grid the record editor shows for it.

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"

#include "docstore/model/ModelFactory.h"

#include <gtest/gtest.h>

namespace subgrid {

// A saved sub-field of the table field `table`, added as its last column, `width` wide when
// a width is given (as stored by an earlier resize).
inline std::shared_ptr<QVField> addColumn(const std::shared_ptr<QVField>& table,
                                          const QString& type, const QString& name,
                                          double width = 0)
{
    auto field = table->factory()->newModel<QVField>();
    field->setFieldType(type);
    field->setName(name);
    field->setForm(table->form());
    field->setToOne(QStringLiteral("tableField"), table);
    field->setSortOrder(double(table->tableFields().size()));
    if (width > 0)
        field->setValueForKey(QStringLiteral("macMultiColumnWidth"), width);
    table->insertObjectInTableFieldsAtIndex(field, table->tableFields().size());
    EXPECT_TRUE(field->save());
    return field;
}

// A saved row of `table` under the record `parent`, with a value for each column given.
inline std::shared_ptr<QVFormEntry>
addRow(const std::shared_ptr<QVField>& table, const std::shared_ptr<QVFormEntry>& parent,
       const QList<std::pair<std::shared_ptr<QVField>, QVariant>>& values)
{
    auto row = table->factory()->newModel<QVFormEntry>();
    row->setType(table->documentID());
    row->setTableField(table);
    row->setParentRecord(parent);
    row->setForm(table->form());
    for (const auto& [column, value] : values)
        row->setValue(value, column);
    EXPECT_TRUE(row->save());
    return row;
}

// The controller of the sub-grid that the record editor of `window` shows for `table`; null
// while it shows none. A raw pointer: a reference kept by a test would keep an old grid alive
// after the editor made its rows again.
inline TableFieldViewController* shownSubGrid(const QObject* window,
                                              const std::shared_ptr<QVField>& table)
{
    auto* editor = RecordEditViewController::editorForWindow(window);
    if (!editor || !table)
        return nullptr;
    for (const auto& candidate : editor->rowControllers())
        if (auto row = std::dynamic_pointer_cast<TableFieldCellController>(candidate);
            row && row->field() && row->field()->documentID() == table->documentID())
            return row->tableFieldViewController();
    return nullptr;
}

} // namespace subgrid
