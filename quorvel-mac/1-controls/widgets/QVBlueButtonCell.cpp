/*
 * Draws a push button as a bare centred title, bypassing the style's button drawing, and bases its
 * size hint on the text alone.
 */
#include "widgets/QVBlueButtonCell.h"

#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>

QVBlueButtonCell::QVBlueButtonCell(QWidget* parent) : QVBlueButtonCell(QString(), parent) {}

QVBlueButtonCell::QVBlueButtonCell(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

QSize QVBlueButtonCell::sizeHint() const
{
    // 4 pixels on either side of the title and 2 above and below; there is no bezel to make room
    // for.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 4};
}

void QVBlueButtonCell::paintEvent(QPaintEvent*)
{
    // No bezel in any state: only the title, in the accent colour, dimmed while pressed or off.
    QStylePainter painter(this);
    // The Active group is named so that the title keeps its accent in an inactive window.
    QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    if (!isEnabled())
        colour = palette().color(QPalette::Disabled, QPalette::WindowText);
    else if (isDown())
        colour = colour.darker(140);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
