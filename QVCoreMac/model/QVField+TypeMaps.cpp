#include "model/QVField.h"

#include "foundation/Localization.h"

// Every table is built once, on first use (function-local statics are initialised under the
// compiler's once-only guard), and only read afterwards, so any thread may use them.

namespace {

QMap<QString, QString> invert(const QList<std::pair<const char*, QStringList>>& groups)
{
    QMap<QString, QString> map;
    for (const auto& [value, keys] : groups)
        for (const QString& key : keys)
            map.insert(key, QString::fromLatin1(value));
    return map;
}

QStringList withCommonTail(QStringList options)
{
    options << QStringLiteral("label_colour") << QStringLiteral("value_colour")
            << QStringLiteral("should_email") << QStringLiteral("should_export")
            << QStringLiteral("should_print");
    return options;
}

} // namespace

const QMap<QString, QString>& QVField::attributeNameFieldTypeMap()
{
    static const QMap<QString, QString> map = invert({
        {"textValue", {"text", "phone", "web_site", "note", "email", "file", "photo", "audio"}},
        {"numberValue", {"number", "contact", "rating", "calc", "script"}},
        {"dateValue", {"date", "time", "date_time"}},
        {"booleanValue", {"check_mark"}},
        {"locationValue", {"location"}},
    });
    return map;
}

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

namespace {

struct Comparison
{
    int code;
    const char* name;
};

const QList<Comparison>& dateComparisons()
{
    static const QList<Comparison> list = {
        {4, "is exactly"},         {5, "is not"},    {0, "is before"},
        {1, "is on or before"},    {2, "is after"},  {3, "is on or after"},
        {6, "is today"},           {10, "is empty"}, {7, "is not empty"},
        {100, "is in the period"},
    };
    return list;
}

const QMap<QString, QList<Comparison>>& comparisonsByAttribute()
{
    static const QMap<QString, QList<Comparison>> map = [] {
        QMap<QString, QList<Comparison>> m;
        for (const char* name : {"dateValue", "dateCreated", "dateModified"})
            m.insert(QString::fromLatin1(name), dateComparisons());
        // Text and numbers order alike; they differ in how they test equality.
        const QList<Comparison> ordering = {
            {0, "is less than"},    {1, "is less than or equal to"},
            {2, "is greater than"}, {3, "is greater than or equal to"},
            {10, "is empty"},       {7, "is not empty"}};
        m.insert(QStringLiteral("textValue"),
                 QList<Comparison>{{99, "contains"}, {5, "does not contain"}, {4, "is"}} +
                     ordering);
        m.insert(QStringLiteral("numberValue"),
                 QList<Comparison>{{4, "is"}, {5, "is not"}} + ordering);
        m.insert(QStringLiteral("booleanValue"), {{4, "is"}});
        return m;
    }();
    return map;
}

} // namespace

const QMap<QString, QList<int>>& QVField::attributeNameOperatorsMap()
{
    static const QMap<QString, QList<int>> map = [] {
        QMap<QString, QList<int>> m;
        for (auto it = comparisonsByAttribute().begin(); it != comparisonsByAttribute().end();
             ++it) {
            QList<int>& codes = m[it.key()];
            for (const Comparison& comparison : it.value())
                codes.append(comparison.code);
        }
        return m;
    }();
    return map;
}

const QMap<QString, QStringList>& QVField::attributeNameOperatorNamesMap()
{
    // Translated when the table is built; a later change of language is not picked up.
    static const QMap<QString, QStringList> map = [] {
        QMap<QString, QStringList> m;
        for (auto it = comparisonsByAttribute().begin(); it != comparisonsByAttribute().end();
             ++it) {
            QStringList& names = m[it.key()];
            for (const Comparison& comparison : it.value())
                names.append(qv::localized(comparison.name));
        }
        return m;
    }();
    return map;
}

const QMap<QString, QStringList>& QVField::fieldTypeOptionsMap()
{
    static const QMap<QString, QStringList> map = [] {
        QMap<QString, QStringList> m;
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
    static const QMap<QString, QString> map = [] {
        const QString prefix = QStringLiteral("com.filemaker.bento.field.");
        QMap<QString, QString> m;
        const QList<std::pair<const char*, const char*>> entries = {
            {"core.text", "text"},
            {"core.choice", "text"},
            {"ical.priority", "text"},
            {"ical.calendar", "text"},
            {"core.number", "number"},
            {"core.currency", "number"},
            {"core.duration", "number"},
            {"core.counter", "number"},
            {"core.date", "date"},
            {"ical.date-with-checkbox", "date"},
            {"core.time", "time"},
            {"core.media", "photo"},
            {"core.rating", "rating"},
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
            {"table.list", "table"},
            {"private.timestamp.dateCreated", "date_created"},
            {"private.timestamp.dateModified", "date_modified"},
            {"list.address", "address"},
            {"group.address", "address"},
            {"addressbook.list.address", "address"},
            {"addressbook.group.address", "address"},
        };
        for (const auto& [identifier, type] : entries)
            m.insert(prefix + QString::fromLatin1(identifier), QString::fromLatin1(type));
        return m;
    }();
    return map;
}

const QStringList& QVField::orderedTableFieldTypeKeys()
{
    static const QStringList keys = {
        "text",       "number",  "date",     "time",         "date_time",    "calc",
        "check_mark", "contact", "email",    "note",         "phone",        "photo",
        "rating",     "script",  "web_site", "date_created", "date_modified"};
    return keys;
}

QString QVField::attributeNameForType() const
{
    const QString type = fieldType();
    if (type == u"calc" || type == u"script") {
        switch (formulaReturnType()) {
        case 2:
            return QStringLiteral("dateValue");
        case 1:
            return QStringLiteral("textValue");
        default:
            return QStringLiteral("numberValue");
        }
    }
    return attributeNameFieldTypeMap().value(type);
}

QStringList QVField::optionsForFieldType() const
{
    return fieldTypeOptionsMap().value(fieldType());
}
