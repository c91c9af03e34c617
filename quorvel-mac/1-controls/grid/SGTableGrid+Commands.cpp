// The Edit menu's commands as the responder chain delivers them to the grid.

#include "SGTableGrid.h"

#include "SGTableGridContentView.h"

#include <QtWidgets/QLineEdit>

namespace {

// The field editor of whichever cell area is editing text, or null.
QLineEdit* activeFieldEditor(const SGTableGrid* grid)
{
    for (SGTableGridContentView* view : {grid->contentView(), grid->frozenContentView()})
        if (view->isEditingText())
            return view->fieldEditor();
    return nullptr;
}

} // namespace

bool SGTableGrid::validateCommand(const QString& id, CommandState& state)
{
    const bool hasSelection = !m_selectedColumns.isEmpty() && !m_selectedRows.isEmpty();
    const auto d = delegate();
    QLineEdit* editor = activeFieldEditor(this);
    if (id == QVCommands::copy) {
        state.enabled = editor ? editor->hasSelectedText()
                               : hasSelection && d && d->implements(SGTableGridDelegate::CopyCells);
        return true;
    }
    if (id == QVCommands::paste) {
        state.enabled = editor ? true
                               : hasSelection && d && d->implements(SGTableGridDelegate::PasteCells);
        return true;
    }
    if (id == QVCommands::selectAll) {
        state.enabled = editor ? !editor->text().isEmpty()
                               : m_numberOfColumns != 0 && m_numberOfRows != 0;
        return true;
    }
    if (id == QVCommands::fillDown || id == QVCommands::fillUp) {
        if (editor || !hasSelection) {
            state.enabled = false;
            return true;
        }
        const qsizetype column = m_selectedColumns.firstIndex();
        const qsizetype row = id == QVCommands::fillDown ? m_selectedRows.firstIndex()
                                                          : m_selectedRows.lastIndex();
        state.enabled = m_selectedRows.count() > 1 && column < m_numberOfColumns &&
                        row < m_numberOfRows && !_isGroupRow(row) &&
                        _canFillCellAtColumn(column, row);
        return true;
    }
    return false;
}

bool SGTableGrid::performCommand(const QString& id)
{
    QLineEdit* editor = activeFieldEditor(this);
    if (id == QVCommands::copy) {
        editor ? editor->copy() : copy();
        return true;
    }
    if (id == QVCommands::paste) {
        editor ? editor->paste() : paste();
        return true;
    }
    if (id == QVCommands::selectAll) {
        editor ? editor->selectAll() : selectAll();
        return true;
    }
    if (id == QVCommands::fillDown) {
        fillDown();
        return true;
    }
    if (id == QVCommands::fillUp) {
        fillUp();
        return true;
    }
    return false;
}

void SGTableGrid::mouseDown()
{
    if (!m_isEditable)
        return;
    for (SGTableGridContentView* view : {m_contentView, m_frozenContentView})
        view->textDidEndEditing(SGTableGridContentView::TextMovement::Other, false);
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
}
