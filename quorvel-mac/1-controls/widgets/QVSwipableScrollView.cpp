/*
 * Turns phased wheel events into vertical paging. A begin hands the tracker the current offset,
 * each mainly vertical update adds to a running page count, and the tracker answers with the
 * offset to scroll to. The end posts the tracker's result as a notification. Updates and ends
 * count only after a begin that has not yet ended.
 */
#include "widgets/QVSwipableScrollView.h"

#include "foundation/NotificationCenter.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

QVSwipableScrollView::QVSwipableScrollView(QWidget* parent) : QScrollArea(parent) {}

QPointF QVSwipableScrollView::contentOffset() const
{
    return {double(horizontalScrollBar()->value()), double(verticalScrollBar()->value())};
}

void QVSwipableScrollView::scrollContentTo(QPointF offset)
{
    horizontalScrollBar()->setValue(int(std::lround(offset.x())));
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

void QVSwipableScrollView::postEnd(double amount)
{
    const SwipeTracker::Result result = m_tracker.ended(amount);
    // Cleared before posting, so an observer that asks during the post already reads isScrolling()
    // as false.
    m_isScrolling = false;
    qv::NotificationCenter::defaultCenter().post(
        didEndLiveScrollNotification, this,
        {{QStringLiteral("direction"), result.direction}, {QStringLiteral("fast"), result.fast}});
}

void QVSwipableScrollView::wheelEvent(QWheelEvent* event)
{
    event->accept(); // this view never scrolls the ordinary way
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::NoScrollPhase)
        return;
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0
                                                       : QPointF(event->pixelDelta());
    if (phase == Qt::ScrollBegin) {
        m_tracker.began(contentOffset());
        m_amount = 0;
        m_isScrolling = true;
        return;
    }
    if (!m_isScrolling)
        return;
    if (phase == Qt::ScrollUpdate || phase == Qt::ScrollMomentum) {
        // A sideways or evenly diagonal delta drops just this event; the gesture and its amount
        // carry on.
        if (std::abs(delta.x()) >= std::abs(delta.y()))
            return;
        // At least 1, so a viewport without height cannot cause a division by zero. At a height of
        // 400, a delta of -100 adds 0.25.
        const double pageHeight = std::max(1, viewport()->height());
        // The amount counts pages forward: a swipe that moves the content up the page
        // (a negative Qt delta) is positive, "up".
        m_amount -= delta.y() / pageHeight;
        scrollContentTo(m_tracker.changed(m_amount, pageHeight, contentOffset()));
        return;
    }
    if (phase == Qt::ScrollEnd)
        postEnd(m_amount);
}
