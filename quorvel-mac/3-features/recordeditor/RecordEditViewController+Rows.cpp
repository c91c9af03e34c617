/*
 * Turns the selected record's form into table rows and keeps their widgets, heights, scroll place
 * and focus in step. The field list is worked out first, then a controller for each field that
 * gets a row, then the widgets, which are made as rows come into view. Both m_fields and the
 * controller list are caches filled on demand, so a change of record or form must empty them
 * before the table is reloaded. Row numbers count controllers, not fields, and the two differ as
 * soon as a field has no row.
 */
#include "recordeditor/RecordEditViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include <cmath>

// Builds the controllers on first use; later calls return the same ones until the list is dropped.
// Painting and other code that must not build rows reads cellControllers directly.
QList<std::shared_ptr<QVBaseCellController>> RecordEditViewController::rowControllers()
{
    if (!cellControllers())
        constructCellControllers();
    QList<std::shared_ptr<QVBaseCellController>> rows;
    if (const auto list = cellControllers())
        for (const auto& controller : *list)
            rows.append(std::dynamic_pointer_cast<QVBaseCellController>(controller));
    return rows;
}

void RecordEditViewController::refreshFields()
{
    // A list that is set counts as current, even an empty one, so callers that want it worked out
    // again must reset it first.
    if (m_fields)
        return;
    QList<std::shared_ptr<QVField>> fields;
    const auto record = m_selectedRecord;
    // The form chosen in the selection wins over the record's own form.
    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                      : record                                   ? record->form()
                                                                 : nullptr;
    if (form) {
        fields = form->fields();
        // Only the members of a collapsed section leave the list; the heading stays, so there is
        // still a row from which to open it.
        for (const auto& section : form->sectionFields())
            if (section->isCollapsed())
                for (const auto& member : form->fieldsWithinSectionField(section))
                    fields.removeAll(member);
        for (const auto& field : form->fields())
            if (field->hideField())
                fields.removeAll(field);
    }
    m_fields = fields;
}

void RecordEditViewController::refreshCellControllerObjects()
{
    // The reset has to come first, since refreshFields returns at once while a list is set.
    // Clearing the controllers makes the next rowControllers call build them from the new fields.
    m_fields.reset();
    refreshFields();
    setCellControllers(std::nullopt);
}

void RecordEditViewController::constructCellControllers()
{
    refreshFields();
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    // Without a document's settings, empty fields are shown.
    const bool showEmpty = !settings || settings->boolForKey(QStringLiteral("show-empty-fields"));
    CellControllerList rows;
    const auto fields = *m_fields;
    // The row number passed is the count of rows made so far. With fields A, B and C where B gets
    // no row, C has field index 2 but row number 1.
    for (int i = 0; i < fields.size(); ++i)
        if (auto row = constructCellController(fields, i, int(rows.size()), showEmpty))
            rows.append(row);
    setCellControllers(rows);
}

// Null means the field gets no table row, and callers skip it without using up a row number. That
// happens without a record, with an index out of range, when chooseRow declines the field, or when
// no controller can be made for its kind.
std::shared_ptr<QVBaseCellController> RecordEditViewController::constructCellController(
    const QList<std::shared_ptr<QVField>>& fields, int index, int rowNumber, bool showEmptyFields)
{
    const auto record = m_selectedRecord;
    if (!record || index < 0 || index >= fields.size())
        return nullptr;
    const auto& field = fields[index];
    // While editing, an empty field counts as shown whatever the setting, as it could not be
    // filled in otherwise.
    const bool shown = showEmptyFields || m_isEditing ||
                       RecordEditorLogic::isValuePresent(*field, *record);
    const auto choice = RecordEditorLogic::chooseRow(*field, shown);
    if (!choice)
        return nullptr;
    const RowFactory factory = rowFactory(choice->controllerName);
    // A kind of row whose controller has not been built gets no row.
    if (!factory)
        return nullptr;
    RowControllerArguments arguments;
    arguments.field = field;
    arguments.formEntry = record;
    arguments.linkFromFormEntry = m_selection ? m_selection->linkFromFormEntry() : nullptr;
    arguments.linkFromField = m_selection ? m_selection->linkFromField() : nullptr;
    arguments.parentViewController = this;
    arguments.cellIdentifier = choice->cellIdentifier;
    arguments.databaseDocument = databaseDocument();
    auto controller = factory(arguments);
    if (!controller)
        return nullptr;
    controller->setIsEditing(m_isEditing);
    controller->setTableCellIndex(rowNumber);
    // The row right after a section heading draws a band along its top (also the second row).
    controller->setPreviousCellIsSection(index >= 1 &&
                                         fields[index - 1]->fieldType() == u"section");
    return controller;
}

void RecordEditViewController::reloadTable()
{
    if (!isViewLoaded())
        return;
    // Rows made again for a change saved elsewhere (a note window, a popover) leave the user
    // where they were; a newly shown record sets its own place afterwards.
    const int scrolled = m_table ? m_table->verticalScrollBar()->value() : 0;
    // The sub-grids are made again too: each comes back scrolled where its user left it, with
    // the same records and columns chosen (by identity: the rows may come back in another
    // order).
    struct SubGridPlace
    {
        QPointF offset;
        QSet<QString> records;
        QSet<QString> columns;
    };
    QHash<QString, SubGridPlace> subGridPlaces;
    // Reads the list as it stands; rowControllers would build rows merely to search them for
    // sub-grids.
    if (const auto rows = cellControllers())
        for (const auto& row : *rows)
            if (const auto* sub = dynamic_cast<TableFieldCellController*>(row.get()))
                if (const auto* controller = sub->tableFieldViewController();
                    controller && controller->theTableGrid() && sub->field()) {
                    const SGTableGrid* grid = controller->theTableGrid();
                    SubGridPlace place{grid->contentOffset(), {}, {}};
                    grid->selectedRowIndexes().forEachIndex([&](qsizetype index) {
                        if (const auto record = controller->recordAtRow(index))
                            place.records.insert(record->documentID());
                        return true;
                    });
                    grid->selectedColumnIndexes().forEachIndex([&](qsizetype index) {
                        if (const auto column = controller->columnField(index))
                            place.columns.insert(column->documentID());
                        return true;
                    });
                    // Keyed by the field's ID because the controller and its grid may be replaced
                    // by the reload, while the field keeps its identity.
                    subGridPlaces.insert(sub->field()->documentID(), place);
                }
    // Spans are held by row number. One left over from a section heading would merge the two
    // columns of whatever field lands on that row; cellWidget sets them again for the headings.
    if (m_table)
        m_table->clearSpans();
    reloadData();
    rowsChanged();
    // Done after rowsChanged has set the heights: the scroll bar clamps to its range, and that
    // range depends on how tall the rows are.
    if (m_table)
        m_table->verticalScrollBar()->setValue(scrolled);
    for (const auto& row : rowControllers()) {
        const auto* sub = dynamic_cast<TableFieldCellController*>(row.get());
        auto* controller = sub ? sub->tableFieldViewController() : nullptr;
        SGTableGrid* grid = controller ? controller->theTableGrid() : nullptr;
        if (!grid || !sub->field() || !subGridPlaces.contains(sub->field()->documentID()))
            continue;
        const SubGridPlace place = subGridPlaces.value(sub->field()->documentID());
        // The remembered IDs are turned back into positions in the new grid. A record chosen at
        // row 2 that now stands at row 5 gives index 5, and one that is no longer there gives
        // none.
        qv::IndexSet records, columns;
        for (qsizetype i = 0; i < controller->records().size(); ++i)
            if (controller->records()[i] &&
                place.records.contains(controller->records()[i]->documentID()))
                records.addIndex(i);
        for (qsizetype i = 0; i < grid->numberOfColumns(); ++i)
            if (const auto column = controller->columnField(i);
                column && place.columns.contains(column->documentID()))
                columns.addIndex(i);
        // Once the new grid is laid out in its cell; before, its size would clamp the offset.
        const QPointer<SGTableGrid> guard(grid);
        QTimer::singleShot(0, grid, [guard, place, records, columns] {
            if (!guard)
                return;
            // A cell chosen in another record's rows is not carried over to this one's.
            if (!records.isEmpty()) {
                guard->setSelectedRowIndexes(records);
                if (!columns.isEmpty())
                    guard->setSelectedColumnIndexes(columns);
            }
            if (!place.offset.isNull())
                guard->setContentOffset(place.offset);
        });
    }
}

void RecordEditViewController::rowsChanged()
{
    if (!m_table)
        return;
    // Heights come before widgets, because they decide which rows lie within the viewport.
    m_table->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    installVisibleRowWidgets();
    m_table->viewport()->update();
}

void RecordEditViewController::resizeRows()
{
    if (!m_table || !m_table->model())
        return;
    const auto rows = rowControllers();
    for (int row = 0; row < rows.size(); ++row)
        heightOfRow(m_table, row);
    m_table->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    installVisibleRowWidgets();
    m_table->viewport()->update();
}

void RecordEditViewController::installRowWidgets()
{
    installVisibleRowWidgets();
}

// Returns the widget of a cell, making it on the first request and reusing it afterwards, so
// repeated calls are cheap. For a section heading both columns give the one widget in column 0.
// Null is returned without a table or model, or for a position outside the rows and two columns.
QWidget* RecordEditViewController::cellWidget(int row, int column)
{
    if (!m_table || !m_table->model())
        return nullptr;
    const auto rows = rowControllers();
    if (row < 0 || row >= rows.size() || column < 0 || column > 1)
        return nullptr;
    const auto& controller = rows[row];
    const bool group = controller->isGroupRow(m_table, row);
    // A section heading spans both columns from column 0.
    if (group)
        column = 0;
    const QModelIndex index = m_table->model()->index(row, column);
    if (QWidget* made = m_table->indexWidget(index))
        return made;
    // The span is set before the widget goes in, so that the heading is given the full width.
    // Testing the present span avoids setting it again.
    if (group && m_table->columnSpan(row, 0) != 2)
        m_table->setSpan(row, 0, 1, 2);
    QWidget* widget =
        controller->viewForTableColumn(m_table, column == 0 ? kLabelColumn : kDataColumn, row);
    if (widget)
        m_table->setIndexWidget(index, widget);
    return widget;
}

void RecordEditViewController::installVisibleRowWidgets()
{
    if (!m_table || !m_table->model() || m_installingWidgets)
        return;
    // Putting a widget in can move the scroll bar, whose valueChanged signal is connected to this
    // method. The flag turns such a nested call into nothing.
    m_installingWidgets = true;
    const int count = m_table->model()->rowCount();
    int first = m_table->rowAt(0);
    int last = m_table->rowAt(qMax(0, m_table->viewport()->height() - 1));
    // rowAt gives -1 where no row lies. Five rows of 28 pixels end at 140, so in a viewport 400
    // high the lookup at 399 gives -1 and last becomes 4. With no rows last is -1 and the loop
    // does not run.
    if (first < 0)
        first = 0;
    if (last < 0)
        last = count - 1;
    for (int row = first; row <= last && row < count; ++row) {
        cellWidget(row, 0);
        cellWidget(row, 1);
    }
    m_installingWidgets = false;
}

void RecordEditViewController::reloadDataForRow(int row)
{
    if (!m_table || !m_table->model())
        return;
    const auto rows = rowControllers();
    if (row < 0 || row >= rows.size())
        return;
    const QModelIndex index = m_table->model()->index(row, 1);
    // The old widget has to go first, since cellWidget would otherwise find it and return it
    // unchanged.
    if (m_table->indexWidget(index))
        m_table->setIndexWidget(index, nullptr);
    cellWidget(row, 1);
}

bool RecordEditViewController::focusRow(int row, bool animate)
{
    // cellWidget makes the widget even for a row out of view, so there is a control to look for
    // before anything scrolls. A row without one is neither scrolled to nor focused.
    auto* cell = qobject_cast<QVTableCellView*>(cellWidget(row, 1));
    QWidget* control = QVBaseCellController::firstResponderControl(cell);
    if (!control)
        return false;
    scrollRowToVisible(row, animate);
    control->setFocus(Qt::TabFocusReason);
    return true;
}

// False tells the caller that the focus was not moved: either nextTabRow gave no target, or the
// target row has no control that could take it.
bool RecordEditViewController::moveFocusFromRow(int row, bool forward)
{
    const auto rows = rowControllers();
    const auto target = RecordEditorLogic::nextTabRow(
        row, int(rows.size()), forward, [&rows](int r) { return rows[r]->acceptsTabFocus(); });
    if (!target)
        return false;
    return focusRow(target->row, target->animate);
}

void RecordEditViewController::scrollRowToVisible(int row, bool animate)
{
    if (!m_table || !m_table->model() || row < 0 || row >= m_table->model()->rowCount())
        return;
    if (!animate) {
        m_table->scrollTo(m_table->model()->index(row, 0));
        installVisibleRowWidgets();
        return;
    }
    // The row's top is measured from the viewport's top edge, so adding it to the bar's value
    // brings the row to the top. With the bar at 100, a row at 450 of height 40 and a view of 400,
    // offset is 0 and the bar goes to 550. At height 600 the offset is 100 and the bar goes to
    // 650, leaving 100 pixels cut off at either end.
    const int top = m_table->rowViewportPosition(row);
    const int height = m_table->rowHeight(row);
    const int clip = m_table->viewport()->height();
    if (top >= 0 && top + height <= clip)
        return;
    // A row taller than the view shows its middle.
    const int offset = qMax(0, int(std::lround((height - clip) / 2.0)));
    QScrollBar* bar = m_table->verticalScrollBar();
    bar->setValue(bar->value() + top + offset);
    installVisibleRowWidgets();
}

void RecordEditViewController::selectFirstField()
{
    // The new record's rows were made as the list selected it: its first field takes the
    // focus now, before the next key is read, so every key typed after New Record reaches the
    // record in the order typed, however fast, and none waits to land in a later record.
    focusFirstField();
}

void RecordEditViewController::focusFirstField()
{
    const auto rows = rowControllers();
    for (int row = 0; row < rows.size(); ++row) {
        const auto& controller = rows[row];
        // Compares the exact class name, so a subclass with a name of its own is passed over. Text
        // controllers also serve section headings, which is why the field type is checked as well.
        const QString name = QString::fromLatin1(controller->metaObject()->className());
        const QString type = controller->field() ? controller->field()->fieldType() : QString();
        const bool textRow = name == u"TextCellController" && type != u"section";
        const bool otherRow = name == u"NumberCellController" ||
                              name == u"WebsiteCellController" ||
                              name == u"EmailCellController";
        const bool dateRow = name == u"DateCellController";
        if (!textRow && !otherRow && !dateRow)
            continue;
        auto* cell = qobject_cast<QVTableCellView*>(cellWidget(row, 1));
        // A row without a text field is passed over and the search goes on with the next one.
        if (!cell || !cell->textField)
            continue;
        scrollRowToVisible(row, false);
        cell->textField->setFocus(Qt::OtherFocusReason);
        // Puts the caret after any text already there, without selecting it. Date fields keep the
        // caret where taking the focus leaves it.
        if (!dateRow)
            cell->textField->end(false);
        return;
    }
}
