#pragma once

#include "foundation/NotificationCenter.h"
#include "mainwindow/search/QVRuleRowModel.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>

#include <memory>

class QVField;
class QVForm;
class QWidget;

// One row of the rule editor: a field, an operator and a value control, producing one rule.
// The editor keeps one template per searchable field and kind as its list of choices and
// clones it for every row it shows, so each row owns its own controls.
//
// The operator pop-up lists, in editor order, the operators of every template of the row's
// field (a date field's date and period templates share one menu); each item carries its kind
// and code, and choosing an item of another kind asks the editor to switch the row.
class QVRuleRowTemplate : public QObject
{
    Q_OBJECT
public:
    QVRuleRowTemplate(QVRuleRowKind kind, const QString& fieldName, const QString& fieldID = {});
    ~QVRuleRowTemplate() override;

    QVRuleRowKind kind() const { return m_kind; }
    const QString& fieldName() const { return m_fieldName; }
    const QString& fieldID() const { return m_fieldID; }
    int rightExpressionAttributeType() const;
    const QList<int>& operators() const;

    // The form whose rules are edited; rows look their field up in it, never in another
    // window's document.
    std::shared_ptr<QVForm> selectedForm() const { return m_form.lock(); }
    void setSelectedForm(const std::shared_ptr<QVForm>& form) { m_form = form; }
    // The object "QVPredicateTextDidChange" is posted with (the window's controller).
    void setNotificationObject(qv::NotificationObject object) { m_notificationObject = object; }
    qv::NotificationObject notificationObject() const { return m_notificationObject; }

    // A fresh template of the same field and kind, with the same form and notification object.
    virtual std::unique_ptr<QVRuleRowTemplate> clone() const = 0;

    // The row's controls, left to right: field pop-up, operator pop-up, value control; built on
    // the first request and then kept, all of them children of `row`. A control is never shown
    // before it has its row: a parentless widget shown while the editor's pop-up is open would
    // be a window of its own, and opening a window closes the pop-up.
    QList<QWidget*> templateViews(QWidget* row);
    // The widget the controls live in; null until templateViews placed them.
    QWidget* row() const { return m_row; }
    QComboBox* fieldPopup();
    QComboBox* operatorPopup();
    QWidget* valueControl();

    // The fields and operator items the row's pop-ups offer (the editor's choice).
    struct OperatorItem
    {
        QString title;
        QVRuleRowKind kind;
        int code;
    };
    void setFieldNames(const QStringList& names);
    void setOperatorItems(const QList<OperatorItem>& items);

    int selectedOperator() const { return m_operator; }
    void setSelectedOperator(int code);

    // The rule as the user set it (the editor's predicateWithSubpredicates:). Also settles
    // whether the value control shows.
    QVPredicate predicate();
    // Shows a stored rule: its operator and, when it has one, its value.
    virtual void setPredicate(const QVPredicate& rule);

signals:
    // The user changed the operator or the value.
    void ruleChanged();
    // The user chose another field, or an operator of another template of this field.
    void rowChangeRequested(const QString& fieldName, QVRuleRowKind kind, int code);

protected:
    // `copy` with this template's form, notification object and pop-up choices.
    std::unique_ptr<QVRuleRowTemplate> withSettings(std::unique_ptr<QVRuleRowTemplate> copy) const;
    virtual QWidget* makeValueControl() = 0;
    // The right-hand constant; invalid when there is none.
    virtual QVariant value() = 0;
    virtual void setValue(const QVariant& value) = 0;
    void updateValueVisibility();

private:
    void operatorChosen(int index);
    void selectOperatorItem();

    QVRuleRowKind m_kind;
    QString m_fieldName;
    QString m_fieldID;
    std::weak_ptr<QVForm> m_form;
    qv::NotificationObject m_notificationObject;
    int m_operator;
    QStringList m_fieldNames;
    QList<OperatorItem> m_operatorItems;
    QPointer<QComboBox> m_fieldPopup;
    QPointer<QComboBox> m_operatorPopup;
    QPointer<QWidget> m_valueControl;
    QPointer<QWidget> m_row;
    bool m_updating = false;
};

// What every kind's template adds to the row: its kind, its copy and the one value control it
// keeps (made by makeValueControl). `Derived` is the kind's own class.
template <class Derived, QVRuleRowKind Kind, class Control>
class QVRuleRowTemplateWithControl : public QVRuleRowTemplate
{
public:
    explicit QVRuleRowTemplateWithControl(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(Kind, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override
    {
        return withSettings(std::make_unique<Derived>(fieldName(), fieldID()));
    }

protected:
    QPointer<Control> m_control;
};

// Text, note, phone, e-mail, web, file, audio, contact and location fields and text results:
// an editable combo box offering the field's pick-list values.
class QVTextFieldRowTemplate
    : public QVRuleRowTemplateWithControl<QVTextFieldRowTemplate, QVRuleRowKind::Text, QComboBox>
{
    Q_OBJECT
public:
    using QVRuleRowTemplateWithControl::QVRuleRowTemplateWithControl;
    QComboBox* pickListValuesComboBox() const { return m_control; }
    // The form's field this row tests: by identifier, else by name; null when it has none.
    std::shared_ptr<QVField> field() const;

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    void fillFromPickList();
    void textDidChange();
    bool m_filled = false;
    bool m_settingValue = false;
};

// A kind whose value control only shows and reads the rule's constant. How the control is made,
// read and shown is the kind's own (QVRuleRowTemplates.cpp, where each such kind's template is
// instantiated); the row's plumbing around it is this one piece.
template <class Derived, QVRuleRowKind Kind, class Control>
class QVPlainRuleRowTemplate : public QVRuleRowTemplateWithControl<Derived, Kind, Control>
{
public:
    using QVRuleRowTemplateWithControl<Derived, Kind, Control>::QVRuleRowTemplateWithControl;

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;
};

// Date and date-and-time fields and date results: a date picker, hidden for "is today",
// "is empty" and "is not empty".
class QVDateFieldRowTemplate
    : public QVPlainRuleRowTemplate<QVDateFieldRowTemplate, QVRuleRowKind::Date, QDateTimeEdit>
{
    Q_OBJECT
public:
    using QVPlainRuleRowTemplate::QVPlainRuleRowTemplate;
    QDateTimeEdit* datePicker() const { return m_control; }
};

// "is in the period": a pop-up of the sixteen relative periods.
class QVDateFieldPeriodRowTemplate
    : public QVPlainRuleRowTemplate<QVDateFieldPeriodRowTemplate, QVRuleRowKind::DatePeriod, QComboBox>
{
    Q_OBJECT
public:
    using QVPlainRuleRowTemplate::QVPlainRuleRowTemplate;
    QComboBox* dateRangesPopupButton() const { return m_control; }
};

// Check-mark fields: No / Yes.
class QVBooleanFieldRowTemplate
    : public QVPlainRuleRowTemplate<QVBooleanFieldRowTemplate, QVRuleRowKind::Boolean, QComboBox>
{
    Q_OBJECT
public:
    using QVPlainRuleRowTemplate::QVPlainRuleRowTemplate;
    QComboBox* booleanPopUpButton() const { return m_control; }
};

// Number and rating fields and number results: a 100-point field read in the user's locale.
class QVNumberFieldRowTemplate
    : public QVPlainRuleRowTemplate<QVNumberFieldRowTemplate, QVRuleRowKind::Number, QLineEdit>
{
    Q_OBJECT
public:
    using QVPlainRuleRowTemplate::QVPlainRuleRowTemplate;
    QLineEdit* numberField() const { return m_control; }
};

// Date-created and date-modified fields: date and time to the minute.
class QVCreateDateRowTemplate
    : public QVPlainRuleRowTemplate<QVCreateDateRowTemplate, QVRuleRowKind::CreateDate, QDateTimeEdit>
{
    Q_OBJECT
public:
    using QVPlainRuleRowTemplate::QVPlainRuleRowTemplate;
    QDateTimeEdit* datePicker() const { return m_control; }
};

// Time fields: hours, minutes and seconds; the value is that time on 1 January 1970, local.
class QVTimeFieldRowTemplate
    : public QVPlainRuleRowTemplate<QVTimeFieldRowTemplate, QVRuleRowKind::Time, QTimeEdit>
{
    Q_OBJECT
public:
    using QVPlainRuleRowTemplate::QVPlainRuleRowTemplate;
    QTimeEdit* datePicker() const { return m_control; }
};

// A template of the kind's class.
std::unique_ptr<QVRuleRowTemplate> makeRuleRowTemplate(QVRuleRowKind kind, const QString& fieldName,
                                                       const QString& fieldID = {});

inline const QString QVPredicateTextDidChangeNotification =
    QStringLiteral("QVPredicateTextDidChange");
