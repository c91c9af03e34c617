#pragma once

#include "base/QVBaseViewController.h"
#include "formdesigner/inspector/TableFieldsSelectorDelegate.h"

#include <QtCore/QPointer>

#include <memory>

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
class QVField;
#include "widgets/QVPopover.h"

// Copies fields of another form into a table field as new sub-fields: lists the source form's
// fields that can live in a table (`selectRecordsFromForm` of the table field), each with a
// tick kept on the source field itself (`isSelectedForCopying`, never stored), so the ticks
// are still there the next time. Shown in a popover by the field inspector.
//
// Main thread only.
class TableFieldSelectorViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    using FieldList = QList<std::shared_ptr<QVField>>;

    explicit TableFieldSelectorViewController(QObject* parent = nullptr);
    ~TableFieldSelectorViewController() override;

    const FieldList& copyableFields() const { return m_copyableFields; }
    std::shared_ptr<QVField> field() const { return m_field.lock(); }
    // The table field that receives the copies; lists its source form's copyable fields.
    void setField(const std::shared_ptr<QVField>& field);
    QVPopover* popover() const { return m_popover; }
    // Sizes the popover for the list.
    void setPopover(QVPopover* popover);
    TableFieldsSelectorDelegate* delegate() const { return m_delegate; }
    void setDelegate(TableFieldsSelectorDelegate* delegate) { m_delegate = delegate; }
    // 17 points per field and 150 for the rest, at most 480.
    int preferredHeight() const;
    bool isPresentingAlert() const { return m_alertDepth > 0; }

    QListWidget* fieldsTableView() const { return m_fieldsTableView; }
    QLabel* popoverTitleField() const { return m_popoverTitleField; }

    void selectAllFields();
    void selectNoFields();
    // Makes a copy of every ticked field at the end of the table's sub-fields, saves, tells the
    // delegate and closes the popover.
    void copyFieldsToTable();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void reloadList();
    void setTicked(const std::shared_ptr<QVField>& field, bool ticked);

    FieldList m_copyableFields;
    std::weak_ptr<QVField> m_field;
    QPointer<QVPopover> m_popover;
    TableFieldsSelectorDelegate* m_delegate = nullptr;
    QPointer<QLabel> m_popoverTitleField;
    QPointer<QListWidget> m_fieldsTableView;
    QPointer<QPushButton> m_copyButton;
    int m_alertDepth = 0;
    bool m_reloading = false;
};
