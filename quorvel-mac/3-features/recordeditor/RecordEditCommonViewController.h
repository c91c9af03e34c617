#pragma once

#include "base/QVBaseViewController.h"
#include "recordeditor/DateFieldEntryViewController.h"
#include "recordeditor/PickListSelectValueDelegate.h"
#include "widgets/CWColorWellDelegate.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QAbstractButton>

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtGui/QColor>

#include <memory>
#include <optional>

#include "widgets/CWColorWell.h"

class PickListSelectValuesViewController;
class QAbstractButton;
class QVField;
class QVFormEntry;
class QVSelection;

// The common base of the views that show one record. Here it holds the edit state: whether
// the view is editing, the record's values as they were when it was shown or last saved
// (Cancel goes back to them), the Edit/Save and Cancel buttons, the selection the record came
// from and the row that asked for an editor last. It also opens the editors that rows,
// layout items and grids ask for with a request dictionary ("button", "buttonRect", "field",
// "fieldValue", "tableCellIndex", "object", "record"): the date popover and the pick-list
// picker, beside the button that asked; and it colours the record from its colour well.
class RecordEditCommonViewController : public QVBaseViewController,
                                       public PickListSelectValueDelegate,
                                       public CWColorWellDelegate
{
    Q_OBJECT
public:
    explicit RecordEditCommonViewController(QObject* parent = nullptr);
    ~RecordEditCommonViewController() override;

    // --- Requests ---
    // Opens the date popover for the request's field and record.
    void showDatePopoverForRequest(const QVariantMap& request);
    // Opens the pick-list picker for the request's field.
    void showPickListPopover(const QVariantMap& request);
    // The picker's choice: written through the requester, or into the record when the
    // requester has gone (recomputed and saved either way).
    void didSelectPickListValue(const std::shared_ptr<QVPickList>& pickList,
                                const QString& value) override;
    DateFieldEntryViewController* datePopoverController() const { return m_dateController; }
    PickListSelectValuesViewController* pickListViewController() const { return m_pickListViewController.get(); }
    std::shared_ptr<QVField> actionedField() const { return m_actionedField; }
    QVariant actionedTableCellIndex() const { return m_actionedTableCellIndex; }
    QObject* actionedLayoutItem() const { return m_actionedLayoutItem; }
    std::optional<QDateTime> actionedDateValue() const { return m_actionedDateValue; }
    // The height of the pick-list popover for `count` values.
    static int pickListPopoverHeight(qsizetype count);

    // --- Record colour ---
    CWColorWell* colourWell() const { return m_colourWell; }
    // Stores the record colour (a fully transparent colour clears it) and saves.
    void colorWellAction(const QColor& colour);
    unsigned numberOfRowsInColorWell(CWColorWell*) override { return 6; }
    unsigned numberOfColumnsInColorWell(CWColorWell*) override { return 6; }
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;

    bool isEditing() const { return m_isEditing; }
    QVariantMap previousValues() const { return m_previousValues; }
    void setPreviousValues(const QVariantMap& values) { m_previousValues = values; }
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    QAbstractButton* editSaveButton() const { return m_editSaveButton; }
    QAbstractButton* cancelButton() const { return m_cancelButton; }
    QObject* activeCellController() const { return m_activeCellController; }
    void setActiveCellController(QObject* controller) { m_activeCellController = controller; }

protected:
    void setIsEditingState(bool editing) { m_isEditing = editing; }
    // The record a request without "record" is about.
    virtual std::shared_ptr<QVFormEntry> shownRecord() const;
    // Makes the record colour well (once) for the subclass to lay out.
    CWColorWell* makeColourWell(QWidget* parent);
    // Reports a failed save on this view's window.
    void reportFailedSave(const QString& description) const;
    // Reads the request keys shared by every request into the actioned state; a field named by
    // identifier is looked up among the fields `record` holds.
    void takeRequest(const QVariantMap& request, const std::shared_ptr<QVFormEntry>& record);
    // The record a request is about: its "record" (a model, or the identifier of a table's
    // sub-record or a linked record), else the record shown; null when the named one is gone.
    std::shared_ptr<QVFormEntry> requestRecord(const QVariantMap& request) const;
    // The field of `record` with that identifier: a table's sub-field for a sub-record, else a
    // field of the record's form (of the selected form without a record).
    std::shared_ptr<QVField> fieldForRecord(const QString& documentID,
                                            const std::shared_ptr<QVFormEntry>& record) const;

    bool m_isEditing = false;
    QVariantMap m_previousValues;
    std::shared_ptr<QVSelection> m_selection;
    QPointer<QAbstractButton> m_editSaveButton;
    QPointer<QAbstractButton> m_cancelButton;
    QPointer<QObject> m_activeCellController;
    QPointer<QObject> m_actionedLayoutItem;
    std::shared_ptr<QVField> m_actionedField;
    QVariant m_actionedTableCellIndex;
    QVariantMap m_actionedFieldValue;
    std::optional<QDateTime> m_actionedDateValue;
    QPointer<DateFieldEntryViewController> m_dateController;
    std::shared_ptr<PickListSelectValuesViewController> m_pickListViewController;
    QPointer<CWColorWell> m_colourWell;
    QMap<QString, QColor> m_colors;
};
