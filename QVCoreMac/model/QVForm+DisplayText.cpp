/*
 * Turns the values of a form's fields into the text a person reads: one field alone, a short
 * multi-line summary of a record, or a template with field names in square brackets. The record
 * overload of textForField fetches what the field needs from the record, such as linked records or
 * creation dates, and passes plain stored values to the value overload, which picks a formatting
 * helper by field type. Summaries are built by running that over the list-view fields, and a
 * to-one link calls back into the linked form's summary. Missing fields, records or dates give
 * empty text rather than an error.
 */
#include "model/QVAggregateResult.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVJoinView.h"
#include "utilities/DateUtilities.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/PhoneNumberFormatter.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/model/JSONDate.h"
#include "docstore/model/Model.h"
#include "foundation/Localization.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>

#include <cmath>

namespace {

const QString kMask = QStringLiteral("•");
// Limit for a note's text. It applies before any label is added and before the longer per-field
// limit of a summary.
constexpr int kNoteLength = 100;
// Limit for one field's text within a record summary, label included. It is not a limit on the
// whole summary.
constexpr int kSummaryLength = 150;

// A localised format with "%@" placeholders filled in order; arguments are never scanned.
QString filled(const QString& format, std::initializer_list<QString> arguments)
{
    QString result;
    qsizetype from = 0;
    auto argument = arguments.begin();
    // Stops at whichever runs out first. Surplus arguments are dropped and surplus placeholders
    // stay as "%@": "%@, %@" with the one argument "5" gives "5, %@". The search resumes after
    // each placeholder in the format, so an argument that itself contains "%@" goes through
    // untouched.
    while (argument != arguments.end()) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"), from);
        if (at < 0)
            break;
        result += format.mid(from, at - from) + *argument++;
        from = at + 2;
    }
    return result + format.mid(from);
}

// A value may hold its dictionary as a map or as a hash. Both count here, and callers then read
// either through toMap().
bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

QString numberText(double number)
{
    // Whole numbers print without a decimal part, so 3.0 gives "3". The bound lies just under 2^53
    // (about 9.007e15), below which a double holds whole numbers exactly, and it keeps the cast to
    // qint64 in range. Larger values, infinities and NaN take the decimal path below.
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
        return QString::number(static_cast<qint64>(number));
    // Decimal, as the record pane shows it: "0.000001", not "1e-06".
    return QString::number(number, 'f', QLocale::FloatingPointShortest);
}

// A value's own text: text as it is, numbers plainly, truth values as 1 and 0, dictionaries
// and lists as compact JSON; nothing for no value.
QString plainText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return docstore::JSONDate::toText(value.toDateTime());
    default:
        break;
    }
    // Truth values have already returned above, so the number test cannot affect how they are
    // shown.
    if (StringExtensions::isNumber(value))
        return numberText(value.toDouble());
    if (isMap(value))
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    if (isList(value))
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromVariantList(value.toList())).toJson(QJsonDocument::Compact));
    // What is left, neither number, dictionary nor list, gets whatever text QVariant can make of
    // it, which is empty when there is no conversion.
    return value.toString();
}

// The date of a date value: a dictionary's "date", JSON date text, or a date itself.
QDateTime dateOf(const QVariant& value)
{
    // A dictionary without "date" yields an invalid variant here, which matches neither type below
    // and so ends as an invalid date. dateText turns that into empty text.
    const QVariant date = isMap(value) ? value.toMap().value(QStringLiteral("date")) : value;
    if (date.typeId() == QMetaType::QDateTime)
        return date.toDateTime();
    if (date.typeId() == QMetaType::QString)
        return docstore::JSONDate::fromText(date.toString());
    return {};
}

// Only "date" and "time" are told apart. Any other type gets both patterns, so callers wanting
// date and time together can pass "date_time".
QString dateText(const QDateTime& date, const QString& datePattern, const QString& timePattern,
                 const QString& type)
{
    if (!date.isValid())
        return {};
    QVariant text;
    if (type == u"date")
        text = QVDateValueTransformer::transformedValueWithPattern(date, datePattern);
    else if (type == u"time")
        text = QVTimeValueTransformer::transformedValueWithPattern(date, timePattern);
    else
        text = QVDateTimeValueTransformer::transformedValueWithPatterns(date, datePattern,
                                                                        timePattern);
    return text.toString();
}

// The number rules of number-like fields, before masking.
QString numberDisplay(const QVField& field, const QVariant& value)
{
    const QString kind = field.numberFormatter();
    const bool isNumber = StringExtensions::isNumber(value);
    if (isNumber) {
        const double seconds = value.toDouble();
        if (kind == u"hour-min")
            return DateUtilities::hoursMinutesFromSeconds(seconds);
        if (kind == u"hour-min-sec")
            return DateUtilities::hoursMinutesSecondsFromSeconds(seconds);
        if (kind == u"hh:mm")
            return DateUtilities::hhmmFromSeconds(seconds);
        if (kind == u"hh:mm:ss")
            return DateUtilities::hhmmssFromSeconds(seconds);
        if (kind == u"mm:ss")
            return DateUtilities::mmssFromSeconds(seconds);
        if (kind == u"yy-mm-dd")
            return DateUtilities::yymmddFromSeconds(seconds);
        if (kind == u"bytes")
            return Utilities::stringFromFileSize(
                seconds > 0 ? static_cast<quint64>(std::trunc(seconds)) : 0);
    }
    // Style 0 means plain text. With another style, a number the formatter returns nothing for
    // falls back to plain text, so it does not vanish from the list.
    if (field.numberStyle() != 0) {
        if (!value.isValid() || value.isNull())
            return {};
        if (!isNumber)
            return plainText(value);
        const QString text = field.fieldNumberFormatter().stringFromNumber(value);
        return text.isEmpty() ? plainText(value) : text;
    }
    return plainText(value);
}

// Runs after formatting, so the mask covers the text as it would have been displayed, not the raw
// number.
QString masked(const QVField& field, const QString& text)
{
    return field.isMasked() ? Utilities::maskedString(text, kMask) : text;
}

// A title takes precedence over the coordinates. Without one, both latitude and longitude must be
// present, and half a position gives empty text. Zero counts as present, because the test is for
// null and not for a zero value.
QString locationText(const QVariant& value)
{
    if (!isMap(value))
        return plainText(value);
    const QVariantMap location = value.toMap();
    const QVariant title = location.value(QStringLiteral("title"));
    if (StringExtensions::isNotEmptyString(title))
        return plainText(title);
    const QVariant lat = location.value(QStringLiteral("lat"));
    const QVariant lon = location.value(QStringLiteral("lon"));
    if (lat.isValid() && !lat.isNull() && lon.isValid() && !lon.isNull())
        return filled(qv::localized("%@, %@"), {plainText(lat), plainText(lon)});
    return {};
}

// Plain text is returned as it is. A dictionary gives its duration and its note, joined by a
// comma, with either one left out when it is missing, so a note alone appears without a leading
// comma.
QString audioText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (!isMap(value))
        return plainText(value);
    const QVariantMap audio = value.toMap();
    QStringList parts;
    const QVariant duration = audio.value(QStringLiteral("duration"));
    if (duration.isValid() && !duration.isNull()) {
        const QString time =
            Utilities::secondsToMinutesAndSeconds(StringExtensions::integerValue(duration))
                .value_or(QString());
        // The format has two placeholders. The empty second argument uses up the last one, which
        // would otherwise show as "%@".
        parts.append(filled(qv::localized("duration: %@%@"), {time, QString()}));
    }
    const QVariant note = audio.value(QStringLiteral("note"));
    if (note.isValid() && !note.isNull())
        parts.append(plainText(note));
    return parts.join(QStringLiteral(", "));
}

// Shows the first file of a list and does not mention the rest. An entry may be a dictionary with
// a "filename" or a plain value, and an empty list gives empty text.
QString fileText(const QVariant& value)
{
    if (!isList(value))
        return plainText(value);
    const QVariantList files = value.toList();
    if (files.isEmpty())
        return {};
    const QVariant first = files.first();
    return isMap(first) ? plainText(first.toMap().value(QStringLiteral("filename")))
                        : plainText(first);
}

// The palette needs a QGuiApplication. With a core-only application, or with none at all, the cast
// gives null and black is used instead, so summaries can also be built without a user interface.
QColor textColour()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Text);
    return QColor(Qt::black);
}

// A size of zero or less, as in the default, keeps the font's own size. QFont accepts only sizes
// above zero, hence the test.
QFont applicationFont(qreal pointSize = -1)
{
    QFont font;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        font = QGuiApplication::font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

} // namespace

// Formats a bare value by the field's type. A variant that holds a form entry is handed to the
// record overload instead. Types not listed, and formulas whose result type is not 0, 1 or 2, give
// empty text.
QString QVForm::textForField(const std::shared_ptr<QVField>& field,
                             const QVariant& recordOrValue, bool includeLabel)
{
    if (recordOrValue.typeId() == qMetaTypeId<docstore::ModelPtr>()) {
        if (auto record = std::dynamic_pointer_cast<QVFormEntry>(
                recordOrValue.value<docstore::ModelPtr>()))
            return textForField(field, record, includeLabel);
    }
    if (!field)
        return {};

    const QString type = field->fieldType();
    const QVariant& value = recordOrValue;
    const qint64 resultType = field->formulaReturnType();
    const bool formula = type == u"calc" || type == u"script";
    QString text;

    // A formula is shown by its result type: 1 is handled as text, 0 as a number and 2 as date and
    // time. The type test comes first because the result type matters only for "calc" and "script"
    // fields.
    if (type == u"text" || type == u"note" || type == u"web_site" || type == u"email" ||
        (formula && resultType == 1)) {
        text = masked(*field, plainText(value));
        // Masking comes before shortening, so the limit of 100 applies to the masked text.
        if (type == u"note")
            text = Utilities::truncatedString(text, kNoteLength);
    } else if (type == u"number" || (formula && resultType == 0)) {
        text = masked(*field, numberDisplay(*field, value));
    } else if (type == u"location") {
        text = locationText(value);
    } else if (type == u"audio") {
        text = audioText(value);
    } else if (type == u"rating") {
        text = Utilities::starsForRating(StringExtensions::integerValue(value));
    } else if (type == u"phone") {
        text = PhoneNumberFormatter::sharedFormatter().format(plainText(value));
    } else if (type == u"date" || type == u"time") {
        text = dateText(dateOf(value), field->dateFormat(), field->timeFormat(), type);
    } else if (type == u"date_time" || type == u"date_created" || type == u"date_modified" ||
               (formula && resultType == 2)) {
        text = dateText(dateOf(value), field->dateFormat(), field->timeFormat(),
                        QStringLiteral("date_time"));
    } else if (type == u"check_mark") {
        // Both outcomes give text, so an unticked box still takes a line in a summary, unlike an
        // empty text field.
        text = StringExtensions::boolValue(value) ? qv::localized("Yes") : qv::localized("No");
    } else if (type == u"contact") {
        text = isMap(value) ? plainText(value.toMap().value(QStringLiteral("name")))
                            : plainText(value);
    } else if (type == u"photo") {
        // A photo has no text of its own, so the field's name stands in for it whatever the value
        // is.
        text = field->name();
    } else if (type == u"file") {
        text = fileText(value);
    } else if (type == u"form" || (type == u"from_form" && field->linkToFormType() == u"toOne")) {
        text = plainText(value);
    }

    // A label needs the field's setting, some text and a name, so an empty value never leaves a
    // bare "Name: ". The two-argument arg() fills both places in one pass, so a name that contains
    // "%2" is not expanded.
    if (includeLabel && field->valueForKey(QStringLiteral("showLabelOnListView")).toBool() &&
        StringExtensions::isNotEmptyString(text) && StringExtensions::isNotEmptyString(field->name()))
        return QStringLiteral("%1: %2").arg(field->name(), text);
    return text;
}

// Resolves what depends on the record, then formats it. Links and linked forms are worked out
// here, while other fields go to the value overload with their stored value. Those branches return
// at once because the value overload adds the label itself, and falling through would add it
// twice.
QString QVForm::textForField(const std::shared_ptr<QVField>& field,
                             const std::shared_ptr<QVFormEntry>& record, bool includeLabel)
{
    if (!field)
        return {};
    // No record is treated as no value. The result still depends on the type: a photo gives its
    // name and a check mark gives "No" where nothing is set to true.
    if (!record)
        return textForField(field, QVariant(), includeLabel);

    const QString type = field->fieldType();
    QString text;
    if (type == u"from_form" && field->linkToFormType() == u"toOne") {
        // The parent, summarised as its own form lists it.
        const auto parents = record->linkedRecordsForField(field);
        const auto linkedForm = field->linkToForm();
        if (parents && !parents->isEmpty() && linkedForm) {
            // Only the words survive toPlainText(), so the fonts have no effect on the result. The
            // parent's lines stay separate lines within this field's text.
            const QFont small = applicationFont(10);
            if (const auto summary = linkedForm->valueStringForFormEntry(parents->first(), false,
                                                                          small, small, false))
                text = summary->toPlainText();
        }
    } else if (type == u"form") {
        // The linked form's summary calculation over the records this link reaches.
        if (const auto linkedForm = field->linkToForm()) {
            QList<std::shared_ptr<QVFormEntry>> linked;
            if (field->linkToFormType() == u"join") {
                const auto joinFrom = std::dynamic_pointer_cast<QVField>(
                    field->toOne(QStringLiteral("joinFromField")));
                const auto joinTo = std::dynamic_pointer_cast<QVField>(
                    field->toOne(QStringLiteral("joinToField")));
                const QVariant key = joinFrom ? record->valueForField(joinFrom) : QVariant();
                // A join needs a target field and a valid key. Without them the list stays empty
                // and the summary below is worked out over no records, so a count shows 0.
                if (joinTo && key.isValid())
                    linked = QVJoinView::recordsForJoinValue(linkedForm, key, *joinTo);
            } else if (const auto list = record->linkedRecordsForField(field)) {
                linked = *list;
            }
            QVariantList entries;
            entries.reserve(linked.size());
            // The entries are wrapped as the base model pointer, the type the value overload of
            // textForField also looks for when it unpacks a record from a variant.
            for (const auto& entry : linked)
                entries.append(QVariant::fromValue(docstore::ModelPtr(entry)));
            if (const auto summary = QVAggregateResult::calculationDisplay(*linkedForm, nullptr,
                                                                           false, entries))
                text = *summary;
            else if (!linkedForm->calcField() &&
                     QVAggregateResult::normalizedCalculationType(linkedForm->calcType()) ==
                         u"count")
                // A count needs no field: it counts the linked records themselves.
                text = filled(qv::localized("Count: %@"), {QString::number(linked.size())});
        }
    } else if (type == u"date_created" || type == u"date_modified") {
        const QDateTime date = type == u"date_created" ? record->dateCreated()
                                                       : record->dateModified();
        // An invalid date is passed on as an empty variant, so it ends as empty text.
        return textForField(field, date.isValid() ? QVariant(date) : QVariant(), includeLabel);
    } else {
        return textForField(field, record->valueForField(field), includeLabel);
    }

    if (includeLabel && field->valueForKey(QStringLiteral("showLabelOnListView")).toBool() &&
        StringExtensions::isNotEmptyString(text) && StringExtensions::isNotEmptyString(field->name()))
        return QStringLiteral("%1: %2").arg(field->name(), text);
    return text;
}

// Builds the list summary of a record, one paragraph per field that has text. The caller owns the
// returned document, which is never null but may be empty. The first text shown gets the first-row
// font and later ones the second-row font.
std::unique_ptr<QTextDocument>
QVForm::valueStringForFormEntry(const std::shared_ptr<QVFormEntry>& record, bool skipFirstField,
                                const std::optional<QFont>& firstRowFont,
                                const std::optional<QFont>& secondRowFont,
                                bool /*showOnDarkBackground*/)
{
    auto document = std::make_unique<QTextDocument>();
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    QTextCursor cursor(document.get());

    const FieldList fields = listViewFields();
    const auto first = skipFirstField ? firstField() : nullptr;
    // The limit counts fields examined, not lines shown. With a limit of 3 and the fields photo,
    // name, an empty phone, city and email, the photo is passed over without counting, name, phone
    // and city use up the three places, and two lines appear.
    const qsizetype limit = std::min<qsizetype>(fields.size(), listViewFieldsCount());
    QTextCharFormat format;
    format.setForeground(textColour());
    format.setFont(firstRowFont.value_or(applicationFont()));
    bool hasText = false;
    qsizetype counter = 1;
    for (const auto& field : fields) {
        if (!field || (first && field == first))
            continue;
        const QString type = field->fieldType();
        if (type == u"photo" || type == u"section" || type == u"draw" || type == u"signature")
            continue;
        QString text = textForField(field, record, true);
        if (!text.isEmpty()) {
            // Cuts at 150 characters and adds three dots, so a shortened text is 153 long. The
            // line break is added afterwards and does not count.
            if (text.size() > kSummaryLength)
                text = text.left(kSummaryLength) + QStringLiteral("...");
            if (hasText) {
                // The break goes before later texts, not after earlier ones, so the document never
                // ends with an empty line. QTextCursor turns the "\n" into a new paragraph.
                text.prepend(QStringLiteral(" \n"));
                format.setFont(secondRowFont.value_or(applicationFont()));
            }
            cursor.insertText(text, format);
            hasText = true;
        }
        // Tested after the field is handled, so at least one eligible field is examined even when
        // the limit is 0.
        if (counter >= limit)
            break;
        ++counter;
    }
    return document;
}

// Replaces "[Field name]" by the record's value. Names are matched exactly, and the first field
// with that name wins. Unknown names stay in the text with their brackets, while a known field
// without a value is replaced by nothing: "Dear [Name], [Other]" can become "Dear Ann, [Other]".
QString QVForm::mergeString(const QString& templateText, const FieldList& fields,
                            const std::shared_ptr<QVFormEntry>& record)
{
    QString result = templateText;
    qsizetype position = 0;
    while (true) {
        // The search runs over the untouched template while replacements go into the result, so
        // the positions stay right however long the inserted texts are. An opening bracket without
        // a closing one ends the search.
        const qsizetype open = templateText.indexOf(u'[', position);
        if (open < 0)
            break;
        const qsizetype close = templateText.indexOf(u']', open + 1);
        if (close < 0)
            break;
        position = close + 1;
        const QString name = templateText.mid(open + 1, close - open - 1);
        if (name.isEmpty() || name == u"(null)")
            continue;
        std::shared_ptr<QVField> field;
        for (const auto& candidate : fields) {
            if (candidate && candidate->name() == name) {
                field = candidate;
                break;
            }
        }
        if (!field)
            continue;
        const QVariant value = record ? record->valueForField(field) : QVariant();
        // Dates and locations are stored as dictionaries: they read as the lists show them.
        const QString text = isMap(value) || isList(value) ? textForField(field, record, false)
                                                           : plainText(value);
        // Replaces each occurrence of this name in the result at once, not just the one found.
        result.replace(QLatin1Char('[') + name + QLatin1Char(']'), text);
    }
    return result;
}

// The text of the form's first field for this entry, without a label. It is empty when the entry
// has no form or the form has no first field. The entry must already be owned by a shared pointer,
// since shared_from_this() throws otherwise.
QString QVFormEntry::firstFieldValue()
{
    const auto form = this->form();
    if (!form)
        return {};
    return form->textForField(form->firstField(),
                              std::static_pointer_cast<QVFormEntry>(shared_from_this()), false);
}
