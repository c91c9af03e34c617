/*
 * Gathers into one value what command validation needs to know about the window: lock, toolbar,
 * document settings, selection, record list columns and the commands to withhold. validationState
 * builds it afresh on each call and caches nothing, so validateCommand, the sync button and its
 * tip see the state of that moment. Parts come from the weakly held document and from the
 * workspace, and whichever is absent leaves its fields as the struct initialises them. A
 * process-wide hook runs last, on the finished state.
 */
#include "mainwindow/MainWindowController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/ApplicationDefaults.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/UnavailableCommands.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "model/QVForm.h"

#include <QtWidgets/QWidget>
#include "utilities/QVUserDefaults.h"

namespace C = MainWindowCommands;

namespace {

// One hook serves the whole process, so setting it affects each controller and replaces the one
// before.
MainWindowController::ValidationStateHook& validationHook()
{
    static MainWindowController::ValidationStateHook hook;
    return hook;
}

} // namespace

void MainWindowController::setValidationStateHook(ValidationStateHook hook)
{
    validationHook() = std::move(hook);
}

MainWindowValidationState MainWindowController::validationState() const
{
    MainWindowValidationState s;
    s.locked = m_appIsLocked;
    s.toolbarShown = isToolbarShown();
    // m_document is a weak reference; holding the locked pointer keeps the document alive while
    // its defaults and selection are read.
    auto document = m_document.lock();
    if (document) {
        s.hasDocumentID = !document->documentID().isEmpty();
        // The key joins the prefix and the document's identifier, so "ab12" is looked up as
        // "sync-enabledab12" in the application's defaults, apart from the document's own. Without
        // an identifier the && stops short and sync counts as off.
        s.syncEnabled = s.hasDocumentID && qv::ApplicationDefaults::standardUserDefaults().boolForKey(
                                               QStringLiteral("sync-enabled") + document->documentID());
        if (auto defaults = document->documentDefaults()) {
            s.rulersVisible = defaults->boolForKey(QStringLiteral("layout-rulers-visible"));
            s.snapToGrid = defaults->boolForKey(QStringLiteral("snap-to-grid-enabled"));
            s.snapToOthers = defaults->boolForKey(QStringLiteral("snap-to-others-enabled"));
            s.textInspectorVisible = defaults->boolForKey(QStringLiteral("text-inspector-visible"));
            s.layoutInspectorVisible = defaults->boolForKey(QStringLiteral("layout-inspector-visible"));
            s.mainDividerCollapsed = defaults->boolForKey(QStringLiteral("main-divider-collapsed"));
        }
        // The selection the record list and the sidebar last pushed.
        if (auto stack = document->selectionStack()) {
            s.selectionStackDepth = stack->count();
            if (auto selection = stack->lastObject()) {
                s.hasSelectedForm = bool(selection->selectedForm());
                s.hasSelectedSearch = bool(selection->selectedSearch());
                s.hasSelectedLayout = bool(selection->selectedLayout());
                s.hasSelectedRecord = bool(selection->selectedFormEntry());
                s.hasRowIndexes = selection->hasSelectedRowIndexes();
                if (auto original = selection->originalSelectedForm())
                    s.originalFormID = original->documentID();
            }
        }
    }
    // The console belongs to the workspace: without one the command would do nothing.
    if (!SelectedFormSplitViewController::hasConsoleFactory())
        s.unavailable += C::showConsoleLog;
    if (auto* workspace = selectedFormSplitViewController()) {
        // The workspace may have no console window, and a hidden one counts as not shown.
        s.consoleLogShown = workspace->consoleWindow() && workspace->consoleWindow()->isVisible();
        if (const WorkspaceListPane* list = workspace->formEntryListViewController()) {
            const WorkspaceListPane::FrozenColumns columns = list->frozenColumns();
            s.listHasColumns = columns.hasColumns;
            s.columnCount = columns.columnCount;
            s.frozenColumns = columns.frozenCount;
            s.freezeColumns = columns.freeze;
        }
    } else
        s.unavailable += C::showConsoleLog;
    // Commands whose receivers have not landed, with their reasons.
    for (const QString& id : UnavailableCommands::table().keys())
        s.unavailable += id;
    // Sheets this build has no screen for are not offered.
    if (!hasSheetFactory(QStringLiteral("PreferencesWindow")))
        s.unavailable += {C::showPreferencesWindow, C::editCategories, C::editPickLists};
    if (!hasSheetFactory(QStringLiteral("ImportFileWindow")))
        s.unavailable += C::importRecords;
    if (!hasSheetFactory(QStringLiteral("DataRecoveryWindow")))
        s.unavailable += C::recoverDeletedItems;
    if (!formTemplateReader())
        s.unavailable += C::importFormTemplate;
    if (!hasBentoImporter())
        s.unavailable += C::importBentoTemplate;
    // Comes last so that the hook is handed a state already filled in; a field set after this
    // point would escape it.
    if (const auto& hook = validationHook())
        hook(*this, s);
    return s;
}
