/*
 * Supplies the lookup tables that link field types to the attribute holding their value, the
 * comparisons offered for them, their editing options, and the names used by layout objects and
 * Bento. Four tables are drawn from qv::fieldtypes with the Current catalogue, and the rest are
 * written out here. The static accessors hand out references to shared constant tables, so callers
 * look things up without copying. The two member functions at the end answer for one field,
 * starting from its own type and, for the value attribute, its formula's result type.
 */
#include "model/QVField.h"

#include "utilities/FieldTypeTables.h"

// Every table is built once, on first use (function-local statics are initialised under the
// compiler's once-only guard), and only read afterwards, so any thread may use them.

namespace {

// The list is taken by value, so the caller's own list stays as it was. Five entries are appended
// in a fixed order without a check for duplicates, so a caller must not pass one of them itself.
// For example, the three contact options "mask", "icon_size" and "field_label_on_list" come back
// as eight, ending in "should_print".
QStringList withCommonTail(QStringList options)
{
    options << QStringLiteral("label_colour") << QStringLiteral("value_colour")
            << QStringLiteral("should_email") << QStringLiteral("should_export")
            << QStringLiteral("should_print");
    return options;
}

} // namespace

// Keys are field types and values are attribute names, as isNumericFieldType() relies on when it
// compares the result with "numberValue". A type without an entry gives an empty string through
// value().
const QMap<QString, QString>& QVField::attributeNameFieldTypeMap()
{
    static const QMap<QString, QString> map =
        qv::fieldtypes::valueAttributes(qv::fieldtypes::Catalogue::Current);
    return map;
}

// Runs the other way from attributeNameFieldTypeMap(): an attribute name leads to the types that
// share it. Types outside these four groups, such as "date" or "photo", appear nowhere here, so
// code that looks for them must expect an empty list.
const QMap<QString, QStringList>& QVField::compatibleFieldTypesMap()
{
    // A contact field's value is a number (the contact's identifier), but it converts to and
    // from text.
    static const QMap<QString, QStringList> map = {
        {QStringLiteral("textValue"), {"text", "phone", "contact", "web_site", "email", "note"}},
        {QStringLiteral("numberValue"), {"number", "rating", "calc", "script"}},
        {QStringLiteral("booleanValue"), {"check_mark"}},
        {QStringLiteral("locationValue"), {"location"}},
    };
    return map;
}

// The comparison codes and the translated names in attributeNameOperatorNamesMap() are built from
// the same catalogue, so a change of catalogue has to be made in both functions.
const QMap<QString, QList<int>>& QVField::attributeNameOperatorsMap()
{
    static const QMap<QString, QList<int>> map =
        qv::fieldtypes::comparisonCodes(qv::fieldtypes::Catalogue::Current);
    return map;
}

const QMap<QString, QStringList>& QVField::attributeNameOperatorNamesMap()
{
    // Translated when the table is built; a later change of language is not picked up.
    static const QMap<QString, QStringList> map =
        qv::fieldtypes::translatedComparisonNames(qv::fieldtypes::Catalogue::Current);
    return map;
}

const QMap<QString, QStringList>& QVField::fieldTypeOptionsMap()
{
    // The lambda runs once, while the static is initialised, which lets the table be assembled
    // with loops and shared lists and still end up const.
    static const QMap<QString, QStringList> map = [] {
        QMap<QString, QStringList> m;
        // Differs from the tail added by withCommonTail() in leaving out "value_colour", which is
        // why the types using it do not go through that function.
        const QStringList tailOnly = {"label_colour", "should_email", "should_export",
                                      "should_print"};
        m.insert(QStringLiteral("text"),
                 withCommonTail({"mask", "default", "picklist", "autocaps", "autocorrect",
                                 "use_autocomplete", "keyboard_type", "keyboard_type_picker",
                                 "field_label_on_list"}));
        m.insert(QStringLiteral("number"),
                 withCommonTail({"mask", "autoincrement", "incrementamount", "default", "formatter",
                                 "currency", "decimal_places", "calc_type", "calc_type_picker",
                                 "picklist", "field_label_on_list"}));
        m.insert(QStringLiteral("note"),
                 withCommonTail({"mask", "default", "plain_text_note", "autocaps", "autocorrect",
                                 "field_label_on_list", "number_of_lines"}));
        for (const char* type : {"email", "phone", "location", "web_site"})
            m.insert(QString::fromLatin1(type),
                     withCommonTail({"mask", "default", "field_label_on_list"}));
        m.insert(QStringLiteral("contact"),
                 withCommonTail({"mask", "icon_size", "field_label_on_list"}));
        // Written out in full because a rating has no "value_colour"; the check mark, photo and
        // file entries do the same.
        m.insert(QStringLiteral("rating"),
                 {"maximumvalue", "label_colour", "calc_type", "calc_type_picker", "should_email",
                  "should_export", "should_print"});
        m.insert(QStringLiteral("check_mark"),
                 {"default", "label_colour", "calc_type", "calc_type_picker", "field_label_on_list",
                  "should_email", "should_export", "should_print"});
        m.insert(QStringLiteral("date"),
                 withCommonTail({"default_date", "date_format", "field_label_on_list"}));
        m.insert(QStringLiteral("time"),
                 withCommonTail({"default_time", "time_format", "field_label_on_list"}));
        m.insert(QStringLiteral("date_time"),
                 withCommonTail(
                     {"default_datetime", "date_format", "time_format", "field_label_on_list"}));
        const QStringList computed = {
            "formula_return_type", "formatter",        "currency",
            "decimal_places",      "date_format",      "time_format",
            "calc_type",           "calc_type_picker", "field_label_on_list"};
        // The type's own option goes first, then the nine shared ones, then the tail of five, so
        // "calc" has 15 options. "script" has 16, because "hide_field" is added after the tail.
        m.insert(QStringLiteral("calc"), withCommonTail(QStringList{"formula"} + computed));
        m.insert(QStringLiteral("script"), withCommonTail(QStringList{"script"} + computed)
                                               << QStringLiteral("hide_field"));
        m.insert(QStringLiteral("photo"),
                 {"icon_size", "photo_width", "photo_width_picker", "label_colour", "should_email",
                  "should_export", "should_print"});
        for (const char* type : {"section", "audio", "draw", "signature", "form", "from_form"})
            m.insert(QString::fromLatin1(type), tailOnly);
        m.insert(QStringLiteral("file"), {"label_colour", "multi_enabled", "should_email",
                                          "should_export", "should_print"});
        for (const char* type : {"date_created", "date_modified"})
            m.insert(QString::fromLatin1(type),
                     withCommonTail({"field_label_on_list", "date_format", "time_format"}));
        return m;
    }();
    return map;
}

// Maps the type name of a layout object to a field type. DateFieldLayoutItem leads to "date_time",
// not "date", and "table" is a result that has no entry in fieldTypeOptionsMap().
const QMap<QString, QString>& QVField::layoutObjectTypeFieldTypeMap()
{
    static const QMap<QString, QString> map = {
        {QStringLiteral("TextFieldLayoutItem"), QStringLiteral("text")},
        {QStringLiteral("NumberFieldLayoutItem"), QStringLiteral("number")},
        {QStringLiteral("DateFieldLayoutItem"), QStringLiteral("date_time")},
        {QStringLiteral("ContactLayoutItem"), QStringLiteral("contact")},
        {QStringLiteral("WebsiteLayoutItem"), QStringLiteral("web_site")},
        {QStringLiteral("NoteFieldLayoutItem"), QStringLiteral("note")},
        {QStringLiteral("CheckmarkFieldLayoutItem"), QStringLiteral("check_mark")},
        {QStringLiteral("RatingFieldLayoutItem"), QStringLiteral("rating")},
        {QStringLiteral("LocationLayoutItem"), QStringLiteral("location")},
        {QStringLiteral("EmailFieldLayoutItem"), QStringLiteral("email")},
        {QStringLiteral("FileLayoutItem"), QStringLiteral("file")},
        {QStringLiteral("PhotoFieldLayoutItem"), QStringLiteral("photo")},
        {QStringLiteral("FormFieldLayoutItem"), QStringLiteral("form")},
        {QStringLiteral("DrawFieldLayoutItem"), QStringLiteral("draw")},
        {QStringLiteral("TableFieldLayoutItem"), QStringLiteral("table")},
    };
    return map;
}

const QMap<QString, QString>& QVField::bentoFieldTypeMap()
{
    static const QMap<QString, QString> map =
        qv::fieldtypes::bentoFieldTypes(qv::fieldtypes::Catalogue::Current);
    return map;
}

// A list and not a map because the order counts, and QMap would sort by key. Types such as
// "location", "section" and "file" are left out.
const QStringList& QVField::orderedTableFieldTypeKeys()
{
    static const QStringList keys = {
        "text",       "number",  "date",     "time",         "date_time",    "calc",
        "check_mark", "contact", "email",    "note",         "phone",        "photo",
        "rating",     "script",  "web_site", "date_created", "date_modified"};
    return keys;
}

// The formula's result type goes along with the field type, so this lookup has more to go on than
// attributeNameFieldTypeMap(), which knows the type alone.
QString QVField::attributeNameForType() const
{
    return qv::fieldtypes::valueAttributeForType(qv::fieldtypes::Catalogue::Current, fieldType(),
                                                 formulaReturnType());
}

// A type missing from the table gives an empty list, so callers need no separate check for unknown
// types.
QStringList QVField::optionsForFieldType() const
{
    return fieldTypeOptionsMap().value(fieldType());
}
