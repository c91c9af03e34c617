/*
 * Turns field values into text and typed text back into stored values, branching on the field's
 * type name. Typed input goes through valueFromTypedText, which either yields a value to store or
 * refuses the text; writeValue then puts a value in the record and saves. The other way,
 * displayValue hands numbers to a duration transformer or numberText and dates to dateText, and
 * displayText flattens the result to one line. Completions take a separate path: an index in the
 * form's database, or a scan of the records when the caller limits them.
 */
#include "utilities/FieldValueCodec.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/DurationValueTransformers.h"
#include "utilities/PhoneNumberFormatter.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "docstore/Database.h"
#include "docstore/NumberTypes.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

// Compares the exact type: a byte array does not count as text, although QVariant could convert
// it.
bool FieldValueCodec::isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}

bool FieldValueCodec::isNumber(const QVariant& v)
{
    return docstore::isStoredNumberType(v);
}

bool FieldValueCodec::isEmptyValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return isText(value) && value.toString().trimmed().isEmpty();
}

// Asks for the transformer itself, so a format added to durationTransformer counts here without a
// second list to keep in step. "bytes" therefore counts as a duration format too.
bool FieldValueCodec::isDurationFormat(const QString& format)
{
    return durationTransformer(format) != nullptr;
}

// The transformers are built together on the first call and live until the program ends; callers
// share the same instances. Format names are compared exactly, case included. A null result sends
// displayValue on to numberText, so it is an ordinary answer and not an error.
std::shared_ptr<ValueTransformer> FieldValueCodec::durationTransformer(const QString& format)
{
    static const std::shared_ptr<ValueTransformer> hhmm = std::make_shared<NumberToHHMMTransformer>();
    static const std::shared_ptr<ValueTransformer> hhmmss = std::make_shared<NumberToHHMMSSTransformer>();
    static const std::shared_ptr<ValueTransformer> mmss = std::make_shared<NumberToMMSSTransformer>();
    static const std::shared_ptr<ValueTransformer> hrsMins = std::make_shared<NumberToHrsMinsTransformer>();
    static const std::shared_ptr<ValueTransformer> hrsMinsSecs =
        std::make_shared<NumberToHrsMinsSecsTransformer>();
    static const std::shared_ptr<ValueTransformer> yymmdd = std::make_shared<NumberToYYMMDDTransformer>();
    static const std::shared_ptr<ValueTransformer> bytes = std::make_shared<BytesToStringTransformer>();
    if (format == u"hh:mm")
        return hhmm;
    if (format == u"hh:mm:ss")
        return hhmmss;
    if (format == u"mm:ss")
        return mmss;
    if (format == u"hour-min")
        return hrsMins;
    if (format == u"hour-min-sec")
        return hrsMinsSecs;
    if (format == u"yy-mm-dd")
        return yymmdd;
    if (format == u"bytes")
        return bytes;
    return nullptr;
}

// formulaReturnType counts only for calculations and scripts; a "number" field qualifies whatever
// it holds.
bool FieldValueCodec::returnsNumber(const QVField& field)
{
    const QString type = field.fieldType();
    return type == u"number" ||
           ((type == u"calc" || type == u"script") && field.formulaReturnType() == 0);
}

// A plain "date", "date_time" or "time" field gives false here; displayValue tests for those types
// by name beside this call.
bool FieldValueCodec::returnsDate(const QVField& field)
{
    const QString type = field.fieldType();
    return (type == u"calc" || type == u"script") && field.formulaReturnType() == 2;
}

// Each branch fills `converted` and, where reading can fail, sets `unreadable`. An empty text and
// a refused one both leave the result's value invalid, so a caller must look at `unreadable`
// first: taking an invalid value alone as "clear" would wipe the field on a typing mistake.
FieldValueCodec::ReadResult FieldValueCodec::valueFromTypedText(const QVField& field,
                                                                const QVariant& value,
                                                                const QVariant& current)
{
    ReadResult result;
    // Only an empty text (or nothing) clears.
    if (isEmptyValue(value))
        return result;
    const QString type = field.fieldType();
    QVariant converted;
    bool unreadable = false;
    // Typed text a transformer cannot read is refused: storing "nothing" would wipe the old
    // value.
    if (type == u"number" && isDurationFormat(field.numberFormatter())) {
        if (isText(value)) {
            const QString text = value.toString();
            // A text without a digit, such as "abc", is refused before the transformer sees it, so
            // the outcome does not depend on what the transformer makes of such text.
            const bool hasDigit =
                std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
            if (hasDigit)
                converted = durationTransformer(field.numberFormatter())->reverseTransformedValue(value);
            // A duration too long to store is refused like one that reads as none.
            unreadable = !hasDigit || !converted.isValid() || converted.isNull() ||
                         (isNumber(converted) && !std::isfinite(converted.toDouble()));
        } else {
            // A value that is not text came from a control and is kept as it is.
            converted = value;
        }
    } else if (type == u"date") {
        converted = value.typeId() == QMetaType::QDateTime
                        ? value
                        : QVDateValueTransformer::reverseTransformedValueWithPattern(value,
                                                                                    field.dateFormat());
        // Both tests are needed: a variant can be valid as a variant and still hold an invalid
        // QDateTime.
        unreadable = !converted.isValid() || !converted.toDateTime().isValid();
    } else if (type == u"date_time") {
        converted = value.typeId() == QMetaType::QDateTime
                        ? value
                        : QVDateTimeValueTransformer::reverseTransformedValueWithPatterns(
                              value, field.dateFormat(), field.timeFormat());
        unreadable = !converted.isValid() || !converted.toDateTime().isValid();
    } else if (type == u"time") {
        const QVTimeValueTransformer reader;
        converted = value.typeId() == QMetaType::QDateTime ? value : reader.reverseTransformedValue(value);
        unreadable = !converted.isValid() || !converted.toDateTime().isValid();
    } else if (type == u"check_mark") {
        // This branch does not refuse: whatever boolValue answers for the text is stored.
        converted = StringExtensions::boolValue(value);
    } else if (type == u"contact") {
        // The new dictionary holds the name alone; `current` is consulted only for locations.
        converted = QVariantMap{{QStringLiteral("name"), value}};
    } else if (type == u"location" && isText(value)) {
        // With {"title": "Home", "lat": 1, "lon": 2} stored and "Office" typed, the result is
        // {"title": "Office", "lat": 1, "lon": 2}. A stored value that is not a dictionary is
        // replaced by one with only a title.
        QVariantMap location = current.typeId() == QMetaType::QVariantMap ? current.toMap() : QVariantMap();
        location.insert(QStringLiteral("title"), value.toString());
        converted = location;
    } else {
        // Number fields without a duration format land here as well: a typed "12" stays text,
        // which is why numberText has a branch for numbers held as text.
        converted = value;
    }
    result.unreadable = unreadable;
    if (!unreadable)
        result.value = converted;
    return result;
}

QVariant FieldValueCodec::numberText(const QVField& field, const QVariant& value)
{
    if (isText(value)) {
        bool ok = false;
        const double number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        // A text such as "nan" can parse as a number, so NaN is tested apart from `ok`.
        if (!ok || std::isnan(number))
            return {};
        return field.fieldNumberFormatter().stringFromNumber(number);
    }
    // Booleans are let in for the plain style, where QVariant's own conversion shows them as
    // "true" or "false".
    if (isNumber(value) || value.typeId() == QMetaType::Bool) {
        // Without a style a number reads in plain decimals, "0.000001", never "1e-06", and
        // whole: the shortest text that reads back as the stored number, so a typed number
        // shows every digit it was typed with and a computed one exactly what was stored.
        if (field.numberStyle() == 0) {
            // Integers skip the conversion to double, which would round large ones:
            // 9007199254740993 (2^53 + 1) would read as 9007199254740992.
            if (value.typeId() != QMetaType::Double)
                return value.toString();
            return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
        }
        if (isNumber(value))
            return field.fieldNumberFormatter().stringFromNumber(value);
    }
    return {};
}

// Dates go through the transformers' pattern-taking forms: no shared transformer is
// re-patterned for one value and then read by another.
QVariant FieldValueCodec::dateText(const QVField& field, const QVariant& value)
{
    const QString type = field.fieldType();
    // The one place that picks the patterns, so the three stored shapes below differ only in how
    // they reach a QDateTime. An invalid date gives no value at all, so a stored text that yields
    // none shows as nothing.
    const auto format = [&](const QDateTime& date) -> QVariant {
        if (!date.isValid())
            return {};
        if (type == u"date")
            return QVDateValueTransformer::transformedValueWithPattern(date, field.dateFormat());
        if (type == u"time")
            return QVTimeValueTransformer::transformedValueWithPattern(date, field.timeFormat());
        // Besides "date_time", this serves calculations and scripts with a date result, whose type
        // name is neither "date" nor "time".
        return QVDateTimeValueTransformer::transformedValueWithPatterns(date, field.dateFormat(),
                                                                        field.timeFormat());
    };
    if (value.typeId() == QMetaType::QVariantMap)
        return format(docstore::JSONDate::fromText(value.toMap().value(QStringLiteral("date")).toString()));
    if (value.typeId() == QMetaType::QDateTime)
        return format(value.toDateTime());
    // A bare JSON date (older values, calculation results) shows as text like the others.
    if (isText(value))
        return format(docstore::JSONDate::fromText(value.toString()));
    return {};
}

QVariant FieldValueCodec::displayValue(const QVField& field, const QVariant& value)
{
    const QString type = field.fieldType();
    // The mask comes before the branches on type; placed later, a masked phone or number would
    // already have been returned in plain form.
    if (field.isMasked())
        return UtilitiesValueFormatting::maskedString(value, QStringLiteral("\u2022"));
    if (type == u"contact")
        return value.typeId() == QMetaType::QVariantMap ? value.toMap().value(QStringLiteral("name"))
                                                        : value;
    if (type == u"location") {
        if (value.typeId() != QMetaType::QVariantMap)
            return value;
        const QVariantMap map = value.toMap();
        const QString title = map.value(QStringLiteral("title")).toString();
        // Coordinates stand in only when the title is empty and both are there: lat 48.2 and lon
        // 16.4 show as "48.2, 16.4". With just one of them the empty title is returned.
        if (title.isEmpty() && map.contains(QStringLiteral("lat")) && map.contains(QStringLiteral("lon")))
            return QStringLiteral("%1, %2").arg(map.value(QStringLiteral("lat")).toString(),
                                                map.value(QStringLiteral("lon")).toString());
        return map.value(QStringLiteral("title"));
    }
    if (type == u"file") {
        if (value.typeId() == QMetaType::QVariantList) {
            // Only the first file of a list gives its name; an empty list, or one whose first item
            // is not a dictionary, shows nothing.
            const QVariantList list = value.toList();
            if (list.isEmpty() || list.first().typeId() != QMetaType::QVariantMap)
                return {};
            return list.first().toMap().value(QStringLiteral("filename"));
        }
        if (value.typeId() == QMetaType::QVariantMap)
            return value.toMap().value(QStringLiteral("filename"));
        return value;
    }
    if (returnsNumber(field)) {
        const QString format = field.numberFormatter();
        // A duration format wins over the number style: numberText is reached only when no
        // transformer answers to the format.
        if (const auto transformer = durationTransformer(format))
            return transformer->transformedValue(value);
        return numberText(field, value);
    }
    if (type == u"phone") {
        if (!value.isValid() || value.isNull())
            return {};
        return PhoneNumberFormatter::sharedFormatter().format(value.toString());
    }
    if (type == u"date" || type == u"date_time" || type == u"time" || returnsDate(field))
        return dateText(field, value);
    // The value may still be a list or a dictionary here; displayText deals with both.
    return value;
}

QString FieldValueCodec::displayText(const QVField& field, const QVariant& value)
{
    const QVariant shown = displayValue(field, value);
    // Items without a text form, nested dictionaries among them, drop out with the empty ones, so
    // "a", "" and "b" give "a, b" with no doubled comma.
    if (shown.typeId() == QMetaType::QVariantList || shown.typeId() == QMetaType::QStringList) {
        QStringList parts;
        for (const QVariant& part : shown.toList())
            if (const QString text = part.toString(); !text.isEmpty())
                parts.append(text);
        return parts.join(QStringLiteral(", "));
    }
    // A dictionary has no single line of text, so it reads as empty.
    if (shown.typeId() == QMetaType::QVariantMap)
        return {};
    return shown.toString();
}

bool FieldValueCodec::writeValue(QVFormEntry& record, const std::shared_ptr<QVField>& field,
                                 const QVariant& value, QVError* error)
{
    // `error` is not filled in on this path, so false can come back without a reason.
    if (!field)
        return false;
    // The order matters: the calculations are updated once the record holds the new value, and the
    // save comes last so that it takes in their results too.
    record.setValue(value, field);
    record.updateCalculationResultForField(field);
    return QVBaseModel::saveAllModelsInDatabase(record.database(), error);
}

// Web addresses open only on the web schemes: a value may hold anything, and a button must
// never open a local file or start a desktop launcher.
QUrl FieldValueCodec::webURLFromValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // "fromUserInput" turns an existing local path into a file URL; a bare name it reads as a
    // host. Anything that names a path on this machine is refused.
    if (trimmed.startsWith(u'/') || trimmed.startsWith(u'~') || trimmed.startsWith(u'.') ||
        trimmed.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return {};
    QUrl url = QUrl::fromUserInput(trimmed);
    if (!url.isValid() || url.isLocalFile())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    // "http:///home/…" names no host: a path dressed as an address.
    if (url.host().isEmpty())
        return {};
    return url;
}

QUrl FieldValueCodec::mailURLFromValue(const QString& text)
{
    // Runs of blanks and commas count as one separator: "ann,  bob" gives the path "ann,bob", and
    // a text of nothing but commas gives no address.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList addresses = text.trimmed().split(separators, Qt::SkipEmptyParts);
    if (addresses.isEmpty())
        return {};
    // The addresses are the URL's path, encoded by QUrl: text pasted into "mailto:" could
    // otherwise add headers or recipients.
    const QString path = addresses.join(u',');
    // In a mailto URL "?" begins the header fields, "&" parts them and "#" begins a fragment. A
    // text holding one of these is refused whole and not opened with the sign encoded.
    if (path.contains(u'?') || path.contains(u'&') || path.contains(u'#'))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(path);
    return url.isValid() ? url : QUrl();
}

namespace {

// The text a stored value offers as a completion; empty when it offers none.
QString fieldValueCodecCompletionCandidate(const QVariant& value)
{
    QString candidate;
    // Trimming makes " Vienna" and "Vienna" one completion. Doubles are written with 15
    // significant digits, so 0.30000000000000004 is offered as 0.3. Booleans, lists and
    // dictionaries leave the candidate empty.
    if (FieldValueCodec::isText(value))
        candidate = value.toString().trimmed();
    else if (StringExtensions::isNumber(value) && value.typeId() != QMetaType::Bool)
        candidate = value.typeId() == QMetaType::Double
                        ? QLocale::c().toString(value.toDouble(), 'g', 15)
                        : value.toString();
    if (candidate == u"(null)" || candidate == u"<null>")
        return {};
    return candidate;
}

// The form's completion index: a row [field, text] for every completing field's value of every
// record. Reading one field's distinct texts then costs a seek per text, however many records
// hold them, and the store brings the index up to date from the changes since it last read it.
// The version names the completing fields, so turning completion on or off reindexes.
std::unique_ptr<docstore::Query> fieldValueCodecCompletionsQuery(QVForm& form)
{
    const auto db = form.database();
    if (!db)
        return nullptr;
    QStringList completing;
    for (const auto& field : form.fields()) {
        const QString type = field ? field->fieldType() : QString();
        if ((type == u"text" || type == u"email" || type == u"phone") &&
            field->valueForKey(QStringLiteral("useAutoComplete")).toBool())
            completing.append(field->documentID());
    }
    // The sorted identifiers go into the version text, so fields listed in another order by the
    // form give the same version and cause no reindexing.
    completing.sort();
    const auto view = db->view(FieldValueCodec::completionsViewName(form.documentID()));
    if (!view)
        return nullptr;
    // This text has to change whenever the rows of the map function do; the field list alone would
    // not show an edit to the lambda below.
    const QString version = QStringLiteral("1:") + completing.join(u',');
    // The definition is set again only when the version differs, the view has no map function yet,
    // or it is tied to another document type; otherwise the existing index is queried as it
    // stands.
    if (view->version() != version || !view->hasMapFunction() ||
        view->documentType() != form.documentID()) {
        view->setDocumentType(form.documentID());
        // The field list is captured by value because the store may run the function after this
        // one has returned.
        view->setMapReduce(
            [completing](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QVariantMap values = document.value(QStringLiteral("values")).toMap();
                // One record can give several rows, one for each completing field with a usable
                // text; the field identifier comes first in the key so that a field's texts lie
                // side by side.
                for (const QString& fieldID : completing) {
                    const auto found = values.constFind(fieldID);
                    if (found == values.constEnd())
                        continue;
                    const QString candidate = fieldValueCodecCompletionCandidate(*found);
                    if (!candidate.isEmpty())
                        emitRow(QVariantList{fieldID, candidate}, {});
                }
            },
            docstore::View::countReduce(), version);
    }
    return view->createQuery();
}

} // namespace

QString FieldValueCodec::completionsViewName(const QString& formID)
{
    return QStringLiteral("completions-") + formID;
}

// Without `listed` the form's index answers; with it the records are read instead, since the index
// rows are grouped by text and no longer tell which record they came from. Both ways share the
// candidate function, so they clean texts alike. An empty `listed` set is not the same as null: it
// gives no completions.
QStringList FieldValueCodec::completionValues(QVField& field, const QSet<QString>* listed)
{
    const QString type = field.fieldType();
    if (!(type == u"text" || type == u"email" || type == u"phone") ||
        !field.valueForKey(QStringLiteral("useAutoComplete")).toBool())
        return {};
    QSet<QString> seen;
    QStringList values;
    const auto form = field.form();
    if (form && !listed) {
        if (auto query = fieldValueCodecCompletionsQuery(*form)) {
            // The range from [field] to [field, {}] takes in this field's rows alone. It relies on
            // the store's key order putting a shorter list before a longer one and a dictionary
            // after any text.
            query->setStartKey(QVariantList{field.documentID()});
            query->setEndKey(QVariantList{field.documentID(), QVariantMap()});
            // Grouping works on the reduced view, hence map-only is off. Level 2 groups by both
            // parts of the key, so "Vienna" held by three records comes back as one row; the
            // counts are not needed, only the keys.
            query->setMapOnly(false);
            query->setGroupLevel(2);
            query->setGroupKeysOnly(true);
            if (const auto rows = query->run()) {
                for (const auto& row : *rows) {
                    const QString candidate = row.key.toList().value(1).toString();
                    if (!candidate.isEmpty() && !seen.contains(candidate)) {
                        seen.insert(candidate);
                        values.append(candidate);
                    }
                }
            }
        }
    } else if (form) {
        // A saved search's records: read from those records' documents.
        auto query = form->recordsQuery();
        if (query) {
            query->setMapOnly(true);
            // The loop reads each row's document properties, so the documents have to be fetched
            // along with the rows.
            query->setPrefetch(true);
            if (const auto rows = query->run()) {
                for (const auto& row : *rows) {
                    // The filter is applied to rows already read, so the cost follows the size of
                    // the form and not that of `listed`.
                    if (!listed->contains(row.documentID))
                        continue;
                    const QString candidate = fieldValueCodecCompletionCandidate(
                        row.documentProperties.value(QStringLiteral("values"))
                            .toMap()
                            .value(field.documentID()));
                    if (!candidate.isEmpty() && !seen.contains(candidate)) {
                        seen.insert(candidate);
                        values.append(candidate);
                    }
                }
            }
        }
    }
    // Rows arrive in the store's order, which need not be the reader's alphabetical order.
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
        return StringExtensions::localizedStandardCompare(a, b) < 0;
    });
    return values;
}
