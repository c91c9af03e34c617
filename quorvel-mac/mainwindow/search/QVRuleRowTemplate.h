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
    // the first request and then kept.
    QList<QWidget*> templateViews();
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
    bool m_updating = false;
};

// Text, note, phone, e-mail, web, file, audio, contact and location fields and text results:
// an editable combo box offering the field's pick-list values.
class QVTextFieldRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVTextFieldRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::Text, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QComboBox* pickListValuesComboBox() const { return m_comboBox; }
    // The form's field this row tests: by identifier, else by name; null when it has none.
    std::shared_ptr<QVField> field() const;

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    void fillFromPickList();
    void textDidChange();
    QPointer<QComboBox> m_comboBox;
    bool m_filled = false;
    bool m_settingValue = false;
};

// Date and date-and-time fields and date results: a date picker, hidden for "is today",
// "is empty" and "is not empty".
class QVDateFieldRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVDateFieldRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::Date, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QDateTimeEdit* datePicker() const { return m_datePicker; }

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    QPointer<QDateTimeEdit> m_datePicker;
};

// "is in the period": a pop-up of the sixteen relative periods.
class QVDateFieldPeriodRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVDateFieldPeriodRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::DatePeriod, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QComboBox* dateRangesPopupButton() const { return m_popup; }

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    QPointer<QComboBox> m_popup;
};

// Check-mark fields: No / Yes.
class QVBooleanFieldRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVBooleanFieldRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::Boolean, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QComboBox* booleanPopUpButton() const { return m_popup; }

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    QPointer<QComboBox> m_popup;
};

// Number and rating fields and number results: a 100-point field read in the user's locale.
class QVNumberFieldRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVNumberFieldRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::Number, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QLineEdit* numberField() const { return m_field; }

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    QPointer<QLineEdit> m_field;
};

// Date-created and date-modified fields: date and time to the minute.
class QVCreateDateRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVCreateDateRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::CreateDate, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QDateTimeEdit* datePicker() const { return m_datePicker; }

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    QPointer<QDateTimeEdit> m_datePicker;
};

// Time fields: hours, minutes and seconds; the value is that time on 1 January 1970, local.
class QVTimeFieldRowTemplate : public QVRuleRowTemplate
{
    Q_OBJECT
public:
    explicit QVTimeFieldRowTemplate(const QString& fieldName, const QString& fieldID = {})
        : QVRuleRowTemplate(QVRuleRowKind::Time, fieldName, fieldID)
    {}
    std::unique_ptr<QVRuleRowTemplate> clone() const override;
    QTimeEdit* datePicker() const { return m_datePicker; }

protected:
    QWidget* makeValueControl() override;
    QVariant value() override;
    void setValue(const QVariant& value) override;

private:
    QPointer<QTimeEdit> m_datePicker;
};

// A template of the kind's class.
std::unique_ptr<QVRuleRowTemplate> makeRuleRowTemplate(QVRuleRowKind kind, const QString& fieldName,
                                                       const QString& fieldID = {});

inline const QString QVPredicateTextDidChangeNotification =
    QStringLiteral("QVPredicateTextDidChange");
