/*
 * Opens or closes one section in place, leaving the controllers of the other rows as they are. The
 * section's collapsed flag is read as the state wanted, so it must be changed before the call. The
 * field list and the controller list are both brought into line with it, the rows are numbered
 * again, and the table is reloaded from the same controllers.
 */
#include "recordeditor/RecordEditViewController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "recordeditor/QVBaseCellController.h"
#include "utilities/QVUserDefaults.h"

// Works through the row controllers rather than field positions: fields without a row (empty
// ones while viewing) would otherwise shift every later row, and a member without a row
// controller must not get a table row.
void RecordEditViewController::toggleSectionField(const std::shared_ptr<QVField>& section)
{
    // Without a field list there is nothing to adjust: refreshFields will read the collapsed flag
    // when it first builds one.
    if (!section || !m_fields)
        return;
    const auto form = section->form();
    if (!form)
        return;
    const int position = int(m_fields->indexOf(section));
    if (position < 0)
        return;
    const auto members = form->fieldsWithinSectionField(section);
    auto list = cellControllers().value_or(CellControllerList());
    // The section's own row.
    int sectionRow = -1;
    for (int row = 0; row < list.size(); ++row)
        if (auto c = std::dynamic_pointer_cast<QVBaseCellController>(list[row]); c && c->field() == section)
            sectionRow = row;

    if (section->isCollapsed()) {
        for (const auto& member : members)
            m_fields->removeAll(member);
        CellControllerList kept;
        for (const auto& controller : list) {
            const auto c = std::dynamic_pointer_cast<QVBaseCellController>(controller);
            if (c && members.contains(c->field()))
                continue;
            kept.append(controller);
        }
        list = kept;
    } else {
        const auto document = databaseDocument();
        const auto settings = document ? document->documentDefaults() : nullptr;
        const bool showEmpty = !settings || settings->boolForKey(QStringLiteral("show-empty-fields"));
        QList<std::shared_ptr<QVField>> inserted;
        for (const auto& member : members)
            if (!m_fields->contains(member) && !member->hideField())
                inserted.append(member);
        // The fields go in before any controller is made, because constructCellController looks at
        // the preceding field to see whether a heading stands above.
        for (int i = 0; i < inserted.size(); ++i)
            m_fields->insert(position + 1 + i, inserted[i]);
        // Fields and rows advance separately. With the heading in row 2 and two members of which
        // the first gets no row, the second takes row 3.
        int row = sectionRow + 1;
        for (int i = 0; i < inserted.size(); ++i) {
            if (auto controller = constructCellController(*m_fields, position + 1 + i, row, showEmpty)) {
                list.insert(row, controller);
                ++row;
            }
        }
    }
    // Rows below the section have shifted, so their stored numbers are set again.
    for (int row = 0; row < list.size(); ++row)
        if (auto c = std::dynamic_pointer_cast<QVBaseCellController>(list[row]))
            c->setTableCellIndex(row);
    setCellControllers(list);
    if (m_table)
        m_table->clearSpans();
    reloadRowsKeepingControllers();
    rowsChanged();
}
