/*
 * A line edit that switches between bullets and clear text and paints a coloured band inside its
 * edge when focused or required. Changes of mode go through setShowsText to swapMode, which
 * carries the selection or caret across; applyMode sets only the look and also serves the
 * constructor.
 */
#include "widgets/PWPasswordField.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

PWPasswordField::PWPasswordField(QWidget* parent) : QLineEdit(parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A password is never shown until its owner asks.
    applyMode();
}

QColor PWPasswordField::requiredColour()
{
    return QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f);
}

void PWPasswordField::setShowsText(bool shows)
{
    if (shows == m_showsText)
        return;
    m_showsText = shows;
    swapMode();
}

void PWPasswordField::toggleTextShown()
{
    setShowsText(!m_showsText);
    // Hiding has already given up the focus, so this applies after showing: the caret goes to the
    // end and nothing stays selected.
    if (hasFocus())
        end(false);
}

void PWPasswordField::setIsRequired(bool required)
{
    m_isRequired = required;
    update();
}

void PWPasswordField::applyMode()
{
    // Clear text in the regular system font; the bullets a little smaller and bold, as 11
    // is to 13 points on a desktop whose controls use 13.
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!m_showsText) {
        f.setPointSizeF(f.pointSizeF() * 11.0 / 13.0);
        f.setBold(true);
    }
    setFont(f);
    setEchoMode(m_showsText ? QLineEdit::Normal : QLineEdit::Password);
    update();
}

void PWPasswordField::swapMode()
{
    // Read before applyMode so the same selection or caret can be put back after it.
    const bool editing = hasFocus();
    const int selStart = selectionStart();
    const int selLength = int(selectedText().size());
    const int caret = cursorPosition();
    applyMode();
    if (editing) {
        // selectionStart is -1 when nothing is selected.
        if (selStart >= 0)
            setSelection(selStart, selLength);
        else
            setCursorPosition(caret);
        if (!m_showsText)
            clearFocus(); // hiding the text ends editing
    } else if (m_showsText && m_becomesFirstResponderWhenToggled && isVisible()) {
        // A hidden field is left out above, since Qt would give it the focus later, when it is
        // shown.
        setFocus(Qt::OtherFocusReason);
    }
}

void PWPasswordField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    const bool focused = hasFocus();
    if (!focused && !m_isRequired)
        return;
    QPainter painter(this);
    QPainterPath band;
    // Odd-even filling leaves out the inner rectangle, so only a ring 2 points wide is painted and
    // the text stays clear.
    band.setFillRule(Qt::OddEvenFill);
    band.addRect(rect());
    band.addRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    painter.setClipPath(band);
    if (focused)
        painter.fillPath(band, palette().color(QPalette::Highlight));
    // Painted last and opaque, so the required colour covers the focus colour.
    if (m_isRequired)
        painter.fillPath(band, requiredColour());
}
