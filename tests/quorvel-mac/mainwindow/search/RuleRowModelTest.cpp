/*
 * Checks the logic behind a single search row, without a rule editor around it. Table-driven tests
 * compare the operators, titles, value types and search names that QVRuleRowModel returns with
 * literal lists. The row tests build templates one at a time, call templateViews() to place their
 * controls in a plain widget, and then read predicate() after changing a control or an operator.
 * Results that depend on number format, date format or time zone are checked while a
 * qvtest::PinnedLocale is in scope, so the machine's own settings do not matter.
 */
#include "TestSupport.h"
#include "mainwindow/search/QVRuleRowModel.h"
#include "mainwindow/search/QVRuleRowTemplate.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

namespace {

using K = QVRuleRowKind;
using P = QVPredicate;

// Expected menu of one row kind. The two lists run in parallel: codes[i] is shown as titles[i]. A
// code alone does not fix its title, since 5 reads "does not contain" in a text row and "is not"
// in a number row.
struct KindCase
{
    K kind;
    QList<int> codes;
    QStringList titles;
    // Kinds may share a type: Text and DatePeriod expect the same number, and so do Date,
    // CreateDate and Time.
    int attributeType;
};

} // namespace

TEST(RuleRowModel, OperatorsTitlesAndHiddenValues)
{
    // Order counts, because QList compares position by position: a menu with the right operators
    // in another order fails too. CreateDate is the Date list without 10 and 7, "is empty" and "is
    // not empty".
    const QList<KindCase> cases = {
        {K::Text,
         {99, 5, 4, 0, 1, 2, 3, 10, 7},
         {"contains", "does not contain", "is", "is less than", "is less than or equal to",
          "is greater than", "is greater than or equal to", "is empty", "is not empty"},
         700},
        {K::Date,
         {4, 5, 0, 1, 2, 3, 6, 10, 7},
         {"is exactly", "is not", "is before", "is on or before", "is after", "is on or after",
          "is today", "is empty", "is not empty"},
         900},
        {K::DatePeriod, {100}, {"is in the period"}, 700},
        {K::Boolean, {4}, {"is"}, 800},
        {K::Number,
         {4, 5, 0, 1, 2, 3, 10, 7},
         {"is", "is not", "is less than", "is less than or equal to", "is greater than",
          "is greater than or equal to", "is empty", "is not empty"},
         400},
        {K::CreateDate,
         {4, 5, 0, 1, 2, 3, 6},
         {"is exactly", "is not", "is before", "is on or before", "is after", "is on or after",
          "is today"},
         900},
        {K::Time,
         {4, 5, 0, 1, 2, 3, 10, 7},
         {"is exactly", "is not", "is before", "is on or before", "is after", "is on or after",
          "is empty", "is not empty"},
         900},
    };
    for (const KindCase& c : cases) {
        // All kinds run through the same expectations, so the trace is what tells which kind a
        // failure belongs to.
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(QVRuleRowModel::operators(c.kind), c.codes);
        EXPECT_EQ(QVRuleRowModel::operatorTitles(c.kind), c.titles);
        EXPECT_EQ(QVRuleRowModel::rightExpressionAttributeType(c.kind), c.attributeType);
        // The operators "is today" (6), "is not empty" (7) and "is empty" (10) need no operand, so
        // the value control is hidden for them and shown for the rest. Boolean and DatePeriod
        // offer none of the three, so their control stays.
        for (int code : c.codes)
            EXPECT_EQ(QVRuleRowModel::hidesValueControl(c.kind, code),
                      code == 6 || code == 7 || code == 10)
                << code;
    }
}

TEST(RuleRowModel, ValueConversions)
{
    EXPECT_EQ(QVRuleRowModel::booleanValueForIndex(1), QVariant(true));
    EXPECT_EQ(QVRuleRowModel::booleanValueForIndex(0), QVariant(false));
    EXPECT_EQ(QVRuleRowModel::booleanIndexForValue(QVariant(true)), 1);
    EXPECT_EQ(QVRuleRowModel::booleanIndexForValue(QVariant(false)), 0);
    EXPECT_EQ(QVRuleRowModel::booleanIndexForValue(QVariant()), 0); // no value shows No

    {
        // In German text the dot groups digits and the comma starts the decimals, so "1.234,5" is
        // 1234.5. Blank or unreadable text gives no number at all rather than 0. The inner block
        // ends this pin before the next one begins.
        qvtest::PinnedLocale german(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
        EXPECT_EQ(QVRuleRowModel::numberFromText(QStringLiteral("1.234,5")), 1234.5);
        EXPECT_EQ(QVRuleRowModel::numberFromText(QStringLiteral("  ")), std::nullopt);
        EXPECT_EQ(QVRuleRowModel::numberFromText(QStringLiteral("abc")), std::nullopt);
    }

    qvtest::PinnedLocale local(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    const QDateTime afternoon(QDate(2026, 12, 12), QTime(14, 35, 10, 250));
    // A time keeps only its clock reading, placed on 1 January 1970, and loses its milliseconds:
    // 14:35:10.250 becomes 14:35:10 on that day.
    const QDateTime time = QVRuleRowModel::timeValue(afternoon);
    EXPECT_EQ(time.toLocalTime(), QDateTime(QDate(1970, 1, 1), QTime(14, 35, 10)));
    // A creation date keeps its day but is cut to the whole minute: 14:35:10.250 becomes 14:35:00.
    EXPECT_EQ(QVRuleRowModel::createDateValue(afternoon),
              QDateTime(QDate(2026, 12, 12), QTime(14, 35)));
}

TEST(RuleRowModel, PeriodTokensRoundTrip)
{
    const auto& periods = QVRuleRowModel::datePeriods();
    // A fatal check, because positions up to 12 are read from the list below.
    ASSERT_EQ(periods.size(), 16);
    EXPECT_EQ(&periods, &QVRuleRowModel::datePeriods()); // one shared list
    EXPECT_EQ(periods[0].token, QStringLiteral("$yesterday"));
    EXPECT_EQ(periods[12].token, QStringLiteral("$nextMonth"));
    EXPECT_EQ(QVRuleRowModel::datePeriodTitles()[12], QStringLiteral("Next month"));
    // Going from index to token and back also proves the tokens distinct: two periods with one
    // token would both map to a single index, and one of them would fail here.
    for (int i = 0; i < periods.size(); ++i)
        EXPECT_EQ(QVRuleRowModel::periodIndexForToken(*QVRuleRowModel::periodTokenAtIndex(i)), i);
    // Lookups outside the list fail quietly in both directions: an unknown token gives -1, and an
    // index below 0 or past the last one, 15, gives no token.
    EXPECT_EQ(QVRuleRowModel::periodIndexForToken(QStringLiteral("$someday")), -1);
    EXPECT_EQ(QVRuleRowModel::periodTokenAtIndex(-1), std::nullopt);
    EXPECT_EQ(QVRuleRowModel::periodTokenAtIndex(16), std::nullopt);

    // The period row: writes the token, reads it back, leaves the pop-up on an unknown token.
    QWidget rowView;
    QVDateFieldPeriodRowTemplate row(QStringLiteral("Due"));
    row.templateViews(&rowView);
    row.setPredicate(P::comparison(QStringLiteral("Due"), P::InPeriod, QStringLiteral("$nextMonth")));
    EXPECT_EQ(row.predicate(), P::comparison(QStringLiteral("Due"), P::InPeriod,
                                             QStringLiteral("$nextMonth")));
    row.setPredicate(P::comparison(QStringLiteral("Due"), P::InPeriod, QStringLiteral("$someday")));
    // 12 is the position of "$nextMonth" from the earlier setPredicate(), so the unknown token
    // neither cleared the selection nor moved it to the first entry.
    EXPECT_EQ(row.dateRangesPopupButton()->currentIndex(), 12);
}

// Rows take their rule from the current state of their controls each time predicate() is called,
// so the test changes a control or the operator and reads the rule again.
TEST(RuleRowModel, RowsHideTheirValueAndBuildRules)
{
    qvtest::PinnedLocale local;
    QWidget rowView; // the editor's row the controls live in
    QVNumberFieldRowTemplate number(QStringLiteral("Total"), QStringLiteral("fld-1"));
    number.templateViews(&rowView);
    number.numberField()->setText(QStringLiteral("1,234.5"));
    // No operator has been chosen yet, so the row uses EqualTo, the first in the number list. The
    // field ID given to the constructor travels with the rule.
    EXPECT_EQ(number.predicate(), P::comparison(QStringLiteral("Total"), P::EqualTo, 1234.5)
                                      .withFieldID(QStringLiteral("fld-1")));
    // The typed text is still in the field, yet the rule for "is empty" must come out without a
    // value.
    number.setSelectedOperator(P::IsEmpty);
    // Uses isHidden() and not isVisible(): rowView is never shown, so isVisible() would be false
    // whatever the row did, while isHidden() reports whether the control itself was hidden.
    EXPECT_TRUE(number.numberField()->isHidden());
    EXPECT_EQ(number.predicate(), P::comparison(QStringLiteral("Total"), P::IsEmpty)
                                      .withFieldID(QStringLiteral("fld-1")));
    number.setSelectedOperator(P::LessThan);
    EXPECT_FALSE(number.numberField()->isHidden());

    QVDateFieldRowTemplate date(QStringLiteral("Due"));
    date.templateViews(&rowView);
    for (int code : {6, 7, 10}) {
        date.setSelectedOperator(code);
        EXPECT_TRUE(date.datePicker()->isHidden()) << code;
    }
    date.setSelectedOperator(P::LessThan);
    EXPECT_FALSE(date.datePicker()->isHidden());

    QVBooleanFieldRowTemplate yes(QStringLiteral("Done"));
    yes.templateViews(&rowView);
    // A rule without a value selects index 0, No, just as booleanIndexForValue() does for an empty
    // variant.
    yes.setPredicate(P::comparison(QStringLiteral("Done"), P::EqualTo));
    EXPECT_EQ(yes.booleanPopUpButton()->currentIndex(), 0);
    yes.setPredicate(P::comparison(QStringLiteral("Done"), P::EqualTo, true));
    EXPECT_EQ(yes.predicate().constantValue(), QVariant(true));
    // Moving the pop-up is enough to change the next predicate(); no other call is needed.
    yes.booleanPopUpButton()->setCurrentIndex(0);
    EXPECT_EQ(yes.predicate().constantValue(), QVariant(false));

    // A text row without anything typed still has a value: the empty text.
    QVTextFieldRowTemplate text(QStringLiteral("Name"));
    text.templateViews(&rowView);
    EXPECT_EQ(text.predicate().constantValue(), QVariant(QString()));
    text.setSelectedOperator(P::IsNotEmpty);
    EXPECT_TRUE(text.pickListValuesComboBox()->isHidden());

    QVTimeFieldRowTemplate time(QStringLiteral("Start"));
    time.templateViews(&rowView);
    time.datePicker()->setTime(QTime(14, 35, 10));
    // The picker supplies only a time, and the rule carries it on 1 January 1970, the form
    // timeValue() gives.
    EXPECT_EQ(time.predicate().constantValue().toDateTime().toLocalTime(),
              QDateTime(QDate(1970, 1, 1), QTime(14, 35, 10)));
}

TEST(RuleRowModel, DefaultAndLastRules)
{
    // Names that would break predicate text are carried as they are.
    for (const QString& name : {QStringLiteral("Bob's 100%"), QStringLiteral("back\\slash \"q\"")}) {
        SCOPED_TRACE(name.toStdString());
        const QVPredicate rules = QVRuleRowModel::defaultRules(name, QString(), K::Text);
        ASSERT_EQ(rules.subpredicates().size(), 1);
        EXPECT_EQ(rules.subpredicates()[0].fieldName(), name);
        EXPECT_EQ(rules.subpredicates()[0].predicateOperatorType(), P::Contains);
        // A default rule has a field and an operator but no value, even for text.
        EXPECT_FALSE(rules.subpredicates()[0].hasConstantValue());

        // The remembered form is the predicate's text. lastRules() has to parse the awkward name
        // back unchanged, drop "Smith" and wrap the rule in an "all" group.
        const QString remembered = P::comparison(name, P::Contains, QStringLiteral("Smith")).description();
        const auto last = QVRuleRowModel::lastRules(remembered);
        ASSERT_TRUE(last);
        EXPECT_EQ(*last, P::andPredicate({P::comparison(name, P::Contains)}));
    }
    for (K kind : {K::Number, K::Boolean, K::Date, K::CreateDate, K::Time})
        EXPECT_EQ(QVRuleRowModel::defaultRules(QStringLiteral("A"), {}, kind)
                      .subpredicates()[0]
                      .predicateOperatorType(),
                  P::EqualTo);
    // Text that does not parse as a rule gives no rules instead of an empty group.
    EXPECT_EQ(QVRuleRowModel::lastRules(QStringLiteral("not a rule")), std::nullopt);
}

TEST(RuleRowModel, SearchNames)
{
    // Pinned because the date case depends on the locale's short format: 4 March 2026 must read
    // "3/4/26".
    qvtest::PinnedLocale local;
    struct Case
    {
        QVPredicate rule;
        QString name;
    };
    // A name is the field, a colon and the value in readable form: Yes or No for a boolean, the
    // period's title for a token. Operators without a value contribute their own title instead, as
    // in "Due: is empty".
    const QList<Case> cases = {
        {P::comparison("Status", P::EqualTo, true), "Status: Yes"},
        {P::comparison("Status", P::EqualTo, false), "Status: No"},
        {P::comparison("Due", P::IsToday), "Due: is today"},
        {P::comparison("Due", P::IsEmpty), "Due: is empty"},
        {P::comparison("Due", P::IsNotEmpty), "Due: is not empty"},
        {P::comparison("Due", P::InPeriod, "$thisWeek"), "Due: This Week"},
        {P::comparison("Name", P::Contains, "Smith"), "Name: Smith"},
        {P::comparison("Due", P::EqualTo, QDateTime(QDate(2026, 3, 4), QTime(0, 0))),
         "Due: 3/4/26"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVRuleRowModel::searchNameForRule(c.rule), c.name);

    // The search for the first rule descends into groups: A lies one level deeper than B but comes
    // earlier, so A is found.
    const QVPredicate nested = P::orPredicate(
        {P::andPredicate({P::comparison("A", P::EqualTo, 1.0)}), P::comparison("B", P::IsEmpty)});
    EXPECT_EQ(QVRuleRowModel::firstRule(nested)->fieldName(), QStringLiteral("A"));
}
