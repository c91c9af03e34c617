/*
 * Checks how totals over records are worked out, shown as text and kept up to date. QVFormQueries
 * computes one aggregate from a list of record entries, and its display function turns the number
 * into text by way of the field's formatter, the locale and an optional label. QVAggregateTally
 * reaches the same figures step by step as values are added and removed, so its main test uses a
 * fresh computation as the yardstick. A missing value still yields a record in the helper's list,
 * just an empty one.
 */
#include "QueriesFixture.h"

#include "model/QVAggregateResult.h"
#include "queries/QVFormQueries.h"
#include "utilities/DateUtilities.h"
#include "utilities/Utilities.h"

#include <cmath>
#include <optional>

namespace {

class AggregateTest : public QueriesFixture
{
protected:
    // Records of the form holding `values` in `f`, one per value (none where invalid).
    QVariantList records(const std::shared_ptr<QVField>& f, const QVariantList& values)
    {
        QVariantList result;
        for (const QVariant& value : values)
            result.append(entry(record(value.isValid() ? QVariantMap{{f->documentID(), value}}
                                                       : QVariantMap{})));
        return result;
    }

    // An aggregate word that is not known gives nullopt, which differs from the 0 of an empty
    // list.
    std::optional<double> aggregate(const std::shared_ptr<QVField>& f, const QString& type,
                                    const QVariantList& list)
    {
        return QVFormQueries::computeAggregateResult(*form, f, type, list);
    }
};

} // namespace

// Sum, avg, min and max read a text by the number it begins with (0 when none); count counts
// every value; an empty list gives 0 for every aggregate.
TEST_F(AggregateTest, AggregatesOverMixedValues)
{
    const auto number = field(QStringLiteral("number"));
    const auto rating = field(QStringLiteral("rating"));
    const auto check = field(QStringLiteral("check_mark"));
    const QVariantList mixed = records(number, {2, QVariant(), "3", "abc", "  "});
    // Read as 12, -35 and 0.5: an exponent belongs to the leading number, a missing digit before
    // the point is accepted, and the rest of the text is ignored.
    const QVariantList leading = records(number, {"12 apples", "-3.5e1x", ".5 cup"});
    const QVariantList ratings = records(rating, {0, 4, 5});
    const QVariantList checks = records(check, {true, false, true});
    const struct
    {
        std::shared_ptr<QVField> field;
        QVariantList list;
        const char* type;
        std::optional<double> result;
    } cases[] = {
        {number, mixed, "count", 3}, // 2, "3", "abc": the blank text is no value
        {number, mixed, "sum", 5},
        {number, mixed, "avg", 5.0 / 3}, // "abc" counts as 0
        {number, mixed, "min", 0},
        {number, mixed, "max", 3},
        {number, leading, "sum", 12 - 35 + 0.5},
        {number, leading, "min", -35},
        {number, leading, "max", 12},
        {rating, ratings, "avg", 4.5}, // the zero rating is no rating
        {rating, ratings, "count", 2},
        {check, checks, "count", 2},
        {check, checks, "sum", 2},
        {number, {}, "count", 0},
        {number, {}, "sum", 0},
        {number, {}, "avg", 0},
        {number, {}, "min", 0},
        {number, {}, "max", 0},
        {number, records(number, {"abc"}), "max", 0},
        // Type words in any case; "total" and none are the sum.
        {number, mixed, "SUM", 5},
        {number, mixed, "Total", 5},
        {number, mixed, "", 5},
        {number, mixed, " Avg ", 5.0 / 3},
        {number, mixed, "COUNT", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " of " + c.field->fieldType().toStdString());
        EXPECT_EQ(aggregate(c.field, QString::fromLatin1(c.type), c.list), c.result);
    }

    // Has to exist before the calls with the unknown word, whose logged warning it expects. Such a
    // word gives no number and no text, instead of falling back to the sum as an empty word does.
    qvtest::ExpectWarning warning(QStringLiteral("Error calculationg totals"));
    EXPECT_EQ(aggregate(number, QStringLiteral("median"), mixed), std::nullopt);
    EXPECT_EQ(QVFormQueries::calculationDisplay(*form, number, QStringLiteral("median"), false,
                                                true, mixed),
              std::nullopt);
}

// Row entries of the records view hold the form's calculation field under "cfv" and every
// other aggregate field under its identifier.
TEST_F(AggregateTest, RowEntriesReadCfvForTheCalculationField)
{
    const auto amount = field(QStringLiteral("number"));
    const auto other = field(QStringLiteral("number"));
    setFormField("calcField", amount);
    // The 100 under amount's own identifier is passed over because amount is the calcField: its
    // sum is 4 + 6 = 10, with the text "6" read as a number. The other field is looked up by
    // identifier and gives 1 + 2 = 3.
    const QVariantList rows{
        QVariantMap{{"cfv", 4}, {amount->documentID(), 100}, {other->documentID(), 1}},
        QVariantMap{{"cfv", "6"}, {other->documentID(), 2}},
    };
    EXPECT_EQ(aggregate(amount, QStringLiteral("sum"), rows), 10);
    EXPECT_EQ(aggregate(other, QStringLiteral("sum"), rows), 3);
}

TEST_F(AggregateTest, DisplayTexts)
{
    const auto duration = field(QStringLiteral("number"), QStringLiteral("Time"));
    duration->setNumberFormatter(QStringLiteral("hh:mm"));
    const auto size = field(QStringLiteral("number"), QStringLiteral("Size"));
    size->setNumberFormatter(QStringLiteral("bytes"));
    const auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    price->setNumberFormatter(QStringLiteral("currency"));
    price->setCurrencyCode(QStringLiteral("EUR"));
    price->setDecimalPlaces(2);
    const auto plain = field(QStringLiteral("number"), QStringLiteral("Plain"));
    const auto stars = field(QStringLiteral("rating"), QStringLiteral("Stars"));

    const QVariantList durations = records(duration, {3600, 1800});
    const QVariantList sizes = records(size, {1500, 500});
    const QVariantList prices = records(price, {1000, 234.5});
    const QVariantList plains = records(plain, {1.5, 2.5, "2 x"}); // the text counts as 2
    // The zero rating is left out, so the average is 9 / 2 and shows with two decimals as 4.50,
    // whereas a plain sum of 6 shows no decimals.
    const QVariantList ratings = records(stars, {4, 5, 0});
    // The currency format applies to the sum but not to the count: two prices show as 2, not as an
    // amount of money.
    const struct
    {
        std::shared_ptr<QVField> field;
        QVariantList list;
        const char* type;
        // With label set, the aggregate's word goes in front, and name adds the field's name in
        // parentheses after that word. The word does not follow the caller's spelling: sum and
        // total both read Total, and MAX reads Max.
        bool name;
        bool label;
        std::optional<QString> text;
    } cases[] = {
        {duration, durations, "total", false, false, DateUtilities::hhmmFromSeconds(5400)},
        {size, sizes, "sum", false, false, Utilities::stringFromFileSize(2000)},
        {price, prices, "sum", false, false, QStringLiteral("€1,234.50")},
        {price, prices, "count", false, false, QStringLiteral("2")},
        {plain, plains, "sum", false, false, QStringLiteral("6")},
        {stars, ratings, "avg", false, false, QStringLiteral("4.50")},
        {plain, plains, "sum", false, true, QStringLiteral("Total: 6")},
        {plain, plains, "total", true, true, QStringLiteral("Total (Plain): 6")},
        {plain, plains, "avg", false, true, QStringLiteral("Avg: 2")},
        {plain, plains, "min", true, true, QStringLiteral("Min (Plain): 1.5")},
        {plain, plains, "MAX", false, true, QStringLiteral("Max: 2.5")},
        {plain, plains, "count", true, true, QStringLiteral("Count (Plain): 3")},
        {plain, {}, "avg", false, true, QStringLiteral("Avg: 0")},
        {nullptr, plains, "sum", false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(QVFormQueries::calculationDisplay(*form, c.field, QString::fromLatin1(c.type),
                                                    c.name, c.label, c.list),
                  c.text);
    }

    // The field's own type, else the form's; no type, no text.
    setFormField("calcField", plain);
    form->setCalcType(QStringLiteral("avg"));
    // This shorter overload takes no aggregate word and adds the label by itself. Given no field,
    // it uses the form's calcField, here plain, and the form's avg: (1.5 + 2.5 + 2) / 3 = 2.
    EXPECT_EQ(QVFormQueries::calculationDisplay(*form, nullptr, false, plains),
              QStringLiteral("Avg: 2"));
    plain->setValueForKey(QStringLiteral("calcType"), QStringLiteral("max"));
    EXPECT_EQ(QVFormQueries::calculationDisplay(*form, plain, true, plains),
              QStringLiteral("Max (Plain): 2.5"));
    // price is given no type of its own, so clearing the form's leaves nothing to compute. The max
    // set on plain does not carry over to it.
    form->setCalcType({});
    EXPECT_EQ(QVFormQueries::calculationDisplay(*form, price, true, prices), std::nullopt);
}

TEST_F(AggregateTest, PlainNumbersUseTheLocaleDecimalSeparator)
{
    // Must be in place before the text is made. The German locale gives a decimal comma, but the
    // plain number gets no thousands separator: 1001,25 and not 1.001,25.
    qvtest::PinnedLocale german(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    const auto plain = field(QStringLiteral("number"));
    EXPECT_EQ(QVFormQueries::calculationDisplay(*form, plain, QStringLiteral("sum"), false, false,
                                                records(plain, {1.25, 1000})),
              QStringLiteral("1001,25"));
}

// A running tally, after values come and go, gives what a fresh count of the values left
// gives; once every value at an extreme went it says so instead of guessing the next one.
TEST_F(AggregateTest, RunningTallyFollowsAddedAndRemovedValuesAsAFreshCount)
{
    const auto number = field(QStringLiteral("number"));
    const auto rating = field(QStringLiteral("rating"));
    // In the first case 2, "abc", 7 and -1 are left as values: count 4, sum 8, avg 2, min -1, max
    // 7. Two equal maxima outlast the removal of one, and an emptied tally gives 0 for min and max
    // instead of reporting a lost extreme.
    const struct
    {
        const char* name;
        std::shared_ptr<QVField> field;
        QVariantList added;
        QVariantList removed;
        QStringList lostExtremes; // aggregates the tally can no longer give
    } cases[] = {
        {"numbers and texts", number, {2, QVariant(), "3", "abc", "  ", 7, -1}, {"3", QVariant()}, {}},
        {"the largest goes", number, {4, 9, 1}, {9}, {"max"}},
        {"one of two largest goes", number, {4, 9, 9, 1}, {9}, {}},
        {"the smallest goes", number, {4, 9, 1}, {1}, {"min"}},
        {"everything goes", number, {4, 9}, {4, 9}, {}},
        {"zero ratings are none", rating, {0, 3, 5, 0}, {0, 5}, {"max"}},
        {"blank texts never count", number, {" ", "", "5"}, {" "}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tally is built for the field because the field's type decides what counts as a
        // value: a zero rating is skipped on adding and must be skipped on removing as well, or
        // the count would come out too low.
        QVAggregateTally tally = QVAggregateTally::forField(*c.field);
        QVariantList left = c.added;
        for (const QVariant& value : c.added)
            tally.add(value);
        for (const QVariant& value : c.removed) {
            tally.remove(value);
            // Takes out one equal value, not all of them, just as one remove undoes one add.
            left.removeOne(value);
        }
        for (const char* type : {"count", "sum", "avg", "min", "max"}) {
            SCOPED_TRACE(type);
            const auto fresh = aggregate(c.field, QString::fromLatin1(type), records(c.field, left));
            // With 4, 9 and 1 added and 9 removed, the fresh maximum is 4, but the tally must
            // answer nullopt; its other four aggregates still have to match.
            if (c.lostExtremes.contains(QLatin1String(type)))
                EXPECT_EQ(tally.result(QString::fromLatin1(type)), std::nullopt);
            else
                EXPECT_EQ(tally.result(QString::fromLatin1(type)), fresh);
        }
    }

    // The sum is exact: a small value survives a large one coming and going.
    QVAggregateTally sum;
    // Doubles near 1e16 lie 2 apart, so a plain running sum would lose the 1.0 on adding and end
    // at 0 after the removal.
    sum.add(1e16);
    sum.add(1.0);
    sum.remove(1e16);
    EXPECT_EQ(sum.result(QStringLiteral("sum")), 1.0);
    // A value replaced by an equal one of another type changes nothing.
    sum.replace(1.0, QStringLiteral("1"));
    EXPECT_EQ(sum.result(QStringLiteral("count")), 1.0);
    EXPECT_EQ(sum.result(QStringLiteral("sum")), 1.0);
}

// Sums and averages are worked in decimal: an average past 2^51 keeps its half and lies between
// the minimum and the maximum, and decimal fractions total without noise, counted afresh and
// by a running tally alike.
TEST_F(AggregateTest, SumsAndAveragesKeepExactDigitsWithoutNoise)
{
    const auto number = field(QStringLiteral("number"));
    // The result is compared for exact equality, not within a tolerance. In plain double
    // arithmetic 0.1 + 0.2 gives 0.30000000000000004 and 1.1 + 2.2 gives 3.3000000000000003, so
    // those rows would fail if the sum were worked in binary.
    const struct
    {
        QVariantList values;
        const char* type;
        double result;
        // The display text must carry all the digits the result needs, up to seventeen here,
        // without an exponent or grouping.
        const char* shown;
    } cases[] = {
        {{3000000000000001.0, 3000000000000002.0}, "avg", 3000000000000001.5, "3000000000000001.5"},
        {{3000000000000001.0, 3000000000000002.0}, "min", 3000000000000001.0, "3000000000000001"},
        {{4111111111111111.0, 0.5}, "sum", 4111111111111111.5, "4111111111111111.5"},
        {{10000000000000002.0}, "sum", 10000000000000002.0, "10000000000000002"},
        {{99999999999999.98}, "avg", 99999999999999.98, "99999999999999.98"},
        {{0.1, 0.2}, "sum", 0.3, "0.3"},
        {{1.1, 2.2}, "sum", 3.3, "3.3"},
        {{0.1, 0.2}, "avg", 0.15, "0.15"},
        {{0.1, 0.1, 0.1}, "sum", 0.3, "0.3"},
        {{"0.1", 0.2}, "sum", 0.3, "0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.shown);
        const QVariantList list = records(number, c.values);
        EXPECT_EQ(aggregate(number, QString::fromLatin1(c.type), list), c.result);
        EXPECT_EQ(QVFormQueries::calculationDisplay(*form, number, QString::fromLatin1(c.type),
                                                    false, false, list),
                  QString::fromLatin1(c.shown));
        QVAggregateTally tally = QVAggregateTally::forField(*number);
        for (const QVariant& value : c.values)
            tally.add(value);
        EXPECT_EQ(tally.result(QString::fromLatin1(c.type)), c.result);
    }
}
