#pragma once

#include "base/CellController.h"
#include "recordeditor/FieldValueRequester.h"
#include "recordeditor/QVCustomRecordTableRowView.h"
#include "widgets/QVTableCellView.h"
#include "grid/SGAutoCompleteWindow.h"
#include "widgets/QVTextField.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtWidgets/QLabel>

#include <memory>

class QLabel;
class QTableView;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class QVError;
class RecordEditViewController;

// The label of a row: the field's name, wrapped, in red when the required marker shows,
// otherwise in the field's label colour unless that colour would not read on the palette's
// background (a dark grey on a dark window), then in the palette's text colour. Decided when
// painted, so it follows palette changes.
class RecordFieldLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setRequiredMarker(bool marker) { m_requiredMarker = marker; update(); }
    bool requiredMarker() const { return m_requiredMarker; }
    void setLabelColour(const QColor& colour) { m_labelColour = colour; update(); }
    // The colour the text is drawn in.
    QColor textColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_requiredMarker = false;
    QColor m_labelColour;
};

// What a row controller is made with.
struct RowControllerArguments
{
    std::shared_ptr<QVField> field;
    std::shared_ptr<QVFormEntry> formEntry;
    std::shared_ptr<QVFormEntry> linkFromFormEntry;
    std::shared_ptr<QVField> linkFromField;
    RecordEditViewController* parentViewController = nullptr;
    QString cellIdentifier;
    std::weak_ptr<QVDatabaseDocument> databaseDocument;
};

// The column identifiers of the record editor's table.
inline const QString kLabelColumn = QStringLiteral("LabelColumn");
inline const QString kDataColumn = QStringLiteral("DataColumn");

// The row controller of the record editor: one per shown field of the record, made by the
// record editor when it rebuilds its rows and dropped at the next rebuild. It answers the
// table's questions for its row (height, group row, row look), makes the row's label and
// value cells on request, moves keyboard focus on Tab and Back-tab, and writes edited values
// back (recomputing dependent calculations and saving). A subclass per kind of field makes
// the value cell and reads its controls.
//
// Main thread only.
class QVBaseCellController : public QObject,
                             public CellController,
                             public QVTableCellViewForwarding,
                             public QVTextFieldDelegate,
                             public FieldValueRequester
{
    Q_OBJECT
public:
    explicit QVBaseCellController(const RowControllerArguments& arguments);
    ~QVBaseCellController() override;

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_databaseDocument.lock(); }
    int tableCellIndex() const { return m_tableCellIndex; }
    void setTableCellIndex(int index) { m_tableCellIndex = index; }
    QFont labelFont() const { return m_labelFont; }
    QFont descriptionFont() const { return m_descriptionFont; }
    std::shared_ptr<QVFormEntry> linkFromFormEntry() const { return m_linkFromFormEntry; }
    std::shared_ptr<QVFormEntry> formEntry() const { return m_formEntry; }
    virtual void setFormEntry(const std::shared_ptr<QVFormEntry>& record) { m_formEntry = record; }
    std::shared_ptr<QVField> linkFromField() const { return m_linkFromField; }
    std::shared_ptr<QVField> field() const { return m_field; }
    QString cellIdentifier() const { return m_cellIdentifier; }
    RecordEditViewController* parentViewController() const;
    QTableView* aTableView() const;
    QVTableCellView* currentCellView() const { return m_currentCellView; }
    QVTableCellView* labelCell() const { return m_labelCell; }
    QVTableCellView* dataCell() const { return m_dataCell; }
    bool previousCellIsSection() const { return m_previousCellIsSection; }
    void setPreviousCellIsSection(bool value) { m_previousCellIsSection = value; }
    QVariant valueChanged() const { return m_valueChanged; }
    void setValueChanged(const QVariant& value) { m_valueChanged = value; }
    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing) { m_isEditing = editing; }

    // Writes the field's default value into the record (not saved): a check mark as a
    // boolean ("1" is true), dates as now when the default is "now", other types as the text.
    void setupDefaultValue();

    // The cell of column "LabelColumn" or "DataColumn"; a new widget the table takes over.
    // Null for any other column. Subclasses make the value cell; the base makes none.
    virtual QWidget* viewForTableColumn(QTableView* table, const QString& column, int row);

    // CellController
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool isGroupRow(QTableView* table, int row) override;
    // The look of this row (flags set from this controller).
    QVCustomRecordTableRowView recordRowView() const;

    // The write-back: stores `value` (nothing removes it), recomputes the calculations and
    // scripts that use the field, saves the database's changed models, then recomputes and
    // saves the parent record when the record was opened from a parent's linked list. A
    // failed save is reported on the document's window and the parent is left alone; the
    // value stays in memory. False when the save failed.
    bool updateFieldValueForText(const QVariant& value) override;
    // A request for a shared editor from this row: "button", "field", "tableCellIndex" and
    // "object" (this row).
    QVariantMap popoverRequest(QWidget* button);
    // Opens the pick-list picker beside the row's accessory button.
    void showPickListPicker();
    // The value cell's text field, if it has one.
    QLineEdit* textField() const override;
    // Remembers what was typed (the write at the end of editing checks it).
    virtual void controlTextDidChange(const QVariant& value) { m_valueChanged = value; }

    // Whether Tab may stop at this row: from the field and the edit state, whether or not its
    // widgets are made yet.
    virtual bool acceptsTabFocus() const;
    // The control that takes keyboard focus in this row's value cell: its pop-up button,
    // check mark, text field, rating, text view or combo box, the first it has.
    static QWidget* firstResponderControl(QVTableCellView* cell);

    // Tab and Back-tab from the row's controls.
    bool insertTab(QVTableCellView* cell) override;
    bool insertBacktab(QVTableCellView* cell) override;
    bool doCommandBySelector(QVTextField* field, const QString& command) override;
    bool controlDoCommandBySelector(const QString& command);
    // Stores what was typed in this row's focused text field as leaving the field would, the
    // focus staying there. False when no text field of this row has the focus.
    bool endEditingInPlace();

    // Reports a failed save on the document's window (one alert); when the store refused it,
    // the editor and the lists then show the record as stored.
    void reportSaveFailure(const QVError& error) const;
    // True, after telling the user, when the record was deleted while this row showed it:
    // nothing typed can be stored in it any more.
    bool reportsDeletedRecord() const;
    // Saves the record alone, reporting a failure; false when it failed.
    bool saveRecordReportingFailure();
    // Posts "QVNumberValueChanged" with the document, naming this row's field and the row
    // itself when `withField`.
    void postNumberValueChanged(bool withField) const;
    // Posts "QVFieldValueChanged" with the document's current selection.
    void postFieldValueChanged() const;
    // On the next turn: posts the value notifications and makes the editor's rows again.
    void showStoredRecordLater() const;
    // The notification names this row's own field and was posted by this row (or by a
    // sender that does not say which row it was).
    bool notificationIsAboutOwnField(const qv::Notification& notification) const;

protected:
    // Detaches the row's cells from this controller. A controller that owns a hosted view
    // calls it before that view goes: a focused view moves the focus as it is torn down, and
    // the cell would otherwise forward the Tab to a controller half destroyed.
    void releaseCellViews();
    // A "LabelCell": the field's name in the label font, tooltip the field's description,
    // red and underlined when `requiredMarker`, otherwise in the field's label colour.
    QVTableCellView* makeLabelCell(bool requiredMarker);
    // Red for the required marker, else the field's label colour.
    void applyLabelColour(RecordFieldLabel* label, bool requiredMarker) const;
    // An empty value cell owned by this row, made current.
    QVTableCellView* makeDataCell(const QString& identifier);
    // A text field laid into `cell` with the row's value font and an accessory button beside
    // it (hidden unless shown by the subclass).
    QVTextField* addTextField(QVTableCellView* cell);
    void addAccessoryButton(QVTableCellView* cell, const QString& glyph, const QString& tip);
    // A masked value: `field` hides its text, and a check button beside it (tool tip `tip`)
    // shows the text while it is down.
    void addShowTextButton(QVTableCellView* cell, QVTextField* field, const QString& tip);
    // The accessory button of a field with a pick list shown as a list: opens the picker.
    void addPickListAccessory(QVTableCellView* cell);
    // The colour of a colour text of the field ("labelColour", "valueColour"); invalid for none.
    static QColor colourFromText(const QString& text);
    // The label's text colour: red when the marker shows.
    static QColor requiredColour() { return QColor::fromRgbF(0.8f, 0, 0, 1); }
    QWidget* windowForAlerts() const;
    // Tells the user that `text`, as typed, is no value of the field, which keeps its value.
    void reportUnreadableEntry(const QString& text) const;
    // Tells the user, as a sheet on this document's window, that `message`; `details` below.
    void reportFailure(const QString& message, const QString& details) const;
    // A change this row stored at once (a photo, file or recording added or removed) stays
    // when the user cancels the edit: the value the editor goes back to becomes this one.
    void keepValueThroughCancel();
    // Asks before a deletion: a warning sheet on this document's window with the suppression
    // box, `buttons` in order, `deleteButton` the index of the one that deletes. Runs
    // `remove` at once when the document setting `suppressKey` is on; stores the setting
    // only when the user deleted with the box ticked.
    void confirmDeletion(const QString& message, const QString& details, const QStringList& buttons,
                         int deleteButton, const QString& suppressKey, std::function<void()> remove);
    RecordFieldLabel* labelText() const { return m_labelText; }

    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    int m_tableCellIndex = 0;
    QFont m_labelFont;
    QFont m_descriptionFont;
    std::shared_ptr<QVFormEntry> m_linkFromFormEntry;
    std::shared_ptr<QVFormEntry> m_formEntry;
    std::shared_ptr<QVField> m_linkFromField;
    std::shared_ptr<QVField> m_field;
    QString m_cellIdentifier;
    QPointer<RecordEditViewController> m_parentViewController;
    QPointer<QTableView> m_aTableView;
    QPointer<QVTableCellView> m_currentCellView;
    QPointer<QVTableCellView> m_labelCell;
    QPointer<QVTableCellView> m_dataCell;
    QPointer<RecordFieldLabel> m_labelText;
    bool m_previousCellIsSection = false;
    QVariant m_valueChanged;
    bool m_isEditing = false;
};
