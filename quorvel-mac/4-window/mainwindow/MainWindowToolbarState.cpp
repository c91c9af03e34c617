/*
 * Works out the next set of toolbar flags from the current set and one event, without touching a
 * widget. The state comes in by value, so the caller has to keep the returned copy and pass it in
 * with the next event.
 */
#include "mainwindow/MainWindowToolbarState.h"

MainWindowToolbarState toolbarStateAfterEvent(MainWindowToolbarState s,
                                              MainWindowToolbarEvent event, bool locked)
{
    switch (event) {
    case MainWindowToolbarEvent::LockViewShown:
    case MainWindowToolbarEvent::Unlocked: {
        const bool on = event == MainWindowToolbarEvent::Unlocked;
        s.lockButton = on;
        s.syncAndSearch = on;
        s.viewSwitcher = on;
        s.inspectorButtons = on;
        s.formToolbarItems = on;
        // Locking leaves this flag as it was; of this pair only the unlock writes it.
        if (on)
            s.formsListButton = true;
        break;
    }
    case MainWindowToolbarEvent::SheetBegins:
    case MainWindowToolbarEvent::SheetEnds: {
        const bool on = event == MainWindowToolbarEvent::SheetEnds;
        s.lockButton = on && !locked;
        s.syncAndSearch = on;
        // viewSwitcher is left alone, so a switcher turned off by PseudoFormSelected is still off
        // after the sheet.
        s.viewSwitcherSegments = on;
        s.inspectorButtons = on;
        s.formsListButton = on;
        s.formToolbarItems = on;
        break;
    }
    case MainWindowToolbarEvent::PseudoFormSelected:
        s.viewSwitcher = false;
        s.inspectorButtons = false;
        break;
    case MainWindowToolbarEvent::FormSelected:
        s.viewSwitcher = true;
        s.inspectorButtons = true;
        break;
    case MainWindowToolbarEvent::NothingSelected:
        s.inspectorButtons = false;
        break;
    }
    return s;
}
