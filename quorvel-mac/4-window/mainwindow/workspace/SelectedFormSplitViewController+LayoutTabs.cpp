/*
 * Runs the tabs above the record pane and swaps what the pane shows. Tab 0 is the default record
 * editor, and each later tab carries its layout as identifier, so layoutOfTab() tells the two
 * apart. Choosing a tab leads through didSelectTab() to selectDefaultLayout() or selectLayout(),
 * which exchange m_recordPane and m_layoutPane, tell the list pane and announce the result. The
 * chosen layout is remembered per form and marked again by addDefaultTabs(). Menu commands pass
 * through validateUserInterfaceItem() before performCommand() runs them.
 */
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "base/WorkspaceNotifications.h"
#include "mainwindow/workspace/WorkspaceStandIns.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDebug>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QToolButton>

namespace WSN = QVWorkspaceNotifications;

namespace {

const QString kLayoutInspectorVisibleLayoutTabs = QStringLiteral("layout-inspector-visible");
const QString kTextInspectorVisible = QStringLiteral("text-inspector-visible");
const QString kRulersVisibleLayoutTabs = QStringLiteral("layout-rulers-visible");
const QString kSnapToGrid = QStringLiteral("snap-to-grid-enabled");
const QString kTabOrdersVisibleLayoutTabs = QStringLiteral("tab-orders-visible");
const QString kShowEditButton = QStringLiteral("show-edit-button");

// Written by selectLayout(), removed by selectDefaultLayout() and read by addDefaultTabs(). The
// form must not be null.
QString selectedLayoutKey(const std::shared_ptr<QVForm>& form)
{
    return QStringLiteral("selected-layout-id-%1").arg(form->documentID());
}

// The designer's item commands, by action.
const QStringList& itemCommands()
{
    // Kept with the trailing colon of the menu actions; the layout pane gets the name without it,
    // so "alignLeft:" becomes "alignLeft".
    static const QStringList commands = {
        QStringLiteral("alignLeft:"),   QStringLiteral("alignRight:"),
        QStringLiteral("alignHorizontal:"), QStringLiteral("alignTop:"),
        QStringLiteral("alignVertical:"), QStringLiteral("alignBottom:"),
        QStringLiteral("makeSameWidth:"), QStringLiteral("makeSameHeight:")};
    return commands;
}

} // namespace

// Null for an index out of range and for the default tab, whose identifier is an empty string and
// not a model. Callers take null to mean "no layout here".
std::shared_ptr<QVFormLayout> SelectedFormSplitViewController::layoutOfTab(int index) const
{
    if (!m_tabBar || index < 0 || index >= m_tabBar->count())
        return nullptr;
    return std::dynamic_pointer_cast<QVFormLayout>(
        m_tabBar->identifierAt(index).value<docstore::ModelPtr>());
}

void SelectedFormSplitViewController::placeInRecordPane(QWidget* view)
{
    // The cast is unchecked, so the record area must have a grid layout. Panes share its one cell,
    // and a newly added view lands on top of its siblings; the no-records view is raised again
    // while it is the one to be seen.
    auto* grid = static_cast<QGridLayout*>(m_recordArea->layout());
    grid->addWidget(view, 0, 0);
    if (m_showingNoRecordsView)
        m_noRecordsView->raise();
}

// --- Building the tabs ---

void SelectedFormSplitViewController::addNewTabWithTitle(const QString& title)
{
    // The empty identifier is what makes this a tab without a layout.
    const int index = m_tabBar->addTabWithIdentifier(title, QString());
    m_tabBar->setCurrentIndex(index);
}

// Adds the tab without selecting it, so that callers can finish their own changes first. The
// returned index is valid until tabs are moved or removed.
int SelectedFormSplitViewController::addLayoutTab(const std::shared_ptr<QVFormLayout>& layout)
{
    const int index = m_tabBar->addTabWithIdentifier(
        layout->title(), QVariant::fromValue(docstore::ModelPtr(layout)));
    // Used for comparison alone, so that the connection does not keep the layout alive. The tab is
    // looked up when the name changes, because its index may have shifted by then.
    const QVFormLayout* named = layout.get();
    m_layoutNameConnections.append(connect(
        layout.get(), &QVFormLayout::propertyChanged, m_tabBar, [this, named](const QString& key) {
            if (key != u"name")
                return;
            for (int i = 1; i < m_tabBar->count(); ++i) {
                if (const auto tabLayout = layoutOfTab(i); tabLayout.get() == named)
                    m_tabBar->setTabText(i, tabLayout->title());
            }
        }));
    return index;
}

void SelectedFormSplitViewController::addDefaultTabs()
{
    // Adding, removing and marking tabs changes the current index; while this is set
    // didSelectTab() ignores that, so no layout is opened halfway through the rebuild.
    m_isAddingDefaultTabs = true;
    if (m_tabBar->count() == 0)
        addNewTabWithTitle(qv::localized("Default Layout"));
    // The default tab stays. Removing index 1 again and again shifts the rest down: four tabs take
    // three removals.
    while (m_tabBar->count() >= 2)
        m_tabBar->removeTab(1);
    // A layout that gets a new tab is connected again; without this its old connection would stay
    // and a rename would be handled twice.
    for (const auto& connection : std::as_const(m_layoutNameConnections))
        disconnect(connection);
    m_layoutNameConnections.clear();

    const auto form = selectedForm();
    const auto d = defaults();
    const QString storedID =
        (form && d) ? d->objectForKey(selectedLayoutKey(form)).toString() : QString();
    // Takes the index addLayoutTab() returns and not a loop count, since null entries in the
    // form's list get no tab.
    int remembered = -1;
    if (form) {
        for (const auto& layout : form->layouts()) {
            if (!layout)
                continue;
            const int index = addLayoutTab(layout);
            if (!storedID.isEmpty() && layout->documentID() == storedID)
                remembered = index;
        }
    }
    // A remembered layout's tab is only marked here; the layout shows with the next record.
    if (remembered >= 0) {
        m_tabBar->setCurrentIndex(remembered);
    } else {
        // Called directly because the flag still silences didSelectTab(). This also clears the
        // stored identifier, so one that matches none of the form's layouts is forgotten here.
        m_tabBar->setCurrentIndex(0);
        selectDefaultLayout();
    }
    m_isAddingDefaultTabs = false;
}

// --- The default record editor ---

void SelectedFormSplitViewController::selectDefaultLayout()
{
    // 1.
    m_toolsBoxView->hide();
    // These controls act on a layout, and the default editor has none.
    m_editLayoutButton->setEnabled(false);
    m_editLayoutButton->setChecked(false);
    m_deleteLayoutButton->setEnabled(false);
    m_toggleTextInspectorButton->setEnabled(false);
    m_toggleTextInspectorButton->setChecked(false);
    m_layoutButtonsView->show();
    m_toggleRulersButton->setEnabled(false);
    m_toggleSnapToGridButton->setEnabled(false);
    m_toggleTabOrdersButton->setEnabled(false);

    // 2.
    if (m_selection)
        m_selection->setSelectedLayout(nullptr);
    // Editing ends while the pane still has its layout and views; both are taken away in step 6.
    if (m_layoutPane)
        m_layoutPane->stopEditing();

    // 3.
    const bool hasRecord = m_selection && m_selection->selectedFormEntry();
    // An existing editor hears of the selection only when there is a record; without one it is
    // hidden in step 7. A new editor is told either way.
    if (m_recordPane) {
        if (hasRecord) {
            m_recordPane->recordSelected(m_selection);
            m_recordPane->paneView()->show();
            if (m_layoutPane)
                m_layoutPane->paneView()->hide();
        }
    } else {
        m_recordPane = WorkspacePanes::makeRecordPane(paneContext());
        if (!m_recordPane)
            m_recordPane = makeStandInRecordPane();
        m_recordPane->recordSelected(m_selection);
        placeInRecordPane(m_recordPane->paneView());
    }

    // 4.
    const auto d = defaults();
    // The default editor is open for editing unless the edit-button setting is on. Missing
    // defaults count as off, and so as editing.
    m_recordPane->setIsEditing(!(d && d->boolForKey(kShowEditButton)));

    // 5.
    if (m_listPane) {
        // The list pane was given a plain pointer to the layout pane, so it has to let go of it
        // before step 6 destroys that pane.
        m_listPane->setRecordPane(m_recordPane);
        m_listPane->setLayoutViewController(nullptr);
    }

    // 6. Forget the layout of this form, and the layout view.
    if (m_layoutPane)
        m_layoutPane->cleanupLayoutItems();
    // With no identifier stored, the next addDefaultTabs() for this form opens the default tab.
    if (const auto form = selectedForm(); form && d)
        d->removeObjectForKey(selectedLayoutKey(form));
    if (m_layoutPane) {
        // Taken out of the record area first, so the view is no longer a child of it when the pane
        // is released.
        if (QWidget* v = m_layoutPane->paneView())
            v->setParent(nullptr);
        m_layoutPane.reset();
    }

    // 7.
    if (hasRecord) {
        m_noRecordsView->hide();
        m_showingNoRecordsView = false;
    } else {
        m_recordPane->paneView()->hide();
    }

    // 8.
    if (m_selection)
        qv::NotificationCenter::defaultCenter().post(
            WSN::layoutViewSelected, windowController(),
            {{WSN::selectionKey, QVariant::fromValue(m_selection)}});
}

// --- A record through a layout ---

void SelectedFormSplitViewController::selectLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    // 1.
    if (m_selection)
        m_selection->setSelectedLayout(layout);

    // 2.
    const auto d = defaults();
    m_toolsBoxView->show();
    m_toggleTextInspectorButton->setEnabled(true);
    m_editLayoutButton->setEnabled(true);
    m_deleteLayoutButton->setEnabled(true);
    m_layoutButtonsView->show();
    m_toggleTextInspectorButton->setChecked(d && d->boolForKey(kTextInspectorVisible));

    // 3. The layout's zoom; 100 % when none was stored.
    double zoom = (layout && d) ? d->floatForKey(QStringLiteral("zoomlevel-%1").arg(layout->documentID()))
                                : 0;
    // Written this way round so that a zero, a negative value and a NaN all become 100 %.
    if (!(zoom > 0))
        zoom = 1.0;
    // Looks for an exact match. A stored zoom that is not in the list shows as 100 % in the
    // button, yet the pane is still given the stored value in step 8.
    const qsizetype zoomIndex = m_zoomLevels.indexOf(zoom);
    m_zoomLevelsButton->setCurrentIndex(int(zoomIndex >= 0 ? zoomIndex : m_zoomLevels.indexOf(1.0)));

    // 4.
    const bool designing = layoutInspectorVisible();
    // Rulers and snapping belong to designing, so they follow the inspector, while editing and
    // deleting are open to any chosen layout.
    m_editLayoutButton->setChecked(designing);
    m_toggleRulersButton->setEnabled(designing);
    m_toggleSnapToGridButton->setEnabled(designing);

    // 5.
    const auto form = selectedForm();
    if (form && d && layout && !form->layouts().isEmpty())
        d->setObject(layout->documentID(), selectedLayoutKey(form));

    // 6.
    if (m_recordPane)
        m_recordPane->paneView()->hide();

    // 7.
    if (!m_layoutPane) {
        m_layoutPane = WorkspacePanes::makeLayoutPane(paneContext());
        if (!m_layoutPane)
            m_layoutPane = makeStandInLayoutPane();
        placeInRecordPane(m_layoutPane->paneView());
    }

    // 8.
    m_layoutPane->stopEditing();
    // A reused pane may still be editing the previous layout, hence the stop before this. The
    // layout and selection are set before recordSelected() in step 11, which works on both.
    m_layoutPane->setTheLayout(layout);
    m_layoutPane->setSelection(m_selection);
    m_layoutPane->setIsEditing(false);
    m_layoutPane->setMagnification(zoom);

    // 9.
    if (m_listPane) {
        // The reverse of the default editor's step 5: the list pane drops the record editor here,
        // before step 13 destroys it.
        m_listPane->setLayoutViewController(m_layoutPane.get());
        m_listPane->setRecordEditViewController(nullptr);
    }
    if (m_recordPane)
        m_recordPane->cleanupCellControllers();

    // 11.
    m_layoutPane->recordSelected(m_selection);

    // 12.
    if (designing) {
        QPointer<SelectedFormSplitViewController> weak(this);
        // Only while still designing: a designer closed meanwhile (a new record does) has
        // given the items back their editing, and read-only ones would drop the user's typing.
        qv::DispatchQueue::main().async([weak] {
            // The workspace or its layout pane may be gone by the time this runs, so both are
            // checked again.
            if (weak && weak->m_layoutPane && weak->layoutInspectorVisible())
                weak->m_layoutPane->updateLayoutItemsEditState(false);
        });
    } else if (d && d->boolForKey(kShowEditButton)) {
        m_layoutPane->updateLayoutItemsEditState(true);
    }

    // 13. The record editor goes, with its view: a hidden editor left in the pane would keep
    // showing (and holding) the previous record.
    m_noRecordsView->hide();
    m_showingNoRecordsView = false;
    if (m_recordPane) {
        if (QWidget* v = m_recordPane->paneView())
            v->setParent(nullptr);
        m_recordPane.reset();
    }

    // 14.
    m_layoutPane->setSelectedLayoutTab(m_tabBar->currentIndex());
    // Without a record the pane's visibility is left as it is.
    if (m_selection && m_selection->selectedFormEntry())
        m_layoutPane->paneView()->show();
    m_layoutPane->paneView()->update();

    // 15.
    if (layout && m_selection) {
        announceSelectedLayout();
    } else {
        // The steps above have run even when the layout or the selection is missing; only the
        // announcement is left out.
        qInfo().noquote() << QStringLiteral("%1 error selecting layout. One of layout: %2, "
                                            "selection:%3, or layoutViewController nil: %4")
                                 .arg(QStringLiteral("SelectedFormSplitViewController"),
                                      layout ? layout->documentID() : QStringLiteral("(null)"),
                                      m_selection ? QStringLiteral("QVSelection") : QStringLiteral("(null)"),
                                      QStringLiteral("LayoutViewController"));
    }
}

void SelectedFormSplitViewController::didSelectTab(QVTabBar* bar, int index)
{
    Q_UNUSED(bar);
    // Set while addDefaultTabs() rebuilds the tabs; it opens the right pane itself.
    if (m_isAddingDefaultTabs)
        return;
    // Moves the focus off the field that has it before the panes are exchanged, to the layout's
    // view if there is one and otherwise to the window's widget.
    if (m_layoutPane && m_layoutPane->layoutDisplayView())
        m_layoutPane->layoutDisplayView()->setFocus();
    else if (QWidget* w = alertParent())
        w->setFocus();
    if (const auto layout = layoutOfTab(index))
        selectLayout(layout);
    else
        selectDefaultLayout();
}

// --- Adding, duplicating, deleting and ordering layouts ---

void SelectedFormSplitViewController::addLayout()
{
    addNewTab();
}

void SelectedFormSplitViewController::addNewTab()
{
    const auto form = selectedForm();
    const auto document = databaseDocument();
    const auto factory = document ? document->modelFactory() : nullptr;
    if (!form)
        return;
    QVError error;
    const auto layout = factory ? factory->newModel<QVFormLayout>(&error) : nullptr;
    // A missing document or factory ends here too, with an empty error text. Nothing has been
    // added to the form or the tab bar yet, so there is nothing to undo.
    if (!layout) {
        reportError(qv::localized("The layout could not be added."), error.message());
        return;
    }
    layout->setDocumentDefaults(document->documentDefaults());
    layout->setType(QStringLiteral("QVFormLayout"));
    layout->setForm(form);
    auto layouts = form->layouts();
    layouts.append(layout);
    form->setLayouts(layouts);

    const int index = addLayoutTab(layout);
    // Sort orders follow the tab positions, so the first layout gets 1. didMoveTab() counts from
    // 0; only the relative order matters between the tabs.
    for (int i = 1; i < m_tabBar->count(); ++i) {
        if (const auto tabLayout = layoutOfTab(i))
            tabLayout->setSortOrder(i);
    }
    // A failed save is reported, but the new layout keeps its tab and is still selected below.
    if (!QVBaseModel::saveAllModelsInDatabase(factory->database(), &error))
        reportError(qv::localized("The new layout could not be saved."), error.message());

    // Selecting comes after the save and opens the layout through didSelectTab().
    m_tabBar->setCurrentIndex(index);
    if (!layoutInspectorVisible()) {
        qv::NotificationCenter::defaultCenter().post(WSN::showLayoutInspector, windowController());
        editLayout();
        // editLayout() sets the mark from the inspector's visibility at that moment, so it is set
        // explicitly afterwards.
        m_editLayoutButton->setChecked(true);
    }
}

void SelectedFormSplitViewController::addNewTabToTabView(QVTabBar* bar)
{
    Q_UNUSED(bar);
    addNewTab();
    // selectLayout() shows the layout pane only when a record is selected; a layout added from the
    // tab bar is shown even without one.
    if (m_recordPane)
        m_recordPane->paneView()->hide();
    if (m_layoutPane)
        m_layoutPane->paneView()->show();
}

void SelectedFormSplitViewController::duplicateLayout()
{
    const auto layout = m_selection ? m_selection->selectedLayout() : nullptr;
    const auto form = selectedForm();
    if (!layout || !form)
        return;
    QVError error;
    const auto copy = layout->duplicateLayout(&error);
    if (!copy) {
        reportError(qv::localized("The layout could not be duplicated."), error.message());
        return;
    }
    // This is a copy of the form's list, so the appended layout counts only once setLayouts()
    // hands it back.
    auto layouts = form->layouts();
    layouts.append(copy);
    form->setLayouts(layouts);
    const int index = addLayoutTab(copy);
    m_tabBar->setCurrentIndex(index);
}

void SelectedFormSplitViewController::deleteLayout(int tabIndex)
{
    // A negative index means the current tab, which is how the menu command uses it. The default
    // tab has no layout, so nothing is asked or deleted for it.
    const int index = tabIndex >= 0 ? tabIndex : m_tabBar->currentIndex();
    const auto layout = layoutOfTab(index);
    if (!layout)
        return;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Delete Layout?");
    request.informativeText =
        qv::localized("Are you sure you wish to delete the selected layout named: %1?").arg(layout->name());
    request.buttons = {qv::localized("Delete Layout"), qv::localized("Cancel")};
    // On this document's window: the front window may be another document's.
    request.sheetParent = alertParent();
    // The answer can come after the workspace is gone, so it is held weakly, while the layout is
    // kept alive until then.
    QPointer<SelectedFormSplitViewController> weak(this);
    AlertPresenter::shared()->present(request, [weak, layout](const AlertResponse& response) {
        // Any answer but the first button leaves everything as it was.
        if (!weak || response.response != kAlertFirstButtonReturn)
            return;
        QVError error;
        if (!layout->deleteFromDatabase(&error)) {
            // The layout is still stored: its tab stays.
            weak->reportError(qv::localized("The layout could not be deleted."), error.message());
            return;
        }
        if (const auto form = weak->selectedForm()) {
            auto layouts = form->layouts();
            layouts.removeAll(layout);
            form->setLayouts(layouts);
        }
        // The tab is searched for again and not taken from the index above, as tabs may have moved
        // while the alert was open. When the tab is already gone, nothing is removed.
        for (int i = 1; i < weak->m_tabBar->count(); ++i) {
            if (weak->layoutOfTab(i) == layout) {
                weak->m_tabBar->removeTab(i);
                break;
            }
        }
    });
}

void SelectedFormSplitViewController::didMoveTab(QVTabBar* bar, int from, int to)
{
    Q_UNUSED(bar);
    Q_UNUSED(from);
    Q_UNUSED(to);
    // Renumbers the layouts from the tabs as they now stand, so from and to are not needed. One
    // failed save does not stop the loop; the messages are collected into a single alert.
    QStringList failures;
    QVError error;
    int order = 0;
    std::shared_ptr<docstore::Database> database;
    for (int i = 0; i < m_tabBar->count(); ++i) {
        const auto layout = layoutOfTab(i);
        if (!layout)
            continue;
        // Counts layouts and not tabs: for the tabs default, B, A it gives B 0 and A 1.
        layout->setSortOrder(order++);
        database = layout->database();
        if (!layout->save(&error))
            failures << error.message();
    }
    if (const auto form = selectedForm())
        form->setLayouts(std::nullopt);
    // The database comes from the last layout met. It stays null when there is no layout tab, and
    // then there is nothing to save.
    if (database && !QVBaseModel::saveAllModelsInDatabase(database, &error))
        failures << error.message();
    if (!failures.isEmpty())
        reportError(qv::localized("The new order of the layouts could not be saved."),
                    failures.join(QLatin1Char('\n')));
}

// --- Tab bar rules ---

bool SelectedFormSplitViewController::shouldCloseTab(QVTabBar* bar, int index)
{
    Q_UNUSED(bar);
    // Closing a layout tab deletes the layout, after asking; the tab goes only if that worked.
    if (layoutOfTab(index))
        deleteLayout(index);
    // Refused even for a layout, since the tab bar would otherwise drop the tab before the user
    // has answered; deleteLayout() removes it itself.
    return false;
}

bool SelectedFormSplitViewController::disableTabClose(QVTabBar* bar, int index)
{
    Q_UNUSED(bar);
    // True means the tab cannot be closed. The default tab never can, and a layout only while the
    // inspector is visible, the same condition the delete command has.
    if (index == 0 || !layoutOfTab(index))
        return true;
    return !layoutInspectorVisible();
}

bool SelectedFormSplitViewController::shouldDragTab(QVTabBar* bar, int index)
{
    Q_UNUSED(bar);
    // Together with validateDrop() this keeps the default tab at index 0, which the loops starting
    // at 1 and addDefaultTabs() depend on.
    return index != 0;
}

bool SelectedFormSplitViewController::validateDrop(QVTabBar* bar, int proposedIndex)
{
    Q_UNUSED(bar);
    return proposedIndex != 0;
}

void SelectedFormSplitViewController::nextLayout()
{
    const int count = m_tabBar->count();
    if (count == 0)
        return;
    const int current = m_tabBar->currentIndex();
    // Wraps round, the default tab included: with three tabs, 2 goes to 0. No current tab (-1)
    // also gives 0.
    m_tabBar->setCurrentIndex(current < 0 || current + 1 >= count ? 0 : current + 1);
}

void SelectedFormSplitViewController::previousLayout()
{
    const int count = m_tabBar->count();
    if (count == 0)
        return;
    const int current = m_tabBar->currentIndex();
    // With three tabs, both 0 and -1 go to 2.
    m_tabBar->setCurrentIndex(current <= 0 ? count - 1 : current - 1);
}

// --- Designer commands ---

void SelectedFormSplitViewController::announceSelectedLayout()
{
    if (!m_selection)
        return;
    QVariantMap info{{WSN::selectionKey, QVariant::fromValue(m_selection)}};
    // A layout is named only while a pane shows it. Listeners must cope with a missing layout key,
    // and also with a missing controller key.
    const auto layout = m_layoutPane ? m_selection->selectedLayout() : nullptr;
    if (layout) {
        info.insert(WSN::layoutKey, QVariant::fromValue(docstore::ModelPtr(layout)));
        // A cross-cast, since the pane interface need not be a QObject; the key is left out when
        // it is not one.
        if (auto* object = dynamic_cast<QObject*>(m_layoutPane.get()))
            info.insert(WSN::layoutViewControllerKey, QVariant::fromValue(object));
    }
    qv::NotificationCenter::defaultCenter().post(WSN::layoutViewSelected, windowController(), info);
}

void SelectedFormSplitViewController::handleEditLayout()
{
    // Whether a tab can be closed depends on the inspector's visibility, so the tab bar has to ask
    // disableTabClose() again.
    m_tabBar->setNeedsUpdate();
    m_toggleTabOrdersButton->setEnabled(layoutInspectorVisible());
    // The inspector shown again shows the layout the pane shows, whatever it missed meanwhile.
    if (layoutInspectorVisible())
        announceSelectedLayout();
}

void SelectedFormSplitViewController::editLayout()
{
    const bool designing = layoutInspectorVisible();
    m_toggleRulersButton->setEnabled(designing);
    m_toggleSnapToGridButton->setEnabled(designing);
    m_toggleTabOrdersButton->setEnabled(designing);
    m_editLayoutButton->setChecked(designing);
    qv::NotificationCenter::defaultCenter().post(WSN::toggleLayoutInspector, windowController());
    m_tabBar->setNeedsUpdate();
}

void SelectedFormSplitViewController::toggleTextInspector()
{
    const auto d = defaults();
    if (!d)
        return;
    // The stored setting is the state, and the button follows it. It is changed before the post,
    // so observers that read it find the new value.
    const bool on = !d->boolForKey(kTextInspectorVisible);
    d->setBool(on, kTextInspectorVisible);
    m_toggleTextInspectorButton->setChecked(on);
    qv::NotificationCenter::defaultCenter().post(WSN::toggleTextInspector, windowController());
}

void SelectedFormSplitViewController::toggleRulers()
{
    const auto d = defaults();
    if (!d)
        return;
    const bool on = !d->boolForKey(kRulersVisibleLayoutTabs);
    d->setBool(on, kRulersVisibleLayoutTabs);
    m_toggleRulersButton->setChecked(on);
    // Without a layout pane the setting still changes.
    if (m_layoutPane)
        m_layoutPane->toggleRulers();
}

void SelectedFormSplitViewController::toggleSnapToGrid()
{
    const auto d = defaults();
    if (!d)
        return;
    // The pane is not told; the setting alone carries the change.
    const bool on = !d->boolForKey(kSnapToGrid);
    d->setBool(on, kSnapToGrid);
    m_toggleSnapToGridButton->setChecked(on);
}

void SelectedFormSplitViewController::toggleTabOrders()
{
    const auto d = defaults();
    if (!d)
        return;
    const bool on = !d->boolForKey(kTabOrdersVisibleLayoutTabs);
    // Written as 1 or 0, and read back as a boolean above.
    d->setInteger(on ? 1 : 0, kTabOrdersVisibleLayoutTabs);
    m_toggleTabOrdersButton->setChecked(on);
    if (m_layoutPane)
        m_layoutPane->toggleTabOrders();
}

void SelectedFormSplitViewController::toggleCalculations()
{
    qv::NotificationCenter::defaultCenter().post(WSN::toggleCalculationsRow, windowController());
}

bool SelectedFormSplitViewController::validateUserInterfaceItem(const QString& action,
                                                                CommandState& state)
{
    // The return value says whether the action is known here, and state.enabled whether it can run
    // now. An action that is known but disabled therefore returns true; false leaves it to others.
    const bool hasLayout = m_selection && m_selection->selectedLayout();
    static const QStringList designCommands = [] {
        QStringList list{QStringLiteral("deleteLayout:"), QStringLiteral("editLayout:"),
                         QStringLiteral("duplicateLayout:"), QStringLiteral("toggleRulers:"),
                         QStringLiteral("toggleSnapToGrid:")};
        list += itemCommands();
        return list;
    }();
    // The menu's toggles carry the same check mark as their buttons, from the same settings.
    const auto d = defaults();
    const auto checkedBy = [&state, &d](const QString& key) {
        state.checkable = true;
        state.checked = d && d->boolForKey(key);
    };
    // The check mark is set before the enabled test, so a disabled item still shows its setting.
    if (action == u"toggleRulers:")
        checkedBy(kRulersVisibleLayoutTabs);
    else if (action == u"toggleSnapToGrid:")
        checkedBy(kSnapToGrid);
    if (designCommands.contains(action)) {
        state.enabled = layoutInspectorVisible() && hasLayout;
        // Alignment and sizing also need the pane's consent, for which the inspector and a layout
        // are not enough. The colon is cut off for the pane.
        if (state.enabled && itemCommands().contains(action))
            state.enabled = m_layoutPane && m_layoutPane->canPerformItemCommand(action.chopped(1));
        return true;
    }
    if (action == u"toggleTextInspector:") {
        checkedBy(kTextInspectorVisible);
        state.enabled = hasLayout;
        return true;
    }
    if (action == u"backOneForm:") {
        const auto document = databaseDocument();
        const auto stack = document ? document->selectionStack() : nullptr;
        // The stack's top is the current selection, so going back needs at least two entries.
        state.enabled = stack && stack->count() > 1;
        return true;
    }
    if (action == u"addLayout:" || action == u"showConsoleLog:") {
        state.enabled = true;
        return true;
    }
    if (action == u"toggleCalculations:") {
        // Named after the record list's own per-form setting.
        const auto form = selectedForm();
        const auto d = defaults();
        const bool visible =
            form && d && d->boolForKey(QStringLiteral("calcs-row-visible-%1").arg(form->documentID()));
        // The title names what the command will do, hence "Hide" while the row is visible.
        state.title = visible ? qv::localized("Hide Calculations") : qv::localized("Show Calculations");
        state.enabled = bool(form);
        return true;
    }
    return false;
}

bool SelectedFormSplitViewController::performCommand(const QString& id)
{
    CommandState state;
    // Commands go by the same rules as their menu items, so a disabled or unknown one does nothing
    // and returns false.
    if (!validateUserInterfaceItem(id, state) || !state.enabled)
        return false;
    if (itemCommands().contains(id)) {
        if (m_layoutPane)
            m_layoutPane->performItemCommand(id.chopped(1));
        return true;
    }
    // Maps each action to a member function without parameters. deleteLayout() takes a tab index
    // and so does not fit the type; it is handled separately below.
    static const QHash<QString, void (SelectedFormSplitViewController::*)()> commands = {
        {QStringLiteral("editLayout:"), &SelectedFormSplitViewController::editLayout},
        {QStringLiteral("duplicateLayout:"), &SelectedFormSplitViewController::duplicateLayout},
        {QStringLiteral("toggleRulers:"), &SelectedFormSplitViewController::toggleRulers},
        {QStringLiteral("toggleSnapToGrid:"), &SelectedFormSplitViewController::toggleSnapToGrid},
        {QStringLiteral("toggleTextInspector:"), &SelectedFormSplitViewController::toggleTextInspector},
        {QStringLiteral("toggleTabOrders:"), &SelectedFormSplitViewController::toggleTabOrders},
        {QStringLiteral("backOneForm:"), &SelectedFormSplitViewController::backOneForm},
        {QStringLiteral("addLayout:"), &SelectedFormSplitViewController::addLayout},
        {QStringLiteral("showConsoleLog:"), &SelectedFormSplitViewController::showConsoleLog},
        {QStringLiteral("toggleCalculations:"), &SelectedFormSplitViewController::toggleCalculations},
    };
    if (id == u"deleteLayout:") {
        deleteLayout();
        return true;
    }
    if (const auto it = commands.constFind(id); it != commands.constEnd()) {
        (this->*(*it))();
        return true;
    }
    return false;
}
