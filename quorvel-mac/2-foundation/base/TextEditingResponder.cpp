#include "base/TextEditingResponder.h"

#include "grid/SGAutoCompleteWindow.h" // QVTextField keeps its list in a QPointer
#include "widgets/QVTextField.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace {

// What a text widget can do now, read the same way for the three kinds.
struct TextEditingAbilities
{
    bool editable = false;
    bool hasSelection = false;
    bool copiesSelection = false; // a password field shows dots and gives nothing away
    bool hasText = false;
    bool canUndo = false;
    bool canRedo = false;
    bool canPaste = false;
};

QWidget* textEditingTarget(QWidget* focus)
{
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

bool textEditingClipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// QTextEdit and QPlainTextEdit answer alike but share no base that does.
template <class TextView>
TextEditingAbilities textViewAbilities(TextView* view)
{
    TextEditingAbilities a;
    a.editable = !view->isReadOnly();
    a.hasSelection = view->textCursor().hasSelection();
    a.copiesSelection = a.hasSelection;
    a.hasText = !view->document()->isEmpty();
    a.canUndo = a.editable && view->document()->isUndoAvailable();
    a.canRedo = a.editable && view->document()->isRedoAvailable();
    a.canPaste = a.editable && view->canPaste();
    return a;
}

TextEditingAbilities textEditingAbilities(QWidget* widget)
{
    TextEditingAbilities a;
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        a.editable = !line->isReadOnly();
        a.hasSelection = line->hasSelectedText();
        a.copiesSelection = a.hasSelection && line->echoMode() == QLineEdit::Normal;
        a.hasText = !line->text().isEmpty();
        // The styled field keeps its own history, of the whole value it edits a part at a time.
        if (auto* field = qobject_cast<QVTextField*>(line)) {
            a.canUndo = field->canUndo();
            a.canRedo = field->canRedo();
        } else {
            a.canUndo = a.editable && line->isUndoAvailable();
            a.canRedo = a.editable && line->isRedoAvailable();
        }
        a.canPaste = a.editable && textEditingClipboardHasText();
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        a = textViewAbilities(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        a = textViewAbilities(plain);
    }
    return a;
}

// The key that does the command in the widget itself, so a field with its own key handling
// (tokens removed whole, their undo kept) acts exactly as when the keys are pressed.
QKeyCombination textEditingKey(const QString& id)
{
    if (id == QVCommands::deleteItem)
        return QKeyCombination(Qt::Key_Delete);
    static const QHash<QString, QKeySequence::StandardKey> standardKeys{
        {QVCommands::undo, QKeySequence::Undo},   {QVCommands::redo, QKeySequence::Redo},
        {QVCommands::cut, QKeySequence::Cut},     {QVCommands::copy, QKeySequence::Copy},
        {QVCommands::paste, QKeySequence::Paste}, {QVCommands::selectAll, QKeySequence::SelectAll}};
    const auto it = standardKeys.constFind(id);
    if (it == standardKeys.cend())
        return QKeyCombination();
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(*it);
    return bindings.isEmpty() || bindings.first().isEmpty() ? QKeyCombination() : bindings.first()[0];
}

} // namespace

TextEditingResponder* TextEditingResponder::forWidget(QWidget* focus)
{
    QWidget* target = textEditingTarget(focus);
    if (!target)
        return nullptr;
    static TextEditingResponder responder;
    responder.m_widget = target;
    return &responder;
}

bool TextEditingResponder::validateCommand(const QString& id, CommandState& state)
{
    if (!m_widget || textEditingKey(id).key() == Qt::Key_unknown)
        return false;
    const TextEditingAbilities a = textEditingAbilities(m_widget);
    if (id == QVCommands::undo || id == QVCommands::redo) {
        // Nothing typed to take back: the window's own undo history answers.
        const bool can = id == QVCommands::undo ? a.canUndo : a.canRedo;
        if (!can)
            return false;
        state.enabled = true;
        return true;
    }
    if (id == QVCommands::cut)
        state.enabled = a.editable && a.copiesSelection;
    else if (id == QVCommands::deleteItem)
        state.enabled = a.editable && a.hasSelection;
    else if (id == QVCommands::copy)
        state.enabled = a.copiesSelection;
    else if (id == QVCommands::paste)
        state.enabled = a.canPaste;
    else if (id == QVCommands::selectAll)
        state.enabled = a.hasText;
    return true;
}

bool TextEditingResponder::performCommand(const QString& id)
{
    const QKeyCombination key = textEditingKey(id);
    if (!m_widget || key.key() == Qt::Key_unknown)
        return false;
    const QPointer<QWidget> widget = m_widget;
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QCoreApplication::sendEvent(widget, &press);
    if (widget) {
        QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
        QCoreApplication::sendEvent(widget, &release);
    }
    return true;
}
