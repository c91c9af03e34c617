#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>

// The vertical page swipe of a scroll view, widget-free: fed the phases of one trackpad
// gesture, it says where the content goes and, at the end, which way the swipe went and
// whether it was fast (more than 40 points between two updates at some moment).
class SwipeTracker
{
public:
    struct Result
    {
        QString direction; // "up", "down" or "neutral"
        bool fast = false;
    };

    // A swipe starts with the content at `offset`.
    void began(QPointF offset);
    // The gesture has moved by `amount` pages (negative downwards); `currentOffset` is where
    // the content is now. Returns the content offset to scroll to.
    QPointF changed(double amount, double pageHeight, QPointF currentOffset);
    // The end (or cancellation) of the gesture with its final amount.
    Result ended(double amount) const;

    bool isFastScroll() const { return m_isFastScroll; }
    QPointF originalContentViewOffset() const { return m_original; }

    static QString directionFor(double amount);

private:
    QPointF m_original;
    QPointF m_previous;
    bool m_isFastScroll = false;
};
