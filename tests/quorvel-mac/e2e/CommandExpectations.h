#pragma once

// What every command of the document window and every toolbar control must do, as data: in
// which window contexts it is enabled, and what performing it changes. CommandsTableTest walks
// the shipped program through the contexts and checks every row.
//
// Known faults: where today's program differs from a row because of a fault that another
// change is mending, the row carries knownFault(issue, what, ...) and the table checks today's
// behaviour instead. The change that mends the fault deletes its mark, in the same commit: a
// mark whose fault no longer shows fails the table. Find them all with
// `grep -n knownFault tests/quorvel-mac/e2e/CommandExpectations.cpp`.

#include <QtCore/QList>
#include <QtCore/QString>

#include <bitset>
#include <initializer_list>

namespace CommandTable {

// The window contexts, each set up on one shared document.
enum Context
{
    SingleList,   // Contacts in the single-column list, a record selected
    NoRecord,     // Contacts, no record selected
    Editing,      // Contacts, the selected record being edited in the record editor
    EmptyForm,    // a form without records
    Locked,       // an encrypted document's window, waiting for its password
    MultiList,    // Contacts in the multi-column list, a record selected
    PhotoGrid,    // Contacts in the photo grid, a record selected
    CalendarView, // Contacts in the calendar
    MapView,      // Contacts on the map
    SavedSearch,  // the saved search "Under 30", a record selected
    Favourites,   // the Favorites pseudo form, its record selected
    AlertsForm,   // the Alerts pseudo form, its record selected
    LayoutRecord, // a layout of Contacts in record mode
    LayoutDesign, // the same layout in design mode
    kContextCount
};

inline const char* contextName(int c)
{
    static const char* names[] = {"single-column list", "no record", "record being edited",
                                  "empty form", "locked document", "multi-column list",
                                  "photo grid", "calendar", "map", "saved search", "Favorites",
                                  "Alerts", "layout, record mode", "layout, design mode"};
    return names[c];
}

using Contexts = std::bitset<kContextCount>;

inline Contexts in(std::initializer_list<Context> list)
{
    Contexts set;
    for (Context c : list)
        set.set(c);
    return set;
}
inline Contexts everywhere() { return Contexts().set(); }
inline Contexts everywhereBut(std::initializer_list<Context> list) { return ~in(list); }
inline Contexts nowhere() { return {}; }

// What performing a command must change; everything else the table watches (view mode,
// selected form and record, the store, the document's settings, windows and sheets, alerts,
// file panels, opened addresses, the clipboard) must stay as it was.
enum class Change
{
    Nothing,      // enabled and rightly changes nothing here (a check mark chosen again)
    Sheet,        // a sheet on the window, whose object name or title contains `target`
    Window,       // another window, whose class or title contains `target`
    Panel,        // a file panel (answered Cancel)
    Alert,        // an alert whose text contains `target` (answered with its last button)
    Url,          // an address starting with `target` handed to the desktop
    Clipboard,    // the clipboard's text starts with `target`
    Record,       // the selected record: "next", "previous", "first", "last"
    NewRecord,    // a record stored and selected
    NewForm,      // a form stored and selected
    Stored,       // something stored (`target` says what), the selection kept
    Listed,       // the records listed change (a search), `target` says how
    ViewMode,     // the view mode becomes `target` (0 single ... 4 photo grid)
    Setting,      // the document setting `target` changes
    Focus,        // the keyboard goes to a widget whose object name is `target`
    Shown,        // the window's visible panes change (`target` names what, for the reader)
    Closes,       // the document window closes
    NotPerformed, // not performed by the table; `target` says what stands in for it
};

struct Effect
{
    Change change = Change::Nothing;
    QString target;
};

inline Effect effect(Change change, const char* target = "")
{
    return {change, QString::fromUtf8(target)};
}

// A fault mended by another change: in `contexts`, today's program does what `today` says
// instead of what the row expects.
enum class Today
{
    EnabledFlipped,   // enabled where the row says disabled, or the reverse
    NotRegistered,    // the command is in no menu
    AlsoSwitchesView, // performing it also switches the view and moves the selected record
    Acts,             // performing it has the effect `acts` instead of the row's
};

struct KnownFault
{
    int issue = 0;
    QString what;
    Today today = Today::EnabledFlipped;
    Contexts contexts;
    Effect acts;
};

inline KnownFault knownFault(int issue, const char* what, Today today, Contexts contexts = everywhere())
{
    return {issue, QString::fromUtf8(what), today, contexts, {}};
}
inline KnownFault knownFault(int issue, const char* what, Effect acts, Contexts contexts = everywhere())
{
    return {issue, QString::fromUtf8(what), Today::Acts, contexts, std::move(acts)};
}

struct Row
{
    QString id; // a command's action name, or "toolbar:<item>" for a toolbar control
    int tag = 0;
    Contexts enabled;
    Effect performed; // in the single-column list with a record selected
    Effect also;      // a second change the command makes (Change::Nothing: none)
    QList<KnownFault> faults;
    // Offered only where the machine has a printer; without one, disabled with a reason.
    bool needsPrinter = false;
};

const QList<Row>& rows();

} // namespace CommandTable
