/*
 * Checks that a predicate tree survives its two written forms, the property list archive and the
 * readable description. One sample tree feeds both round trips, with a rule for each kind of value
 * and nested, negated and empty groups. Damaged archives and malformed descriptions must give no
 * predicate, and for the listed archives also a set error.
 */
#include "utilities/QVPredicate.h"

#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>

namespace {

using P = QVPredicate;

// The quote and backslash in the name test escaping, the 5 milliseconds test the precision of
// dates, and the last member is a group without rules. Tests address members by index, so their
// order matters.
P sampleTree()
{
    const QDateTime due(QDate(2026, 12, 12), QTime(3, 22, 18, 5), Qt::UTC);
    return P::andPredicate(
        {P::comparison("Name", P::Contains, QString("Sm\"ith\\")),
         P::comparison("Amount", P::GreaterThanOrEqualTo, 3),
         P::comparison("Ratio", P::LessThan, 0.25), P::comparison("Done", P::EqualTo, false),
         P::comparison("Due", P::InPeriod, QString("$thisWeek")),
         P::orPredicate({P::comparison("Due", P::LessThan, due), P::comparison("Notes", P::IsEmpty),
                         P::notPredicate({P::comparison("Tag", P::EqualTo, QString("x"))})}),
         P::orPredicate({})});
}

TEST(QVPredicateTest, ArchiveRoundTripKeepsTypesOrderAndValues)
{
    const P tree = sampleTree();
    QVError error;
    const QByteArray data = tree.archivedData(&error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    const auto back = P::fromArchivedData(data, &error);
    ASSERT_TRUE(back.has_value()) << error.description().toStdString();
    EXPECT_EQ(*back, tree);
    // The value went in as an int and comes back as a 64-bit integer, which still compares equal
    // to it.
    EXPECT_EQ(back->subpredicates().at(1).constantValue().typeId(), QMetaType::LongLong);
    EXPECT_EQ(back->subpredicates().at(3).constantValue().typeId(), QMetaType::Bool);
    EXPECT_FALSE(back->subpredicates().at(5).subpredicates().at(1).hasConstantValue());

    // Kinds matter: the text "3" is not the number 3.
    EXPECT_NE(P::comparison("A", P::EqualTo, QString("3")), P::comparison("A", P::EqualTo, 3));
    // Numbers compare by value across integer and floating point, unlike text and number above.
    EXPECT_EQ(P::comparison("A", P::EqualTo, 3), P::comparison("A", P::EqualTo, 3.0));
}

TEST(QVPredicateTest, DamagedArchivesAreRefused)
{
    const QVariantMap rule{{"field", "A"}, {"operator", 4}};
    const QVariant cases[] = {
        QVariant(QString("not a map")),
        QVariantMap{{"type", 7}, {"subpredicates", QVariantList{}}},
        QVariantMap{{"type", 1}, {"subpredicates", QString("x")}},
        QVariantMap{{"type", 1}, {"subpredicates", QVariantList{rule, 5}}},
        QVariantMap{{"operator", 4}},
        QVariantMap{{"field", "A"}, {"operator", QString("4")}},
        QVariantMap{{"field", "A"}, {"operator", 4}, {"value", QVariantList{1}}},
        QVariantMap{{"field", "A"}, {"operator", 4}, {"version", 99}},
    };
    for (const QVariant& archive : cases) {
        QVError error;
        EXPECT_FALSE(P::fromArchive(archive, &error)) << archive.toString().toStdString();
        EXPECT_TRUE(error.isSet());
    }
    // A hostile depth ends in an error, not a stack overflow.
    QVariantMap deep = rule;
    // Each pass wraps the previous map in one more group, giving 200 levels around a single rule.
    for (int i = 0; i < 200; ++i)
        deep = QVariantMap{{"type", 1}, {"subpredicates", QVariantList{deep}}};
    EXPECT_FALSE(P::fromArchive(deep));
    EXPECT_FALSE(P::fromArchivedData("not a property list"));
}

TEST(QVPredicateTest, DescriptionsOfRulesReadBack)
{
    // Nested groups get parentheses and the outermost one does not. An OR without members reads
    // FALSEPREDICATE, since no member can make it true.
    EXPECT_EQ(sampleTree().description(),
              "\"Name\" CONTAINS \"Sm\\\"ith\\\\\" AND \"Amount\" >= 3 AND \"Ratio\" < 0.25 AND "
              "\"Done\" == FALSE AND \"Due\" IN_PERIOD \"$thisWeek\" AND (\"Due\" < "
              "DATE(\"2026-12-12T03:22:18.005Z\") OR \"Notes\" IS_EMPTY OR NOT (\"Tag\" == \"x\")) "
              "AND (FALSEPREDICATE)");
    const P tree = sampleTree();
    for (const P& rule : tree.subpredicates()) {
        // Only single rules can be read back from text, so the two OR groups are passed over.
        if (rule.isCompound())
            continue;
        const auto back = P::comparisonFromDescription(rule.description());
        ASSERT_TRUE(back) << rule.description().toStdString();
        EXPECT_EQ(*back, rule) << rule.description().toStdString();
    }
    // EqualTo takes a value, so its absence is written as NIL, whereas IS_EMPTY above is followed
    // by nothing.
    const P noValue = P::comparison("Amount", P::EqualTo);
    EXPECT_EQ(noValue.description(), "\"Amount\" == NIL");
    EXPECT_EQ(P::comparisonFromDescription(noValue.description()), noValue);
    // Refused in turn for an unquoted field, an unknown operator and text left over after a
    // complete rule.
    EXPECT_FALSE(P::comparisonFromDescription("Amount == 3"));
    EXPECT_FALSE(P::comparisonFromDescription("\"Amount\" ~~ 3"));
    EXPECT_FALSE(P::comparisonFromDescription("\"Amount\" == 3 garbage"));
}

} // namespace
