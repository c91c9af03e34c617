/*
 * Paints a footer cell in layers, each over the ones before: edge strips, selection tint, shadowed
 * title and, last, the optional bottom line.
 */
#include "SGTableGridFooterCell.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

void SGTableGridFooterCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    const QColor a = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.4f);
    const QColor b = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    painter->fillRect(QRectF(x, y, 1, h), a);
    painter->fillRect(QRectF(x + w - 2, y, 1, h), a);
    painter->fillRect(QRectF(x + w - 1, y, 1, h), b);
    painter->fillRect(QRectF(x, 0, w, 1), b);
    // The tint's colour comes from the view's palette, so a null view draws none.
    if (m_state == 1 && view) {
        QColor tint = view->palette().color(QPalette::Active, QPalette::Highlight);
        tint.setAlphaF(0.2f);
        painter->fillRect(frame, tint);
    }
    drawMyInteriorWithFrame(painter, frame, view);
    if (m_drawBottomLine)
        painter->fillRect(QRectF(x, y + h - 1, w, 1), b);
}

void SGTableGridFooterCell::drawMyInteriorWithFrame(QPainter* painter, const QRectF& frame,
                                                    QWidget*)
{
    const QString title = stringValue();
    if (title.isEmpty())
        return;
    // Centres one line of text: in a frame 20 high, a font 14 high starts 3 below the top.
    const double th = QFontMetricsF(effectiveFont()).height();
    const QRectF rect(frame.x() + 6, frame.y() + (frame.height() - th) * 0.5, frame.width() - 6, th);
    painter->save();
    // The shadow: the title once more, one point lower, in translucent white.
    const QColor text = textColour();
    // This colour belongs to the cell, not the painter, so `restore()` would not bring it back; it
    // is reset by hand before the real title.
    setTextColour(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.8f));
    drawText(painter, rect.translated(0, 1), title);
    setTextColour(text);
    drawText(painter, rect, title);
    painter->restore();
}
