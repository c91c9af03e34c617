#pragma once

#include <QtCore/QObject>

#include <functional>

// The calendar's timed animations (scrolling to a row, fading the floating month titles).
// Tests make every animation finish at once, so nothing waits on a wall clock.
//
// Main thread only.
class CalendarAnimator
{
public:
    // Runs `step` with progress 0…1 (eased out) over `seconds`, then `done`; nothing more
    // once `guard` is gone. With finishesAtOnce, `step(1)` and `done` run before this returns.
    static void animate(QObject* guard, double seconds, std::function<void(double)> step,
                        std::function<void()> done = {});
    static void setFinishesAtOnce(bool on);
    static bool finishesAtOnce();
};
