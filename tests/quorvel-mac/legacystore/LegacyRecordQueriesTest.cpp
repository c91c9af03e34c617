// The previous version's record statements: saved-search rules turned into SQL, the choice of
// list statement, and what those statements find in a store built for the test.
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "support/LegacyModelStore.h"

#include "utilities/IcuSupport.h"
#include "utilities/LocaleUtilities.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using legacy::Form;

// Builds a field in memory without storing it. The key given here shows up again in the SQL text
// the tests expect, so changing one means changing both.
std::shared_ptr<legacy::Field> legacyQueryField(const QString& key, const QString& type,
                                                const QString& name)
{
    auto field = std::make_shared<legacy::Field>();
    field->setPrimaryKey(key);
    field->setType(type);
    field->setName(name);
    return field;
}

// Holds a form that exists in memory only, with one field for most kinds of rule. Turning rules
// into SQL needs no database; the one test that runs the statements opens its own store.
class LegacyRecordQueriesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The language has to be fixed before any rule is converted, because it decides whether
        // text is searched with MATCH or with LIKE.
        useLanguage(QStringLiteral("en"));
        form = std::make_shared<Form>();
        form->setPrimaryKey(QStringLiteral("frm-1"));
        // The form counts as already stored although no row is written for it.
        form->setIsNewObject(false);
        form->setFields({legacyQueryField("fld-name", "text", "Name"),
                         legacyQueryField("fld-town", "text", "Town"),
                         legacyQueryField("fld-age", "number", "Age"),
                         legacyQueryField("fld-paid", "check_mark", "Paid"),
                         legacyQueryField("fld-due", "date", "Due"),
                         legacyQueryField("fld-made", "date_created", "Made"),
                         legacyQueryField("fld-head", "section", "Heading")});
    }
    // The provider and the remembered language belong to the process. The provider goes first, so
    // that the reset cannot pick up the test's language again.
    void TearDown() override
    {
        LocaleUtilities::setPreferredLocalizationsProvider({});
        LocaleUtilities::resetPreferredLanguage();
    }
    static void useLanguage(const QString& language)
    {
        // The language is captured by value because the provider outlives this call. The reset
        // after it drops a language that was worked out earlier; otherwise the new provider would
        // not be asked.
        LocaleUtilities::setPreferredLocalizationsProvider([language] { return QStringList{language}; });
        LocaleUtilities::resetPreferredLanguage();
    }
    // Converts one rule and hands back its SQL. The arguments start empty on each call and replace
    // what bound held, so a test can use the same list again and again.
    QString rule(const QVPredicate& predicate, QVariantList* bound = nullptr,
                 const std::shared_ptr<legacy::FormEntry>& record = nullptr,
                 const std::shared_ptr<legacy::Field>& link = nullptr)
    {
        QVariantList arguments;
        const QString sql = form->convertPredicateToSQL(predicate, QStringLiteral("sort_text_1"), record,
                                                        link, arguments);
        if (bound)
            *bound = arguments;
        return sql;
    }

    std::shared_ptr<Form> form;
};

// The opening that each rule statement for this form shares. It stops inside the subselect, so
// whatever is appended must name the table, add the conditions and close the bracket.
const char* const kLegacyF1Head =
    "select fe.form_id as form_id, fe.id as id, sort_text_1, fe.date_created as date_created, "
    "fe.date_modified as date_modified from form_entry fe where fe.form_id = 'frm-1' and fe.id in "
    "(select fv.form_entry_id from ";

// Follows a rule through to its text and its bound values. Where the complete text is compared,
// spacing counts too, doubled spaces included.
TEST_F(LegacyRecordQueriesTest, RulesBecomeStatementsWithTheirValuesBoundInOrder)
{
    using P = QVPredicate;
    QVariantList bound;

    // Two text rules: two statements joined by INTERSECT, values in rule order.
    const QString both = rule(P::andPredicate({P::comparison("Name", P::Contains, "an"),
                                               P::comparison("Town", P::EqualTo, "\"New York\"")}),
                              &bound);
    EXPECT_EQ(both, QString::fromLatin1(kLegacyF1Head) +
                        "field_value_fts3 fv where fv.text_value match ? and fv.field_id = 'fld-name') "
                        "and (fe.is_deleted is null or fe.is_deleted <> 1)  " +
                        " INTERSECT " + kLegacyF1Head +
                        "field_value_fts3 fv where fv.text_value match ? and fv.field_id = 'fld-town') "
                        "and (fe.is_deleted is null or fe.is_deleted <> 1)  ");
    // A plain word becomes a prefix search, so "an" is bound as "an*". A value already in double
    // quotes is a phrase and is bound unchanged.
    EXPECT_EQ(bound, (QVariantList{"an*", "\"New York\""}));

    // A quote in a value is bound as typed; nothing of the value reaches the text.
    EXPECT_TRUE(rule(P::comparison("Name", P::LessThan, "  O'Brien \n"), &bound).contains(" < ?"));
    // White space and line ends around the value are trimmed before binding, while the apostrophe
    // inside it stays.
    EXPECT_EQ(bound, QVariantList{"O'Brien"});

    // Rules without a value, naming no field, or of a kind no statement tests are left out;
    // nothing left gives no statement.
    EXPECT_EQ(rule(P::comparison("Name", P::Contains, ""), &bound), QString());
    // The first rule names a field the form does not have, and the second names a heading, which
    // holds no values. With both dropped the compound is empty too.
    EXPECT_EQ(rule(P::andPredicate({P::comparison("Nobody", P::EqualTo, "x"),
                                    P::comparison("Heading", P::IsNotEmpty)})),
              QString());
    // One of two rules is dropped, so a single statement remains and must not be joined to an
    // empty one.
    EXPECT_FALSE(rule(P::andPredicate({P::comparison("Nobody", P::EqualTo, "x"),
                                       P::comparison("Age", P::GreaterThan, 3)}),
                      &bound)
                     .contains("INTERSECT"));
    EXPECT_EQ(bound, QVariantList{3});

    // Numbers compare as numbers; empty tests bind nothing; check marks ignore the operator.
    EXPECT_TRUE(rule(P::comparison("Age", P::NotEqualTo, 7), &bound).contains("fv.number_value +0 <> ?"));
    // Emptiness is asked as "no filled value exists". A record without any row for the field
    // therefore counts as empty too, which a test on the value alone would miss.
    EXPECT_TRUE(rule(P::comparison("Age", P::IsEmpty), &bound)
                    .contains("NOT exists (select 'X' from field_value fv1 where (fv1.number_value <> '' "
                              "and fv1.number_value is not null) and fv1.form_id = 'frm-1'"));
    EXPECT_TRUE(bound.isEmpty());
    EXPECT_TRUE(rule(P::comparison("Paid", P::EqualTo, 1)).contains("and fv.boolean_value = 1 and"));
    // An unchecked mark may have no row at all. The outer join keeps such records in the list,
    // where an inner join would lose them. Number and boolean zero are treated alike.
    for (const QVariant& off : {QVariant(0), QVariant(false)})
        EXPECT_TRUE(rule(P::comparison("Paid", P::EqualTo, off))
                        .contains("left outer join field_value fv on fe.id = fv.form_entry_id and "
                                  "(fv.field_id = 'fld-paid' or fv.field_id is null)"));

    // East Asian languages search with LIKE.
    useLanguage(QStringLiteral("ja"));
    EXPECT_TRUE(rule(P::comparison("Name", P::Contains, "an"), &bound).contains("fv.text_value like ? and"));
    // LIKE gets a % on both sides and so finds "an" anywhere in the text, unlike the prefix search
    // used for English.
    EXPECT_EQ(bound, QVariantList{"%an%"});
    EXPECT_TRUE(rule(P::comparison("Name", P::IsNotEmpty)).contains("NOT exists (select 'X' from field_value "
                                                                    "fv1 where (fv1.text_value = '' or"));
}

// Fixes the locale, the time zone and the clock, then compares the dates written into the SQL with
// times worked out in the same zone.
TEST_F(LegacyRecordQueriesTest, DatesArePeriodsOfTheUsersCalendarAndZone)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"));
    const QTimeZone berlin("Europe/Berlin");
    // For the rest of the test "now" is noon on 15 March 2026 in Berlin, so the expected days and
    // months do not move.
    IcuSupport::ManualClock clock(QDateTime(QDate(2026, 3, 15), QTime(12, 0), berlin));
    // Turns a Berlin wall clock time into the seconds since 1970 as they stand in the SQL, with
    // six decimals. The zone matters in March 2026: summer time begins on the 29th, so the first
    // and the last day of the month have different offsets.
    const auto seconds = [&](int y, int m, int d, int h, int min, int s) {
        return QString::number(QDateTime(QDate(y, m, d), QTime(h, min, s), berlin).toSecsSinceEpoch()) +
               ".000000";
    };
    using P = QVPredicate;
    struct Case
    {
        const char* name;
        P rule;
        QString clause;
    };
    // Periods run from the first to the last second of their days. An unknown period shrinks to
    // zero and zero instead of dropping the rule. Comparisons with a moment use the end of its
    // day, so 9:00 on 2 January becomes 23:59:59. The creation date is read from the record's own
    // column, not from a value row.
    const Case cases[] = {
        {"this month", P::comparison("Due", P::InPeriod, "$thisMonth"),
         "fv.date_value between " + seconds(2026, 3, 1, 0, 0, 0) + " and " + seconds(2026, 3, 31, 23, 59, 59)},
        {"yesterday", P::comparison("Due", P::InPeriod, "$yesterday"),
         "fv.date_value between " + seconds(2026, 3, 14, 0, 0, 0) + " and " + seconds(2026, 3, 14, 23, 59, 59)},
        {"unknown period", P::comparison("Due", P::InPeriod, "$someday"),
         "fv.date_value between 0.000000 and 0.000000"},
        {"on or before a day", P::comparison("Due", P::LessThanOrEqualTo, QDateTime(QDate(2026, 1, 2), QTime(9, 0), berlin)),
         "fv.date_value <= " + seconds(2026, 1, 2, 23, 59, 59)},
        {"today", P::comparison("Due", P::IsToday),
         "fv.date_value between " + seconds(2026, 3, 15, 0, 0, 0) + " and " + seconds(2026, 3, 15, 23, 59, 59)},
        {"made after now", P::comparison("Made", P::GreaterThan, "$now"),
         "fe.date_created > " + seconds(2026, 3, 15, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList bound;
        const QString sql = rule(c.rule, &bound);
        EXPECT_TRUE(sql.contains(c.clause)) << sql.toStdString();
        // Dates are written into the statement as numbers, so nothing is left to bind.
        EXPECT_TRUE(bound.isEmpty());
    }
}

// The link field, the selecting flag, the search text and the paging values each steer the choice
// of statement. Each case changes a few of them and looks for the part of the SQL that tells the
// outcome.
TEST_F(LegacyRecordQueriesTest, TheListStatementIsChosenByWhatIsAsked)
{
    // Two sort columns are given. The "sortColumn" texts appear in the order by clause in this
    // order, each with its own direction.
    const QList<QVariantMap> sorts = {
        {{"sortName", "sort_text_1"}, {"sortColumn", "sort_text_1 collate nocase asc"}},
        {{"sortName", "date_created"}, {"sortColumn", "date_created desc"}}};
    // The record from which a link is followed. It belongs to form frm-2 while the list is of
    // frm-1, so the statements show which of the two forms they mean.
    auto record = std::make_shared<legacy::FormEntry>();
    record->setPrimaryKey(QStringLiteral("rec-p"));
    record->setFormId(QStringLiteral("frm-2"));
    record->setValue(QStringLiteral("linkFromFormEntryId"), QStringLiteral("rec-parent"));
    // Two forward links and the two reverse fields that point back to them. A reverse field takes
    // its meaning from the field it names: the reverse of a to-many link leads to one parent, that
    // of a many-to-many link to several records.
    auto toMany = legacyQueryField("fld-kids", "form", "Kids");
    toMany->setValue(QStringLiteral("linkToFormType"), QStringLiteral("toMany"));
    auto manyToMany = legacyQueryField("fld-tags", "form", "Tags");
    manyToMany->setValue(QStringLiteral("linkToFormType"), QStringLiteral("manyToMany"));
    auto reverseOfMany = legacyQueryField("fld-back", "from_form", "Parent");
    reverseOfMany->setLinkToField(toMany);
    reverseOfMany->setLinkToFieldId(QStringLiteral("fld-kids"));
    auto reverseOfTags = legacyQueryField("fld-back2", "from_form", "Tagged");
    reverseOfTags->setLinkToField(manyToMany);
    reverseOfTags->setLinkToFieldId(QStringLiteral("fld-tags"));

    struct Case
    {
        const char* name;
        QString search;
        std::shared_ptr<legacy::Field> field;
        // True asks for records that could be linked, false for those already linked. To-many
        // children ignore it.
        bool selecting;
        std::optional<qint64> limit, offset;
        QString contains;
        QVariantList bound;
    };
    const QString head = "select form_id, id, sort_text_1, 1, date_created, date_modified from form_entry fe "
                         "where form_id = 'frm-1' and ";
    // Children are found by the link columns in their own rows, a parent by its id, and
    // many-to-many records through the join table; selecting turns the last two into a NOT. Paging
    // needs both limit and offset. A search binds its text twice, once for each of the two halves
    // joined by UNION, and a search of blanks counts as none.
    const Case cases[] = {
        {"all", {}, nullptr, false, {}, {}, head + "(is_deleted is null or is_deleted <> 1) order by "
                                                   "sort_text_1 collate nocase asc, date_created desc;", {}},
        {"children ignore selecting", {}, toMany, true, {}, {},
         head + "link_from_field_id = 'fld-kids' and link_from_form_entry_id = 'rec-p' and", {}},
        {"the parent", {}, reverseOfMany, false, {}, {}, head + " id = 'rec-parent' and", {}},
        {"all but the parent", {}, reverseOfMany, true, {}, {}, head + "NOT id = 'rec-parent' and", {}},
        {"linking records", {}, reverseOfTags, false, {}, {},
         "id  in (select link_from_form_entry_id from x_field_form_entry where link_from_field_id = "
         "'fld-tags' and form_entry_id = 'rec-p'", {}},
        {"records not linked", {}, manyToMany, true, 10, 20,
         "id NOT in (select form_entry_id from x_field_form_entry where link_from_field_id = 'fld-tags'", {}},
        {"paged", {}, nullptr, false, 10, 20, " order by sort_text_1 collate nocase asc, date_created desc "
                                             "limit 10 offset 20;", {}},
        {"limit alone does not page", {}, nullptr, false, 10, {}, "date_created desc;", {}},
        {"words", "an", nullptr, false, {}, {}, "fv.text_value match ? and", {"an*", "an"}},
        {"a phrase", "\"an\"", nullptr, false, {}, {}, " UNION ", {"\"an\"", "\"an\""}},
        {"words among children", "an", toMany, false, {}, {}, "fe.link_from_field_id = 'fld-kids'", {"an*", "an*"}},
        {"number half names the linking form", "7", manyToMany, false, {}, {},
         "where link_from_form_id = 'frm-2' and link_from_field_id = 'fld-tags'", {"7*", "7"}},
        {"blank search lists all", "  ", nullptr, false, {}, {}, head + "(is_deleted", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList bound;
        // The record is passed only together with a link field, so the cases without a field list
        // the whole form.
        const QString sql = form->sqlForFilteredFormEntries(sorts, c.search, c.field ? record : nullptr, c.field,
                                                            QStringLiteral("text"), false, c.selecting,
                                                            std::nullopt, false, c.limit, c.offset, bound);
        // The text is checked for one telling part, while the bound values must match completely
        // and in order.
        EXPECT_TRUE(sql.contains(c.contains)) << sql.toStdString();
        EXPECT_EQ(bound, c.bound);
    }

    // Korean takes the LIKE form of the search, like Japanese above.
    useLanguage(QStringLiteral("ko"));
    QVariantList bound;
    // This call passes true for the flag after the rule, where the cases above pass false. The
    // statement has no order by clause although sort columns are handed in.
    const QString like = form->sqlForFilteredFormEntries(sorts, "an", nullptr, nullptr, {}, false, false,
                                                         std::nullopt, true, {}, {}, bound);
    EXPECT_TRUE(like.startsWith("select distinct fe.form_id as form_id")) << like.toStdString();
    EXPECT_FALSE(like.contains("order by"));
    EXPECT_EQ(bound, (QVariantList{"%an%", "an"}));
}

// Against a store: what "all", "any" and "none" searches find is what a plain filter over the
// same rows finds, and a record with several matching values is listed once.
TEST_F(LegacyRecordQueriesTest, CompoundSearchesFindWhatAPlainFilterFinds)
{
    // The form is not stored here. Its records are, and they are matched through the form key
    // frm-1.
    legacytest::LegacyModelStore store(false);
    ASSERT_TRUE(store.isOpen());
    struct Row
    {
        const char* key;
        const char* name;
        const char* town;
        double age;
        bool deleted;
    };
    // rec-4 would satisfy the Boston rules but is deleted. Its name also contains "an" without a
    // word that starts with it, which the plain filter finds and a prefix search does not. A live
    // row like that would make the two sides disagree.
    const Row rows[] = {
        {"rec-1", "Ann O'Brien", "Boston", 31, false}, {"rec-2", "Bob", "Boston", 45, false},
        {"rec-3", "Cara", "Denver", 31, false},        {"rec-4", "Dan", "Boston", 20, true},
        {"rec-5", "Eve Anna", "Austin", 52, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, is_deleted, sort_text_1) VALUES (?, 'frm-1', ?, ?)",
                               {row.key, row.deleted ? 1 : 0, row.name}));
        // Each row becomes three values, two with text and one with a number. The invalid QVariant
        // is stored as NULL in the column that does not apply.
        const QVariantList values[] = {{"fld-name", row.name, QVariant()}, {"fld-town", row.town, QVariant()},
                                       {"fld-age", QVariant(), row.age}};
        for (const QVariantList& v : values) {
            const QString id = QStringLiteral("fv-%1").arg(++n);
            ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, text_value, "
                                   "number_value) VALUES (?, 'frm-1', ?, ?, ?, ?)",
                                   {id, row.key, v[0], v[1], v[2]}));
            // The same value goes into the full-text table under the same id. Text rules search
            // that table and number rules search field_value, so leaving out either insert would
            // make one kind of rule find nothing.
            ASSERT_TRUE(store.exec("INSERT INTO field_value_fts3 (id, form_id, form_entry_id, field_id, "
                                   "text_value, number_value) VALUES (?, 'frm-1', ?, ?, ?, ?)",
                                   {id, row.key, v[0], v[1], v[2]}));
        }
    }
    using P = QVPredicate;
    // Written in lower case on purpose, since the stored town is "Boston" and the search must
    // ignore case.
    const P inBoston = P::comparison("Town", P::Contains, "boston");
    const P aged31 = P::comparison("Age", P::EqualTo, 31);
    const auto boston = [](const Row& r) { return QString::fromLatin1(r.town) == u"Boston"; };
    const auto is31 = [](const Row& r) { return r.age == 31; };
    struct Case
    {
        const char* name;
        P rule;
        std::function<bool(const Row&)> keeps;
    };
    // Over the live rows "all" keeps rec-1, "any" keeps rec-1, rec-2 and rec-3, and "none" keeps
    // just rec-5. The nested rule comes down to rec-1, the one record that passes the inner "any"
    // and has a word beginning with "an".
    const Case cases[] = {
        {"all", P::andPredicate({inBoston, aged31}), [&](const Row& r) { return boston(r) && is31(r); }},
        {"any", P::orPredicate({inBoston, aged31}), [&](const Row& r) { return boston(r) || is31(r); }},
        {"none", P::notPredicate({inBoston, aged31}), [&](const Row& r) { return !boston(r) && !is31(r); }},
        {"nested", P::andPredicate({P::orPredicate({inBoston, aged31}), P::comparison("Name", P::Contains, "an")}),
         [&](const Row& r) { return (boston(r) || is31(r)) && QString::fromLatin1(r.name).contains("an", Qt::CaseInsensitive); }},
        {"a quote", P::comparison("Name", P::Contains, "O'Brien"),
         [](const Row& r) { return QString::fromLatin1(r.name).contains("O'Brien"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> expected;
        for (const Row& row : rows)
            if (!row.deleted && c.keeps(row))
                expected.insert(row.key);
        // A fetch that gives no result leaves this set empty, and the comparison then fails, as
        // each case expects at least one record.
        QSet<QString> found;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            const auto records = form->filteredSortedRecords({}, nullptr, nullptr, false, c.rule, {}, {}, db);
            if (records)
                for (auto it = records->cbegin(); it != records->cend(); ++it)
                    found.insert(it.key());
        });
        EXPECT_EQ(found, expected);
    }

    // A search text matching two values of one record lists it once.
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // With LIKE the letter is found inside words. rec-1 matches by "O'Brien" and "Boston",
        // rec-2 by "Bob" and "Boston", so each of them has two matching values.
        useLanguage(QStringLiteral("ja"));
        const auto records = form->filteredSortedRecords(QStringLiteral("o"), nullptr, nullptr, false,
                                                         std::nullopt, {}, {}, db);
        ASSERT_TRUE(records);
        EXPECT_EQ(QSet<QString>(records->keyBegin(), records->keyEnd()), (QSet<QString>{"rec-1", "rec-2"}));
    });
}

} // namespace

namespace {

// A stored form whose records carry their sort columns, for the sorted fetch and summaries.
class LegacySortedFetchTest : public testing::Test
{
protected:
    // The form is built in memory and only its records are stored. The fields are kept as members
    // because the tests use the same objects for sorting and grouping.
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        form = std::make_shared<Form>();
        form->setPrimaryKey(QStringLiteral("frm-s"));
        form->setIsNewObject(false);
        name = legacyQueryField("fld-n", "text", "Name");
        amount = legacyQueryField("fld-a", "number", "Amount");
        form->setFields({name, amount});
    }
    // Writes the sort columns directly, since nothing here works them out from the values. The
    // number fills sort_number_1 and group_text, and the text gets no value row.
    void addRecord(const QString& key, const QVariant& text, const QVariant& number, bool deleted = false)
    {
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, is_deleted, sort_text_1, sort_number_1, "
                               "group_text) VALUES (?, 'frm-s', ?, ?, ?, ?)",
                               {key, deleted ? 1 : 0, text, number, number}));
        // A record without a number gets no value row either, so it has nothing to count or to
        // show in the list. Otherwise the value's key is "fv-" and the record's key.
        if (number.isValid()) {
            ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, number_value) "
                                   "VALUES (?, 'frm-s', ?, 'fld-a', ?)",
                                   {"fv-" + key, key, number}));
        }
    }
    // A fetch that gives no result is turned into a map with the key "none". That keeps it apart
    // from a fetch that worked and found no rows.
    QVariantMap fetch(bool sections = true)
    {
        QVariantMap result;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            result = form->filteredSortedFormEntries({}, nullptr, nullptr, false, std::nullopt, sections, {}, {}, db)
                         .value_or(QVariantMap{{"none", true}});
        });
        return result;
    }
    // The list mixes header maps with record maps. The key sectionHeader tells them apart, and the
    // headers come back in the order of the list.
    static QStringList headersOf(const QVariantMap& result)
    {
        QStringList headers;
        for (const QVariant& item : result.value("sortedFormEntries").toList())
            if (item.toMap().contains("sectionHeader"))
                headers.append(item.toMap().value("sectionHeader").toString());
        return headers;
    }

    legacytest::LegacyModelStore store{false};
    std::shared_ptr<Form> form;
    std::shared_ptr<legacy::Field> name;
    std::shared_ptr<legacy::Field> amount;
};

TEST_F(LegacySortedFetchTest, SectionsByLetterNumberAndGroup)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"));
    // An empty list still comes with its key, so callers can read sortedFormEntries without
    // checking for it.
    EXPECT_EQ(fetch(), (QVariantMap{{"sortedFormEntries", QVariantList()}})) << "no rows";

    form->setSortField1(name);
    addRecord("r1", "zebra", 5);
    addRecord("r2", QString::fromUtf8("Émile"), 1234.5);
    addRecord("r3", "apple", 2);
    addRecord("r4", QString::fromUtf8("Œuvre"), 7);
    addRecord("r5", "9 lives", 3);
    addRecord("r6", QVariant(), 4); // no value: continues the section before it
    addRecord("r7", "gone", 1, true);
    QVariantMap result = fetch();
    // Accented letters and ligatures go under their base letter, so Émile is under E and Œuvre
    // under O. The digit and the missing text share "#". The deleted "gone" does not produce a G.
    EXPECT_EQ(headersOf(result), (QStringList{"#", "A", "E", "O", "Z"}));
    const QVariantList entries = result.value("sortedFormEntries").toList();
    // Six live records and five headers make eleven entries.
    ASSERT_EQ(entries.size(), 11);
    EXPECT_EQ(entries.at(1).toMap().value("primaryKey"), "r6") << "a missing value sorts first and is '#'";
    // recordNumber counts records alone. r6 is the second entry of the list, after the "#" header,
    // but the first record, so its number is 0.
    EXPECT_EQ(entries.at(1).toMap().value("recordNumber").toLongLong(), 0);
    EXPECT_EQ(entries.at(3).toMap().value("sectionHeader"), "A");
    // A sectionIndex is the header's position in the mixed list. "#", r6 and r5 come before "A",
    // which makes it 3.
    EXPECT_EQ(entries.at(3).toMap().value("sectionIndex").toLongLong(), 3);
    // This number counts sections, not entries: "#" is 0, A is 1, E is 2 and O is 3.
    EXPECT_EQ(result.value("sectionNumbers").toMap().value("O").toLongLong(), 3);
    // The result also holds a list of records under each header's own name; here r6 and r5.
    EXPECT_EQ(result.value("#").toList().size(), 2);
    EXPECT_FALSE(result.contains("groupedByValues"));

    // Without sections the list holds records only.
    result = fetch(false);
    EXPECT_TRUE(headersOf(result).isEmpty());
    EXPECT_TRUE(result.value("sectionHeaderIndexes").toMap().isEmpty());

    // A number sort without grouping puts everyone under "#"; grouped by a decimal number the
    // header is the formatted number and its index the first four characters.
    form->setSortField1(amount);
    EXPECT_EQ(headersOf(fetch()), QStringList{"#"});
    // The formatter has to be set before the grouped fetch, because the header is made from the
    // formatted number.
    amount->setValue(QStringLiteral("numberFormatter"), QStringLiteral("decimal"));
    form->setGroupField(amount);
    result = fetch();
    // 1234.5 becomes "1,234.5" in the pinned locale, and its first four characters are "1,23",
    // with the separator counted as one.
    EXPECT_TRUE(headersOf(result).contains("1,234.5")) << headersOf(result).join('|').toStdString();
    EXPECT_TRUE(result.value("groupedByValues").toStringList().contains("1,23"));
    EXPECT_EQ(result.value("sortFieldType"), "number");

    // The list values of the fetched records come into the form's cache.
    ASSERT_TRUE(form->cachedFieldValuesByRecordId().isSet());
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // r2 has a stored amount, so after the fetch the cache has an entry for that field.
        EXPECT_TRUE(form->cachedFieldValuesByRecordId().fieldKeys("r2", db).contains("fld-a"));
    });
}

// The list values a fetch leaves are those the store holds for the records it listed: read for
// the whole form, kept while nothing is written, read again after a write, narrowed to the
// records a link lists (a few read their own, many choose among every record's), and each
// value read whole only when asked for.
TEST_F(LegacySortedFetchTest, ListValuesFollowTheListedRecordsAndTheStore)
{
    // The steps share one store and one cache, so their order matters: each fetch finds the cache
    // as the fetches and writes before it left it.
    form->setSortField1(name);
    addRecord("r1", "apple", 5);
    addRecord("r2", "pear", 7);
    addRecord("r3", "plum", QVariant());
    // The link and its parent exist in memory only. A listing of children needs just their two
    // keys, which are compared with the link columns of the records.
    auto link = legacyQueryField("fld-link", "form", "Children");
    link->setValue(QStringLiteral("linkToFormType"), QStringLiteral("toMany"));
    auto parent = std::make_shared<legacy::FormEntry>();
    parent->setPrimaryKey(QStringLiteral("parent"));
    // A reference, so the checks keep seeing the form's own cache after later fetches and edits.
    auto& cache = form->cachedFieldValuesByRecordId();
    // The cache counts as unset until a fetch has filled it.
    EXPECT_FALSE(cache.isSet());

    // Lists the records linked to the parent. This narrows what the cache shows to those children.
    const auto fetchChildren = [&] {
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            ASSERT_TRUE(form->filteredSortedFormEntries({}, parent, link, false, std::nullopt, true, {}, {}, db));
        });
    };
    // Neither side promises an order for its keys, so both are sorted before they are compared.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // The cache against the value objects the store gives for the same records.
    const auto expectAsStored = [&](const std::optional<QStringList>& keys, const char* when) {
        SCOPED_TRACE(when);
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            // Reads the values afresh from the store for the given records, or for the whole form
            // if no keys are given. Comparing the complete key lists finds entries that are too
            // many as well as those that are absent.
            const auto grouped = form->fieldValuesForListViewGrouped(db, keys);
            ASSERT_EQ(sorted(cache.recordKeys(db)), sorted(grouped.keys()));
            for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
                ASSERT_EQ(sorted(cache.fieldKeys(it.key(), db)), sorted(it.value().keys())) << it.key().toStdString();
                for (auto v = it.value().cbegin(); v != it.value().cend(); ++v) {
                    // Getting the value by its two keys makes the cache deliver a full object,
                    // which is then compared by key, number and field.
                    const auto cached = cache.value(it.key(), v.key(), db);
                    ASSERT_TRUE(cached) << it.key().toStdString();
                    EXPECT_EQ(cached->primaryKey(), v.value()->primaryKey());
                    EXPECT_EQ(cached->numberValue(), v.value()->numberValue());
                    EXPECT_EQ(cached->field(), v.value()->field());
                }
            }
        });
    };

    fetch();
    expectAsStored(std::nullopt, "every record");
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_FALSE(cache.containsRecord("r3", db)) << "a record without list values has no entry"; });

    // Written after the fetch: a new value, a deleted one and a changed one.
    ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, number_value) "
                           "VALUES ('fv-r3', 'frm-s', 'r3', 'fld-a', 9)"));
    ASSERT_TRUE(store.exec("UPDATE field_value SET is_deleted = 1 WHERE id = 'fv-r1'"));
    ASSERT_TRUE(store.exec("UPDATE field_value SET number_value = 70 WHERE id = 'fv-r2'"));
    fetch();
    expectAsStored(std::nullopt, "after writes");
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        ASSERT_TRUE(cache.value("r2", "fld-a", db));
        EXPECT_EQ(cache.value("r2", "fld-a", db)->numberValue().toDouble(), 70.0);
        // r1's value is marked deleted, so the lookup gives a null pointer though the row is still
        // in the table.
        EXPECT_FALSE(cache.value("r1", "fld-a", db));
    });

    // A link lists two records: first chosen from the cache of every record, then, after a
    // write, read on their own.
    ASSERT_TRUE(store.exec("UPDATE form_entry SET link_from_field_id = 'fld-link', link_from_form_entry_id = "
                           "'parent' WHERE id IN ('r2', 'r3')"));
    // The update of the link columns is a write too. This fetch reads the whole form again, so
    // that the children after it can be picked from a current cache.
    fetch();
    fetchChildren();
    expectAsStored(QStringList{"r2", "r3"}, "children chosen from every record");
    // r1 was read with the others but is not a child, so it must not show through the narrowed
    // cache.
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_FALSE(cache.containsRecord("r1", db)); });
    // The write makes the values of the whole form out of date. The next fetch of children follows
    // at once, with no full fetch in between.
    ASSERT_TRUE(store.exec("UPDATE field_value SET number_value = 8 WHERE id = 'fv-r3'"));
    fetchChildren();
    expectAsStored(QStringList{"r2", "r3"}, "children read on their own");

    // Many children after a write: every record is read once, the children shown.
    ASSERT_TRUE(store.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
        "INSERT INTO form_entry (id, form_id, sort_text_1, link_from_field_id, link_from_form_entry_id) "
        "SELECT 'm' || i, 'frm-s', 'many ' || i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'fld-link' END, "
        "'parent' FROM n"));
    ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, number_value) "
                           "SELECT 'fv-' || id, 'frm-s', id, 'fld-a', 1 FROM form_entry WHERE id LIKE 'm%'"));
    // Of the 700 new records every seventh has no link field, although the parent's key is set.
    // That leaves 600 children, and r2 and r3 make 602; a listing that checked the parent's key
    // alone would give 702.
    fetchChildren();
    QStringList children;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        db.executeQuery(QStringLiteral("SELECT id FROM form_entry WHERE link_from_field_id = 'fld-link'"), {},
                        [&](const qv::SQLiteRow& row) {
                            children.append(row.stringForColumn(0));
                            return true;
                        });
    });
    // Guards the size of the test data: with few children this step would not cover the case it is
    // meant for.
    ASSERT_GT(children.size(), 500);
    expectAsStored(children, "many children");
    // 7 is divisible by 7, so m7 has a value but is no child.
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_FALSE(cache.containsRecord("m7", db)); });

    // One value put in or taken out by hand; a record put in shows though the link left it out.
    auto extra = std::make_shared<legacy::FieldValue>();
    // This value is never stored. Finding the same object again shows that it came from the cache.
    extra->setPrimaryKey(QStringLiteral("fv-extra"));
    // The cache is addressed by the record's key, so an object with nothing but its key is enough.
    auto r1 = std::make_shared<legacy::FormEntry>();
    r1->setPrimaryKey(QStringLiteral("r1"));
    form->updateFieldValuesCache(r1, amount, extra);
    auto r2 = std::make_shared<legacy::FormEntry>();
    r2->setPrimaryKey(QStringLiteral("r2"));
    // A null value takes the field out of the record's entry.
    form->updateFieldValuesCache(r2, amount, nullptr);
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        EXPECT_EQ(cache.value("r1", "fld-a", db), extra);
        EXPECT_FALSE(cache.value("r2", "fld-a", db));
        // r2 keeps an entry without fields after its value is taken out. This differs from a
        // record that never had a list value, which has no entry.
        EXPECT_TRUE(cache.containsRecord("r2", db));
        EXPECT_TRUE(cache.fieldKeys("r2", db).isEmpty());
    });

    // Put in after a fetch of every record but before its keys are read: the values put in
    // win over what the store holds, and the other records come from the store.
    ASSERT_TRUE(store.exec("UPDATE field_value SET number_value = 6 WHERE id = 'fv-r3'"));
    // Nothing may ask the cache for its keys between this fetch and the two updates, as that would
    // turn this into the case tested above.
    fetch();
    form->updateFieldValuesCache(r1, amount, extra);
    form->updateFieldValuesCache(r2, amount, nullptr);
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        EXPECT_EQ(cache.value("r1", "fld-a", db), extra);
        EXPECT_FALSE(cache.value("r2", "fld-a", db));
        EXPECT_TRUE(cache.fieldKeys("r2", db).isEmpty());
        ASSERT_TRUE(cache.value("r3", "fld-a", db));
        // The 6 was written just before the fetch, so r3's value was read from the store again and
        // not carried over from the 8 seen earlier.
        EXPECT_EQ(cache.value("r3", "fld-a", db)->numberValue().toDouble(), 6.0);
    });
}

TEST_F(LegacySortedFetchTest, SummariesCountsAndSections)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"));
    form->setSortField1(name);
    addRecord("r1", "a", 2);
    addRecord("r2", "b", 5);
    addRecord("r3", "c", QVariant()); // no stored value: not counted
    addRecord("r4", "d", 100, true);
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // Three records are live but r3 has no value row, which leaves two.
        EXPECT_EQ(form->fetchCount({}, nullptr, nullptr, std::nullopt, db), 2.0);
        // 2 + 5 gives 7. The deleted record's 100 would show at once in the total or in the
        // maximum.
        EXPECT_EQ(form->calculateTotal({}, amount, "total", nullptr, nullptr, std::nullopt, db), 7.0);
        EXPECT_EQ(form->calculateTotal({}, amount, "max", nullptr, nullptr, std::nullopt, db), 5.0);
        // (2 + 5) / 2 gives 3.5; r3 does not count as a zero. The text names the kind, then the
        // field in brackets.
        EXPECT_EQ(form->calculationDisplay({}, amount, "avg", true, nullptr, nullptr, std::nullopt, db),
                  QStringLiteral("Avg (Amount): 3.5"));
        // This call with false gives no text at all, which is different from an empty one.
        EXPECT_EQ(form->calculationDisplay({}, amount, "count", false, nullptr, nullptr, std::nullopt, db),
                  std::nullopt);
        // A stored kind is never run as SQL.
        EXPECT_EQ(form->calculateTotal({}, amount, "max(1));drop table form_entry;--", nullptr, nullptr,
                                       std::nullopt, db),
                  0.0);
    });
    // The deleted record is counted here as well, so four rows mean that the table is still there
    // and untouched.
    EXPECT_EQ(store.count("select count(*) from form_entry"), 4);

    // Fields under their headings; a collapsed heading keeps its group empty.
    auto heading = [](const char* key, bool collapsed) {
        // The heading's key serves as its name too.
        auto field = legacyQueryField(key, "section", key);
        field->setIsCollapsed(collapsed);
        return field;
    };
    const auto f1 = legacyQueryField("f1", "text", "F1");
    const auto f2 = legacyQueryField("f2", "text", "F2");
    const auto f3 = legacyQueryField("f3", "text", "F3");
    const auto f4 = legacyQueryField("f4", "text", "F4");
    form->setFields({heading("h1", false), f1, f2, heading("h2", true), f3, heading("h3", false), f4});
    const auto groups = form->fieldsGroupedBySection();
    // There is one group per heading, and the headings themselves are not in the groups. A
    // collapsed heading still takes its place, so group numbers match heading numbers.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0), (legacy::LegacyFieldList{f1, f2}));
    EXPECT_TRUE(groups.at(1).isEmpty());
    EXPECT_EQ(groups.at(2), legacy::LegacyFieldList{f4});
    // Index 3 is h2, the collapsed heading between f2 and f3.
    form->fields().at(3)->setIsCollapsed(false);
    // The grouping is remembered by the form and has to be cleared before the fields are replaced.
    form->clearFieldsGroupedBySection();
    form->setFields({f1, f2, heading("h1", false)});
    const auto titles = form->sectionTitles();
    ASSERT_TRUE(titles);
    // f1 and f2 stand before the first heading and form a section of their own. It comes first and
    // has an empty name.
    ASSERT_EQ(titles->size(), 2);
    EXPECT_EQ(titles->at(0)->name(), QString());
}

// The list's order is the locale's (case ignored, accents after their letter, numbers inside
// text by value), ties go to the next sort column, and each record carries exactly its columns:
// checked against a plain sort of the same rows, with the headers of each run of records.
// Deleted records are left out; a text of white space only stays under the header before it,
// and an accent written as a separate mark heads its letter's section.
TEST_F(LegacySortedFetchTest, OrderAndRecordsMatchAPlainSortOfTheRows)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"));
    form->setSortField1(name);
    form->setSortField(2, amount);
    // The direction is set for the second sort column only, so the text still sorts upwards while
    // equal texts are put in order of falling amount.
    form->setValue(QStringLiteral("sortField2Direction"), QStringLiteral("desc"));
    struct Row
    {
        const char* key;
        const char* text; // nullptr: no stored sort text
        double amount;
        bool deleted = false;
    };
    // "item 9" comes before "item 10" by value. Three rows share that text apart from case, so
    // their amounts order them: 6, 2, -1. Other rows cover accents, a character that takes two
    // units in a QString, blanks, missing text and deleted records. In k18 the literal is split
    // after \x81, because the "c" that follows would otherwise be read as another hex digit.
    const Row rows[] = {{"k01", "item 10", 1},  {"k02", "item 9", 2},   {"k03", "Item 9", 6},
                        {"k04", "émile", 4},    {"k05", "Emile", 3},    {"k06", "zeta", 1},
                        {"k07", nullptr, 8},    {"k08", "Zeta", 3},     {"k09", "apple", 0},
                        {"k10", "Äpfel", 2},    {"k11", "10 lives", 5}, {"k12", "bee", 7},
                        {"k13", "Bee", 7.5},    {"k14", "item 9", -1},  {"k15", nullptr, 9},
                        {"k16", "\xF0\x9D\x90\x80 bold", 1}, {"k17", "  ", 2},
                        {"k18", "e\xCC\x81" "clair", 1}, {"k19", "apple", 3, true},
                        {"k20", "zz top", 4, true}};
    for (qsizetype i = 0; i < qsizetype(std::size(rows)); ++i) {
        const Row& row = rows[i];
        const QVariant text = row.text ? QVariant(QString::fromUtf8(row.text)) : QVariant();
        // The amount goes into sort_number_2, as it is the second sort column. Each row gets a
        // creation date one second after the row before it, so a date returned with the wrong
        // record is noticed.
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, sort_text_1, sort_number_2, date_created, "
                               "is_deleted) VALUES (?, 'frm-s', ?, ?, ?, ?)",
                               {row.key, text, row.amount, 1.5e9 + double(i), row.deleted ? 1 : 0}));
    }

    // Holds positions in rows, not keys, so that the checks below can reach each row's data.
    std::vector<qsizetype> expected;
    for (qsizetype i = 0; i < qsizetype(std::size(rows)); ++i)
        if (!rows[i].deleted)
            expected.push_back(i);
    // A missing text becomes an empty string here and sorts first, so k15 with 9 comes before k07
    // with 8. The larger amount wins a tie.
    std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
        const int byText = StringExtensions::localizedStandardCompare(QString::fromUtf8(rows[a].text),
                                                                      QString::fromUtf8(rows[b].text));
        return byText != 0 ? byText < 0 : rows[a].amount > rows[b].amount;
    });

    const QVariantMap result = fetch();
    QVariantList records;
    for (const QVariant& item : result.value("sortedFormEntries").toList())
        if (!item.toMap().contains("sectionHeader"))
            records.append(item);
    ASSERT_EQ(records.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qsizetype r = expected[size_t(i)];
        SCOPED_TRACE(rows[r].key);
        // The whole map is compared, so a column too many fails as well as one too few. Seconds
        // are multiplied by 1000 for the expected date.
        QVariantMap want{{"formId", "frm-s"},
                         {"primaryKey", rows[r].key},
                         {"sort_number_2", rows[r].amount},
                         {"dateCreated", QDateTime::fromMSecsSinceEpoch(qint64((1.5e9 + double(r)) * 1000), Qt::UTC)},
                         {"recordNumber", qint64(i)}};
        // A record without sort text has no such key at all, rather than an empty value under it.
        if (rows[r].text)
            want.insert("sort_text_1", QString::fromUtf8(rows[r].text));
        EXPECT_EQ(records.at(i).toMap(), want);
    }

    // Each header's list holds its run of records; the untitled and the digit-led share "#".
    QStringList headers;
    QMap<QString, QStringList> keysUnder;
    // sortedIndexValues names the headers, and each name is in turn the key of a list in the same
    // result.
    for (const QString& header : result.value("sortedIndexValues").toStringList()) {
        headers.append(header);
        for (const QVariant& record : result.value(header).toList())
            keysUnder[header].append(record.toMap().value("primaryKey").toString());
    }
    EXPECT_EQ(headers, (QStringList{"#", "A", "B", "E", "I", "Z"}));
    QStringList flat;
    for (const QString& header : std::as_const(headers))
        flat += keysUnder.value(header);
    QStringList want;
    for (const qsizetype r : expected)
        want.append(QString::fromLatin1(rows[r].key));
    // Joined in header order, the lists must give the full sorted order again. That shows that no
    // record is lost, repeated or put under a header out of its run.
    EXPECT_EQ(flat, want);
}

// Runs a statement given as text and checks how its index_value column is cut into sections.
TEST_F(LegacySortedFetchTest, RecordSectionsOfAStatement)
{
    // The index texts arrive in the order a, a, b, apple and empty, since the statement sorts by
    // id. A section therefore begins wherever the header changes from one row to the next.
    for (const auto& [key, index] : {std::pair{"r1", "a"}, {"r2", "a"}, {"r3", "b"}, {"r4", "apple"}, {"r5", ""}})
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, sort_text_1) VALUES (?, 'frm-s', ?)", {key, index}));
    auto& controller = legacy::FormsController::sharedFormsController();
    const QVariantMap result = controller.recordsForSql(
        "select form_id, sort_text_1 as index_value, id, date_created, date_modified from form_entry "
        "where id <> ? order by id",
        QStringLiteral("nobody"));
    const QVariantList flat = result.value("sortedFormEntries").toList();
    // Five records and four headers. "apple" starts a section of its own after b, although "a" has
    // had one before.
    ASSERT_EQ(flat.size(), 9);
    EXPECT_EQ(flat.at(0).toMap().value("sectionHeader"), "a");
    EXPECT_EQ(flat.at(3).toMap().value("sectionHeader"), "b");
    EXPECT_EQ(flat.at(3).toMap().value("sectionIndex").toLongLong(), 3);
    EXPECT_EQ(flat.at(7).toMap().value("sectionHeader"), "#");
    // The empty text goes under "#", the fourth section, hence 3. No entry has the number 2,
    // because the header of that section repeats an earlier one, and the first number is kept.
    EXPECT_EQ(result.value("sectionNumbers").toMap(), (QVariantMap{{"a", 0}, {"b", 1}, {"#", 3}}));
    // A statement without rows gives an empty map, without even the sortedFormEntries key.
    EXPECT_TRUE(controller.recordsForSql("select * from form_entry where 0", std::nullopt).isEmpty());
}


// The favourites grouped by their form's name: only favourite live records, one section per
// run of a form, a form the controller does not know and an unnamed one under "#"; nothing
// while the store is not initialized, and an empty result for a statement without rows.
TEST_F(LegacySortedFetchTest, FavouritesAndRawStatementsGroupByFormName)
{
    struct Row
    {
        const char* key;
        const char* form;
        int favourite;
        int deleted;
        const char* sortText;
    };
    // b2 is stored before b1, and form b before form a, so the expected order can only come from
    // sorting. a-not is no favourite and a-gone is deleted; both would otherwise come first in
    // their form.
    const Row rows[] = {
        {"b2", "frm-b", 1, 0, "2"}, {"b1", "frm-b", 1, 0, "1"}, {"a1", "frm-a", 1, 0, "1"},
        {"a-not", "frm-a", 0, 0, "0"}, {"a-gone", "frm-a", 1, 1, "0"}, {"x1", "frm-x", 1, 0, "1"},
        {"u1", "frm-u", 1, 0, "1"},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, is_favourite, is_deleted, sort_text_1) "
                               "VALUES (?, ?, ?, ?, ?)",
                               {row.key, row.form, row.favourite, row.deleted, row.sortText}));
    // Forms are made in memory, with just the key and name that the grouping needs.
    const auto namedForm = [](const char* key, const QString& name) {
        auto made = std::make_shared<Form>();
        made->setPrimaryKey(QString::fromLatin1(key));
        made->setName(name);
        return made;
    };
    auto& controller = legacy::FormsController::sharedFormsController();
    // The controller is shared by the whole process. Its forms are kept here and put back at the
    // end, so that later tests do not see these three.
    const auto before = controller.allFormsById();
    // frm-x is left out and frm-u has an empty name, which gives the two different ways to end up
    // under "#".
    controller.setAllFormsById({{"frm-a", namedForm("frm-a", "Apples")},
                                {"frm-b", namedForm("frm-b", "Bananas")},
                                {"frm-u", namedForm("frm-u", QString())}});
    controller.setDatabaseInitialized(false);
    EXPECT_FALSE(controller.favouriteRecords().has_value());
    controller.setDatabaseInitialized(true);
    const QVariantMap result = controller.favouriteRecords().value_or(QVariantMap());
    // The flag is set back at once, before any check can fail, so later tests find the controller
    // not initialized.
    controller.setDatabaseInitialized(false);

    const auto keysOf = [](const QVariant& list) {
        QStringList keys;
        for (const QVariant& row : list.toList())
            keys.append(row.toMap().value("primaryKey").toString());
        return keys;
    };
    // Sorted by form key, then by the first sort text: frm-a, frm-b, frm-u, frm-x.
    EXPECT_EQ(keysOf(result.value("sortedFormEntries")), (QStringList{"a1", "b1", "b2", "u1", "x1"}));
    QVariantList numbers;
    // The row numbers run on across the sections. Unlike the sorted fetch, this list holds records
    // only, with no headers in between.
    for (const QVariant& row : result.value("sortedFormEntries").toList())
        numbers.append(row.toMap().value("rowNumber"));
    EXPECT_EQ(numbers, (QVariantList{qint64(0), qint64(1), qint64(2), qint64(3), qint64(4)}));
    EXPECT_EQ(keysOf(result.value("Apples")), QStringList{"a1"});
    EXPECT_EQ(keysOf(result.value("Bananas")), (QStringList{"b1", "b2"}));
    // The unnamed form and the unknown one follow each other: one run under "#".
    EXPECT_EQ(keysOf(result.value("#")), (QStringList{"u1", "x1"}));
    EXPECT_EQ(result.value("sortedFormEntries").toList().first().toMap().value("formId"), "frm-a");
    // The index is sorted by itself: "#" comes first here although its records are last in the
    // list.
    EXPECT_EQ(result.value("sortedIndexValues").toStringList(), (QStringList{"#", "Apples", "Bananas"}));
    // The short index takes the first character of each header.
    EXPECT_EQ(result.value("groupedByValues").toStringList(), (QStringList{"#", "A", "B"}));

    EXPECT_TRUE(controller.dictionaryFromRawSQL("select form_id, id from form_entry where 0").isEmpty());
    controller.setAllFormsById(before);
}

} // namespace
