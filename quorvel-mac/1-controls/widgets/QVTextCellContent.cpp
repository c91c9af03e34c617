/*
 * Measures and draws a cell's text from one set of settings. Single-line mode must mean the same
 * in both: a height of one line goes with drawing that does not wrap.
 */
#include "widgets/QVTextCellContent.h"

#include <QtCore/QRectF>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextOption>

#include <cmath>

QColor QVTextCellContent::effectiveTextColour(const QColor& fallback) const
{
    if (highlighted && emphasized)
        return QColor(Qt::white);
    return textColour.isValid() ? textColour : fallback;
}

double QVTextCellContent::naturalHeight(double width) const
{
    const QFontMetricsF metrics(font);
    if (singleLine)
        return std::ceil(metrics.height());
    // The huge height leaves room for all wrapped lines, and the width is at least 1 so that a
    // collapsed column still gives a usable rectangle.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6),
                                               Qt::TextWordWrap | int(alignment), text());
    // Empty text has no bounds of its own, so one line is the minimum.
    return std::ceil(std::max(bounds.height(), metrics.height()));
}

void QVTextCellContent::drawText(QPainter& painter, const QRectF& rect, const QString& text,
                                 bool underline, const QColor& fallbackColour) const
{
    painter.save();
    QFont f = font;
    f.setUnderline(underline);
    painter.setFont(f);
    painter.setPen(effectiveTextColour(fallbackColour));
    QTextOption option(alignment);
    option.setWrapMode(singleLine ? QTextOption::NoWrap : QTextOption::WordWrap);
    QString shown = text;
    // Without the truncation flag a long line is simply cut off by the clip below, with no
    // ellipsis.
    if (singleLine && truncatesLastVisibleLine)
        shown = QFontMetricsF(f).elidedText(text, Qt::ElideRight, rect.width());
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(rect, shown, option);
    painter.restore();
}
