#pragma once

#include "base/QVBaseViewController.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVGridView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <memory>

class PickListGridCellController;
class QVField;
class QVFormEntry;
class QVLayoutItem;
class QVSelection;

// A text field's pick list as a grid of check boxes or radio buttons, one per value, filled
// column by column; the buttons of the record's value are on. Each click writes the record's
// value at once (check boxes: the values turned on, joined by ", " in the order they were
// turned on; radio buttons: the one chosen value, cleared by clicking it again), recomputes
// and saves. A value with a colour shows a "◆" marker in that colour beside its button.
// On a custom layout the layout item's font, colour, alignment and title position apply.
//
// Main thread only.
class PickListGridViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit PickListGridViewController(QObject* parent = nullptr);

    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    std::shared_ptr<QVField> field() const { return m_field; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    void setLayoutItem(const std::shared_ptr<QVLayoutItem>& item) { m_layoutItem = item; }
    void setCurrentCellController(PickListGridCellController* controller);
    void setParentTableCellIndex(qint64 index) { m_parentTableCellIndex = index; }
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    // Shows `record` (rebuilding the grid).
    void setRecord(const std::shared_ptr<QVFormEntry>& record);
    bool isEditable() const { return m_isEditable; }
    // Applies to the buttons present and to every later build.
    void setIsEditable(bool editable);

    QVGridView* gridView() const { return m_gridView; }
    QList<QVCheckboxButton*> buttons() const;
    // The pick-list value a button stands for.
    static QString valueOfButton(const QAbstractButton* button);
    // The colour marker beside a button, or null.
    static QLabel* markerOfButton(const QAbstractButton* button);

    // A click on `button` (already toggled): writes the field's value.
    void selectValue(QVCheckboxButton* button);
    // Applies the layout item's font and colour again.
    void refreshButtons();

protected:
    QWidget* loadView() override;

private:
    QFont buttonFont() const;
    void reportSaveFailure(const QString& description) const;

    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVLayoutItem> m_layoutItem;
    QPointer<QObject> m_currentCellController;
    qint64 m_parentTableCellIndex = -1;
    QPointer<QVGridView> m_gridView;
    bool m_isEditable = true;
};
