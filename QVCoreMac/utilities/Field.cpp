#include "utilities/Field.h"

#include "foundation/Localization.h"

#include <QtCore/QCoreApplication>

#include <array>
#include <initializer_list>
#include <vector>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, const char*>, 23> kLegacyFieldTypes = {{
    {"text", QT_TRANSLATE_NOOP("Quorvel", "Text")},
    {"number", QT_TRANSLATE_NOOP("Quorvel", "Number")},
    {"date", QT_TRANSLATE_NOOP("Quorvel", "Date")},
    {"time", QT_TRANSLATE_NOOP("Quorvel", "Time")},
    {"date_time", QT_TRANSLATE_NOOP("Quorvel", "Date & Time")},
    {"audio", QT_TRANSLATE_NOOP("Quorvel", "Audio Recording")},
    {"calc", QT_TRANSLATE_NOOP("Quorvel", "Calculation")},
    {"check_mark", QT_TRANSLATE_NOOP("Quorvel", "Check Mark")},
    {"contact", QT_TRANSLATE_NOOP("Quorvel", "Contact")},
    {"draw", QT_TRANSLATE_NOOP("Quorvel", "Drawing")},
    {"email", QT_TRANSLATE_NOOP("Quorvel", "Email")},
    {"file", QT_TRANSLATE_NOOP("Quorvel", "File Attachment")},
    {"form", QT_TRANSLATE_NOOP("Quorvel", "Link to Form")},
    {"from_form", QT_TRANSLATE_NOOP("Quorvel", "Link from Form")},
    {"location", QT_TRANSLATE_NOOP("Quorvel", "Location")},
    {"note", QT_TRANSLATE_NOOP("Quorvel", "Note")},
    {"phone", QT_TRANSLATE_NOOP("Quorvel", "Phone Number")},
    {"photo", QT_TRANSLATE_NOOP("Quorvel", "Photo")},
    {"rating", QT_TRANSLATE_NOOP("Quorvel", "Rating")},
    {"section", QT_TRANSLATE_NOOP("Quorvel", "Section Heading")},
    {"web_site", QT_TRANSLATE_NOOP("Quorvel", "Web Site")},
    {"date_created", QT_TRANSLATE_NOOP("Quorvel", "Date Created")},
    {"date_modified", QT_TRANSLATE_NOOP("Quorvel", "Date Modified")},
}};

} // namespace

const QStringList& Field::orderedFieldTypeKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const auto& entry : kLegacyFieldTypes)
            list.append(QString::fromLatin1(entry.first));
        return list;
    }();
    return keys;
}

const QMap<QString, QString>& Field::fieldTypeNames()
{
    // Translated once: a change of language while running is not picked up.
    static const QMap<QString, QString> names = [] {
        QMap<QString, QString> map;
        for (const auto& [key, name] : kLegacyFieldTypes)
            map.insert(QString::fromLatin1(key), qv::localized(name));
        return map;
    }();
    return names;
}

namespace {

QStringList legacyFieldSplitWords(const char* words)
{
    return QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts);
}

QMap<QString, QString> legacyFieldPairs(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QMap<QString, QString> map;
    for (const auto& [key, value] : pairs)
        map.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return map;
}

} // namespace

const QMap<QString, QStringList>& Field::fieldTypeOptionsMap()
{
    static const QMap<QString, QStringList> options = [] {
        const char* const common = " should_email should_export should_print";
        const std::initializer_list<std::pair<const char*, const char*>> table = {
            {"text", "mask encrypt default picklist autocaps autocorrect keyboard_type "
                     "keyboard_type_picker field_label_on_list label_colour"},
            {"number", "mask encrypt autoincrement incrementamount default formatter currency "
                       "decimal_places calc_type calc_type_picker picklist field_label_on_list "
                       "label_colour"},
            {"rating", "maximumvalue label_colour calc_type calc_type_picker"},
            {"contact", "mask encrypt icon_size field_label_on_list label_colour"},
            {"note", "mask encrypt default autocaps autocorrect field_label_on_list "
                     "number_of_lines label_colour"},
            {"email", "mask encrypt default field_label_on_list label_colour"},
            {"phone", "mask encrypt default field_label_on_list label_colour"},
            {"location", "mask encrypt default field_label_on_list label_colour"},
            {"web_site", "mask encrypt default field_label_on_list label_colour"},
            {"check_mark", "default label_colour calc_type calc_type_picker field_label_on_list"},
            {"date", "default_date field_label_on_list label_colour"},
            {"time", "default_time field_label_on_list label_colour"},
            {"date_time", "default_datetime field_label_on_list label_colour"},
            {"calc", "formula formula_return_type formatter currency decimal_places calc_type "
                     "calc_type_picker field_label_on_list label_colour"},
            {"photo", "icon_size photo_width photo_width_picker preview_mode preview_mode_picker "
                      "label_colour"},
            {"section", "label_colour"},
            {"audio", "label_colour"},
            {"draw", "label_colour"},
            {"form", "label_colour"},
            {"from_form", "label_colour"},
            {"file", "label_colour multi_enabled"},
            {"date_created", "field_label_on_list label_colour"},
            {"date_modified", "field_label_on_list label_colour"},
        };
        QMap<QString, QStringList> map;
        for (const auto& [type, list] : table)
            map.insert(QString::fromLatin1(type),
                       legacyFieldSplitWords(list) + legacyFieldSplitWords(common));
        return map;
    }();
    return options;
}

const QMap<QString, QString>& Field::attributeNameFieldTypeMap()
{
    static const QMap<QString, QString> map = legacyFieldPairs({
        {"text", "textValue"},         {"number", "numberValue"},   {"date", "dateValue"},
        {"time", "dateValue"},         {"date_time", "dateValue"},  {"contact", "numberValue"},
        {"calc", "numberValue"},       {"phone", "textValue"},      {"web_site", "textValue"},
        {"note", "textValue"},         {"check_mark", "booleanValue"},
        {"rating", "numberValue"},     {"location", "locationValue"},
        {"email", "textValue"},        {"file", "textValue"},       {"photo", "textValue"},
        {"audio", "textValue"},
    });
    return map;
}

const QMap<QString, QString>& Field::columnNameFieldTypeMap()
{
    static const QMap<QString, QString> map = legacyFieldPairs({
        {"text", "text_value"},        {"number", "number_value"},  {"date", "date_value"},
        {"time", "date_value"},        {"date_time", "date_value"}, {"contact", "text_value"},
        {"calc", "number_value"},      {"phone", "text_value"},     {"web_site", "text_value"},
        {"note", "text_value"},        {"check_mark", "boolean_value"},
        {"rating", "number_value"},    {"location", "location_value"},
        {"email", "text_value"},       {"file", "text_value"},
    });
    return map;
}

const QMap<QString, QString>& Field::sortColumnNameTypeMap()
{
    static const QMap<QString, QString> map = legacyFieldPairs({
        {"text", "sort_text_"},        {"number", "sort_number_"},  {"date", "sort_number_"},
        {"time", "sort_number_"},      {"date_time", "sort_number_"},
        {"contact", "sort_text_"},     {"calc", "sort_number_"},    {"phone", "sort_text_"},
        {"web_site", "sort_text_"},    {"note", "sort_text_"},      {"check_mark", "sort_number_"},
        {"rating", "sort_number_"},    {"location", "sort_text_"},  {"email", "sort_text_"},
        {"file", "sort_text_"},
    });
    return map;
}

namespace {

struct LegacyOperatorList
{
    std::vector<const char*> attributes;
    std::vector<int> codes;
    std::vector<const char*> names;
};

const std::vector<LegacyOperatorList>& legacyOperatorLists()
{
    static const std::vector<LegacyOperatorList> lists = {
        {{"dateValue", "dateCreated", "dateModified"},
         {4, 5, 0, 1, 2, 3, 6, 10, 7, 100},
         {QT_TRANSLATE_NOOP("Quorvel", "is exactly"), QT_TRANSLATE_NOOP("Quorvel", "is not"),
          QT_TRANSLATE_NOOP("Quorvel", "is before"), QT_TRANSLATE_NOOP("Quorvel", "is on or before"),
          QT_TRANSLATE_NOOP("Quorvel", "is after"), QT_TRANSLATE_NOOP("Quorvel", "is on or after"),
          QT_TRANSLATE_NOOP("Quorvel", "is today"), QT_TRANSLATE_NOOP("Quorvel", "is empty"),
          QT_TRANSLATE_NOOP("Quorvel", "is not empty"),
          QT_TRANSLATE_NOOP("Quorvel", "is in the period")}},
        {{"numberValue"},
         {4, 5, 0, 1, 2, 3, 10, 7},
         {QT_TRANSLATE_NOOP("Quorvel", "is"), QT_TRANSLATE_NOOP("Quorvel", "is not"),
          QT_TRANSLATE_NOOP("Quorvel", "is less than"),
          QT_TRANSLATE_NOOP("Quorvel", "is less than or equal to"),
          QT_TRANSLATE_NOOP("Quorvel", "is greater than"),
          QT_TRANSLATE_NOOP("Quorvel", "is greater than or equal to"),
          QT_TRANSLATE_NOOP("Quorvel", "is empty"), QT_TRANSLATE_NOOP("Quorvel", "is not empty")}},
        {{"textValue"},
         {99, 5, 0, 1, 2, 3, 10, 7},
         {QT_TRANSLATE_NOOP("Quorvel", "contains"), QT_TRANSLATE_NOOP("Quorvel", "does not contain"),
          QT_TRANSLATE_NOOP("Quorvel", "is less than"),
          QT_TRANSLATE_NOOP("Quorvel", "is less than or equal to"),
          QT_TRANSLATE_NOOP("Quorvel", "is greater than"),
          QT_TRANSLATE_NOOP("Quorvel", "is greater than or equal to"),
          QT_TRANSLATE_NOOP("Quorvel", "is empty"), QT_TRANSLATE_NOOP("Quorvel", "is not empty")}},
        {{"booleanValue"}, {4}, {QT_TRANSLATE_NOOP("Quorvel", "is")}},
    };
    return lists;
}

} // namespace

const QMap<QString, QVariantList>& Field::attributeNameOperatorsMap()
{
    static const QMap<QString, QVariantList> map = [] {
        QMap<QString, QVariantList> result;
        for (const LegacyOperatorList& list : legacyOperatorLists()) {
            QVariantList codes;
            for (int code : list.codes)
                codes.append(QVariant::fromValue<qlonglong>(code));
            for (const char* attribute : list.attributes)
                result.insert(QString::fromLatin1(attribute), codes);
        }
        return result;
    }();
    return map;
}

const QMap<QString, QStringList>& Field::attributeNameOperatorNamesMap()
{
    static const QMap<QString, QStringList> map = [] {
        QMap<QString, QStringList> result;
        for (const LegacyOperatorList& list : legacyOperatorLists()) {
            QStringList names;
            for (const char* name : list.names)
                names.append(qv::localized(name));
            for (const char* attribute : list.attributes)
                result.insert(QString::fromLatin1(attribute), names);
        }
        return result;
    }();
    return map;
}

const QMap<QString, QString>& Field::bentoFieldTypeMap()
{
    static const QMap<QString, QString> map = [] {
        const QString prefix = QStringLiteral("com.filemaker.bento.field.");
        const QMap<QString, QString> suffixes = legacyFieldPairs({
            {"core.text", "text"},
            {"core.choice", "text"},
            {"core.number", "number"},
            {"core.currency", "number"},
            {"core.duration", "number"},
            {"core.counter", "number"},
            {"core.rating", "rating"},
            {"core.date", "date"},
            {"core.time", "time"},
            {"core.media", "photo"},
            {"core.checkbox", "check_mark"},
            {"core.calculation", "calc"},
            {"core.location", "location"},
            {"private.locationstamp.locationCreated", "location"},
            {"private.locationstamp.locationModified", "location"},
            {"group.phone", "phone"},
            {"list.phone", "phone"},
            {"addressbook.list.phone", "phone"},
            {"addressbook.group.phone", "phone"},
            {"group.email", "email"},
            {"list.email", "email"},
            {"addressbook.list.email", "email"},
            {"addressbook.group.email", "email"},
            {"group.url", "web_site"},
            {"list.url", "web_site"},
            {"addressbook.list.url", "web_site"},
            {"table.relatedrecords", "form"},
            {"table.files", "file"},
            {"private.timestamp.dateCreated", "date_created"},
            {"private.timestamp.dateModified", "date_modified"},
            {"group.address", "address"},
            {"list.address", "address"},
            {"addressbook.list.address", "address"},
            {"addressbook.group.address", "address"},
        });
        QMap<QString, QString> result;
        for (auto it = suffixes.cbegin(); it != suffixes.cend(); ++it)
            result.insert(prefix + it.key(), it.value());
        return result;
    }();
    return map;
}

QString Field::attributeNameForType(const QString& type, int formulaReturnType)
{
    if (type == u"calc") {
        if (formulaReturnType == 2)
            return QStringLiteral("dateValue");
        return formulaReturnType == 1 ? QStringLiteral("textValue") : QStringLiteral("numberValue");
    }
    return attributeNameFieldTypeMap().value(type);
}

QString Field::columnNameForType(const QString& type, int formulaReturnType)
{
    static const QStringList textTypes = legacyFieldSplitWords(
        "text contact phone web_site note file photo email");
    static const QStringList dateTypes = legacyFieldSplitWords("date time date_time");
    if (textTypes.contains(type))
        return QStringLiteral("text_value");
    if (dateTypes.contains(type))
        return QStringLiteral("date_value");
    if (type == u"calc") {
        if (formulaReturnType == 2)
            return QStringLiteral("date_value");
        return formulaReturnType == 1 ? QStringLiteral("text_value")
                                      : QStringLiteral("number_value");
    }
    if (type == u"number" || type == u"rating")
        return QStringLiteral("number_value");
    if (type == u"check_mark")
        return QStringLiteral("boolean_value");
    if (type == u"location")
        return QStringLiteral("location_value");
    if (type == u"date_created" || type == u"date_modified")
        return type;
    return QStringLiteral("text_value");
}

QString Field::sortColumnNameForType(const QString& type, int formulaReturnType)
{
    if (type == u"calc")
        return formulaReturnType == 1 ? QStringLiteral("sort_text_") : QStringLiteral("sort_number_");
    return sortColumnNameTypeMap().value(type);
}
