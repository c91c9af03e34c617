/*
 * Turns a command id into work for this window. performWindowCommand first looks in a table of
 * commands that are re-posted as notifications, then walks a chain of cases that call a method,
 * open a sheet or hand the id to the sidebar. Sheets are built by factories in one table shared by
 * all windows, so setSheetFactory must have registered a sheet before its command can show it.
 * Several cases call endEditing first, so that text still in a field is committed before the
 * command goes on.
 */
#include "mainwindow/MainWindowController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QToolBar>

namespace MWN = QVMainWindowNotifications;
namespace C = MainWindowCommands;

namespace {

// The function-local static is built on first use, so a factory can be registered while the
// program's other static objects are still being set up.
QHash<QString, MainWindowController::SheetFactory>& sheetFactories()
{
    static QHash<QString, MainWindowController::SheetFactory> table;
    return table;
}

} // namespace

void MainWindowController::setSheetFactory(const QString& sheet, SheetFactory factory)
{
    // An empty factory takes the entry out, so the table holds nothing that cannot be called.
    // Registering a name again replaces the earlier factory.
    if (factory)
        sheetFactories().insert(sheet, std::move(factory));
    else
        sheetFactories().remove(sheet);
}

bool MainWindowController::hasSheetFactory(const QString& sheet)
{
    // For an unknown name value() yields an empty factory, which converts to false, and it adds no
    // entry to the table.
    return bool(sheetFactories().value(sheet));
}

QDialog* MainWindowController::prefsWindow() const { return m_prefsWindow; }
QDialog* MainWindowController::importFileWindowController() const { return m_importFileWindowController; }
QDialog* MainWindowController::recoveryWindowController() const { return m_recoveryWindowController; }

// Commits the field being edited by taking the focus from it, as windowWillClose does. A field in
// another window keeps its focus, since isAncestorOf accepts only widgets within the same window.
void MainWindowController::endEditing()
{
    if (!isWindowLoaded())
        return;
    if (QWidget* focus = QApplication::focusWidget(); focus && window()->isAncestorOf(focus))
        focus->clearFocus();
}

// Opens the sheet and returns while it is still on screen; the rest happens in the finished
// handler. The slot must be a member of this controller, because the handler keeps a reference to
// it after this call has returned.
void MainWindowController::presentSheet(const QString& sheet, const QString& panel,
                                        QPointer<QDialog>& slot)
{
    const SheetFactory factory = sheetFactories().value(sheet);
    // An unregistered sheet ends here without a message, and performWindowCommand still reports
    // the command as handled.
    if (!factory)
        return;
    // Each command makes a new sheet, even when one is still held.
    QDialog* dialog = factory(*this, panel);
    if (!dialog)
        return;
    // Passing the flags keeps the dialog a window of its own; setParent with the parent alone
    // would drop the window type and embed it as a plain child. Reparenting also hides the widget,
    // so open() has to come later.
    dialog->setParent(window(), dialog->windowFlags() | Qt::Sheet);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so the slot is a QPointer and nothing here frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    slot = dialog;
    // Paired with windowDidEndSheet in the handler below, which runs whether the dialog is
    // accepted or rejected.
    windowWillBeginSheet();
    QPointer<MainWindowController> self(this);
    QPointer<QDialog> shown(dialog);
    connect(dialog, &QDialog::finished, this, [self, shown, &slot] {
        if (!self)
            return;
        // Only the sheet that ends clears its property: a newer one may have replaced it.
        if (slot == shown)
            slot = nullptr;
        self->windowDidEndSheet();
    });
    dialog->open();
}

// The flag belongs to the document's defaults, not to the window; without a document or its
// defaults the answer is false.
bool MainWindowController::layoutInspectorVisible() const
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    return defaults && defaults->boolForKey(QStringLiteral("layout-inspector-visible"));
}

void MainWindowController::toggleSnapToGrid()
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const QString key = QStringLiteral("snap-to-grid-enabled");
    defaults->setBool(!defaults->boolForKey(key), key);
}

void MainWindowController::toggleSnapToOthers()
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const QString key = QStringLiteral("snap-to-others-enabled");
    defaults->setBool(!defaults->boolForKey(key), key);
}

void MainWindowController::toggleToolbarShown()
{
    if (m_toolbar)
        m_toolbar->setVisible(!m_toolbar->isVisible());
}

bool MainWindowController::isToolbarShown() const
{
    // A child widget can be neither hidden nor visible while its window is off screen. Testing
    // isHidden lets the toolbar count as shown then, where isVisible would say no.
    return m_toolbar && !m_toolbar->isHidden();
}

// Returns a new object that the caller owns, or null unless the document, a selected form and a
// selected record are all present. The link is stored both as text and as a URL, so plain text
// fields and targets that take URLs can both use it.
QMimeData* MainWindowController::recordLinkMimeData() const
{
    auto document = m_document.lock();
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    if (!document || !form || !record)
        return nullptr;
    const QString text = QVFormEntry::recordViewLink(document->documentID(), form->documentID(),
                                                     record->documentID());
    const QUrl url(text);
    auto* data = new QMimeData;
    data->setText(url.toString(QUrl::FullyEncoded));
    data->setUrls({url});
    return data;
}

void MainWindowController::copyRecordLink()
{
    // The clipboard takes ownership of the data. With no record selected, its old content stays.
    if (QMimeData* data = recordLinkMimeData())
        QGuiApplication::clipboard()->setMimeData(data);
}

// Returns true once the id is recognised, even if the work then finds nothing to do. It returns
// false for an unknown id, for snap to grid while a form split view is selected, and when the
// sidebar is absent or turns its command down. The tag matters to the two column-freezing commands
// alone.
bool MainWindowController::performWindowCommand(const QString& id, int tag)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    auto document = m_document.lock();
    // Re-posted with the window as object: the hosted controllers of this window alone act.
    static const QHash<QString, QString> reposted{
        {C::addRecord, MWN::addRecord},
        {C::saveEditRecord, MWN::saveEditRecord},
        {C::duplicateForm, MWN::duplicateForm},
        {C::duplicateRecord, MWN::duplicateRecord},
        {C::nextRecord, MWN::nextRecord},
        {C::previousRecord, MWN::previousRecord},
        {C::firstRecord, MWN::firstRecord},
        {C::lastRecord, MWN::lastRecord},
        {C::viewMyForms, MWN::viewMyForms},
        {C::viewAllForms, MWN::viewAllForms},
        {C::exportFormTemplate, MWN::exportForm},
        {C::advancedFindAndReplace, MWN::advancedFindAndReplace},
    };
    // C::nextRecord, for example, is found here, goes out as MWN::nextRecord and returns before
    // the chain below is reached.
    if (const auto it = reposted.constFind(id); it != reposted.constEnd()) {
        center.post(it.value(), this);
        return true;
    }
    if (id == C::printRecord) {
        center.post(MWN::willPrintRecord, this);
        center.post(MWN::printRecord, this);
    } else if (id == C::changeFrozenColumns) {
        center.post(MWN::setFrozenColumns, this, {{QStringLiteral("menuItem"), tag}});
    } else if (id == C::freezeColumns) {
        center.post(MWN::freezeHeaderColumns, this, {{QStringLiteral("menuItem"), tag}});
    } else if (id == C::exportRecords) {
        endEditing();
        center.post(MWN::exportRecords, this);
    } else if (id == C::exportToArchive) {
        exportToArchive();
    } else if (id == C::importFromArchive) {
        importFromArchive();
    } else if (id == C::refreshRecordsList) {
        endEditing();
        center.post(MWN::refreshRecordsList, this);
    } else if (id == C::toggleFormsList) {
        center.post(MWN::expandOrCollapseMainSplitView, this);
    } else if (id == C::selectNextLayout) {
        // Layout steps carry the document as their object, not the window, so an observer that
        // filters by window will not match them.
        center.post(MWN::nextLayout, document.get());
    } else if (id == C::selectPreviousLayout) {
        center.post(MWN::previousLayout, document.get());
    } else if (id == C::backupNow) {
        endEditing();
        backupNow();
    } else if (id == C::backup) {
        backup();
    } else if (id == C::restoreFromBackup) {
        center.post(MWN::restoreBackup, qv::NotificationObject());
    } else if (id == C::showPreferencesWindow) {
        endEditing();
        presentSheet(QStringLiteral("PreferencesWindow"), QString(), m_prefsWindow);
    } else if (id == C::editCategories) {
        endEditing();
        // The same sheet as for showPreferencesWindow, opened on another panel. These commands
        // share m_prefsWindow, which holds the newest sheet.
        presentSheet(QStringLiteral("PreferencesWindow"), QStringLiteral("categories"), m_prefsWindow);
    } else if (id == C::editPickLists) {
        endEditing();
        presentSheet(QStringLiteral("PreferencesWindow"), QStringLiteral("lists"), m_prefsWindow);
    } else if (id == C::importRecords) {
        endEditing();
        presentSheet(QStringLiteral("ImportFileWindow"), QString(), m_importFileWindowController);
    } else if (id == C::importContacts) {
        endEditing();
        importContacts();
    } else if (id == C::recoverDeletedItems) {
        presentSheet(QStringLiteral("DataRecoveryWindow"), QString(), m_recoveryWindowController);
    } else if (id == C::syncNow) {
        // What is being typed in a field is part of the record the user sends: the edit ends
        // (and is saved) before the sync reads the store.
        endEditing();
        // The hook may be unset; the edit has then still been committed and the command counts as
        // done.
        if (document && QVDatabaseDocument::hooks().startSync)
            QVDatabaseDocument::hooks().startSync(*document);
    } else if (id == C::toggleSnapToGrid) {
        // The workspace flips the setting together with its snap button.
        if (selectedFormSplitViewController())
            return false;
        // Reached only without a form split view; flipping the setting here as well would undo the
        // workspace's own flip.
        toggleSnapToGrid();
    } else if (id == C::newLayout) {
        addLayout();
    } else if (id == C::editScriptsAction) {
        showFormInspector();
        expandInspector();
        center.post(MWN::editScripts, this);
    } else if (id == C::toggleSnapToOthers) {
        toggleSnapToOthers();
    } else if (id == C::toggleToolbarShown) {
        toggleToolbarShown();
    } else if (id == C::customizeToolbar) {
        customizeToolbar();
    } else if (id == C::copyRecordLink) {
        copyRecordLink();
    } else if (id == C::importFormTemplate) {
        importFormTemplate();
    } else if (id == C::importBentoTemplate) {
        importBentoTemplate();
    } else if (id == C::lockButtonAction) {
        lockButtonAction();
    } else if (id == C::newWindow) {
        newWindow();
    } else if (id == C::newForm || id == C::deleteForm || id == C::editForm ||
               id == C::createSearchFolder) {
        // The window's names for the sidebar's own commands.
        static const QHash<QString, QString> sidebarIds{
            {C::newForm, SidebarCommands::kAddForm},
            {C::deleteForm, SidebarCommands::kDeleteForm},
            {C::editForm, SidebarCommands::kEditForm},
            {C::createSearchFolder, SidebarCommands::kCreateSearchFolder}};
        // The sidebar's own answer is passed on, so the caller learns when it did not act.
        return m_sourceList && m_sourceList->performCommand(sidebarIds.value(id));
    } else {
        return false;
    }
    return true;
}
