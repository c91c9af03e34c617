// The grid's selection commands, keyboard routing, Delete, fill, copy and paste.

#include "SGTableGrid.h"

#include "SGImageCell.h"
#include "SGTableGridCell.h"
#include "SGTableGridContentView.h"
#include "SGTableGridHeaderView.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QLineEdit>

using Selection = SGTableGridSelection;

namespace {

// Undo and redo of the rows a fill appended and of its selection; the written cells have
// commands of their own inside the same macro. Redo adds back only the rows its undo took away:
// a data source that cannot remove rows keeps them, and they must not be added a second time.
class FillRowsCommand : public QUndoCommand
{
public:
    // An empty added set means the fill wrote only into rows that existed already; undo then has
    // nothing to take away and redo only selects again.
    FillRowsCommand(SGTableGrid* grid, qsizetype column, qv::IndexSet filled, qv::IndexSet added)
        : m_grid(grid), m_column(column), m_filled(std::move(filled)), m_added(std::move(added))
    {}
    // This command is pushed first inside the fill's macro, and a macro is undone in reverse
    // order, so this runs after the written cells have been restored. The appended rows therefore
    // go only once nothing has to be written into them any more.
    void undo() override
    {
        if (m_grid)
            m_removed = m_grid->_undoFillInColumn(m_column, m_filled, m_added);
    }
    // In a redo of the macro this command runs first, so the appended rows are back before the
    // cell commands write into them.
    void redo() override
    {
        // The first redo is the fill itself, which has added its rows already.
        if (m_first) {
            // QUndoStack::push() calls redo() at once, which is why the very first call has to be
            // swallowed.
            m_first = false;
            return;
        }
        // When the undo left the rows in place, an empty set is passed, so that nothing is
        // appended and the filled rows are merely selected again.
        if (m_grid)
            m_grid->_redoFillInColumn(m_column, m_filled, m_removed ? m_added : qv::IndexSet());
        // The rows are present again from here on; the next undo() finds out afresh whether the
        // source takes them away.
        m_removed = false;
    }

private:
    // Becomes null when the grid is destroyed, so undo() and redo() can check it before calling
    // into the grid.
    QPointer<SGTableGrid> m_grid;
    qsizetype m_column;
    // The whole row selection at the time of the fill, including rows the fill skipped; redo
    // selects it again and undo selects its first row.
    qv::IndexSet m_filled;
    qv::IndexSet m_added;
    bool m_first = true;
    // What _undoFillInColumn() last returned: true only if the data source really removed the
    // added rows.
    bool m_removed = false;
};

} // namespace

// Builds a working copy from the stored state plus the two index sets, which the grid keeps as
// separate fields. Commands move this copy; nothing in the grid changes until applySelection()
// gets it back.
SGTableGridSelection SGTableGrid::currentSelection() const
{
    Selection s = m_selectionState;
    s.setColumns(m_selectedColumns);
    // The anchor is read before setRows() and put back after it, so the copy keeps the grid's
    // anchor whatever the new rows would make of it.
    const qsizetype anchor = s.firstSelectedRow();
    s.setRows(m_selectedRows);
    s.setFirstSelectedRow(anchor);
    return s;
}

// The counts are a snapshot, while isGroupRow asks the live grid through the captured pointer.
// Make a new context for each command instead of keeping one across a reload or past the grid's
// life.
SGTableGridSelection::Context SGTableGrid::selectionContext() const
{
    Selection::Context c;
    c.numberOfRows = m_numberOfRows;
    c.numberOfColumns = m_numberOfColumns;
    c.isGroupRow = [this](qsizetype row) { return _isGroupRow(row); };
    return c;
}

// Takes over the result of a move. The anchor row is not copied back: setSelectedRowIndexes()
// changes it only when a single row is left, so extending row 3 to rows 3-5 keeps 3 as the anchor.
void SGTableGrid::applySelection(const Selection& selection, const Selection::Move& move)
{
    m_selectionState.setStickyEdges(selection.stickyColumnEdge(), selection.stickyRowEdge());
    m_selectionState.setShouldOverrideModifiers(selection.shouldOverrideModifiers());
    // Through the setters, so the delegate may substitute and hears of every change.
    setSelectedColumnIndexes(selection.columns());
    setSelectedRowIndexes(selection.rows());
    // Scrolling follows the cell the move reached, even if the delegate has substituted another
    // selection in the setters above.
    scrollToShow(move);
    redrawAll();
}

// True only if the whole cell lies inside the shown area; a cell cut off at an edge counts as not
// visible, so that scrollToShow() brings it in completely.
bool SGTableGrid::isCellVisible(qsizetype column, qsizetype row) const
{
    const QRectF cell = m_geometry.frameOfCell(column, row);
    const QPointF offset = contentOffset();
    const QSizeF view = viewport()->size();
    QRectF visible(offset, view);
    // Frozen columns do not scroll sideways: their horizontal range is fixed at 0 to m_frozenWidth
    // and only the vertical offset applies.
    if (contentViewForColumn(column)->isFrozen())
        visible = QRectF(0, offset.y(), m_frozenWidth, view.height());
    return visible.contains(cell);
}

// Scrolls just along the axis of the move, putting the cell against the edge the move was heading
// for. Nothing happens without an edge or when the target lies outside the current counts.
void SGTableGrid::scrollToShow(const Selection::Move& move)
{
    if (move.edge == Selection::Edge::None || move.column == kSGNotFound ||
        move.row == kSGNotFound || move.column >= m_numberOfColumns || move.row >= m_numberOfRows)
        return;
    const bool horizontal = move.edge == Selection::Edge::Left || move.edge == Selection::Edge::Right;
    // Has to come before the visibility test: a cell covered by the frozen strip still lies inside
    // the visible rectangle and would pass as shown.
    if (horizontal && move.fromColumn != kSGNotFound &&
        scrollForFrozenColumnsFromColumn(move.fromColumn, move.edge == Selection::Edge::Right))
        return;
    if (isCellVisible(move.column, move.row))
        return;
    // Only the top left corner of the area matters for the unanimated scroll, which takes it as
    // the new content offset. The axis that is not moved along therefore repeats the present
    // offset.
    const QRectF cell = m_geometry.frameOfCell(move.column, move.row);
    const QPointF v = contentOffset();
    const QSizeF view = viewport()->size();
    QRectF area;
    switch (move.edge) {
    case Selection::Edge::Top: area = QRectF(v.x(), cell.y(), cell.width(), cell.height()); break;
    case Selection::Edge::Bottom:
        // Puts the cell's bottom on the view's bottom. A cell at y 600, 20 high, in a view 400
        // high gives 600 - 400 + 20 = 220, which shows 220 to 620.
        area = QRectF(v.x(), cell.y() - view.height() + cell.height(), cell.width(),
                      cell.height());
        break;
    case Selection::Edge::Left: area = QRectF(cell.x(), v.y(), cell.width(), cell.height()); break;
    case Selection::Edge::Right:
        // The same sum sideways: a cell at x 500, 100 wide, in a view 400 wide gives an offset of
        // 200. A negative result is held at 0 by the scroll bar.
        area = QRectF(cell.x() - view.width() + cell.width(), v.y(), cell.width(), cell.height());
        break;
    case Selection::Edge::None: return;
    }
    scrollToArea(area, false);
}

// Records the edges only; the selected cells and the scroll position stay as they are.
void SGTableGrid::_setStickyColumn(int columnEdge, int rowEdge)
{
    m_selectionState.setStickyEdges(columnEdge, rowEdge);
}

// Takes the full ranges, group rows included, and leaves the scroll position alone. Each axis goes
// through its setter, so the delegate can still narrow it.
void SGTableGrid::selectAll()
{
    m_selectionState.setStickyEdges(Selection::kStickyLeft, Selection::kStickyTop);
    setSelectedColumnIndexes(qv::IndexSet::withRange(0, m_numberOfColumns));
    setSelectedRowIndexes(qv::IndexSet::withRange(0, m_numberOfRows));
}

// Either argument may be kSGNotFound to leave that axis as it is, and scrolling needs both. A row
// past the end is cut away by the setter: row 12 in a grid of 10 rows proposes an empty selection.
void SGTableGrid::selectRow(qsizetype row, qsizetype column)
{
    if (row != kSGNotFound)
        setSelectedRowIndexes(qv::IndexSet(row));
    if (column != kSGNotFound) {
        setSelectedColumnIndexes(qv::IndexSet(column));
        if (row != kSGNotFound)
            scrollToRow(row, column, true);
    }
}

// Each command copies the selection, moves the copy and applies it. The call argument is expanded
// inside the function body, so it has to name the local variable s.
#define SG_SELECTION_COMMAND(name, call)                                                         \
    void SGTableGrid::name()                                                                     \
    {                                                                                            \
        Selection s = currentSelection();                                                        \
        const Selection::Move move = call;                                                       \
        applySelection(s, move);                                                                 \
    }

SG_SELECTION_COMMAND(moveUp, s.moveUp(selectionContext()))
SG_SELECTION_COMMAND(moveLeft, s.moveLeft(selectionContext()))
SG_SELECTION_COMMAND(moveRight, s.moveRight(selectionContext()))
SG_SELECTION_COMMAND(moveUpAndModifySelection, s.moveUpAndModifySelection(selectionContext()))
SG_SELECTION_COMMAND(moveDownAndModifySelection, s.moveDownAndModifySelection(selectionContext()))
SG_SELECTION_COMMAND(moveLeftAndModifySelection, s.moveLeftAndModifySelection(selectionContext()))
SG_SELECTION_COMMAND(moveRightAndModifySelection,
                     s.moveRightAndModifySelection(selectionContext()))
#undef SG_SELECTION_COMMAND

void SGTableGrid::moveDown()
{
    // Written out instead of using the macro because this move can ask for a new row. The move is
    // told whether Return was the last key, as keyPressEvent() remembered it.
    Selection s = currentSelection();
    const Selection::Move move = s.moveDown(selectionContext(), m_lastKeyWasReturn);
    // The source is asked for the row before the selection is applied, since
    // setSelectedRowIndexes() cuts off anything at or past m_numberOfRows. A source without
    // AddRows is passed over and the move is applied all the same.
    if (move.addRow) {
        const auto source = dataSource();
        if (source && source->implements(SGTableGridDataSource::AddRows))
            source->addRows(this, 1);
    }
    applySelection(s, move);
}

void SGTableGrid::insertTab()
{
    moveRight();
}

void SGTableGrid::insertBacktab()
{
    // Must be set before moveLeft(), which copies m_selectionState into the selection it moves;
    // applySelection() then stores the flag as the move left it.
    m_selectionState.setShouldOverrideModifiers(true);
    moveLeft();
}

// Return goes down and Shift-Return goes up. The upward way sets the override flag first, for the
// same reason as in insertBacktab().
void SGTableGrid::insertNewline(bool shift)
{
    if (shift) {
        m_selectionState.setShouldOverrideModifiers(true);
        moveUp();
    } else {
        moveDown();
    }
}

void SGTableGrid::insertNewlineIgnoringFieldEditor()
{
    // The line feed is a signal to insertText() to edit the present value rather than replace it.
    // Typed text cannot be mistaken for it, as keyPressEvent() passes on only text that starts
    // with a printable character.
    insertText(QStringLiteral("\n"));
}

// Starts editing in the first selected column and the first selected row that is not a heading.
// Nothing happens if the selection is empty or holds only headings.
void SGTableGrid::insertText(const QString& text)
{
    if (m_selectedColumns.isEmpty() || m_selectedRows.isEmpty())
        return;
    const qsizetype column = m_selectedColumns.firstIndex();
    // A heading row holds no value of its own: what is typed goes to the first row of the
    // selection that does (a selection of everything starts at a heading).
    qsizetype row = m_selectedRows.firstIndex();
    // With rows 0 to 2 selected and row 0 a heading, this stops at row 1.
    while (row != kSGNotFound && row < m_numberOfRows && _isGroupHeadingRow(row))
        row = m_selectedRows.indexGreaterThan(row);
    if (row == kSGNotFound || column >= m_numberOfColumns || row >= m_numberOfRows)
        return;
    // editSelectedCell() is handed no cell, so the selection itself must name the one to edit. It
    // is narrowed only when a heading was skipped; otherwise a selection of several cells stays.
    if (row != m_selectedRows.firstIndex()) {
        setSelectedColumnIndexes(qv::IndexSet(column));
        setSelectedRowIndexes(qv::IndexSet(row));
    }
    const auto cell = _cellForColumn(column);
    // Typing on an image cell or one that may not be edited acts like a click on its accessory
    // button.
    if (dynamic_cast<SGImageCell*>(cell.get()) || !_canEditCellAtColumn(column, row)) {
        _accessoryButtonClicked(column, row);
        return;
    }
    SGTableGridContentView* view = contentViewForColumn(column);
    view->editSelectedCell(this, text);
    // Editing may not have started, so the field editor is touched only if it did.
    if (view->isEditingText()) {
        QLineEdit* editor = view->fieldEditor();
        if (text == QLatin1String("\n")) {
            // Keypad Enter: edit the value as it is, the insertion point at its end.
            editor->end(false);
        } else {
            // setText() replaces the old value with the typed text and, unlike real typing, emits
            // no textEdited, so the view is told explicitly that editing has begun.
            editor->setText(text);
            view->textDidBeginEditingWithEditor(editor);
        }
    }
    view->update(view->mapFromContent(view->frameOfCellAtColumn(column, row)).toAlignedRect());
}

// Collects the cells first and writes afterwards, so the list cannot shift while values are being
// cleared. The grid reloads once at the end instead of after each cell.
void SGTableGrid::deleteBackward()
{
    if (m_numberOfRows == 0 || m_numberOfColumns == 0 || m_selectedColumns.isEmpty() ||
        m_selectedRows.isEmpty())
        return;
    // Only the cells the user selected and may edit: never the unselected columns between
    // selected ones, group rows, or columns the data source keeps read-only.
    const auto cells = currentSelection().cellsToClear(
        selectionContext(), [this](qsizetype column, qsizetype row) {
            // Image cells are left out even where the column may be edited.
            return !dynamic_cast<SGImageCell*>(_cellForColumn(column).get()) &&
                   _canEditCellAtColumn(column, row);
        });
    // Leaving here keeps an empty macro, an undo step that does nothing, off the stack.
    if (cells.empty())
        return;
    // There may be no undo stack; the cells are then cleared without a macro.
    QUndoStack* stack = _undoManager();
    if (stack)
        stack->beginMacro(SGUndoTitle::Clear);
    for (const auto& [column, row] : cells)
        _setObjectValue(QVariant(), column, row, SGUndoTitle::Clear);
    if (stack)
        stack->endMacro();
    reloadData();
}

// Copies the value of the topmost selected row through the selection, in the first selected column
// only. Passing the present row count says that no rows were appended.
void SGTableGrid::fillDown()
{
    if (m_selectedColumns.isEmpty() || m_selectedRows.isEmpty())
        return;
    _fillInColumn(m_selectedColumns.firstIndex(), m_selectedRows.firstIndex(), m_numberOfRows);
    redrawAll();
}

// Like fillDown(), but the value comes from the lowest selected row.
void SGTableGrid::fillUp()
{
    if (m_selectedColumns.isEmpty() || m_selectedRows.isEmpty())
        return;
    _fillInColumn(m_selectedColumns.firstIndex(), m_selectedRows.lastIndex(), m_numberOfRows);
    redrawAll();
}

// Writes the value at fromRow into the selected rows of one column as a single undo step. The last
// argument is the row count before the fill appended any: 10 at the start and 13 now make rows 10
// to 12 the added ones.
void SGTableGrid::_fillInColumn(qsizetype column, qsizetype fromRow,
                                qsizetype numberOfRowsWhenStarting)
{
    if (column < 0 || column >= m_numberOfColumns || fromRow < 0 || fromRow >= m_numberOfRows)
        return;
    // A column that cannot be filled (a photo's thumbnail, a calculation) is left alone.
    if (!_canFillCellAtColumn(column, fromRow))
        return;
    const qsizetype rows = m_numberOfRows;
    qv::IndexSet added;
    if (numberOfRowsWhenStarting < rows)
        added = qv::IndexSet::withRange(numberOfRowsWhenStarting, rows - numberOfRowsWhenStarting);
    // Selection and value are copied before the first write, so neither can change under the loop.
    const qv::IndexSet filled = m_selectedRows;
    const QVariant value = _objectValueForColumn(column, fromRow);

    QUndoStack* stack = _undoManager();
    if (stack) {
        stack->beginMacro(SGUndoTitle::Fill);
        // The flag is up only during push(), which already calls the command's redo(). The command
        // goes in ahead of the cell writes; the order of undo and redo depends on that.
        m_pushingUndo = true;
        stack->push(new FillRowsCommand(this, column, filled, added));
        m_pushingUndo = false;
    }
    filled.forEachIndex([&](qsizetype row) {
        // Group rows inside the selection are stepped over.
        if (row < m_numberOfRows && !_isGroupRow(row))
            _setObjectValue(QVariant(value), column, row, SGUndoTitle::Fill);
        return true;
    });
    if (stack)
        stack->endMacro();
    // The delegate hears of new rows only after the macro is closed, so what it does in response
    // is not inside the fill's undo step.
    if (!added.isEmpty())
        if (auto d = delegate(); d && d->implements(SGTableGridDelegate::DidAddRows))
            d->didAddRows(this, added);
}

// Returns whether the source removed the added rows; FillRowsCommand needs the answer for its next
// redo. Removal comes before the reload, so the counts and the selection are settled against the
// shorter table.
bool SGTableGrid::_undoFillInColumn(qsizetype column, const qv::IndexSet& filledRows,
                                    const qv::IndexSet& addedRows)
{
    const auto source = dataSource();
    bool removed = false;
    if (!addedRows.isEmpty() && source && source->implements(SGTableGridDataSource::RemoveRows))
        removed = source->removeRows(this, addedRows);
    reloadData();
    setSelectedColumnIndexes(qv::IndexSet(column));
    setSelectedRowIndexes(qv::IndexSet(filledRows.firstIndex()));
    return removed;
}

// Adds, reloads, then selects: without the reload in between, the setter would trim the new rows
// from the selection as lying past the end.
void SGTableGrid::_redoFillInColumn(qsizetype column, const qv::IndexSet& filledRows,
                                    const qv::IndexSet& addedRows)
{
    const auto source = dataSource();
    if (!addedRows.isEmpty() && source && source->implements(SGTableGridDataSource::AddRows))
        source->addRows(this, addedRows.count());
    reloadData();
    setSelectedColumnIndexes(qv::IndexSet(column));
    setSelectedRowIndexes(filledRows);
}

// The grid does not touch the clipboard itself; the delegate gets the selected columns and rows,
// which may be empty.
void SGTableGrid::copy()
{
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::CopyCells))
        d->copyCellsAtColumns(this, m_selectedColumns, m_selectedRows);
}

void SGTableGrid::paste()
{
    if (auto d = delegate(); d && d->implements(SGTableGridDelegate::PasteCells))
        d->pasteCellsAtColumns(this, m_selectedColumns, m_selectedRows);
}

// Tries the keypad's Enter, then the standard shortcuts, then the movement and Delete keys, and
// last plain text; the first match ends the handling.
void SGTableGrid::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // The keypad's Enter edits the selected cell; it is not remembered as the last key, so it
    // never adds a row.
    if (event->key() == Qt::Key_Enter && mods.testFlag(Qt::KeypadModifier)) {
        insertNewlineIgnoringFieldEditor();
        return;
    }
    // Set before any command runs, because moveDown() reads it. Every other key that gets this far
    // clears it, so Return followed by the Down arrow counts as no Return.
    m_lastKeyWasReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up: shift ? moveUpAndModifySelection() : moveUp(); return;
    case Qt::Key_Down: shift ? moveDownAndModifySelection() : moveDown(); return;
    case Qt::Key_Left: shift ? moveLeftAndModifySelection() : moveLeft(); return;
    case Qt::Key_Right: shift ? moveRightAndModifySelection() : moveRight(); return;
    case Qt::Key_Tab: insertTab(); return;
    // Qt reports Shift-Tab as a key of its own, so Shift is not tested here.
    case Qt::Key_Backtab: insertBacktab(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: insertNewline(shift); return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: deleteBackward(); return;
    default: break;
    }
    const QString text = event->text();
    const bool commandKey = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Text typed with Control, Alt or Meta held is not entered into a cell.
    if (!commandKey && !text.isEmpty() && text.at(0).isPrint()) {
        insertText(text);
        return;
    }
    // What is left goes to the scroll area, which handles keys such as Page Up and Page Down.
    QAbstractScrollArea::keyPressEvent(event);
}

bool SGTableGrid::focusNextPrevChild(bool next)
{
    // Tab and Back-tab move the selection inside the grid instead of the focus.
    Q_UNUSED(next);
    // On false, Qt goes on to deliver the key to keyPressEvent(), where Tab and Back-tab are
    // handled; true would use it up before that.
    return false;
}
