#include "widgets/QVTextField.h"

#include "grid/SGAutoCompleteWindow.h"
#include "widgets/QVTextEditFieldCell.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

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
    // Text set by anyone else replaces the value whose start was shown.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_settingShownStart)
            m_elidedValue.reset();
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
    if (value.size() <= kShownWholeLength) {
        m_elidedValue.reset();
        setText(value);
        return;
    }
    qsizetype shown = kShownStartLength;
    if (value.at(shown - 1).isHighSurrogate())
        --shown;
    m_settingShownStart = true;
    setText(value.left(shown) + QChar(0x2026));
    m_settingShownStart = false;
    m_elidedValue = value;
    // The start is what the field shows of it, as of any value too long for its width.
    setCursorPosition(0);
}

void QVTextField::showWholeValue()
{
    if (!m_elidedValue)
        return;
    const QString value = std::move(*m_elidedValue);
    m_elidedValue.reset();
    // The same value, shown whole: nothing changed for those who watch the text.
    const bool blocked = blockSignals(true);
    setText(value);
    setCursorPosition(0);
    blockSignals(blocked);
}

bool QVTextField::event(QEvent* event)
{
    // Before anything can change or copy the text, the field holds the whole value.
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        showWholeValue();
        break;
    default:
        break;
    }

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
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab &&
        runCommand(QVControlSupport::commandForKey(*event))) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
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
    QLineEdit::focusOutEvent(event);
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
