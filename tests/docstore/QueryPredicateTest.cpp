/*
 * Checks predicates from text to query result. The first test parses formats and evaluates them
 * against one object, without a database. The fixture then stores a few fields and link records,
 * and the other two tests run parsed predicates as queries, one over a prepared view and one over
 * the whole database. A query is created once and run several times with different variables, so
 * parsing and indexing are separate from binding.
 */
#include "ViewFixture.h"

#include "docstore/Predicate.h"
#include "docstore/PredicateQuery.h"

using docstore::EmitFunction;
using docstore::Predicate;
using docstore::PredicateQuery;
using docstore::SortDescriptor;

TEST(PredicateTest, parsedPredicatesEvaluateWithBoundVariables)
{
    // The values are picked to sit on the edges of the comparisons: recordCount equals $n, and
    // ratio equals the 0.5 it is compared with. In "recordCount > $n OR ratio =< 0.5" the left
    // side is therefore false and the right side alone makes it true.
    const QVariantMap object{{"type", "QVField"},       {"linkToForm", "frm-1"},
                             {"recordCount", 3},        {"ratio", 0.5},
                             {"hideWhenLinked", false}, {"values", QVariantMap{{"f1", "Ab"}}}};
    const QVariantMap vars{{"formId", "frm-1"}, {"other", "frm-2"}, {"n", 3}};
    const std::pair<const char*, bool> cases[] = {
        {"linkToForm == $formId", true},
        {"linkToForm == $other", false},
        {"linkToForm != $other AND type = 'QVField'", true},
        {"recordCount > 0 && hideWhenLinked = NO", true},
        {"recordCount >= $n and recordCount <= 3.0 and recordCount < 4 and recordCount => 3", true},
        {"recordCount > $n OR ratio =< 0.5", true},
        {"NOT (recordCount > 2) || !(ratio < 1)", false},
        {"values.f1 == \"Ab\" and values.f1 != 'ab'", true},
        {"values.f1 < 'b' AND values.f1 > 'a'", true},         // texts order by the collation
        {"missing == nil and missing != 0", true},             // a missing property is null
        {"recordCount == '3'", false},                         // a number is not its text
        {"recordCount < 'zzz' or recordCount > 'zzz'", false}, // and is never ordered with it
        {"hideWhenLinked == 0 and hideWhenLinked < YES", true},
        {"TRUEPREDICATE and not FALSEPREDICATE", true},
        {"ratio <> -0.5e0", true},
    };
    for (const auto& [format, expected] : cases) {
        QVError error;
        const auto p = Predicate::parse(QString::fromUtf8(format), &error);
        ASSERT_TRUE(p) << format << ": " << error.description().toStdString();
        EXPECT_EQ(p->evaluate(object, vars), expected) << format;
    }
    // The empty text is an error too, not a predicate that accepts everything. The others stop at
    // a missing operand, an open quote, an open parenthesis, leftover input, a nameless variable
    // and an unknown operator.
    for (const char* bad : {"", "a ==", "a == 'x", "(a == 1", "a == 1 b", "$ == 1", "a ~ 1"}) {
        QVError error;
        EXPECT_FALSE(Predicate::parse(QString::fromUtf8(bad), &error)) << bad;
        EXPECT_EQ(error.code(), docstore::kBadRequest) << bad;
    }
    // x is used twice but listed once.
    const auto p = Predicate::parse("a == $x and (b == $y or c == $x)");
    EXPECT_EQ(p->variableNames(), QStringList({"x", "y"}));
    // Without bindings, a false variable-free part still decides.
    EXPECT_EQ(Predicate::parse("a == $x and b == 1")->evaluateWithoutVariables({{"b", 2}}),
              std::optional<bool>(false));
    // Here b == 1 holds, so the result hangs on $x and stays open. With b at 2, as above, the AND
    // is false whatever x is.
    EXPECT_EQ(Predicate::parse("a == $x and b == 1")->evaluateWithoutVariables({{"b", 1}}),
              std::nullopt);
}

class QueryPredicateTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        const struct
        {
            const char* id;
            const char* type;
            const char* link;
            const char* name;
        } docs[] = {
            {"fld-1", "QVField", "frm-1", "b"},      {"fld-2", "QVField", "frm-2", "a"},
            {"fld-3", "QVField", "frm-1", "a"},      {"lnk-1", "QVLinkRecord", "frm-1", "c"},
            {"lnk-2", "QVLinkRecord", "frm-2", "d"},
        };
        db->inTransaction([&] {
            for (const auto& d : docs) {
                // Fields and link records keep the form under different keys, so a predicate on
                // one key finds nothing in the other kind.
                const QString key = QString::fromLatin1(d.type) == "QVField"
                                        ? QStringLiteral("linkToForm")
                                        : QStringLiteral("linkFromForm");
                put(QString::fromLatin1(d.id), {{"type", d.type}, {key, d.link}, {"name", d.name}});
            }
            return true;
        });
    }
};

// The two fields of frm-1 are named b and a, in the reverse of their identifier order. Getting
// fld-3 before fld-1 thus proves that the ordering by name was applied.
TEST_F(QueryPredicateTest, overAViewWithAVariableAndAnOrdering)
{
    auto fields = db->view(QStringLiteral("fields"));
    // The map function has no type test of its own; the type is given to the view instead.
    fields->setDocumentType(QStringLiteral("QVField"));
    fields->setMap([](const QVariantMap& doc,
                      const EmitFunction& emitRow) { emitRow(doc.value("_id"), QVariant()); },
                   QStringLiteral("1"));
    QVError error;
    auto query = PredicateQuery::create(fields, *Predicate::parse("linkToForm == $formId"),
                                        {SortDescriptor{"name", true, {}}}, &error);
    ASSERT_TRUE(query) << error.description().toStdString();
    auto rows = query->run({{"formId", "frm-1"}}, &error);
    ASSERT_TRUE(rows) << error.description().toStdString();
    EXPECT_EQ(ids(*rows), QStringList({"fld-3", "fld-1"}));
    EXPECT_EQ(ids(*query->run({{"formId", "frm-2"}})), QStringList({"fld-2"}));
    EXPECT_FALSE(query->temporaryView());

    // An unbound variable makes the run fail. It is not taken as null, which would quietly give an
    // empty or wrong result.
    EXPECT_FALSE(query->run({}, &error));
    EXPECT_EQ(error.code(), docstore::kBadRequest);
}

TEST_F(QueryPredicateTest, overTheWholeDatabaseThroughATemporaryView)
{
    QVError error;
    // With no view to read, the query makes one of its own, and a test can reach it through
    // temporaryView().
    auto query = PredicateQuery::create(
        db, *Predicate::parse("linkFromForm == $formId and type = 'QVLinkRecord'"), {}, &error);
    ASSERT_TRUE(query) << error.description().toStdString();
    auto rows = query->run({{"formId", "frm-1"}}, &error);
    ASSERT_TRUE(rows) << error.description().toStdString();
    EXPECT_EQ(ids(*rows), QStringList({"lnk-1"}));
    // The type test needs no variable, so only the link records were indexed.
    auto temporary = query->temporaryView();
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->totalRows(), 2);

    // Documents written later are found at the next run.
    put(QStringLiteral("lnk-3"), {{"type", "QVLinkRecord"}, {"linkFromForm", "frm-1"}});
    // The same query object is used again, so its view has to catch up with the new document
    // before the rows are read.
    EXPECT_EQ(ids(*query->run({{"formId", "frm-1"}})), QStringList({"lnk-1", "lnk-3"}));

    // The name is read first because it is needed to look the view up after its deletion. A later
    // run then fails; it does not make the view again.
    const QString name = temporary->name();
    ASSERT_TRUE(temporary->deleteView());
    EXPECT_FALSE(db->existingView(name));
    EXPECT_FALSE(query->run({{"formId", "frm-1"}}, &error));
}
