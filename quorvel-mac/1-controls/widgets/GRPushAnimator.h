#pragma once

class QPropertyAnimation;
class QWidget;

// The push transition: a view slides in from the right edge of the view that presents it,
// and slides back out to the right when dismissed, 0.3 s each way.
class GRPushAnimator
{
public:
    static constexpr int durationMs = 300;

    GRPushAnimator() = delete;

    // Makes `presented` a child of `presenting`, places it just past the right edge and
    // starts it sliding in (ease-out). The animation belongs to `presented`.
    static QPropertyAnimation* animatePresentation(QWidget* presented, QWidget* presenting);
    // Slides `presented` out to the right (ease-in); it is hidden and deleted when the slide
    // ends.
    static QPropertyAnimation* animateDismissal(QWidget* presented, QWidget* presenting);
};
