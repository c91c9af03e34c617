/*
 * Passes section resizes and moves on to the delegate by logical index, and paints dividers and a
 * bottom line over the header Qt has drawn.
 */
#include "widgets/QVColumnsHeaderView.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

QVColumnsHeaderView::QVColumnsHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent),
      m_columnDividerColour(QColor::fromRgbF(0.65f, 0.65f, 0.65f))
{
    setSectionsMovable(true);
    // QHeaderView emits these signals for changes made in code too. The delegate is not owned, so
    // it must be cleared before it goes away.
    connect(this, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (m_delegate)
            m_delegate->isResizingTableColumn(this, logical);
    });
    connect(this, &QHeaderView::sectionMoved, this, [this](int logical, int, int) {
        if (m_delegate)
            m_delegate->isDraggingTableColumn(this, logical);
    });
}

void QVColumnsHeaderView::setColumnDividerColour(const QColor& colour)
{
    m_columnDividerColour = colour;
    viewport()->update();
}

void QVColumnsHeaderView::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    const int height = viewport()->height();
    // Runs from the bottom up: white at the bottom, grey at the top.
    QLinearGradient gradient(0, height, 0, 0);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical) || sectionSize(logical) <= 0)
            continue;
        // A section at 100 that is 50 wide gets its divider at x 149, its own last pixel column.
        const int right = sectionViewportPosition(logical) + sectionSize(logical);
        painter.fillRect(QRect(right - 1, 0, 1, height), gradient);
    }
    painter.fillRect(QRect(0, height - 1, viewport()->width(), 1), m_columnDividerColour);
}
