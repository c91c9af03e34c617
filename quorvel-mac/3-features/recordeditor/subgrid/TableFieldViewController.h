#pragma once

#include "base/QVBaseViewController.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridDataSource.h"
#include "grid/SGTableGridDelegate.h"
#include "grid/SGTableGridTypes.h"
#include "recordeditor/FieldValueRequester.h"
#include "recordlist/ListGrid.h"

#include "foundation/NotificationCenter.h"
#include "widgets/QVPopover.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>

#include <memory>
#include <functional>
#include <optional>

class FieldSelectorViewController;
class FormEntryMediaViewer;
class FormEntrySingleColumnViewController;
class QMenu;
class QUndoStack;
class QVDatabaseDocument;
class QTableView;
class QVError;
class QVField;
class QVFormEntry;
class QVLayoutItem;
class QVSelection;
class SGFooterPopupButtonCell;
class SGFooterTextCell;
class SGTableGrid;
class SGTableGridCell;
namespace docstore {
class Model;
}

// The records that belong to one field of a record, as a small spreadsheet: the sub-records
// of a table field, or the records a to-many, many-to-many or join link reaches (or the
// reverse side of one). It is the grid's data source and delegate: the columns are the table's
// shown sub-fields or the link's chosen fields of the linked form, the rows the records, each
// value formatted for its type; a footer row offers calculations per numeric column, the
// header menu sorts and hides columns, widths are stored on the column's field. The grid's
// delegate is a small object that forwards here.
//
// Hosts (the record editor's row, a custom layout's table item) set `field`, then for each
// record `selection`, `records` and `record`, and `isEditable` once the view is placed.
// Nothing here assumes which host it is in.
//
// Main thread only. Split: this file (set-up, rows, columns), +Display (cells, values,
// formatters, thumbnails), +Footer (footer row), +Columns (sorting, hiding, widths, colours,
// completions, print properties), +Editing (typed cells, accessories), +Records (adding,
// deleting, unlinking, choosing records, the popovers), +Clipboard (copy and paste).
class TableFieldViewController : public QVBaseViewController,
                                 public SGTableGridDataSource,
                                 public FieldValueRequester,
                                 public std::enable_shared_from_this<TableFieldViewController>
{
    Q_OBJECT
public:
    explicit TableFieldViewController(QObject* parent = nullptr);
    ~TableFieldViewController() override;

    // --- State ---
    std::shared_ptr<QVField> field() const { return m_field; }
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    // Stores the record, recomputes the columns and reloads the grid.
    void setRecord(const std::shared_ptr<QVFormEntry>& record);
    const QList<std::shared_ptr<QVFormEntry>>& records() const { return m_records; }
    void setRecords(const QList<std::shared_ptr<QVFormEntry>>& records) { m_records = records; }
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    std::shared_ptr<QVLayoutItem> layoutItem() const { return m_layoutItem; }
    void setLayoutItem(const std::shared_ptr<QVLayoutItem>& item) { m_layoutItem = item; }
    bool isPrinting() const { return m_isPrinting; }
    void setIsPrinting(bool printing) { m_isPrinting = printing; }
    bool isEditable() const { return m_isEditable; }
    // Also switches the grid and the buttons.
    void setIsEditable(bool editable);
    bool hasRecords() const { return m_hasRecords; }
    const QList<std::shared_ptr<QVField>>& fields() const { return m_fields; }
    QTableView* parentTableView() const;
    void setParentTableView(QTableView* table);
    qint64 parentTableCellIndex() const { return m_parentTableCellIndex; }
    void setParentTableCellIndex(qint64 index) { m_parentTableCellIndex = index; }
    QObject* parentViewController() const { return m_parentViewController; }
    void setParentViewController(QObject* parent) { m_parentViewController = parent; }
    QWidget* currentCellView() const { return m_currentCellView; }
    void setCurrentCellView(QWidget* cell) { m_currentCellView = cell; }
    QObject* currentCellController() const { return m_currentCellController; }
    void setCurrentCellController(QObject* controller) { m_currentCellController = controller; }
    // Told when the number of rows changed (the host resizes its row).
    void setRowsChangedHandler(std::function<void()> handler) { m_rowsChanged = std::move(handler); }

    SGTableGrid* theTableGrid() const { return m_grid; }
    QAbstractButton* summaryRowButton() const { return m_summaryRowButton; }
    QAbstractButton* deleteButton() const { return m_deleteButton; }
    QAbstractButton* selectFieldsButton() const { return m_selectFieldsButton; }
    QAbstractButton* selectRecordsButton() const { return m_selectRecordsButton; }
    QAbstractButton* viewLinkedFormButton() const { return m_viewLinkedFormButton; }
    QAbstractButton* addLinkedRecordButton() const { return m_addLinkedRecordButton; }
    QAbstractButton* addRecordButton() const { return m_addRecordButton; }

    // --- Refreshing ---
    // Reads the rows again from the model and reloads the grid.
    void refreshRecords();
    // Applies the layout item's value font and reloads.
    void refreshTableView();
    // Reloads the grid; footer texts are computed again on the next paint.
    void reloadGrid();
    // The rows of `field` for `record`, as the model has them now. A join whose parent has no
    // join value gives none.
    static QList<std::shared_ptr<QVFormEntry>> recordsForField(const std::shared_ptr<QVField>& field,
                                                               const std::shared_ptr<QVFormEntry>& record);
    // The columns of `field`: a table's sub-fields not hidden, or the link's list of the
    // linked form's fields (all of them when none is chosen to show).
    static QList<std::shared_ptr<QVField>> columnsForField(const std::shared_ptr<QVField>& field);

    // --- Footer (+Footer.cpp) ---
    // The document setting that shows the footer row of this field.
    QString footerSettingKey() const;
    void toggleFooter();

    // --- Sorting and columns (+Columns.cpp) ---
    // The column menu at the column's header: sort either way, hide, choose fields.
    QMenu* columnMenuForColumn(qsizetype column);
    void sortRecords(const std::shared_ptr<QVField>& column, const QString& direction);
    void hideField(const std::shared_ptr<QVField>& column);
    // Before printing: the linked form's columns take this link's choice, order and widths.
    void updateFieldPrintProperties();

    // --- Editing cells and accessories (+Editing.cpp) ---
    // Whether typing may change the column's cells: not photos, notes, calculations, links,
    // tables, files, creation dates or auto-numbers.
    static bool isTypedColumnField(const QVField* field);
    bool shouldEditColumn(SGTableGrid* grid, qsizetype column, qsizetype row);
    // Writes a cell of a record row; group rows and indexes outside the rows or columns do
    // nothing.
    void setObjectValue(SGTableGrid* grid, const QVariant& value, qsizetype column, qsizetype row) override;
    // Converts `value` for `field` (durations, byte counts, dates with the column's patterns,
    // contacts, locations, notes), stores it, recomputes the row and the parent, saves the
    // row. Text that cannot be read keeps the old value and is reported.
    bool saveValueWithObject(const QVariant& value, const std::shared_ptr<QVField>& field,
                             const std::shared_ptr<QVFormEntry>& record);
    // The stack of the window showing the grid.
    QUndoStack* undoManagerForTableGrid(SGTableGrid* grid);
    // A cell's undo step names its row's record and its field, and finds them wherever the rows
    // now show them: never another row's record after a sort or a deletion.
    QVariant undoIdentityForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    bool locateUndoIdentity(SGTableGrid* grid, const QVariant& identity, qsizetype* column,
                            qsizetype* row) override;
    // An undo step whose row this grid no longer shows (the editor shows another record, or
    // made its rows again) still writes into its record and field while they are stored.
    bool setObjectValueForUndoIdentity(SGTableGrid* grid, const QVariant& value,
                                       const QVariant& identity) override;
    UndoTarget undoTargetForIdentity(SGTableGrid* grid, const QVariant& identity) override;
    // Stores `value` into the record and field `identity` names as a typed cell does: read for
    // the field, the row recomputed and saved, a sub-record's parent recomputed and saved; the
    // window's record editor then reads again. False when the record or field is gone.
    static bool writeValueForUndoIdentity(const std::shared_ptr<QVDatabaseDocument>& document,
                                          const QVariant& identity, const QVariant& value,
                                          QWidget* sheetParent);
    QImage accessoryButtonImageForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    void accessoryButtonClicked(SGTableGrid* grid, qsizetype column, qsizetype row);
    // The date popover opened from a cell's accessory hands its value back here: it goes to the
    // row and column it was opened for, as a typed cell does.
    void updateFieldValueForDate(const std::optional<QDateTime>& date,
                                 const std::optional<QVariantMap>& values) override;
    bool updateFieldValueForText(const QVariant& value) override;
    // The host's note editor for the record's note field.
    void showNoteFieldEditor(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field);
    // The photo browser on the first selected row's photos (one at a time).
    void viewPhotoForField(const std::shared_ptr<QVField>& field);
    std::shared_ptr<FormEntryMediaViewer> mediaWindowController() const { return m_mediaViewer; }

    // --- Adding, deleting, unlinking, opening and choosing records (+Records.cpp) ---
    // A new row: a sub-record, a new linked record, or one holding the join value; saved
    // with the parent's recomputed values, then selected 50 ms later. Null when nothing was
    // added (the failure is reported and nothing is kept).
    std::shared_ptr<QVFormEntry> addRecord();
    // `count` new rows in one transaction and one save.
    bool addRows(SGTableGrid* grid, qsizetype count) override;
    // A new record in the linked form's own list, linked from this field and record.
    void addLinkedRecord();
    // Sub-records and joined records: asks (unless silenced), then deletes. Linked records:
    // asks whether to unlink or delete.
    void deleteRecord();
    void deleteTableRecord();
    // Deletes the selected rows in one transaction; on failure nothing is deleted and the user
    // is told. The row before the first deleted one is selected afterwards.
    bool performDelete();
    void confirmDeleteLinkedRecord();
    // Unlinks the selected rows from the parent (and deletes them unless `unlinkOnly`), all or
    // nothing.
    bool deleteOrUnlinkRecord(bool unlinkOnly);
    // Shows the first selected row's record in the linked form's list (links only).
    void viewLinkedRecord();
    // The column settings: a table's sub-field inspector, or a link's field selector; a
    // second use closes it.
    void showFieldsPopoverFromButton(QWidget* sender);
    // The record picker: records to link, or records to copy into the table; a second use
    // closes it.
    void selectLinkedRecords(QWidget* sender);
    void didSelectRecords();
    // Any of the popovers closed: all three go, the rows and columns are read again.
    void popoverDidClose();
    QVPopover* fieldsPopover() const { return m_fieldsPopover; }
    QVPopover* tableFieldPopover() const { return m_tableFieldPopover; }
    QVPopover* recordsListPopover() const { return m_recordsListPopover; }
    std::shared_ptr<FormEntrySingleColumnViewController> recordsListViewController() const
    {
        return m_recordsListViewController;
    }
    // The sub-field inspector of a table field, shown in the column settings popover: its view
    // (the popover takes it over) and whether it is showing an alert, which takes the focus
    // and so closes the popover; the popover then comes back once the alert is answered.
    struct TableFieldInspector
    {
        QWidget* view = nullptr;
        QSize contentSize;
        std::function<bool()> isPresentingAlert;
    };
    // Makes the inspector; filled by the form designer. Without one, the button says it is not
    // available.
    using TableFieldInspectorFactory =
        std::function<TableFieldInspector(const std::shared_ptr<QVDatabaseDocument>& document,
                                          const std::shared_ptr<QVField>& tableField,
                                          const std::shared_ptr<QVSelection>& selection)>;
    static void setTableFieldInspectorFactory(TableFieldInspectorFactory factory);
    static bool hasTableFieldInspector();

    // --- Copy and paste (+Clipboard.cpp) ---
    void copyCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns, const qv::IndexSet& rows);
    // Pasted cells are written directly (not through the grid's undo) and saved together; a
    // single selected cell adds the rows the text needs.
    void pasteCellsAtColumns(SGTableGrid* grid, const qv::IndexSet& columns, const qv::IndexSet& rows);

    // --- SGTableGridDataSource ---
    Operations implementedOperations() const override;
    qsizetype numberOfRowsInTableGrid(SGTableGrid* grid) override;
    qsizetype numberOfColumnsInTableGrid(SGTableGrid* grid) override;
    QVariant objectValueForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    QString headerStringForColumn(SGTableGrid* grid, qsizetype column) override;
    std::shared_ptr<SGTableGridCell> cellForColumn(SGTableGrid* grid, qsizetype column) override;
    std::shared_ptr<SGTableGridFormatter> formatterForColumn(SGTableGrid* grid, qsizetype column) override;
    QVariantList availableObjectValuesForColumn(SGTableGrid* grid, qsizetype column) override;
    bool isGroupRow(SGTableGrid* grid, qsizetype row) override;
    std::shared_ptr<SGTableGridCell> footerCellForColumn(SGTableGrid* grid, qsizetype column) override;
    QVariant footerValueForColumn(SGTableGrid* grid, qsizetype column) override;
    void setFooterValue(SGTableGrid* grid, const QVariant& value, qsizetype column) override;
    SGSortDirection sortDirectionForColumn(SGTableGrid* grid, qsizetype column) override;
    double setWidthForColumn(SGTableGrid* grid, qsizetype column) override;
    QColor tagColorForRow(SGTableGrid* grid, qsizetype row) override;
    QColor backgroundColorForColumn(SGTableGrid* grid, qsizetype column, qsizetype row) override;
    QStringList autocompleteValuesForEditString(SGTableGrid* grid, const QString& text,
                                                qsizetype column, qsizetype row) override;

    // --- The grid's delegate (answered through a small forwarding object, as the two
    // protocols' operation lists cannot share one class) ---
    std::shared_ptr<SGTableGridDelegate> gridDelegate() const;
    void tableGridDidChangeSelection();
    void didDoubleClickRow(SGTableGrid* grid, qsizetype row);
    void didSortColumn(SGTableGrid* grid, qsizetype column);
    void tableGridDidResizeColumn(const qv::Notification& notification);

    // The display value of `field` for `record` (+Display.cpp).
    QVariant displayValue(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field);
    // The column's field, or null outside the columns.
    std::shared_ptr<QVField> columnField(qsizetype column) const;
    std::shared_ptr<QVFormEntry> recordAtRow(qsizetype row) const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class GridDelegate;
    class PickerDelegate;
    class SelectorDelegate;
    // One new row's record (not saved): its form, defaults, link, calculations and join value.
    std::shared_ptr<QVFormEntry> makeRowRecord(QVError* error);
    // `count` new rows stored in one transaction with the parent's recomputed values; none
    // (reported, rows read again) when the store refused them.
    QList<std::shared_ptr<QVFormEntry>> addRowRecords(qsizetype count);
    QVPopover* makePopover(QWidget* anchor, QWidget* content, const QString& name);
    // Enables the bar's buttons whose commands apply.
    void updateButtons();
    void applyButtonsForField();
    void recomputeHasRecords();
    // The model that holds the sort keys: the table field itself, or the linked form.
    std::shared_ptr<docstore::Model> sortOwner() const;
    // Saves `model`; a failure is told to the user and the model goes back to its stored state.
    bool saveReportingFailure(const std::shared_ptr<docstore::Model>& model);
    static bool saveReportingFailure(const std::shared_ptr<docstore::Model>& model,
                                     QWidget* sheetParent);
    // This document's window (the grid's when the document has none).
    QWidget* windowForAlerts() const;
    // After rows were added or removed: the hosting row reads its records again and resizes.
    void tellHostRowsChanged();
    // The selection after a change of rows, 50 ms later (the host has resized by then).
    void scheduleRowSelection(qsizetype row);
    void postNumberValueChanged(bool withField);
    void reportFailure(const QString& message, const QVError& error);
    // The parent forgets its linked records of the field and recomputes what depends on it.
    void parentFieldChanged();
    void closeAllPopovers();
    // The footer menu entries of a numeric column, computed once per reload.
    QList<QVariantMap> footerEntries(qsizetype column);
    QVariant thumbnailForRecord(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field);

    // Stores what a cell's value now is: recomputes the row, saves it (unless pasting), and
    // the parent, the footer and the host follow.
    bool didStoreValueInRecord(const std::shared_ptr<QVField>& field, const std::shared_ptr<QVFormEntry>& record);

    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVFormEntry> m_record;
    // The cell the open date popover edits.
    std::weak_ptr<QVFormEntry> m_dateRequestRecord;
    std::weak_ptr<QVField> m_dateRequestField;
    QList<std::shared_ptr<QVFormEntry>> m_records;
    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVLayoutItem> m_layoutItem;
    QList<std::shared_ptr<QVField>> m_fields;
    bool m_isEditable = false;
    bool m_isPrinting = false;
    bool m_hasRecords = false;
    // A paste counts its unreadable cells and tells them once, at its end.
    bool m_isPasting = false;
    QPointer<QTableView> m_parentTableView;
    qint64 m_parentTableCellIndex = -1;
    QPointer<QObject> m_parentViewController;
    QPointer<QWidget> m_currentCellView;
    QPointer<QObject> m_currentCellController;
    std::function<void()> m_rowsChanged;
    qsizetype m_lastRowCount = -1;

    QPointer<SGTableGrid> m_grid;
    QPointer<QWidget> m_tableGridContainerView;
    QPointer<QAbstractButton> m_summaryRowButton;
    QPointer<QAbstractButton> m_deleteButton;
    QPointer<QAbstractButton> m_selectFieldsButton;
    QPointer<QAbstractButton> m_selectRecordsButton;
    QPointer<QAbstractButton> m_viewLinkedFormButton;
    QPointer<QAbstractButton> m_addLinkedRecordButton;
    QPointer<QAbstractButton> m_addRecordButton;

    ListGrid::ColumnCells m_columnCells;
    std::shared_ptr<SGFooterTextCell> m_footerTextCell;
    std::shared_ptr<SGFooterTextCell> m_footerNumberCell;
    std::shared_ptr<SGFooterPopupButtonCell> m_footerPopupCell;
    std::shared_ptr<GridDelegate> m_gridDelegate;

    // Footer texts and menus, computed once per reload or value change rather than per paint.
    QHash<qsizetype, QString> m_footerTextCache;
    QHash<qsizetype, QList<QVariantMap>> m_footerEntriesCache;
    // Completion candidates of the current column, until the selection changes.
    std::optional<QStringList> m_cachedAutoCompleteValuesForField;
    QFont m_valueFont;
    // Thumbnails decoded for photo cells, by cache name; a null image is a known miss.
    QHash<QString, QImage> m_thumbnails;
    QSet<QString> m_pendingThumbnails;
    std::shared_ptr<FormEntryMediaViewer> m_mediaViewer;
    QPointer<QVPopover> m_fieldsPopover;
    QPointer<QVPopover> m_recordsListPopover;
    QPointer<QVPopover> m_tableFieldPopover;
    std::function<bool()> m_tableFieldInspectorAlerting;
    std::shared_ptr<FormEntrySingleColumnViewController> m_recordsListViewController;
    std::shared_ptr<FieldSelectorViewController> m_fieldSelectorController;
    std::shared_ptr<PickerDelegate> m_pickerDelegate;
    std::shared_ptr<SelectorDelegate> m_selectorDelegate;
    qv::ObserverToken m_printObserver;
    qv::ObserverToken m_dateObserver;
};
