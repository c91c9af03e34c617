#include "mainwindow/search/QVRuleRowTemplate.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"
#include "utilities/MyArrayExtensions.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>

// --- Text ---

std::shared_ptr<QVField> QVTextFieldRowTemplate::field() const
{
    auto form = selectedForm();
    if (!form)
        return nullptr;
    const auto fields = form->fields();
    if (!fieldID().isEmpty())
        for (const auto& field : fields)
            if (field && field->documentID() == fieldID())
                return field;
    for (const auto& field : fields)
        if (field && field->name() == fieldName())
            return field;
    return nullptr;
}

QWidget* QVTextFieldRowTemplate::makeValueControl()
{
    m_control = new QComboBox;
    m_control->setObjectName(QStringLiteral("pickListValuesComboBox"));
    m_control->setEditable(true);
    m_control->setInsertPolicy(QComboBox::NoInsert);
    m_control->setMaxVisibleItems(20);
    m_control->setMinimumWidth(200);
    m_control->completer()->setCompletionMode(QCompleter::InlineCompletion);
    fillFromPickList();
    m_control->setCurrentIndex(-1);
    m_control->setEditText(QString());
    connect(m_control, &QComboBox::editTextChanged, this, &QVTextFieldRowTemplate::textDidChange);
    return m_control;
}

void QVTextFieldRowTemplate::fillFromPickList()
{
    // Loaded once: a later change of the pick list is not followed while the editor is open.
    if (m_filled || !m_control)
        return;
    auto theField = field();
    auto pickList = theField ? theField->pickList() : nullptr;
    if (!pickList)
        return;
    QVariantList values;
    for (const QVariant& entry : pickList->mutableValues())
        values.append(entry.toMap().value(QStringLiteral("value")));
    values = MyArrayExtensions::removeNullValues(values);
    if (values.isEmpty())
        return;
    const QString text = m_control->currentText();
    m_settingValue = true;
    for (const QVariant& value : values)
        m_control->addItem(value.toString());
    m_control->setCurrentIndex(-1);
    m_control->setEditText(text);
    m_settingValue = false;
    m_filled = true;
}

void QVTextFieldRowTemplate::textDidChange()
{
    if (m_settingValue)
        return;
    emit ruleChanged();
    // Posted one turn later, once the control has settled; only this window's workspace hears.
    if (!notificationObject().isNull())
        qv::NotificationCenter::defaultCenter().postWhenIdle(QVPredicateTextDidChangeNotification,
                                                             notificationObject());
}

QVariant QVTextFieldRowTemplate::value()
{
    fillFromPickList();
    // A text rule always has a constant: the empty text when nothing was typed.
    return m_control ? m_control->currentText() : QString();
}

void QVTextFieldRowTemplate::setValue(const QVariant& value)
{
    if (!m_control)
        return;
    m_settingValue = true;
    m_control->setEditText(value.toString());
    m_settingValue = false;
}

// --- Date ---

QWidget* QVDateFieldRowTemplate::makeValueControl()
{
    m_control = new QDateTimeEdit(QDate::currentDate());
    m_control->setObjectName(QStringLiteral("datePicker"));
    m_control->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_control->setCalendarPopup(true);
    connect(m_control, &QDateTimeEdit::dateChanged, this, &QVRuleRowTemplate::ruleChanged);
    return m_control;
}

QVariant QVDateFieldRowTemplate::value()
{
    return m_control ? QVariant(QVRuleRowModel::dateValue(m_control->date())) : QVariant();
}

void QVDateFieldRowTemplate::setValue(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    if (m_control && date.isValid()) {
        QSignalBlocker block(m_control);
        m_control->setDate(date.toLocalTime().date());
    }
}

// --- Period ---

QWidget* QVDateFieldPeriodRowTemplate::makeValueControl()
{
    m_control = new QComboBox;
    m_control->setObjectName(QStringLiteral("dateRangesPopupButton"));
    m_control->addItems(QVRuleRowModel::datePeriodTitles());
    connect(m_control, &QComboBox::activated, this, &QVRuleRowTemplate::ruleChanged);
    return m_control;
}

QVariant QVDateFieldPeriodRowTemplate::value()
{
    const auto token = QVRuleRowModel::periodTokenAtIndex(m_control ? m_control->currentIndex() : -1);
    return token ? QVariant(*token) : QVariant();
}

void QVDateFieldPeriodRowTemplate::setValue(const QVariant& value)
{
    const int index = QVRuleRowModel::periodIndexForToken(value);
    if (m_control && index >= 0)
        m_control->setCurrentIndex(index);
}

// --- Yes/no ---

QWidget* QVBooleanFieldRowTemplate::makeValueControl()
{
    m_control = new QComboBox;
    m_control->setObjectName(QStringLiteral("booleanPopUpButton"));
    m_control->addItems(QVRuleRowModel::booleanTitles());
    connect(m_control, &QComboBox::activated, this, &QVRuleRowTemplate::ruleChanged);
    return m_control;
}

QVariant QVBooleanFieldRowTemplate::value()
{
    return QVRuleRowModel::booleanValueForIndex(m_control ? m_control->currentIndex() : 0);
}

void QVBooleanFieldRowTemplate::setValue(const QVariant& value)
{
    if (m_control)
        m_control->setCurrentIndex(QVRuleRowModel::booleanIndexForValue(value));
}

// --- Number ---

QWidget* QVNumberFieldRowTemplate::makeValueControl()
{
    m_control = new QLineEdit;
    m_control->setObjectName(QStringLiteral("numberField"));
    m_control->setFixedWidth(100);
    connect(m_control, &QLineEdit::textEdited, this, &QVRuleRowTemplate::ruleChanged);
    return m_control;
}

QVariant QVNumberFieldRowTemplate::value()
{
    const auto number = QVRuleRowModel::numberFromText(m_control ? m_control->text() : QString());
    return number ? QVariant(*number) : QVariant();
}

void QVNumberFieldRowTemplate::setValue(const QVariant& value)
{
    if (m_control)
        m_control->setText(QVRuleRowModel::textFromNumber(value));
}

// --- Creation date ---

QWidget* QVCreateDateRowTemplate::makeValueControl()
{
    m_control = new QDateTimeEdit(QVRuleRowModel::createDateValue(QDateTime::currentDateTime()));
    m_control->setObjectName(QStringLiteral("datePicker"));
    m_control->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    m_control->setCalendarPopup(true);
    m_control->setFixedWidth(200);
    connect(m_control, &QDateTimeEdit::dateTimeChanged, this, &QVRuleRowTemplate::ruleChanged);
    return m_control;
}

QVariant QVCreateDateRowTemplate::value()
{
    return m_control ? QVariant(QVRuleRowModel::createDateValue(m_control->dateTime()))
                        : QVariant();
}

void QVCreateDateRowTemplate::setValue(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    if (m_control && date.isValid()) {
        QSignalBlocker block(m_control);
        m_control->setDateTime(date.toLocalTime());
    }
}

// --- Time ---

QWidget* QVTimeFieldRowTemplate::makeValueControl()
{
    m_control = new QTimeEdit(QTime::currentTime());
    m_control->setObjectName(QStringLiteral("timePicker"));
    m_control->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    connect(m_control, &QTimeEdit::timeChanged, this, &QVRuleRowTemplate::ruleChanged);
    return m_control;
}

QVariant QVTimeFieldRowTemplate::value()
{
    if (!m_control)
        return {};
    return QVRuleRowModel::timeValue(QDateTime(QDate::currentDate(), m_control->time()));
}

void QVTimeFieldRowTemplate::setValue(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    if (m_control && date.isValid()) {
        QSignalBlocker block(m_control);
        m_control->setTime(date.toLocalTime().time());
    }
}
