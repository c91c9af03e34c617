/*
 * Looks up a form's records by join value, map area and calendar day through the static calls of
 * QVFormQueries. Each test adds fields to the fixture's form, saves records and compares the
 * identifiers a lookup returns with the ones expected. Joins take their field as an argument,
 * while areas and days read it from the form, so that setting must be made before the call. Stored
 * times are UTC but days are counted in New York time, which is why many values sit close to local
 * midnight.
 */
#include "QueriesFixture.h"

#include "model/QVJoinView.h"
#include "queries/QVFormQueries.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"

namespace {

class JoinLocationDateTest : public QueriesFixture
{
protected:
    // The row gets the form's own type, so what sets it apart from a listed record is its parent
    // and table field. The parent is saved under the form as well; having no values, it must not
    // turn up in a result either.
    std::shared_ptr<QVFormEntry> subRecord(const std::shared_ptr<QVField>& table,
                                           const QVariantMap& values)
    {
        auto parent = record({});
        auto sub = newRecord(form);
        sub->setType(form->documentID());
        sub->setParentRecord(parent);
        sub->setTableField(table);
        sub->setValues(values);
        EXPECT_TRUE(sub->save());
        return sub;
    }

    // Keeps the order of the records, so comparing two of these lists checks sorting as well as
    // membership.
    static QStringList ids(const QVFormQueries::RecordList& records)
    {
        QStringList result;
        for (const auto& record : records)
            result.append(record->documentID());
        return result;
    }

};

TEST_F(JoinLocationDateTest, JoinsMatchTextIgnoringCaseNumbersByValueAndDatesByDay)
{
    const auto name = field(QStringLiteral("text"));
    const auto amount = field(QStringLiteral("number"));
    const auto day = field(QStringLiteral("date"));
    // The amounts 1, 2 and 5 put upper before bolt before blank, which differs from the order of
    // saving, so a result in saving order would fail.
    setFormField("sortField1", amount);
    const auto table = field(QStringLiteral("table"));
    const auto bolt = record({{name->documentID(), "Bolt"}, {amount->documentID(), 2},
                              {day->documentID(), dated("2026-03-04T14:00:00.000Z")}});
    const auto upper = record({{name->documentID(), "BOLT"}, {amount->documentID(), 1},
                               {day->documentID(), dated("2026-03-04T23:30:00.000Z")}});
    const auto blank = record({{name->documentID(), "   "}, {amount->documentID(), 5},
                               {day->documentID(), dated("2026-03-05T04:30:00.000Z")}});
    // Has no amount and no day, so it can only be found by name; blank holds the number 5 instead.
    // The pair shows whether text and number keys are kept apart.
    const auto text5 = record({{name->documentID(), "5"}});
    subRecord(table, {{name->documentID(), "bolt"}});

    const auto join = [&](const QVariant& value, const std::shared_ptr<QVField>& by) {
        return ids(QVFormQueries::recordsForJoinValue(form, value, by));
    };
    EXPECT_EQ(join(QStringLiteral("bolt"), name), QStringList({upper->documentID(), bolt->documentID()}))
        << "any case, sorted by the form's sort field, never a sub-record";
    EXPECT_TRUE(join(QStringLiteral("   "), name).isEmpty()) << "blanks are not indexed";
    // The parent made by subRecord has no name at all, so a null value must not be taken to match
    // records that lack the field.
    EXPECT_TRUE(join(QVariant(), name).isEmpty());
    EXPECT_EQ(join(5, amount), QStringList({blank->documentID()}));
    EXPECT_EQ(join(QStringLiteral("5"), name), QStringList({text5->documentID()}));
    EXPECT_TRUE(join(5, name).isEmpty()) << "the number 5 is not the text 5";
    // 14:00 and 23:30 UTC on the 4th and 04:30 UTC on the 5th are all 4 March in New York.
    EXPECT_EQ(join(dated("2026-03-04T20:00:00.000Z"), day),
              QStringList({upper->documentID(), bolt->documentID(), blank->documentID()}));
    // 06:00 UTC is 01:00 on 5 March in New York. The blank record shares that UTC date but falls
    // on 4 March locally, so matching by UTC day would wrongly find it.
    EXPECT_TRUE(join(dated("2026-03-05T06:00:00.000Z"), day).isEmpty());

    // The view behind the query is named after the join field, so each join field has an index of
    // its own.
    const auto query = QVFormQueries::recordsQueryForJoinField(*form, name);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->view()->name(), QStringLiteral("fk-records-") + name->documentID());
}

TEST_F(JoinLocationDateTest, AJoinFieldsTypeChangeReindexesAndDeletionDropsTheView)
{
    const auto code = field(QStringLiteral("text"));
    // The value is stored as a date although the field is still text; the record itself is never
    // changed again, only the field's type.
    const auto first = record({{code->documentID(), dated("2026-03-04T14:00:00.000Z")}});
    EXPECT_TRUE(QVFormQueries::recordsForJoinValue(form, dated("2026-03-04T15:00:00.000Z"), code)
                    .isEmpty())
        << "a text field does not index dates";
    // The lookup below must see the new type before the field is explicitly saved. It also asks
    // for a time one hour after the stored one, which matches because both are on 4 March.
    code->setFieldType(QStringLiteral("date"));
    EXPECT_EQ(ids(QVFormQueries::recordsForJoinValue(form, dated("2026-03-04T15:00:00.000Z"), code)),
              QStringList({first->documentID()}));

    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QString viewName = QVJoinView::viewName(code->documentID());
    // Makes sure the view exists first; otherwise its absence after the deletion would prove
    // nothing.
    ASSERT_TRUE(db->existingView(viewName));
    ASSERT_TRUE(code->deleteFromDatabase());
    EXPECT_FALSE(db->existingView(viewName));
}

TEST_F(JoinLocationDateTest, AreasListEveryNumericPointInsideTheBoxEdgesIncluded)
{
    const auto place = field(QStringLiteral("location"));
    const auto table = field(QStringLiteral("table"));
    const auto point = [&](const QVariant& lat, const QVariant& lon) {
        return record({{place->documentID(), QVariantMap{{"lat", lat}, {"lon", lon}}}});
    };
    // Without a map field the result is an empty optional. That differs from a box with no points
    // in it, which gives a list with no records, as the {100, 60, 120, 70} call does.
    EXPECT_FALSE(QVFormQueries::recordsForArea(form, {-10, -10, 10, 10}))
        << "no map field chosen";
    setFormField("arrangeByLocationField", place);

    // A coordinate of 0 is a real position: these three points fail to appear if zero is treated
    // as a missing value.
    const auto origin = point(0, 0);
    const auto equator = point(0, 5.5);
    const auto meridian = point(-3, 0);
    // Lies exactly on the corner of the box, so both upper bounds have to be inclusive.
    const auto edge = point(10, 10);
    // Numeric text counts as a number, so this point is inside at 2.5, -2.5.
    const auto text = point(QStringLiteral("2.5"), QStringLiteral("-2.5"));
    // From here on nothing may be found: a point outside the box, a latitude that is not a number,
    // a location without longitude, plain text in place of a map, and a sub-record whose point is
    // inside.
    point(40, -74);
    point(QStringLiteral("north"), 1);
    record({{place->documentID(), QVariantMap{{"lat", 1}}}});
    record({{place->documentID(), QStringLiteral("Main Street")}});
    subRecord(table, {{place->documentID(), QVariantMap{{"lat", 1}, {"lon", 1}}}});

    const auto inside = QVFormQueries::recordsForArea(form, {-10, -10, 10, 10});
    ASSERT_TRUE(inside);
    QStringList expected{origin->documentID(), equator->documentID(), meridian->documentID(),
                         edge->documentID(), text->documentID()};
    QStringList found = ids(*inside);
    // The area lookup is not held to an order, so both lists are sorted before they are compared.
    expected.sort();
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(QVFormQueries::recordsForArea(form, {100, 60, 120, 70})->isEmpty());
    EXPECT_FALSE(QVFormQueries::recordsQueryForLocationField(*form, nullptr));
}

TEST_F(JoinLocationDateTest, DaysGroupRecordsAtLocalNoonAndHonourEachBoundGiven)
{
    const auto when = field(QStringLiteral("date_time"));
    const auto other = field(QStringLiteral("date"));
    const auto table = field(QStringLiteral("table"));
    setFormField("arrangeByDateField", when);
    // New York: 09:00 and 18:00 on 4 March, 00:30 on 5 March, and 12:00 on 7 March.
    const auto morning = record({{when->documentID(), dated("2026-03-04T14:00:00.000Z")},
                                 {other->documentID(), dated("2026-03-10T14:00:00.000Z")}});
    const auto evening = record({{when->documentID(), dated("2026-03-04T23:00:00.000Z")}});
    const auto night = record({{when->documentID(), dated("2026-03-05T05:30:00.000Z")}});
    const auto later = record({{when->documentID(), dated("2026-03-07T17:00:00.000Z")}});
    record({{when->documentID(), QStringLiteral("not a date")}});
    // 10:00 on 4 March in New York, so if sub-records were listed this one would join morning and
    // evening in the first group.
    subRecord(table, {{when->documentID(), dated("2026-03-04T15:00:00.000Z")}});

    // Parses any time, not just noon; it also makes the range bounds below.
    const auto noon = [](const char* text) { return docstore::JSONDate::fromText(text); };
    const auto all = QVFormQueries::recordsGroupedByDayForDateRange(form, {}, {});
    // Three groups, for 4, 5 and 7 March: days without records get no entry and the text that is
    // not a date adds none.
    ASSERT_EQ(all.size(), 3);
    // Groups are keyed by local noon, 17:00 UTC here. Any other key would return an empty list, so
    // the lookup checks the key too.
    EXPECT_EQ(ids(all.value(noon("2026-03-04T17:00:00.000Z"))),
              QStringList({morning->documentID(), evening->documentID()}));
    EXPECT_EQ(ids(all.value(noon("2026-03-05T17:00:00.000Z"))), QStringList({night->documentID()}));

    // Midnight in New York at the start of 5 March. From there on come night (00:30) and later,
    // two days; before it lie only the records of 4 March.
    const QDateTime fifth = noon("2026-03-05T05:00:00.000Z");
    const auto fromFifth = QVFormQueries::recordsGroupedByDayForDateRange(form, fifth, {});
    EXPECT_EQ(fromFifth.size(), 2) << "a start alone is honoured";
    const auto untilFifth = QVFormQueries::recordsGroupedByDayForDateRange(form, {}, fifth);
    EXPECT_EQ(untilFifth.size(), 1) << "an end alone is honoured";
    // The bounds are the exact times of evening and later, so both must be inclusive. Morning is
    // on the same day as evening but before the start, and drops out: bounds cut by time, not by
    // whole day.
    const auto between = QVFormQueries::recordsGroupedByDayForDateRange(
        form, noon("2026-03-04T23:00:00.000Z"), noon("2026-03-07T17:00:00.000Z"));
    EXPECT_EQ(ids(between.value(noon("2026-03-04T17:00:00.000Z"))),
              QStringList({evening->documentID()}));
    EXPECT_EQ(between.size(), 3) << "both bounds are inside";
    EXPECT_EQ(ids(between.value(noon("2026-03-07T17:00:00.000Z"))), QStringList({later->documentID()}));

    // Another calendar field: the view's version changes and the grouping follows it.
    setFormField("arrangeByDateField", other);
    const auto byOther = QVFormQueries::recordsGroupedByDayForDateRange(form, {}, {});
    // Only morning has a value in this field, so a grouping left over from the previous field
    // would show three days instead of one.
    ASSERT_EQ(byOther.size(), 1);
    // Summer time has begun by 10 March, so local noon is now 16:00 UTC; a fixed five-hour offset
    // would give the wrong key.
    EXPECT_EQ(ids(byOther.value(noon("2026-03-10T16:00:00.000Z"))),
              QStringList({morning->documentID()}));
}

} // namespace
