/*
 * Converts the values stored under a field when the field takes another type, and answers
 * questions about the form's field list: a free name, the section titles, the fields grouped by
 * section. switchField reads the import patterns into a TypeChange, lists the records (or the
 * sub-records of a table field) and asks TypeChange::convert what becomes of each stored value.
 * The writes share one transaction, so a failure undoes them together. The field must already
 * carry its new type when switchField is called; the old one comes in as a parameter.
 */
#include "model/QVForm.h"

#include "model/FieldType.h"
#include "model/QVField.h"
#include "model/QVModelNotifications.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/model/JSONDate.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

namespace {

// Key of the map in a record's properties that holds its values, each under the document ID of its
// field.
const QString kValuesFieldTypeChange = QStringLiteral("values");
// Entry of a stored date value that holds the date as ISO 8601 text; the value itself is a map.
const QString kDate = QStringLiteral("date");
// Attribute names: the kind of value a field type stores. Several types can share one, as the date
// kinds share dateValue.
const QString kTextValue = QStringLiteral("textValue");
const QString kNumberValue = QStringLiteral("numberValue");
const QString kDateValue = QStringLiteral("dateValue");
const QString kBooleanValue = QStringLiteral("booleanValue");

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// QVariant gives a list of strings a type of its own, so both types count; toList() converts
// either one.
bool isArray(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// What one stored value becomes under the new type.
struct Conversion
{
    // Keep leaves the record unwritten, Remove drops the field's key from the values, Set stores
    // `value` under it. `value` has a meaning for Set alone.
    enum Action
    {
        Keep,
        Remove,
        Set
    } action = Keep;
    QVariant value;

    // Relies on the default of `action` being Keep.
    static Conversion keep() { return {}; }
    static Conversion remove() { return {Remove, {}}; }
    static Conversion set(const QVariant& value) { return {Set, value}; }
};

// Reading and writing the dates of one kind of date field in the form's import pattern. Text
// written here reads back with the same pattern; without a pattern both sides use ISO 8601.
enum class DateKind
{
    Date,
    Time,
    DateTime
};

// Tries the supported formatters of the kind first and then the general formatter for the pattern.
// The result can be null, which textFromDate turns into an empty text.
const icu::DateFormat* writerFor(DateKind kind, const QString& pattern)
{
    const icu::DateFormat* format = nullptr;
    switch (kind) {
    case DateKind::Date:
        format = QVConstants::supportedDateFormatter(pattern);
        break;
    case DateKind::Time:
        format = QVConstants::supportedTimeFormatter(pattern);
        break;
    case DateKind::DateTime:
        format = QVConstants::supportedDateTimeFormatter(pattern);
        // The pattern of a date-time field can be one that is known as a date pattern, so those
        // are tried before the general fallback.
        if (!format)
            format = QVConstants::supportedDateFormatter(pattern);
        break;
    }
    return format ? format : UtilitiesValueFormatting::dateFormatter(pattern);
}

// An empty result means that nothing can be written, because the date is invalid or the pattern
// has no formatter. convert then removes the value instead of storing an empty text.
QString textFromDate(const QDateTime& date, DateKind kind, const QString& pattern)
{
    if (!date.isValid())
        return {};
    if (pattern.trimmed().isEmpty())
        return docstore::JSONDate::toText(date);
    // "Excel" is a marker and not a pattern, so it has to be caught before writerFor would look it
    // up as one.
    if (pattern == u"Excel")
        return DateUtilities::excelSerialDateFromDate(date);
    const icu::DateFormat* format = writerFor(kind, pattern);
    return format ? IcuSupport::formatDate(*format, date) : QString();
}

// The reverse of textFromDate, with the same rule for a blank pattern. An invalid QDateTime stands
// for a text that could not be read.
QDateTime dateFromText(const QString& text, DateKind kind, const QString& pattern)
{
    if (pattern.trimmed().isEmpty())
        return docstore::JSONDate::fromText(text.trimmed());
    switch (kind) {
    case DateKind::Date:
        return DateUtilities::dateFromString(text, pattern);
    case DateKind::Time:
        // A pattern outside the supported time patterns is read with the general formatter, the
        // same one writerFor falls back to, so both directions agree on it.
        if (QVConstants::supportedTimeFormatter(pattern))
            return DateUtilities::timeFromString(text, pattern);
        if (const icu::DateFormat* format = UtilitiesValueFormatting::dateFormatter(pattern))
            return IcuSupport::parseDate(*format, text).value_or(QDateTime());
        return {};
    case DateKind::DateTime:
        return DateUtilities::dateTimeFromString(text, pattern);
    }
    // Every kind returns inside the switch; this covers a value outside the enumerators.
    return {};
}

// The empty result doubles as the test for "not a date type" in the conditions of convert.
std::optional<DateKind> dateKindOf(const QString& type)
{
    if (type == u"date")
        return DateKind::Date;
    if (type == u"time")
        return DateKind::Time;
    if (type == u"date_time")
        return DateKind::DateTime;
    return std::nullopt;
}

// A number's plain text: "45.5", "-73", booleans as 1 and 0.
QString plainNumberTextFieldTypeChange(const QVariant& number)
{
    if (number.typeId() == QMetaType::Bool)
        return number.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return NumberFormatting::plainText(number);
}

// Skips blanks and line breaks from `position`.
void skipWhiteSpace(const QString& text, qsizetype& position)
{
    while (position < text.size() && text.at(position).isSpace())
        ++position;
}

// "Home [45.5,-73.6]": the title up to the first "[" (blanks kept before it), and the two
// coordinates when the bracketed part holds exactly two.
QVariantMap locationFromText(const QString& text)
{
    qsizetype position = 0;
    skipWhiteSpace(text, position);
    const qsizetype bracket = text.indexOf(QLatin1Char('['), position);
    // In "Home [45.5,-73.6]" the bracket is at 5, so the title is the first five characters, "Home
    // " with its blank. Without a bracket the length -1 takes the rest of the text.
    QVariantMap location{
        {QStringLiteral("title"), text.mid(position, bracket < 0 ? -1 : bracket - position)}};
    if (bracket < 0)
        return location;
    position = bracket + 1;
    skipWhiteSpace(text, position);
    // A missing "]" is accepted: everything after the "[" then counts as the bracketed part.
    const qsizetype close = text.indexOf(QLatin1Char(']'), position);
    const QStringList parts =
        text.mid(position, close < 0 ? -1 : close - position).split(QLatin1Char(','));
    // "[45.5]" gives one part and "[1,2,3]" three; both leave the location with its title alone.
    // The parts are stored as text, without a check that they are numbers, and a blank after the
    // comma stays in the second one.
    if (parts.size() == 2) {
        location.insert(QStringLiteral("lat"), parts[0]);
        location.insert(QStringLiteral("lon"), parts[1]);
    }
    return location;
}

// A coordinate as stored (text or number) in plain form, so that the text splits again at ",".
QString coordinateText(const QVariant& coordinate)
{
    // A missing coordinate is written as 0 so that the brackets still hold two parts: a title
    // "Home" without coordinates becomes "Home [0,0]".
    if (!coordinate.isValid() || coordinate.isNull())
        return QStringLiteral("0");
    if (StringExtensions::isNumber(coordinate))
        return plainNumberTextFieldTypeChange(coordinate);
    return coordinate.toString();
}

// All that one type change depends on, filled in by switchField before the first record. convert
// changes nothing here, so equal values give equal results in every record.
struct TypeChange
{
    QString oldType;
    QString newType;
    QString oldAttribute;
    QString newAttribute;
    QString datePattern;
    QString timePattern;
    QString dateTimePattern;

    QString patternFor(DateKind kind) const
    {
        switch (kind) {
        case DateKind::Date:
            return datePattern;
        case DateKind::Time:
            return timePattern;
        case DateKind::DateTime:
            return dateTimePattern;
        }
        return {};
    }

    // The rules are tried from top to bottom and the first that applies decides. Rule 9 looks at
    // the shape of the value alone, so a rule for a particular pair of types has to stand above
    // it.
    Conversion convert(const QVariant& value) const
    {
        // 1. Between date kinds: a date keeps its day, a time its time of day.
        if (oldAttribute == kDateValue && newAttribute == kDateValue) {
            // Only a change to date or time cuts something off. A change to date_time keeps the
            // stored value whole, as does a value that is not a map.
            if (!isDictionary(value) || (newType != u"date" && newType != u"time"))
                return Conversion::keep();
            QVariantMap date = value.toMap();
            const QDateTime stored = docstore::JSONDate::fromText(date.value(kDate).toString());
            // A stored date that cannot be read stays as it is and is not lost.
            if (!stored.isValid())
                return Conversion::keep();
            const QDateTime part = newType == u"date" ? DateUtilities::dateOnlyFromDate(stored)
                                                      : DateUtilities::timeOnlyFromDate(stored);
            // Only the date entry is replaced; other entries of the map are carried over.
            date.insert(kDate, docstore::JSONDate::toText(part));
            return Conversion::set(date);
        }
        // For these target types a value that is not text is kept, except for a check mark, where
        // it becomes false. The yes-words are compared with the lower-cased text, so an entry of
        // that list matches only if it is in lower case itself. Other target types fall through to
        // the rules below.
        if (oldAttribute == kTextValue) {
            // 2. A text names a file.
            if (newType == u"photo" || newType == u"file")
                return isText(value) ? Conversion::set(QVariantList{
                                           QVariantMap{{QStringLiteral("filename"), value}}})
                                     : Conversion::keep();
            // 3. "Title [lat,lon]".
            if (newType == u"location")
                return isText(value) ? Conversion::set(locationFromText(value.toString()))
                                     : Conversion::keep();
            // 4. A text is a contact's name.
            if (newType == u"contact")
                return isText(value)
                           ? Conversion::set(QVariantMap{{QStringLiteral("name"), value}})
                           : Conversion::keep();
            // 5. Yes-words are checked.
            if (newType == u"check_mark")
                return Conversion::set(
                    isText(value) &&
                    QVConstants::validCheckMarkYesValues().contains(value.toString().toLower()));
        }
        // 6. A contact becomes its name.
        if (oldType == u"contact") {
            if (!isDictionary(value))
                return Conversion::keep();
            // A contact without a name leaves no value behind, rather than an empty text.
            const QVariant name = value.toMap().value(QStringLiteral("name"));
            return name.isValid() && !name.isNull() ? Conversion::set(name.toString())
                                                    : Conversion::remove();
        }
        // 7. A location becomes "Title [lat,lon]", which rule 3 reads back.
        if (oldType == u"location") {
            if (!isDictionary(value))
                return Conversion::keep();
            const QVariantMap location = value.toMap();
            // The arg overload with several texts fills all places in one pass, so a title that
            // contains "%2" itself stays intact. Chained calls would substitute inside it.
            return Conversion::set(
                QStringLiteral("%1 [%2,%3]")
                    .arg(location.value(QStringLiteral("title")).toString(),
                         coordinateText(location.value(QStringLiteral("lat"))),
                         coordinateText(location.value(QStringLiteral("lon")))));
        }
        // 8. A photo or a file becomes the first one's name.
        if ((oldType == u"photo" || oldType == u"file") && newType == u"text") {
            // Only the first entry's name survives: a list of three photos becomes one file name.
            // An empty list, or a first entry that is not a map, is kept unchanged.
            const QVariantList entries = isArray(value) ? value.toList() : QVariantList();
            if (!entries.isEmpty() && isDictionary(entries.first()))
                return Conversion::set(
                    entries.first().toMap().value(QStringLiteral("filename")).toString());
            return Conversion::keep();
        }
        // A date becomes its text in the import pattern that text -> date reads.
        if (const auto kind = dateKindOf(oldType); kind && newType == u"text") {
            if (!isDictionary(value))
                return Conversion::keep();
            // The stored text is always ISO 8601; the import pattern shapes only the result. An
            // unreadable stored date ends as an empty text here and so as a removal.
            const QString text = textFromDate(
                docstore::JSONDate::fromText(value.toMap().value(kDate).toString()), *kind,
                patternFor(*kind));
            return text.isEmpty() ? Conversion::remove() : Conversion::set(text);
        }
        // 9. Everything else.
        if (isText(value)) {
            const QString text = value.toString();
            if (newAttribute == kNumberValue || newAttribute == kBooleanValue) {
                // A text "45.5" becomes a number, and one that does not parse is removed. A
                // boolean attribute receives the parsed number too, not a bool.
                const auto number =
                    NumberFormatting::numberWithString4(text, QVNumberFormatterDecimalStyle);
                return number ? Conversion::set(*number) : Conversion::remove();
            }
            if (const auto kind = dateKindOf(newType)) {
                // The text is read with the import pattern of the new kind and stored again as ISO
                // 8601, so later changes of the pattern do not affect it.
                const QString stored =
                    docstore::JSONDate::toText(dateFromText(text, *kind, patternFor(*kind)));
                return stored.isEmpty() ? Conversion::remove()
                                        : Conversion::set(QVariantMap{{kDate, stored}});
            }
            // Reached when the old type does not store text but the value is one, since rule 3 has
            // handled the text types. The whole text becomes the title and brackets are not split.
            if (newType == u"location")
                return Conversion::set(QVariantMap{{QStringLiteral("title"), text}});
            return Conversion::keep();
        }
        // A number changes only when the new type stores text; for every other target that gets
        // this far it is kept.
        if (StringExtensions::isNumber(value))
            return newAttribute == kTextValue ? Conversion::set(plainNumberTextFieldTypeChange(value))
                                              : Conversion::keep();
        // A map already has the shape of a date value, so it stays for a date kind and is dropped
        // for anything else.
        if (isDictionary(value))
            return dateKindOf(newType) ? Conversion::keep() : Conversion::remove();
        // What is left, such as a list, has no counterpart under the new type.
        return Conversion::remove();
    }
};

// A date pattern from this list already includes the time. switchField uses it alone as the
// date-time pattern, because joining the time pattern to it would ask for the time twice.
const QStringList kCompleteDateTimePatterns{QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"),
                                            QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
                                            QStringLiteral("yyyy-MM-dd HH:mm:ss Z")};

} // namespace

// Returns true without work when there is no field or its type has not changed. Otherwise true
// means that the values fit the new type or that the transaction went through; on false the stored
// values are as before and `error` tells why. The field keeps its new type either way.
bool QVForm::switchField(const std::shared_ptr<QVField>& field, const QString& fromType,
                         QObject* databaseDocument,
                         const std::shared_ptr<QVUserDefaults>& documentDefaults, QVError* error)
{
    if (!field || field->fieldType() == fromType)
        return true;
    TypeChange change;
    change.oldType = fromType;
    change.newType = field->fieldType();

    // The defaults passed in win over the form's own. Their patterns are first copied to the form
    // and then read back from it below, so the form and this change agree; without defaults the
    // form's present patterns apply.
    if (const auto defaults = documentDefaults ? documentDefaults : this->documentDefaults()) {
        const QString datePattern =
            defaults->objectForKey(QStringLiteral("import_date_format")).toString();
        const QString timePattern =
            defaults->objectForKey(QStringLiteral("import_time_format")).toString();
        setImportDatePattern(datePattern);
        setImportTimePattern(timePattern);
        // "yyyy-MM-dd" and "HH:mm" are joined to "yyyy-MM-dd HH:mm". If both are empty, a single
        // blank remains.
        setValue(QStringLiteral("importDateTimePattern"),
                 kCompleteDateTimePatterns.contains(datePattern)
                     ? datePattern
                     : QStringLiteral("%1 %2").arg(datePattern, timePattern));
    }
    change.datePattern = importDatePattern();
    change.timePattern = importTimePattern();
    change.dateTimePattern = importDateTimePattern();
    // Without patterns the separating blank alone is left: read and write ISO 8601 then.
    if (change.dateTimePattern.trimmed().isEmpty())
        change.dateTimePattern.clear();

    // fieldsGroupedBySectionForList leaves out the fields below a collapsed heading, so a field
    // that becomes a heading starts open.
    if (change.newType == u"section")
        field->setIsCollapsed(false);

    // The old attribute has to come from the map of types, since the field itself can answer only
    // for its new type.
    change.oldAttribute = QVField::attributeNameFieldTypeMap().value(fromType);
    change.newAttribute = field->attributeNameForType();
    // This way out reads no records and posts no notification, but the patterns set above stay on
    // the form.
    if (FieldType::typeChangeKeepsValues(fromType, change.newType, change.newAttribute))
        return true;

    // Collects the error of whichever step fails, the listing or the transaction; it reaches the
    // caller only at the end.
    QVError failure;
    bool ok = false;
    // A sub-field's values live in the sub-records of its table field, not in the records.
    const auto table = field->tableField();
    std::unique_ptr<docstore::Query> query = table ? table->recordsQuery() : recordsQuery();
    std::optional<QList<docstore::QueryRow>> rows;
    if (query && table) {
        // The sub-records are keyed by the table's ID first. The empty map serves as the upper
        // bound for the second part of the key, so the range covers this table's rows and leaves
        // out those of other tables.
        query->setStartKey(QVariantList{table->documentID()});
        query->setEndKey(QVariantList{table->documentID(), QVariantMap()});
    }
    if (query) {
        // The loop opens the document of each row, so the documents are fetched along with the
        // rows.
        query->setMapOnly(true);
        query->setPrefetch(true);
        rows = query->run(&failure);
    } else {
        QVError::set(&failure, QStringLiteral("QVForm"), 500,
                     QStringLiteral("The records of the form cannot be listed"));
    }
    // The pick list is detached before the result of the listing is looked at, so this happens
    // even when no value gets converted.
    field->setToOne(QStringLiteral("pickList"), nullptr);
    const auto db = database();
    if (rows && db) {
        const QString key = field->documentID();
        // A write that fails makes the block return false, which undoes the records converted
        // before it.
        ok = db->inTransaction(
            [&] {
                for (const auto& row : *rows) {
                    const auto document = row.document();
                    if (!document || !document->exists())
                        continue;
                    QVariantMap properties = document->properties();
                    QVariantMap values = properties.value(kValuesFieldTypeChange).toMap();
                    if (values.isEmpty())
                        continue;
                    field->setDefaultValue(QString());
                    const auto found = values.constFind(key);
                    // A record that has no value for this field is left unwritten.
                    if (found == values.constEnd())
                        continue;
                    const Conversion conversion = change.convert(found.value());
                    // An unchanged value needs no new revision.
                    if (conversion.action == Conversion::Keep)
                        continue;
                    if (conversion.action == Conversion::Remove)
                        values.remove(key);
                    else
                        values.insert(key, conversion.value);
                    // `values` is a copy taken out of the properties, so it must be put back
                    // before the write.
                    properties.insert(kValuesFieldTypeChange, values);
                    if (!document->putProperties(properties, &failure))
                        return false;
                }
                return true;
            },
            &failure);
    }

    // Open windows reload the field whatever came of it: its type has changed in any case.
    QPointer<QObject> document = databaseDocument;
    // The block runs later, when the document may be gone and the QPointer null. The flag tells
    // that case, where nothing is posted, from a call without a document, where the notification
    // goes out with a null sender.
    const bool hadDocument = databaseDocument != nullptr;
    qv::DispatchQueue::main().async([document, hadDocument] {
        if (hadDocument && !document)
            return;
        qv::NotificationCenter::defaultCenter().post(QVFieldUpdatedNotification,
                                                     document.data());
    });
    // QVError::set supplies the false result as it hands the collected failure to the caller.
    return ok || QVError::set(error, failure);
}

// --- Names and sections of the field list ---

QString QVForm::uniqueNameForFieldName(const QString& name)
{
    // Names are compared exactly, so "Phone" and "phone" count as different.
    QSet<QString> taken;
    for (const auto& field : fields())
        taken.insert(field->name());
    if (!taken.contains(name))
        return name;
    QStringList words = name.split(QLatin1Char(' '));
    // A trailing number is replaced, not extended: if "Phone 2" is taken, the stem is "Phone" and
    // the candidates are "Phone 1", "Phone 2", "Phone 3" and so on. A name of one word keeps it
    // even if it is a number, so "2" leads to "2 1".
    if (words.size() > 1 && Utilities::stringIsNumber(words.last()))
        words.removeLast();
    const QString stem = words.join(QLatin1Char(' '));
    // Ends because the taken names are finite: with n of them, one of the first n + 1 candidates
    // is free.
    for (qint64 counter = 1;; ++counter) {
        const QString candidate = stem + QLatin1Char(' ') + QString::number(counter);
        if (!taken.contains(candidate))
            return candidate;
    }
}

QStringList QVForm::sectionTitlesForList(const QString& listKey)
{
    const FieldList list = fieldsForList(listKey, false, true);
    QStringList titles;
    // Fields ahead of the first heading belong to no section, and the empty title stands for them.
    // An empty list gives no titles at all.
    if (!list.isEmpty() && !list.first()->isSectionHeading())
        titles.append(QString(""));
    for (const auto& field : list)
        if (field->isSectionHeading())
            titles.append(field->name());
    return titles;
}

// A heading opens a group and is its first member. For A, heading S, B, collapsed heading T, C the
// groups are {A}, {S, B} and {T}: the collapsed section keeps its heading and loses its fields.
QList<QVForm::FieldList> QVForm::fieldsGroupedBySectionForList(const QString& listKey)
{
    const FieldList list = fieldsForList(listKey, false, true);
    QList<FieldList> groups;
    FieldList group;
    bool collapsed = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto& field = list[i];
        // Tested before the heading check, so a hidden heading opens no group and does not change
        // the collapsed state; the fields after it continue the section before.
        if (field->hideField())
            continue;
        if (field->isSectionHeading()) {
            // A heading at the very start has no group ahead of it to close.
            if (i > 0) {
                groups.append(group);
                group.clear();
            }
            collapsed = field->isCollapsed();
        } else if (collapsed) {
            continue;
        }
        group.append(field);
    }
    // The last group has no heading after it to close it. It is added even when empty, so callers
    // get at least one group.
    groups.append(group);

    // The form also keeps the groups as a property, each one as a ModelList inside a QVariant.
    // That copy is as recent as the last call of this method.
    QVariantList kept;
    for (const FieldList& fieldGroup : groups) {
        docstore::ModelList models;
        for (const auto& field : fieldGroup)
            models.append(field);
        kept.append(QVariant::fromValue(models));
    }
    setFieldsGroupedBySection(kept);
    return groups;
}
