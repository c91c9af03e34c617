#include "widgets/QVTokenField.h"

#include "model/QVPasteboardTypes.h"

#include <QtCore/QMimeData>
#include <QtCore/QStringListModel>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <numeric>

namespace {

constexpr QChar kTokenObjectCharacter = QChar(0xFFFC);

QString tokenFieldPlainText(const QVTokenPiece& piece)
{
    if (const auto* text = std::get_if<QString>(&piece))
        return *text;
    return std::get<QVFieldProxy>(piece).documentID();
}

// Stray object characters in text would read back as broken tokens; a CR LF pair becomes one
// block break, which would shift the offsets of the tokens after it.
QString tokenFieldCleanText(QString text)
{
    text.remove(kTokenObjectCharacter);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

// --- Delegate defaults ---

QString QVTokenFieldDelegate::displayStringForRepresentedObject(QVTokenField*, const QVTokenPiece& piece)
{
    return tokenFieldPlainText(piece);
}

QString QVTokenFieldDelegate::editingStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece)
{
    return displayStringForRepresentedObject(field, piece);
}

QVTokenFieldDelegate::TokenStyle QVTokenFieldDelegate::styleForRepresentedObject(QVTokenField*,
                                                                                 const QVTokenPiece& piece)
{
    return std::holds_alternative<QVFieldProxy>(piece) ? RoundedTokenStyle : PlainTextTokenStyle;
}

QVTokenPiece QVTokenFieldDelegate::representedObjectForEditingString(QVTokenField*, const QString& text)
{
    return text;
}

QStringList QVTokenFieldDelegate::completionsForSubstring(QVTokenField*, const QString&)
{
    return {};
}

QVTokenPieces QVTokenFieldDelegate::shouldAddObjects(QVTokenField*, const QVTokenPieces& pieces, int)
{
    return pieces;
}

QMenu* QVTokenFieldDelegate::menuForRepresentedObject(QVTokenField*, const QVTokenPiece&)
{
    return nullptr;
}

bool QVTokenFieldDelegate::writeRepresentedObjects(QVTokenField* field, const QVTokenPieces& pieces, QMimeData* data)
{
    if (pieces.isEmpty() || !data)
        return false;
    QString text;
    for (const auto& piece : pieces) {
        if (std::holds_alternative<QVFieldProxy>(piece)) {
            text += field ? field->displayString(piece) : tokenFieldPlainText(piece);
        } else {
            text += std::get<QString>(piece);
        }
    }
    // A single field token also travels as itself, so another token field makes it a token again.
    if (pieces.size() == 1 && std::holds_alternative<QVFieldProxy>(pieces.first()))
        data->setData(QVFieldProxyPasteboardType, std::get<QVFieldProxy>(pieces.first()).archivedData());
    data->setText(text);
    return true;
}

QVTokenPieces QVTokenFieldDelegate::readFromPasteboard(QVTokenField*, const QMimeData* data)
{
    if (!data)
        return {};
    if (data->hasFormat(QVFieldProxyPasteboardType))
        if (const auto proxy = QVFieldProxy::fromArchivedData(data->data(QVFieldProxyPasteboardType)))
            return {*proxy};
    if (data->hasText())
        return {data->text()};
    return {};
}

// --- Drawing tokens ---

QVTokenFieldObjectHandler::QVTokenFieldObjectHandler(QVTokenField* field) : QObject(field), m_field(field) {}

QSizeF QVTokenFieldObjectHandler::intrinsicSize(QTextDocument*, int position, const QTextFormat& format)
{
    const QFont& font = m_field->font();
    if (!m_metrics || font != m_measuredFont) {
        m_measuredFont = font;
        m_metrics.emplace(font);
        for (auto& entry : m_field->m_tokens)
            entry.width = -1;
        for (auto& entry : m_field->m_loaded)
            entry.width = -1;
    }
    auto* entry = const_cast<QVTokenField::TokenEntry*>(m_field->tokenEntryAt(position, format));
    if (!entry)
        return QSizeF(0, m_metrics->height() + 2);
    if (entry->width < 0)
        entry->width = m_metrics->horizontalAdvance(entry->display);
    const qreal padding = entry->rounded ? 12 : 2;
    return QSizeF(entry->width + padding, m_metrics->height() + 2);
}

void QVTokenFieldObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int position,
                                           const QTextFormat& format)
{
    const auto* entry = m_field->tokenEntryAt(position, format);
    if (!entry)
        return;
    const QPalette& palette = m_field->palette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (entry->rounded) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.22f);
        QColor edge = palette.color(QPalette::Highlight);
        edge.setAlphaF(0.6f);
        const QRectF body = rect.adjusted(1.5, 1.5, -1.5, -0.5);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(body, body.height() / 2, body.height() / 2);
    }
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(m_field->font());
    painter->drawText(rect, Qt::AlignCenter, entry->display);
    painter->restore();
}

// --- The field ---

QVTokenField::QVTokenField(QWidget* parent) : QTextEdit(parent)
{
    m_delegate = &m_defaultDelegate;
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    m_handler = new QVTokenFieldObjectHandler(this);
    document()->documentLayout()->registerHandler(TokenObjectType, m_handler);
    m_completer = new QCompleter(new QStringListModel(this), this);
    m_completer->setWidget(this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& completion) { applyCompletion(completion); });
    connect(this, &QTextEdit::textChanged, this, [this] { m_changedSinceFinish = true; });
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { loadedContentsChanged(position, added); });
}

QVTokenField::~QVTokenField() = default;

void QVTokenField::setDelegate(QVTokenFieldDelegate* delegate)
{
    m_delegate = delegate ? delegate : &m_defaultDelegate;
}

const QVTokenField::TokenEntry* QVTokenField::tokenEntry(const QTextFormat& format) const
{
    if (format.objectType() != TokenObjectType)
        return nullptr;
    bool ok = false;
    const int index = format.property(TokenIndexProperty).toInt(&ok);
    return ok && index >= 0 && index < m_tokens.size() ? &m_tokens[index] : nullptr;
}

const QVTokenField::TokenEntry* QVTokenField::tokenEntryAt(int position, const QTextFormat& format) const
{
    if (format.objectType() != TokenObjectType)
        return nullptr;
    if (format.hasProperty(TokenIndexProperty))
        return tokenEntry(format);
    return loadedTokenAt(position);
}

const QList<int>& QVTokenField::loadedTokenPositions() const
{
    if (m_loadedPositionsValid)
        return m_loadedPositions;
    m_loadedPositions.clear();
    if (!m_loaded.isEmpty()) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (format.objectType() != TokenObjectType || format.hasProperty(TokenIndexProperty))
                    continue;
                const QString text = fragment.text();
                for (int i = 0; i < text.size(); ++i)
                    if (text.at(i) == kTokenObjectCharacter)
                        m_loadedPositions.append(fragment.position() + i);
            }
        }
    }
    m_loadedPositionsValid = true;
    return m_loadedPositions;
}

const QVTokenField::TokenEntry* QVTokenField::loadedTokenAt(int position) const
{
    const QList<int>& positions = loadedTokenPositions();
    const auto it = std::lower_bound(positions.begin(), positions.end(), position);
    if (it == positions.end() || *it != position)
        return nullptr;
    const int ordinal = m_loadedPresent.value(int(it - positions.begin()), -1);
    return ordinal >= 0 && ordinal < m_loaded.size() ? &m_loaded[ordinal] : nullptr;
}

void QVTokenField::loadedContentsChanged(int position, int added)
{
    m_loadedPositionsValid = false;
    if (m_loaded.isEmpty())
        return;
    const QList<int>& positions = loadedTokenPositions();
    const int count = int(positions.size());
    if (count == m_loaded.size()) {
        // Every loaded token in the shared format, in order: the value as loaded, with only text
        // typed into it, or undo has taken the attached formats back.
        if (m_loadedPresent.size() != count) {
            m_loadedPresent.resize(count);
            std::iota(m_loadedPresent.begin(), m_loadedPresent.end(), 0);
        }
        return;
    }
    if (count == 0) {
        m_loadedPresent.clear();
        return;
    }
    // Loaded tokens went out of the document before their formats were attached (an edit that
    // came past every path that attaches them). Those before and after the change are still
    // known by their order; the change itself cannot have brought a known one back. Their
    // formats are attached once the edit is over, and the undo steps that would bring shared-
    // format tokens back without telling which are dropped, so no token is ever misread.
    const int before = int(std::lower_bound(positions.begin(), positions.end(), position) - positions.begin());
    const int after = int(positions.end() - std::lower_bound(positions.begin(), positions.end(), position + added));
    QList<int> present(count, -1);
    if (before + after <= m_loadedPresent.size()) {
        for (int i = 0; i < before; ++i)
            present[i] = m_loadedPresent[i];
        for (int i = 0; i < after; ++i)
            present[count - after + i] = m_loadedPresent[m_loadedPresent.size() - after + i];
    }
    m_loadedPresent = present;
    if (!m_loadedRepairQueued) {
        m_loadedRepairQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this, value = m_loadedValueNumber] {
                m_loadedRepairQueued = false;
                // A value set since has tokens that are all known.
                if (value != m_loadedValueNumber || loadedTokenPositions().isEmpty())
                    return;
                attachLoadedTokenFormats();
                document()->clearUndoRedoStacks();
            },
            Qt::QueuedConnection);
    }
}

void QVTokenField::attachLoadedTokenFormats()
{
    if (m_loaded.isEmpty())
        return;
    const QList<int> positions = loadedTokenPositions();
    if (positions.isEmpty())
        return;
    // The caller holds an edit block around this and the edit it guards, so both are one undo
    // step: undoing it takes the formats back with the edit, and the tokens are then known by
    // their order again.
    const QSignalBlocker block(this);
    QTextDocument* doc = document();
    const bool modified = doc->isModified();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextCharFormat tokenFormat;
    tokenFormat.setObjectType(TokenObjectType);
    for (int k = 0; k < positions.size(); ++k) {
        cursor.setPosition(positions[k]);
        cursor.setPosition(positions[k] + 1, QTextCursor::KeepAnchor);
        const int ordinal = m_loadedPresent.value(k, -1);
        if (ordinal < 0 || ordinal >= m_loaded.size()) {
            // Not known any more: a bare object character, as a typed one would be.
            cursor.setCharFormat(QTextCharFormat());
            continue;
        }
        int& index = m_loadedTable[ordinal];
        if (index < 0) {
            index = int(m_tokens.size());
            m_tokens.append(m_loaded[ordinal]);
        }
        tokenFormat.setProperty(TokenIndexProperty, index);
        cursor.setCharFormat(tokenFormat);
    }
    cursor.endEditBlock();
    doc->setModified(modified);
    m_loadedPositionsValid = false;
}

QString QVTokenField::displayString(const QVTokenPiece& piece)
{
    return m_delegate->displayStringForRepresentedObject(this, piece);
}

QVTokenFieldDelegate::TokenStyle QVTokenField::tokenStyle(const QVTokenPiece& piece)
{
    return m_delegate->styleForRepresentedObject(this, piece);
}

QVTokenPieces QVTokenField::piecesInRange(int from, int to) const
{
    QVTokenPieces pieces;
    if (to <= from)
        return pieces;
    QString run;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && block.position() > from && block.position() <= to)
            run += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position();
            const int end = start + fragment.length();
            if (end <= from || start >= to)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const int a = std::max(from, start) - start;
            const int b = std::min(to, end) - start;
            if (format.objectType() != TokenObjectType) {
                run += fragment.text().mid(a, b - a);
                continue;
            }
            // A fragment may hold several adjacent tokens of the same format, one per character,
            // and a loaded value's text shares its tokens' format.
            const QString text = fragment.text();
            for (int i = a; i < b; ++i) {
                if (text.at(i) != kTokenObjectCharacter) {
                    run += text.at(i);
                    continue;
                }
                const TokenEntry* entry = tokenEntryAt(start + i, format);
                if (!entry)
                    continue;
                if (!run.isEmpty()) {
                    pieces.append(run);
                    run.clear();
                }
                pieces.append(entry->piece);
            }
        }
    }
    if (!run.isEmpty())
        pieces.append(run);
    return pieces;
}

QVTokenPieces QVTokenField::objectValue() const
{
    return piecesInRange(0, length());
}

int QVTokenField::length() const
{
    return std::max(0, document()->characterCount() - 1);
}

std::optional<QVTokenPiece> QVTokenField::tokenAt(int position) const
{
    if (position < 0 || position >= length())
        return std::nullopt;
    if (document()->characterAt(position) != kTokenObjectCharacter)
        return std::nullopt;
    QTextCursor cursor(document());
    cursor.setPosition(position + 1);
    const TokenEntry* entry = tokenEntryAt(position, cursor.charFormat());
    if (!entry)
        return std::nullopt;
    return entry->piece;
}

int QVTokenField::tokenCount() const
{
    int count = 0;
    for (const auto& piece : objectValue())
        count += std::holds_alternative<QVFieldProxy>(piece) ? 1 : 0;
    return count;
}

void QVTokenField::setObjectValue(const QVTokenPieces& pieces)
{
    const QSignalBlocker block(this);
    // A new value is not an edit the user could undo: no undo steps are recorded for it, and
    // the stack is emptied so no token of the old value can come back.
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clearUndoRedoStacks();
    m_tokens.clear();
    m_loaded.clear();
    m_loadedPresent.clear();
    m_loadedTable.clear();
    ++m_loadedValueNumber;
    // The old text is removed rather than the document cleared: clearing also drops the
    // document's format table, and the token formats (one per table index) attached when the
    // value is edited would be built and resolved again. The cursor works inside an edit block so it does
    // not lay the old text out to place itself.
    QTextCursor old(doc);
    old.beginEditBlock();
    old.setPosition(length(), QTextCursor::KeepAnchor);
    old.removeSelectedText();
    old.endEditBlock();

    // The value goes in as one insertion in one format, the tokens as object characters known
    // by their order; see attachLoadedTokenFormats.
    QString text;
    m_loaded.reserve(pieces.size());
    for (const auto& piece : pieces) {
        if (const auto* run = std::get_if<QString>(&piece)) {
            text += tokenFieldCleanText(*run);
            continue;
        }
        m_loaded.append({piece, displayString(piece), tokenStyle(piece) == QVTokenFieldDelegate::RoundedTokenStyle});
        text += kTokenObjectCharacter;
    }
    m_loadedTable.fill(-1, m_loaded.size());
    QTextCursor cursor = textCursor();
    QTextCharFormat loadedFormat;
    loadedFormat.setObjectType(TokenObjectType);
    cursor.insertText(text, loadedFormat);
    // What is typed next is text.
    setCurrentCharFormat(QTextCharFormat());
    if (isVisible())
        ensureCursorVisible();
    doc->setUndoRedoEnabled(undo);
    m_changedSinceFinish = false;
    document()->setModified(false);
    // The widget saw no textChanged while blocked; the layout must still update.
    viewport()->update();
    updateGeometry();
}

void QVTokenField::insertToken(const QVTokenPiece& piece)
{
    insertPieces({piece});
}

void QVTokenField::replaceSelection(const QString& text)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() || !hasUnattachedTokens()) {
        cursor.insertText(text);
        return;
    }
    cursor.beginEditBlock();
    attachLoadedTokenFormats();
    cursor.insertText(text);
    cursor.endEditBlock();
}

void QVTokenField::insertPieces(const QVTokenPieces& pieces)
{
    // The text goes in as one insertion, each token as its object character; the tokens'
    // formats are attached afterwards in one pass. Inserting piece by piece instead costs a
    // document change (fragment split, cursor and layout bookkeeping) per piece, which made a
    // long formula slow to load.
    QString text;
    // Where each new token goes in the inserted text, and its index in the token table.
    QList<std::pair<int, int>> tokens;
    if (m_tokens.isEmpty())
        m_tokens.reserve(pieces.size());
    for (const auto& piece : pieces) {
        if (const auto* run = std::get_if<QString>(&piece)) {
            text += tokenFieldCleanText(*run);
            continue;
        }
        tokens.append({int(text.size()), int(m_tokens.size())});
        m_tokens.append({piece, displayString(piece), tokenStyle(piece) == QVTokenFieldDelegate::RoundedTokenStyle});
        text += kTokenObjectCharacter;
    }

    // The field's own cursor is left to the document: it sits where the text goes in (the
    // selection removed), so the insertion moves it to the end of the new text.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (cursor.hasSelection())
        attachLoadedTokenFormats();
    cursor.removeSelectedText();
    const int start = cursor.position();
    const QTextCharFormat plain;
    cursor.insertText(text, plain);
    QTextCharFormat tokenFormat;
    tokenFormat.setObjectType(TokenObjectType);
    for (const auto& [offset, index] : tokens) {
        cursor.setPosition(start + offset);
        cursor.setPosition(start + offset + 1, QTextCursor::KeepAnchor);
        tokenFormat.setProperty(TokenIndexProperty, index);
        cursor.setCharFormat(tokenFormat);
    }
    cursor.endEditBlock();
    // What is typed next is text, even right after a token.
    setCurrentCharFormat(plain);
    // A hidden field lays its text out when shown; laying it out now to find the cursor would
    // be thrown away by the next edit.
    if (isVisible())
        ensureCursorVisible();
}

std::pair<int, QString> QVTokenField::wordBeforeCursor() const
{
    // The word is read back from the cursor one character at a time: it is short, while the
    // block's whole text (a long formula, many fragments) would be rebuilt on every keystroke.
    const QTextDocument* doc = document();
    const int end = textCursor().position();
    const int blockStart = textCursor().block().position();
    int start = end;
    // A word of a field name may hold letters, digits, blanks within, and "_"; it stops at a
    // token, an operator or a bracket.
    while (start > blockStart) {
        const QChar c = doc->characterAt(start - 1);
        if (c == kTokenObjectCharacter || !(c.isLetterOrNumber() || c == u'_' || c == u' '))
            break;
        --start;
    }
    while (start < end && doc->characterAt(start) == u' ')
        ++start;
    QString word;
    word.reserve(end - start);
    for (int position = start; position < end; ++position)
        word += doc->characterAt(position);
    return {start, word};
}

void QVTokenField::updateCompletions()
{
    const auto [start, word] = wordBeforeCursor();
    (void)start;
    if (word.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    const QStringList completions = m_delegate->completionsForSubstring(this, word);
    if (completions.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    static_cast<QStringListModel*>(m_completer->model())->setStringList(completions);
    QRect rect = cursorRect();
    rect.setWidth(std::max(160, m_completer->popup()->sizeHintForColumn(0) + 24));
    m_completer->complete(rect);
}

void QVTokenField::applyCompletion(const QString& completion)
{
    const auto [start, word] = wordBeforeCursor();
    (void)word;
    QTextCursor cursor = textCursor();
    cursor.setPosition(start, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    const QVTokenPiece piece = m_delegate->representedObjectForEditingString(this, completion);
    insertPieces(m_delegate->shouldAddObjects(this, {piece}, start));
}

void QVTokenField::keyPressEvent(QKeyEvent* event)
{
    if (m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The completer's popup takes these.
            event->ignore();
            return;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A formula is one line; Return ends the editing.
        if (m_changedSinceFinish) {
            m_changedSinceFinish = false;
            emit editingFinished();
        }
        return;
    }
    if (keyMayRemoveText(event)) {
        QTextCursor step(document());
        step.beginEditBlock();
        attachLoadedTokenFormats();
        QTextEdit::keyPressEvent(event);
        step.endEditBlock();
        // The text was laid out again only when the step ended.
        ensureCursorVisible();
    } else {
        QTextEdit::keyPressEvent(event);
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        updateCompletions();
    else if (event->key() == Qt::Key_Backspace)
        updateCompletions();
}

void QVTokenField::attachLoadedTokenFormatsBeforeAnyUndo()
{
    QTextDocument* doc = document();
    // With something to redo, a step added here would drop the redo stack merely because the
    // mouse went down: the repair after the edit catches a token taken out.
    if (!hasUnattachedTokens() || doc->isRedoAvailable())
        return;
    if (!doc->isUndoAvailable()) {
        // Nothing to undo: the formats go in as if the value had been loaded with them.
        // (Switching undo off drops the stacks, which are empty here.)
        const bool undoEnabled = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        attachLoadedTokenFormats();
        doc->setUndoRedoEnabled(undoEnabled);
        return;
    }
    // A step of its own, which changes nothing the user sees: undoing it puts every token back
    // in the shared format, where they are known by their order again. Joining it to the last
    // step is not possible in general: a typed character is not an edit block, and undo stops
    // at it, leaving the formats behind as a step anyway.
    attachLoadedTokenFormats();
}

bool QVTokenField::hasUnattachedTokens() const
{
    return !m_loaded.isEmpty() && !loadedTokenPositions().isEmpty();
}

bool QVTokenField::keyMayRemoveText(QKeyEvent* event) const
{
    if (!hasUnattachedTokens())
        return false;
    const QTextCursor cursor = textCursor();
    const bool selection = cursor.hasSelection();
    const QString text = event->text();
    const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event->key() == Qt::Key_Backspace || event == QKeySequence::DeleteStartOfWord)
        return selection || cursor.position() > 0;
    if (event->key() == Qt::Key_Delete || event == QKeySequence::DeleteEndOfWord
        || event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteCompleteLine)
        return selection || cursor.position() < length() || event == QKeySequence::DeleteCompleteLine;
    if (event == QKeySequence::Cut)
        return selection;
    // Pasting goes through insertFromMimeData, which looks after the selection itself.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & commands))
        return selection || (overwriteMode() && !cursor.atBlockEnd());
    return false;
}

void QVTokenField::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text replaces the selection, or characters around the cursor.
    const bool input = !event->commitString().isEmpty() || !event->preeditString().isEmpty()
                       || event->replacementLength() != 0;
    if (!input || !hasUnattachedTokens() || !(textCursor().hasSelection() || event->replacementLength() != 0)) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QTextCursor step(document());
    step.beginEditBlock();
    attachLoadedTokenFormats();
    QTextEdit::inputMethodEvent(event);
    step.endEditBlock();
}

void QVTokenField::mousePressEvent(QMouseEvent* event)
{
    // Pressing in the selection may start dragging it out of the field.
    if (textCursor().hasSelection())
        attachLoadedTokenFormatsBeforeAnyUndo();
    QTextEdit::mousePressEvent(event);
}

void QVTokenField::dropEvent(QDropEvent* event)
{
    // Moving the selection within the field takes it out where it was.
    if (!hasUnattachedTokens() || event->source() != this || !textCursor().hasSelection()) {
        QTextEdit::dropEvent(event);
        return;
    }
    QTextCursor step(document());
    step.beginEditBlock();
    attachLoadedTokenFormats();
    QTextEdit::dropEvent(event);
    step.endEditBlock();
}

void QVTokenField::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // The completion list taking the keyboard does not end the editing. Focus going anywhere
    // else does, list open or not: Tab moves focus before the list ever sees the key.
    if (event->reason() == Qt::PopupFocusReason && m_completer->popup()->isVisible())
        return;
    m_completer->popup()->hide();
    if (m_changedSinceFinish) {
        m_changedSinceFinish = false;
        emit editingFinished();
    }
}

void QVTokenField::contextMenuEvent(QContextMenuEvent* event)
{
    const int position = cursorForPosition(event->pos()).position();
    // The token under the pointer is the character before or after the hit position.
    std::optional<QVTokenPiece> token = tokenAt(position);
    if (!token)
        token = tokenAt(position - 1);
    if (token) {
        if (QMenu* menu = m_delegate->menuForRepresentedObject(this, *token)) {
            menu->exec(event->globalPos());
            delete menu;
            return;
        }
    }
    // The standard menu, whose Cut and Delete go through their keys: those take a selection
    // holding loaded tokens out in one undoable step, also when there is something to redo
    // (the menu's own actions would edit past the field, and the repair afterwards would drop
    // the undo history).
    const QPoint documentPosition = event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QMenu* menu = createStandardContextMenu(documentPosition);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name != u"edit-cut" && name != u"edit-delete")
            continue;
        const QKeyCombination key =
            name == u"edit-cut" ? QKeySequence(QKeySequence::Cut)[0] : QKeyCombination(Qt::Key_Delete);
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, key] {
            QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
            keyPressEvent(&press);
        });
    }
    menu->popup(event->globalPos());
}

QMimeData* QVTokenField::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    auto* self = const_cast<QVTokenField*>(this);
    if (!m_delegate->writeRepresentedObjects(self, piecesInRange(cursor.selectionStart(), cursor.selectionEnd()),
                                             data)) {
        delete data;
        return QTextEdit::createMimeDataFromSelection();
    }
    return data;
}

bool QVTokenField::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasFormat(QVFieldProxyPasteboardType) || source->hasText());
}

void QVTokenField::insertFromMimeData(const QMimeData* source)
{
    const QVTokenPieces pieces = m_delegate->readFromPasteboard(this, source);
    if (pieces.isEmpty())
        return;
    insertPieces(m_delegate->shouldAddObjects(this, pieces, textCursor().position()));
    m_changedSinceFinish = true;
}

QSize QVTokenField::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(200, metrics.height() * 3 + 12);
}

QSize QVTokenField::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(80, metrics.height() * 2 + 10);
}
