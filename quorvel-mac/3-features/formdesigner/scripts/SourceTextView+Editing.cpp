/*
 * Turns key presses, pastes and list choices into edits of the script text. A key first goes to an
 * open completion list, then to the Return and bracket handling, and otherwise to QPlainTextEdit;
 * printable text then leads to complete(), which fills the list's model and shows the popup. A
 * choice comes back through the completer's activated signal to insertCompletion(). The flags
 * m_isDoingCommand and m_isCompleting keep complete() from running during a command or inside
 * itself.
 */
#include "formdesigner/scripts/SourceTextView.h"

#include <QtCore/QMimeData>
#include <QtCore/QStringListModel>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QScrollBar>

using Ops = ScriptTextOperations;

namespace {

// Text that typing puts in, as opposed to a command (deleting, moving, Return, shortcuts).
bool isTypedText(const QKeyEvent* event)
{
    // On macOS Qt reports Command as ControlModifier and Control as MetaModifier, so shortcuts
    // with either drop out here. Option is not tested, so characters typed with it count as text.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

void SourceTextView::keyPressEvent(QKeyEvent* event)
{
    const bool listShown = m_completer->popup() && m_completer->popup()->isVisible();
    if (listShown) {
        // The list answers these itself: Return and Tab choose, Escape closes.
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Escape:
        case Qt::Key_Backtab:
            // QCompleter hands the popup's keys to this widget first and acts on them itself only
            // when the event comes back ignored. Accepting it here would stop Return from
            // choosing.
            event->ignore();
            return;
        default:
            break;
        }
    }
    // Shift+Return lands here too, so it gives an ordinary indented line instead of the line
    // separator QPlainTextEdit would insert.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        m_isDoingCommand = true;
        insertNewlineWithIndentation();
        m_isDoingCommand = false;
        m_completer->popup()->hide();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_BracketRight) {
            shiftRight();
            return;
        }
        if (event->key() == Qt::Key_BracketLeft) {
            shiftLeft();
            return;
        }
    }
    const bool typed = isTypedText(event);
    m_isDoingCommand = !typed;
    QPlainTextEdit::keyPressEvent(event);
    m_isDoingCommand = false;
    // The base class has inserted the character by now, so complete() sees the caret behind it.
    // Other keys close an open list, except Shift alone, which is pressed on the way to a capital
    // letter.
    if (typed && !m_isCompleting)
        complete();
    else if (listShown && event->key() != Qt::Key_Shift)
        m_completer->popup()->hide();
}

// Copies the leading spaces and tabs of the line where the selection starts, but no further than
// that start: in a line opening with two tabs, Return after the first tab carries over one tab.
void SourceTextView::insertNewlineWithIndentation()
{
    QTextCursor cursor = textCursor();
    const int location = cursor.selectionStart();
    QString indentation;
    if (location > 0) {
        const QTextBlock block = document()->findBlock(location);
        const QString line = block.text();
        const int inLine = location - block.position();
        int end = 0;
        while (end < inLine && end < line.size() && (line.at(end) == u' ' || line.at(end) == u'\t'))
            ++end;
        indentation = line.left(end);
    }
    cursor.beginEditBlock();
    cursor.insertText(QStringLiteral("\n") + indentation);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// --- Shifting lines ---

void SourceTextView::shiftRight()
{
    applyShift(true);
}

void SourceTextView::shiftLeft()
{
    applyShift(false);
}

bool SourceTextView::applyShift(bool right)
{
    const QTextCursor selection = textCursor();
    const Ops::Range range{selection.selectionStart(), selection.selectionEnd() - selection.selectionStart()};
    const QString text = toPlainText();
    const Ops::Shift shift = right ? Ops::shiftRight(text, range) : Ops::shiftLeft(text, range);
    if (shift.positions.isEmpty())
        return false;
    // One edit block: one undo puts back exactly the tabs this shift added or removed.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // From last to first, so that an edit leaves the positions still to come valid. With line
    // starts 0 and 4, a tab put in at 0 first would move the second start to 5. This needs the
    // positions in ascending order.
    for (qsizetype i = shift.positions.size() - 1; i >= 0; --i) {
        cursor.setPosition(shift.positions.at(i));
        if (right) {
            cursor.insertText(QStringLiteral("\t"));
        } else {
            cursor.setPosition(shift.positions.at(i) + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    cursor.endEditBlock();
    QTextCursor selected(document());
    // The range is applied after the edit, so it must count in the shifted text. The caret lands
    // at its end even if the selection was drawn backwards.
    selected.setPosition(shift.range.location);
    selected.setPosition(shift.range.end(), QTextCursor::KeepAnchor);
    setTextCursor(selected);
    return true;
}

// --- Pasting ---

bool SourceTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return !isReadOnly() && source && source->hasText();
}

void SourceTextView::insertFromMimeData(const QMimeData* source)
{
    // Only the plain text: styled or rich content would carry fonts and colours into code.
    if (!source || !source->hasText() || isReadOnly())
        return;
    textCursor().insertText(source->text());
    ensureCursorVisible();
}

// --- Completion ---

void SourceTextView::complete()
{
    if (m_isCompleting || m_isDoingCommand)
        return;
    // Every path from here must reach the reset at the end; an early return would leave the flag
    // set, and complete() would do nothing from then on.
    m_isCompleting = true;
    const QTextCursor cursor = textCursor();
    // The whole lines holding the selection: inside an open string nothing is offered.
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    QString lines;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        lines += block.text() + u'\n';
        if (block == last)
            break;
    }
    QStringList candidates;
    const QString line = cursor.block().text();
    const Ops::Range partial = Ops::partialWordRange(line, cursor.positionInBlock());
    const QString partialWord = line.mid(partial.location, partial.length);
    if (Ops::quotesAreBalanced(lines) && !Ops::completionPrefix(partialWord).isEmpty()) {
        // setCompletions() and setKeywordColors() reset this cache. An empty word list is stored
        // as well, so it is not built again at the next key.
        if (!m_completionWords) {
            QList<QPair<QString, QString>> words;
            if (m_keywordColors)
                for (auto it = m_keywordColors->cbegin(); it != m_keywordColors->cend(); ++it)
                    words.append({Ops::foldedForCompletion(it.key()), it.key()});
            for (const QString& word : m_completions)
                words.append({Ops::foldedForCompletion(word), word});
            m_completionWords = words;
        }
        candidates = Ops::completionCandidates(partialWord, *m_completionWords);
        candidates.removeDuplicates();
        // A word already typed out in full needs no list.
        if (candidates.size() == 1 && candidates.first() == Ops::completionPrefix(partialWord))
            candidates.clear();
    }
    // Resetting the list's model resets its view too: only when the candidates changed.
    if (candidates != m_completionModel->stringList())
        m_completionModel->setStringList(candidates);
    if (candidates.isEmpty()) {
        m_completer->popup()->hide();
    } else {
        QRect rect = cursorRect();
        // Room for the widest candidate beside a scroll bar, and at least 220: a column of 150
        // with a bar of 15 gives 220, one of 300 gives 315.
        rect.setWidth(std::max(220, m_completer->popup()->sizeHintForColumn(0) +
                                        m_completer->popup()->verticalScrollBar()->sizeHint().width()));
        m_completer->popup()->setFont(font());
        m_completer->complete(rect);
        // With the first row current, Return takes it at once. The index comes from
        // completionModel(), the model the popup shows, not from m_completionModel.
        m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    }
    m_isCompleting = false;
}

QStringList SourceTextView::currentCandidates() const
{
    return m_completionModel->stringList();
}

bool SourceTextView::insertCompletion(const QString& candidate, CompletionMovement movement)
{
    if (movement == CompletionMovement::Other || candidate.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    const Ops::Range partial = Ops::partialWordRange(line, cursor.positionInBlock());
    const QString partialWord = line.mid(partial.location, partial.length);
    // The range counts from the start of the line; adding the block's position makes it a document
    // position. In a block at 40, a word at column 6 starts at 46.
    const int start = cursor.block().position() + partial.location;
    cursor.setPosition(start);
    cursor.setPosition(start + partial.length, QTextCursor::KeepAnchor);
    cursor.insertText(Ops::completionReplacement(partialWord, candidate));
    setTextCursor(cursor);
    m_completer->popup()->hide();
    return true;
}
