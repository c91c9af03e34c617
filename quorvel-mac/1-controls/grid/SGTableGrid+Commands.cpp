// The Edit menu's commands as the grid answers them.

#include "SGTableGrid.h"

#include "SGTableGridContentView.h"

#include <QtWidgets/QLineEdit>

namespace {

// The field editor of whichever cell area is editing text, or null.
QLineEdit* activeFieldEditor(const SGTableGrid* grid)
{
    // Both views are used without a null test, so they must exist before a command is asked about
    // or performed.
    for (SGTableGridContentView* view : {grid->contentView(), grid->frozenContentView()})
        if (view->isEditingText())
            return view->fieldEditor();
    return nullptr;
}

} // namespace

bool SGTableGrid::isEditCommandEnabled(EditCommand command)
{
    // Cells count as selected only when both a column and a row are. An open field editor takes
    // over copy, paste and select all, and the cell selection is then not consulted.
    const bool hasSelection = !m_selectedColumns.isEmpty() && !m_selectedRows.isEmpty();
    const auto d = delegate();
    QLineEdit* editor = activeFieldEditor(this);
    switch (command) {
    case EditCommand::Copy:
        return editor ? editor->hasSelectedText()
                      : hasSelection && d && d->implements(SGTableGridDelegate::CopyCells);
    case EditCommand::Paste:
        return editor ? true : hasSelection && d && d->implements(SGTableGridDelegate::PasteCells);
    case EditCommand::SelectAll:
        return editor ? !editor->text().isEmpty() : m_numberOfColumns != 0 && m_numberOfRows != 0;
    case EditCommand::FillDown:
    case EditCommand::FillUp: {
        if (editor || !hasSelection)
            return false;
        // With rows 3 to 6 selected, fill down tests row 3 and fill up row 6. Only the first
        // selected column is tested.
        const qsizetype column = m_selectedColumns.firstIndex();
        const qsizetype row = command == EditCommand::FillDown ? m_selectedRows.firstIndex()
                                                               : m_selectedRows.lastIndex();
        // The bounds are tested first, so the group row and fill checks are asked only about a row
        // and column within the grid.
        return m_selectedRows.count() > 1 && column < m_numberOfColumns && row < m_numberOfRows &&
               !_isGroupRow(row) && _canFillCellAtColumn(column, row);
    }
    }
    return false;
}

void SGTableGrid::performEditCommand(EditCommand command)
{
    // The editor is chosen as in isEditCommandEnabled, so both act on the same target. The
    // enabling rules are not tested again here: the fill commands go ahead even with an editor
    // open, so a caller has to ask first.
    QLineEdit* editor = activeFieldEditor(this);
    switch (command) {
    case EditCommand::Copy:
        editor ? editor->copy() : copy();
        break;
    case EditCommand::Paste:
        editor ? editor->paste() : paste();
        break;
    case EditCommand::SelectAll:
        editor ? editor->selectAll() : selectAll();
        break;
    case EditCommand::FillDown:
        fillDown();
        break;
    case EditCommand::FillUp:
        fillUp();
        break;
    }
}

void SGTableGrid::mouseDown()
{
    if (!m_isEditable)
        return;
    // Either cell area may hold the open field editor, so both are told to end editing.
    for (SGTableGridContentView* view : {m_contentView, m_frozenContentView})
        view->textDidEndEditing(SGTableGridContentView::TextMovement::Other, false);
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
}
