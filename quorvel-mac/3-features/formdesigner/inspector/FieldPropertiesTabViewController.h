#pragma once

#include "base/AlertPresenter.h"
#include "base/QVBaseViewController.h"
#include "formdesigner/inspector/InspectorOptionTypes.h"
#include "formdesigner/inspector/TableFieldsSelectorDelegate.h"
#include "recordeditor/subgrid/TableFieldViewController.h"
#include "utilities/QVNameValue.h"
#include "widgets/CWColorWellDelegate.h"
#include "widgets/QVDraggingTableDelegate.h"
#include "widgets/QVStarRatingProtocol.h"
#include "widgets/QVTokenFieldDelegate.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

class BarcodeEditViewController;
class CalculationPropertiesPane;
class CWColorWell;
class FieldListModel;
class FieldPropertiesPane;
class FieldPropertiesTabViewController;
class FieldType;
class FormulaEditViewController;
class LinkToFormPropertiesPane;
class PickListsViewController;
class ProgressPanelWindowController;
class QCheckBox;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSize;
class QStackedWidget;
class QToolButton;
class QVDraggingTableView;
class QVError;
class QVField;
class QVForm;
class QVFormEntry;
class QVPickList;
class QVPopover;
class QVSelection;
class QVSplitView;
class QWidget;
class ScriptEditViewController;
class TableFieldSelectorViewController;
class TablePropertiesPane;
namespace docstore {
class Database;
}

// The formula token field's delegate: field tokens show their field's name (with the link
// and aggregate they are reached through), typed names become tokens only when they name a
// field the completions offer, and completions match by prefix ignoring case and accents.
class FormulaTokenFieldDelegate : public QVTokenFieldDelegate
{
public:
    explicit FormulaTokenFieldDelegate(FieldPropertiesTabViewController* inspector) : m_inspector(inspector) {}
    QString displayStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece) override;
    TokenStyle styleForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece) override;
    QVTokenPiece representedObjectForEditingString(QVTokenField* field, const QString& text) override;
    QStringList completionsForSubstring(QVTokenField* field, const QString& substring) override;

private:
    FieldPropertiesTabViewController* m_inspector;
};

// The Fields tab of the form inspector: above, the fields of the selected form with a filter,
// a count and add / delete / duplicate buttons; below, the properties of the selected field.
// With `tableField` set (a nested inspector in a popover) it lists and edits that table
// field's sub-fields instead.
//
// Every change is written at once: the list is written back to the form (or the table field),
// all changed models of the document's database are saved in one call, and
// "QVFieldUpdatedNotification" tells the record lists, editors and layouts. A failed save is
// told in one alert per action; what was written before stays.
//
// "The selected field" is the field of the first selected row of the displayed (filtered)
// list. With no row selected the property area is empty and says so.
//
// The implementation is split by concern: FieldPropertiesTabViewController.cpp (hosting, view,
// option lists, the common property pane), +List.cpp (display, selection, filtering, counts,
// renaming, saving), +Editing.cpp (adding, duplicating, deleting and moving fields).
// Main thread only.
class FieldPropertiesTabViewController : public QVBaseViewController,
                                         public QVDraggingTableDelegate,
                                         public QVStarRatingProtocol,
                                         public TableFieldsSelectorDelegate,
                                         public CWColorWellDelegate
{
    Q_OBJECT
public:
    using FieldList = QList<std::shared_ptr<QVField>>;
    using FormList = QList<std::shared_ptr<QVForm>>;

    explicit FieldPropertiesTabViewController(QObject* parent = nullptr);
    ~FieldPropertiesTabViewController() override;

    // The record editor's table grids' column settings (TableFieldViewController::
    // setTableFieldInspectorFactory): a nested inspector over the table field's sub-fields.
    static TableFieldViewController::TableFieldInspector
    makeTableFieldInspector(const std::shared_ptr<QVDatabaseDocument>& document,
                            const std::shared_ptr<QVField>& tableField,
                            const std::shared_ptr<QVSelection>& selection);

    // --- Hosting: a top-level host sets selection, document, allForms; a nested one the
    // document, tableField (before the selection, which reads it), selection, allForms. ---
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection);
    std::shared_ptr<QVField> tableField() const { return m_tableField; }
    void setTableField(const std::shared_ptr<QVField>& field)
    {
        m_tableField = field;
        invalidateFieldLists();
    }
    bool isNested() const { return bool(m_tableField); }
    // The forms a link or a table's record source may name: the document's forms as they are
    // now (created, renamed and deleted ones followed), unless a list was given; a deleted form
    // is never among them.
    FormList allForms() const;
    void setAllForms(const FormList& forms)
    {
        m_givenForms = forms;
        invalidateFieldLists();
    }
    // The form pop-ups of the shown field (link target, records source) read the forms again.
    void reloadFormPopups();
    // Forgets the field lists kept between selections (joinable fields, the calculation pane's
    // field list): after any change to fields, links or forms.
    void invalidateFieldLists();

    // --- The list ---
    const FieldList& fields() const;
    FieldListModel* fieldsArrayController() const { return m_fieldsArrayController; }
    QVDraggingTableView* fieldsTableView() const;
    QLineEdit* searchField() const;
    // Segments 0 add, 1 delete, 2 duplicate.
    QToolButton* fieldActionSegment(int segment) const;
    QString fieldsCountLabel() const { return m_fieldsCountLabel; }
    QString tableFieldsCountLabel() const { return m_tableFieldsCountLabel; }
    // The selected form's joinable fields, read when first asked after the list changed.
    FieldList joinableFromFields();
    FieldList joinableToFields() const { return m_joinableToFields; }
    QString selectedFieldType() const { return m_selectedFieldType; }
    QString formulaResultType() const { return m_formulaResultType; }
    // The displayed rows selected, ascending.
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);
    // The field of the first selected row; null when none.
    std::shared_ptr<QVField> selectedField() const;

    // --- The property area ---
    QWidget* defaultFieldPropertiesView() const;
    QLabel* noSelectedFieldLabel() const;
    QLineEdit* fieldNameTextField() const;
    QComboBox* fieldTypePopupButton() const;
    QCheckBox* requiredFieldButton() const;
    CWColorWell* labelColourWell() const;
    CWColorWell* valueColourWell() const;
    // The field the property area shows; null when it shows none.
    std::shared_ptr<QVField> shownField() const { return m_shownField; }
    // The field the text pane shows (its two pop-ups are written only then); none until the
    // type panes exist.
    std::shared_ptr<QVField> textPaneField() const { return m_textPaneField; }

    // --- Type panes (+Panes.cpp) ---
    // What the property area shows for a type: the pane's name (empty: the common pane alone),
    // the controls hidden ("defaultValue", "timeFormats", "dateFormats", "required",
    // "valueColour") and the date pane's gap above its default value (0: no date pane).
    struct PaneChoice
    {
        QString pane;
        QStringList hidden;
        int dateConstant = 0;
    };
    static PaneChoice paneChoiceForFieldType(const QString& fieldType);
    QScrollArea* propertiesScrollView() const;
    // The content of the property area: made once, it holds the common pane and every type
    // pane made so far, of which only the shown field's is visible.
    QWidget* flippedDocumentView() const;
    // The type pane of that name ("textPropertiesView" …), made on first use: a form seldom
    // holds every type, and building all fifteen panes would dominate opening the tab. Null
    // for an unknown name.
    FieldPropertiesPane* typePane(const QString& name);
    // The pane of that name when it has been made; null otherwise.
    FieldPropertiesPane* existingTypePane(const QString& name) const;
    // The type pane the area shows; null when it shows the common pane alone.
    FieldPropertiesPane* shownTypePane() const;
    // The pane of that class, made on first use.
    template <class Pane>
    Pane* pane()
    {
        return qobject_cast<Pane*>(typePane(typePaneNameOfClass(Pane::staticMetaObject.className())));
    }
    // The pane of that class when it has been made; null otherwise.
    template <class Pane>
    Pane* existingPane() const
    {
        return static_cast<Pane*>(existingTypePaneOf(Pane::staticMetaObject));
    }
    // The first pane made that is a `meta` (or inherits it); null when none is.
    QObject* existingTypePaneOf(const QMetaObject& meta) const;
    static QString typePaneNameOfClass(const char* className);
    QLabel* valueColourLabel() const;
    // "Short - 1/2/26", … computed once, on first use.
    const QList<QVNameValue>& dateFormats();
    const QList<QVNameValue>& timeFormats();
    // Edits the selected table field's sub-fields in a nested inspector, in a popover beside
    // `sender`'s left edge.
    void editTableField(QWidget* sender);
    // Opens the selector that copies fields of the table's source form into it.
    void selectFieldsFromForm(QWidget* sender);
    FieldPropertiesTabViewController* tableFieldPropertiesController() const { return m_tableFieldPropertiesController.get(); }
    TableFieldSelectorViewController* fieldsSelectorController() const { return m_fieldsSelectorController.get(); }
    QVPopover* tableFieldPopover() const;
    // Drops every cached thumbnail (their size changed), saves, tells.
    void switchThumbnailSize(int width);
    void starsSelectionChanged(QVStarRating* sender, float rating) override;
    FormulaTokenFieldDelegate* formulaTokenDelegate() { return &m_formulaTokenDelegate; }
    // The fields the formula may name: the table's sub-fields in a nested inspector, else the
    // selected form's fields with those of its links and tables.
    FieldList fieldsForCalculation() const;
    // True while an alert this inspector raised is showing.
    bool isPresentingAlert() const { return m_alertDepth > 0; }

    // --- Editors, colours and photos (+Editors.cpp) ---
    // A double click on a displayed row: the formula editor for a calculation, the script
    // editor for a script; nothing for other types. True when an editor opened.
    bool doubleAction(int row);
    void editFormulaAction();
    void editScriptAction();
    // The editors while their sheets are open.
    FormulaEditViewController* formulaEditor() const;
    ScriptEditViewController* scriptEditor() const;
    // Opens the selected field's barcode options beside `sender`, or closes them when open.
    void configureBarcodeAction(QWidget* sender);
    QVPopover* barcodePopover() const;
    BarcodeEditViewController* barcodeEditController() const;
    // A colour (none: no colour) for the label or value of every selected field.
    void setFieldNameColor(const std::optional<QColor>& colour);
    void setFieldValueColor(const std::optional<QColor>& colour);
    // The wells' picks: the clear swatch means no colour.
    void labelColourWellAction(const QColor& colour);
    void valueColourWellAction(const QColor& colour);
    unsigned numberOfRowsInColorWell(CWColorWell* well) override;
    unsigned numberOfColumnsInColorWell(CWColorWell* well) override;
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;
    // Asks, then shrinks every stored photo of the selected photo field on the background
    // connection behind a cancellable progress sheet.
    void resizeAllPhotos();
    ProgressPanelWindowController* progressPanel() const { return m_progressPanel.get(); }

    // --- Type change (+TypeChange.cpp) ---
    // The type pop-up chose `index`: asks when values could be lost, converts, tells.
    void fieldTypeChanged(int index);
    // Gives the field its new type and converts the values (the answer was yes).
    void applyFieldType(const std::shared_ptr<QVField>& field, const QString& newType, const QString& oldType);

    // --- Links (+Links.cpp) ---
    void selectLinkToFormAction(const std::shared_ptr<QVForm>& form);
    void switchJoinFromField(const std::shared_ptr<QVField>& joinFromField);
    void switchJoinToField(const std::shared_ptr<QVField>& joinToField);
    // "toMany", "manyToMany" or "join".
    void selectLinkType(const QString& linkType);
    void showInverseRelationship(bool show);
    // Makes the reverse-link field in the linked form unless one exists; true when it is there.
    bool addLinkFromField(const std::shared_ptr<docstore::Database>& database,
                          const std::shared_ptr<QVForm>& linkedForm, const std::shared_ptr<QVField>& selectedField);
    void removeLinkFromField(const std::shared_ptr<QVForm>& linkedForm, const std::shared_ptr<QVField>& selectedField);
    // The field of `linkedForm` whose link field is `field`; null when none.
    static std::shared_ptr<QVField> reverseLinkField(const std::shared_ptr<QVForm>& linkedForm,
                                                     const std::shared_ptr<QVField>& field);
    // The reverse side's link type for a link type.
    static QString reverseLinkType(const QString& linkType);

    // --- Option lists ---
    QList<std::shared_ptr<FieldType>> allFieldTypes() const;
    const QList<CalcType>& allCalcTypes();
    const QList<AutoCapType>& allCapitalizationTypes();
    const QList<QVNameValue>& numberFormats();
    QList<QVariantMap> currencies() const;
    QList<std::shared_ptr<QVPickList>> pickLists() const;

    // The pick-list editor in a popover beside `sender`, on the shown field's list; when it
    // closes, the pane's pick-list pop-up `popup` reads the lists again.
    void showPickListEditor(QWidget* sender, QComboBox* popup);
    PickListsViewController* pickListsEditor() const { return m_pickListsEditor.get(); }
    QVPopover* pickListPopover() const;

    // --- Actions ---
    void fieldActionButton(int segment);
    void newField();
    void duplicateFieldAction();
    void deleteField();
    void filterFields();
    void fieldSelectionChanged();
    void showPropertiesViewForField(const std::shared_ptr<QVField>& field);
    // Writes the text pane's two pop-ups into the selected fields (only while that pane shows
    // the field), then saves.
    void saveField();
    void updateFieldsCountLabel();
    void updateTableFieldsCountLabel();
    void didCopyFields() override;
    // Moves the displayed rows to the gap before `target`, renumbers, writes back and saves.
    void moveRows(const QList<int>& rows, int target);
    void didMoveRowsUp(QVDraggingTableView* table, const QList<int>& rows) override;
    void didMoveRowsDown(QVDraggingTableView* table, const QList<int>& rows) override;
    // A drop of the list's own drag data before displayed row `row`; false when refused.
    bool acceptDrop(const QMimeData* data, int row, const QObject* source);
    // The text of the last announcement to assistive technology.
    QString lastAnnouncement() const { return m_lastAnnouncement; }

    // The stored capitalisation and label position for the text pane's pop-up indexes; a key
    // the pop-up does not offer ("sentences") is kept while the pop-up still shows it.
    static QString autoCapsForPopupIndex(int index, const QString& current);
    static QString labelPositionForPopupIndex(int index);

    // Deletes one field (with what hangs off it) inside the deletion's transaction. Tests
    // replace it to make a deletion fail; an empty function restores the real one.
    using FieldDeleter = std::function<bool(const std::shared_ptr<QVField>&, QVError*)>;
    static void setFieldDeleterForTesting(FieldDeleter deleter);
    // The real deletion: the field and, for a table field, its sub-fields and sub-records,
    // for a link field its link records.
    static bool deleteFieldAndDependents(const std::shared_ptr<QVField>& field, QVError* error);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<QVForm> selectedForm() const;
    // Writes the list back: the form's field list, or the table field's sub-fields.
    void writeBackFields();
    // Saves every changed model of the document's database; tells a failure in one alert.
    bool saveAllModels(const QString& action);
    void presentFailure(const QString& message, const QString& detail);
    void postFieldUpdated();
    void announce(const QString& text);
    void renameField(const std::shared_ptr<QVField>& field, const QString& name);
    void setRequired(bool required);
    // True when the list changed.
    bool loadFields();
    // Deletes the fields of the displayed rows in one transaction; on any failure nothing
    // changes and one alert names the field.
    void deleteFieldsAtRows(const QList<int>& rows);
    void updateActionSegments();
    // Rebuilds the property area for `field` unless it already shows it.
    void showPropertiesViewUnlessShown(const std::shared_ptr<QVField>& field);
    // The hidden holder the type panes stay in between rebuilds.
    void makeTypePanes();
    // Makes the pane of that name, wired to this inspector; null for an unknown name.
    FieldPropertiesPane* makeTypePane(const QString& name);
    // The editor buttons of a pane just made (formula, script, photos, barcode).
    void connectPaneEditorCommands(FieldPropertiesPane* typePane);
    // The wiring of the panes with controls of their own, made with the pane.
    void connectPickListControls(QComboBox* popup, QPushButton* editButton);
    void connectLinkPane(LinkToFormPropertiesPane* link);
    void connectTablePane(TablePropertiesPane* table);
    // The controls of the panes the set-up writes, for `field`.
    void setUpTypePane(const PaneChoice& choice, const std::shared_ptr<QVField>& field);
    void setUpTextPane(const std::shared_ptr<QVField>& field);
    void setUpRatingPane(const std::shared_ptr<QVField>& field);
    void setUpFromFormPane(const std::shared_ptr<QVField>& field);
    void setUpLinkPane(const std::shared_ptr<QVField>& field);
    void fillLinkToFormPopup(const std::shared_ptr<QVField>& field);
    // The pane's formula line shows the field's formula as stored.
    void showFormulaTokens(CalculationPropertiesPane* calculation, const std::shared_ptr<QVField>& field);
    void fillRecordsSourcePopup(const std::shared_ptr<QVField>& field);
    // A form chosen from a list read before it was deleted: nothing is stored, the user is
    // told, and the lists are read again.
    void refuseVanishedForm(const QString& name);
    void setUpCalculationPane(const std::shared_ptr<QVField>& field);
    // The fields a formula may name, less the shown field itself.
    void fillAvailableFields(QListWidget* available, const std::shared_ptr<QVField>& field);
    void setUpTablePane(const std::shared_ptr<QVField>& field);
    void setUpPickListPopup(QComboBox* popup, const std::shared_ptr<QVField>& field);
    void saveFormula();
    void reloadFormulaTokenField(const std::shared_ptr<QVField>& field);
    // Works the field out again over every record (of the selected search), with progress.
    void recomputeFormulaInBackground(const std::shared_ptr<QVField>& field);
    void reloadJoinPopups(const std::shared_ptr<QVField>& field);
    // Shows `content` in a new popover beside `sender`'s left edge, replacing the last one.
    QVPopover* showInPopover(QWidget* content, QWidget* sender, const QSize& size);
    void popoverDidClose();
    // After a popover: recomputes a calculation or script field, saves, and redraws layouts.
    void recomputeSelectedField();
    void setFieldsColour(bool label, const std::optional<QColor>& colour);
    void connectEditorCommands();
    // Asks with an alert and answers through `completion`; counted while it shows.
    void confirm(const AlertRequest& request, const std::function<void(bool)>& completion);
    // The records of the form (the table's sub-records in a nested inspector) hold a value of
    // `field`.
    bool recordsHoldValues(const std::shared_ptr<QVField>& field) const;

    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVField> m_tableField;
    std::optional<FormList> m_givenForms;
    // Holds the connections to the listed forms' name changes; made again with each list.
    QPointer<QObject> m_formNamesWatch;
    std::optional<FieldList> m_joinableFromFields;
    // Bumped by invalidateFieldLists(); a filled list remembers the one it was filled at.
    quint64 m_fieldListsGeneration = 0;
    // The calculation pane's field list as filled: every candidate in order (the shown field's
    // own rows taken out and kept, with their rows, until another field is shown).
    quint64 m_availableFieldsGeneration = ~quint64(0);
    FieldList m_availableFieldsOwn;
    FieldList m_availableFieldsOrder;
    std::vector<std::pair<int, std::unique_ptr<QListWidgetItem>>> m_availableFieldsTaken;
    // The fields each join pop-up was filled with, and when: the same list again only moves
    // the selection.
    QHash<const QComboBox*, std::pair<quint64, FieldList>> m_filledJoinPopups;
    // The generation at which the document was found to hold no pick lists; asked again only
    // after a change.
    std::optional<quint64> m_noPickListsGeneration;
    FieldList m_joinableToFields;
    QString m_selectedFieldType;
    QString m_formulaResultType;
    QString m_fieldsCountLabel;
    QString m_tableFieldsCountLabel;
    QString m_lastAnnouncement;
    std::shared_ptr<QVField> m_shownField;
    std::shared_ptr<QVField> m_textPaneField;
    std::optional<QList<CalcType>> m_allCalcTypes;
    std::optional<QList<AutoCapType>> m_allCapitalizationTypes;
    std::optional<QList<QVNameValue>> m_numberFormats;
    std::optional<QList<QVNameValue>> m_dateFormats;
    std::optional<QList<QVNameValue>> m_timeFormats;
    std::unique_ptr<FieldPropertiesTabViewController> m_tableFieldPropertiesController;
    std::unique_ptr<TableFieldSelectorViewController> m_fieldsSelectorController;
    QPointer<QVPopover> m_tableFieldPopover;
    std::unique_ptr<PickListsViewController> m_pickListsEditor;
    QPointer<QVPopover> m_pickListPopover;
    FormulaTokenFieldDelegate m_formulaTokenDelegate{this};
    QPointer<QVPopover> m_barcodePopover;
    QPointer<QObject> m_formulaEditor;
    QPointer<QObject> m_scriptEditor;
    std::unique_ptr<ProgressPanelWindowController> m_progressPanel;
    int m_alertDepth = 0;
    bool m_selectionChangedOnce = false;
    bool m_showingField = false;

    FieldListModel* m_fieldsArrayController = nullptr;
    QPointer<QVSplitView> m_splitView;
    QPointer<QVDraggingTableView> m_fieldsTableView;
    QPointer<QLineEdit> m_searchField;
    QPointer<QLabel> m_countLabel;
    QList<QPointer<QToolButton>> m_fieldActionControl;
    QPointer<QStackedWidget> m_bottomPane;
    QPointer<QWidget> m_defaultFieldPropertiesView;
    QPointer<QLabel> m_noSelectedFieldLabel;
    QPointer<QLineEdit> m_fieldNameTextField;
    QPointer<QComboBox> m_fieldTypePopupButton;
    QPointer<QCheckBox> m_requiredFieldButton;
    QPointer<CWColorWell> m_labelColourWell;
    QPointer<CWColorWell> m_valueColourWell;
    QPointer<QScrollArea> m_propertiesScrollView;
    QPointer<QWidget> m_flippedDocumentView;
    QPointer<FieldPropertiesPane> m_shownTypePane;
    QList<QPointer<FieldPropertiesPane>> m_typePanes;
    QPointer<QWidget> m_typePaneHolder;
    // While set, a selection of the field the area shows keeps the area (filtering and moves
    // select it again after the list was rebuilt).
    bool m_reselectingShownField = false;
};
