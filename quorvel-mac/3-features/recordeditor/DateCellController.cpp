/*
 * Shows and edits a record's date, time or date-and-time field, and shows computed and timestamp
 * fields read-only. setFormEntry reads the stored value into m_dateValue, and for editable fields
 * also into m_dateDict, the stored map that holds "date" beside keys such as "alert" and "note".
 * Typed text is parsed in controlTextDidEndEditing and written by updateFieldValueForDate, which
 * updates the map, the row's text and the record together. m_shownText holds the text last put in
 * the row; comparing with it tells a real edit from a field that was merely left. Change
 * notifications from the document come in through updateCell.
 */
#include "recordeditor/DateCellController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/DateRecogniser.h"
#include "utilities/DateUtilities.h"
#include "utilities/DateValueTransformers.h"
#include "widgets/QVButton.h"
#include "widgets/QVTextField.h"

#include "docstore/model/JSONDate.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QLineEdit>

namespace {

// Turns unreadable or missing text into nullopt, so the rest of the class has one state for "no
// date" and never holds an invalid QDateTime from here.
std::optional<QDateTime> dateCellDateFromText(const QVariant& text)
{
    const QDateTime date = docstore::JSONDate::fromText(text.toString());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

DateCellController::DateCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    // Listens to this row's own document alone; without a document the row gets no updates from
    // elsewhere.
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().addObserver(
            static_cast<const QObject*>(this), RecordListNotifications::numberValueChanged,
            document.get(), [this](const qv::Notification& n) { updateCell(n); });
    // A base constructor cannot reach this class's override, so the date members are loaded here.
    setFormEntry(arguments.formEntry);
}

QString DateCellController::fieldType() const
{
    return m_field ? m_field->fieldType() : QString();
}

// Depends on the field's type alone, not on whether the record is being edited; code that writes
// has to check m_isEditing as well.
bool DateCellController::isReadOnly() const
{
    const QString type = fieldType();
    return type == u"calc" || type == u"script" || type == u"date_created" || type == u"date_modified";
}

bool DateCellController::acceptsTabFocus() const
{
    return m_isEditing && !isReadOnly();
}

// Clears the date members before reading, so nothing of the previous record survives when the new
// one is null or holds no usable value. The stored form depends on the type: text for computed
// fields, a date-time for timestamps, a map for the rest. An editable field whose value is not a
// map reads as having no date.
void DateCellController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    QVBaseCellController::setFormEntry(record);
    m_dateValue.reset();
    m_oldDateValue.reset();
    m_dateDict.clear();
    if (!record || !m_field)
        return;
    const QString type = fieldType();
    const QVariant value = record->valueForField(m_field);
    if (type == u"calc" || type == u"script") {
        m_dateValue = dateCellDateFromText(value);
    } else if (type == u"date_created" || type == u"date_modified") {
        if (value.toDateTime().isValid())
            m_dateValue = value.toDateTime();
    } else if (value.typeId() == QMetaType::QVariantMap) {
        m_dateDict = value.toMap();
        m_oldDateValue = dateCellDateFromText(m_dateDict.value(QStringLiteral("date")));
        m_dateValue = m_oldDateValue;
    }
}

// Date and time fields use their one pattern; all other types, computed and timestamp fields
// included, show both. No date gives empty text, which is also what an emptied row compares equal
// to.
QString DateCellController::displayText(const std::optional<QDateTime>& date) const
{
    if (!date || !m_field)
        return {};
    const QString type = fieldType();
    QVariant text;
    if (type == u"date")
        text = QVDateValueTransformer::transformedValueWithPattern(*date, m_field->dateFormat());
    else if (type == u"time")
        text = QVTimeValueTransformer::transformedValueWithPattern(*date, m_field->timeFormat());
    else
        text = QVDateTimeValueTransformer::transformedValueWithPatterns(*date, m_field->dateFormat(),
                                                                        m_field->timeFormat());
    return text.toString();
}

// Fits a parsed date to the field's type before it is stored. updateFieldValueForDate writes the
// date it is given as it stands, so this has to happen earlier.
std::optional<QDateTime> DateCellController::normalised(const QDateTime& date) const
{
    if (!date.isValid())
        return std::nullopt;
    const QString type = fieldType();
    if (type == u"date")
        return DateUtilities::dateOnlyFromDate(date);
    if (type == u"time")
        return DateUtilities::exactTimeOnlyFromDate(date);
    return date;
}

// Returns nullopt for empty text as well as for unreadable text; the caller tells the two apart by
// looking at the text. Time fields try their own pattern and then the general time reading, but
// never the free-text recogniser.
std::optional<QDateTime> DateCellController::dateFromTypedText(const QString& typed) const
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || !m_field)
        return std::nullopt;
    const QString type = fieldType();
    if (type == u"time") {
        QDateTime time = DateUtilities::timeFromString(text, m_field->timeFormat());
        if (!time.isValid())
            time = DateUtilities::timeFromString(text);
        return normalised(time);
    }
    // The field's own patterns first: the text as the row shows it reads back exactly.
    QDateTime date;
    // A date-and-time field needs both patterns for this attempt. If one is missing, or a date
    // field has no pattern, the text goes straight to the recogniser.
    if (type == u"date" && !m_field->dateFormat().isEmpty())
        date = DateUtilities::dateFromString(text, m_field->dateFormat());
    else if (!m_field->dateFormat().isEmpty() && !m_field->timeFormat().isEmpty())
        date = DateUtilities::dateTimeFromString(
            text, DateUtilities::dateTimeKey(m_field->dateFormat(), m_field->timeFormat()));
    if (!date.isValid()) {
        const QList<DateRecogniserMatch> found = DateRecogniser::allDatesInString(text);
        // When the text holds several dates, the last match in the list counts.
        if (!found.isEmpty())
            date = found.last().date;
    }
    return normalised(date);
}

QWidget* DateCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn) {
        const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
        // A map without "date" text counts as empty, so a required field that holds just a note is
        // still flagged as missing. Read-only fields are never flagged, as the user could not fill
        // them in.
        const bool empty = !value.isValid() || value.isNull()
                           || (value.typeId() == QMetaType::QVariantMap
                               && value.toMap().value(QStringLiteral("date")).toString().isEmpty());
        return makeLabelCell(m_field->isRequired() && empty && !isReadOnly());
    }
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("DatePickerCell"));
    QVTextField* field = addTextField(cell);
    const QString type = fieldType();
    const bool time = type == u"time";
    addAccessoryButton(cell, time ? QStringLiteral("\u25F7") : QStringLiteral("\u25A6"),
                       time ? qv::localized("Choose a time") : qv::localized("Choose a date"));
    const QImage image = qv::Bundle::imageNamed(time ? QStringLiteral("acc-time")
                                                     : QStringLiteral("acc-calendar"));
    // The glyph set above stays as the button's face when the bundle has no image.
    if (!image.isNull()) {
        cell->accessoryButton->setIcon(QIcon(QPixmap::fromImage(image)));
        cell->accessoryButton->setText(QString());
    }
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { accessoryButtonAction(); });
    // A computed value can have changed since setFormEntry ran, so it is read again whenever the
    // cell is built.
    if (type == u"calc" || type == u"script") {
        m_dateValue = dateCellDateFromText(m_formEntry ? m_formEntry->valueForField(m_field) : QVariant());
        field->setDelegate(nullptr);
    }
    m_shownText = displayText(m_dateValue);
    field->setText(m_shownText);
    if (isReadOnly()) {
        field->setReadOnly(true);
        field->setFrame(false);
        // A click can still focus the field, for instance to select and copy its text, while Tab
        // passes it by.
        field->setFocusPolicy(Qt::ClickFocus);
        if (type == u"date_created" || type == u"date_modified")
            field->setAccessibleName(QStringLiteral("%1, %2").arg(m_shownText, m_field->name()));
    } else {
        cell->accessoryButton->setEnabled(m_isEditing);
        cell->accessoryButton->show();
        // textEdited fires for the user's typing and not for setText, so the row's own text
        // updates do not count as edits.
        QObject::connect(field, &QLineEdit::textEdited, this,
                         [this](const QString& text) { controlTextDidChange(text); });
        QObject::connect(field, &QLineEdit::editingFinished, this,
                         [this] { controlTextDidEndEditing(); });
    }
    return cell;
}

void DateCellController::accessoryButtonAction()
{
    if (!m_parentViewController || !m_currentCellView || !m_currentCellView->accessoryButton)
        return;
    QVariantMap request = popoverRequest(m_currentCellView->accessoryButton);
    // The popover gets the whole stored map, not just the date, so it can show and return the
    // other keys too.
    request.insert(QStringLiteral("fieldValue"), m_dateDict);
    request.insert(QStringLiteral("record"), QVariant::fromValue(docstore::ModelPtr(m_formEntry)));
    m_parentViewController->showDatePopover(request);
}

// Merges values into the stored map, then writes the whole map. "alert", "repeat" and "note" are
// dropped unless values holds them, while other keys stay. With "title", "alert" and "note" stored
// and values holding just a new "note", the result keeps "title", takes the new "note" and loses
// "alert". Without values all three go. The date argument wins over a "date" in values, and no
// date removes that key.
void DateCellController::updateFieldValueForDate(const std::optional<QDateTime>& date,
                                                 const std::optional<QVariantMap>& values)
{
    if (!m_formEntry || !m_field)
        return;
    m_dateValue = date;
    m_oldDateValue = date;
    // Every key the popover completed is kept ("title" included); "date" follows `date`.
    if (values)
        for (auto it = values->cbegin(); it != values->cend(); ++it)
            m_dateDict.insert(it.key(), it.value());
    for (const char* key : {"alert", "repeat", "note"})
        if (!values || !values->contains(QLatin1String(key)))
            m_dateDict.remove(QLatin1String(key));
    if (date)
        m_dateDict.insert(QStringLiteral("date"), docstore::JSONDate::toText(*date));
    else
        m_dateDict.remove(QStringLiteral("date"));
    // Updated along with the field, so the end of editing that follows finds equal text and does
    // not write a second time.
    m_shownText = displayText(m_dateValue);
    if (QLineEdit* field = textField())
        field->setText(m_shownText);
    // Other rows hear of the change only after the update has succeeded.
    if (updateFieldValueForText(m_dateDict))
        postFieldValueChanged();
}

// Runs on Return and again when the field loses focus; the second run stops at the comparison with
// m_shownText. Text of spaces alone is trimmed to nothing and clears the date instead of being
// reported as unreadable.
void DateCellController::controlTextDidEndEditing()
{
    QLineEdit* field = textField();
    if (!field || !m_field || isReadOnly() || !m_isEditing)
        return;
    // Untouched text reads as it was shown: nothing to write.
    const QString typed = QVTextField::valueTextOf(field);
    if (typed == m_shownText)
        return;
    m_valueChanged = QVariant();
    const QString trimmed = typed.trimmed();
    const std::optional<QDateTime> date = dateFromTypedText(trimmed);
    if (!date && !trimmed.isEmpty()) {
        // Unreadable: the date stays and the row shows it again, and the user is told what
        // was not taken, as the number row does.
        field->setText(m_shownText);
        reportUnreadableEntry(trimmed);
        return;
    }
    // Passing the row's own map keeps "alert", "repeat" and "note", which would be removed without
    // it. The parameter holds a copy, so the merge does not change the map it walks through.
    // Clearing the text removes "date" and leaves those keys in place.
    updateFieldValueForDate(date, m_dateDict);
    const QPointer<DateCellController> weak(this);
    const bool wroteDate = date.has_value();
    const auto dateField = m_field;
    // Posted from the main queue, after the current editing event is done. The row may be gone by
    // then, hence the weak pointer; the captured field stays alive because its bare pointer is the
    // notification's sender. Clearing a date posts the first notification but not
    // dateValueUpdated.
    qv::DispatchQueue::main().async([weak, wroteDate, dateField] {
        if (!weak)
            return;
        weak->postNumberValueChanged(true);
        if (wroteDate)
            qv::NotificationCenter::defaultCenter().post(
                RecordListNotifications::dateValueUpdated, dateField.get(),
                {{QStringLiteral("dateField"), QVariant::fromValue(docstore::ModelPtr(dateField))}});
    });
}

// Computed rows read their value again on any such notification from the document, since any field
// may feed them. Editable rows react only when their own field is named, by a different editor,
// while the cursor is elsewhere.
void DateCellController::updateCell(const qv::Notification& notification)
{
    if (!m_formEntry || !m_field)
        return;
    const QString type = fieldType();
    QLineEdit* field = textField();
    if (type == u"calc" || type == u"script") {
        m_dateValue = dateCellDateFromText(m_formEntry->valueForField(m_field));
    } else {
        // The same field's row in another editor of the record (another window) stored a
        // date: this row shows it too, or its next edit would write the older one back. What
        // the user is typing here is left alone.
        const auto named = notification.userInfo.value(QStringLiteral("field")).value<docstore::ModelPtr>();
        if (!named || named.get() != m_field.get() || notificationIsAboutOwnField(notification) ||
            (field && field->hasFocus()))
            return;
        // Reloads the whole map and not just the date, because the next edit writes all of
        // m_dateDict back.
        setFormEntry(m_formEntry);
    }
    // Kept current even when there is no text field at the moment.
    m_shownText = displayText(m_dateValue);
    if (field)
        field->setText(m_shownText);
}
