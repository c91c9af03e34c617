/*
 * Pins the static catalogue of field types: the ordered keys, the names and options per type, the
 * search operators per value attribute, and the resolvers that turn a type into an attribute, a
 * column and a sort prefix. The first test checks the tables against one another, so a type added
 * to one of them alone fails. The second runs the resolvers over a table of cases, and the last
 * checks that concurrent first use gives one shared table.
 */
#include "utilities/Field.h"

#include <future>

#include <gtest/gtest.h>

namespace {

TEST(FieldCatalogueTest, TablesCoverTheTwentyThreeTypes)
{
    const QStringList& keys = Field::orderedFieldTypeKeys();
    // This stops the test on a wrong size, because first() and last() below need a list that is
    // not empty.
    ASSERT_EQ(keys.size(), 23);
    EXPECT_EQ(keys.first(), QStringLiteral("text"));
    EXPECT_EQ(keys.last(), QStringLiteral("date_modified"));
    EXPECT_EQ(Field::fieldTypeNames().size(), 23);
    EXPECT_EQ(Field::fieldTypeOptionsMap().size(), 23);
    for (const QString& key : keys) {
        EXPECT_TRUE(Field::fieldTypeNames().contains(key)) << key.toStdString();
        // value() returns a copy, so takeLast() shortens a temporary list and leaves the shared
        // table as it was.
        EXPECT_EQ(Field::fieldTypeOptionsMap().value(key).takeLast(),
                  QStringLiteral("should_print"));
    }
    for (const char* later : {"signature", "script", "table"})
        EXPECT_FALSE(Field::fieldTypeNames().contains(QString::fromLatin1(later)));
    EXPECT_EQ(Field::fieldTypeOptionsMap().value(QStringLiteral("number")).size(), 16);
    EXPECT_EQ(Field::fieldTypeOptionsMap().value(QStringLiteral("file")),
              (QStringList{"label_colour", "multi_enabled", "should_email", "should_export",
                           "should_print"}));

    // Operator codes and names run in parallel: 10, 8, 8 and 1 of them.
    const QMap<QString, int> lengths = {{"dateValue", 10},    {"dateCreated", 10},
                                        {"dateModified", 10}, {"numberValue", 8},
                                        {"textValue", 8},     {"booleanValue", 1}};
    // Equal sizes together with the loop rule out extra keys. A missing key would give an empty
    // list, whose size 0 matches none of the expected lengths.
    EXPECT_EQ(Field::attributeNameOperatorsMap().size(), lengths.size());
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it) {
        EXPECT_EQ(Field::attributeNameOperatorsMap().value(it.key()).size(), it.value())
            << it.key().toStdString();
        EXPECT_EQ(Field::attributeNameOperatorNamesMap().value(it.key()).size(), it.value());
    }
    EXPECT_EQ(
        Field::attributeNameOperatorsMap().value(QStringLiteral("textValue")).first().toLongLong(),
        99);
    EXPECT_FALSE(Field::attributeNameOperatorsMap().contains(QStringLiteral("locationValue")));
    EXPECT_EQ(Field::bentoFieldTypeMap().size(), 34);
    EXPECT_EQ(Field::sortColumnNameTypeMap().size(), 15);
    EXPECT_FALSE(Field::columnNameFieldTypeMap().contains(QStringLiteral("photo")));
}

TEST(FieldCatalogueTest, ResolversByTypeAndCalculationResult)
{
    struct Case
    {
        const char* type;
        int resultType;
        const char* attribute;
        const char* column;
        const char* sortPrefix;
    };
    // A calculation takes its attribute from the result type: 1 gives text, 2 gives a date, and
    // both 0 and the unlisted 7 fall back to number. Contact is the odd row, since its attribute
    // is numberValue while its column and sort prefix are those of text.
    const Case cases[] = {
        {"calc", 1, "textValue", "text_value", "sort_text_"},
        {"calc", 2, "dateValue", "date_value", "sort_number_"},
        {"calc", 0, "numberValue", "number_value", "sort_number_"},
        {"calc", 7, "numberValue", "number_value", "sort_number_"},
        {"contact", 0, "numberValue", "text_value", "sort_text_"},
        {"draw", 0, "", "text_value", ""},
        {"section", 0, "", "text_value", ""},
        {"form", 0, "", "text_value", ""},
        {"from_form", 0, "", "text_value", ""},
        {"audio", 0, "textValue", "text_value", ""},
        {"photo", 0, "textValue", "text_value", ""},
        {"date_created", 0, "", "date_created", ""},
        {"check_mark", 0, "booleanValue", "boolean_value", "sort_number_"},
        {"location", 0, "locationValue", "location_value", "sort_text_"},
        {"time", 0, "dateValue", "date_value", "sort_number_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.resultType));
        const QString type = QString::fromLatin1(c.type);
        EXPECT_EQ(Field::attributeNameForType(type, c.resultType),
                  QString::fromLatin1(c.attribute));
        EXPECT_EQ(Field::columnNameForType(type, c.resultType), QString::fromLatin1(c.column));
        EXPECT_EQ(Field::sortColumnNameForType(type, c.resultType),
                  QString::fromLatin1(c.sortPrefix));
    }
}

TEST(FieldCatalogueTest, FirstUseFromTwoThreadsBuildsOneTable)
{
    // launch::async forces a second thread; a deferred call would run on this thread inside get().
    // Comparing addresses shows that both callers got the same object, not just equal contents.
    auto first = std::async(std::launch::async, [] { return &Field::bentoFieldTypeMap(); });
    const auto* second = &Field::bentoFieldTypeMap();
    EXPECT_EQ(first.get(), second);
    EXPECT_EQ(second->size(), 34);
}

} // namespace
