/*
 * Answers how the previous version's field types are named, which options they take, and which
 * property, column, sort prefix and comparisons belong to them. Keys, names, value properties,
 * comparisons and the foreign template map come from qv::fieldtypes, asked for the previous
 * catalogue; options, columns and sort prefixes are spelled out here. The table functions fill a
 * local static on first call and return a reference to it. The functions that answer for a single
 * type also weigh a calculation's result type, which the tables cannot do.
 */
#include "utilities/Field.h"

#include "utilities/FieldTypeTables.h"

#include <initializer_list>
#include <utility>

namespace {

// Passed with each call into the shared tables, so that script, signature and table fields stay
// out of what they return.
constexpr auto kPreviousVersion = qv::fieldtypes::Catalogue::PreviousVersion;

} // namespace

const QStringList& Field::orderedFieldTypeKeys()
{
    // The shared function builds a new list on each call; the static keeps one copy alive, so the
    // returned reference stays valid.
    static const QStringList keys = qv::fieldtypes::orderedKeys(kPreviousVersion);
    return keys;
}

const QMap<QString, QString>& Field::fieldTypeNames()
{
    // Translated once: a change of language while running is not picked up.
    static const QMap<QString, QString> names = qv::fieldtypes::translatedNames(kPreviousVersion);
    return names;
}

namespace {

QStringList legacyFieldSplitWords(const char* words)
{
    // Skipping empty parts lets a list begin with a space, as the common options do, without
    // yielding an empty key.
    return QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts);
}

QMap<QString, QString> legacyFieldPairs(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    // The map sorts by key, so the order of the pairs is lost, and a key given twice would keep
    // its last value.
    QMap<QString, QString> map;
    for (const auto& [key, value] : pairs)
        map.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return map;
}

} // namespace

const QMap<QString, QStringList>& Field::fieldTypeOptionsMap()
{
    // The lambda runs once, while the static is initialised, so the map can be filled step by step
    // and still be const.
    static const QMap<QString, QStringList> options = [] {
        // Added after each type's own options: "section" ends up with label_colour, should_email,
        // should_export, should_print, in that order.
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
    // Has calc under numberValue whatever its formula returns; attributeNameForType is the one
    // that looks at the result type.
    static const QMap<QString, QString> map = qv::fieldtypes::valueAttributes(kPreviousVersion);
    return map;
}

const QMap<QString, QString>& Field::columnNameFieldTypeMap()
{
    // Here calc means number_value only, and a type with no entry, such as photo or audio, gives
    // an empty string on lookup. columnNameForType differs on both points: it follows the
    // formula's result type and falls back to text_value.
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
    // The values are prefixes, not whole column names. Dates and times share the numeric prefix
    // with numbers, check marks and ratings.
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

const QMap<QString, QVariantList>& Field::attributeNameOperatorsMap()
{
    static const QMap<QString, QVariantList> map = [] {
        QMap<QString, QVariantList> result;
        const auto codes = qv::fieldtypes::comparisonCodes(kPreviousVersion);
        for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
            // The subscript creates an empty list in the map, and the reference then fills it in
            // place. Codes keep their order, so position i here belongs to position i in
            // attributeNameOperatorNamesMap.
            QVariantList& list = result[it.key()];
            for (int code : it.value())
                list.append(QVariant::fromValue<qlonglong>(code));
        }
        return result;
    }();
    return map;
}

const QMap<QString, QStringList>& Field::attributeNameOperatorNamesMap()
{
    // Made by the same walk over the comparison groups as the codes, which keeps the two parallel.
    // The texts stay in the language in force at the first call.
    static const QMap<QString, QStringList> map =
        qv::fieldtypes::translatedComparisonNames(kPreviousVersion);
    return map;
}

const QMap<QString, QString>& Field::bentoFieldTypeMap()
{
    static const QMap<QString, QString> map = qv::fieldtypes::bentoFieldTypes(kPreviousVersion);
    return map;
}

QString Field::attributeNameForType(const QString& type, int formulaReturnType)
{
    return qv::fieldtypes::valueAttributeForType(kPreviousVersion, type, formulaReturnType);
}

QString Field::columnNameForType(const QString& type, int formulaReturnType)
{
    static const QStringList textTypes = legacyFieldSplitWords(
        "text contact phone web_site note file photo email");
    static const QStringList dateTypes = legacyFieldSplitWords("date time date_time");
    // The test is exact and case-sensitive, so "Text" is not found here and ends at the fallback
    // on the last line.
    if (textTypes.contains(type))
        return QStringLiteral("text_value");
    if (dateTypes.contains(type))
        return QStringLiteral("date_value");
    // A calculation is stored by what its formula yields: 2 gives date_value, 1 gives text_value,
    // and all else, including the default 0, gives number_value.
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
    // For these two the type key is itself the column name.
    if (type == u"date_created" || type == u"date_modified")
        return type;
    // Reached by audio, draw, form, from_form and section, and by unknown or empty keys, so the
    // result is never empty.
    return QStringLiteral("text_value");
}

QString Field::sortColumnNameForType(const QString& type, int formulaReturnType)
{
    // Decided before the map is asked, because the map knows calc only as numeric. A date result
    // (2) also takes the numeric prefix, in line with the date types.
    if (type == u"calc")
        return formulaReturnType == 1 ? QStringLiteral("sort_text_") : QStringLiteral("sort_number_");
    // A type without a sort column, such as photo or section, gives an empty string.
    return sortColumnNameTypeMap().value(type);
}
