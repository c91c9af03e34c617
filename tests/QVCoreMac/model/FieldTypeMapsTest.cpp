/*
 * Pins the static lookup tables of QVField: which value attribute, comparison operators, options,
 * layout item and imported type go with a field type key. The first three tests read the tables
 * directly and need no database, while the last one uses ModelFixture to check that a live field
 * answers from its own stored type. The type keys tie the tables together, so adding or renaming a
 * type means updating the expected lists and counts here in step.
 */
#include "ModelFixture.h"

#include "model/QVField.h"

TEST(FieldTypeMaps, AttributeNameAndCompatibleTypesOfEveryType)
{
    // Type, attribute name (empty: none), the types it can exchange values with.
    struct Case
    {
        const char* type;
        const char* attribute;
    };
    const Case cases[] = {
        {"text", "textValue"},
        {"number", "numberValue"},
        {"date", "dateValue"},
        {"time", "dateValue"},
        {"date_time", "dateValue"},
        {"audio", "textValue"},
        {"calc", "numberValue"},
        {"check_mark", "booleanValue"},
        {"contact", "numberValue"},
        {"draw", ""},
        {"email", "textValue"},
        {"file", "textValue"},
        {"form", ""},
        {"from_form", ""},
        {"location", "locationValue"},
        {"note", "textValue"},
        {"phone", "textValue"},
        {"photo", "textValue"},
        {"rating", "numberValue"},
        {"script", "numberValue"},
        {"section", ""},
        {"signature", ""},
        {"table", ""},
        {"web_site", "textValue"},
        {"date_created", ""},
        {"date_modified", ""},
    };
    const auto& map = QVField::attributeNameFieldTypeMap();
    // A type without an entry yields a default-constructed QString, which compares equal to the
    // empty attribute in the table, so the eight types marked "" pass by being absent.
    for (const Case& c : cases)
        EXPECT_EQ(map.value(QString::fromLatin1(c.type)), QString::fromLatin1(c.attribute))
            << c.type;
    // 26 types less the 8 without an attribute leave 18. This also rules out entries that map a
    // type to an empty name, which the loop alone would accept.
    EXPECT_EQ(map.size(), 18);

    const auto& compatible = QVField::compatibleFieldTypesMap();
    // This table is not the reverse of the first one: "contact" is listed under textValue although
    // its own attribute is numberValue, and "audio", "file" and "photo" use textValue but are not
    // listed.
    EXPECT_EQ(compatible.value(QStringLiteral("textValue")),
              (QStringList{"text", "phone", "contact", "web_site", "email", "note"}));
    EXPECT_EQ(compatible.value(QStringLiteral("numberValue")),
              (QStringList{"number", "rating", "calc", "script"}));
    EXPECT_FALSE(compatible.contains(QStringLiteral("dateValue")));
}

TEST(FieldTypeMaps, ComparisonCodesAndNamesRunInParallel)
{
    // The order matters as well as the content, because a code is paired with its name by
    // position. The three date attributes share one list.
    const QList<int> date = {4, 5, 0, 1, 2, 3, 6, 10, 7, 100};
    const QMap<QString, QList<int>> expected = {
        {"dateValue", date},
        {"dateCreated", date},
        {"dateModified", date},
        {"textValue", {99, 5, 4, 0, 1, 2, 3, 10, 7}},
        {"numberValue", {4, 5, 0, 1, 2, 3, 10, 7}},
        {"booleanValue", {4}},
    };
    EXPECT_EQ(QVField::attributeNameOperatorsMap(), expected);
    const auto& names = QVField::attributeNameOperatorNamesMap();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(names.value(it.key()).size(), it.value().size()) << it.key().toStdString();
    // Spot checks of the pairing: index 0 of textValue joins code 99 to "contains", and the last
    // index of dateModified joins code 100 to "is in the period".
    EXPECT_EQ(names.value(QStringLiteral("textValue")).first(), QStringLiteral("contains"));
    EXPECT_EQ(names.value(QStringLiteral("textValue")).at(1), QStringLiteral("does not contain"));
    EXPECT_EQ(names.value(QStringLiteral("dateModified")).last(),
              QStringLiteral("is in the period"));
}

TEST(FieldTypeMaps, OptionsLayoutItemsAndImportedTypes)
{
    const auto& options = QVField::fieldTypeOptionsMap();
    EXPECT_EQ(options.size(), 25) << "every type but table";
    EXPECT_FALSE(options.contains(QStringLiteral("table")));
    EXPECT_EQ(options.value(QStringLiteral("contact")),
              (QStringList{"mask", "icon_size", "field_label_on_list", "label_colour",
                           "value_colour", "should_email", "should_export", "should_print"}));
    EXPECT_EQ(options.value(QStringLiteral("rating")).first(), QStringLiteral("maximumvalue"));
    EXPECT_EQ(options.value(QStringLiteral("script")).last(), QStringLiteral("hide_field"));
    EXPECT_EQ(options.value(QStringLiteral("calc")).first(), QStringLiteral("formula"));
    EXPECT_EQ(options.value(QStringLiteral("file")),
              (QStringList{"label_colour", "multi_enabled", "should_email", "should_export",
                           "should_print"}));

    // The date layout item stands for the combined type "date_time", not for "date".
    EXPECT_EQ(QVField::layoutObjectTypeFieldTypeMap().value(QStringLiteral("DateFieldLayoutItem")),
              QStringLiteral("date_time"));
    EXPECT_EQ(QVField::layoutObjectTypeFieldTypeMap().size(), 15);

    const auto& imported = QVField::bentoFieldTypeMap();
    EXPECT_EQ(imported.size(), 38);
    EXPECT_EQ(imported.value(QStringLiteral("com.filemaker.bento.field.addressbook.group.email")),
              QStringLiteral("email"));
    // An imported type may map to a key outside the catalogue: "address" is not one of the 26
    // types.
    EXPECT_EQ(imported.value(QStringLiteral("com.filemaker.bento.field.list.address")),
              QStringLiteral("address"));
    EXPECT_EQ(QVField::orderedTableFieldTypeKeys().size(), 17);
}

TEST_F(ModelFixture, AttributeNameAndOptionsOfOneField)
{
    auto field = newModel<QVField>();
    field->setFieldType(QStringLiteral("calc"));
    struct Case
    {
        qint64 returnType;
        const char* attribute;
    };
    // For a calculation the attribute follows the return type: 1 gives text, 2 gives a date, and
    // both 0 and 3 give a number.
    for (const Case& c : {Case{0, "numberValue"}, Case{1, "textValue"}, Case{2, "dateValue"},
                          Case{3, "numberValue"}}) {
        field->setFormulaReturnType(c.returnType);
        EXPECT_EQ(field->attributeNameForType(), QString::fromLatin1(c.attribute)) << c.returnType;
        // A calculation counts as numeric whatever it returns.
        EXPECT_TRUE(field->isNumericFieldType());
    }
    field->setFieldType(QStringLiteral("date_created"));
    EXPECT_TRUE(field->attributeNameForType().isEmpty());
    // "table" is the one type without options, so the lookup has to give an empty list.
    field->setFieldType(QStringLiteral("table"));
    EXPECT_TRUE(field->optionsForFieldType().isEmpty());
    field->setFieldType(QStringLiteral("rating"));
    EXPECT_EQ(field->optionsForFieldType().first(), QStringLiteral("maximumvalue"));
}
