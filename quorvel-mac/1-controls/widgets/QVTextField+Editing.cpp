// The field's own edits of its value: its history for Undo and Redo, and every way text
// enters it (paste, a middle click, a drop, an input method, the context menu) put into the
// whole value rather than whole into the line edit.
#include "widgets/QVTextField.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace {

// Counts the field's own edits as the user's input: an owner that sets the text while it
// hears of them (capitals made of what was typed) edits the part shown, not the whole value.
struct OwnEdit
{
    // A count and not a flag, because these scopes nest: an undo from a key press runs inside the
    // scope that event() has already opened. While it is above zero, the textChanged handler keeps
    // the value and the history.
    int& depth;
    explicit OwnEdit(int& d) : depth(d) { ++depth; }
    ~OwnEdit() { --depth; }
};

} // namespace

QVTextField::ValueSelection QVTextField::valueSelection() const
{
    // Positions in the line edit count from the start of the part shown, so the part's start is
    // added to make them positions in the value. With a part starting at 1000, and 20 to 30
    // selected with the caret at 20, the caret is 1020 and the anchor 1030.
    const qsizetype offset = m_editingPart ? m_partStart : 0;
    ValueSelection selection;
    selection.caret = offset + cursorPosition();
    selection.anchor = selection.caret;
    if (hasSelectedText())
        selection.anchor = offset + (cursorPosition() == selectionStart() ? selectionEnd() : selectionStart());
    selection.whole = m_wholeSelected;
    return selection;
}

qsizetype QVTextField::valueSize() const
{
    if (!m_value)
        return text().size();
    if (!m_editingPart)
        return m_value->size();
    // The stored value may lag behind the line edit, as m_partLength is the length the part had
    // when it was last folded in. A value of 9000 whose part of 400 has grown to 403 counts as
    // 9003, without the cost of folding.
    return m_value->size() - m_partLength + text().size();
}

QVTextField::Snapshot QVTextField::snapshot() const
{
    // Must be taken before the line edit handles the event, as recordLineEdit finds the edit by
    // comparing against it. The full value is copied only when all of it is selected, the one case
    // where the line edit's text cannot tell what was removed.
    Snapshot before;
    before.text = text();
    before.partStart = m_editingPart ? m_partStart : 0;
    before.selection = valueSelection();
    if (m_wholeSelected)
        before.wholeValue = valueText();
    return before;
}

QString QVTextField::takeValue()
{
    if (!m_value)
        return text();
    // Edits still held only by the line edit must reach the stored value before it is moved out.
    // Afterwards the field has no long value though the old part is still on view, so callers
    // follow with showEditedValue.
    foldEditedPart();
    QString value = std::move(*m_value);
    m_value.reset();
    m_editingPart = false;
    m_wholeSelected = false;
    return value;
}

void QVTextField::clearHistory()
{
    m_undoSteps.clear();
    m_redoSteps.clear();
    m_typingOpen = false;
}

void QVTextField::selectWholeValue()
{
    selectAll();
    // Set after selectAll, whose selectionChanged handler can clear the flag. It is needed only
    // while a part is shown; otherwise the line edit's own selection already covers everything.
    m_wholeSelected = m_value.has_value() && m_editingPart;
}

void QVTextField::showEditedValue(QString value, const ValueSelection& selection)
{
    if (value.size() <= kShownWholeLength) {
        m_value.reset();
        m_editingPart = false;
        m_wholeSelected = false;
        // Keeps the textChanged handler from taking this setText for an outside change, which
        // would clear the history in the middle of an undo.
        m_settingShownText = true;
        setText(value);
        m_settingShownText = false;
        if (selection.whole)
            selectAll();
        else if (selection.anchor != selection.caret)
            setSelection(int(selection.anchor), int(selection.caret - selection.anchor));
        else
            setCursorPosition(int(selection.caret));
        return;
    }
    // Without the focus no part is edited: the start of the value is shown and the selection is
    // dropped.
    if (!hasFocus()) {
        showValue(value);
        return;
    }
    m_value = std::move(value);
    m_editingPart = true;
    // showPartAround folds an edited part first. Were this still true, the old text of the line
    // edit would be written into the new value.
    m_partEdited = false;
    m_partLength = 0;
    if (selection.whole) {
        showPartAround(0, 0);
        // Comes after showPartAround, which clears m_wholeSelected.
        selectWholeValue();
    } else {
        showPartAround(selection.caret, selection.anchor);
    }
}

void QVTextField::pushEdit(ValueEdit edit)
{
    m_redoSteps.clear();
    if (edit.typed && m_typingOpen && !m_undoSteps.empty()) {
        ValueEdit& last = m_undoSteps.back();
        // Joins typing that carries on where the last step ended: "a" at 5, then "b" at 6, become
        // one step inserting "ab" at 5. The first step's selection from before stays, so one Undo
        // goes back to where the run began. Typing that replaces a selection may start a run but
        // never joins one.
        if (last.typed && edit.removed.isEmpty() && edit.position == last.position + last.inserted.size()) {
            last.inserted += edit.inserted;
            last.after = edit.after;
            return;
        }
    }
    m_undoSteps.push_back(std::move(edit));
}

void QVTextField::recordLineEdit(const Snapshot& before, bool typed)
{
    const QString now = text();
    // Keys that only move the caret end here, so they leave the steps for Redo alone.
    if (now == before.text)
        return;
    ValueEdit edit;
    edit.before = before.selection;
    edit.typed = typed;
    if (before.wholeValue) {
        // All of the value was selected: what the line edit holds now replaces all of it.
        edit.position = 0;
        edit.removed = *before.wholeValue;
        edit.inserted = now;
        m_value.reset();
        m_editingPart = false;
        m_wholeSelected = false;
    } else {
        const qsizetype oldSize = before.text.size();
        const qsizetype newSize = now.size();
        const qsizetype shorter = std::min(oldSize, newSize);
        // The edit is what remains between the common start and the common end: "abcd" turned into
        // "abXd" gives head 2 and tail 1, so "c" is replaced by "X" at 2.
        qsizetype head = 0;
        while (head < shorter && before.text.at(head) == now.at(head))
            ++head;
        qsizetype tail = 0;
        // The tail may not run into the head. For "aa" turned into "aaa" the head takes 2 and the
        // tail 0, which records one "a" at 2, wherever it was typed.
        while (tail < shorter - head && before.text.at(oldSize - 1 - tail) == now.at(newSize - 1 - tail))
            ++tail;
        edit.position = before.partStart + head;
        edit.removed = before.text.mid(head, oldSize - head - tail);
        edit.inserted = now.mid(head, newSize - head - tail);
        if (m_editingPart)
            m_partEdited = true;
    }
    // Taken before the part is cut anew; being positions in the whole value, they stay true when
    // the part moves.
    edit.after = valueSelection();
    // The line edit keeps no more than a part: a value grown past what it shows whole is
    // edited a part at a time from now on, and a part grown large is cut around the caret.
    if (!m_value && now.size() > kShownWholeLength)
        showEditedValue(now, edit.after);
    else if (m_editingPart && now.size() > 2 * kEditedPartLength)
        showPartAround(edit.after.caret, edit.after.anchor);
    pushEdit(std::move(edit));
}

void QVTextField::editValue(qsizetype position, qsizetype length, const QString& text,
                            qsizetype anchorAfter, qsizetype caretAfter)
{
    OwnEdit own(m_inUserInput);
    ValueEdit edit;
    // Read before takeValue, which clears the part's state that these positions are worked out
    // from.
    edit.before = valueSelection();
    edit.position = position;
    QString value = takeValue();
    position = std::clamp<qsizetype>(position, 0, value.size());
    // Depends on the clamped position: in a value of 10, position 8 and length 5 leave a length of
    // 2.
    length = std::clamp<qsizetype>(length, 0, value.size() - position);
    if (position == 0 && length == value.size()) {
        // The whole value goes: kept as it is, not copied.
        edit.removed = std::move(value);
        value = text;
    } else {
        edit.removed = value.mid(position, length);
        value.replace(position, length, text);
    }
    edit.inserted = text;
    edit.after = ValueSelection{anchorAfter, caretAfter, false};
    showEditedValue(std::move(value), edit.after);
    // Closed before the push, so this edit is a step of its own even right after typing.
    m_typingOpen = false;
    pushEdit(std::move(edit));
    // setText does not emit textEdited, so it is sent by hand, once the value and the history
    // agree. It carries the text shown, which may be only a part.
    emit textEdited(this->text());
}

void QVTextField::insertValueText(const QString& text)
{
    if (isReadOnly())
        return;
    // Positions mean nothing while the shortened start with its ellipsis is on view, so the part
    // is set up before the selection is read.
    startEditingPart();
    const ValueSelection selection = valueSelection();
    qsizetype from = std::min(selection.anchor, selection.caret);
    qsizetype length = std::abs(selection.anchor - selection.caret);
    // The line edit's selection spans only the part here, so the range is widened to the whole
    // value.
    if (m_wholeSelected) {
        from = 0;
        length = valueSize();
    }
    const qsizetype end = from + text.size();
    editValue(from, length, text, end, end);
}

void QVTextField::paste()
{
    if (isReadOnly())
        return;
    const QString clip = QGuiApplication::clipboard()->text();
    // An empty clipboard still counts when something is selected: the selection is removed.
    if (!clip.isEmpty() || hasSelectedText())
        insertValueText(clip);
}

void QVTextField::undo()
{
    if (!canUndo())
        return;
    OwnEdit own(m_inUserInput);
    ValueEdit edit = std::move(m_undoSteps.back());
    m_undoSteps.pop_back();
    QString value = takeValue();
    // A step's position holds only for the value as that edit left it, which is why steps are
    // taken back strictly from the newest. When the inserted text is the whole value, the removed
    // text simply takes its place.
    if (edit.position == 0 && edit.inserted.size() == value.size())
        value = edit.removed;
    else
        value.replace(edit.position, edit.inserted.size(), edit.removed);
    showEditedValue(std::move(value), edit.before);
    m_redoSteps.push_back(std::move(edit));
    m_typingOpen = false;
    emit textEdited(text());
}

void QVTextField::redo()
{
    if (!canRedo())
        return;
    OwnEdit own(m_inUserInput);
    ValueEdit edit = std::move(m_redoSteps.back());
    m_redoSteps.pop_back();
    QString value = takeValue();
    if (edit.position == 0 && edit.removed.size() == value.size())
        value = edit.inserted;
    else
        value.replace(edit.position, edit.removed.size(), edit.inserted);
    showEditedValue(std::move(value), edit.after);
    // Pushed directly, as pushEdit would drop the steps still waiting for Redo.
    m_undoSteps.push_back(std::move(edit));
    m_typingOpen = false;
    emit textEdited(text());
}

void QVTextField::mouseReleaseEvent(QMouseEvent* event)
{
    // A middle click pastes the selection's text where the press put the caret.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection()) {
        // Otherwise insertValueText would replace the selection instead of inserting at the caret.
        deselect();
        m_wholeSelected = false;
        insertValueText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void QVTextField::dropEvent(QDropEvent* event)
{
    const QString dropped = event->mimeData() ? event->mimeData()->text() : QString();
    if (dropped.isNull() || isReadOnly() || event->source() == this) {
        QLineEdit::dropEvent(event);
        return;
    }
    startEditingPart();
    // Where the pointer let go, the dropped text selected, as a line edit drops it.
    const qsizetype at = (m_editingPart ? m_partStart : 0) + cursorPositionAt(event->position().toPoint());
    event->acceptProposedAction();
    editValue(at, 0, dropped, at, at + dropped.size());
}

void QVTextField::inputMethodEvent(QInputMethodEvent* event)
{
    // Only a plain insertion takes this way, as insertValueText knows nothing of composing text or
    // of a replacement range.
    if (!isReadOnly() && event->preeditString().isEmpty() && event->replacementLength() == 0 &&
        event->commitString().size() > kEditedPartLength) {
        insertValueText(event->commitString());
        event->accept();
        return;
    }
    const Snapshot before = snapshot();
    QLineEdit::inputMethodEvent(event);
    const bool typed = !event->commitString().isEmpty();
    // Compared before recordLineEdit, which may cut a new part and so change the text by itself.
    const bool changed = text() != before.text;
    recordLineEdit(before, typed);
    // Set last, since recordLineEdit needs the earlier state to decide whether this edit joins the
    // run.
    m_typingOpen = typed && changed;
}

void QVTextField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // Its commands act as their keys do, on the whole value and with the field's own history.
    struct Route
    {
        const char* name;
        QKeySequence::StandardKey key;
    };
    static const Route routes[] = {{"edit-undo", QKeySequence::Undo},   {"edit-redo", QKeySequence::Redo},
                                   {"edit-cut", QKeySequence::Cut},     {"edit-copy", QKeySequence::Copy},
                                   {"edit-paste", QKeySequence::Paste}, {"edit-delete", QKeySequence::Delete},
                                   {"select-all", QKeySequence::SelectAll}};
    for (QAction* action : menu->actions()) {
        const auto route = std::find_if(std::begin(routes), std::end(routes), [&](const Route& r) {
            return action->objectName() == QLatin1String(r.name);
        });
        if (route == std::end(routes))
            continue;
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(route->key);
        // With no key for the command on this platform, the action keeps the line edit's own
        // behaviour.
        if (bindings.isEmpty() || bindings.first().isEmpty())
            continue;
        const QKeyCombination key = bindings.first()[0];
        // Without this the line edit's own slot would run as well, and the command would act
        // twice.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, key] {
            QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
            // Sent as an event rather than called, so that it passes through event() and counts as
            // the user's input.
            QCoreApplication::sendEvent(this, &press);
            QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
            QCoreApplication::sendEvent(this, &release);
        });
        // The menu enabled these from the line edit's own history, which is not the one they now
        // use.
        if (route->key == QKeySequence::Undo)
            action->setEnabled(canUndo());
        else if (route->key == QKeySequence::Redo)
            action->setEnabled(canRedo());
    }
    // popup returns at once, so the menu has to outlive this call and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
