/*
 * Turns a swipe's page amount into a scroll offset and notes whether the swipe was ever fast.
 * began must come first, since it sets the origin and clears the fast flag.
 */
#include "widgets/SwipeTracker.h"

#include <cmath>

void SwipeTracker::began(QPointF offset)
{
    m_original = m_previous = offset;
    m_isFastScroll = false;
}

QPointF SwipeTracker::changed(double amount, double pageHeight, QPointF currentOffset)
{
    if (!m_isFastScroll && std::abs(currentOffset.y() - m_previous.y()) > 40)
        m_isFastScroll = true; // stays fast for the rest of the swipe
    m_previous = currentOffset;
    // Measured from the start, not the last update: start y 100, page height 800 and amount 0.25
    // give 300.
    return {m_original.x(), m_original.y() + pageHeight * amount};
}

SwipeTracker::Result SwipeTracker::ended(double amount) const
{
    return {directionFor(amount), m_isFastScroll};
}

QString SwipeTracker::directionFor(double amount)
{
    if (amount > 0)
        return QStringLiteral("up");
    if (amount < 0)
        return QStringLiteral("down");
    return QStringLiteral("neutral");
}
