#include "application/CompositionRoot.h"

#include "application/QVApplication.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "base/AlertPresenter.h"
#include "base/CommandRegistry.h"
#include "base/DocumentScriptingBus.h"
#include "base/QVDatabaseDocument.h"
#include "base/ScreenFit.h"
#include "base/TemplateImport.h"
#include "base/UnavailableCommands.h"
#include "calendarmap/calendar/MonthViewController.h"
#include "calendarmap/map/MapViewController.h"
#include "calendarmap/map/MapWindowController.h"
#include "contacts/VCardFolderContactStore.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/lists/ListSettingsViewController.h"
#include "formdesigner/scripts/ConsoleLogWindowController.h"
#include "formdesigner/scripts/QVShortcutTransformer.h"
#include "formdesigner/scripts/ScriptEditorPresenter.h"
#include "importexport/ExportRecordsWindowController.h"
#include "importexport/ImportFileWindowController.h"
#include "importexport/bento/BentoImporter.h"
#include "layout/LabelPopups.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/QVPrintRecordLayoutView.h"
#include "legacystore/store/DBUtils.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "media/PhotoPreviewWindowController.h"
#include "media/QVMediaWindowController.h"
#include "preferences/PreferencesWindowController.h"
#include "printing/PrintedRecordLayout.h"
#include "recordeditor/MapCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "recovery/DataRecoveryWindowController.h"
#include "scripting/QVScriptServices.h"
#include "sync/DocumentSyncSession.h"
#include "sync/SyncSettingsViewController.h"
#include "utilities/DataAccessManager.h"
#include "widgets/QVTableCellView.h"
#include "widgets/ValueControlWheelFilter.h"

#include <memory>

void installDocumentWindow()
{
    QVDatabaseDocument::setWindowControllerFactory(
        [](const std::shared_ptr<QVDatabaseDocument>& document) -> DocumentWindow* {
            return new MainWindowController(document);
        });
}

void installDocumentSync()
{
    QVDatabaseDocument::setSyncFactory(&DocumentSyncSession::make);
}

void installShippedComponents(QVApplication& app)
{
    CommandRegistry::registerStandardCommands();
    // Every window, sheet and pop-up opens within the screen, whatever size it asks for.
    ScreenFit::installForApplication();
    // The wheel scrolls the record, grid or layout under the pointer and changes no control's
    // value unless the user focused that control.
    ValueControlWheelFilter::installForApplication();

    // The document window: each document opens in the main window, with its commands and the
    // pieces of the features it shows.
    installDocumentWindow();
    MainWindowCommands::registerCommands();
    // The readers of the two kinds of form template the window imports.
    MainWindowController::setFormTemplateReader(std::make_shared<RecordSerializerTemplateReader>());
    MainWindowController::setBentoImporterFactory([] { return std::make_shared<BentoImporter>(); });
    // The inspector pane's tabs: the form designer's (which the sidebar's Edit Form opens) and
    // the layout's.
    MainWindowController::setInspectorFactory(QStringLiteral("form-tab"),
                                              &InspectorTabViewController::makeInspector);
    UnavailableCommands::installReceiver(MainWindowCommands::editForm);
    MainWindowController::setInspectorFactory(LayoutPropertiesTabViewController::kTabIdentifier,
                                              &LayoutPropertiesTabViewController::makeInspector);
    // The records import sheet (the preferences and deleted-items sheets register below).
    MainWindowController::setSheetFactory(QStringLiteral("ImportFileWindow"),
                                          &ImportFileWindowController::makeSheet);
    // The workspace's script console.
    SelectedFormSplitViewController::setConsoleFactory(&ConsoleLogWindowController::makeConsole);
    // "Edit Record" becomes "Save Record" while the window's record editor is editing.
    UnavailableCommands::installReceiver(MainWindowCommands::saveEditRecord);
    MainWindowController::setValidationStateHook(
        [](const MainWindowController& window, MainWindowValidationState& state) {
            state.recordIsEditing = RecordEditViewController::isEditingRecordInWindow(&window);
        });
    // Window commands that other parts answer.
    UnavailableCommands::installReceiver(MainWindowCommands::editCategories);
    UnavailableCommands::installReceiver(MainWindowCommands::editPickLists);
    UnavailableCommands::installReceiver(MainWindowCommands::syncNow);
    // The record list opens the export sheet (FormEntryListViewController::exportRecords).
    UnavailableCommands::installReceiver(MainWindowCommands::exportRecords);
    // The record list opens its print panel (FormEntryListViewController::printTheRecord).
    UnavailableCommands::installReceiver(MainWindowCommands::printRecord);
    // The browser restores backups, whichever window asks.
    UnavailableCommands::installReceiver(MainWindowCommands::restoreFromBackup);
    // An alert clicked while no window showed waits for the next sidebar shown.
    SourceListViewController::setPendingAlertHook([&app] {
        auto* delegate = app.delegate();
        return delegate ? delegate->takePendingNotificationContent() : QVariantMap();
    });

    // The preferences sheet.
    PreferencesWindowController::registerSheet();
    // A password change re-keys the previous version's store too, while one is open and
    // encrypted (during a migration); otherwise there is nothing to re-key.
    PreferencesWindowController::setPreviousVersionRekey([](const QString& newKey) {
        DataAccessManager& manager = DataAccessManager::sharedManager();
        if (manager.isDatabaseEncrypted() && manager.databaseQueue())
            legacy::DBUtils::recryptDatabaseWithNewKey(manager, newKey);
    });
    // The deleted-items sheet.
    DataRecoveryWindowController::registerSheet();
    // Scripts: the editor that "Edit Scripts…" opens.
    ScriptEditorPresenter::install();
    // A table cell's failed save is told with the program's alerts.
    QVTableCellView::setSaveFailureAlert(&AlertPresenter::presentWarning);
    // Photos open in the photo browser from the record list, and in the quick preview from
    // the record editor.
    FormEntryListViewController::setMediaViewerFactory(&MediaWindowOpener::openForRecordList);
    RecordEditViewController::setPhotoPreviewer(&PhotoPreviewWindowController::previewFromCell);
    // The record list's Export Records sheet.
    FormEntryListViewController::setExportSheetFactory(&ExportRecordsWindowController::makeForList);
    // A record prints through a custom layout, page or label, with the layout's item views.
    PrintedRecordLayout::setMaker(&QVPrintRecordLayoutView::make);
    // The items a layout is made of (drawing objects, value, compound, media and field items),
    // by their stored class names.
    LayoutItemFactory::registerAllItems();
    // The layout inspector's label template chooser and label sheet editor.
    LayoutPropertiesTabViewController::setLabelSelectorFactory(&LabelPopups::makeLabelSelector);
    LayoutPropertiesTabViewController::setLabelEditorFactory(&LabelPopups::makeLabelEditor);
    // Location rows and items edit their place on the map.
    MapCellController::setLocationSheetFactory(&MapWindowController::openLocationSheet);
    // A table grid's column settings edit the table's sub-fields.
    TableFieldViewController::setTableFieldInspectorFactory(
        &FieldPropertiesTabViewController::makeTableFieldInspector);
    // Stored shortcuts shown as text.
    ValueTransformer::setValueTransformerForName(std::make_shared<QVShortcutTransformer>(),
                                                 QVShortcutTransformer::registeredName);
    // The workspace's layout pane.
    LayoutViewController::registerPane();
    // The calendar and map panes.
    MonthViewController::registerPane();
    MapViewController::registerPane();
    // The record editor: its pane and its rows.
    RecordEditViewController::registerRecordEditor();
    // A document's scripts may use the network and files once the user allowed it.
    QVScriptTrust::setPrompt(&QVApplication::askToTrustScripts);
    // The address book: the user's folder of vCard files. Contact rows, the grid's contact
    // completions and the contacts import all read it.
    qv::ContactStore::setShared(
        std::make_shared<qv::VCardFolderContactStore>(qv::VCardFolderContactStore::defaultFolder()));
    // Each document's sync: its nearby listener and peers, and its provider. Set up when its
    // store opens, run by Sync Now, stopped when it closes or its encryption changes (the
    // listener's connection must not meet the key change).
    installDocumentSync();
    QVDatabaseDocument::Hooks documentHooks = QVDatabaseDocument::hooks();
    documentHooks.setupSync = [](QVDatabaseDocument& document) {
        // Outside requests to run its scripts reach it over the session bus.
        DocumentScriptingBus::attach(&document);
        document.setupSync();
    };
    documentHooks.startSync = [](QVDatabaseDocument& document) { document.startSync(); };
    documentHooks.stopSync = [](QVDatabaseDocument& document) {
        document.tearDownPeerSync();
        document.stopCloudantSync();
        document.stopCloudKitSync();
    };
    documentHooks.updateListenerTxtRecord = [](QVDatabaseDocument& document) {
        document.updateListenerTxtRecord();
    };
    QVDatabaseDocument::setHooks(std::move(documentHooks));
    // The preferences' Sync pane: provider, sign-in, nearby devices and the sync password.
    PreferencesWindowController::setSyncPaneFactory(&SyncSettingsViewController::makePane);
    // The preferences' Lists pane: the categories and pick-list editors.
    PreferencesWindowController::setListsPaneFactory(&ListSettingsViewController::makePane);
}
