/*
 * Each class here supplies the part of a rule row that depends on the field's kind: it builds the
 * value control, reads the rule's constant from it and shows a stored constant in it.
 * makeValueControl() keeps the control in a QPointer, and value() and setValue() check that
 * pointer because they may run before the control exists or after it is gone. Edits by the user
 * are reported through ruleChanged, while setValue() must stay silent, or showing a stored rule
 * would look like an edit. Apart from plain text, constants are produced by QVRuleRowModel.
 */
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

std::unique_ptr<QVRuleRowTemplate> QVTextFieldRowTemplate::clone() const
{
    // The copy starts without a control and with m_filled false, so it builds and fills its own
    // combo box.
    return withSettings(std::make_unique<QVTextFieldRowTemplate>(fieldName(), fieldID()));
}

std::shared_ptr<QVField> QVTextFieldRowTemplate::field() const
{
    auto form = selectedForm();
    if (!form)
        return nullptr;
    const auto fields = form->fields();
    // The identifier is tried on the whole list before the name is tried at all, so a renamed
    // field is still found and another field that now bears the old name does not win. The name is
    // the fallback when there is no identifier or nothing matches it; of two fields with that name
    // the first is taken.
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
    m_comboBox = new QComboBox;
    m_comboBox->setObjectName(QStringLiteral("pickListValuesComboBox"));
    m_comboBox->setEditable(true);
    // Texts typed by the user are not added to the list of choices.
    m_comboBox->setInsertPolicy(QComboBox::NoInsert);
    m_comboBox->setMaxVisibleItems(20);
    m_comboBox->setMinimumWidth(200);
    // The completer exists only in an editable combo box, so setEditable(true) has to come first.
    m_comboBox->completer()->setCompletionMode(QCompleter::InlineCompletion);
    fillFromPickList();
    m_comboBox->setCurrentIndex(-1);
    m_comboBox->setEditText(QString());
    // Connected last, so that the filling and clearing above are not reported as edits.
    connect(m_comboBox, &QComboBox::editTextChanged, this, &QVTextFieldRowTemplate::textDidChange);
    return m_comboBox;
}

void QVTextFieldRowTemplate::fillFromPickList()
{
    // Loaded once: a later change of the pick list is not followed while the editor is open.
    if (m_filled || !m_comboBox)
        return;
    // Without a form, field, pick list or usable value the method returns with m_filled still
    // false, so the next call to value() tries again.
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
    // Adding the first item to an empty combo box selects it and overwrites the edit text. With
    // "Ber" typed and a list starting with "Berlin", the row would suddenly test for "Berlin";
    // clearing the index and restoring the saved text keeps "Ber". The flag mutes textDidChange()
    // during these steps.
    const QString text = m_comboBox->currentText();
    m_settingValue = true;
    for (const QVariant& value : values)
        m_comboBox->addItem(value.toString());
    m_comboBox->setCurrentIndex(-1);
    m_comboBox->setEditText(text);
    m_settingValue = false;
    m_filled = true;
}

void QVTextFieldRowTemplate::textDidChange()
{
    // editTextChanged also fires for changes made by code, so fillFromPickList() and setValue()
    // raise this flag around theirs.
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
    // A second chance to load the choices, for a control that was built before the pick list could
    // be found.
    fillFromPickList();
    // A text rule always has a constant: the empty text when nothing was typed.
    return m_comboBox ? m_comboBox->currentText() : QString();
}

void QVTextFieldRowTemplate::setValue(const QVariant& value)
{
    if (!m_comboBox)
        return;
    m_settingValue = true;
    m_comboBox->setEditText(value.toString());
    m_settingValue = false;
}

// --- Date ---

std::unique_ptr<QVRuleRowTemplate> QVDateFieldRowTemplate::clone() const
{
    return withSettings(std::make_unique<QVDateFieldRowTemplate>(fieldName(), fieldID()));
}

QWidget* QVDateFieldRowTemplate::makeValueControl()
{
    // Starting at today gives a new row a valid date before the user touches it.
    m_datePicker = new QDateTimeEdit(QDate::currentDate());
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    m_datePicker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_datePicker->setCalendarPopup(true);
    connect(m_datePicker, &QDateTimeEdit::dateChanged, this, &QVRuleRowTemplate::ruleChanged);
    return m_datePicker;
}

QVariant QVDateFieldRowTemplate::value()
{
    return m_datePicker ? QVariant(QVRuleRowModel::dateValue(m_datePicker->date())) : QVariant();
}

void QVDateFieldRowTemplate::setValue(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    // An invalid date leaves the picker as it was. The blocker is needed because dateChanged also
    // fires when code sets the date.
    if (m_datePicker && date.isValid()) {
        QSignalBlocker block(m_datePicker);
        // The day is taken after conversion to local time: a stored moment of 23:30 UTC on 1 March
        // is 2 March for a user one hour ahead of UTC.
        m_datePicker->setDate(date.toLocalTime().date());
    }
}

// --- Period ---

std::unique_ptr<QVRuleRowTemplate> QVDateFieldPeriodRowTemplate::clone() const
{
    return withSettings(std::make_unique<QVDateFieldPeriodRowTemplate>(fieldName(), fieldID()));
}

QWidget* QVDateFieldPeriodRowTemplate::makeValueControl()
{
    m_popup = new QComboBox;
    m_popup->setObjectName(QStringLiteral("dateRangesPopupButton"));
    m_popup->addItems(QVRuleRowModel::datePeriodTitles());
    // activated fires only when the user picks an item, so setValue() can change the index without
    // a signal blocker.
    connect(m_popup, &QComboBox::activated, this, &QVRuleRowTemplate::ruleChanged);
    return m_popup;
}

QVariant QVDateFieldPeriodRowTemplate::value()
{
    // Without a control the index is -1. Where the model has no token for the index, the result is
    // an invalid variant, meaning no constant.
    const auto token = QVRuleRowModel::periodTokenAtIndex(m_popup ? m_popup->currentIndex() : -1);
    return token ? QVariant(*token) : QVariant();
}

void QVDateFieldPeriodRowTemplate::setValue(const QVariant& value)
{
    const int index = QVRuleRowModel::periodIndexForToken(value);
    // A token that the model does not know gives a negative index, and the present choice stays.
    if (m_popup && index >= 0)
        m_popup->setCurrentIndex(index);
}

// --- Yes/no ---

std::unique_ptr<QVRuleRowTemplate> QVBooleanFieldRowTemplate::clone() const
{
    return withSettings(std::make_unique<QVBooleanFieldRowTemplate>(fieldName(), fieldID()));
}

QWidget* QVBooleanFieldRowTemplate::makeValueControl()
{
    m_popup = new QComboBox;
    m_popup->setObjectName(QStringLiteral("booleanPopUpButton"));
    m_popup->addItems(QVRuleRowModel::booleanTitles());
    connect(m_popup, &QComboBox::activated, this, &QVRuleRowTemplate::ruleChanged);
    return m_popup;
}

QVariant QVBooleanFieldRowTemplate::value()
{
    // Without a control, index 0 counts as chosen, where the period row uses -1 for the same case.
    return QVRuleRowModel::booleanValueForIndex(m_popup ? m_popup->currentIndex() : 0);
}

void QVBooleanFieldRowTemplate::setValue(const QVariant& value)
{
    if (m_popup)
        m_popup->setCurrentIndex(QVRuleRowModel::booleanIndexForValue(value));
}

// --- Number ---

std::unique_ptr<QVRuleRowTemplate> QVNumberFieldRowTemplate::clone() const
{
    return withSettings(std::make_unique<QVNumberFieldRowTemplate>(fieldName(), fieldID()));
}

QWidget* QVNumberFieldRowTemplate::makeValueControl()
{
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("numberField"));
    m_field->setFixedWidth(100);
    // textEdited reports typing only, so the setText() call in setValue() needs no blocker.
    connect(m_field, &QLineEdit::textEdited, this, &QVRuleRowTemplate::ruleChanged);
    return m_field;
}

QVariant QVNumberFieldRowTemplate::value()
{
    // A text that does not yield a number gives an invalid variant rather than zero, so it stays
    // distinct from a typed 0.
    const auto number = QVRuleRowModel::numberFromText(m_field ? m_field->text() : QString());
    return number ? QVariant(*number) : QVariant();
}

void QVNumberFieldRowTemplate::setValue(const QVariant& value)
{
    if (m_field)
        m_field->setText(QVRuleRowModel::textFromNumber(value));
}

// --- Creation date ---

std::unique_ptr<QVRuleRowTemplate> QVCreateDateRowTemplate::clone() const
{
    return withSettings(std::make_unique<QVCreateDateRowTemplate>(fieldName(), fieldID()));
}

QWidget* QVCreateDateRowTemplate::makeValueControl()
{
    m_datePicker = new QDateTimeEdit(QVRuleRowModel::createDateValue(QDateTime::currentDateTime()));
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    m_datePicker->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setFixedWidth(200);
    // Fires for a change of either the date or the time.
    connect(m_datePicker, &QDateTimeEdit::dateTimeChanged, this, &QVRuleRowTemplate::ruleChanged);
    return m_datePicker;
}

QVariant QVCreateDateRowTemplate::value()
{
    return m_datePicker ? QVariant(QVRuleRowModel::createDateValue(m_datePicker->dateTime()))
                        : QVariant();
}

void QVCreateDateRowTemplate::setValue(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    // As in the date row, an invalid value changes nothing and the blocker keeps the update from
    // being reported as an edit.
    if (m_datePicker && date.isValid()) {
        QSignalBlocker block(m_datePicker);
        m_datePicker->setDateTime(date.toLocalTime());
    }
}

// --- Time ---

std::unique_ptr<QVRuleRowTemplate> QVTimeFieldRowTemplate::clone() const
{
    return withSettings(std::make_unique<QVTimeFieldRowTemplate>(fieldName(), fieldID()));
}

QWidget* QVTimeFieldRowTemplate::makeValueControl()
{
    m_datePicker = new QTimeEdit(QTime::currentTime());
    m_datePicker->setObjectName(QStringLiteral("timePicker"));
    m_datePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    connect(m_datePicker, &QTimeEdit::timeChanged, this, &QVRuleRowTemplate::ruleChanged);
    return m_datePicker;
}

QVariant QVTimeFieldRowTemplate::value()
{
    if (!m_datePicker)
        return {};
    // The picker holds only a time of day, so today's date is added to form the full date-time
    // that the conversion takes.
    return QVRuleRowModel::timeValue(QDateTime(QDate::currentDate(), m_datePicker->time()));
}

void QVTimeFieldRowTemplate::setValue(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    if (m_datePicker && date.isValid()) {
        QSignalBlocker block(m_datePicker);
        // Only the local time of day is shown and the date is dropped: 1 January 1970, 09:15:30
        // local time, appears as 09:15:30.
        m_datePicker->setTime(date.toLocalTime().time());
    }
}
