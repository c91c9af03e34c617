// Every registered command and every toolbar control, in every context of the document
// window: enabled exactly where CommandExpectations.h says, and when performed it changes what
// its row names and nothing else the table watches. A sheet or panel cancelled leaves the
// window as it found it. A command added later without a row fails here.
#include "ShippedAppFixture.h"

#include "CommandExpectations.h"

#include "base/CommandRegistry.h"
#include "base/UnavailableCommands.h"
#include "layout/LayoutDisplayView.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/RecordEditViewController.h"

#include "docstore/Manager.h"
#include "foundation/ApplicationDefaults.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidgetAction>

#include <map>

using namespace CommandTable;

namespace {

const QString kViewPrefix = QStringLiteral("selected-view-");

// What the table watches in the window.
struct Observed
{
    // Stays -1 when the window has no workspace, a value no real view mode has (they run from 0 to
    // 4), so losing the workspace shows up as a changed view mode.
    int viewMode = -1;
    // Document IDs, empty where nothing is selected. Comparing IDs rather than model objects lets
    // a model that was loaded again still count as the same selection.
    QString form, search, record;
    // The database's last sequence number. A store moves it on, so two equal numbers mean nothing
    // was written in between, and changesSince() can name what was written when they differ.
    qlonglong storeSequence = 0;
    QVariantMap settings;
    QStringList windows; // other windows and sheets: "class:title:objectName"
    // This list, the panels count and the urls grow through the test run rather than describing
    // one moment. What a command asked is the part past the earlier size, so nothing may clear the
    // alerts between the two observations of one command.
    QStringList alerts;
    qsizetype panels = 0;
    QStringList urls;
    QString clipboard;
    // The object name of the window's focus widget. It is empty both for no focus and for a widget
    // without a name, so moves between unnamed widgets do not show here.
    QString focus;
    // Compared by address only and never dereferenced, because a command may delete widgets
    // between two observations. A pane that is built again at another address counts as a change.
    QList<const QWidget*> shown;
};

// Tag 0 means no tag and is left out: id "x:" with tag 2 becomes "x:#2", with tag 0 it stays "x:".
// EveryCommandAndToolbarControlHasARow builds registry names in the same form, so both must change
// together.
QString rowName(const Row& row)
{
    return row.tag ? QStringLiteral("%1#%2").arg(row.id).arg(row.tag) : row.id;
}

} // namespace

// Each test opens the sample, and those that walk the contexts extend it once. enter() then brings
// the one shared window into a context, and either checkStates() compares enabled states there or
// checkEffect() performs a row between two observe() snapshots and hands them to compare(). State
// left by one command carries over to the next, so enter() must undo whatever a command can
// switch.
class CommandsTableTest : public ShippedAppFixture
{
protected:
    // Runs after every test, including one that stopped early at a failed ASSERT, so it may not
    // rely on openLockedDocument() having been reached.
    void TearDown() override
    {
        // The toolbar's items are kept in the application's defaults, not in the document, so a
        // toolbar changed by one test would otherwise be what the next test finds.
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("main-window-toolbar-items"));
        ShippedAppFixture::TearDown();
        // The check is essential: QDir built from an empty path means the working directory, and
        // removeRecursively() would then delete that. The URL is empty in tests that open no
        // locked document.
        if (!lockedURL.isEmpty())
            QDir(lockedURL.toLocalFile()).removeRecursively();
    }

    // --- The shared document: the sample, with an empty form, a favourite, an alert, a date
    // field for the calendar and a layout of Contacts.
    void extendSample()
    {
        // Needs openSample() to have run, since it builds on the sample's forms and records. The
        // IDs and the layout it keeps in members are what enter() later uses to reach the
        // contexts.
        auto factory = document->modelFactory();
        auto contacts = fromStore<QVForm>(sample.contactsID);
        met = addSavedField(contacts, QStringLiteral("date"), QStringLiteral("Met"));
        auto empty = factory->newModel<QVForm>();
        empty->setName(QStringLiteral("Empty"));
        ASSERT_TRUE(empty->save());
        emptyFormID = empty->documentID();
        addSavedField(empty, QStringLiteral("text"), QStringLiteral("Note"));
        // These two records must stay the ones enter() selects for Favourites and AlertsForm.
        // Without the marks they would not belong to those pseudo forms and could not be selected
        // there.
        fromStore<QVFormEntry>(sample.contactIDs[1])->setIsFavourite(true);
        fromStore<QVFormEntry>(sample.projectIDs[2])->setAlertCount(1);
        layout = factory->newModel<QVFormLayout>();
        layout->setType(QStringLiteral("QVFormLayout"));
        layout->setForm(contacts);
        layout->setName(QStringLiteral("Card"));
        layout->setLayoutTarget(QStringLiteral("screen"));
        // Counts from 1 and places the fields below each other: the name at y = 20 + 40 * 1 = 60,
        // the age at y = 100. With a height of 31 the two do not overlap.
        qint64 order = 1;
        for (const QString& id : {sample.nameID, sample.ageID}) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
            item->setField(contacts->fieldWithId(id));
            item->setName(contacts->fieldWithId(id)->name());
            item->setBounds({20, 20.0 + 40 * double(order), 220, 31});
            item->setTabOrder(order);
            item->setLayout(layout);
            // The increment must come last in the loop, as the bounds and the tab order use the
            // same number. Tab order and sort order are thus 1 and 1 for the first item, 2 and 2
            // for the second.
            item->setSortOrder(double(order++));
        }
        auto layouts = contacts->layouts();
        layouts.append(layout);
        contacts->setLayouts(layouts);
        // Writes the favourite, the alert count, the layout with its items and the form's list of
        // layouts in one go; until here they were only set on the models.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
        // The document's own lists are reset before the sidebar reads them again. In the other
        // order the sidebar would be refreshed from lists made before the new form and layout
        // existed.
        document->resetFormsAndCategories();
        sidebar()->refreshOutlineFromSync();
        // Favorites and Alerts are listed with the forms that have records.
        perform(MainWindowCommands::viewMyForms);
        sidebar()->oOutlineView()->expandAll();
        drain();
        // Only the document window stays open (the document browser opens at launch).
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != qvWindow())
                w->hide();
        // One fixed size for the run, so that what fits into the window does not depend on a size
        // remembered or chosen by the desktop.
        qvWindow()->resize(1200, 800);
    }

    SelectedFormSplitViewController* workspace() const
    {
        return window() ? window()->selectedFormSplitViewController() : nullptr;
    }
    // Null when no layout is on show, which is how leaveLayout() and enter() tell. The workspace
    // is asked first because there is no pane to look for once the window is gone.
    LayoutViewController* shownLayout() const { return workspace() ? ShippedAppFixture::layoutPane() : nullptr; }
    RecordEditViewController* editor() const { return RecordEditViewController::editorForWindow(window()); }

    // --- Contexts ---
    void leaveLayout()
    {
        if (!shownLayout())
            return;
        auto defaults = document->documentDefaults();
        // The inspector goes first because design mode follows this setting: enter() leaves design
        // mode by clearing it too. Left on, it would carry over into contexts that have nothing to
        // do with layouts.
        if (defaults->boolForKey(QStringLiteral("layout-inspector-visible")))
            defaults->setBool(false, QStringLiteral("layout-inspector-visible"));
        // Choosing a different form than the layout's own takes the layout off the window. The
        // context entered next chooses its own form, so Projects is only a stop on the way.
        choose(sample.projectsID);
    }

    void setViewMode(int mode)
    {
        // The index is the view mode's number, the same numbering a ViewMode row uses as its
        // target: setViewMode(4) performs selectPhotoGridView:. The order must match the program's
        // modes, and a mode outside 0 to 4 has no entry.
        static const char* ids[] = {"selectSingleColumnListView:", "selectMultiColumnListView:",
                                    "selectCalendarView:", "selectMapView:", "selectPhotoGridView:"};
        // The command is skipped when the mode is already right, so that entering a context again
        // does not make the view anew or write settings for nothing.
        if (workspace() && int(workspace()->viewMode()) == mode)
            return;
        qvWindow()->performCommand(QString::fromLatin1(ids[mode]));
        drain();
    }

    void selectRecord(const QString& id)
    {
        auto record = fromStore<QVFormEntry>(id);
        ASSERT_TRUE(record);
        // The selection is set in the model first, and the list, where the view has one, is then
        // told to follow it. Doing only the first would leave the list's own current row on
        // another record, and commands that move from that row would start in the wrong place.
        selection()->setSelectedFormEntry(record);
        if (list())
            list()->selectSelectedRecord();
        drain();
    }

    void closeSheetsAndWindows()
    {
        // Dialogs owned by the window are rejected, which is what Cancel does. They go first so
        // that the plain close() below is left for windows that are not its sheets or that did not
        // go away.
        for (QDialog* d : qvWindow()->findChildren<QDialog*>())
            if (d->isVisible())
                d->reject();
        // The windows are collected before closing because closing one may delete it or others.
        // QPointer turns null when its widget is deleted, so the second loop skips those instead
        // of touching freed memory.
        QList<QPointer<QWidget>> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != qvWindow())
                others.append(w);
        for (const QPointer<QWidget>& w : others)
            if (w && w->isVisible())
                w->close();
        drain();
    }

    // Brings the window into `context`; false when it could not (the table then fails).
    bool enter(Context context)
    {
        // Open sheets go before anything else, since the commands performed below are meant for
        // the document window and a sheet left by the previous row could stand in their way.
        closeSheetsAndWindows();
        // What earlier commands switched, back as the table starts from.
        if (!window()->isToolbarShown())
            window()->toggleToolbarShown();
        // The command is a toggle, so it may run only when the setting says the forms list is
        // collapsed; performed unconditionally it would hide a list that is shown.
        if (document->documentDefaults()->boolForKey(QStringLiteral("main-divider-collapsed")))
            perform(MainWindowCommands::toggleFormsList);
        // The sidebar goes back to the forms extendSample() left it with, and is expanded again
        // because switching lists builds the outline anew.
        if (sidebar()->displayAllForms()) {
            perform(MainWindowCommands::viewMyForms);
            sidebar()->oOutlineView()->expandAll();
        }
        if (!window()->inspectorViewCollapsed())
            window()->collapseInspector();
        // A text left in the search field would keep the list narrowed, and both the record to
        // select and the expected neighbours might then be missing from it.
        if (!window()->searchField()->text().isEmpty())
            window()->searchField()->clear();
        // A clipboard row is checked only by the text found afterwards. Without clearing, text
        // left by an earlier copy could pass for the result of a command that copied nothing.
        QGuiApplication::clipboard()->clear();
        // Editing must end before another form or record is chosen below. For the Editing context
        // a running edit is kept.
        if (editor() && editor()->isEditing() && context != Editing)
            editor()->setIsEditing(false);
        // Between the two layout contexts the layout stays open and only its mode changes, so
        // going from LayoutRecord to LayoutDesign does not need the tab to be opened again.
        if (context != LayoutRecord && context != LayoutDesign)
            leaveLayout();
        // The order matters: choosing a form or switching the view may move the selection, and the
        // photo grid selects its first record. Selecting contactIDs[1] last makes it hold, and
        // that record has a neighbour on both sides for the next and previous commands.
        auto showContacts = [&](int mode) {
            choose(sample.contactsID);
            setViewMode(mode);
            selectRecord(sample.contactIDs[1]);
        };
        switch (context) {
        case SingleList:
        case Editing:
            showContacts(0);
            if (context == Editing && editor()) {
                // The editor is given the current selection explicitly before it is switched to
                // editing. saveEditRecord() serves as the switch between showing and editing,
                // hence it is called only while not editing, and the state is checked again after
                // the events have run.
                editor()->recordSelected(selection());
                if (!editor()->isEditing())
                    editor()->saveEditRecord();
                drain();
                if (!editor()->isEditing())
                    return false;
            }
            break;
        case NoRecord:
            showContacts(0);
            // showContacts() has just selected a record, so it is taken away through the list, as
            // a user would. The model is checked only after drain(), since the list may report the
            // change through queued events.
            if (list() && list()->presentation())
                list()->presentation()->clearSelection();
            drain();
            if (selection()->selectedFormEntry())
                return false;
            break;
        case EmptyForm:
            choose(emptyFormID);
            setViewMode(0);
            break;
        case MultiList: showContacts(1); break;
        case PhotoGrid: showContacts(4); break;
        case CalendarView: showContacts(2); break;
        case MapView: showContacts(3); break;
        case SavedSearch:
            choose(sample.searchID);
            setViewMode(0);
            selectRecord(sample.contactIDs[1]);
            break;
        case Favourites:
            // Pseudo forms are chosen by these fixed names instead of a document ID. The view mode
            // is left as it is, and the record is the one extendSample() marked for the form.
            choose(QStringLiteral("-favourites-"));
            selectRecord(sample.contactIDs[1]);
            break;
        case AlertsForm:
            choose(QStringLiteral("-alerts-"));
            selectRecord(sample.projectIDs[2]);
            break;
        case LayoutRecord:
        case LayoutDesign: {
            // The tab is opened only if no layout is on show. When LayoutDesign follows
            // LayoutRecord the first branch is skipped and only the mode changes.
            if (!shownLayout()) {
                choose(sample.contactsID);
                setViewMode(0);
                if (!showContactsLayoutTab(layout))
                    return false;
            }
            selectRecord(sample.contactIDs[1]);
            const bool design = context == LayoutDesign;
            // The two ways are not symmetrical: choosing the layout inspector's tab turns design
            // mode on, while clearing the inspector's setting turns it off. Nothing is done when
            // the mode already fits.
            if (shownLayout()->canvas()->isDesignMode() != design) {
                if (design)
                    perform(MainWindowCommands::selectLayoutInspectorTab);
                else
                    document->documentDefaults()->setBool(false, QStringLiteral("layout-inspector-visible"));
            }
            drain();
            // The mode is read again after drain(), because both ways above act on it indirectly.
            // A layout that closed meanwhile also counts as a failure to enter.
            if (!shownLayout() || shownLayout()->canvas()->isDesignMode() != design)
                return false;
            break;
        }
        // The shared document has no password, so this window cannot become Locked; the test opens
        // a second document for it. The count is no context at all.
        case Locked:
        case kContextCount: return false;
        }
        // The keyboard in the list's rows, as after a click on a record.
        if (context != Editing && list() && list()->presentation())
            list()->presentation()->widget()->setFocus(Qt::OtherFocusReason);
        drain();
        return true;
    }

    // --- The toolbar's controls, by their row names ("toolbar:<item>", "toolbar:view-<n>").
    std::map<QString, QWidget*> toolbarControls(MainWindowController* w) const
    {
        std::map<QString, QWidget*> controls;
        for (QAction* action : w->toolbar()->actions()) {
            auto* widgetAction = qobject_cast<QWidgetAction*>(action);
            QWidget* widget = widgetAction ? widgetAction->defaultWidget() : nullptr;
            // The flexible space and the sync status are no controls.
            if (!widget || action->objectName().isEmpty() || action->objectName() == u"flexibleSpace" ||
                action->objectName() == u"syncStatus")
                continue;
            // The view switcher is one widget but several controls, so each tab gets a name of its
            // own, "toolbar:view-0" and up, all pointing to the same tab bar. The number in the
            // name is later the only way to tell which tab is meant.
            if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
                for (int i = 0; i < tabs->count(); ++i)
                    controls[QStringLiteral("toolbar:view-%1").arg(i)] = tabs;
                continue;
            }
            controls[QStringLiteral("toolbar:") + action->objectName()] = widget;
        }
        return controls;
    }

    // For a tab the number is read back from the part after the last hyphen: "toolbar:view-3" asks
    // about tab 3. A disabled tab bar disables its tabs whatever their own state is.
    static bool toolbarControlEnabled(const QString& name, QWidget* widget)
    {
        if (!widget->isEnabled())
            return false;
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            return tabs->isTabEnabled(name.section(u'-', -1).toInt());
        return true;
    }

    // Today's enabled state of a row in the current window.
    std::optional<bool> enabledNow(const Row& row, MainWindowController* w)
    {
        // Gives no value only for a toolbar row whose control is not in this window's toolbar, so
        // that checkStates() can tell a missing control from a disabled one. Everything is asked
        // of `w`, which for the locked document is not the fixture's own window.
        if (row.id.startsWith(u"toolbar:")) {
            const auto controls = toolbarControls(w);
            const auto it = controls.find(row.id);
            if (it == controls.end())
                return std::nullopt;
            return toolbarControlEnabled(row.id, it->second);
        }
        // The command is validated through the window's responder chain with its tag, so commands
        // that share an id but differ in tag are judged separately.
        return ResponderChain::validate(w->window()->responderChain(), row.id, row.tag).enabled;
    }

    // Compares every row with today's program in `context`; `w` is the window to ask.
    void checkStates(Context context, MainWindowController* w)
    {
        SCOPED_TRACE(contextName(context));
        for (const Row& row : rows()) {
            if (isMissing(row))
                continue;
            // Without a printer a row that needs one is expected to be disabled in every context,
            // whatever its enabled set says.
            bool expected = row.enabled.test(context) && (!row.needsPrinter || hasPrinter());
            // A mark turns the expectation round: a row that says enabled then expects disabled.
            // If the program has been mended, the state no longer matches the turned value and the
            // message below asks for the mark to be deleted.
            const KnownFault* fault = faultIn(row, Today::EnabledFlipped, context);
            if (fault)
                expected = !expected;
            const std::optional<bool> now = enabledNow(row, w);
            if (!now) {
                ADD_FAILURE() << rowName(row).toStdString() << ": no such toolbar control";
                continue;
            }
            if (*now == expected)
                continue;
            if (fault)
                ADD_FAILURE() << rowName(row).toStdString() << " in " << contextName(context)
                              << ": the fault of issue " << fault->issue << " (" << fault->what.toStdString()
                              << ") no longer shows; delete its mark";
            else
                ADD_FAILURE() << rowName(row).toStdString() << " in " << contextName(context) << " is "
                              << (*now ? "enabled" : "disabled") << ", the table says "
                              << (expected ? "enabled" : "disabled");
        }
    }

    static bool hasPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

    // The first matching mark wins, so two marks of the same kind on a row should not share a
    // context. The pointer leads into the row's own list and stays valid only as long as the row
    // does.
    static const KnownFault* faultIn(const Row& row, Today today, Context context)
    {
        for (const KnownFault& f : row.faults)
            if (f.today == today && f.contexts.test(context))
                return &f;
        return nullptr;
    }
    // A command is registered or not regardless of context, so one context stands for all. A
    // NotRegistered mark must therefore include SingleList, as it does with the default contexts;
    // otherwise it has no effect.
    static bool isMissing(const Row& row) { return faultIn(row, Today::NotRegistered, SingleList); }

    // --- Effects ---
    Observed observe() const
    {
        // Reads the window without changing it, so it can be called before, after and after
        // cancelling. It needs an open document and window, which is why checkEffect() does not
        // call it once the window has closed.
        Observed o;
        if (auto* ws = workspace())
            o.viewMode = int(ws->viewMode());
        if (const auto s = selection()) {
            o.form = s->selectedForm() ? s->selectedForm()->documentID() : QString();
            o.search = s->selectedSearch() ? s->selectedSearch()->documentID() : QString();
            o.record = s->selectedFormEntry() ? s->selectedFormEntry()->documentID() : QString();
        }
        o.storeSequence = document->currentDatabase()->lastSequenceNumber();
        if (auto defaults = document->documentDefaults())
            o.settings = defaults->defaults().value_or(QVariantMap());
        // Sheets are found here as well, since a visible dialog is a top-level widget even when
        // the document window is its parent.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != qvWindow())
                o.windows.append(QStringLiteral("%1:%2:%3").arg(QString::fromLatin1(w->metaObject()->className()),
                                                               w->windowTitle(), w->objectName()));
        // Qt promises no order for top-level widgets, so the list is sorted to make two
        // observations of the same windows compare equal.
        o.windows.sort();
        o.alerts = alerts->messages();
        o.panels = chooser->requests().size();
        for (const QUrl& url : urls->openedURLs())
            o.urls.append(url.toString());
        o.clipboard = QGuiApplication::clipboard()->text();
        // The window's own focus widget is asked rather than the application's, because it is
        // known even while the window is not the active one, as can happen on a test machine.
        if (QWidget* f = qvWindow()->focusWidget())
            o.focus = f->objectName();
        for (const QWidget* w : qvWindow()->findChildren<QWidget*>())
            if (w->isVisible())
                o.shown.append(w);
        return o;
    }

    // The record `which` ("next" ...) of the selected one, in the list's order.
    QString expectedRecord(const QString& which) const
    {
        // With the records a, b, c and b selected, `at` is 1: next gives value(2) = c, previous
        // value(0) = a. Past either end value() gives an empty string. With nothing selected `at`
        // is -1, so next gives the first record and previous an empty string. Another word than
        // the three tested counts as "last".
        const QStringList ids = listedIDs();
        const qsizetype at = selection() && selection()->selectedFormEntry()
                                 ? ids.indexOf(selection()->selectedFormEntry()->documentID())
                                 : -1;
        if (which == u"next")
            return ids.value(at + 1);
        if (which == u"previous")
            return ids.value(at - 1);
        if (which == u"first")
            return ids.value(0);
        return ids.value(ids.size() - 1);
    }

    // Performs `row` in `context` and checks that it changed what it names and nothing else.
    void checkEffect(const Row& row, Context context)
    {
        const std::string where = rowName(row).toStdString() + " in " + contextName(context);
        // The two kinds of mark work differently: Acts replaces the expected effect altogether,
        // while AlsoSwitchesView keeps the row's effect and adds a switch of view or record that
        // must still show.
        const KnownFault* acts = faultIn(row, Today::Acts, context);
        const KnownFault* switches = faultIn(row, Today::AlsoSwitchesView, context);
        const Effect& e = acts ? acts->acts : row.performed;
        // The neighbour has to be worked out before the command runs, as it depends on the record
        // selected now and on the list as it stands now.
        const QString expectedNext = e.change == Change::Record ? expectedRecord(e.target) : QString();
        const QStringList listedBefore = listedIDs();
        const Observed before = observe();
        if (row.id.startsWith(u"toolbar:"))
            clickToolbarControl(row.id);
        else if (!perform(row.id, row.tag))
            ADD_FAILURE() << where << ": enabled, but no responder performed it";
        // Differences are collected instead of reported at once, because the message depends on
        // whether the row carries a mark, and one failure can then list everything that went
        // wrong.
        QStringList problems;
        auto require = [&](bool ok, const QString& what) {
            if (!ok)
                problems.append(what);
        };
        // Asked again after the command, since it may have closed the window or the document.
        // Without an open window there is nothing to observe, so that case is settled by the two
        // checks below: a closing command must end with the window gone, and no other command may.
        const bool open = document && window() && qvWindow()->isVisible();
        if (e.change == Change::Closes || !open) {
            require(e.change == Change::Closes, QStringLiteral("the window closed"));
            require(!open, QStringLiteral("the window stays open"));
        } else {
            const Observed after = observe();
            // Only the alerts added by this command are looked at. Such an answer is reported
            // directly, not through `problems`, so it fails the row even when an Acts mark or an
            // expected alert would otherwise cover it.
            for (const QString& message : after.alerts.mid(before.alerts.size()))
                if (message.contains(u"not available", Qt::CaseInsensitive))
                    ADD_FAILURE() << where << ": answered \"" << message.toStdString() << '"';
            QList<Effect> effects{e};
            // An Acts mark describes the whole of what the program does today, so the row's second
            // change is not expected next to it.
            if (!acts && row.also.change != Change::Nothing)
                effects.append(row.also);
            compare(effects, before, after, expectedNext, listedBefore, switches, problems);
            // A sheet or panel cancelled: the window is as it was before the command.
            if (e.change == Change::Sheet || e.change == Change::Panel || e.change == Change::Alert) {
                // Sheets are rejected here; a panel or an alert has already been answered by the
                // time the command returns. A Window effect is not undone here: such a window
                // stays until the next enter() closes it.
                closeSheetsAndWindows();
                const Observed cancelled = observe();
                // A command marked as switching the view leaves the view, the record and the
                // settings changed even after Cancel, so those are compared only without the mark.
                // The selected form must come back either way.
                if (!switches) {
                    require(before.viewMode == cancelled.viewMode, QStringLiteral("the view mode changed after Cancel"));
                    require(before.record == cancelled.record, QStringLiteral("the selected record changed after Cancel"));
                    // Passing false keeps the selected-record settings in the comparison: after
                    // Cancel the selection must be the old one, so its stored trace must be too.
                    require(watchedSettings(before.settings, false) == watchedSettings(cancelled.settings, false),
                            QStringLiteral("the settings changed after Cancel (%1)")
                                .arg(changedKeys(before.settings, cancelled.settings)));
                }
                require(before.form == cancelled.form, QStringLiteral("the selected form changed after Cancel"));
                require(switches || before.storeSequence == cancelled.storeSequence,
                        QStringLiteral("the store changed after Cancel (%1)").arg(storedSince(before.storeSequence)));
            }
        }
        // Under an Acts mark the fault's own effect was expected, so a difference means the mark
        // no longer describes the program, whether it was mended or merely behaves in another way.
        if (acts && !problems.isEmpty())
            ADD_FAILURE() << where << ": the fault of issue " << acts->issue << " (" << acts->what.toStdString()
                          << ") no longer shows as marked (" << problems.join(u"; ").toStdString()
                          << "); if it is mended, delete its mark";
        else if (!problems.isEmpty())
            ADD_FAILURE() << where << ": " << problems.join(u"; ").toStdString();
    }

    // Works in two passes. Each expected effect first requires its own change and lifts the flags
    // of what it may touch; afterwards everything whose flag is still down must be equal in both
    // observations. A new kind of Change needs both halves: the check that it happened and the
    // flags for its side effects.
    void compare(const QList<Effect>& effects, const Observed& before, const Observed& after,
                 const QString& expectedNext, const QStringList& listedBefore, const KnownFault* switches,
                 QStringList& problems) const
    {
        auto require = [&](bool ok, const QString& what) {
            if (!ok)
                problems.append(what);
        };
        // Which watched things the effect may change.
        bool view = false, record = false, form = false, store = false, settings = false,
             windows = false, alertsAsked = false, panels = false, opened = false, clip = false;
        // Windows are compared by their whole text, class, title and object name, so a window that
        // only changed its title counts as new as well.
        const QStringList newWindows = [&] {
            QStringList added;
            for (const QString& w : after.windows)
                if (!before.windows.contains(w))
                    added.append(w);
            return added;
        }();
        for (const Effect& e : effects)
        switch (e.change) {
        // The keyboard is checked here and under Focus only. The other changes may move it freely,
        // for instance into a sheet that has just opened.
        case Change::Nothing:
            // Views may be made again (a list reloaded); the keyboard stays where it was.
            require(before.focus == after.focus, QStringLiteral("the keyboard moved"));
            break;
        // These two lift no flag and require nothing. Closing is settled in checkEffect() before
        // the comparison, and rows that are not performed are left out by the tests.
        case Change::NotPerformed:
        case Change::Closes: break;
        case Change::Sheet:
        // Sheet and Window are checked alike; the difference is that checkEffect() cancels a sheet
        // afterwards. It is enough that one of the new windows matches, and the match ignores
        // case.
        case Change::Window:
            windows = true;
            require(std::any_of(newWindows.begin(), newWindows.end(),
                                [&](const QString& w) { return w.contains(e.target, Qt::CaseInsensitive); }),
                    QStringLiteral("no window \"%1\" appeared (new: %2)").arg(e.target, newWindows.join(u", ")));
            break;
        case Change::Panel:
            panels = true;
            require(after.panels > before.panels, QStringLiteral("no file panel asked"));
            break;
        case Change::Alert: {
            alertsAsked = true;
            // Earlier alerts are cut off by their number: with 2 messages before and 3 after, only
            // the third is searched for the target.
            const QStringList asked = after.alerts.mid(before.alerts.size());
            require(std::any_of(asked.begin(), asked.end(), [&](const QString& m) { return m.contains(e.target); }),
                    QStringLiteral("no alert \"%1\" (asked: %2)").arg(e.target, asked.join(u" | ")));
            break;
        }
        case Change::Url:
            opened = true;
            // The number must have grown, so an address opened by an earlier row cannot pass, and
            // only the last one is compared with the target.
            require(after.urls.size() > before.urls.size() && after.urls.last().startsWith(e.target),
                    QStringLiteral("no address %1 opened").arg(e.target));
            break;
        case Change::Clipboard:
            clip = true;
            require(after.clipboard.startsWith(e.target), QStringLiteral("clipboard holds \"%1\"").arg(after.clipboard));
            break;
        case Change::Record:
            record = true;
            // An empty expected ID is a real expectation: it means that no record should be
            // selected after the move.
            require(after.record == expectedNext,
                    QStringLiteral("selected %1, not the %2 record %3").arg(after.record, e.target, expectedNext));
            break;
        case Change::NewRecord:
            record = store = true;
            require(after.storeSequence > before.storeSequence, QStringLiteral("nothing stored"));
            require(!after.record.isEmpty() && after.record != before.record, QStringLiteral("the new record is not selected"));
            break;
        case Change::NewForm:
            // A new form takes the selection with it and may bring its own view and windows, so
            // most flags are lifted. Alerts, file panels, addresses and the clipboard are still
            // held to be unchanged.
            form = record = store = view = settings = windows = true;
            require(after.storeSequence > before.storeSequence, QStringLiteral("nothing stored"));
            require(!after.form.isEmpty() && after.form != before.form, QStringLiteral("the new form is not selected"));
            break;
        case Change::Stored:
            store = settings = true; // what is new is shown, and the window remembers it
            require(after.storeSequence > before.storeSequence, QStringLiteral("nothing stored"));
            break;
        case Change::Listed:
            record = true;
            // The list is read live here, as it is not part of Observed, and is compared in order:
            // the same records sorted differently count as a change too.
            require(listedIDs() != listedBefore, QStringLiteral("the list still shows the same records"));
            break;
        case Change::ViewMode:
            view = settings = true;
            // The photo grid selects its first record, and groups the form's records into
            // sections, stored.
            record = store = e.target == u"4";
            // The target is the mode's number as text, so "2" requires view mode 2 afterwards.
            // Choosing the mode already shown belongs to a row expecting Nothing.
            require(after.viewMode == e.target.toInt(), QStringLiteral("the view mode is %1").arg(after.viewMode));
            break;
        case Change::Setting:
            settings = true;
            // value() gives an invalid QVariant for a missing key, so a setting stored for the
            // first time and one removed both count as changed.
            require(before.settings.value(e.target) != after.settings.value(e.target),
                    QStringLiteral("setting %1 unchanged").arg(e.target));
            break;
        case Change::Focus:
            // The whole object name must match, unlike the windows above, where a part is enough.
            require(after.focus == e.target, QStringLiteral("the keyboard is in \"%1\"").arg(after.focus));
            break;
        case Change::Shown:
            settings = true; // panes keep whether they are shown
            require(before.shown != after.shown, QStringLiteral("nothing shown or hidden"));
            break;
        }
        // The fault must still be visible in the view mode or the record, otherwise its mark is
        // out of date. Only then are its side effects allowed, on top of whatever the row's own
        // effects lifted.
        if (switches) {
            require(before.viewMode != after.viewMode || before.record != after.record,
                    QStringLiteral("the fault of issue %1 (%2) no longer shows; delete its mark")
                        .arg(switches->issue).arg(switches->what));
            view = record = settings = true;
            store = true; // the photo grid it switches to groups the form's records, stored
        }
        // Everything the row does not name stays as it was.
        require(view || before.viewMode == after.viewMode, QStringLiteral("the view mode changed"));
        require(form || before.form == after.form, QStringLiteral("the selected form changed"));
        // A saved search shares the form's flag, since selecting a form and selecting a search
        // both decide what the list is based on.
        require(form || before.search == after.search, QStringLiteral("the selected search changed"));
        require(record || before.record == after.record, QStringLiteral("the selected record changed"));
        require(store || before.storeSequence == after.storeSequence,
                QStringLiteral("the store changed (%1)").arg(storedSince(before.storeSequence)));
        // Where the record may change, its settings are taken out of both maps, so the command is
        // not blamed for the window remembering the new selection. Other settings must still
        // match.
        require(settings || watchedSettings(before.settings, record) == watchedSettings(after.settings, record),
                QStringLiteral("the document's settings changed (%1)").arg(changedKeys(before.settings, after.settings)));
        require(windows || before.windows == after.windows,
                QStringLiteral("windows or sheets changed (new: %1)").arg(newWindows.join(u", ")));
        require(alertsAsked || before.alerts == after.alerts,
                QStringLiteral("an alert was asked: %1").arg(after.alerts.mid(before.alerts.size()).join(u" | ")));
        require(panels || before.panels == after.panels, QStringLiteral("a file panel was asked"));
        require(opened || before.urls == after.urls, QStringLiteral("an address was opened"));
        require(clip || before.clipboard == after.clipboard, QStringLiteral("the clipboard changed"));
    }

    // The documents stored since `sequence`, with their types, for a failure's message.
    QString storedSince(qlonglong sequence) const
    {
        // A document whose body has no type appears as its ID followed by a bare colon.
        QStringList stored;
        for (const docstore::DatabaseChange& change : document->currentDatabase()->changesSince(sequence))
            stored.append(change.documentID + u':' + storedBody(change.documentID).value(QStringLiteral("type")).toString());
        return stored.join(u", ");
    }
    // The settings a command must leave: all but the selected record's, which follows the
    // selection and is watched by itself. A sheet or panel opened and cancelled stores nothing.
    static QVariantMap watchedSettings(QVariantMap settings, bool recordMayChange)
    {
        // erase() already returns the entry after the removed one, so the iterator is advanced
        // only when nothing was erased. The map is taken by value, which keeps the caller's
        // observation whole for later comparisons.
        for (auto it = settings.begin(); it != settings.end();)
            if (recordMayChange && it.key().startsWith(u"selected-record-"))
                it = settings.erase(it);
            else
                ++it;
        return settings;
    }
    static QString changedKeys(const QVariantMap& before, const QVariantMap& after)
    {
        // Two passes are needed: the first walks `after` and lists new and changed keys as
        // key=value, the second walks `before` for keys that are gone. From {a: 1, b: 2} to {a: 3}
        // this gives "a=3, b removed".
        QStringList keys;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key()) != it.value())
                keys.append(it.key() + u'=' + it.value().toString());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()))
                keys.append(it.key() + QStringLiteral(" removed"));
        return keys.join(u", ");
    }

    // Every row whose effect is one of `changes`, performed in each view but the single-column
    // list where it is enabled (today's effects under a mark stay with the main table).
    void checkEffectsInOtherViews(const QList<Change>& changes)
    {
        for (Context context : {MultiList, PhotoGrid, CalendarView, MapView, SavedSearch, LayoutRecord}) {
            for (const Row& row : rows()) {
                // Rows under a mark are skipped only where the mark applies: a flipped row may be
                // disabled today, and an Acts row does something else than `changes` asks for. An
                // AlsoSwitchesView mark does not exclude a row, as checkEffect() allows for it.
                if (isMissing(row) || !changes.contains(row.performed.change) || !row.enabled.test(context) ||
                    (row.needsPrinter && !hasPrinter()) || faultIn(row, Today::EnabledFlipped, context) ||
                    faultIn(row, Today::Acts, context))
                    continue;
                // The context is set up again for each row, because the row before may have moved
                // the selection, left a search or opened a window.
                ASSERT_TRUE(enter(context)) << contextName(context);
                alerts->clear();
                checkEffect(row, context);
            }
        }
    }

    void clickToolbarControl(const QString& name)
    {
        // An unknown name makes operator[] add a null entry to the temporary map, which the
        // assertion below then reports instead of a crash.
        QWidget* widget = toolbarControls(window())[name];
        ASSERT_TRUE(widget) << name.toStdString();
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            // Setting the index stands for a click on the tab. QTabBar announces a change only
            // when the index differs, so the tab already chosen does nothing.
            tabs->setCurrentIndex(name.section(u'-', -1).toInt());
        } else if (auto* button = qobject_cast<QToolButton*>(widget)) {
            button->click();
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            // Setting the text from code does not press Enter, so returnPressed is emitted by hand
            // to start the search. For a row expecting Listed the word must match other records
            // than those listed before.
            field->setFocus(Qt::OtherFocusReason);
            field->setText(QStringLiteral("Oslo"));
            emit field->returnPressed();
        }
        drain();
    }

    // A package whose store needs a password: its window opens locked.
    std::shared_ptr<QVDatabaseDocument> openLockedDocument()
    {
        // Stored in the member before anything is created, so TearDown() removes the package even
        // when a later step fails.
        lockedURL = QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath(QStringLiteral("Locked table.quorvel")));
        auto fresh = QVDatabaseDocument::initWithFileURL(lockedURL);
        if (!fresh)
            return nullptr;
        QVError error;
        fresh->saveToURL(lockedURL, [&](const QVError& e) { error = e; });
        // The ID is the database's name inside the package and is needed after the document is
        // gone, so it is read before close().
        const QString id = fresh->documentID();
        fresh->close();
        drain();
        {
            // The key is changed through a manager of its own while no document has the store
            // open. The block ends the manager and its database before the application opens the
            // package, which then finds it encrypted.
            docstore::Manager manager(lockedURL.toLocalFile());
            auto db = manager.databaseNamed(id);
            if (!db || !db->changeEncryptionKey(QStringLiteral("pass")))
                return nullptr;
            manager.close();
        }
        app()->delegate()->openDatabaseDoc(lockedURL, {}, {});
        drain();
        auto locked = QVDocumentController::shared().documentForURL(lockedURL);
        // Opening goes on in the event loop, so the window is waited for until it reports being
        // locked. The caller checks the returned document and its window controller.
        waitFor([&] { return locked && locked->mainWindowController() &&
                             qobject_cast<MainWindowController*>(locked->mainWindowController())->appIsLocked(); });
        return locked;
    }

    // The map's position source, stopped twice where the desktop has no location service.
    qvtest::ExpectWarning positioning{QStringLiteral("Already stopped")};
    std::shared_ptr<QVField> met;
    QString emptyFormID;
    std::shared_ptr<QVFormLayout> layout;
    QUrl lockedURL;
};

// Every row names a registered command or a toolbar control, and every registered command
// and toolbar control has a row.
TEST_F(CommandsTableTest, EveryCommandAndToolbarControlHasARow)
{
    ASSERT_TRUE(openSample());
    QSet<QString> named;
    for (const Row& row : rows()) {
        const QString name = rowName(row);
        EXPECT_FALSE(named.contains(name)) << name.toStdString() << " has two rows";
        named.insert(name);
        // Here a toolbar row is only checked for being named once. That its control really exists
        // is found out by checkStates(), which fails for a name the toolbar does not have.
        if (row.id.startsWith(u"toolbar:"))
            continue;
        bool registered = false;
        // Id and tag must both match, so a registered command with another tag does not stand in
        // for this row.
        for (const CommandInfo& info : CommandRegistry::shared().commands())
            registered |= info.id == row.id && info.tag == row.tag;
        // Checks both directions at once: an unmarked row must be registered, and a row marked
        // NotRegistered must not be, so that the mark fails as soon as the command appears.
        EXPECT_EQ(registered, !isMissing(row))
            << name.toStdString() << (registered ? " is registered: delete its mark" : " is not registered");
    }
    for (const CommandInfo& info : CommandRegistry::shared().commands()) {
        const QString name = info.tag ? QStringLiteral("%1#%2").arg(info.id).arg(info.tag) : info.id;
        EXPECT_TRUE(named.contains(name)) << name.toStdString() << " has no row in the table";
    }
    for (const auto& [name, widget] : toolbarControls(window()))
        EXPECT_TRUE(named.contains(name)) << name.toStdString() << " has no row in the table";
}

TEST_F(CommandsTableTest, EachCommandIsEnabledExactlyInTheContextsOfItsRow)
{
    ASSERT_TRUE(openSample());
    extendSample();
    // The walk follows the order of the enum in one window, so each context also starts from what
    // the one before it left behind.
    for (int c = 0; c < kContextCount; ++c) {
        const auto context = Context(c);
        if (context == Locked)
            continue;
        if (!enter(context)) {
            // A context that cannot be reached is reported and passed over, so the remaining
            // contexts are still checked in the same run.
            ADD_FAILURE() << "the window could not be brought into " << contextName(context);
            continue;
        }
        checkStates(context, window());
    }
    // Opened after the walk, because enter() hides or closes every other window and would close
    // this one too.
    auto locked = openLockedDocument();
    ASSERT_TRUE(locked && locked->mainWindowController());
    checkStates(Locked, qobject_cast<MainWindowController*>(locked->mainWindowController()));
    // Closed here because the fixture's own document is another one, and the package is deleted in
    // TearDown().
    locked->mainWindowController()->close();
    drain();
}

TEST_F(CommandsTableTest, EachEnabledCommandChangesWhatItsRowNamesAndNothingElse)
{
    ASSERT_TRUE(openSample());
    extendSample();
    // Holds pointers into the table that rows() returns by reference, so the table must not change
    // while they are in use.
    QList<const Row*> order;
    for (const Row& row : rows())
        if (!isMissing(row) && row.enabled.test(SingleList) && (!row.needsPrinter || hasPrinter()) &&
            !faultIn(row, Today::EnabledFlipped, SingleList) && row.performed.change != Change::NotPerformed)
            order.append(&row);
    // The session-ending commands go last, so everything else runs in an open window.
    std::stable_partition(order.begin(), order.end(),
                          [](const Row* r) { return r->performed.change != Change::Closes; });
    for (const Row* row : order) {
        // Once a closing command has worked there is no window left to enter a context in, so the
        // loop ends there.
        if (!document || !window())
            break;
        ASSERT_TRUE(enter(SingleList));
        alerts->clear();
        checkEffect(*row, SingleList);
    }
}

// The commands on the selected record and the window's settings act alike in the other views
// and over a saved search: the record in the middle of the list moves, adds, is linked or
// asked about, and nothing else changes.
TEST_F(CommandsTableTest, RecordCommandsActAlikeInEveryView)
{
    ASSERT_TRUE(openSample());
    extendSample();
    // Only these kinds are repeated, since their outcome does not depend on the view they start
    // from; switching the view, for example, would mean something else in each.
    checkEffectsInOtherViews({Change::Record, Change::NewRecord, Change::Clipboard, Change::Alert,
                              Change::Focus, Change::Setting, Change::Listed});
}

// Sheets and panels, cancelled in every view, leave the view, the selection and the store.
TEST_F(CommandsTableTest, ASheetCancelledInAnyViewLeavesTheWindowAsItFoundIt)
{
    ASSERT_TRUE(openSample());
    extendSample();
    checkEffectsInOtherViews({Change::Sheet, Change::Panel});
}

// The Forms menu lists the document's forms under their categories each time it opens: every
// form once, enabled, the headers never; choosing one shows its records, from any view.
TEST_F(CommandsTableTest, TheFormsMenuOffersEveryFormOnceAndChoosingOneShowsIt)
{
    ASSERT_TRUE(openSample());
    extendSample();
    QMenu* menu = window()->formsMenu();
    ASSERT_TRUE(menu);
    const QStringList forms{sample.contactsID, sample.projectsID, emptyFormID};
    for (Context context : {SingleList, Favourites, LayoutRecord}) {
        SCOPED_TRACE(contextName(context));
        ASSERT_TRUE(enter(context));
        // The second opening shows that the items are replaced and not added: if the first ones
        // stayed, every form would be listed twice.
        for (int opening = 0; opening < 2; ++opening) {
            // Emitting the signal stands for opening the menu, which is when the forms are filled
            // in; no popup has to appear on the screen.
            emit menu->aboutToShow();
            drain();
            QStringList listed;
            for (QAction* item : menu->actions().mid(MainWindowCommands::kFixedFormsMenuItems)) {
                // A form's item carries its document ID as data, so an item without data is taken
                // for a category header. The fixed commands at the top of the menu have been cut
                // off before.
                if (item->data().toString().isEmpty()) {
                    EXPECT_FALSE(item->isEnabled()) << "the header " << item->text().toStdString() << " is enabled";
                    continue;
                }
                EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
                listed.append(item->data().toString());
            }
            // Both lists are sorted because the order under the categories is not what is tested.
            // Duplicates survive sorting, so a form offered twice still fails.
            listed.sort();
            QStringList expected = forms;
            expected.sort();
            EXPECT_EQ(listed, expected);
        }
    }
    // The window is still in the last context of the loop, a layout of Contacts, so this also
    // shows that choosing a form leads out of a layout.
    for (QAction* item : window()->formsMenuItems())
        if (item->data().toString() == sample.projectsID)
            item->trigger();
    drain();
    ASSERT_TRUE(selection() && selection()->selectedForm());
    EXPECT_EQ(selection()->selectedForm()->documentID(), sample.projectsID);
    // The form's ID alone would not prove that its records are on show, so the listed records are
    // compared as well, in any order.
    QStringList listed = listedIDs(), projects = sample.projectIDs;
    listed.sort();
    projects.sort();
    EXPECT_EQ(listed, projects);
}
