/*
 * Makes each kind's value control and converts between its contents and a rule's constant. Text
 * has its own methods, which fill an editable combo box from the field's pick list; the other
 * kinds share QVPlainRuleRowTemplate, whose methods forward to the RuleValueControl specialisation
 * picked by kind at compile time. A user's edit leaves as ruleChanged, while showing a stored
 * value stays silent, through a flag, blocked signals or a signal that only user action emits.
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

std::shared_ptr<QVField> QVTextFieldRowTemplate::field() const
{
    // The form is held weakly, so this is null once the form is gone or when none was set.
    auto form = selectedForm();
    if (!form)
        return nullptr;
    const auto fields = form->fields();
    // The identifier is tried on every field before any name, so a renamed field is still found
    // and another field with the same name cannot take its place. An identifier that matches
    // nothing falls through to the name, where the first match wins.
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
    // Pressing Return on typed text must not add it to the offered values.
    m_control->setInsertPolicy(QComboBox::NoInsert);
    m_control->setMaxVisibleItems(20);
    m_control->setMinimumWidth(200);
    // A combo box has a completer only while it is editable, so setEditable(true) has to come
    // earlier.
    m_control->completer()->setCompletionMode(QCompleter::InlineCompletion);
    fillFromPickList();
    // Adding items to an empty combo box makes the first one current; without this reset a new row
    // would start with the first pick-list value as its text.
    m_control->setCurrentIndex(-1);
    m_control->setEditText(QString());
    // Connected last, so that the clearing above is not reported as a user's edit.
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
    // m_filled stays false here and for an empty list below, so a later value() tries again, for
    // instance once the form has been set.
    if (!pickList)
        return;
    QVariantList values;
    // Each entry is read as a map; one that is no map or lacks the key gives an invalid variant.
    for (const QVariant& entry : pickList->mutableValues())
        values.append(entry.toMap().value(QStringLiteral("value")));
    values = MyArrayExtensions::removeNullValues(values);
    if (values.isEmpty())
        return;
    // The fill may come late, from value(), when text is already there. With "ab" typed, adding
    // "Open" to the empty list makes "Open" current and replaces the text; the reset and
    // setEditText below bring "ab" back.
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
    // editTextChanged also fires for changes made by code, which the flag filters out.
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
    // A second chance to load the values if the field or its pick list was not available when the
    // control was made.
    fillFromPickList();
    // A text rule always has a constant: the empty text when nothing was typed.
    return m_control ? m_control->currentText() : QString();
}

void QVTextFieldRowTemplate::setValue(const QVariant& value)
{
    if (!m_control)
        return;
    m_settingValue = true;
    // Only the text is set, not the index, so a stored value that the pick list does not contain
    // is shown and read back unchanged.
    m_control->setEditText(value.toString());
    m_settingValue = false;
}

// --- The plain kinds ---

namespace {

// How a plain kind makes its value control, which of the control's signals is the user's change,
// and how the control's constant is read and a stored one shown. Each may find the control gone.
template <QVRuleRowKind Kind>
struct RuleValueControl;

// Shows a stored date or time without reporting a change; an invalid one leaves the control.
template <class Show>
void showStoredDateTime(QDateTimeEdit* control, const QVariant& value, Show show)
{
    const QDateTime date = value.toDateTime();
    if (control && date.isValid()) {
        // The change signals of a date-time edit fire for code as well as for the user, so they
        // are blocked while the value is shown.
        QSignalBlocker block(control);
        // Converted before the date or time part is taken: 23:30 UTC on 4 March is 5 March, 00:30,
        // for a user one hour ahead.
        show(date.toLocalTime());
    }
}

template <>
struct RuleValueControl<QVRuleRowKind::Date>
{
    static QDateTimeEdit* make()
    {
        auto* control = new QDateTimeEdit(QDate::currentDate());
        control->setObjectName(QStringLiteral("datePicker"));
        control->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        control->setCalendarPopup(true);
        return control;
    }
    static constexpr auto changed = &QDateTimeEdit::dateChanged;
    static QVariant read(QDateTimeEdit* control)
    {
        // Only the date counts; 5 March is read as the start of that day whatever time the control
        // holds.
        return control ? QVariant(QVRuleRowModel::dateValue(control->date())) : QVariant();
    }
    static void show(QDateTimeEdit* control, const QVariant& value)
    {
        showStoredDateTime(control, value,
                           [control](const QDateTime& date) { control->setDate(date.date()); });
    }
};

template <>
struct RuleValueControl<QVRuleRowKind::DatePeriod>
{
    static QComboBox* make()
    {
        auto* control = new QComboBox;
        control->setObjectName(QStringLiteral("dateRangesPopupButton"));
        // The first period becomes current at once, so an untouched row already has a constant.
        // The pop-up's index is later used as the index into datePeriods(), so the order must
        // match.
        control->addItems(QVRuleRowModel::datePeriodTitles());
        return control;
    }
    static constexpr auto changed = &QComboBox::activated;
    static QVariant read(QComboBox* control)
    {
        // A missing control passes -1, which has no token and so gives an invalid value, a rule
        // without a constant.
        const auto token = QVRuleRowModel::periodTokenAtIndex(control ? control->currentIndex() : -1);
        return token ? QVariant(*token) : QVariant();
    }
    static void show(QComboBox* control, const QVariant& value)
    {
        const int index = QVRuleRowModel::periodIndexForToken(value);
        // An unknown token gives -1 and leaves the current choice as it is.
        if (control && index >= 0)
            control->setCurrentIndex(index);
    }
};

template <>
struct RuleValueControl<QVRuleRowKind::Boolean>
{
    static QComboBox* make()
    {
        auto* control = new QComboBox;
        control->setObjectName(QStringLiteral("booleanPopUpButton"));
        control->addItems(QVRuleRowModel::booleanTitles());
        return control;
    }
    static constexpr auto changed = &QComboBox::activated;
    static QVariant read(QComboBox* control)
    {
        // Unlike the period row, a missing control reads as index 0, No, rather than as no value.
        return QVRuleRowModel::booleanValueForIndex(control ? control->currentIndex() : 0);
    }
    static void show(QComboBox* control, const QVariant& value)
    {
        if (control)
            control->setCurrentIndex(QVRuleRowModel::booleanIndexForValue(value));
    }
};

template <>
struct RuleValueControl<QVRuleRowKind::Number>
{
    static QLineEdit* make()
    {
        auto* control = new QLineEdit;
        control->setObjectName(QStringLiteral("numberField"));
        control->setFixedWidth(100);
        return control;
    }
    // Emitted for typing but not for setText, so show() can fill the field without reporting a
    // change.
    static constexpr auto changed = &QLineEdit::textEdited;
    static QVariant read(QLineEdit* control)
    {
        const auto number = QVRuleRowModel::numberFromText(control ? control->text() : QString());
        // Empty or unreadable text becomes an invalid variant, not zero, so the rule has no
        // constant.
        return number ? QVariant(*number) : QVariant();
    }
    static void show(QLineEdit* control, const QVariant& value)
    {
        if (control)
            control->setText(QVRuleRowModel::textFromNumber(value));
    }
};

template <>
struct RuleValueControl<QVRuleRowKind::CreateDate>
{
    static QDateTimeEdit* make()
    {
        auto* control =
            new QDateTimeEdit(QVRuleRowModel::createDateValue(QDateTime::currentDateTime()));
        control->setObjectName(QStringLiteral("datePicker"));
        control->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
        control->setCalendarPopup(true);
        control->setFixedWidth(200);
        return control;
    }
    static constexpr auto changed = &QDateTimeEdit::dateTimeChanged;
    static QVariant read(QDateTimeEdit* control)
    {
        // Reduced to the minute again, since show() may have put stored seconds into the control:
        // 14:05:20 is read as 14:05.
        return control ? QVariant(QVRuleRowModel::createDateValue(control->dateTime())) : QVariant();
    }
    static void show(QDateTimeEdit* control, const QVariant& value)
    {
        showStoredDateTime(control, value,
                           [control](const QDateTime& date) { control->setDateTime(date); });
    }
};

template <>
struct RuleValueControl<QVRuleRowKind::Time>
{
    static QTimeEdit* make()
    {
        auto* control = new QTimeEdit(QTime::currentTime());
        control->setObjectName(QStringLiteral("timePicker"));
        control->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return control;
    }
    static constexpr auto changed = &QTimeEdit::timeChanged;
    static QVariant read(QTimeEdit* control)
    {
        if (!control)
            return {};
        // Today's date only completes the QDateTime; timeValue replaces it, so 09:30:00 gives the
        // same constant on whichever day it is read.
        return QVRuleRowModel::timeValue(QDateTime(QDate::currentDate(), control->time()));
    }
    static void show(QTimeEdit* control, const QVariant& value)
    {
        // The stored date is not shown, but it decides the offset used in the conversion to local
        // time.
        showStoredDateTime(control, value,
                           [control](const QDateTime& date) { control->setTime(date.time()); });
    }
};

} // namespace

template <class Derived, QVRuleRowKind Kind, class Control>
QWidget* QVPlainRuleRowTemplate<Derived, Kind, Control>::makeValueControl()
{
    this->m_control = RuleValueControl<Kind>::make();
    // Qt lets a signal with arguments drive one without, so the new date, index or text is dropped
    // and listeners read the value through predicate().
    QObject::connect(this->m_control, RuleValueControl<Kind>::changed, this,
                     &QVRuleRowTemplate::ruleChanged);
    return this->m_control;
}

template <class Derived, QVRuleRowKind Kind, class Control>
QVariant QVPlainRuleRowTemplate<Derived, Kind, Control>::value()
{
    // data() is null once the control has been destroyed, a case the read functions handle.
    return RuleValueControl<Kind>::read(this->m_control.data());
}

template <class Derived, QVRuleRowKind Kind, class Control>
void QVPlainRuleRowTemplate<Derived, Kind, Control>::setValue(const QVariant& value)
{
    RuleValueControl<Kind>::show(this->m_control.data(), value);
}

// The template's methods are defined only in this source, so each plain kind must be instantiated
// here for other sources to link against it. A new plain kind needs a RuleValueControl
// specialisation above and a line here.
template class QVPlainRuleRowTemplate<QVDateFieldRowTemplate, QVRuleRowKind::Date, QDateTimeEdit>;
template class QVPlainRuleRowTemplate<QVDateFieldPeriodRowTemplate, QVRuleRowKind::DatePeriod,
                                      QComboBox>;
template class QVPlainRuleRowTemplate<QVBooleanFieldRowTemplate, QVRuleRowKind::Boolean, QComboBox>;
template class QVPlainRuleRowTemplate<QVNumberFieldRowTemplate, QVRuleRowKind::Number, QLineEdit>;
template class QVPlainRuleRowTemplate<QVCreateDateRowTemplate, QVRuleRowKind::CreateDate,
                                      QDateTimeEdit>;
template class QVPlainRuleRowTemplate<QVTimeFieldRowTemplate, QVRuleRowKind::Time, QTimeEdit>;
