#pragma once

// What the toolbar's controls can do at a moment: one flag per group of controls that are
// switched together. The view switcher is switched as a whole control by the lock and the
// selection, and segment by segment around sheets, so it has two flags.
struct MainWindowToolbarState
{
    bool lockButton = true;          // the lock button and its toolbar item
    bool syncAndSearch = true;       // sync button, search field, search button, search item
    bool viewSwitcher = true;        // the switcher as a control
    bool viewSwitcherSegments = true; // its five segments
    bool inspectorButtons = false;   // form and layout inspector buttons
    bool formsListButton = true;
    bool formToolbarItems = true;    // switch-view, pick-lists, categories, edit-form, edit-layout

    bool operator==(const MainWindowToolbarState&) const = default;
};

enum class MainWindowToolbarEvent
{
    LockViewShown,
    Unlocked,
    SheetBegins,
    SheetEnds,
    PseudoFormSelected,
    FormSelected,
    NothingSelected,
};

// The state after `event`; controls an event does not concern keep their flag. `locked` tells
// whether the window is locked, which keeps the lock button off after a sheet.
MainWindowToolbarState toolbarStateAfterEvent(MainWindowToolbarState state,
                                              MainWindowToolbarEvent event, bool locked);
