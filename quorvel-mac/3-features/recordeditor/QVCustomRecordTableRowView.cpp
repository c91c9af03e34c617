/*
 * Paints a row in two passes whose colours both come from the palette's Base role. The background
 * pass fills the whole row and then shades either all of it or just the label column; the
 * separator pass adds thin lines. The background has to come first, since its fill would cover
 * those lines. Both passes save and restore the painter, so their pen never reaches the caller.
 */
#include "recordeditor/QVCustomRecordTableRowView.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

bool QVCustomRecordTableRowView::isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 1, and exactly 0.5 counts as light.
    return palette.color(QPalette::Base).lightnessF() < 0.5;
}

QColor QVCustomRecordTableRowView::gridLineColour(const QPalette& palette)
{
    return isDark(palette) ? QColor(78, 80, 84) : QColor(218, 218, 220);
}

QColor QVCustomRecordTableRowView::labelShade(const QPalette& palette)
{
    // A factor of 125 multiplies the HSV value by 1.25, so a base with value 40 gives a shade of
    // about 50.
    if (isDark(palette))
        return palette.color(QPalette::Base).lighter(125);
    return QColor::fromRgbF(0.98f, 0.98f, 0.98f);
}

void QVCustomRecordTableRowView::drawLabelShade(QPainter* painter, const QRect& label,
                                                bool rtl, const QPalette& palette) const
{
    if (label.isEmpty())
        return;
    // Widened by a point each way so neighbouring rows' shades meet.
    const QRect widened(label.x(), label.y() - 1, label.width() + 1, label.height() + 2);
    painter->fillRect(widened, labelShade(palette));
    painter->setPen(QPen(gridLineColour(palette), 1));
    // For a left-to-right label at x 0 and 100 wide, the widened width is 101 and the lines fall
    // at 102 and 133. Right-to-left with the label at x 200 they fall at 199 and 167.
    const int first = rtl ? label.x() - 1 : label.x() + widened.width() + 1;
    const int second = rtl ? label.x() - 33 : label.x() + widened.width() + 32;
    painter->drawLine(first, widened.top(), first, widened.bottom());
    painter->drawLine(second, widened.top(), second, widened.bottom());
}

void QVCustomRecordTableRowView::drawBackground(QPainter* painter, const QRect& bounds,
                                                const QRect& labelFrame, bool groupRow, bool rtl,
                                                const QPalette& palette) const
{
    painter->save();
    if (groupRow) {
        painter->fillRect(bounds, palette.color(QPalette::Base));
        painter->fillRect(bounds, labelShade(palette));
        painter->setPen(QPen(gridLineColour(palette), 1));
        painter->drawLine(bounds.left(), bounds.bottom(), bounds.right(), bounds.bottom());
        painter->drawLine(bounds.left(), bounds.top(), bounds.right(), bounds.top());
    } else {
        painter->fillRect(bounds, palette.color(QPalette::Base));
        drawLabelShade(painter, labelFrame, rtl, palette);
    }
    painter->restore();
}

void QVCustomRecordTableRowView::drawSeparator(QPainter* painter, const QRect& bounds,
                                               const QRect& labelFrame, const QRect& valueFrame,
                                               bool groupRow, bool rtl, bool drawsSeparator,
                                               const QPalette& palette) const
{
    // Group rows already got their edge lines in drawBackground.
    if (groupRow)
        return;
    painter->save();
    const QColor line = gridLineColour(palette);
    // This band does not depend on drawsSeparator.
    if (previousCellIsSection)
        painter->fillRect(QRect(bounds.left(), bounds.top(), bounds.width(), 1), line);
    if (drawsSeparator) {
        painter->setPen(QPen(line, 1));
        // QRect::bottom() is top + height - 1, so a row at 0 with height 24 gets its line at 23,
        // inside its own bounds.
        const int y = bounds.bottom();
        // From just before the value cell across it, on the value side of the label column.
        if (rtl)
            painter->drawLine(bounds.left(), y, valueFrame.right() + 1, y);
        else
            painter->drawLine(valueFrame.left() - 3, y, bounds.right(), y);
    }
    painter->restore();
    (void)labelFrame;
}
