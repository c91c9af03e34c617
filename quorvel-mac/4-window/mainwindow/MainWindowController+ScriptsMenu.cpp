/*
 * Fills the Scripts menu with the scripts of the selected form and runs the one picked.
 * setupScriptsMenu finds the menu and ties its rebuilding to its opening, to form selection and to
 * script changes; updateScriptsMenu then puts the script items after the fixed ones. A picked item
 * goes to runScriptFromMenu, which looks its script up again by document ID, asks first where the
 * script wants that, and hands it to runScript. Lock and selection are tested again on the way,
 * since both can change after the menu was built.
 */
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVWindow.h"
#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "recordlist/RecordListNotifications.h"
#include "foundation/NotificationCenter.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"
#include "formdesigner/scripts/QVShortcutTransformer.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

// Without a menu of this title nothing is connected and scriptsMenu() returns null.
void MainWindowController::setupScriptsMenu(QVWindow* window)
{
    const QString title = qv::localized(MainWindowCommands::scriptsMenuTitle);
    m_scriptsMenu = window->menuNamed(title);
    if (!m_scriptsMenu)
        return;
    connect(m_scriptsMenu, &QMenu::aboutToShow, this, [this] { updateScriptsMenu(m_scriptsMenu); });
    // The scripts' shortcuts work before the menu is first opened: the entries follow the
    // selected form and the scripts as they change.
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, QVMainWindowNotifications::formSelectionDidChange, this,
                       [this](const qv::Notification&) { updateScriptsMenu(m_scriptsMenu); });
    center.addObserver(this, RecordListNotifications::updateScriptsMenu, nullptr,
                       [this](const qv::Notification&) { updateScriptsMenu(m_scriptsMenu); });
}

QMenu* MainWindowController::scriptsMenu() const
{
    return m_scriptsMenu;
}

// The items are held as QPointers, which Qt clears when an action is deleted along with its menu;
// cleared entries are left out here.
QList<QAction*> MainWindowController::scriptMenuItems() const
{
    QList<QAction*> items;
    for (const QPointer<QAction>& item : m_scriptMenuItems)
        if (item)
            items << item.data();
    return items;
}

void MainWindowController::updateScriptsMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The fixed items stay; the script items of the last rebuild (and their separator) go.
    const QList<QAction*> actions = menu->actions();
    // Goes by position, so nothing may be inserted above or among the fixed items. Were the
    // constant 2, a menu of 5 actions would lose its last 3: the separator and two scripts.
    const QList<QAction*> fixed = actions.mid(0, MainWindowCommands::kFixedScriptsMenuItems);
    for (QAction* action : actions) {
        menu->removeAction(action);
        // removeAction does not delete. Deletion is deferred because a rebuild may come while an
        // old action is still delivering its signal; actions the menu does not own are merely
        // taken out.
        if (!fixed.contains(action) && action->parent() == menu)
            action->deleteLater();
    }
    m_scriptMenuItems.clear();
    menu->addActions(fixed);

    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
        return;
    const QVForm::ScriptList scripts = form->formScripts();
    if (scripts.isEmpty())
        return;
    menu->addSeparator();
    QPointer<MainWindowController> self(this);
    for (const auto& script : scripts) {
        if (!script)
            continue;
        const QString name = script->name().isEmpty() ? qv::localized("< Unspecified >") : script->name();
        // One level below the fixed items: menus have no indentation of their own.
        auto* item = new QAction(QStringLiteral("    ") + name, menu);
        item->setShortcut(QVShortcut::keySequence(script->shortcut()));
        item->setShortcutContext(Qt::WindowShortcut);
        item->setData(script->documentID());
        // Set once per rebuild; a lock that comes later is caught by the test in
        // runScriptFromMenu.
        item->setEnabled(!m_appIsLocked);
        connect(item, &QAction::triggered, this, [self, item] {
            if (self)
                self->runScriptFromMenu(item);
        });
        menu->addAction(item);
        m_scriptMenuItems << item;
    }
}

void MainWindowController::runScriptFromMenu(QAction* item)
{
    // An action from before the last rebuild is no longer in the list and is refused.
    if (!item || m_appIsLocked || !m_scriptMenuItems.contains(item))
        return;
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    if (!form)
        return;
    std::shared_ptr<QVScript> script;
    // Searches the form as it is now: a script removed since the rebuild is not found, and nothing
    // runs.
    for (const auto& candidate : form->formScripts())
        if (candidate && candidate->documentID() == item->data().toString())
            script = candidate;
    if (!script)
        return;
    if (!script->askBeforeRunning()) {
        runScript(script);
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = QStringLiteral("%1 %2").arg(qv::localized("Run Script? :"), script->name());
    request.informativeText = script->scriptDescription();
    request.buttons = {qv::localized("Run Script"), qv::localized("Cancel")};
    request.sheetParent = window();
    QPointer<MainWindowController> self(this);
    // The captured shared pointer keeps the script alive while the alert is up; the window is held
    // weakly and may close meanwhile.
    AlertPresenter::shared()->present(request, [self, script](const AlertResponse& response) {
        if (response.response != kAlertFirstButtonReturn)
            return;
        // After the sheet has gone.
        QTimer::singleShot(0, self, [self, script] {
            if (self)
                self->runScript(script);
        });
    });
}

void MainWindowController::runScript(const std::shared_ptr<QVScript>& script)
{
    // Tested again because, after a confirmation, the document may be gone or the app locked.
    auto document = m_document.lock();
    if (!script || !document || m_appIsLocked || !m_selection)
        return;
    // Ends an edit in progress, so the script sees the typed value.
    if (QWidget* win = window())
        win->setFocus();
    document->runScript(m_selection->selectedForm(), m_selection->selectedSearch(),
                        m_selection->selectedFormEntry(), script);
}
