/*
 * Fixes the strings by which separate parts of the program recognise each other's messages, so a
 * poster and an observer that use the same constant cannot drift apart in spelling. It has no
 * logic and no changing state. The texts come in groups: names that start with QV, then unprefixed
 * keys, then two identifiers wrapped in hyphens. Each constant is an inline variable, so all
 * sources that include the header share one object, and a changed text needs all of them rebuilt.
 */
#pragma once

#include <QtCore/QString>

// Notification names and user-info keys the record lists observe and post.
namespace RecordListNotifications {
// QStringLiteral lays out the characters at compile time, so these constants need no heap
// allocation at startup. The text cannot be derived from the identifier, because the ending
// varies: printRecord holds "QVPrintRecordNotification", while refreshRecordsList holds
// "QVRefreshRecordsList" with no suffix. Use the constant instead of typing the text.
inline const QString printRecord = QStringLiteral("QVPrintRecordNotification");
inline const QString refreshRecordsList = QStringLiteral("QVRefreshRecordsList");
inline const QString recordColourChanged = QStringLiteral("QVRecordColourChanged");
inline const QString searchTextDidChange = QStringLiteral("QVSearchTextDidChange");
// A separate text from searchTextDidChange, so code that must react to both changing and clearing
// has to match both names.
inline const QString searchTextDidClear = QStringLiteral("QVSearchTextDidClear");
inline const QString searchSelectedForm = QStringLiteral("QVSearchSelectedFormNotification");
inline const QString searchAllForms = QStringLiteral("QVSearchAllFormsNotification");
inline const QString numberValueChanged = QStringLiteral("QVNumberValueChanged");
inline const QString previousRecord = QStringLiteral("QVPreviousRecordNotification");
inline const QString nextRecord = QStringLiteral("QVNextRecordNotification");
inline const QString firstRecord = QStringLiteral("QVFirstRecordNotification");
inline const QString lastRecord = QStringLiteral("QVLastRecordNotification");
inline const QString exportRecords = QStringLiteral("QVExportRecordsNotification");
inline const QString addRecord = QStringLiteral("QVAddRecordNotification");
inline const QString duplicateRecord = QStringLiteral("QVDuplicateRecordNotification");
inline const QString showAlertRecord = QStringLiteral("QVShowAlertRecordNotification");
inline const QString addLinkedRecord = QStringLiteral("QVAddLinkedRecordNotification");
inline const QString showLinkedRecords = QStringLiteral("QVShowLinkedRecords");
inline const QString collapseMainSplitView = QStringLiteral("QVCollapseMainSplitView");
inline const QString expandMainSplitView = QStringLiteral("QVExpandMainSplitView");
inline const QString advancedFindAndReplace = QStringLiteral("QVAdvancedFindAndReplace");
inline const QString customizedForm = QStringLiteral("QVCustomizedFormNotification");
inline const QString backOneForm = QStringLiteral("QVBackOneFormNotifiction");
inline const QString toggleCalculationsRow = QStringLiteral("QVToggleCalculationsRow");
inline const QString fieldUpdated = QStringLiteral("QVFieldUpdatedNotification");
inline const QString freezeHeaderColumns = QStringLiteral("QVFreezeHeaderColumns");
inline const QString setFrozenColumns = QStringLiteral("QVSetFrozenColumns");
inline const QString fieldValueChanged = QStringLiteral("QVFieldValueChanged");
inline const QString formulaValuesUpdated = QStringLiteral("QVFormulaValuesUpdated");
inline const QString recalculatingFieldFormulas = QStringLiteral("QVRecalculatingFieldFormulas");

inline const QString noRecordSelected = QStringLiteral("QVNoRecordSelected");
inline const QString updateScriptsMenu = QStringLiteral("QVUpdateScriptsMenuNotification");
inline const QString formEntrySelectionDidChange =
    QStringLiteral("QVFormEntrySelectionDidChangeNotification");
// Differs from formEntrySelectionDidChange only by the missing "Entry"; the two texts are not
// equal, so mixing them up compiles but matches the wrong event.
inline const QString formSelectionDidChange = QStringLiteral("QVFormSelectionDidChangeNotification");
inline const QString formEntrySelectionDidDoubleClick =
    QStringLiteral("QVFormEntrySelectionDidDoubleClickNotification");
inline const QString recordAdded = QStringLiteral("QVRecordAddedNotification");
inline const QString layoutViewNeedsDisplay = QStringLiteral("QVLayoutViewNeedsDisplay");
inline const QString favouriteUpdated = QStringLiteral("QVFavouriteUpdatedNotification");
inline const QString recordsNeedRefreshing = QStringLiteral("QVRecordsNeedRefreshing");
inline const QString dateValueUpdated = QStringLiteral("QVDateValueUpdatedNotification");
inline const QString selectedLinkedRecord = QStringLiteral("QVSelectedLinkedRecordNotification");
inline const QString showBackButton = QStringLiteral("QVShowBackButtonNotification");
inline const QString expandOrCollapseDetailSplitView =
    QStringLiteral("QVExpandOrCollapseDetailSplitView");
// Distinct from collapseMainSplitView and expandMainSplitView, which each name one direction;
// matching this text does not cover either of them.
inline const QString expandOrCollapseMainSplitView = QStringLiteral("QVExpandOrCollapseMainSplitView");

// From here the texts lose the QV prefix and follow the identifier without its final "Key":
// primaryKeyKey gives "primaryKey".
inline const QString primaryKeyKey = QStringLiteral("primaryKey");
inline const QString selectedRecordCountKey = QStringLiteral("selectedRecordCount");
inline const QString updateListViewKey = QStringLiteral("updateListView");
inline const QString selectionKey = QStringLiteral("selection");
inline const QString recordKey = QStringLiteral("record");
inline const QString selectFirstFieldKey = QStringLiteral("selectFirstField");
inline const QString deletedRecordsKey = QStringLiteral("deletedRecords");
inline const QString dateFieldKey = QStringLiteral("dateField");
// Holds "backOneForm", which is also the identifier of a notification name above. The constant
// backOneForm has a different text, so the two are not interchangeable.
inline const QString backOneFormKey = QStringLiteral("backOneForm");
inline const QString searchFieldKey = QStringLiteral("searchField");
inline const QString searchPredicateKey = QStringLiteral("searchPredicate");
inline const QString searchTermKey = QStringLiteral("searchTerm");
inline const QString colourKey = QStringLiteral("colour");
// Outside the pattern of the keys above: no "Key" in the identifier, and the text starts with a
// capital.
inline const QString deleteRecordsAlertSuppress = QStringLiteral("DeleteRecordsAlertSuppress");

// The hyphens at both ends are part of the value, so a comparison with plain "favourites" fails.
inline const QString favouritesID = QStringLiteral("-favourites-");
inline const QString alertsID = QStringLiteral("-alerts-");
} // namespace RecordListNotifications
