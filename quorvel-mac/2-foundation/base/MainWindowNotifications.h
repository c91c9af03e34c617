/*
 * Gives the main window's notifications shared string constants, so that the code that posts and
 * the code that observes can refer to one text instead of typing it twice. The compiler catches a
 * misspelt constant but not a misspelt literal. Being inline, each constant is a single object
 * across the program, and the header can be included anywhere without a matching source file.
 * There is no logic here: the constants fall into the window's own events, menu commands passed
 * on, and the sidebar's events.
 */
#pragma once

#include <QtCore/QString>

// Names of the notifications the main window and its sidebar post and observe.
namespace QVMainWindowNotifications {
// The will-change and did-change names are separate texts, so observing one does not deliver the
// other.
inline const QString formSelectionWillChange = QStringLiteral("QVFormSelectionWillChangeNotification");
inline const QString formSelectionDidChange = QStringLiteral("QVFormSelectionDidChangeNotification");
// Values do not follow one pattern: some end in "Notification" and others, like this one, do not.
// Use the constant; the text cannot be worked out from its name.
inline const QString noFormSelected = QStringLiteral("QVNoFormSelected");
// Failure and completion have different names, so code waiting for a sync to end needs to observe
// both.
inline const QString syncFailed = QStringLiteral("QVSyncFailedNotification");
inline const QString syncPulling = QStringLiteral("QVSyncPullingNotification");
inline const QString syncPushing = QStringLiteral("QVSyncPushingNotification");
inline const QString syncComplete = QStringLiteral("QVSyncCompleteNotification");
inline const QString cloudKitProcessingRecords = QStringLiteral("QVCloudKitProcessingRecordsNotification");
inline const QString autoLockChanged = QStringLiteral("QVAutoLockChangedNotification");
// Distinct from collapseMainSplitView and expandMainSplitView below, which name one direction
// each.
inline const QString expandOrCollapseMainSplitView = QStringLiteral("QVExpandOrCollapseMainSplitView");
inline const QString addForm = QStringLiteral("QVAddFormNotification");
inline const QString showLayoutInspector = QStringLiteral("QVShowLayoutInspectorNotifiction");
inline const QString appLocked = QStringLiteral("QVAppLockedNotification");
inline const QString formTemplateURLSelected = QStringLiteral("QVFormTemplateURLSelected");
inline const QString bentoTemplateURLSelected = QStringLiteral("QVBentoTemplateURLSelected");
inline const QString displayProgressSheet = QStringLiteral("QVDisplayProgressSheet");
inline const QString dismissProgressSheet = QStringLiteral("QVDismissProgressSheet");
inline const QString showAlertMessage = QStringLiteral("QVShowAlertMessageNotification");
inline const QString scriptPrompt = QStringLiteral("QVScriptPromptNotification");
inline const QString collapseMainSplitView = QStringLiteral("QVCollapseMainSplitView");
inline const QString expandMainSplitView = QStringLiteral("QVExpandMainSplitView");
// Changing and clearing the search text have their own names; an observer that mirrors the text
// needs both.
inline const QString searchTextDidChange = QStringLiteral("QVSearchTextDidChange");
inline const QString searchTextDidClear = QStringLiteral("QVSearchTextDidClear");
inline const QString searchButtonClicked = QStringLiteral("QVSearchButtonClicked");
// This is the name AppKit gives its own notification, hence the NS prefix. The spelling has to
// stay exactly as the system has it.
inline const QString systemColorsDidChange = QStringLiteral("NSSystemColorsDidChangeNotification");

// Re-posted menu commands (object: the window controller unless noted).
inline const QString willPrintRecord = QStringLiteral("QVWillPrintRecordNotification");
inline const QString printRecord = QStringLiteral("QVPrintRecordNotification");
inline const QString setFrozenColumns = QStringLiteral("QVSetFrozenColumns");
inline const QString freezeHeaderColumns = QStringLiteral("QVFreezeHeaderColumns");
// Easily confused with recordAdded in the sidebar's group: this one is a command, the other
// reports an addition, and their texts differ.
inline const QString addRecord = QStringLiteral("QVAddRecordNotification");
inline const QString saveEditRecord = QStringLiteral("QVSaveEditRecordNotification");
inline const QString editScripts = QStringLiteral("QVEditScriptsNotification");
inline const QString duplicateRecord = QStringLiteral("QVDuplicateRecordNotification");
inline const QString nextRecord = QStringLiteral("QVNextRecordNotification");
inline const QString previousRecord = QStringLiteral("QVPreviousRecordNotification");
inline const QString firstRecord = QStringLiteral("QVFirstRecordNotification");
inline const QString lastRecord = QStringLiteral("QVLastRecordNotification");
// An observer that filters on the window controller as the object would miss this one, and
// likewise the layout and backup names below.
inline const QString backOneForm = QStringLiteral("QVBackOneFormNotifiction"); // object: the record list
inline const QString exportRecords = QStringLiteral("QVExportRecordsNotification");
inline const QString refreshRecordsList = QStringLiteral("QVRefreshRecordsList");
inline const QString advancedFindAndReplace = QStringLiteral("QVAdvancedFindAndReplace");
inline const QString nextLayout = QStringLiteral("QVNextLayoutNotification");         // object: the document
inline const QString previousLayout = QStringLiteral("QVPreviousLayoutNotification"); // object: the document
inline const QString restoreBackup = QStringLiteral("QVRestoreBackupNotification");   // no object
// A key by its name and its plain value, not a notification name; it goes with customizedForm in
// the sidebar's group.
inline const QString customizedFormNewFormKey = QStringLiteral("newForm");

// The sidebar's.
inline const QString outlineSelectionIsAboutToChange = QStringLiteral("QVOutlineViewSelectionIsAboutToChange");
// One of three similar names: showAlertForm is also the sidebar's, while showAlertMessage belongs
// to the window's group.
inline const QString showAlertRecord = QStringLiteral("QVShowAlertRecordNotification");
inline const QString recordAdded = QStringLiteral("QVRecordAddedNotification");
inline const QString themeChanged = QStringLiteral("QVThemeChangedNotification");
inline const QString reloadFormsOutlineView = QStringLiteral("QVReloadFormsOutlineView");
inline const QString customizedForm = QStringLiteral("QVCustomizedFormNotification");
inline const QString favouriteUpdated = QStringLiteral("QVFavouriteUpdatedNotification");
inline const QString alertsUpdated = QStringLiteral("QVAlertsUpdatedNotification");
inline const QString duplicateForm = QStringLiteral("QVDuplicateFormNotification");
inline const QString exportForm = QStringLiteral("QVExportFormNotification");
inline const QString viewAllForms = QStringLiteral("QVViewAllFormsNotification");
inline const QString viewMyForms = QStringLiteral("QVViewMyFormsNotification");
inline const QString showAlertForm = QStringLiteral("QVShowAlertFormNotification");
inline const QString savedSearch = QStringLiteral("QVSavedSearchNotification");
inline const QString categoryUpdated = QStringLiteral("QVCategoryUdatedNotification");
inline const QString viewRecord = QStringLiteral("QVViewRecordNotification");
inline const QString selectRecord = QStringLiteral("QVSelectRecordNotification");
} // namespace QVMainWindowNotifications
