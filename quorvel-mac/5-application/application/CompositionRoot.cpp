#include "application/CompositionRoot.h"

#include "base/AlertPresenter.h"
#include "calendarmap/map/MapWindowController.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/lists/ListSettingsViewController.h"
#include "formdesigner/scripts/QVShortcutTransformer.h"
#include "importexport/ExportRecordsWindowController.h"
#include "layout/LabelPopups.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/QVPrintRecordLayoutView.h"
#include "media/PhotoPreviewWindowController.h"
#include "media/QVMediaWindowController.h"
#include "preferences/PreferencesWindowController.h"
#include "printing/PrintedRecordLayout.h"
#include "recordeditor/MapCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "sync/SyncSettingsViewController.h"
#include "widgets/QVTableCellView.h"

#include <memory>

void installFeatureMakers()
{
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
    // The preferences' Sync pane: provider, sign-in, nearby devices and the sync password.
    PreferencesWindowController::setSyncPaneFactory(&SyncSettingsViewController::makePane);
    // The preferences' Lists pane: the categories and pick-list editors.
    PreferencesWindowController::setListsPaneFactory(&ListSettingsViewController::makePane);
}
