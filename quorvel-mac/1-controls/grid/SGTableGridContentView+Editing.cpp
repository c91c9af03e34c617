// In-place editing of the grid's cells and the completion list under the field editor.

#include "SGTableGridContentView.h"

#include "SGAutoCompleteWindow.h"
#include "SGButtonCell.h"
#include "SGImageCell.h"
#include "SGLevelIndicatorCell.h"
#include "SGPopupButtonCell.h"
#include "SGTableGrid.h"
#include "SGTableGridFormatter.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <limits>

namespace {

// Carries one edit of the selected cell from opening to write-back. editSelectedCell branches on
// the cell's type: check boxes and ratings are written at once, pop-up cells run a menu, image
// cells are left alone, and other cells get a line edit that is kept and reused. While that editor
// is open, its keys and its loss of focus call back into the view, and typing refreshes the
// completion list, whose chosen value goes back into the editor. Before text or a menu choice is
// written, locateEditedCell finds where the edited record now stands, so the edited cell must stay
// set until then.
SGTableGridContentView::MenuRunner& menuRunner()
{
    static SGTableGridContentView::MenuRunner runner;
    return runner;
}

// The field editor: a line edit whose Return, Tab, Back-tab, Up, Down and Escape belong to the
// content view, and whose loss of focus ends (and commits) the edit.
class SGFieldEditor : public QLineEdit
{
public:
    SGFieldEditor(SGTableGridContentView* view) : QLineEdit(view), m_view(view)
    {
        setObjectName(QStringLiteral("SGTableGridFieldEditor"));
        setFrame(false);
        // Not cut at a line edit's 32767 characters: committing would store the cut value.
        setMaxLength(std::numeric_limits<int>::max());
        // textEdited fires for the user's own changes, not for setText. A completion that
        // didSelectValue puts into the editor therefore does not start a new search or change the
        // recorded typed length.
        connect(this, &QLineEdit::textEdited, this, [this] { m_view->textDidChange(this); });
    }

protected:
    bool event(QEvent* event) override
    {
        // Tab and Back-tab would otherwise move the focus before keyPressEvent sees them.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // The key counts as handled whatever the view did with it, so Qt's focus chain
                // never gets the Tab.
                keyPressEvent(key);
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    // Return and Tab are offered to the completion list first, through doCommand. With a list open
    // they only close it and the edit goes on; a second press then ends the edit. Up and Down
    // steer an open list and otherwise fall through to the line edit.
    void keyPressEvent(QKeyEvent* event) override
    {
        using Command = SGTableGridContentView::EditorCommand;
        using Movement = SGTableGridContentView::TextMovement;
        // Only Return uses Shift: it makes the selection go up instead of down after the commit.
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!m_view->doCommand(Command::InsertNewline))
                m_view->textDidEndEditing(Movement::Return, shift);
            return;
        case Qt::Key_Tab:
            if (!m_view->doCommand(Command::InsertTab))
                m_view->textDidEndEditing(Movement::Tab, false);
            return;
        // Qt reports Shift+Tab as Key_Backtab. It does not ask doCommand, so it ends the edit even
        // with the completion list open.
        case Qt::Key_Backtab: m_view->textDidEndEditing(Movement::Backtab, false); return;
        case Qt::Key_Down:
            if (m_view->doCommand(Command::MoveDown))
                return;
            break;
        case Qt::Key_Up:
            if (m_view->doCommand(Command::MoveUp))
                return;
            break;
        case Qt::Key_Escape: m_view->cancelOperation(); return;
        default: break;
        }
        QLineEdit::keyPressEvent(event);
    }

    // The visibility test keeps an editor that is already hidden from ending an edit. A popup,
    // such as the line edit's own context menu, takes the focus only for a while, so the edit
    // stays open under it.
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Focus moving into the completion list never happens (it takes no focus); any other
        // loss of focus ends the edit, which commits.
        if (isVisible() && event->reason() != Qt::PopupFocusReason)
            m_view->textDidEndEditing(SGTableGridContentView::TextMovement::Other, false);
    }

private:
    SGTableGridContentView* m_view;
};

// The editor's text for a value: a number through the column's formatter, a string as it is,
// anything else as its text.
QString editingText(const QVariant& value, const std::shared_ptr<SGTableGridFormatter>& formatter)
{
    // An empty cell opens with an empty editor, without asking the formatter.
    if (!value.isValid() || value.isNull())
        return {};
    const int type = value.metaType().id();
    // Only these types go through the formatter. Other values, including a short, are shown by
    // their plain text conversion even when the column has a formatter.
    const bool number = type == QMetaType::Int || type == QMetaType::UInt ||
                        type == QMetaType::LongLong || type == QMetaType::ULongLong ||
                        type == QMetaType::Double || type == QMetaType::Float;
    if (number && formatter)
        return formatter->stringForObjectValue(value);
    if (value.canConvert<QString>())
        return value.toString();
    // Last resort for types with no string conversion: the text QDebug would print, so the editor
    // still shows something.
    QString description;
    QDebug(&description).noquote() << value;
    return description;
}

} // namespace

SGTableGridContentView::~SGTableGridContentView()
{
    // The list lives in the window, which may outlive this view; it must not report to it.
    delete m_autoCompleteWindow.data();
}

void SGTableGridContentView::setMenuRunner(MenuRunner runner)
{
    menuRunner() = std::move(runner);
}

// Blocks until the menu closes and returns the chosen action, or null when there was none. An
// installed runner replaces the menu's own exec for all content views, as it is held in one static
// variable.
QAction* SGTableGridContentView::runMenu(QMenu* menu, const QPoint& globalPos, QAction* at)
{
    return menuRunner() ? menuRunner()(menu, globalPos, at) : menu->exec(globalPos, at);
}

// The editor object survives between edits, merely hidden, so the pointer alone does not tell that
// an edit is running. It must also be visible and have an edited row recorded.
bool SGTableGridContentView::isEditingText() const
{
    return m_fieldEditor && m_fieldEditor->isVisible() && m_editedRow != kSGNotFound;
}

// Edits the first cell of the selection, so callers select the cell they mean beforehand. A null
// text opens the editor with its completions; a non-null text is used here only for ratings and is
// not put into the editor.
void SGTableGridContentView::editSelectedCell(QObject*, const QString& text)
{
    SGTableGrid* grid = m_grid;
    if (grid->selectedColumnIndexes().isEmpty() || grid->selectedRowIndexes().isEmpty())
        return;
    const qsizetype column = grid->selectedColumnIndexes().firstIndex();
    const qsizetype row = grid->selectedRowIndexes().firstIndex();
    const auto cell = grid->_cellForColumn(column);
    if (!grid->_canEditCellAtColumn(column, row)) {
        setEditedCell(kSGNotFound, kSGNotFound);
        return;
    }
    if (grid->selectedColumnIndexes().count() > 1 && m_editedColumn != kSGNotFound)
        grid->setSelectedColumnIndexes(qv::IndexSet(m_editedColumn));
    if (grid->selectedRowIndexes().count() > 1 && m_editedRow != kSGNotFound)
        grid->setSelectedRowIndexes(qv::IndexSet(m_editedRow));

    const QVariant value = grid->_objectValueForColumn(column, row);
    const QRect cellRect = mapFromContent(frameOfCellAtColumn(column, row)).toAlignedRect();

    if (dynamic_cast<SGButtonCell*>(cell.get())) {
        // Stored as the number 0 or 1, not as a bool. A cell without a value reads as off and
        // becomes 1.
        const QVariant toggled = value.toBool() ? 0 : 1;
        cell->setObjectValue(toggled);
        grid->_setObjectValue(toggled, column, row, SGUndoTitle::Checkbox);
        update(cellRect);
        return;
    }
    if (dynamic_cast<SGImageCell*>(cell.get())) {
        setEditedCell(kSGNotFound, kSGNotFound);
        return;
    }
    if (auto* rating = dynamic_cast<SGLevelIndicatorCell*>(cell.get())) {
        const int current = value.toInt();
        const int maximum = int(rating->maximumValue());
        int next = current;
        // Space steps the rating up and wraps at the top: with a maximum of 5, 4 becomes 5 and 5
        // becomes 0. Other text is read as a number.
        if (text == QLatin1String(" ")) {
            next = current >= maximum ? 0 : current + 1;
        } else {
            // Like the text's integer value: leading digits, anything else 0.
            int digits = 0;
            while (digits < text.size() && text.at(digits).isDigit())
                ++digits;
            // Nine digits at most are converted, because every nine-digit number fits an int and
            // ten digits may not. "3x" gives 3 and "x" gives 0; a number above the maximum leaves
            // the rating as it was.
            const int typed = digits ? text.left(std::min(digits, 9)).toInt() : 0;
            if (typed <= maximum)
                next = typed;
        }
        cell->setObjectValue(next);
        grid->_setObjectValue(next, column, row, SGUndoTitle::ChangeRating);
        setEditedCell(kSGNotFound, kSGNotFound);
        update(cellRect);
        return;
    }

    // Recorded before the menu or editor opens: the completion lookup, isEditingText and
    // locateEditedCell all depend on it.
    setEditedCell(column, row);
    if (auto* popup = dynamic_cast<SGPopupButtonCell*>(cell.get())) {
        // The menu offers strings, so a value of another type is not edited here. An empty cell
        // does get the menu, with its current title taken as empty.
        if (value.isValid() && !value.isNull() && value.metaType().id() != QMetaType::QString) {
            setEditedCell(kSGNotFound, kSGNotFound);
            return;
        }
        const QString current = value.toString();
        QMenu menu(this);
        QAction* at = nullptr;
        for (const QString& title : popup->items()) {
            QAction* action = menu.addAction(title);
            action->setCheckable(true);
            action->setChecked(title == current);
            if (title == current)
                at = action; // the last one when several match
        }
        const QPoint origin = mapToGlobal(cellRect.topLeft());
        // The chosen action belongs to the local menu, so its text must be used before this block
        // ends and the menu is destroyed.
        QAction* chosen = runMenu(&menu, origin, at);
        if (chosen)
            cellPopupMenuItemSelected(chosen->text());
        else
            setEditedCell(kSGNotFound, kSGNotFound);
        return;
    }

    if (!m_fieldEditor)
        m_fieldEditor = new SGFieldEditor(this);
    // Four pixels are taken off at the left and right and the frame moves down by one, its height
    // unchanged: a cell 100 wide gets an editor 92 wide. followEditedCell uses the same numbers,
    // so the editor does not jump when its row moves.
    const QRect frame = cellRect.adjusted(4, 1, -4, 1);
    m_fieldEditor->setGeometry(frame);
    m_fieldEditor->setFont(m_hasDefaultCellFont ? m_defaultCellFont : font());
    {
        const QSignalBlocker block(m_fieldEditor);
        m_fieldEditor->setText(editingText(value, grid->_formatterForColumn(column)));
    }
    // Read back from the editor, so that textDidEndEditing compares two texts taken from the same
    // widget when it decides whether anything changed.
    m_editingStartText = m_fieldEditor->text();
    m_fieldEditor->show();
    m_fieldEditor->raise();
    m_fieldEditor->setFocus(Qt::OtherFocusReason);
    if (text.isNull())
        textDidBeginEditing(m_fieldEditor);
}

// Keeps the open editor on its record when rows or columns have moved. If the record can no longer
// be found, the edit is dropped and its text is not written.
void SGTableGridContentView::followEditedCell()
{
    if (!isEditingText())
        return;
    qsizetype column = kSGNotFound;
    qsizetype row = kSGNotFound;
    if (!locateEditedCell(&column, &row)) {
        closeCompletions();
        // Cleared before the editor is hidden: the focus-out that hiding can cause then finds no
        // edit running and commits nothing.
        setEditedCell(kSGNotFound, kSGNotFound);
        m_fieldEditor->hide();
        return;
    }
    if (column == m_editedColumn && row == m_editedRow)
        return;
    m_editedColumn = column;
    m_editedRow = row;
    const QRect cellRect = mapFromContent(frameOfCellAtColumn(column, row)).toAlignedRect();
    m_fieldEditor->setGeometry(cellRect.adjusted(4, 1, -4, 1));
    update();
}

// Begins an edit whose completions are shown right here. The flag tells a following
// textDidBeginEditing not to show them again.
void SGTableGridContentView::textDidBeginEditingWithEditor(QLineEdit* editor)
{
    m_isAutoEditing = true;
    // The length of what the user typed. didSelectValue selects everything in a completion beyond
    // it.
    m_fieldEditorLength = editor->text().size();
    showCompletionsForTextView(editor);
}

void SGTableGridContentView::textDidBeginEditing(QLineEdit* editor)
{
    if (!m_isAutoEditing)
        showCompletionsForTextView(editor);
    m_fieldEditorLength = editor->text().size();
    m_isAutoEditing = false;
}

// Typing makes the current text the new typed part, and lets Escape bring up the completions again
// after it had closed them.
void SGTableGridContentView::textDidChange(QLineEdit* editor)
{
    m_escapeClosedCompletions = false;
    m_fieldEditorLength = editor->text().size();
    m_isAutoEditing = false;
    showCompletionsForTextView(editor);
}

// Ends the edit, writes a changed text and then moves the selection. Does nothing when no edit is
// running, so several events may report the same end.
void SGTableGridContentView::textDidEndEditing(TextMovement movement, bool shift)
{
    if (m_endingEdit || !isEditingText())
        return;
    // Hiding the editor or moving the focus can send a focus-out that calls this method again. The
    // flag turns that nested call away, so the text is written once.
    m_endingEdit = true;
    m_isAutoEditing = false;
    m_escapeClosedCompletions = false;
    // Text, target cell and focus are all read before the editor is hidden, because hiding it
    // takes the focus away.
    const QString text = m_fieldEditor->text();
    qsizetype column = kSGNotFound;
    qsizetype row = kSGNotFound;
    // The text goes to the record it was typed for, wherever the list has moved it since;
    // a record no longer shown gets nothing rather than whatever now stands in its row.
    const bool located = locateEditedCell(&column, &row);
    // The keyboard comes back to the grid only from its own editor (Return, Tab, a click in
    // the grid). An edit ended because the user clicked into another control leaves the
    // keyboard there: taken back, the keys meant for that control would edit a cell.
    const bool keyboardInEditor = m_fieldEditor->hasFocus();
    closeCompletions();
    m_fieldEditor->hide();
    if (keyboardInEditor)
        m_grid->setFocus(Qt::OtherFocusReason);

    // An edit left without a change writes nothing: read back through its formatter, the
    // text could differ from the value it shows (a date without its time), and an empty
    // step on the stack would make the next Undo skip the user's last real change.
    if (located && text != m_editingStartText) {
        if (const auto formatter = m_grid->_formatterForColumn(column)) {
            QVariant value;
            QString error;
            // Text the formatter rejects is not stored; the grid is told the cell and the error
            // instead. Without a formatter the text is stored as typed.
            if (formatter->getObjectValue(&value, text, &error))
                m_grid->_setObjectValue(value, column, row, SGUndoTitle::Entry);
            else
                m_grid->_userDidEnterInvalidStringInColumn(column, row, error);
        } else {
            m_grid->_setObjectValue(text, column, row, SGUndoTitle::Entry);
        }
    }
    // The edit is closed completely before the selection moves, so whatever the move sets off
    // finds no edit in progress.
    setEditedCell(kSGNotFound, kSGNotFound);
    m_endingEdit = false;

    switch (movement) {
    case TextMovement::Return: shift ? m_grid->moveUp() : m_grid->moveDown(); break;
    case TextMovement::Tab: m_grid->moveRight(); break;
    case TextMovement::Backtab: m_grid->moveLeft(); break;
    case TextMovement::Up: m_grid->moveUp(); break;
    case TextMovement::Other: break;
    }
}

// True means the open completion list used the key and the editor must do nothing more with it.
// Without a list it returns false, and the key keeps its usual meaning.
bool SGTableGridContentView::doCommand(EditorCommand command)
{
    if (!m_autoCompleteWindow)
        return false;
    switch (command) {
    case EditorCommand::MoveDown: m_autoCompleteWindow->moveRowDown(); break;
    case EditorCommand::MoveUp: m_autoCompleteWindow->moveRowUp(); break;
    case EditorCommand::InsertTab:
    case EditorCommand::InsertNewline: closeCompletions(); break;
    }
    return true;
}

// The index is 0 only when the first completion equals the whole text, letter case included, and
// -1 otherwise, as for an empty text. A null pointer skips it.
QStringList SGTableGridContentView::completionsForPartialWord(int* indexOfSelectedItem) const
{
    const QString text = m_fieldEditor ? m_fieldEditor->text() : QString();
    const QStringList completions =
        m_editedRow == kSGNotFound
            ? QStringList()
            : m_grid->_autocompleteValuesForEditString(text, m_editedColumn, m_editedRow);
    if (indexOfSelectedItem)
        *indexOfSelectedItem =
            !text.isEmpty() && !completions.isEmpty() && completions.first() == text ? 0 : -1;
    return completions;
}

void SGTableGridContentView::complete()
{
    if (!isEditingText())
        return;
    int index = -1;
    if (completionsForPartialWord(&index).isEmpty())
        return;
    showCompletionsForTextView(m_fieldEditor);
    // The text already is the first completion, so the list is moved one row down.
    if (m_autoCompleteWindow && index == 0)
        m_autoCompleteWindow->moveRowDown();
}

// Escape works in stages. An open list is closed first; with none open, the completions are
// brought up if there are any. Once Escape has closed them, or when there are none, the edit ends
// through textDidEndEditing, which writes a changed text.
void SGTableGridContentView::cancelOperation()
{
    if (!isEditingText())
        return;
    if (m_autoCompleteWindow) {
        closeCompletions();
        m_escapeClosedCompletions = true;
        return;
    }
    if (!m_escapeClosedCompletions) {
        complete();
        if (m_autoCompleteWindow)
            return;
    }
    textDidEndEditing(TextMovement::Other, false);
}

// Opens the list, refreshes the one already open, or closes it when nothing matches. The guard
// turns away calls that arrive while it is still at work.
void SGTableGridContentView::showCompletionsForTextView(QLineEdit* editor)
{
    if (m_isCompleting || m_editedRow == kSGNotFound || !editor)
        return;
    m_isCompleting = true;
    const QStringList completions =
        m_grid->_autocompleteValuesForEditString(editor->text(), m_editedColumn, m_editedRow);
    m_completionsCount = completions.size();
    if (!completions.isEmpty()) {
        const QRectF selection = mapFromContent(selectionRect());
        // One row's height for each completion, up to 400 in all.
        const double height = std::min<double>(SGAutoCompleteWindow::kRowHeight *
                                                   double(completions.size()),
                                               400.0);
        // Starts one pixel in from the selection's left and one above its bottom edge, so the list
        // overlaps the selection's border.
        const QRectF frame(selection.left() + 1, selection.bottom() - 1, 250, height);
        QWidget* top = window();
        if (!m_autoCompleteWindow) {
            // A child of the top-level window, not of this view, so the view's edges do not clip
            // it. Its position must therefore be mapped to the window.
            m_autoCompleteWindow = new SGAutoCompleteWindow(top);
            m_autoCompleteWindow->setSelectionDelegate(this);
        }
        m_autoCompleteWindow->setGeometry(
            QRect(mapTo(top, frame.topLeft().toPoint()), frame.size().toSize()));
        m_autoCompleteWindow->setCompletions(completions);
        m_autoCompleteWindow->show();
        m_autoCompleteWindow->raise();
    } else {
        closeCompletions();
    }
    m_isCompleting = false;
}

void SGTableGridContentView::closeCompletions()
{
    if (m_autoCompleteWindow) {
        // The delegate goes first, so hiding the list cannot send a selection back. The list may
        // be the very object whose event led here, hence deleteLater; the pointer is cleared at
        // once because other methods read it as "a list is open".
        m_autoCompleteWindow->setSelectionDelegate(nullptr);
        m_autoCompleteWindow->hide();
        m_autoCompleteWindow->deleteLater();
        m_autoCompleteWindow = nullptr;
    }
}

// With "ab" typed and "abcd" chosen, the typed length is 2, so the two characters "cd" are
// selected. The typed length stays as it is while the user steps through the list.
void SGTableGridContentView::didSelectValue(const QString& value)
{
    if (!m_fieldEditor)
        return;
    m_fieldEditor->setText(value);
    // The part the user did not type is selected, so typing on replaces it.
    if (value.size() > m_fieldEditorLength)
        m_fieldEditor->setSelection(int(m_fieldEditorLength),
                                    int(value.size() - m_fieldEditorLength));
    else
        m_fieldEditor->setCursorPosition(int(value.size()));
}

void SGTableGridContentView::cellPopupMenuItemSelected(const QString& title)
{
    qsizetype column = kSGNotFound;
    qsizetype row = kSGNotFound;
    // The menu runs its own loop: the list may have moved the record while it was open.
    if (!locateEditedCell(&column, &row)) {
        setEditedCell(kSGNotFound, kSGNotFound);
        return;
    }
    if (const auto cell = m_grid->_cellForColumn(column))
        cell->setObjectValue(title);
    m_grid->_setObjectValue(title, column, row, SGUndoTitle::MenuChoice);
    setEditedCell(kSGNotFound, kSGNotFound);
}

// The action mouseDownAt gives a tracked rating cell. It writes to the first selected cell, which
// is the one that was pressed, and ignores a value that is not a number.
void SGTableGridContentView::updateLevelIndicator(const QVariant& value)
{
    bool number = false;
    const double rating = value.toDouble(&number);
    if (!number || m_grid->selectedColumnIndexes().isEmpty() ||
        m_grid->selectedRowIndexes().isEmpty())
        return;
    const qsizetype column = m_grid->selectedColumnIndexes().firstIndex();
    const qsizetype row = m_grid->selectedRowIndexes().firstIndex();
    m_grid->_setObjectValue(rating, column, row, SGUndoTitle::ChangeRating);
    update(mapFromContent(frameOfCellAtColumn(column, row)).toAlignedRect());
}

SGAutoCompleteWindow* SGTableGridContentView::autoCompleteWindow() const
{
    return m_autoCompleteWindow.data();
}
