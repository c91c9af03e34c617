/*
 * Shows a date, a time or both as text in the field's own formats and turns typed text back into a
 * stored date. The value is normally a dictionary whose "date" sits beside such keys as "note",
 * "alert" and "repeat". updateDateValue copies the record's state into m_dateDict, m_oldDateValue
 * and m_lastShownText; controlTextDidEndEditing compares the typed text with these, and
 * updateFieldValueForDate merges, writes and loads them again. So updateDateValue has to run after
 * a change of value and before the user's edit is judged. Creation and modification stamps go
 * through the same display code but are kept from being edited.
 */
#include "layoutitems/DateFieldLayoutItem.h"

#include "layoutitems/LayoutAccessoryButton.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/RecordEditCommonViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/DateRecogniser.h"
#include "utilities/DateUtilities.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/FieldValueCodec.h"

#include "docstore/model/JSONDate.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QToolButton>

namespace {

// The room at the right the calendar button takes, whether or not it is shown.
constexpr double kDateButtonRoom = 29;
// With 4 on either side this makes up the 29 of kDateButtonRoom. In an item 180 wide at 0 the
// button runs from 155 to 176, and the text frame from 4 to 155.
constexpr double kDateButtonSize = 21;

} // namespace

DateFieldLayoutItem::DateFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem,
                                         LayoutItemFactory::DateStyle dateStyle,
                                         LayoutItemFactory::DateStyle timeStyle)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("DateFieldLayoutItem")),
      m_dateStyle(dateStyle), m_timeStyle(timeStyle)
{
    setHorizontalResizeOnly(false);
}

DateFieldLayoutItem::~DateFieldLayoutItem()
{
    // Named outright because a destructor does not dispatch to more derived classes; the calendar
    // button must go before its pointer does.
    DateFieldLayoutItem::discardEditingViews();
}

// Accepts three shapes of value: a dictionary with "date" text, a QDateTime, or plain text.
// Anything else, a dictionary without "date", or text that JSONDate can't read gives no date.
std::optional<QDateTime> DateFieldLayoutItem::storedDate(const QVariant& value)
{
    QString text;
    if (value.typeId() == QMetaType::QVariantMap)
        text = value.toMap().value(QStringLiteral("date")).toString();
    else if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().isValid() ? std::optional<QDateTime>(value.toDateTime()) : std::nullopt;
    else if (FieldValueCodec::isText(value))
        text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime date = docstore::JSONDate::fromText(text);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// Types other than "date" and "time", the two stamps among them, get both the date and the time
// pattern.
QString DateFieldLayoutItem::textForDate(const QVField& field, const QDateTime& date)
{
    const QString type = field.fieldType();
    QVariant text;
    if (type == u"date")
        text = QVDateValueTransformer::transformedValueWithPattern(date, field.dateFormat());
    else if (type == u"time")
        text = QVTimeValueTransformer::transformedValueWithPattern(date, field.timeFormat());
    else
        text = QVDateTimeValueTransformer::transformedValueWithPatterns(date, field.dateFormat(),
                                                                        field.timeFormat());
    return text.toString();
}

// Tries the strictest reading first and the loosest last: the field's formats, then dates found
// anywhere in the text, then for times a general reading and the twelve-hour clock. Each step runs
// just when the ones before gave no valid date, so a text that fits the field's format is not
// reinterpreted.
std::optional<QDateTime> DateFieldLayoutItem::dateFromTypedText(const QVField& field, const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QString type = field.fieldType();
    QDateTime date;
    // The field's own formats first: the text as shown reads back exactly.
    if (type == u"time") {
        date = DateUtilities::timeFromString(text, field.timeFormat());
    } else if (type == u"date" && !field.dateFormat().isEmpty()) {
        date = DateUtilities::dateFromString(text, field.dateFormat());
    } else if (!field.dateFormat().isEmpty() && !field.timeFormat().isEmpty()) {
        // Needs both formats, since the text is read against one combined pattern. A field lacking
        // one of them goes on to the recogniser below.
        date = DateUtilities::dateTimeFromString(
            text, DateUtilities::dateTimeKey(field.dateFormat(), field.timeFormat()));
    }
    if (!date.isValid()) {
        // Of every date in the text, the last one wins.
        const QList<DateRecogniserMatch> found = DateRecogniser::allDatesInString(text);
        if (!found.isEmpty())
            date = found.last().date;
    }
    if (!date.isValid() && type == u"time") {
        date = DateUtilities::timeFromString(text);
        // "3pm", "9:30 am": an hour of the twelve-hour clock.
        static const QRegularExpression twelveHour(QStringLiteral("^(\\d{1,2})(?::(\\d{2}))?\\s*([ap])\\.?m\\.?$"),
                                                   QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = twelveHour.match(text);
        if (!date.isValid() && m.hasMatch() && m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= 12) {
            // The remainder by 12 turns 12 into 0 before the afternoon's 12 is added: "12:05 am"
            // gives 0:05, "12 pm" gives 12:00 and "3pm" gives 15:00.
            const int hour = m.captured(1).toInt() % 12 + (m.captured(3).compare(u"p", Qt::CaseInsensitive) == 0 ? 12 : 0);
            const int minute = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
            // The pattern lets any two digits through as minutes, so "3:75 pm" is stopped here and
            // ends as no date.
            if (minute < 60)
                date = DateUtilities::timeFromString(QStringLiteral("%1:%2").arg(hour).arg(minute, 2, 10, QLatin1Char('0')));
        }
    }
    if (!date.isValid())
        return std::nullopt;
    // A recognised text may carry more than the field holds, so a date field drops the time of day
    // and a time field drops the day.
    if (type == u"date")
        return DateUtilities::dateOnlyFromDate(date);
    if (type == u"time")
        return DateUtilities::exactTimeOnlyFromDate(date);
    return date;
}

// Stamps have no calendar button, no fill and no editing; the methods below ask here instead of
// testing the types themselves.
bool DateFieldLayoutItem::isStamp() const
{
    const auto field = this->field();
    return field && (field->fieldType() == u"date_created" || field->fieldType() == u"date_modified");
}

bool DateFieldLayoutItem::showsCalendarButton(bool printing) const
{
    const auto layout = this->layout();
    return !printing && !isStamp() && layout && layout->showAccessoryControls();
}

QString DateFieldLayoutItem::shownText() const
{
    const auto field = this->field();
    if (!field)
        return {};
    // A value without a readable date shows nothing, never the text of the record before.
    const auto date = storedDate(fieldValue());
    // Goes through storedDate, so all three shapes of value are shown in the same format.
    return date ? textForDate(*field, *date) : QString();
}

TextFieldLayoutItem::Look DateFieldLayoutItem::look(bool printing) const
{
    // Starts from the base look and replaces the text, so the base class's paint draws the
    // formatted date. The accessory is None because paint below draws the calendar button itself.
    Look l = TextFieldLayoutItem::look(printing);
    l.accessory = Accessory::None;
    l.text = shownText();
    QRectF text = l.controlRect;
    // Leaves out 29 - 8 = 21 at the right for the button, even when the button is hidden, so the
    // text doesn't shift. A control 100 wide leaves 100 - 21 - 6 = 73 for text; for a stamp it is
    // 94.
    text.setRight(text.right() - (isStamp() ? 0 : kDateButtonRoom - 8));
    l.textRect = text.adjusted(3, 0, -3, 0);
    if (isStamp())
        l.fill.reset();
    return l;
}

void DateFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    TextFieldLayoutItem::paint(painter, context);
    // Skipped when the live button is already there, as a second picture would show beneath it.
    if (!showsCalendarButton(context.printing) || (m_calendarButton && m_calendarButton->isVisible()))
        return;
    const QRectF b = bounds();
    // Centres the button vertically: in an item 30 high it starts at 3 + (24 - 21) / 2 = 4.5 from
    // the top. placeEditingViews uses the same sums, so the two must change together.
    const QRectF button(b.right() - kDateButtonSize - 4, b.top() + 3 + (b.height() - 6 - kDateButtonSize) / 2,
                        kDateButtonSize, kDateButtonSize);
    const QImage image = qv::Bundle::imageNamed(QStringLiteral("acc-calendar"));
    painter.save();
    if (!image.isNull()) {
        painter.drawImage(button.adjusted(2, 2, -2, -2), image);
    } else {
        // Stands in for a missing picture; the pen's grey for a field that can't be edited affects
        // this glyph alone.
        QFont glyph = QGuiApplication::font();
        glyph.setPixelSize(14);
        painter.setFont(glyph);
        painter.setPen(isEditable() ? QColor(60, 60, 60) : QColor(150, 150, 150));
        painter.drawText(button, Qt::AlignCenter, QStringLiteral("\u25A6"));
    }
    painter.restore();
}

void DateFieldLayoutItem::refresh()
{
    TextFieldLayoutItem::refresh();
    updateDateValue();
}

void DateFieldLayoutItem::updateDateValue()
{
    const QVariant value = fieldValue();
    // A plain text or QDateTime value leaves the dictionary empty, which is why m_oldDateValue is
    // kept beside it.
    m_dateDict = value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    m_oldDateValue = isStamp() ? std::nullopt : storedDate(value);
    m_lastShownText = shownText();
    if (m_textField) {
        // A focused field is left alone, so a refresh in the middle of typing does not wipe out
        // what the user has entered.
        if (!m_textField->hasFocus() && m_textField->text() != m_lastShownText)
            m_textField->setText(m_lastShownText);
        const auto field = this->field();
        m_textField->setToolTip(field ? field->fieldDescription() : QString());
    }
}

QString DateFieldLayoutItem::editingText(const QVariant& value) const
{
    Q_UNUSED(value);
    // Editing starts from the formatted text, as the raw value may be a dictionary.
    return shownText();
}

QWidget* DateFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    // The base class makes the text field; a null result means no editing here, so no button is
    // made either.
    QWidget* control = TextFieldLayoutItem::newEditingView(host, pageToHost);
    if (!control)
        return nullptr;
    // The button is made once and kept; later calls just place it and update its state.
    if (showsCalendarButton(false) && !m_calendarButton) {
        auto* button = LayoutAccessoryButton::make(host, QStringLiteral("datePickerButton"),
                                                   QStringLiteral("acc-calendar"), QStringLiteral("\u25A6"),
                                                   qv::localized("Choose a date"));
        connect(button, &QToolButton::clicked, this, [this] { accessoryButtonAction(); });
        m_calendarButton = button;
        m_calendarButton->show();
    }
    // Repeated after the button is made, since the base call came too early to place it.
    // setIsEditable then applies the stamp rule to both controls.
    placeEditingViews(pageToHost);
    updateDateValue();
    setIsEditable(isEditable());
    return control;
}

void DateFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    TextFieldLayoutItem::placeEditingViews(pageToHost);
    m_dateHostTransform = pageToHost;
    const QRectF b = bounds();
    // Replaces the geometry the base call set. An item 180 wide gives a field of 151, or of 172
    // for a stamp, which needs no room for a button.
    const QRectF text(b.x() + 4, b.y() + 4, b.width() - (isStamp() ? 8 : kDateButtonRoom), b.height() - 8);
    if (m_textField)
        m_textField->setGeometry(pageToHost.mapRect(integralBounds(text)).toAlignedRect());
    if (m_calendarButton) {
        const QRectF button(b.right() - kDateButtonSize - 4, b.top() + 3 + (b.height() - 6 - kDateButtonSize) / 2,
                            kDateButtonSize, kDateButtonSize);
        m_calendarButton->setGeometry(pageToHost.mapRect(button).toAlignedRect());
    }
}

void DateFieldLayoutItem::setIsEditable(bool editable)
{
    // Stamps are the record's own: never typed into.
    const bool allowed = editable && !isStamp();
    // Hands down the narrowed value, so the base class also treats a stamp as not editable.
    TextFieldLayoutItem::setIsEditable(allowed);
    if (m_textField)
        m_textField->setReadOnly(!allowed);
    if (m_calendarButton)
        m_calendarButton->setEnabled(allowed);
}

QAbstractButton* DateFieldLayoutItem::datePickerButton() const
{
    return m_calendarButton;
}

bool DateFieldLayoutItem::updateFieldValueForText(const QVariant& value)
{
    // Names FieldLayoutItem directly, so whatever TextFieldLayoutItem does for this call is passed
    // over.
    return FieldLayoutItem::updateFieldValueForText(value);
}

// Sorts the finished text into four cases: blank clears the date, unchanged does nothing,
// unreadable restores the old text, and a readable date is stored.
void DateFieldLayoutItem::controlTextDidEndEditing()
{
    const auto field = this->field();
    if (!field || !m_textField || isStamp() || !isEditable())
        return;
    const QString typed = m_textField->valueText();
    if (typed.trimmed().isEmpty()) {
        // Writes just when there is something to clear. The second test catches a "date" entry
        // that storedDate can't read, which would otherwise stay in the record.
        if (m_oldDateValue || m_dateDict.contains(QStringLiteral("date")))
            updateFieldValueForDate(std::nullopt, m_dateDict);
        return;
    }
    // Untouched: the text is what was shown last, in the field's own formats.
    if (typed == m_lastShownText)
        return;
    const auto date = dateFromTypedText(*field, typed);
    if (!date) {
        // No date in the text: the stored date stays and its text comes back.
        m_textField->setText(m_lastShownText);
        return;
    }
    // m_dateDict is passed as the values, so the note, alert and repeat settings survive a date
    // that was merely retyped.
    updateFieldValueForDate(date, m_dateDict);
}

// Merges the given values over the current dictionary, sets or removes "date", and saves. Without
// a date the rest of the dictionary is still written.
void DateFieldLayoutItem::updateFieldValueForDate(const std::optional<QDateTime>& date,
                                                  const std::optional<QVariantMap>& values)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field || isStamp())
        return;
    QVariantMap dict = m_dateDict;
    // The popover's completed dictionary is kept whole ("title" included).
    if (values)
        for (auto it = values->cbegin(); it != values->cend(); ++it)
            dict.insert(it.key(), it.value());
    // For these three keys absence means removal, unlike the others, which keep their old value.
    // If the dictionary has a "note" and values brings just an "alert", the alert is stored and
    // the note goes. With no values at all, all three go.
    for (const char* key : {"note", "alert", "repeat"})
        if (!values || !values->contains(QLatin1String(key)))
            dict.remove(QLatin1String(key));
    // Written by the same JSONDate class that storedDate reads with, so the text can be read back.
    if (date)
        dict.insert(QStringLiteral("date"), docstore::JSONDate::toText(*date));
    else
        dict.remove(QStringLiteral("date"));
    m_dateDict = dict;
    QVError error;
    const bool saved = FieldValueCodec::writeValue(*record, field, dict, &error);
    if (!saved)
        reportSaveFailure(qv::localized("The date of “%1” could not be saved.").arg(field->name()), error);
    m_lastWriteFailed = !saved;
    // Posted from the main queue after this call has returned, so listeners don't run in the
    // middle of the update. The document may be closed by then, hence the QPointer.
    if (auto* document = databaseDocument()) {
        QPointer<QObject> target(static_cast<QObject*>(document));
        qv::DispatchQueue::main().async([target] {
            if (target)
                qv::NotificationCenter::defaultCenter().post(RecordListNotifications::numberValueChanged, target.data());
        });
    }
    // Sent at once and also after a failed save, with the field as the sender.
    qv::NotificationCenter::defaultCenter().post(
        RecordListNotifications::dateValueUpdated, field.get(),
        {{QStringLiteral("dateField"), QVariant::fromValue(docstore::ModelPtr(field))}});
    // Sets the text even while the field has focus, which updateDateValue would not do, so what
    // was typed is replaced by the field's own format.
    if (m_textField)
        m_textField->setText(shownText());
    updateDateValue();
    emit needsDisplay(this);
}

void DateFieldLayoutItem::accessoryButtonAction()
{
    const auto field = this->field();
    auto* controller = qobject_cast<RecordEditCommonViewController*>(parentViewController());
    // Does nothing unless the item sits under a record edit controller, since that is what shows
    // the popover.
    if (!field || !m_calendarButton || !controller || !isEditable())
        return;
    // Sends m_dateDict and not just the date, so the popover starts from the note, alert and
    // repeat settings as well.
    const QVariantMap request{
        {QStringLiteral("button"), QVariant::fromValue<QObject*>(m_calendarButton.data())},
        {QStringLiteral("fieldValue"), m_dateDict},
        {QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(field))},
        {QStringLiteral("object"), QVariant::fromValue<QObject*>(this)},
        {QStringLiteral("record"), QVariant::fromValue(docstore::ModelPtr(formEntry()))}};
    controller->showDatePopoverForRequest(request);
}

void DateFieldLayoutItem::discardEditingViews()
{
    // Deleting a null pointer does nothing, so this also serves a stamp or a layout without
    // accessory controls, where no button was made.
    delete m_calendarButton.data();
    TextFieldLayoutItem::discardEditingViews();
}
