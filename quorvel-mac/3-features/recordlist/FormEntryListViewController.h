#pragma once

#include "model/QVAggregateResult.h"
#include "utilities/QVPredicate.h"

#include "base/QVBaseViewController.h"
#include "base/QVResponder.h"
#include "grid/SGTableGridDataSource.h"
#include "grid/SGTableGridDelegate.h"
#include "recordlist/FormEntryExportSheet.h"
#include "recordlist/FormEntryListPresentation.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/FormEntryRecordCache.h"
#include "recordlist/FormEntryRecordPane.h"
#include "recordlist/FormEntryRows.h"
#include "recordlist/ListGrid.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QPainter;
class QPalette;
class QRect;
struct AlertRequest;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
namespace docstore {
class Model;
}
class QUndoStack;
class QUrl;
class QVError;
class FieldSelectorDelegate;
class FieldSelectorViewController;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;
class QVSelection;
class QVUserDefaults;
class FindAndReplaceWindowController;
class ProgressPanelWindowController;
class QMenu;
class QSlider;
class QToolButton;
class SGFooterPopupButtonCell;
class SGFooterTextCell;
class SGGroupSummaryCell;
class SGTableGrid;
class SGTableGridCell;

namespace qv {
class ContactStore;
class Progress;
}

// How a record picker tells its owner (a link-field or table-field editor) that the chosen
// records were linked or copied. The list holds its delegate weakly.
class RecordSelectionDelegate
{
public:
    virtual ~RecordSelectionDelegate() = default;
    virtual void didSelectRecords() {}
};

// The controller of a list of records: the form or saved search chosen in the sidebar, the
// records linked to one record, a record picker, the Favorites and Alerts pseudo forms. It
// decides which records are listed and how (rows, sections, columns), keeps the document's
// current selection and the list in step, and is the spreadsheet grid's data source and
// delegate in the multi-column mode.
//
// The rows are a compact index (FormEntryRows: record identifiers, section titles, summary
// markers); record models are loaded only for the rows drawn or acted on, through a bounded
// cache. The list's mode is told apart by its presentation (grid, photo grid, single column).
//
// Made with create() (the grid holds its data source weakly). The owner sets the document,
// form, search predicate and selection, then asks for the view. Main thread only.
//
// The implementation is split by concern: FormEntryListViewController.cpp (set-up,
// registrations, tear-down), +Loading.cpp (switching selections, loading rows, count and
// title), +Selection.cpp (rows and the selection's record), +GridDataSource.cpp (values,
// cells, formatters, colours), +GridEditing.cpp (storing values, completions, accessories).
class FormEntryListViewController : public QVBaseViewController,
                                    public QVResponder,
                                    public SGTableGridDataSource,
                                    public std::enable_shared_from_this<FormEntryListViewController>
{
    Q_OBJECT
public:
    static std::shared_ptr<FormEntryListViewController> create();
    ~FormEntryListViewController() override;

    // --- What the owner sets before the view loads ---
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    std::shared_ptr<QVForm> selectedForm() const { return m_selectedForm; }
    void setSelectedForm(const std::shared_ptr<QVForm>& form) { m_selectedForm = form; }
    bool showColumnTableView() const { return m_showColumnTableView; }
    void setShowColumnTableView(bool on) { m_showColumnTableView = on; }
    // A workspace shows its own search scope bar above the list; the list then keeps its
    // form-name title while searching instead of showing a second pair of scope buttons.
    void setScopeBarShownAbove(bool on) { m_scopeBarShownAbove = on; }
    bool scopeBarShownAbove() const { return m_scopeBarShownAbove; }
    // The record view beside the list, held weakly.
    void setRecordPane(const std::weak_ptr<FormEntryRecordPane>& pane) { m_recordPane = pane; }
    std::shared_ptr<FormEntryRecordPane> recordPane() const { return m_recordPane.lock(); }

    // Picker state (the record editor's link and table fields).
    bool isSelectingRecords() const { return m_isSelectingRecords; }
    void setIsSelectingRecords(bool on) { m_isSelectingRecords = on; }
    bool isCopyingRecords() const { return m_isCopyingRecords; }
    void setIsCopyingRecords(bool on) { m_isCopyingRecords = on; }
    // Records already linked, which a link picker leaves out.
    QStringList linkedRecords() const { return m_linkedRecords; }
    void setLinkedRecords(const QStringList& ids) { m_linkedRecords = ids; }
    std::shared_ptr<QVField> linkedFromField() const { return m_linkedFromField; }
    void setLinkedFromField(const std::shared_ptr<QVField>& f) { m_linkedFromField = f; }
    std::shared_ptr<QVFormEntry> linkedFromFormEntry() const { return m_linkedFromFormEntry; }
    void setLinkedFromFormEntry(const std::shared_ptr<QVFormEntry>& r) { m_linkedFromFormEntry = r; }

    // --- Content ---
    const FormEntryRows& sortedFormEntries() const { return m_sortedFormEntries; }
    const FormEntryRows& recordsWithoutSections() const { return m_recordsWithoutSections; }
    QList<std::shared_ptr<QVField>> fieldsWithoutSections() const { return m_fieldsWithoutSections; }
    std::shared_ptr<QVField> recordColourField() const { return m_recordColourField; }
    QString currentSearchTerm() const { return m_currentSearchTerm; }
    void setCurrentSearchTerm(const QString& term) { m_currentSearchTerm = term; }
    bool isFavourites() const { return m_isFavourites; }
    bool isAlerts() const { return m_isAlerts; }
    bool isHidingSections() const { return m_isHidingSections; }
    bool includeGroupSummaryRows() const { return m_includeGroupSummaryRows; }
    bool isSearchingAllForms() const { return m_isSearchingAllForms; }
    void setIsSearchingAllForms(bool on) { m_isSearchingAllForms = on; }
    bool isPasting() const { return m_isPasting; }
    void setIsPasting(bool on) { m_isPasting = on; }
    bool isDeletingRecord() const { return m_isDeletingRecord; }
    void setIsDeletingRecord(bool on) { m_isDeletingRecord = on; }
    bool formStructureChangedFlag() const { return m_formStructureChanged; }
    void setFormStructureChangedFlag(bool on) { m_formStructureChanged = on; }
    qsizetype previousSelectedRow() const { return m_previousSelectedRow; }
    QStringList cachedAutoCompleteValuesForField() const { return m_cachedAutoCompleteValues.value_or(QStringList()); }
    bool hasCachedAutoCompleteValues() const { return m_cachedAutoCompleteValues.has_value(); }

    // --- Rows fed from outside (the calendar's chosen days, the map's area) ---
    // While the list is filtered, its rows are the ones given here and survive every reload:
    // a reload drops the records that are gone from the store (and titles left without
    // records), nothing more. Ending the filter leaves the rows as they are; the owner then
    // reloads (refreshFormEntries).
    void setSortedFormEntries(const FormEntryRows& rows) { m_sortedFormEntries = rows; }
    void setRecordsWithoutSections(const FormEntryRows& rows) { m_recordsWithoutSections = rows; }
    bool isFilteringByDate() const { return m_isFilteringByDate; }
    void setIsFilteringByDate(bool on) { m_isFilteringByDate = on; }

    // The record model of a row; null for a title, a summary or a row past the end.
    std::shared_ptr<QVFormEntry> recordAtRow(qsizetype row);
    FormEntryRecordCache& recordCache() { return m_recordCache; }

    // The presentation of the rows; the grid's in the multi-column mode.
    FormEntryListPresentation* presentation() const { return m_presentation.get(); }
    SGTableGrid* theTableGrid() const;
    QLabel* recordsCountTextField() const;
    QLabel* addRecordHelpText() const;
    QPushButton* addButton() const;
    QPushButton* deleteButton() const;
    QPushButton* selectRecordsButton() const;

    // --- Loading (FormEntryListViewController+Loading.cpp) ---
    void formSelectionChanged(const std::shared_ptr<QVSelection>& selection);
    const FormEntryRows& refreshFormEntries();
    // A form opens on its first records (a screenful and more) when it holds more; the rest
    // are read a moment later, once the window has shown, a slice at a time between the
    // window's events, so it goes on painting and scrolling meanwhile (as a list growing at
    // its end where the first page is its top). A command's input (a key, a click away from
    // a scroll bar) first has the rest read at once, so no command ever meets a partial list.
    // Reads them now.
    void loadRestOfRecords();
    // Reads the next slice of the rest (for about `budget`); false once none remain.
    bool readRestOfRecordsSlice(std::chrono::milliseconds budget = std::chrono::milliseconds(12));
    bool isRestOfRecordsPending() const { return m_restOfRecordsPending; }
    static constexpr int kFirstRecordsPage = 500;
    // While a form's stored record beyond its first page opens the list, the rows are a page
    // around that record (it is selected and shown at once, in its place in the form's order)
    // until the rest are read: the number of the form's records before the page's first one.
    // 0 when the rows start at the top of the list.
    qint64 recordsBeforeLoadedRows() const { return m_recordsBeforeLoaded; }
    void updateRecordCount();
    QString windowTitleForDocumentDisplayName(const QString& displayName = {}) const;
    void formStructureChanged();
    void refreshFromFormUpdate();
    void showAlertsRecord(const std::shared_ptr<QVFormEntry>& record);
    // "selected-record-" followed by the saved search's identifier, else the form's; empty
    // when the selection has neither.
    QString selectedRecordSettingsKey() const;

    // --- Selection (FormEntryListViewController+Selection.cpp) ---
    void recordSelected(const qv::IndexSet& rows);
    // `near` is where the record is likely listed (a row just added), -1 when unknown;
    // `reload` false when the list view was reloaded just before, with the rows as they are.
    void selectSelectedRecord(qsizetype near = -1, bool reload = true);
    void refreshSelectedRow();
    void recordValueStored(const qv::Notification& notification);

    // --- Section titles of records added or edited since the rows were read (+Sections.cpp) ---
    // Gives the records `ids` the section titles the list's rule gives their values now,
    // where the list shows titles; the records keep their places, runs of equal titles share
    // one title row. True when the rows changed (the caller reloads the presentation).
    // `rows`, where given, are where the records were last seen (looked for near there first).
    bool retitleRecords(const QStringList& ids, const QList<qsizetype>& rows = {});
    // The same once the current event is done, for records edited in place; the rows are
    // reloaded and the selected record stays selected.
    void scheduleRetitle(const QString& id, qsizetype row = -1);
    void scrollRowToVisible(qsizetype row, bool animate);
    void doubleClickedRecord();

    // --- Adding, duplicating, deleting (+Records.cpp) ---
    // A new record of the selected form with its defaults (the calendar's day, the link to a
    // linked list's parent record, the parent's join value), saved, listed and selected; posts
    // "QVRecordAddedNotification". Null when no form is selected or the save failed (reported;
    // nothing is listed or counted then).
    std::shared_ptr<QVFormEntry> addRecord();
    // Duplicates the selected records; their copies are selected 0.3 s later.
    void duplicateRecord();
    // Asks before deleting (or unlinking) the selected records, unless the user silenced it.
    void confirmDelete();
    // Deletes (or, in a linked list, unlinks) the selected records in one transaction. Only
    // the records actually removed are counted and announced; a failure is reported.
    void deleteRecord();
    // Deletes the record, or unlinks it from the linked list's parent record; true when it
    // is gone from the list. Its reminders go only with a deleted record.
    bool deleteOneRecord(const std::shared_ptr<QVFormEntry>& record, QVError* error = nullptr);
    // Rebuilds the list and selects the record row that takes the deleted rows' place.
    void selectRowAfterDelete();
    qsizetype firstSelectedRow() const { return m_firstSelectedRow; }

    // --- Quick search, record picking, linked lists (+Search.cpp) ---
    virtual void searchTextChanged(const qv::Notification& notification);
    virtual void searchTextCleared();
    virtual void searchSelectedForm(const qv::Notification& notification);
    virtual void searchAllForms(const qv::Notification& notification = {});
    void searchForm(const QString& term);
    void searchAllFormsAction();
    void searchSelectedFormAction();
    // The list's own search field.
    void searchDatabase(const QString& term);
    const FormEntryRows& formEntriesForSearchTerm(const QString& term);
    const FormEntryRows& allFormEntriesForSearchTerm(const QString& term);
    // The rule editor's predicate of the last search of the selected form; cleared by every
    // text search and by clearing the search.
    // The rules the list is narrowed by: the selected saved search's, or the rule editor's
    // when it applied rules of its own (not yet saved).
    const std::optional<QVPredicate>& searchPredicate() const { return m_searchPredicate; }
    void setSearchPredicate(const std::optional<QVPredicate>& predicate)
    {
        m_searchPredicate = predicate;
    }

    // The picker's owner, told when the chosen records were linked or copied; held weakly.
    std::shared_ptr<RecordSelectionDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<RecordSelectionDelegate>& d) { m_delegate = d; }
    std::shared_ptr<QVField> tableField() const { return m_tableField; }
    void setTableField(const std::shared_ptr<QVField>& f) { m_tableField = f; }
    std::shared_ptr<QVFormEntry> tableFieldRecord() const { return m_tableFieldRecord; }
    void setTableFieldRecord(const std::shared_ptr<QVFormEntry>& r) { m_tableFieldRecord = r; }
    void showLinkableRecords();
    // Links (or copies) the records of the selected rows; false (the old links kept, the
    // failure reported) when they could not be stored.
    bool selectRecordsAction();
    void selectAllRecordsAction();
    void selectNoRecordsAction();
    virtual void showLinkedRecords(const qv::Notification& notification = {});
    virtual void addLinkedRecord(const qv::Notification& notification = {});
    void backOneForm();
    virtual void handleBackOneFormNotification();
    // `index` is the navigator pop-up's item (0 its title).
    void switchFormAction(qsizetype index);
    QWidget* searchAllButton() const;
    QWidget* searchSelectedFormButton() const;
    QWidget* formNameTextField() const;

    // --- Calculation bar and recalculation (+Calculations.cpp) ---
    virtual void updateCalculationField();
    void setupCalculationFieldPopup();
    // `index` is the pop-up's chosen item.
    void selectCalculationField(qsizetype index);
    virtual void updateCalculations();
    virtual void recalculatingFieldFormulas();
    virtual void formulaValuesUpdated();
    void cellPopupMenuItemSelected() {}
    // The records the bar aggregates: a linked list's parent's linked records, else the list's.
    QList<std::shared_ptr<QVFormEntry>> calculationRecords();
    QWidget* calculationView() const;
    QLabel* calcResultTextField() const;
    QComboBox* calcResultPopupButton() const;
    QWidget* progressIndicator() const;
    QPushButton* refreshRecordsButton() const;

    // --- Colour, e-mail, fill, panes, validation (+Commands.cpp) ---
    virtual void recordColourChanged(const qv::Notification& notification);
    void sendEmailToAddresses();
    // The addresses of `field` in `rows` (ascending), appended to `emails`.
    void gatherEmails(QStringList& emails, const std::shared_ptr<QVField>& field,
                      const qv::IndexSet& rows);
    // "mailto:" with the subject and one header, every part encoded.
    static QUrl mailtoURL(const QString& subject, const QString& header, const QStringList& emails);
    void fillDown();
    void fillUp();
    void collapseOrExpandView();
    void expandSourceList();
    virtual void handleSplitViewCollapse();
    virtual void handleSplitViewExpand();
    QPushButton* expandSourceListButton() const;
    int showFormsButtonLeadingConstant() const { return m_showFormsButtonLeading; }
    // The responder chain's questions, by action name ("fillDown:", "deleteRecord:" ...).
    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

    // --- Grid data source (+GridDataSource.cpp) ---
    Operations implementedOperations() const override;
    qsizetype numberOfRowsInTableGrid(SGTableGrid* grid) override;
    qsizetype numberOfColumnsInTableGrid(SGTableGrid* grid) override;
    QString headerStringForColumn(SGTableGrid* grid, qsizetype column) override;
    QVariant objectValueForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    std::shared_ptr<SGTableGridCell> cellForColumn(SGTableGrid* grid, qsizetype column) override;
    // While all forms are searched each hit's row draws with its own form's cells and formats.
    std::shared_ptr<SGTableGridCell> cellForColumnRow(SGTableGrid* grid, qsizetype column,
                                                      qsizetype row) override;
    std::shared_ptr<SGTableGridFormatter> formatterForColumnRow(SGTableGrid* grid,
                                                                qsizetype column,
                                                                qsizetype row) override;
    std::shared_ptr<SGTableGridFormatter> formatterForColumn(SGTableGrid* grid,
                                                             qsizetype column) override;
    QVariantList availableObjectValuesForColumn(SGTableGrid* grid, qsizetype column) override;
    QColor tagColorForRow(SGTableGrid* grid, qsizetype row) override;
    QColor backgroundColorForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    QColor textColorForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    bool isGroupRow(SGTableGrid* grid, qsizetype row) override;
    std::vector<qsizetype> groupRowsInTableGrid(SGTableGrid* grid) override;
    bool canMoveColumns(SGTableGrid*, const qv::IndexSet&, qsizetype) override { return false; }
    bool canMoveRows(SGTableGrid*, const qv::IndexSet&, qsizetype) override { return false; }
    // The display value of one record's field (what a cell shows and a copy takes).
    QVariant displayValue(const std::shared_ptr<QVFormEntry>& record,
                          const std::shared_ptr<QVField>& field);

    // --- Grid delegate (+GridDataSource.cpp, +GridEditing.cpp) ---
    // The grid's delegate is a small forwarder (gridDelegate()) to these, because the data
    // source's and the delegate's operation flags share one name.
    std::shared_ptr<SGTableGridDelegate> gridDelegate() const { return m_gridDelegate; }
    void tableGridDidChangeRowSelection();
    void tableGridDidChangeColumnSelection();
    QUndoStack* undoManagerForTableGrid(SGTableGrid* grid);
    bool shouldEditColumn(SGTableGrid* grid, qsizetype column, qsizetype row);
    bool shouldFillColumn(SGTableGrid* grid, qsizetype column, qsizetype row);
    void userDidEnterInvalidStringInColumn(SGTableGrid* grid, qsizetype column, qsizetype row,
                                           const QString& error);
    void accessoryButtonClicked(SGTableGrid* grid, qsizetype column, qsizetype row);
    void undoStepGone(SGTableGrid* grid, bool redo);

    // --- Grid editing (+GridEditing.cpp) ---
    void setObjectValue(SGTableGrid* grid, const QVariant& value, qsizetype column,
                        qsizetype row) override;
    // Converts `value` to the stored shape of the field's type and stores it; false (nothing
    // stored, the invalid entry reported) when typed text cannot be read for the field.
    bool saveValueWithObject(const QVariant& value, const std::shared_ptr<QVField>& field,
                             const std::shared_ptr<QVFormEntry>& record);
    // A cell's undo step names its record and field (ListGrid::undoIdentity) and finds them
    // by these wherever the list now shows them.
    QVariant undoIdentityForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    bool locateUndoIdentity(SGTableGrid* grid, const QVariant& identity, qsizetype* column,
                            qsizetype* row) override;
    bool setObjectValueForUndoIdentity(SGTableGrid* grid, const QVariant& value,
                                       const QVariant& identity) override;
    UndoTarget undoTargetForIdentity(SGTableGrid* grid, const QVariant& identity) override;
    QStringList autocompleteValuesForEditString(SGTableGrid* grid, const QString& text,
                                                qsizetype column, qsizetype row) override;
    QImage accessoryButtonImageForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    // The accessory a cell of a field of `fieldType` shows in a selected row (null for none);
    // the sub-grids show the same ones.
    static QImage accessoryImageForFieldType(const QString& fieldType);
    bool addRows(SGTableGrid* grid, qsizetype count) override;
    void editNoteValueForField(const std::shared_ptr<QVField>& field);
    void viewPhotoForField(const std::shared_ptr<QVField>& field);
    QVariantList imageItemsForField(const std::shared_ptr<QVField>& field);
    // The photo browser's items of `record`'s photos in `field`: each entry with "fileURL", the
    // preview (at most 400 points, made once in `thumbnailFolder`). Shared with the sub-grids.
    static QVariantList imageItemsForRecord(const std::shared_ptr<QVFormEntry>& record,
                                            const std::shared_ptr<QVField>& field,
                                            const QString& thumbnailFolder);
    // Whether a pop-up or rating of the single-column list's row may act.
    bool popupButtonShouldPopup() const;
    bool levelIndicatorShouldEdit() const;

    // Opens photo viewers; installed by the media work, empty by default (nothing opens). The
    // viewer calls `closed` when its window is about to close.
    using MediaViewerFactory = std::function<std::shared_ptr<FormEntryMediaViewer>(
        const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field,
        const QVariantList& imageItems, const std::function<void()>& closed)>;
    static void setMediaViewerFactory(MediaViewerFactory factory);
    // The factory installed; empty when none is.
    static const MediaViewerFactory& mediaViewerFactory();
    std::shared_ptr<FormEntryMediaViewer> mediaWindowController() const { return m_mediaViewer; }

    // The folder of the document's cached thumbnails ("mini-", "prev-" files); tests point it
    // elsewhere. Empty restores the caches folder.
    static void setThumbnailFolderOverride(const QString& folder);
    QString thumbnailFolder() const;
    static QString thumbnailFolderForDocument(const QVDatabaseDocument* document);

    // --- Choosing the columns (+FieldSelector.cpp) ---
    // Shows "Select Fields" for the list in a popup below `sender` (the grid's top without
    // one), or raises the separate panel when it is open. Dragging the popup's title out of
    // it moves the selector into the panel.
    void showFieldsPopoverFromButton(QWidget* sender);
    void cornerButtonAction(QWidget* sender) { showFieldsPopoverFromButton(sender); }
    // The separate "Select Fields" panel, prepared for the current selection.
    QWidget* detachableWindowForPopover();
    // The shown fields changed: the grid takes its columns again, other lists reload.
    void didSelectField(const std::shared_ptr<QVField>& field);
    FieldSelectorViewController* fieldsPopoverSelectorViewController() const { return m_fieldsPopoverSelector.get(); }
    FieldSelectorViewController* fieldsWindowSelectorViewController() const { return m_fieldsWindowSelector.get(); }
    QWidget* fieldsPopover() const;
    QWidget* selectFieldsDetachedWindow() const;

    // The shared cells, made in viewDidLoad for a grid.
    std::shared_ptr<SGTableGridCell> textCell() const { return m_columnCells.text; }
    std::shared_ptr<SGTableGridCell> numberCell() const { return m_columnCells.number; }

    // --- Copy and paste (+Clipboard.cpp) ---
    // The selected cells' display texts on the clipboard as tab-separated text.
    void copyCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns, const qv::IndexSet& rows);
    // Stores the clipboard's tab-separated (else plain) text into the records at the selection:
    // one save of every change at the end, no undo step. A single cell takes the whole block,
    // adding the missing records first; a larger selection takes only its own size.
    void pasteCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns, const qv::IndexSet& rows);
    // The most lines a single-cell paste takes (each may add a record).
    static constexpr qsizetype kMaximumPastedLines = 10000;
    // The grid cell's class name as the clipboard's column list names it.
    static QString cellClassName(const SGTableGridCell* cell);
    // The field types a paste writes into (a number only without auto-increment).
    static bool takesPastedText(const QVField& field);

    // --- Sorting, summaries, footers, columns (+Columns.cpp) ---
    SGSortDirection sortDirectionForColumn(SGTableGrid* grid, qsizetype column) override;
    // The column menu: sort ascending, sort descending, hide the field, select fields.
    void didSortColumn(SGTableGrid* grid, qsizetype column);
    // The menu didSortColumn shows for `column` (built, not shown); its owner is the caller.
    QMenu* columnMenuForColumn(qsizetype column);
    // Where the column menu opens, in the list window's coordinates.
    QPoint columnMenuLocation(qsizetype column) const;
    // `item`: {"field": field, "direction": "asc" | "desc"}.
    void sortRecords(const QVariantMap& item);
    void hideField(const std::shared_ptr<QVField>& field);
    std::shared_ptr<SGTableGridCell> groupSummaryCellForColumn(SGTableGrid* grid, qsizetype column,
                                                               qsizetype row) override;
    void updateGroupSummaryCell(SGTableGrid* grid, SGTableGridCell* cell, qsizetype column,
                                qsizetype row) override;
    QVariant groupSummaryValueForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    std::optional<QString> valueForGroupSummaryColumn(SGTableGrid* grid, qsizetype column,
                                                      qsizetype row);
    // The records a footer calculation covers.
    QList<std::shared_ptr<QVFormEntry>> footerRecords();
    std::shared_ptr<SGTableGridCell> footerCellForColumn(SGTableGrid* grid, qsizetype column) override;
    QVariant footerValueForColumn(SGTableGrid* grid, qsizetype column) override;
    // `value`: the chosen entry, {"title", "calcType"} ("calcType" absent on the blank entry).
    void setFooterValue(SGTableGrid* grid, const QVariant& value, qsizetype column) override;
    double setWidthForColumn(SGTableGrid* grid, qsizetype column) override;
    void tableGridDidResizeColumn(const qv::Notification& notification);
    void didDoubleClickSeparatorForColumn(SGTableGrid* grid, qsizetype column);
    QVariantMap tableGridAutosavedColumnProperties(SGTableGrid* grid);
    void didAutosaveColumnProperties(SGTableGrid* grid, const QVariantMap& properties);
    QColor frozenBackgroundColorForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    bool changeFrozenColumns(SGTableGrid* grid, qsizetype count, bool reload);
    bool freezeColumns(SGTableGrid* grid, bool on, bool reload);
    void showCalculations();
    void hideCalculations();
    bool isCalculationsRowVisible() const { return m_isCalculationsRowVisible; }
    // Shows or hides the footer row from the form's stored setting.
    void applyStoredCalculationsRow();
    QPushButton* toggleCalculationsButton() const;
    // Footer and summary texts are kept until the rows or values change; this drops them and
    // the footer's running totals, which are then counted afresh.
    void invalidateCalculationTexts();
    // The footer's running total of `field` over the listed records, counted on first use
    // (from the records view's rows where the whole form is listed, else from the records)
    // and then kept up to date by edits, additions and deletions in the list.
    const QVAggregateTally& footerTally(const std::shared_ptr<QVField>& field);
    // The footer aggregate of `field` by `calcType`; none for an unknown type.
    std::optional<double> footerResult(const std::shared_ptr<QVField>& field, const QString& calcType);
    // Adds a summary row after each section's records (after all of them without sections).
    static FormEntryRows withGroupSummaryRows(const FormEntryRows& rows);

    // --- Navigation, sections, fonts (+Navigation.cpp) ---
    void refreshSectionPopup();
    void toggleSections();
    void toggleGroupSummaries();
    // `position`: the chosen item of the section pop-up (its face is 0, the titles from 4).
    void gotoSectionAction(qsizetype position);
    QToolButton* sectionSelectorPopupButton() const;
    QMenu* sectionMenu() const;
    QHash<QString, qsizetype> sectionTitleRowNumbers() const { return m_sectionTitleRowNumbers; }
    QSlider* fontSizeSlider() const;
    // The grid's font size: the stored size, at least 9.
    int effectiveFontSize() const;
    void fontSizeSliderAction();
    void fontSizeDown();
    void fontSizeUp();
    void updateFonts();
    QFont firstRowFont() const { return m_firstRowFont; }
    QFont secondRowFont() const { return m_secondRowFont; }
    // The target row of a single-column step ("previous", "next", "first", "last") from
    // `row`; -1 when there is nowhere to go. Titles and summary rows are passed over.
    static qsizetype tableStepTarget(const FormEntryRows& rows, qsizetype row, const QString& step);

    // --- Find and replace (FindAndReplaceWindowController) ---
    FindAndReplaceWindowController* findAndReplaceWindowController() const
    {
        return m_findAndReplaceWindowController.get();
    }
    // The records selected in the list, titles and summaries left out.
    QList<std::shared_ptr<QVFormEntry>> selectedRecordsForFindAndReplace();

protected:
    FormEntryListViewController();
    QWidget* loadView() override;
    void viewDidLoad() override;

    // The question before deleting the chosen records, or before unlinking them from the record
    // they are listed under through a many-to-many link (`unlinking`): a warning offering not to
    // ask again, its parent left to the caller.
    static AlertRequest deleteRecordsAlertRequest(bool unlinking);
    // The rows the list views paint: the sorted entry at `row`, or null past either end.
    const FormEntryRow* sortedFormEntryAt(qsizetype row) const;
    // A section's title row of the list views: `title` in bold, in the palette's text colour,
    // `inset` from the left.
    static void paintSectionTitle(QPainter* painter, const QRect& rect, const QPalette& palette,
                                  int inset, const QString& title);

    // Handlers whose behaviour belongs to neighbouring list features (calculations, search,
    // navigation, export, colours, columns); registered here so they reach the right list,
    // filled in by that work.
    // Opens the print panel for the listed records on this list's window: the form's print
    // settings, the selected rows, a live preview and the print options
    // (FormEntryListViewController+Printing.cpp).
    virtual void printTheRecord();
    // Edits the shared paper and orientation in the page set-up dialog.
    void pageSetup();
    // Opens the export sheet for the list's form (FormEntryListViewController+Export.cpp).
    virtual void exportRecords();

public:
    // --- Export (FormEntryListViewController+Export.cpp) ---
    // The export sheet while it is open.
    FormEntryExportSheet* exportRecordsController() const { return m_exportRecordsController.data(); }
    // Makes the export sheet of `form` for the list. Installed by the application; without
    // one, Export Records opens nothing.
    using ExportSheetFactory = std::function<FormEntryExportSheet*(
        const std::shared_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVForm>& form,
        const std::weak_ptr<FormEntryListViewController>& list)>;
    static void setExportSheetFactory(ExportSheetFactory factory);
    // Writes the listed records as delimited text to `path` on the document's background
    // connection, with the progress sheet over the list's window.
    void startExporting(const QString& path);
    // Writes the listed records as a spreadsheet: "xlsx" a workbook, "xml" an XML Spreadsheet
    // 2004 file, any other extension an ODS file.
    void exportToExcelFile(const QUrl& url);
    // The progress sheet of a running export; null otherwise.
    ProgressPanelWindowController* exportProgressPanel() const;

    virtual void previousRecord();
    virtual void nextRecord();
    virtual void firstRecord();
    virtual void lastRecord();
    virtual void handleAdvancedFindAndReplace();
    virtual void toggleCalculations();
    // `notification`'s "menuItem": the menu item's tag (its number of columns).
    virtual void freezeTheColumns(const qv::Notification& notification = {});
    virtual void changeTheFrozenColumns(const qv::Notification& notification = {});

    // The rows' presentation of a list without the grid (the single-column table, the photo
    // grid), placed where the grid would be; null leaves the list without rows on screen.
    virtual std::unique_ptr<FormEntryListPresentation> makeRowsPresentation(QWidget* parent)
    {
        (void)parent;
        return nullptr;
    }
    // Row heights of the single-column list by record identifier, and the rows at which
    // section titles were last seen.
    QHash<QString, double>& cachedRowHeights() { return m_cachedRowHeights; }
    const QHash<QString, double>& cachedRowHeights() const { return m_cachedRowHeights; }
    QHash<QString, qsizetype>& sectionTitleRowNumbers() { return m_sectionTitleRowNumbers; }
    FormEntryRows& mutableSortedFormEntries() { return m_sortedFormEntries; }
    FormEntryRows& mutableRecordsWithoutSections() { return m_recordsWithoutSections; }
    void setFirstSelectedRow(qsizetype row) { m_firstSelectedRow = row; }

private:
    // True once the list is a picker (showLinkableRecords): its bar stands alone at the bottom.
    bool showsPickerBar() const;
    // Puts the picker's bar in place of everything else in the bottom bar.
    void showPickerBar();
    void registerNotifications();
    void moveSelectionRegistrations(const std::shared_ptr<QVSelection>& from,
                                    const std::shared_ptr<QVSelection>& to);
    std::shared_ptr<QVUserDefaults> documentDefaults() const;
    QObject* mainWindowControllerObject() const;
public:
    // The workspace the list is placed in: the object its rule editor and scope buttons post
    // their searches with. Set before the view loads; unset, the window controller stands in.
    void setWorkspaceObject(QObject* workspace) { m_workspaceObject = workspace; }
private:
    void applyStoredSelectedRecord(std::shared_ptr<QVFormEntry>* found);
    QString settingsIdentifier() const;
    void postNoRecordSelected(const QVariantMap& userInfo);
    std::shared_ptr<QVField> columnField(qsizetype column) const;
    // The field a column shows in `form`'s records while all forms are searched: that form's
    // list columns, in order.
    static std::shared_ptr<QVField> allFormsColumnField(const std::shared_ptr<QVForm>& form,
                                                        qsizetype column);
    // The field of the cell at `column` and `row`: the hit's own form's while all forms are
    // searched, else the column's.
    std::shared_ptr<QVField> fieldAtColumnRow(qsizetype column, qsizetype row);
    // The cell that draws `field`'s values; pick-list pop-ups are kept under `key`.
    std::shared_ptr<SGTableGridCell> cellForField(const std::shared_ptr<QVField>& field,
                                                  const QString& key);
    QVariant thumbnailForRecord(const std::shared_ptr<QVFormEntry>& record,
                                const std::shared_ptr<QVField>& field);
    void scheduleLayoutRedraw();
    void reportSaveFailure(const QVError& error);
    static void reportSaveFailure(const QVError& error, QWidget* sheetParent);
    // Writes an undo step's `value` into the record and field `identity` names, wherever they
    // are shown; false when the record or the field is gone.
    static bool writeValueForUndoIdentity(const std::shared_ptr<QVDatabaseDocument>& document,
                                          const QVariant& identity, const QVariant& value,
                                          QWidget* sheetParent);
    // `value` as typed text read into `field` of `record` and, with `save`, stored; an
    // unreadable value or a failed save is told over `sheetParent`.
    static bool storeTypedValue(const QVariant& value, const std::shared_ptr<QVField>& field,
                                const std::shared_ptr<QVFormEntry>& record, QWidget* sheetParent,
                                bool save);
    // Reports a failed add, delete, link or recalculation: `message` with the store's error.
    void reportFailure(const QString& message, const QVError& error);
    // Builds a new record of the selected form in memory: defaults, calendar day, the link to
    // the parent record and its join value, calculations. Nothing is saved.
    std::shared_ptr<QVFormEntry> makeNewRecord(QVError* error);
    // Puts a saved new record into the rows by the list's mode and sort direction; its row.
    qsizetype insertNewRecordRow(const QString& id);
    // The form whose sort or group field titles the rows; null where the rows have no titles.
    std::shared_ptr<QVForm> sectionTitleForm() const;
    void retitlePendingRecords();
    // Whether one of the records `ids` (last seen near `rows`) now takes another section
    // title than the one it is listed under: it belongs to another section.
    bool recordsLeaveTheirSections(const QStringList& ids, const QList<qsizetype>& rows);
    // `lastRow`: where `last` was put in (looked for near there). `insertedAt`: the first of
    // the `added` rows when they were put in together there and no other row changed (no
    // section title came or went), else -1, and the rows are reloaded whole.
    void finishAdding(const std::shared_ptr<QVFormEntry>& last, qsizetype added, qsizetype lastRow,
                      qsizetype insertedAt);
    void updateListAfterDelete(const QStringList& deleted, bool failed, const QVError& error);
    void stepTable(const QString& step);
    void reloadAfterSectionToggle();
    void storeFontSize(int size);
    void buildArrangementControls(QWidget* bottom, QHBoxLayout* bar);
    void addFooterEntries(SGFooterPopupButtonCell& cell, const std::shared_ptr<QVField>& field);
    void saveAfterChange(const std::shared_ptr<docstore::Model>& model);
    // Drops the kept footer and summary texts when the rows or columns were rebuilt.
    void ensureCalculationTextsFresh();
    // After the list itself changed its rows or a record's values and brought the footer's
    // totals up to date: drops the texts but keeps the totals.
    void keepFooterTotalsForCurrentRows();
    // Moves the footer's totals from a record's values `before` to `after` (a record added:
    // empty before; deleted: empty after).
    void applyToFooterTallies(const QVariantMap& before, const QVariantMap& after);
    // True when the list shows every record of its form (no search, rules, links or picker).
    bool listsWholeForm() const;
    // The red of a negative group summary, where the field asks for it; else none.
    QColor summaryTextColour(qsizetype column, qsizetype row);
    void takeSelectionFromStackTop(const std::shared_ptr<QVSelection>& top);
    void reloadListView();
    qv::IndexSet selectedRowsOfList() const;
    void buildBars(QWidget* view, QVBoxLayout* layout);
    void openURLFromAccessory(const QUrl& url);

    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVForm> m_selectedForm;
    std::shared_ptr<QVField> m_recordColourField;
    std::shared_ptr<QVField> m_linkedFromField;
    std::shared_ptr<QVFormEntry> m_linkedFromFormEntry;
    QStringList m_linkedRecords;
    std::weak_ptr<FormEntryRecordPane> m_recordPane;
    QString m_currentSearchTerm;
    FormEntryRows m_sortedFormEntries;
    FormEntryRows m_recordsWithoutSections;
    QPointer<FormEntryExportSheet> m_exportRecordsController;
    QPointer<ProgressPanelWindowController> m_exportProgressPanel;
    std::shared_ptr<qv::Progress> m_exportProgress;
    void beginExportProgress(qint64 total);
    void endExportProgress();
    void showExportFailure(const QString& message);
    QList<std::shared_ptr<QVField>> m_fieldsWithoutSections;
    FormEntryRecordCache m_recordCache;
    QHash<QString, double> m_cachedRowHeights;
    QHash<QString, qsizetype> m_sectionTitleRowNumbers;
    std::optional<QStringList> m_cachedAutoCompleteValues;
    // Small thumbnails by cache name (a null image: the attachment is no picture), bounded;
    // and those being decoded, so a draw does not start another.
    QHash<QString, QImage> m_miniThumbnails;
    QHash<QString, bool> m_pendingThumbnails;
    std::shared_ptr<FormEntryMediaViewer> m_mediaViewer;
    std::shared_ptr<SGTableGridDelegate> m_gridDelegate;

    bool m_showColumnTableView = true;
    bool m_scopeBarShownAbove = false;
    bool m_isSelectingRecords = false;
    bool m_isCopyingRecords = false;
    bool m_isFavourites = false;
    bool m_isAlerts = false;
    bool m_isHidingSections = false;
    bool m_includeGroupSummaryRows = true;
    bool m_isSearchingAllForms = false;
    // Set while a form selection loads its list: only the first page is read.
    bool m_firstPageOnly = false;
    bool m_restOfRecordsPending = false;
    qint64 m_recordsBeforeLoaded = 0;
    // The page around the record `id` in place of the first page (see recordsBeforeLoadedRows);
    // false, the rows unchanged, where the list has no such page (searches, rules, links,
    // group summaries) or the record is not in it, or stands before `onlyFrom`.
    bool loadRecordsAround(const QString& id, qint64 onlyFrom = 0);
    // Whether the list is a plain form's, whose first page loadRecordsAround can replace.
    bool listsPagesAround() const;
    // Set while a form selection loads its list: the stored record it will select. A first
    // page that would not hold it is not read; the page around it is read in its place.
    QString m_firstPageAroundID;
    // Set while a reloaded list clears, keeps and sets the grid's selection: the record the
    // selection ends on is remembered once at the end (pending: a selection changed).
    bool m_defersRememberedRecord = false;
    bool m_rememberedRecordPending = false;
    // Remembers the selected record for this form or saved search in the settings.
    void rememberSelectedRecord();
    // Loads the rest a moment later or at the first input; gone once they are read.
    QPointer<QObject> m_restOfRecordsWatcher;
    void armRestOfRecords(bool pending);
    // The rest being read; its rows go onto the shown list's end as they come while
    // `m_restAppends` (the shown rows are the list's top and the store has not changed),
    // else they replace it at the end.
    std::unique_ptr<FormEntryListReader> m_restReader;
    bool m_restAppends = false;
    bool m_restAppendedOnce = false;
    int m_restRestarts = 0;
    void appendRestRead();
    void finishRestOfRecords();
    // The count, its label and the buttons follow the records, all now listed.
    void listedWholeRecords();
    // The whole list read again in one go (where it cannot be read a slice at a time).
    void reloadWholeList();
    // Shows the whole list `list` leaves: its calculations and sections; where the rows were
    // `replaced`, reloaded, with the record selected before selected again if still listed.
    void showWholeList(bool replaced, const std::function<void()>& list);
    // Reads the rows again in a new order or grouping and shows the record shown before where it
    // now stands, selected and in view (its page read first in a long form), so the row the
    // list marks is the record the record pane shows and every command acts on.
    void reloadKeepingShownRecord();
    void keepShownRecordListed(const std::shared_ptr<QVFormEntry>& shown);
    // Reloads the view of rows read anew and marks `shown` in it, the record the pane keeps.
    void reloadMarkingRecord(const std::shared_ptr<QVFormEntry>& shown);
    bool m_isPasting = false;
    bool m_isDeletingRecord = false;
    bool m_formStructureChanged = false;
    QStringList m_pendingRetitles;
    QList<qsizetype> m_pendingRetitleRows;
    bool m_retitleQueued = false;
    // While titles are laid again the selected record stays the same one: selection changes
    // of the rows beneath it are not the user's.
    bool m_isRetitling = false;
    // While the rows are read again in a new order, the row selection the view keeps by number
    // marks another record for a moment: it is not the user's choice, and the record shown
    // stays until the list marks it again.
    bool m_isReorderingRows = false;
    bool m_isCalculationsRowVisible = false;
    bool m_isFilteringByDate = false;
    // Keeps the fed rows that still exist (refreshFormEntries while filtering).
    void refreshFilteredFormEntries();
    std::optional<QVPredicate> m_searchPredicate;
    std::weak_ptr<RecordSelectionDelegate> m_delegate;
    std::shared_ptr<QVField> m_tableField;
    std::shared_ptr<QVFormEntry> m_tableFieldRecord;
    int m_showFormsButtonLeading = -28;
    qsizetype m_previousSelectedRow = -1;
    qsizetype m_firstSelectedRow = -1;

    std::unique_ptr<FormEntryListPresentation> m_presentation;
    QPointer<QLabel> m_recordsCountTextField;
    QPointer<QLabel> m_addRecordHelpText;
    QPointer<QPushButton> m_addButton;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QPushButton> m_selectRecordsButton;
    QPointer<QWidget> m_calculationView;
    QPointer<QLabel> m_calcResultTextField;
    QPointer<QComboBox> m_calcResultPopupButton;
    QPointer<QWidget> m_progressIndicator;
    QPointer<QPushButton> m_refreshRecordsButton;
    QPointer<QWidget> m_scopeButtonsCenteringView;
    QPointer<QPushButton> m_searchAllButton;
    QPointer<QPushButton> m_searchSelectedFormButton;
    QPointer<QLabel> m_formNameTextField;
    QPointer<QWidget> m_selectRecordsView;
    QPointer<QPushButton> m_expandSourceListButton;

    ListGrid::ColumnCells m_columnCells;
    std::shared_ptr<SGGroupSummaryCell> m_groupSummaryCell;
    std::shared_ptr<SGFooterTextCell> m_footerTextCell;
    std::shared_ptr<SGFooterTextCell> m_footerNumberCell;
    std::shared_ptr<SGFooterPopupButtonCell> m_footerPopupCell;
    QPointer<QToolButton> m_sectionSelectorPopupButton;
    QPointer<QMenu> m_sectionMenu;
    QPointer<QSlider> m_fontSizeSlider;
    QPointer<QPushButton> m_toggleCalculationsButton;
    QFont m_firstRowFont;
    QFont m_secondRowFont;
    std::shared_ptr<FindAndReplaceWindowController> m_findAndReplaceWindowController;
    // Computed once per reload or value change: footer texts by column, summary texts by
    // (row, column), footer menus by column.
    std::optional<QList<std::shared_ptr<QVFormEntry>>> m_footerRecordsCache;
    QHash<qsizetype, QString> m_footerTextCache;
    QHash<qsizetype, QList<QVariantMap>> m_footerEntriesCache;
    QHash<QPair<qsizetype, qsizetype>, QString> m_summaryTextCache;
    // The footer's running totals by field identifier (footerTally).
    QHash<QString, QVAggregateTally> m_footerTallies;
    // The values of the records being deleted, by identifier, for the footer's totals.
    QHash<QString, QVariantMap> m_valuesOfDeletedRecords;
    // The selected record's values as the footer's totals hold them, so that an edit in the
    // record pane moves the totals by its change alone; valid for one count of the totals.
    QString m_talliedRecordID;
    QVariantMap m_talliedRecordValues;
    quint64 m_talliedGeneration = 0;
    quint64 m_footerGeneration = 1;
    void rememberTalliedValues(const std::shared_ptr<QVFormEntry>& record);
    std::array<const void*, 3> m_calculationTextsKey{};
    qsizetype m_calculationTextsRows = -1;
    qsizetype m_pasteRejectedCount = 0;
    std::shared_ptr<qv::ContactStore> m_contactStore;

    std::shared_ptr<FieldSelectorViewController> m_fieldsPopoverSelector;
    std::shared_ptr<FieldSelectorViewController> m_fieldsWindowSelector;
    std::shared_ptr<FieldSelectorDelegate> m_fieldSelectorDelegate;
    QPointer<QWidget> m_fieldsPopover;
    QPointer<QWidget> m_selectFieldsDetachedWindow;

    // The three registrations that follow the selection.
    QPointer<QObject> m_observedSelection;
    QPointer<QObject> m_workspaceObject;
    QPointer<QObject> m_observedForm;
};
