#pragma once

#include <QtCore/QString>

// Names and user-info keys of the notifications by which the document window, its workspace,
// the record list and the record panes talk. The object each is posted with is noted; observers
// filter by it so that open documents never react to each other.
namespace QVWorkspaceNotifications {
// --- Posted by the main window controller (object: itself) ---
// {"selection": QVSelection}; also posted by the record list with "updateListView" false when
// it changed the form itself.
inline const QString formSelectionDidChange = QStringLiteral("QVFormSelectionDidChangeNotification");
inline const QString collapseMainSplitView = QStringLiteral("QVCollapseMainSplitView");
inline const QString expandMainSplitView = QStringLiteral("QVExpandMainSplitView");
inline const QString toggleLayoutInspector = QStringLiteral("QVToggleLayoutInspectorNotification");
inline const QString searchTextDidChange = QStringLiteral("QVSearchTextDidChange");
inline const QString searchTextDidClear = QStringLiteral("QVSearchTextDidClear");
inline const QString searchButtonClicked = QStringLiteral("QVSearchButtonClicked");

// --- Posted towards the main window (object: the main window controller) ---
inline const QString expandOrCollapseMainSplitView = QStringLiteral("QVExpandOrCollapseMainSplitView");
// The record pane's collapse button (workspace or record list).
inline const QString expandOrCollapseDetailSplitView =
    QStringLiteral("QVExpandOrCollapseDetailSplitView");
inline const QString showLayoutInspector = QStringLiteral("QVShowLayoutInspectorNotifiction");

// --- Posted by the record list (object: the document, or the list for the back button) ---
inline const QString formEntrySelectionDidChange =
    QStringLiteral("QVFormEntrySelectionDidChangeNotification");
// {"selectedRecordCount": number} or {"primaryKey": "-alerts-" | "-favourites-"}, or none.
inline const QString noRecordSelected = QStringLiteral("QVNoRecordSelected");
inline const QString showBackButton = QStringLiteral("QVShowBackButtonNotification");

// --- Posted by the workspace ---
inline const QString backOneForm = QStringLiteral("QVBackOneFormNotifiction"); // object: the list pane
inline const QString previousRecord = QStringLiteral("QVPreviousRecordNotification"); // window
inline const QString nextRecord = QStringLiteral("QVNextRecordNotification");         // window
inline const QString favouriteUpdated = QStringLiteral("QVFavouriteUpdatedNotification"); // window
inline const QString recordColourChanged = QStringLiteral("QVRecordColourChanged"); // document, {"colour"}
inline const QString layoutViewSelected = QStringLiteral("QVLayoutViewSelected"); // window
inline const QString toggleTextInspector = QStringLiteral("QVToggleTextInspectorNotification");
inline const QString toggleCalculationsRow = QStringLiteral("QVToggleCalculationsRow"); // window

// --- Posted by others with the document as object ---
inline const QString syncPulling = QStringLiteral("QVSyncPullingNotification");
inline const QString syncProgress = QStringLiteral("QVSyncProgressNotification");
inline const QString syncPushing = QStringLiteral("QVSyncPushingNotification");
inline const QString syncComplete = QStringLiteral("QVSyncCompleteNotification");
inline const QString cloudKitProcessingRecords =
    QStringLiteral("QVCloudKitProcessingRecordsNotification");
inline const QString nextLayout = QStringLiteral("QVNextLayoutNotification");
inline const QString previousLayout = QStringLiteral("QVPreviousLayoutNotification");
inline const QString showConsoleLog = QStringLiteral("QVShowConsoleLog");
// Values the list's calculations row sums changed elsewhere (a number, a photo count).
inline const QString numberValueChanged = QStringLiteral("QVNumberValueChanged");

// --- User-info keys ---
inline const QString selectionKey = QStringLiteral("selection");
inline const QString updateListViewKey = QStringLiteral("updateListView");
inline const QString selectedRecordCountKey = QStringLiteral("selectedRecordCount");
inline const QString primaryKeyKey = QStringLiteral("primaryKey");
inline const QString colourKey = QStringLiteral("colour");
inline const QString layoutKey = QStringLiteral("layout");
inline const QString layoutViewControllerKey = QStringLiteral("layoutViewController");
inline const QString completedCountKey = QStringLiteral("completedCount");
inline const QString changesCountKey = QStringLiteral("changesCount");
inline const QString progressKey = QStringLiteral("progress");
} // namespace QVWorkspaceNotifications
