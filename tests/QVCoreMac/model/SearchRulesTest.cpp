/*
 * Checks how search rules select records, by building small rule trees and record documents and
 * comparing the verdicts of QVSearch with expected ones. The helpers make the rules and documents,
 * and includes() runs the inclusion check against the shared field list. Rules that depend on the
 * current day go through two steps: inclusion keeps a record that could match on some day, then a
 * filter built for a given time decides whether it matches now. The fixture pins locale, zone and
 * time, so day bounds are fixed UTC texts. The last test takes its expected results from ICU's own
 * string search instead of a table.
 */
#include "TestSupport.h"
#include "model/QVSearch.h"
#include "utilities/IcuCollation.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVPredicate.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using P = QVPredicate;

// One field of each kind the rules test, as the records view captures them.
const QVSearchFieldDescriptors kFields = {
    {"fld-text", "Title", "text", "textValue"},
    {"fld-num", "Amount", "number", "numberValue"},
    {"fld-check", "Done", "check_mark", "booleanValue"},
    {"fld-date", "Due", "date", "dateValue"},
    {"fld-dt", "Met", "date_time", "dateValue"},
    {"fld-time", "Starts", "time", "dateValue"},
    {"fld-contact", "Who", "contact", "numberValue"},
    {"fld-created", "Created", "date_created", ""},
    {"fld-photo", "Picture", "photo", "textValue"},
    {"fld-section", "Heading", "section", ""},
};

// Field values sit under "values", keyed by field identifier, while the creation date sits at the
// top level of the document. An empty `created` leaves the key out altogether, so record({})
// stands for a record with neither field values nor a creation date.
QVariantMap record(const QVariantMap& values, const QString& created = {})
{
    QVariantMap document{{"values", values}};
    if (!created.isEmpty())
        document.insert("dateCreated", created);
    return document;
}

// Wraps a date text in the map form that date fields store, which is why a date field's key path
// ends in ".date". The rule table also has one row with a bare text in place of this map.
QVariantMap dated(const QString& text)
{
    return {{"date", text}};
}

// The texts end in Z, so the result is a UTC time; which calendar day it falls on depends on the
// pinned zone. A text that does not parse gives an invalid QDateTime without failing here, so a
// typing error would only show in the verdicts.
QDateTime atSearchRules(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Leaving out `value` passes an invalid QVariant. That suits operators that need no operand, such
// as IsEmpty or IsToday, and for the others it makes a rule without a value, as in the "rules all
// without values" row.
P rule(const char* field, int op, const QVariant& value = {})
{
    return P::comparison(QString::fromUtf8(field), op, value);
}

// Takes no current time, so for a rule tree with a period in it, true means only that the record
// may match on some day. The final answer for such trees comes from the filter's matches().
bool includes(const P& rules, const QVariantMap& document)
{
    return QVSearch::parsePredicateToCheckForInclusion(rules, document, kFields);
}

// The pins live as long as one test's fixture object, so each test starts from the same locale,
// zone and time. New York is four hours behind UTC in July and five in January, so local midnight
// is 04:00Z in the summer expectations and 05:00Z in the winter ones.
class SearchRulesTest : public testing::Test
{
protected:
    // New York, Wednesday 15 July 2026, 10:30 local time.
    qvtest::PinnedLocale pinned{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
    IcuSupport::ManualClock clock{atSearchRules("2026-07-15T14:30:00.000Z")};
};

// One row of the table: `rules` is checked against `document`, and `what` is printed when the
// verdict differs from `expected`, so it should tell the row apart from its neighbours.
struct Case
{
    const char* what;
    P rules;
    QVariantMap document;
    bool expected;
};

// Rows that come in pairs sit on either side of a limit. For numbers, 1.500001 differs from 1.5 by
// under one part in a million and is equal, while 1.50002 differs by about 13 parts in a million
// and is not. With 0.000001 against 0.000005 the gap is tiny but the value is five times as large,
// so a fixed tolerance of that size would wrongly call them equal.
TEST_F(SearchRulesTest, RuleTable)
{
    // Shared by the rows about missing values; it has no creation date either.
    const QVariantMap none = record({});
    // Days are compared in local time: 2026-07-11T03:59Z is 23:59 on 10 July in New York, the same
    // day as 2026-07-10T13:00Z, and one minute later it is already the 11th. For the time field,
    // 13:00Z in July is 09:00 local and 15:00Z in January 2000 is 10:00 local, so "less than"
    // holds although the stored date is 26 years later.
    const Case cases[] = {
        // Text: missing values order first.
        {"text < with missing value", rule("Title", P::LessThan, "m"), none, true},
        {"text > with missing value", rule("Title", P::GreaterThan, "m"), none, false},
        {"text == ignores nothing", rule("Title", P::EqualTo, "apple"),
         record({{"fld-text", "Apple"}}), false},
        {"text == locale order", rule("Title", P::EqualTo, "Apple"),
         record({{"fld-text", "Apple"}}), true},
        {"contains is loose", rule("Title", P::Contains, "CAFE"), record({{"fld-text", "Le café"}}),
         true},
        {"contains OR finds one part", rule("Title", P::Contains, "red OR blue"),
         record({{"fld-text", "Blue car"}}), true},
        {"contains OR finds none", rule("Title", P::Contains, "red OR blue"),
         record({{"fld-text", "green"}}), false},
        {"not contain OR: one part missing is not enough",
         rule("Title", P::NotEqualTo, "red OR blue"), record({{"fld-text", "red car"}}), false},
        {"not contain OR: both missing", rule("Title", P::NotEqualTo, "red OR blue"),
         record({{"fld-text", "green car"}}), true},
        {"not contain OR: both present", rule("Title", P::NotEqualTo, "red OR blue"),
         record({{"fld-text", "red and blue"}}), false},
        {"not contain with missing value", rule("Title", P::NotEqualTo, "red"), none, true},
        {"quoted whole word", rule("Title", P::Contains, "\"art\""),
         record({{"fld-text", "modern Art"}}), true},
        {"quoted word inside another", rule("Title", P::Contains, "\"art\""),
         record({{"fld-text", "artist"}}), false},
        {"quoted word on a later line", rule("Title", P::Contains, "\"art\""),
         record({{"fld-text", "first\nart"}}), true},
        {"quoted phrase with regex characters", rule("Title", P::Contains, "\"a.b\""),
         record({{"fld-text", "axb"}}), false},
        {"is empty on blank text", rule("Title", P::IsEmpty), record({{"fld-text", "  \n"}}), true},
        {"is not empty on a list value", rule("Picture", P::IsNotEmpty),
         record({{"fld-photo", QVariantList{"x"}}}), true},
        {"contact compares its name", rule("Who", P::Contains, "ann"),
         record({{"fld-contact", QVariantMap{{"name", "Joanna"}}}}), true},
        // Numbers: a relative tolerance.
        {"number == within tolerance", rule("Amount", P::EqualTo, 1.5),
         record({{"fld-num", 1.500001}}), true},
        {"number == outside tolerance", rule("Amount", P::EqualTo, 1.5),
         record({{"fld-num", 1.50002}}), false},
        {"small numbers are not all equal", rule("Amount", P::EqualTo, 0.000001),
         record({{"fld-num", 0.000005}}), false},
        {"number <= atSearchRules the bound", rule("Amount", P::LessThanOrEqualTo, 3),
         record({{"fld-num", 3.0000000001}}), true},
        {"number < atSearchRules the bound", rule("Amount", P::LessThan, 3), record({{"fld-num", 3}}), false},
        {"number is empty without value", rule("Amount", P::IsEmpty), none, true},
        {"number is empty with value", rule("Amount", P::IsEmpty), record({{"fld-num", 0}}), false},
        {"number with text value", rule("Amount", P::IsNotEmpty), record({{"fld-num", "12"}}),
         false},
        // Check marks: a missing value is false.
        {"false check mark matches missing", rule("Done", P::EqualTo, false), none, true},
        {"true check mark misses missing", rule("Done", P::EqualTo, true), none, false},
        {"true check mark", rule("Done", P::EqualTo, true), record({{"fld-check", true}}), true},
        // Dates, per field type.
        {"date < same day", rule("Due", P::LessThan, atSearchRules("2026-07-10T16:00:00.000Z")),
         record({{"fld-date", dated("2026-07-10T04:00:00.000Z")}}), false},
        {"date <= same day", rule("Due", P::LessThanOrEqualTo, atSearchRules("2026-07-10T16:00:00.000Z")),
         record({{"fld-date", dated("2026-07-10T04:00:00.000Z")}}), true},
        {"date > day before", rule("Due", P::GreaterThan, atSearchRules("2026-07-10T16:00:00.000Z")),
         record({{"fld-date", dated("2026-07-09T04:00:00.000Z")}}), false},
        {"date time == same calendar day", rule("Met", P::EqualTo, atSearchRules("2026-07-10T13:00:00.000Z")),
         record({{"fld-dt", dated("2026-07-11T03:59:00.000Z")}}), true},
        {"date time == next local day", rule("Met", P::EqualTo, atSearchRules("2026-07-10T13:00:00.000Z")),
         record({{"fld-dt", dated("2026-07-11T04:00:00.000Z")}}), false},
        {"date != without date", rule("Due", P::NotEqualTo, atSearchRules("2026-07-10T16:00:00.000Z")), none,
         true},
        {"date < without date", rule("Due", P::LessThan, atSearchRules("2026-07-10T16:00:00.000Z")), none,
         false},
        {"bare date text is read", rule("Due", P::EqualTo, atSearchRules("2026-07-10T16:00:00.000Z")),
         record({{"fld-date", "2026-07-10T05:00:00.000Z"}}), true},
        {"time compares the time of day only",
         rule("Starts", P::LessThan, atSearchRules("2000-01-01T15:00:00.000Z")),
         record({{"fld-time", dated("2026-07-10T13:00:00.000Z")}}), true},
        {"date created", rule("Created", P::GreaterThan, atSearchRules("2026-01-01T00:00:00.000Z")),
         record({}, "2026-03-01T00:00:00.000Z"), true},
        // Unknown fields and rules without values.
        {"unknown field fails", rule("Nope", P::IsEmpty), none, false},
        {"field without kind fails", rule("Heading", P::IsEmpty), none, false},
        {"rule without value atSearchRules the top fails", rule("Title", P::Contains, "  "),
         record({{"fld-text", "x"}}), false},
        // Groups.
        {"no rules in a group", P::andPredicate({}), none, false},
        {"rules all without values",
         P::orPredicate({rule("Title", P::Contains, ""), rule("Amount", P::EqualTo)}), none, false},
        {"a rule without value is skipped",
         P::andPredicate({rule("Title", P::Contains, ""), rule("Amount", P::IsEmpty)}), none, true},
        {"OR: unknown field, other rule decides",
         P::orPredicate({rule("Gone", P::IsEmpty), rule("Amount", P::IsEmpty)}), none, true},
        {"AND(failing group, passing rule)",
         P::andPredicate(
             {P::andPredicate({rule("Amount", P::IsNotEmpty)}), rule("Amount", P::IsEmpty)}),
         none, false},
        {"OR(passing group, failing rule)",
         P::orPredicate(
             {P::andPredicate({rule("Amount", P::IsEmpty)}), rule("Amount", P::IsNotEmpty)}),
         none, true},
        {"NOT negates", P::notPredicate({rule("Amount", P::IsEmpty)}), none, false},
        {"NOT of a failing rule", P::notPredicate({rule("Amount", P::IsNotEmpty)}), none, true},
        {"NOT: none of its parts",
         P::notPredicate({rule("Amount", P::IsNotEmpty), rule("Amount", P::IsEmpty)}), none, false},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after it.
    for (const Case& c : cases)
        EXPECT_EQ(includes(c.rules, c.document), c.expected) << c.what;
    // No predicate at all includes the record, unlike a group with no rules in it, which the table
    // expects to fail.
    EXPECT_TRUE(QVSearch::parsePredicateToCheckForInclusion(std::nullopt, none, kFields));
}

// A rule may carry a field identifier beside the name. When it does, the identifier alone decides
// which field is meant, and the name is not used as a fallback.
TEST_F(SearchRulesTest, RulesFindTheirFieldByIdentifierOverTheName)
{
    // The value is 4 in both checks, so the second can only fail through its identifier: by name,
    // "Amount" would be found and would match.
    const QVariantMap document = record({{"fld-num", 4}});
    // Renamed since the rule was made: the identifier still finds it.
    EXPECT_TRUE(includes(rule("Old name", P::EqualTo, 4).withFieldID("fld-num"), document));
    // A deleted field fails even when another field now has the name.
    EXPECT_FALSE(includes(rule("Amount", P::EqualTo, 4).withFieldID("fld-gone"), document));
}

// Checks the bounds that each period token turns into. They are compared as texts, so format,
// milliseconds and the trailing Z must be exact, not just the moment in time.
TEST_F(SearchRulesTest, PeriodTokensUnderAFixedClockAndZone)
{
    const QDateTime now = clock.time();
    // The upper bound is the last millisecond inside the period, not the first moment after it, so
    // it is meant to be inclusive.
    struct Period
    {
        const char* token;
        const char* lower; // local New York bounds as UTC texts; "" for open
        const char* upper;
    };
    // Today is Wednesday 15 July, so this week runs from Sunday the 12th at local midnight,
    // 04:00Z, to one millisecond before Sunday the 19th. "$gttoday" starts at tomorrow's midnight
    // and "$lttoday" ends a millisecond before today's. The year rows begin at 05:00Z because 1
    // January falls in standard time; adding a fixed offset taken from July would put them an hour
    // out.
    const Period periods[] = {
        {"$yesterday", "2026-07-14T04:00:00.000Z", "2026-07-15T03:59:59.999Z"},
        {"$today", "2026-07-15T04:00:00.000Z", "2026-07-16T03:59:59.999Z"},
        {"$tomorrow", "2026-07-16T04:00:00.000Z", "2026-07-17T03:59:59.999Z"},
        {"$getoday", "2026-07-15T04:00:00.000Z", ""},
        {"$gttoday", "2026-07-16T04:00:00.000Z", ""},
        {"$letoday", "", "2026-07-16T03:59:59.999Z"},
        {"$lttoday", "", "2026-07-15T03:59:59.999Z"},
        // Weeks start on Sunday in en_US.
        {"$lastWeek", "2026-07-05T04:00:00.000Z", "2026-07-12T03:59:59.999Z"},
        {"$thisWeek", "2026-07-12T04:00:00.000Z", "2026-07-19T03:59:59.999Z"},
        {"$nextWeek", "2026-07-19T04:00:00.000Z", "2026-07-26T03:59:59.999Z"},
        {"$lastMonth", "2026-06-01T04:00:00.000Z", "2026-07-01T03:59:59.999Z"},
        {"$thisMonth", "2026-07-01T04:00:00.000Z", "2026-08-01T03:59:59.999Z"},
        {"$nextMonth", "2026-08-01T04:00:00.000Z", "2026-09-01T03:59:59.999Z"},
        {"$lastYear", "2025-01-01T05:00:00.000Z", "2026-01-01T04:59:59.999Z"},
        {"$thisYear", "2026-01-01T05:00:00.000Z", "2027-01-01T04:59:59.999Z"},
        {"$nextYear", "2027-01-01T05:00:00.000Z", "2028-01-01T04:59:59.999Z"},
    };
    for (const Period& p : periods) {
        // The time is passed in, so the bounds follow from the rule, the fields, the locale and
        // zone, and this one moment.
        const auto condition = QVSearch::parseIndividualComparisonPredicate(
            rule("Due", P::InPeriod, p.token), kFields, now);
        // ASSERT stops the test here, since the checks below dereference the condition.
        ASSERT_TRUE(condition) << p.token;
        EXPECT_EQ(condition->keyPath, QStringLiteral("values.fld-date.date")) << p.token;
        EXPECT_EQ(condition->lowerBound, QString::fromLatin1(p.lower)) << p.token;
        EXPECT_EQ(condition->upperBound, QString::fromLatin1(p.upper)) << p.token;
    }
    // The IsToday operator needs no token and must give the same lower bound as "$today". The
    // creation date is not a field value, so its key path has no "values." prefix.
    const auto today =
        QVSearch::parseIndividualComparisonPredicate(rule("Created", P::IsToday), kFields, now);
    ASSERT_TRUE(today);
    EXPECT_EQ(today->keyPath, QStringLiteral("dateCreated"));
    EXPECT_EQ(today->lowerBound, QStringLiteral("2026-07-15T04:00:00.000Z"));
    // Each of these fails for its own reason: an unknown token, a period asked of a text field,
    // and a field that does not exist. No condition is returned, rather than one with open bounds
    // that would let everything through.
    for (const P& unusable : {rule("Due", P::InPeriod, "$someday"),
                              rule("Title", P::InPeriod, "$today"), rule("Gone", P::IsToday)})
        EXPECT_FALSE(QVSearch::parseIndividualComparisonPredicate(unusable, kFields, now))
            << unusable.description().toStdString();
}

// Follows day rules through both steps. Inclusion must not drop a record merely because it fails
// today, since the answer changes as days pass; the filter built from `now` gives the answer for
// the moment of listing.
TEST_F(SearchRulesTest, DayRulesAreDecidedWhenListing)
{
    const QDateTime now = clock.time();
    const QVariantMap thisMonth = record({{"fld-date", dated("2026-07-02T04:00:00.000Z")}});
    // 30 June at local midnight is one day before July begins at 2026-07-01T04:00Z, so the period
    // rule fails here. The amount of 5 lets this record match through the other rule.
    const QVariantMap lastMonth =
        record({{"fld-date", dated("2026-06-30T04:00:00.000Z")}, {"fld-num", 5}});
    // Outside the month and without an amount, so it fails both rules used below.
    const QVariantMap neither = record({{"fld-date", dated("2026-01-02T05:00:00.000Z")}});
    const P inMonth = rule("Due", P::InPeriod, "$thisMonth");

    // The view keeps every record the rules might select on some day.
    for (const auto& document : {thisMonth, lastMonth, neither})
        EXPECT_TRUE(includes(inMonth, document));
    // Without a day rule in the tree there is nothing left to decide when listing, so no filter is
    // made.
    EXPECT_FALSE(
        QVSearch::extractDynamicDatesFromPredicate(rule("Amount", P::IsEmpty), kFields, now));

    // OR mixing a period with another rule lists the matches of both.
    const P mixed = P::orPredicate({inMonth, rule("Amount", P::EqualTo, 5)});
    const auto filter = QVSearch::extractDynamicDatesFromPredicate(mixed, kFields, now);
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->matches(thisMonth));
    // Matches through the amount alone. The filter therefore has to weigh the ordinary rules as
    // well as the dates; a filter of date bounds only would lose this record.
    EXPECT_TRUE(filter->matches(lastMonth));
    EXPECT_FALSE(filter->matches(neither));

    // AND: both must hold; the view already drops what the other rule rules out.
    const P both = P::andPredicate({inMonth, rule("Amount", P::EqualTo, 5)});
    // This record has no amount, so the AND fails whatever the day is and can be dropped at once.
    // The next one has the 5 and must be kept, although its date is outside the current month.
    EXPECT_FALSE(includes(both, thisMonth));
    EXPECT_TRUE(includes(both, lastMonth));
    EXPECT_FALSE(
        QVSearch::extractDynamicDatesFromPredicate(both, kFields, now)->matches(lastMonth));

    // NOT of a period is decided when listing too.
    const auto outside =
        QVSearch::extractDynamicDatesFromPredicate(P::notPredicate({inMonth}), kFields, now);
    // An undecided period must stay undecided under NOT. If it were simply taken as true and then
    // negated, this record would be dropped for good, though it should be listed once July is
    // over.
    EXPECT_TRUE(includes(P::notPredicate({inMonth}), thisMonth));
    EXPECT_FALSE(outside->matches(thisMonth));
    EXPECT_TRUE(outside->matches(neither));

    // A stored time with milliseconds in the last second of the month is inside.
    EXPECT_TRUE(QVSearch::extractDynamicDatesFromPredicate(inMonth, kFields, now)
                    ->matches(record({{"fld-date", dated("2026-08-01T03:59:59.500Z")}})));
    // An unknown period never holds.
    EXPECT_FALSE(includes(rule("Due", P::InPeriod, "$someday"), thisMonth));
}

// The inputs recorded for a row must be enough to reach the same verdict as the whole document
// does. The document's own verdict is the reference, so no expected values are written out here.
TEST_F(SearchRulesTest, RecordedRowInputsDecideLikeTheDocument)
{
    const QDateTime now = clock.time();
    const P inMonth = rule("Due", P::InPeriod, "$thisMonth");
    const P today = rule("Created", P::IsToday);
    const P five = rule("Amount", P::EqualTo, 5);
    // The last tree nests a day rule beside an ordinary one, negates such a pair, and adds an
    // unknown period that never holds, so decided and undecided parts meet at several levels.
    const P trees[] = {
        P::orPredicate({inMonth, five}),
        P::andPredicate({inMonth, five}),
        P::notPredicate({inMonth}),
        P::orPredicate({P::andPredicate({today, rule("Title", P::Contains, "x")}),
                        P::notPredicate({five, inMonth}), rule("Due", P::InPeriod, "$never")}),
    };
    // Between them these give a date in the month without the amount, the amount without the
    // month, a record created on the clock's day, both together, and nothing at all.
    const QVariantMap documents[] = {
        record({{"fld-date", dated("2026-07-02T04:00:00.000Z")}}),
        record({{"fld-date", dated("2026-06-30T04:00:00.000Z")}, {"fld-num", 5}}),
        record({{"fld-text", "x"}}, "2026-07-15T12:00:00.000Z"),
        record({{"fld-num", 5}, {"fld-date", dated("2026-07-03T04:00:00.000Z")}}),
        record({}),
    };
    for (const P& tree : trees) {
        const auto filter = QVSearch::extractDynamicDatesFromPredicate(tree, kFields, now);
        ASSERT_TRUE(filter);
        for (const QVariantMap& document : documents) {
            const bool expected = filter->matches(document);
            // Exclusion is final: a record left out in the first step must not be one the filter
            // would have listed. It gets no further checks, as there is no row whose inputs could
            // matter.
            if (!includes(tree, document)) {
                EXPECT_FALSE(expected) << tree.description().toStdString();
                continue;
            }
            const auto inputs = QVSearch::dayRuleInputs(tree, document, kFields);
            // Absent inputs mean that the day makes no difference to this included record, so it
            // counts as a match.
            EXPECT_EQ(inputs ? filter->matchesInputs(*inputs) : true, expected)
                << tree.description().toStdString() << " "
                << QVariant(document).toString().toStdString();
            // The map step's single evaluation gives the same verdict and inputs.
            std::optional<QVariantMap> together;
            EXPECT_TRUE(
                QVSearch::checkInclusionWithDayRuleInputs(tree, document, kFields, &together));
            // Compares the optionals themselves, so both must be empty or both must hold equal
            // maps.
            EXPECT_EQ(together, inputs);
        }
    }
}

// "contains" ignores case and accents as the locale's collator does atSearchRules primary strength; plain
// ASCII texts take a short cut that must agree with it, including in locales whose order
// tailors ASCII letters (Danish "aa", Czech "ch", the POSIX order's case).
TEST_F(SearchRulesTest, LooseContainsAgreesWithTheLocalesCollator)
{
    const char* locales[] = {"en_US", "en_US_POSIX", "da", "cs", "tr", "sv", "ja"};
    // No verdicts are given, because they can differ by locale: Danish treats "aa" as a form of
    // "å", so "Aarhus" need not give the same answers there as in English.
    const std::pair<const char*, const char*> cases[] = {
        {"Red item 12", "red"},  {"RED", "reD"},      {"blue", "red"},     {"Aarhus", "å"},
        {"Aarhus", "aa"},        {"Aarhus", "a"},     {"chata", "c"},      {"chata", "h"},
        {"Istanbul", "i"},       {"ISTANBUL", "ı"},   {"Ärger", "ar"},     {"a-b c", "b c"},
        {"x+y=z", "+Y="},        {"café au lait", "cafe"}, {"10%", "10 %"}, {"tab\there", "t"},
        {"co-op", "coop"},       {"1/2", "1/2"},      {"zz", "zzz"},       {"Jaguar", "JAG"},
        {"say \"hi!\" now", "\"HI!\" N"}, {"a b!c", "B!C"}, {"a  b", "a b"}, {"ab", "a b"},
        {"x!y", "x\"y"},        {"Q1 2024", "q1 2"}, {"end.", "D."},      {"~`^", "`^"},
    };
    // Plus short texts over a small alphabet, where near misses are common.
    std::vector<std::pair<std::string, std::string>> generated;
    // Upper and lower case pairs, the letters of "aa" and "ch", and punctuation, which are the
    // places where a plain ASCII comparison could part from the collator.
    const std::string alphabet = " !\"-.aAbBcChH01";
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    const auto pick = [&](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps by definition, which the generator relies on. The
            // character is taken from the bits above the lowest 16, since the low bits of such a
            // generator repeat after short cycles.
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % alphabet.size()];
        }
        return text;
    };
    // (A blank value is no rule atSearchRules all: those are left out.)
    for (int i = 0; i < 400; ++i)
        if (std::string pattern = pick(1 + i % 3); pattern.find_first_not_of(' ') != pattern.npos)
            generated.emplace_back(pick(1 + i % 7), pattern);
    // Holds bare pointers, for the generated pairs into the strings of `generated`. That vector
    // must be complete before this point and must not change afterwards, or the pointers would
    // dangle.
    std::vector<std::pair<const char*, const char*>> all(std::begin(cases), std::end(cases));
    // Bound by reference on purpose: a copy would die at the end of each turn and leave its
    // c_str() pointers dangling.
    for (const auto& [text, pattern] : generated)
        all.emplace_back(text.c_str(), pattern.c_str());
    for (const char* name : locales) {
        // Pinned before the collator is created, because the collator takes its locale from
        // IcuCollation::locale(). The pin lasts for one turn of the loop, so the reference and the
        // tested code run under the same locale.
        qvtest::PinnedLocale localePin{QString::fromLatin1(name),
                                       QStringLiteral("America/New_York")};
        UErrorCode status = U_ZERO_ERROR;
        // StringSearch needs a RuleBasedCollator, while createInstance returns the base type. The
        // cast gives null for another kind, which the assertion below catches along with a failed
        // status.
        std::unique_ptr<icu::RuleBasedCollator> collator(dynamic_cast<icu::RuleBasedCollator*>(
            icu::Collator::createInstance(IcuCollation::locale(), status)));
        ASSERT_TRUE(U_SUCCESS(status) && collator) << name;
        // Primary strength looks at base letters only, so case and accents do not count unless the
        // locale makes an accented letter one of its own.
        collator->setStrength(icu::Collator::PRIMARY);
        for (const auto& [text, pattern] : all) {
            // ICU calls do nothing when handed a status that already holds an error, so one failed
            // pair would spoil the ones after it without this reset.
            status = U_ZERO_ERROR;
            // The pattern comes first, then the text. The null break iterator lets a match begin
            // and end inside a word.
            icu::StringSearch search(icu::UnicodeString::fromUTF8(pattern),
                                     icu::UnicodeString::fromUTF8(text), collator.get(), nullptr,
                                     status);
            // A search that cannot be set up counts as "not found", and the check of the status
            // keeps first() from being called on it.
            const bool expected = U_SUCCESS(status) && search.first(status) != USEARCH_DONE;
            const QVariantMap document = record({{"fld-text", QString::fromUtf8(text)}});
            EXPECT_EQ(includes(rule("Title", P::Contains, QString::fromUtf8(pattern)), document),
                      expected)
                << name << ": \"" << text << "\" contains \"" << pattern << "\"";
        }
    }
}

} // namespace
