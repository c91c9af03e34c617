/*
 * Tests how saved-search rules are read from keyed archives, fitted to a form's current fields and
 * put into words. The decoder test builds archive bytes with RuleArchive, decodes them and
 * compares the outcome with a hand-built predicate, or expects a refusal with an error set. The
 * saved-search tests put such bytes, or the program's own archived form, on a FormSearch and read
 * the rules back as predicates and items, or pass it single rules to be phrased. Rules name their
 * field by its name, so the fields made by searchTestForm decide which rules survive and how each
 * one reads.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormSearch.h"
#include "support/LegacyBackupBuilder.h"

#include "TestSupport.h"

#include "foundation/QVError.h"
#include "utilities/DateUtilities.h"
#include "utilities/LegacyKeyedArchive.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

namespace {

using legacytest::KeyedArchiveWriter;

// Class chains as a keyed archive records them: the object's own class first, then its ancestors
// up to NSObject.
const QStringList kComparisonClasses{"NSComparisonPredicate", "NSPredicate", "NSObject"};
const QStringList kCompoundClasses{"NSCompoundPredicate", "NSPredicate", "NSObject"};

// Rules written as the platform archives them.
struct RuleArchive
{
    // The ids returned by the helpers below point into this writer, so rules can be combined only
    // within one RuleArchive. Each archive in these tests starts with a new one.
    KeyedArchiveWriter writer;

    // Writes the bare value first and then an expression that refers to it by id. An empty
    // QVariant is passed for operators that take no value, such as 7 and 10.
    quint64 constant(const QVariant& value)
    {
        return writer.addObject({"NSConstantValueExpression", "NSExpression", "NSObject"},
                                {{"NSExpressionType", 0}},
                                {{"NSConstantValue", writer.add(value)}});
    }
    // An expression of type 4 holds a selector name and an argument list instead of a value. With
    // "now" and no arguments, the decoder is expected to turn it into the text "$now".
    quint64 function()
    {
        return writer.addObject({"NSFunctionExpression", "NSExpression", "NSObject"},
                                {{"NSExpressionType", 4}},
                                {{"NSSelectorName", writer.add(QStringLiteral("now"))},
                                 {"NSArguments", writer.add(QVariantList{})}});
    }
    // The operator code sits in an object of its own, which the rule refers to by id. The field
    // name goes in as a constant expression on the left, so both sides of a rule can have the same
    // shape.
    quint64 comparison(const QString& field, int code, quint64 right)
    {
        const quint64 op =
            writer.addObject({"NSPredicateOperator", "NSObject"}, {{"NSOperatorType", code}}, {});
        return writer.addObject(kComparisonClasses, {},
                                {{"NSPredicateOperator", op},
                                 {"NSLeftExpression", constant(field)},
                                 {"NSRightExpression", right}});
    }
    // Type 0 negates its rules, 1 requires all of them and 2 accepts any. The rules must already
    // have been added, because the group stores just their ids.
    quint64 compound(int type, const QList<quint64>& rules)
    {
        return writer.addObject(kCompoundClasses, {{"NSCompoundPredicateType", type}},
                                {{"NSSubpredicates", writer.addArrayOfUids(rules)}});
    }
    QByteArray finish(quint64 root) { return writer.finish(root); }
};

// Runs each archive through the decoder. A readable archive must give the expected predicate; an
// unreadable one must give no predicate at all, not a partial one, and must set the error.
TEST(LegacySearchDecoderTest, RulesFromKeyedArchives)
{
    // A whole second in UTC, so there is no fraction or local offset to lose on the way through
    // the archive.
    const QDateTime due = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct Case
    {
        const char* name;
        // A function rather than ready bytes, so an archive is built when its case runs.
        std::function<QByteArray()> archive;
        // Empty means that the decoder has to refuse the archive.
        std::optional<QVPredicate> expected;
    };
    const QList<Case> cases{
        {"text comparison",
         [] {
             // Operator 99 is the platform's "contains". The code must come through unchanged, not
             // mapped to a numbering of its own.
             RuleArchive a;
             return a.finish(a.comparison("Name", 99, a.constant(QStringLiteral("abc"))));
         },
         QVPredicate::comparison("Name", 99, QStringLiteral("abc"))},
        {"number, all",
         [] {
             // An integer and a real in one group: Price greater than 5 and Weight less than 2.5.
             RuleArchive a;
             return a.finish(a.compound(1, {a.comparison("Price", 2, a.constant(qlonglong(5))),
                                            a.comparison("Weight", 0, a.constant(2.5))}));
         },
         QVPredicate::andPredicate({QVPredicate::comparison("Price", 2, qlonglong(5)),
                                    QVPredicate::comparison("Weight", 0, 2.5)})},
        {"date and check mark, any",
         [due] {
             RuleArchive a;
             return a.finish(a.compound(2, {a.comparison("Due", 3, a.constant(due)),
                                            a.comparison("Done", 4, a.constant(true))}));
         },
         QVPredicate::orPredicate({QVPredicate::comparison("Due", 3, due),
                                   QVPredicate::comparison("Done", 4, true)})},
        {"none",
         [] {
             // Operator 7 takes no value, so the empty constant on the right must decode to a
             // comparison without a value, not to one with an empty text.
             RuleArchive a;
             return a.finish(a.compound(0, {a.comparison("Name", 7, a.constant({}))}));
         },
         QVPredicate::notPredicate({QVPredicate::comparison("Name", 7)})},
        {"function on the right is the current time",
         [] {
             RuleArchive a;
             return a.finish(a.comparison("Due", 0, a.function()));
         },
         QVPredicate::comparison("Due", 0, QStringLiteral("$now"))},
        {"nested group",
         [] {
             // The inner group is added first because the outer one needs its id. Together they
             // read: C is empty, and A is 1 or B is 2.
             RuleArchive a;
             const quint64 inner = a.compound(2, {a.comparison("A", 4, a.constant(qlonglong(1))),
                                                  a.comparison("B", 4, a.constant(qlonglong(2)))});
             return a.finish(a.compound(1, {a.comparison("C", 10, a.constant({})), inner}));
         },
         QVPredicate::andPredicate(
             {QVPredicate::comparison("C", 10),
              QVPredicate::orPredicate({QVPredicate::comparison("A", 4, qlonglong(1)),
                                        QVPredicate::comparison("B", 4, qlonglong(2))})})},
        {"a group holding itself",
         [] {
             // The id is reserved before the object exists, so the list can refer to it. The group
             // is then written under that same id with the list as its rules, which closes the
             // loop: group, list, group. The decoder has to stop and refuse instead of following
             // it forever.
             RuleArchive a;
             const quint64 self = a.writer.reserve();
             const quint64 list = a.writer.addArrayOfUids({self});
             a.writer.addObject(kCompoundClasses, {{"NSCompoundPredicateType", 1}},
                                {{"NSSubpredicates", list}}, qint64(self));
             return a.finish(self);
         },
         std::nullopt},
        {"groups nested past any real search",
         [] {
             // Each pass wraps the previous rule in one more group, giving 400 groups around a
             // single comparison. Nothing here is circular, so a check for repeated ids alone
             // would not catch it; the decoder needs a limit on depth as well.
             RuleArchive a;
             quint64 rule = a.comparison("A", 4, a.constant(qlonglong(1)));
             for (int i = 0; i < 400; ++i)
                 rule = a.compound(1, {rule});
             return a.finish(rule);
         },
         std::nullopt},
        {"a rule class the reader does not know",
         [] {
             // The chain still contains NSPredicate, so recognising a known ancestor must not be
             // enough to accept a rule.
             RuleArchive a;
             return a.finish(a.writer.addObject({"NSBlockPredicate", "NSPredicate", "NSObject"},
                                                {}, {}));
         },
         std::nullopt},
        {"rules that are not a list",
         [] {
             // A group whose rules entry is a plain text must be refused, not read as a group
             // without rules.
             RuleArchive a;
             return a.finish(a.writer.addObject(kCompoundClasses, {{"NSCompoundPredicateType", 1}},
                                                {{"NSSubpredicates", a.writer.add("x")}}));
         },
         std::nullopt},
        {"a rule without an operator",
         [] {
             // Both sides are present and just the operator is absent. Falling back to code 0
             // would silently turn the rule into "less than".
             RuleArchive a;
             return a.finish(a.writer.addObject(
                 kComparisonClasses, {},
                 {{"NSLeftExpression", a.constant("A")}, {"NSRightExpression", a.constant(1)}}));
         },
         std::nullopt},
        {"not an archive", [] { return QByteArray("bplist00 nothing"); }, std::nullopt},
    };
    // Declared ahead of the loop so that it is in scope for each refused archive, whose decoding
    // is expected to warn with this text.
    qvtest::ExpectWarning unread("saved search rules not read");
    for (const auto& c : cases) {
        // A new error for each case, so one set by an earlier refusal cannot satisfy the check of
        // a later one.
        QVError error;
        const auto decoded = qv::LegacyKeyedArchive::decodePredicate(c.archive(), &error);
        EXPECT_EQ(decoded.has_value(), c.expected.has_value()) << c.name;
        if (decoded && c.expected) {
            // Descriptions are compared, so a mismatch prints both rules in readable form.
            EXPECT_EQ(decoded->description(), c.expected->description()) << c.name;
        }
        if (!c.expected) {
            EXPECT_TRUE(error.isSet()) << c.name;
        }
    }
    // "$now" stays archivable in our own form.
    const auto now = QVPredicate::comparison("Due", 0, QStringLiteral("$now"));
    EXPECT_EQ(QVPredicate::fromArchivedData(now.archivedData()), now);
}

// Builds a form in memory with a field for each kind that the phrases distinguish. The keys are
// the names in capitals, "Name" becoming "NAME", so a rule that matches by name cannot match by
// key by accident.
std::shared_ptr<legacy::Form> searchTestForm()
{
    auto form = std::make_shared<legacy::Form>();
    form->setPrimaryKey(QStringLiteral("F"));
    legacy::LegacyFieldList fields;
    const QList<std::pair<const char*, const char*>> named{
        {"Name", "text"},        {"Price", "number"},        {"Due", "date"},
        {"Done", "check_mark"},  {"Person", "contact"},      {"Added", "date_created"},
        {"Heading", "section"}};
    for (const auto& [name, type] : named) {
        auto field = std::make_shared<legacy::Field>();
        field->setPrimaryKey(QString::fromLatin1(name).toUpper());
        field->setName(QString::fromLatin1(name));
        field->setType(QString::fromLatin1(type));
        // Form and field are linked in both directions: here from the field, and through setFields
        // below from the form.
        field->setForm(form);
        fields.append(field);
    }
    form->setFields(fields);
    return form;
}

// Puts raw rule data on an otherwise new search. The data may be a platform archive, the program's
// own form or empty.
std::shared_ptr<legacy::FormSearch> searchWithData(const std::shared_ptr<legacy::Form>& form,
                                                   const QByteArray& data)
{
    auto search = std::make_shared<legacy::FormSearch>();
    search->setForm(form);
    search->setFormId(form->primaryKey());
    search->setSearchPredicateData(data);
    return search;
}

// Reading the rules leaves out those whose field the form does not have, while the group around
// them stays as it was.
TEST(LegacySavedSearchTest, RulesOnMissingFieldsAreDroppedAndTheGroupKeepsItsKind)
{
    const auto form = searchTestForm();
    for (int kind : {QVPredicate::AndPredicateType, QVPredicate::OrPredicateType,
                     QVPredicate::NotPredicateType}) {
        RuleArchive a;
        // "Gone" is no field of the form. It stands between two rules that are, so the result must
        // close the gap and keep Name before Price.
        const QByteArray data = a.finish(a.compound(
            kind, {a.comparison("Name", 99, a.constant(QStringLiteral("x"))),
                   a.comparison("Gone", 4, a.constant(qlonglong(1))),
                   a.comparison("Price", 2, a.constant(qlonglong(3)))}));
        const auto search = searchWithData(form, data);
        const auto read = search->searchPredicate();
        // Fatal, because the next check dereferences the result.
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, QVPredicate::compound(kind, {QVPredicate::comparison("Name", 99, "x"),
                                                      QVPredicate::comparison("Price", 2,
                                                                              qlonglong(3))}));
        // The data written back (what a save would store) keeps the kind too, in our form.
        EXPECT_EQ(QVPredicate::fromArchivedData(search->searchPredicateData()), read);
        EXPECT_EQ(search->searchPredicate(), read);
    }

    // A lone rule on a renamed field leaves no rules and no data.
    const auto lone = searchWithData(
        form, QVPredicate::comparison("Old name", 4, QStringLiteral("a")).archivedData());
    EXPECT_FALSE(lone->searchPredicate());
    // Null, not merely of zero length: no empty group may be left behind as data.
    EXPECT_TRUE(lone->searchPredicateData().isNull());

    // Every read follows the form's current fields.
    const auto followed = searchWithData(
        form, QVPredicate::orPredicate({QVPredicate::comparison("Name", 7),
                                        QVPredicate::comparison("Price", 7)})
                  .archivedData());
    // Name and Price both exist at this point, so both rules become items.
    EXPECT_EQ(followed->itemsFromSearchPredicate().size(), 2);
    // The first field is Name. Once it is called Title, the rule on "Name" matches nothing and
    // drops out on the next read, although the search itself was not touched.
    form->fields().first()->setName(QStringLiteral("Title"));
    EXPECT_EQ(followed->itemsFromSearchPredicate().size(), 1);
    // With one rule left, the group must remain an "or" group and not collapse into the bare
    // comparison.
    EXPECT_EQ(followed->searchPredicate()->compoundPredicateType(), QVPredicate::OrPredicateType);

    const auto empty = searchWithData(form, {});
    EXPECT_TRUE(empty->itemsFromSearchPredicate().isEmpty());

    // The copy has no key of its own yet but shares the form object, so its rules are filtered by
    // the same fields as those of the search it came from.
    const auto copy = followed->duplicateSearchInDatabase();
    EXPECT_TRUE(copy->primaryKey().isEmpty());
    EXPECT_EQ(copy->searchPredicate(), followed->searchPredicate());
    EXPECT_EQ(copy->form(), form);
}

// Checks the wording of single rules. The search has no rules of its own; each rule is passed in,
// and the form supplies the type of the field it names.
TEST(LegacySavedSearchTest, RuleItemsAndPhrases)
{
    const auto form = searchTestForm();
    auto search = std::make_shared<legacy::FormSearch>();
    search->setForm(form);
    const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct Case
    {
        QVPredicate rule;
        std::optional<QString> operatorValue; // none: the item holds "fieldName" only
    };
    // The same code reads differently by field type: 99 is "contains" for a text, "is" for a
    // number and has no phrase for a date. An unknown period such as "$nextCentury" keeps the
    // opening words and leaves the name blank.
    const QList<Case> cases{
        {QVPredicate::comparison("Name", 99, QStringLiteral("abc")), QStringLiteral("contains abc")},
        {QVPredicate::comparison("Name", 5, QStringLiteral("abc")),
         QStringLiteral("does not contain abc")},
        {QVPredicate::comparison("Name", 10), QStringLiteral("is empty")},
        {QVPredicate::comparison("Price", 99, qlonglong(5)), QStringLiteral("is 5")},
        {QVPredicate::comparison("Price", 1, 2.5), QStringLiteral("is less than or equal to 2.5")},
        {QVPredicate::comparison("Price", 7), QStringLiteral("is not empty")},
        {QVPredicate::comparison("Due", 6), QStringLiteral("is today")},
        {QVPredicate::comparison("Due", 100, QStringLiteral("$lastMonth")),
         QStringLiteral("is in the period: Last Month")},
        {QVPredicate::comparison("Due", 100, QStringLiteral("$nextCentury")),
         QStringLiteral("is in the period: ")},
        {QVPredicate::comparison("Due", 0, day),
         QStringLiteral("is before ") + DateUtilities::formatLongDate(day)},
        {QVPredicate::comparison("Added", 2, day),
         QStringLiteral("is after ") + DateUtilities::formatLongDate(day)},
        {QVPredicate::comparison("Due", 99, day), std::nullopt},
        {QVPredicate::comparison("Done", 4, qlonglong(1)), QStringLiteral("is Yes")},
        {QVPredicate::comparison("Done", 4, qlonglong(0)), QStringLiteral("is No")},
        {QVPredicate::comparison("Done", 5, qlonglong(1)), std::nullopt},
        {QVPredicate::comparison("Person", 99, QStringLiteral("Ann")), QStringLiteral("contains Ann")},
        {QVPredicate::comparison("Heading", 4, QStringLiteral("x")), std::nullopt},
        {QVPredicate::comparison("Name", 42, QStringLiteral("x")), std::nullopt},
    };
    for (const auto& c : cases) {
        const QVariantMap item = search->predicateToDictionary(c.rule);
        // The field name is there even when the rule has no phrase.
        EXPECT_EQ(item.value("fieldName").toString(), c.rule.fieldName());
        // The key itself must be absent for such a rule, so an empty text would fail here.
        EXPECT_EQ(item.contains("operatorValue"), c.operatorValue.has_value())
            << c.rule.description().toStdString();
        if (c.operatorValue) {
            EXPECT_EQ(item.value("operatorValue").toString(), *c.operatorValue)
                << c.rule.description().toStdString();
        }
    }
    // This call returns the pattern with its placeholder still in it; predicateToDictionary gives
    // the finished phrase, as in "contains abc".
    EXPECT_EQ(search->operatorNameForPredicate(QVPredicate::comparison("Name", 99, "x"), "Name"),
              QStringLiteral("contains %@"));
    // X is not a field of the form, so there is no type to choose a wording by.
    EXPECT_FALSE(search->operatorNameForPredicate(QVPredicate::comparison("X", 4, "x"), "X"));
}

} // namespace
