#pragma once

#include "widgets/SwipeTracker.h"

#include <QtWidgets/QScrollArea>

// A scroll area that moves only by vertical trackpad swipes, a page at a time (the calendar).
// Wheel events without gesture phases (a mouse wheel) and mostly sideways gestures are
// ignored. At the end of each swipe it posts "NSScrollViewDidEndLiveScrollNotification"
// (object: the view; {"direction": "up" | "down" | "neutral", "fast": bool}).
class QVSwipableScrollView : public QScrollArea
{
    Q_OBJECT
public:
    static inline const QString didEndLiveScrollNotification =
        QStringLiteral("NSScrollViewDidEndLiveScrollNotification");

    explicit QVSwipableScrollView(QWidget* parent = nullptr);

    bool isFastScroll() const { return m_tracker.isFastScroll(); }
    bool isScrolling() const { return m_isScrolling; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF contentOffset() const;
    void scrollContentTo(QPointF offset);
    void postEnd(double amount);

    SwipeTracker m_tracker;
    bool m_isScrolling = false;
    double m_amount = 0;
};
