// Column widths, frozen columns and scrolling.

#include "SGTableGrid.h"

#include "SGTableGridContentView.h"
#include "SGTableGridHeaderView.h"
#include "SGTableGridShadowView.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QScrollBar>

// The image's size is taken in device-independent points: one 32 pixels wide at a ratio of 2
// counts as 16.
double SGTableGrid::minimumColumnWidth() const
{
    return kMinimumColumnWidth + 2.0 + m_sortImages[0].deviceIndependentSize().width();
}

bool SGTableGrid::isFrozenColumn(qsizetype column) const
{
    return m_freezeColumns && column >= 0 && column < m_numberOfFrozenColumns;
}

SGTableGridContentView* SGTableGrid::contentViewForColumn(qsizetype column) const
{
    // m_frozenWidth is worked out on reload, so a column that has just become frozen stays with
    // the scrolling view until then.
    return isFrozenColumn(column) && m_frozenWidth > 0 ? m_frozenContentView : m_contentView;
}

// Returns how far the pointer overshot the minimum width, or 0 if the width was not limited.
double SGTableGrid::resizeColumnWithIndex(qsizetype column, double distance, double location)
{
    if (column < 0 || column >= m_numberOfColumns)
        return 0.0;
    const QRectF oldRect = rectOfColumn(column);
    const double oldWidth = m_geometry.cachedWidth(column).value_or(0.0);
    const bool frozen = isFrozenColumn(column);
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;

    double newWidth = oldWidth + distance;
    double correction = 0.0;
    const double minimum = minimumColumnWidth();
    if (newWidth <= minimum) {
        newWidth = minimum;
        // The distance is cut to what was really applied, since the content and frozen widths
        // below add it up. With a width of 100, a minimum of 40 and a distance of -80, it becomes
        // -60.
        distance = minimum - oldWidth;
        // How far the pointer went past the narrowest position, in content coordinates.
        correction = oldRect.left() - kRowHeaderWidth + contentOffset().x() + minimum - location;
    }
    m_geometry.cacheWidth(column, newWidth);
    m_geometry.setColumnWidth(column, newWidth);
    if (!rightToLeft)
        m_contentSize.setWidth(m_contentSize.width() + distance);
    if (frozen)
        m_frozenWidth += distance;

    // Scroll bars come first: one that appears or vanishes changes the viewport that
    // layOutSubviews() reads.
    updateScrollBars();
    layOutSubviews();
    updateShadows();
    redrawAll();
    return correction;
}

// Returns true if it has set the offset itself, which tells scrollToShow() to stop.
bool SGTableGrid::scrollForFrozenColumnsFromColumn(qsizetype column, bool right)
{
    if ((!right && column == 0) || (right && column + 1 >= m_numberOfColumns))
        return false;
    const qsizetype target = right ? column + 1 : column - 1;
    if (target == 0 || isFrozenColumn(target))
        return false;
    const QPointF offset = contentOffset();
    if (!right) {
        // The target's left edge as seen in the cell area.
        const double x = m_geometry.columnX(target) - offset.x();
        // Uncovers a target lying under the frozen strip. At content x 250 with offset 200 it
        // shows at 50; with 120 frozen, the offset drops by 70 to 130 and the column starts right
        // beside the strip.
        if (m_frozenWidth > x) {
            setContentOffset(QPointF(offset.x() - (m_frozenWidth - x), offset.y()));
            return true;
        }
        return false;
    }
    // Stepping right off the last frozen column leads to the first scrolling one, which is
    // uncovered only at offset 0.
    if (isFrozenColumn(column)) {
        setContentOffset(QPointF(0.0, offset.y()));
        return true;
    }
    return false;
}

// Treats each axis alone. With 100 to 300 in view, an area from 350 to 400 gives 400 - 200 = 200.
// An area longer than the view is aligned to its start.
QPointF SGTableGrid::leastScrollOffsetForArea(const QRectF& area) const
{
    const QPointF offset = contentOffset();
    const QSizeF view = viewport()->size();
    auto axis = [](double current, double start, double length, double visible) {
        if (start < current || length > visible)
            return start;
        if (start + length > current + visible)
            return start + length - visible;
        return current;
    };
    return QPointF(axis(offset.x(), area.left(), area.width(), view.width()),
                   axis(offset.y(), area.top(), area.height(), view.height()));
}

// The unanimated way takes the area's corner as the exact offset, which scrollToShow() relies on;
// the animated one moves only as far as needed.
void SGTableGrid::scrollToArea(const QRectF& area, bool animate)
{
    if (!animate) {
        // A running animation would overwrite the new offset at its next step.
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        setContentOffset(area.topLeft());
        update();
        return;
    }
    const QPointF target = leastScrollOffsetForArea(area);
    if (target == contentOffset())
        return;
    if (!m_scrollAnimation) {
        m_scrollAnimation = new QVariantAnimation(this);
        m_scrollAnimation->setDuration(150);
        m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setContentOffset(value.toPointF()); });
    }
    // The one animation object is reused; starting from the present offset lets a new target take
    // over in mid-scroll without a jump.
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(contentOffset());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void SGTableGrid::scrollToRow(qsizetype row, bool animate)
{
    // Without a column given, the first selected one is used, to avoid needless sideways
    // scrolling.
    const qsizetype column = m_selectedColumns.isEmpty() ? 0 : m_selectedColumns.firstIndex();
    scrollToRow(row, column, animate);
}

void SGTableGrid::scrollToRow(qsizetype row, qsizetype column, bool animate)
{
    if (row == kSGNotFound || row < 0 || row >= m_numberOfRows)
        return;
    const qsizetype shownColumn = std::clamp<qsizetype>(column, 0, m_numberOfColumns - 1);
    QRectF frame = m_geometry.frameOfCell(shownColumn, row);
    // A row right under its group's heading is shown with the heading, so the section's title
    // is not left scrolled away above its first row.
    if (!frame.isNull() && row > 0 && _isGroupHeadingRow(row - 1)) {
        // A heading from 200 to 220 above a row from 220 to 240 gives one frame at 200, 40 high.
        const QRectF heading = m_geometry.frameOfCell(shownColumn, row - 1);
        if (!heading.isNull())
            frame = QRectF(frame.left(), heading.top(), frame.width(), frame.bottom() - heading.top());
    }
    if (!frame.isNull())
        scrollToArea(frame, animate);
}

// A shadow shows only while content is scrolled away under that edge.
void SGTableGrid::updateShadows()
{
    const QPointF offset = contentOffset();
    m_columnShadowView->setVisible(offset.y() > 0);
    m_rowShadowView->setVisible(offset.x() > 0);
}
