/*
 * Paints a table header whose first section, the label column, is shaded and carries a grip, and
 * passes column resizes on. The object is its own QVColumnsHeaderView delegate, so a resize step
 * arrives in isResizingTableColumn and continues to the record delegate, if one is set. Painting
 * reads the position and width of section 0 afresh each time, so no geometry is kept between
 * calls.
 */
#include "recordeditor/QVRecordTableHeaderView.h"

#include "recordeditor/QVCustomRecordTableRowView.h"

#include <QtGui/QPainter>
#include <QtWidgets/QTableView>

QVRecordTableHeaderView::QVRecordTableHeaderView(QWidget* parent)
    : QVColumnsHeaderView(parent)
{
    setDelegate(this);
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
}

// Left to right, the lines count back from the right edge: labelX 0 with width 120 gives 115, 112
// and 109. Right to left, they count up from labelX, giving 5, 8 and 11.
QList<int> QVRecordTableHeaderView::gripLines(int labelX, int labelWidth, bool rtl)
{
    if (rtl)
        return {labelX + 5, labelX + 8, labelX + 11};
    const int edge = labelX + labelWidth;
    return {edge - 5, edge - 8, edge - 11};
}

void QVRecordTableHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const QRect bounds = viewport()->rect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.fillRect(bounds, pal.color(QPalette::Base));
    if (count() == 0)
        return;
    const int x = sectionViewportPosition(0);
    const int w = sectionSize(0);
    const QRect label(x, 0, w, bounds.height());
    painter.fillRect(label, QVCustomRecordTableRowView::labelShade(pal));
    const QColor edge = QVCustomRecordTableRowView::isDark(pal) ? pal.color(QPalette::Mid)
                                                                : QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    painter.setPen(QPen(edge, 2));
    painter.drawLine(0, bounds.height(), bounds.width(), bounds.height());
    painter.drawLine(0, 0, bounds.width(), 0);
    painter.setPen(QPen(edge, 1));
    // x + w already belongs to the next section, hence the - 1.
    const int e = rtl ? x : x + w - 1;
    painter.drawLine(e, 0, e, bounds.height());
    painter.setPen(QPen(QColor::fromRgbF(0.451f, 0.475f, 0.492f), 1));
    for (int line : gripLines(x, w, rtl))
        painter.drawLine(line, 3, line, bounds.height() - 3);
}

void QVRecordTableHeaderView::isResizingTableColumn(QHeaderView*, int column)
{
    if (m_recordDelegate && column >= 0)
        m_recordDelegate->isResizingTableColumn(qobject_cast<QTableView*>(parentWidget()), column);
}
