#pragma once

#include "app/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QAbstractButton>

#include <memory>

class QAbstractButton;
class QVSelection;

// The common base of the views that show one record. Here it holds the edit state: whether
// the view is editing, the record's values as they were when it was shown or last saved
// (Cancel goes back to them), the Edit/Save and Cancel buttons, the selection the record came
// from and the row that asked for an editor last.
class RecordEditCommonViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    using QVBaseViewController::QVBaseViewController;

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

    bool m_isEditing = false;
    QVariantMap m_previousValues;
    std::shared_ptr<QVSelection> m_selection;
    QPointer<QAbstractButton> m_editSaveButton;
    QPointer<QAbstractButton> m_cancelButton;
    QPointer<QObject> m_activeCellController;
};
