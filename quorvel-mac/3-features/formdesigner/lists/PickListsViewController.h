#pragma once

#include "formdesigner/lists/ListEditorViewController.h"
#include "widgets/CWColorWellDelegate.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtGui/QColor>

#include <memory>
#include <vector>

class CWColorWell;
class PickListValueListModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVDraggingTableView;
class QVForm;
class QVPickList;
class QVPopover;

// The pick-list editor: the document's pick lists by name on the left, the values of the
// selected one on the right (add one or many, edit, delete, sort, reorder by dragging, copy,
// filter, colour), with how the list shows in a record and, for a list that takes its values
// from a field, the form and field it reads.
//
// Every change is written at once (the list saved alone, or all changed models of the
// document) and announced with "QVFieldUpdatedNotification" (object: the document); a save
// that fails is told in an alert and announces nothing. The values logic lives in
// PickListValueListModel; this class is the view and the saving. Split: this file (view,
// lists, display mode and source), +Values.cpp (values, colours, drags, copying).
// Main thread.
class PickListsViewController : public ListEditorViewController, public CWColorWellDelegate
{
    Q_OBJECT
public:
    explicit PickListsViewController(QObject* parent = nullptr);
    ~PickListsViewController() override;

    // --- Outlets ---
    QListWidget* pickListsTableView() const { return m_pickListsTableView; }
    QVDraggingTableView* pickListValuesTableView() const { return m_pickListValuesTableView; }
    PickListValueListModel* valuesArrayController() const { return m_valuesModel; }
    QPushButton* deletePickListButton() const { return m_deletePickListButton; }
    QPushButton* deletePickListValueButton() const { return m_deletePickListValueButton; }
    QComboBox* displayModePopUp() const { return m_displayModePopUp; }
    QComboBox* formPopUp() const { return m_formPopUp; }
    QComboBox* fieldPopUp() const { return m_fieldPopUp; }
    QLineEdit* searchField() const { return m_searchField; }
    CWColorWell* colourWell() const { return m_colourWell; }
    QPlainTextEdit* valuesTextView() const { return m_valuesTextView; }
    QVPopover* addValuesPopover() const { return m_addValuesPopover; }
    QPushButton* addValuesButton() const { return m_addValuesButton; }

    // The edited list: the selected row of the lists table.
    std::shared_ptr<QVPickList> selectedPickList() const;
    // The document's lists in the order shown (by name).
    QList<std::shared_ptr<QVPickList>> arrangedPickLists() const { return m_arrangedPickLists; }
    // Selects `list` for editing; null changes nothing.
    void setSelectedPickList(const std::shared_ptr<QVPickList>& list);

    // --- Lists ---
    void addPickList();
    void deletePickList();
    // Renames the edited list, keeps it selected in its new sorted place, saves.
    void renamePickList(const QString& name);
    void setDisplayMode(const QString& mode);
    void setSelectedForm(const std::shared_ptr<QVForm>& form);
    void setSelectedField(int fieldIndex);

    // --- Values (+Values.cpp) ---
    void addPickListValue();
    void deletePickListValue();
    void deleteAllValues();
    void showAddValuesPopover();
    void addValuesDoneAction();
    void sortValuesAscending() { sortValues(true); }
    void sortValuesDescending() { sortValues(false); }
    void sortValues(bool ascending);
    void copy();
    void filterValues(const QString& text);
    void colourWellAction(const QColor& colour);
    // The shown rows of the values table that are selected, ascending.
    QList<int> selectedValueRows() const;
    // Saves every changed model of the document and announces the change.
    void windowClosing();

    unsigned numberOfColumnsInColorWell(CWColorWell*) override { return 6; }
    unsigned numberOfRowsInColorWell(CWColorWell*) override { return 6; }
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    // Measures the values that come into view when the table is first laid out or resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildValuesSide(QWidget* parent);
    void reloadPickLists(const std::shared_ptr<QVPickList>& select);
    void pickListsSelectionDidChange();
    void valuesSelectionDidChange();
    void updateSourceChoosers();
    void pickListItemChanged(QListWidgetItem* item);
    void valueEdited(int row);
    void valuesMoved(int newRow);
    // Fits the height of each shown value that breaks across lines, measuring only the rows in
    // view (and later each row as it scrolls into view), so a long list opens at once.
    void resizeValueRows();
    void measureShownValueRows();
    void setColourWellColour(const QColor& colour);
    // Saves the edited list; tells a failure in an alert. Announces on success, or always when
    // `announceAnyway`.
    bool saveList(const std::shared_ptr<QVPickList>& list, bool announceAnyway = false);
    bool saveAll();
    void announce();

    QMap<QString, QColor> m_colours;
    QVariantList m_pickListDisplayModes;
    QList<std::shared_ptr<QVPickList>> m_arrangedPickLists;
    QList<std::shared_ptr<QVForm>> m_forms;
    bool m_reloadingLists = false;
    bool m_updatingChoosers = false;
    // Per shown row of the values table: its height was already fitted to its text. Emptied
    // whenever the table's rows are rebuilt.
    std::vector<bool> m_measuredValueRows;
    bool m_measuringValueRows = false;

    QListWidget* m_pickListsTableView = nullptr;
    QVDraggingTableView* m_pickListValuesTableView = nullptr;
    PickListValueListModel* m_valuesModel = nullptr;
    QPushButton* m_addPickListButton = nullptr;
    QPushButton* m_deletePickListButton = nullptr;
    QPushButton* m_addPickListValueButton = nullptr;
    QPushButton* m_deletePickListValueButton = nullptr;
    QPushButton* m_addValuesButton = nullptr;
    QToolButton* m_actionsButton = nullptr;
    QComboBox* m_displayModePopUp = nullptr;
    QComboBox* m_formPopUp = nullptr;
    QComboBox* m_fieldPopUp = nullptr;
    QLineEdit* m_searchField = nullptr;
    CWColorWell* m_colourWell = nullptr;
    QPointer<QVPopover> m_addValuesPopover;
    QPlainTextEdit* m_valuesTextView = nullptr;
};
