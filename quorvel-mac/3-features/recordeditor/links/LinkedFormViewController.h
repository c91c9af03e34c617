#pragma once

#include "base/QVBaseViewController.h"
#include "recordeditor/links/FormCellController.h"
#include "widgets/QVColumnsHeaderView.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTableView.h"
#include "widgets/SynchroScrollView.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <optional>

class FieldSelectorViewController;
class FormCellController;
class FormEntrySingleColumnViewController;
class LinkedFormFooterModel;
class LinkedFormTableModel;
class QAbstractButton;
class QLabel;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVField;
class QVForm;
class QVFormEntry;
class QVPopover;
class QVSelection;
class QVTableView;
class RecordEditViewController;
class SynchroScrollView;

// The records linked to one record through one link field, and what can be done with them.
// A to-many or many-to-many link shows as a list: a table with a column per chosen field of
// the linked form, a one-row footer of aggregates under it, the record count and the form's
// own aggregate. Any other link (a to-one link, the parent of a to-many link seen from the
// child) shows the one linked record as its summary text. Buttons pick records to link, add
// a new linked record, open one, and unlink or delete them.
//
// The host (the record editor's link row, a layout's item) sets the field before the record,
// then the linked records and its own references. The shown list is the very list the record
// keeps cached for the field, so repainting queries nothing; a link change drops the cache.
//
// Implementation split: this file (state, set-up, the single presentation), +Columns (table
// columns, widths, the column chooser), +Footer (footer and labels, printing), +Actions (the
// buttons).
//
// Main thread only.
class LinkedFormViewController : public QVBaseViewController, public QVColumnsHeaderViewDelegate
{
    Q_OBJECT
public:
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;

    LinkedFormViewController();
    ~LinkedFormViewController() override;

    // --- What the host sets ---
    std::shared_ptr<QVField> field() const { return m_field; }
    void setField(const std::shared_ptr<QVField>& field);
    std::shared_ptr<QVFormEntry> formEntry() const { return m_formEntry; }
    // Forgets the linked form's cached aggregates; the single kinds load their record again.
    void setFormEntry(const std::shared_ptr<QVFormEntry>& record);
    std::shared_ptr<const RecordList> linkedFormEntries() const { return m_linkedFormEntries; }
    void setLinkedFormEntries(const std::shared_ptr<const RecordList>& records);
    void setParentTableView(QTableView* table) { m_parentTableView = table; }
    void setParentTableCellIndex(int row) { m_parentTableCellIndex = row; }
    int parentTableCellIndex() const { return m_parentTableCellIndex; }
    void setParentViewController(RecordEditViewController* editor);
    void setCurrentCellController(FormCellController* row) { m_currentCellController = row; }
    void setCurrentCellView(QWidget* cell) { m_currentCellView = cell; }
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    bool isPrinting() const { return m_isPrinting; }
    void setIsPrinting(bool printing) { m_isPrinting = printing; }
    // A layout's item font and colour; they replace the list fonts.
    void setValueFontOverride(const std::optional<QFont>& font, const QColor& colour = {});
    void setIsDeallocating(bool value) { m_isDeallocating = value; }

    std::shared_ptr<QVForm> linkedForm() const;
    // To-many and many-to-many links show as a list; every other kind as one record.
    bool isListPresentation() const;
    // A reverse field whose record has one parent (open and unlink act on it).
    bool hasSingleParent() const;

    // --- Loading ---
    // Asks the record for the field's linked records (cached) and shows them.
    void reload();
    // Forgets the record's cached list for the field; the next load queries the store.
    void dropCache();
    // Builds the shown presentation again from the model.
    void setupView();
    // The single presentation's text.
    void populateToOneRelationship();
    // Value font, row height, rows and labels.
    void refreshTable();
    void updateLabels();

    // --- Columns (+Columns) ---
    void createTable();
    void showFieldsPopoverFromButton(QWidget* sender);
    void didSelectField();
    void isResizingTableColumn(QHeaderView* header, int column) override;
    void tableColumnDidResize(int column, int width);
    // A column was dragged: 0.1 s later the layout is stored and the footer follows.
    void tableDidDragColumn();
    int rowHeight() const;

    // --- Footer (+Footer) ---
    void createFooterTable();
    bool isCalculationsRowVisible() const { return m_isCalculationsRowVisible; }
    void showCalculations();
    void hideCalculations();
    void toggleCalculations();
    // The linked form's fields get their print column settings from this list.
    void updateFieldPrintProperties();

    // --- Actions (+Actions) ---
    // Opens the record picker beside `sender`, or closes it when it is open.
    void selectLinkedRecords(QWidget* sender);
    // The picker linked records: everything is loaded again and recomputed.
    void didSelectRecords();
    void addLinkedRecord();
    void viewLinkedForm();
    // Asks, then unlinks or deletes.
    void deleteLinkedRecord();
    // Unlinks the chosen records (the single parent, or the selected rows) and, unless
    // `unlinkOnly`, deletes them. False when a step failed: the user was told and the list
    // shows what the store holds.
    bool deleteRecord(bool unlinkOnly);

    // --- Views, for the host and tests ---
    LinkedFormTableModel* model() const { return m_model; }
    LinkedFormFooterModel* footerModel() const { return m_footerModel; }
    QVTableView* tableView() const { return m_table; }
    QTableView* footerTableView() const { return m_footerTable; }
    SynchroScrollView* footerScrollView() const { return m_footerScroll; }
    QStackedWidget* stack() const { return m_stack; }
    QLabel* linkFromTextView() const { return m_linkFromText; }
    QLabel* recordCountLabel() const { return m_recordCountLabel; }
    QLabel* calculationLabel() const { return m_calculationLabel; }
    QAbstractButton* checkmarkButton() const;
    QAbstractButton* addButton() const;
    QAbstractButton* viewButton() const;
    QAbstractButton* deleteButton() const;
    QAbstractButton* showCalculationsButton() const { return m_showCalculationsButton; }
    QAbstractButton* cornerButton() const { return m_cornerButton; }
    QVPopover* recordsListPopover() const { return m_recordsListPopover; }
    FormEntrySingleColumnViewController* recordsListViewController() const
    {
        return m_recordsListViewController.get();
    }
    QVPopover* fieldsPopover() const { return m_fieldsPopover; }
    FieldSelectorViewController* fieldSelectorController() const
    {
        return m_fieldSelectorController.get();
    }
    // The selected rows, ascending.
    QList<int> selectedRows() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    friend class LinkedFormPickerDelegate;
    friend class LinkedFormFieldsDelegate;
    QWidget* buildListPage();
    QWidget* buildSinglePage();
    // A small flat button of a page's button bar, showing `glyph`.
    static QToolButton* makeToolButton(const QString& glyph, const QString& tip, const QString& name,
                                       QWidget* parent);
    // A page's pick, add, open and unlink buttons, named `names`; `unlinkTip` says what unlink
    // removes.
    void makeRecordButtons(QPointer<QAbstractButton> (&buttons)[4], QWidget* page, const QStringList& names,
                           const QString& unlinkTip);
    void updateButtons();
    void resizeHostRow();
    void postFieldValueChanged();
    QWidget* windowForAlerts() const;
    void reportFailure(const QString& message, const QString& details);
    void closePicker();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVFormEntry> m_formEntry;
    std::shared_ptr<const RecordList> m_linkedFormEntries;
    QPointer<QTableView> m_parentTableView;
    int m_parentTableCellIndex = 0;
    QPointer<RecordEditViewController> m_parentViewController;
    QPointer<FormCellController> m_currentCellController;
    QPointer<QWidget> m_currentCellView;
    std::shared_ptr<QVSelection> m_selection;
    bool m_isPrinting = false;
    std::optional<QFont> m_valueFont;
    QColor m_valueColour;
    bool m_isDeallocating = false;
    bool m_tableCreated = false;
    bool m_isCalculationsRowVisible = false;
    double m_lineHeight = 17;
    qsizetype m_linkedFormRowCount = 0;
    QVariantMap m_autoSaveDictionary;

    LinkedFormTableModel* m_model = nullptr;
    LinkedFormFooterModel* m_footerModel = nullptr;
    QPointer<QStackedWidget> m_stack;
    QPointer<QWidget> m_listPage;
    QPointer<QWidget> m_singlePage;
    QPointer<QVTableView> m_table;
    QPointer<QVColumnsHeaderView> m_header;
    QPointer<QTableView> m_footerTable;
    QPointer<SynchroScrollView> m_footerScroll;
    QPointer<QAbstractButton> m_cornerButton;
    QPointer<QLabel> m_recordCountLabel;
    QPointer<QLabel> m_calculationLabel;
    QPointer<QAbstractButton> m_showCalculationsButton;
    QPointer<QAbstractButton> m_listButtons[4];   // pick, add, open, unlink
    QPointer<QAbstractButton> m_singleButtons[4]; // the same on the single page
    QPointer<QLabel> m_linkFromText;

    std::shared_ptr<FormEntrySingleColumnViewController> m_recordsListViewController;
    QPointer<QVPopover> m_recordsListPopover;
    std::shared_ptr<class LinkedFormPickerDelegate> m_pickerDelegate;
    std::shared_ptr<FieldSelectorViewController> m_fieldSelectorController;
    QPointer<QVPopover> m_fieldsPopover;
    std::shared_ptr<class LinkedFormFieldsDelegate> m_fieldsDelegate;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
