#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>

#include "widgets/QVPopover.h"

#include <memory>

class PickListSelectValueDelegate;
class PickListValuesModel;
class QVField;
class QVPickList;

// The pick-list picker: a searchable table of a pick list's values with a check mark on the
// chosen ones, and, for pick lists keeping their own values, a field and an Add button that
// put new values into the pick list. Every change of the choice goes to the delegate at once
// as the new field value; the picker never writes the record. A single-choice picker closes
// after a choice; a multiple-choice one stays open.
//
// Main thread only.
class PickListSelectValuesViewController : public QObject
{
    Q_OBJECT
public:
    explicit PickListSelectValuesViewController(QObject* parent = nullptr);
    ~PickListSelectValuesViewController() override;

    void setDelegate(PickListSelectValueDelegate* delegate) { m_delegate = delegate; }
    PickListSelectValueDelegate* delegate() const { return m_delegate; }
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    void setPickList(const std::shared_ptr<QVPickList>& pickList) { m_pickList = pickList; }
    std::shared_ptr<QVPickList> pickList() const { return m_pickList; }
    void setCurrentValue(const QString& value) { m_currentValue = value; }
    QString currentValue() const { return m_currentValue; }
    QVariantList currentValues() const;
    void setPopover(QVPopover* popover) { m_popover = popover; }
    QVPopover* popover() const { return m_popover; }

    // The view, made on first use.
    QWidget* view();
    QTableView* tableView() const { return m_tableView; }
    QLineEdit* searchField() const { return m_searchField; }
    QLineEdit* valueTextField() const { return m_valueTextField; }
    QPushButton* addButton() const { return m_addButton; }
    PickListValuesModel* model() const { return m_model; }
    QSize preferredContentSize() const;

    // Reads the pick list and the current value afresh; run each time the picker shows.
    void viewWillAppear();
    // Chooses or toggles the value at `row` of the shown values (the row is also selected);
    // a row outside them does nothing.
    void selectPickListRow(int row);
    // A click on `row` (-1 below the last row), or Space / Return on the selected row.
    void tableRowClicked(int row);
    // Filters the values; the first one left is selected.
    void searchValues(const QString& search);
    // Adds the typed values to the pick list and saves it.
    void addValueToPickList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeIfSingleChoice();
    // Gives the values too long for one line the height of their wrapped text.
    void fitLongRows();

    PickListSelectValueDelegate* m_delegate = nullptr;
    std::shared_ptr<QVField> m_field;
    std::shared_ptr<QVPickList> m_pickList;
    QString m_currentValue;
    QPointer<QVPopover> m_popover;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_nameLabel;
    QPointer<QLineEdit> m_searchField;
    QPointer<QTableView> m_tableView;
    QPointer<QLineEdit> m_valueTextField;
    QPointer<QPushButton> m_addButton;
    PickListValuesModel* m_model = nullptr;
};
