/*
 * Paints a table row in layers: background, then selection, then separator. drawRow runs the three
 * steps for one rectangle and the others can be called alone. Colours come from the palette passed
 * in, except for the white of group rows and a background colour set on the object.
 */
#include "widgets/QVCustomTableRowView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

bool QVCustomTableRowView::isEmphasized()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QVCustomTableRowView::drawBackground(QPainter* painter, const QRect& bounds, bool groupRow,
                                          const QPalette& palette) const
{
    painter->save();
    if (groupRow) {
        painter->fillRect(bounds, Qt::white);
        const QColor grid = palette.color(QPalette::Mid);
        if (m_showTopLine)
            painter->fillRect(QRect(bounds.left(), bounds.top(), bounds.width(), 1), grid);
        // QRect::bottom() is the last row of pixels inside the rectangle: with top 0 and height 20
        // the line is drawn at 19.
        painter->fillRect(QRect(bounds.left(), bounds.bottom(), bounds.width(), 1), grid);
    } else {
        painter->fillRect(bounds, m_backgroundColour.isValid() ? m_backgroundColour
                                                               : palette.color(QPalette::Base));
    }
    painter->restore();
}

void QVCustomTableRowView::drawSelection(QPainter* painter, const QRect& bounds,
                                         const QPalette& palette) const
{
    const QPalette::ColorGroup group = isEmphasized() ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(bounds, palette.color(group, QPalette::Highlight));
}

void QVCustomTableRowView::drawSeparator(QPainter* painter, const QRect& separator,
                                         bool groupRow, const QPalette& palette) const
{
    // Group rows already got their bottom line in drawBackground.
    if (groupRow)
        return;
    painter->fillRect(QRect(separator.left(), separator.top(), separator.width(), 1),
                      palette.color(QPalette::Mid));
}

void QVCustomTableRowView::drawRow(QPainter* painter, const QRect& bounds, bool groupRow,
                                   bool selected, const QPalette& palette) const
{
    // The order matters: an opaque selection hides the background, including a group row's edge
    // lines, and the separator comes last so that it stays visible on selected rows.
    drawBackground(painter, bounds, groupRow, palette);
    if (selected)
        drawSelection(painter, bounds, palette);
    drawSeparator(painter, QRect(bounds.left(), bounds.bottom(), bounds.width(), 1), groupRow,
                  palette);
}
