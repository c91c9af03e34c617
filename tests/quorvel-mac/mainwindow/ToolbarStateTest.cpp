// The toolbar's enabled states by event.
#include "mainwindow/MainWindowToolbarState.h"

#include <gtest/gtest.h>

namespace {

using E = MainWindowToolbarEvent;

TEST(MainWindowToolbarState, EventsSwitchTheirControls)
{
    MainWindowToolbarState s;
    s = toolbarStateAfterEvent(s, E::LockViewShown, true);
    EXPECT_FALSE(s.lockButton);
    EXPECT_FALSE(s.syncAndSearch);
    EXPECT_FALSE(s.viewSwitcher);
    EXPECT_FALSE(s.formToolbarItems);
    EXPECT_TRUE(s.formsListButton); // not touched by the lock

    // A sheet over a locked window keeps the lock button off when it ends.
    s = toolbarStateAfterEvent(s, E::SheetBegins, true);
    s = toolbarStateAfterEvent(s, E::SheetEnds, true);
    EXPECT_FALSE(s.lockButton);
    EXPECT_TRUE(s.viewSwitcherSegments);

    s = toolbarStateAfterEvent(s, E::Unlocked, false);
    s = toolbarStateAfterEvent(s, E::SheetBegins, false);
    EXPECT_FALSE(s.lockButton);
    EXPECT_FALSE(s.viewSwitcherSegments);
    EXPECT_TRUE(s.viewSwitcher); // the control stays; its segments go
    EXPECT_FALSE(s.formsListButton);
    s = toolbarStateAfterEvent(s, E::SheetEnds, false);
    EXPECT_TRUE(s.lockButton); // after any sheet the lock works again
    EXPECT_TRUE(s.formsListButton);

    struct Case { E event; bool switcher; bool inspectors; };
    const Case selections[] = {
        {E::PseudoFormSelected, false, false},
        {E::FormSelected, true, true},
        {E::NothingSelected, true, false}, // the switcher is left as it was
    };
    for (const Case& c : selections) {
        s = toolbarStateAfterEvent(s, c.event, false);
        EXPECT_EQ(s.viewSwitcher, c.switcher) << int(c.event);
        EXPECT_EQ(s.inspectorButtons, c.inspectors) << int(c.event);
    }
}

} // namespace
