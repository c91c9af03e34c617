/*
 * Decides whether a press opens a row's pop-up; a disabled cell or a press outside it never asks
 * the delegate.
 */
#include "widgets/QVPopupButtonCell.h"

#include "widgets/QVPopupButtonDelegate.h"

bool QVPopupButtonCell::hitTest(QPointF point, const QRectF& cellFrame, void* sender) const
{
    if (!m_enabled || !cellFrame.contains(point))
        return false;
    // The sender must have been a QObject pointer before it became void*. On refusal, a cell
    // ending at x 200 opens only beyond x 170.
    if (m_delegate && !m_delegate->popupButtonShouldPopup(static_cast<QObject*>(sender)))
        return point.x() > cellFrame.right() - arrowAreaWidth;
    return true;
}
