#include "widgets/QVTextField.h"

#include "grid/SGAutoCompleteWindow.h"
#include "widgets/QVTextEditFieldCell.h"

#include <QtGui/QClipboard>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <limits>

QVTextField::QVTextField(QWidget* parent) : QLineEdit(parent)
{
    // A line edit holds 32767 characters unless told otherwise, and cuts a longer value it is
    // given: the first edit of a longer stored text would then write the cut text back.
    setMaxLength(std::numeric_limits<int>::max());
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent); // the field draws its own fill, or none
    setPalette(pal);
    m_properties.strokeWidth = 1.0;
    m_properties.borderCornerRadius = 0.0;
    connect(this, &QLineEdit::textChanged, this, [this] {
        // A value too long for the field is shown from its start, as it reads: a line edit
        // given text puts its caret, and its view, at the end. Keys typed go where the caret is.
        if (!hasFocus() && m_inUserInput == 0)
            home(false);
        if (m_settingShownText)
            return;
        if (m_inUserInput > 0 && !m_endingEdit) {
            // The user's edit of the text shown, recorded where the input is handled.
            if (m_editingPart)
                m_partEdited = true;
            return;
        }
        // Text set by anyone else replaces the value, and what Undo would have taken back.
        m_value.reset();
        m_editingPart = false;
        m_wholeSelected = false;
        clearHistory();
    });
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        if (m_wholeSelected && !(selectionStart() == 0 && selectedText().size() == text().size()))
            m_wholeSelected = false;
    });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_fieldEditorLength = int(text.size());
        showCompletions();
    });
    swapCell(Cell::TextEdit);
}

QVTextField::~QVTextField()
{
    closeCompletionList();
}

void QVTextField::setBorderColour(const QColor& colour)
{
    m_properties.borderColour = colour;
    update();
}

void QVTextField::setFillColour(const QColor& colour)
{
    m_properties.fillColour = colour;
    applyPlaceholderColour();
    update();
}

void QVTextField::setIsDrawingStroke(bool drawing)
{
    m_properties.isDrawingStroke = drawing;
    update();
}

void QVTextField::setIsDrawingFill(bool drawing)
{
    m_properties.isDrawingFill = drawing;
    applyPlaceholderColour();
    update();
}

void QVTextField::setStrokeWidth(std::optional<double> width)
{
    m_properties.strokeWidth = width;
    update();
}

void QVTextField::setBorderCornerRadius(std::optional<double> radius)
{
    m_properties.borderCornerRadius = radius;
    update();
}

void QVTextField::setIsDrawingBaseline(bool drawing)
{
    m_properties.isDrawingBaseline = drawing;
    update();
}

void QVTextField::setBaseline(double baseline)
{
    m_properties.baseline = baseline;
    m_cellBaseline = baseline;
    update();
}

double QVTextField::baseline()
{
    if (m_cellBaseline == 0 && m_cell == Cell::TextEdit)
        m_cellBaseline = QVTextEditFieldCell::baselineForFont(font());
    return m_cellBaseline;
}

void QVTextField::setBordered(bool bordered)
{
    m_bordered = bordered;
    update();
}

void QVTextField::setShowsText(bool shows)
{
    m_showsText = shows;
    // Swapped even when the flag did not change: the record editor relies on it to install
    // the centred look after setting `shouldCenter`.
    swapCell(!shows ? Cell::Secure : m_shouldCenter ? Cell::VerticallyCentered : Cell::TextEdit);
}

void QVTextField::toggleTextShown()
{
    setShowsText(!m_showsText);
    if (hasFocus())
        end(false);
}

void QVTextField::swapCell(Cell cell)
{
    const bool editing = hasFocus();
    const int selStart = selectionStart();
    const int selLength = int(selectedText().size());
    const int caret = cursorPosition();

    m_cell = cell;
    m_cellBaseline = 0;
    setEchoMode(cell == Cell::Secure ? QLineEdit::Password : QLineEdit::Normal);
    applyCellLook();
    update();

    if (editing) {
        if (selStart >= 0)
            setSelection(selStart, selLength);
        else
            setCursorPosition(caret);
        if (cell == Cell::Secure) {
            // Masking ends editing, as a password field does once its text is hidden.
            closeCompletionList();
            clearFocus();
        }
    } else if (cell != Cell::Secure && m_becomesFirstResponderWhenToggled && isVisible()) {
        setFocus(Qt::OtherFocusReason);
    }
}

void QVTextField::applyCellLook()
{
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (m_cell == Cell::TextEdit) {
        setAlignment(horizontal | Qt::AlignTop);
        setTextMargins(2, 2, 2, 0);
    } else {
        setAlignment(horizontal | Qt::AlignVCenter);
        setTextMargins(2, 0, 2, 0);
    }
}

void QVTextField::setPlaceholderString(const QString& placeholder)
{
    setPlaceholderText(placeholder);
    applyPlaceholderColour();
}

void QVTextField::applyPlaceholderColour()
{
    QPalette pal = palette();
    const QColor colour = QVTextEditFieldCell::placeholderColour(m_properties);
    pal.setColor(QPalette::PlaceholderText,
                 colour.isValid() ? colour : QPalette().color(QPalette::PlaceholderText));
    setPalette(pal);
}

void QVTextField::setValueText(const QString& value)
{
    // The value shown again while the user edits it keeps what Undo takes back; any other is
    // a new value (another record's), which the edits so far are no part of.
    if (!hasFocus() || value != valueText())
        clearHistory();
    showValue(value);
}

void QVTextField::showValue(const QString& value)
{
    m_editingPart = false;
    m_wholeSelected = false;
    if (value.size() <= kShownWholeLength) {
        m_value.reset();
        m_settingShownText = true;
        setText(value);
        m_settingShownText = false;
        return;
    }
    qsizetype shown = kShownStartLength;
    if (value.at(shown - 1).isHighSurrogate())
        --shown;
    m_settingShownText = true;
    setText(value.left(shown) + QChar(0x2026));
    m_settingShownText = false;
    m_value = value;
    // The start is what the field shows of it, as of any value too long for its width.
    setCursorPosition(0);
    if (hasFocus())
        startEditingPart();
}

QString QVTextField::valueText() const
{
    if (!m_value)
        return text();
    foldEditedPart();
    return *m_value;
}

QString QVTextField::valueTextOf(const QLineEdit* edit)
{
    if (!edit)
        return {};
    if (const auto* styled = qobject_cast<const QVTextField*>(edit))
        return styled->valueText();
    return edit->text();
}

void QVTextField::startEditingPart()
{
    if (!m_value || m_editingPart)
        return;
    m_editingPart = true;
    m_partStart = 0;
    m_partLength = 0;
    m_partEdited = false;
    showPartAround(0, 0);
}

void QVTextField::stopEditingPart()
{
    if (!m_value || !m_editingPart)
        return;
    foldEditedPart();
    const QString value = *m_value;
    const bool blocked = blockSignals(true);
    // The same value: nothing changed for those who watch the text.
    showValue(value);
    blockSignals(blocked);
}

void QVTextField::foldEditedPart() const
{
    if (!m_value || !m_editingPart || !m_partEdited)
        return;
    // In place: the value is copied once, when it is still shared with the record's.
    m_value->replace(m_partStart, m_partLength, text());
    m_partLength = text().size();
    m_partEdited = false;
}

void QVTextField::showPartAround(qsizetype caret, qsizetype anchor)
{
    foldEditedPart();
    const QString& value = *m_value;
    const qsizetype size = value.size();
    caret = std::clamp<qsizetype>(caret, 0, size);
    anchor = std::clamp<qsizetype>(anchor, 0, size);
    // Centred on the caret, or on the selection when it fits well inside.
    const qsizetype spread = std::abs(anchor - caret);
    const qsizetype centre =
        spread <= kEditedPartLength - 2 * kEditedPartMargin ? std::min(anchor, caret) + spread / 2 : caret;
    qsizetype start = std::clamp<qsizetype>(centre - kEditedPartLength / 2, 0,
                                            std::max<qsizetype>(size - kEditedPartLength, 0));
    qsizetype end = std::min(size, start + kEditedPartLength);
    // Never half of a surrogate pair at either end.
    if (start > 0 && value.at(start).isLowSurrogate())
        --start;
    if (end < size && value.at(end).isLowSurrogate())
        ++end;
    m_partStart = start;
    m_partLength = end - start;
    m_partEdited = false;
    // What was selected of the value is no longer.
    m_wholeSelected = false;
    const bool blocked = blockSignals(true);
    m_settingShownText = true;
    setText(value.mid(start, end - start));
    m_settingShownText = false;
    const qsizetype localCaret = std::clamp<qsizetype>(caret - start, 0, end - start);
    if (anchor != caret && anchor >= start && anchor <= end)
        setSelection(int(anchor - start), int(localCaret - (anchor - start)));
    else
        setCursorPosition(int(localCaret));
    blockSignals(blocked);
}

bool QVTextField::prepareKeyForPart(QKeyEvent* key)
{
    if (!m_value || !m_editingPart)
        return false;
    if (key->matches(QKeySequence::SelectAll)) {
        selectAll();
        m_wholeSelected = true;
        return true;
    }
    if (m_wholeSelected && echoMode() == QLineEdit::Normal) {
        if (key->matches(QKeySequence::Copy)) {
            copyWholeValue();
            return true;
        }
        if (key->matches(QKeySequence::Cut)) {
            copyWholeValue();
            if (!isReadOnly())
                editValue(0, valueSize(), QString(), 0, 0);
            return true;
        }
    }
    const qsizetype shown = text().size();
    const qsizetype total = m_value->size() - m_partLength + shown;
    const qsizetype caret = m_partStart + cursorPosition();
    qsizetype anchor = caret;
    if (hasSelectedText())
        anchor = m_partStart + (cursorPosition() == selectionStart() ? selectionEnd() : selectionStart());
    const bool toStart = key->matches(QKeySequence::MoveToStartOfLine) ||
                         key->matches(QKeySequence::MoveToStartOfDocument) ||
                         key->matches(QKeySequence::MoveToStartOfBlock);
    const bool toEnd = key->matches(QKeySequence::MoveToEndOfLine) ||
                       key->matches(QKeySequence::MoveToEndOfDocument) ||
                       key->matches(QKeySequence::MoveToEndOfBlock);
    const bool selectToStart = key->matches(QKeySequence::SelectStartOfLine) ||
                               key->matches(QKeySequence::SelectStartOfDocument) ||
                               key->matches(QKeySequence::SelectStartOfBlock);
    const bool selectToEnd = key->matches(QKeySequence::SelectEndOfLine) ||
                             key->matches(QKeySequence::SelectEndOfDocument) ||
                             key->matches(QKeySequence::SelectEndOfBlock);
    if (toStart || toEnd || selectToStart || selectToEnd) {
        const qsizetype target = toStart || selectToStart ? 0 : total;
        if ((target == 0 && m_partStart == 0) || (target == total && m_partStart + shown == total))
            return false; // the part already reaches that end
        // A selection reaches as far as the part does.
        showPartAround(target, selectToStart || selectToEnd ? anchor : target);
        return true;
    }
    // With the whole value selected, a key acts on all of it where it stands.
    if (m_wholeSelected)
        return false;
    // The keys that cut to an end of the line cut to the end of the value, not of the part.
    const bool cutToEnd = key->matches(QKeySequence::DeleteEndOfLine);
    const bool cutLine = key->matches(QKeySequence::DeleteCompleteLine);
    if ((cutToEnd || cutLine) && echoMode() == QLineEdit::Normal) {
        const qsizetype from = cutLine ? 0 : caret;
        if (!isReadOnly() && from < total) {
            foldEditedPart();
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(m_value->mid(from)); // the part shown is in the value now
            editValue(from, total - from, QString(), from, from);
        }
        return true;
    }
    // Any other key acts near the caret: the part moves before the caret nears its ends.
    const qsizetype local = cursorPosition();
    if ((m_partStart > 0 && local < kEditedPartMargin) ||
        (m_partStart + shown < total && shown - local < kEditedPartMargin))
        showPartAround(caret, anchor);
    return false;
}

void QVTextField::copyWholeValue() const
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(valueText());
}

bool QVTextField::event(QEvent* event)
{
    // Before anything can change or copy the text, the field edits the part of a long value
    // at its start.
    bool userInput = false;
    switch (event->type()) {
    case QEvent::FocusIn:
        startEditingPart();
        m_typingOpen = false;
        break;
    case QEvent::FocusOut:
        m_typingOpen = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        // Typing after a click or a drop is an edit of its own.
        m_typingOpen = false;
        startEditingPart();
        userInput = true;
        break;
    case QEvent::InputMethod:
        startEditingPart();
        userInput = true;
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        userInput = true;
        break;
    default:
        break;
    }
    // Text changes made while the user's input is handled edit the part shown.
    struct UserInput
    {
        int& depth;
        bool on;
        UserInput(int& d, bool o) : depth(d), on(o) { depth += on; }
        ~UserInput() { depth -= on; }
    } scope(m_inUserInput, userInput);

    // Tab would move the focus before keyPressEvent sees it; the delegate and the completion
    // list get their say first.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (runCommand(QVControlSupport::commandForKey(*key)))
                return true;
        }
    }
    return QLineEdit::event(event);
}

void QVTextField::keyPressEvent(QKeyEvent* event)
{
    // Undo, Redo and Paste are the field's own, on the whole value.
    const bool undoKey = event->matches(QKeySequence::Undo);
    if (!isReadOnly() && (undoKey || event->matches(QKeySequence::Redo))) {
        undoKey ? undo() : redo();
        event->accept();
        return;
    }
    if (prepareKeyForPart(event)) {
        m_typingOpen = false;
        event->accept();
        return;
    }
    if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab &&
        runCommand(QVControlSupport::commandForKey(*event))) {
        event->accept();
        return;
    }
    const Snapshot before = snapshot();
    QLineEdit::keyPressEvent(event);
    const QString typedText = event->text();
    const bool typed = !typedText.isEmpty() && typedText.front().isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool changed = text() != before.text;
    recordLineEdit(before, typed);
    m_typingOpen = typed && changed;
}

bool QVTextField::runCommand(const QString& command)
{
    if (command.isEmpty())
        return false;
    if (m_delegate && m_delegate->doCommandBySelector(this, command))
        return true;
    return doCommandBySelector(command);
}

void QVTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    QVControlSupport::announceFirstResponder(this, m_handlesView, m_delegate);
}

void QVTextField::focusOutEvent(QFocusEvent* event)
{
    closeCompletionList();
    if (event->reason() == Qt::PopupFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    // The owner reads the value as the edit ends: what it sets then replaces the value; then
    // the field shows the start of its value again.
    m_endingEdit = true;
    QLineEdit::focusOutEvent(event);
    m_endingEdit = false;
    stopEditingPart();
    // Left for another field, the start shows again; the caret stays where it was while
    // another window has the keyboard, for the typing to go on there when it comes back.
    if (event->reason() != Qt::ActiveWindowFocusReason)
        home(false);
}

void QVTextField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_cell == Cell::TextEdit)
            QVTextEditFieldCell::drawWithFrame(painter, rect(), m_properties, m_bordered,
                                               baseline());
        else if (m_cell == Cell::Secure && m_bordered)
            m_properties.drawBorderAndFill(painter, rect(), true);
    }
    QLineEdit::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QPainterPath band;
        band.setFillRule(Qt::OddEvenFill);
        band.addRect(rect());
        band.addRect(QRectF(rect()).adjusted(2, 2, -2, -2));
        painter.fillPath(band, palette().color(QPalette::Highlight));
    }
}
