#pragma once

#include <functional>
#include <memory>

class QVBaseViewController;
class QVDatabaseDocument;
class QWidget;

// A pane that another part of the program gives the document's preferences window (the lists
// pane, the sync pane): its view and the steps the window asks of it.
struct PreferencesPane
{
    QWidget* view = nullptr; // given to the pane container
    std::function<void(int row)> selectSourceRow; // lists: 0 categories, 1 pick lists
    std::function<void()> doneAction;             // sync: saves its settings

    // The pane showing `controller`'s view for `document`, with no steps yet. The view goes to
    // the preferences window, which deletes it; the controller, parented to it, follows it.
    static PreferencesPane forController(QVBaseViewController* controller,
                                         const std::shared_ptr<QVDatabaseDocument>& document);
};
using PreferencesPaneFactory =
    std::function<PreferencesPane(const std::shared_ptr<QVDatabaseDocument>&)>;
