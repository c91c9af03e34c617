/*
 * Checks how a calculation's formula passes between its stored text, where bracketed references
 * hold field identifiers, the text with field names, and a list of tokens. The fixture builds an
 * orders form with a linked items form and a table of lines. A test writes raw formula text
 * through setFormula and reads it back through the converters of QVField. Since identifiers are
 * made anew for the models, ids puts them into readable placeholders, and tokensText turns tokens
 * back into stored text, so that expectations stay plain strings.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVFieldProxy.h"
#include "model/QVForm.h"

namespace {

// Orders with two numbers, a link to items and a table of lines, and a calculation whose
// formula the tests set.
class FormulaFieldReferencesTest : public ModelFixture
{
protected:
    // The base SetUp has to run first, because newModel and db are used right after it. The table
    // must exist before the first subField call, which links the new field to it.
    void SetUp() override
    {
        ModelFixture::SetUp();
        orders = newModel<QVForm>();
        items = newModel<QVForm>();
        price = addField(orders, QStringLiteral("number"), QStringLiteral("Price"));
        qty = addField(orders, QStringLiteral("number"), QStringLiteral("Qty"));
        link = addField(orders, QStringLiteral("form"), QStringLiteral("Items"));
        link->setToOne(QStringLiteral("linkToForm"), items);
        cost = addField(items, QStringLiteral("number"), QStringLiteral("Cost"));
        lines = addField(orders, QStringLiteral("table"), QStringLiteral("Lines"));
        amount = subField(QStringLiteral("number"), QStringLiteral("Amount"));
        subField(QStringLiteral("photo"), QStringLiteral("Picture"));
        note = subField(QStringLiteral("note"), QStringLiteral("Note"));
        total = addField(orders, QStringLiteral("calc"), QStringLiteral("Total"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    }

    std::shared_ptr<QVField> subField(const QString& type, const QString& name)
    {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setToOne(QStringLiteral("tableField"), lines);
        // Index 999 is far past the end of the table, so sub-fields line up in the order they are
        // made; the last test relies on this when it expects amount, note and then its own
        // calculation.
        lines->insertObjectInTableFieldsAtIndex(field, 999);
        return field;
    }

    // "{price}" and the like replaced by the identifiers.
    QString ids(QString text) const
    {
        // Only these six placeholders are replaced. Other text in braces, such as {total}, passes
        // through unchanged.
        const std::pair<const char*, std::shared_ptr<QVField>> fields[] = {
            {"{price}", price}, {"{qty}", qty},       {"{link}", link},
            {"{cost}", cost},   {"{lines}", lines}, {"{amount}", amount}};
        for (const auto& [placeholder, field] : fields)
            text.replace(QLatin1String(placeholder), field->documentID());
        return text;
    }

    void setFormula(const QString& formula)
    {
        total->setValueForKey(QStringLiteral("formula"), formula);
    }

    static QString tokensText(const QVField::FormulaTokenList& tokens)
    {
        QString text;
        for (const auto& token : tokens) {
            if (const auto* run = std::get_if<QString>(&token)) {
                text += *run;
                continue;
            }
            const auto& proxy = std::get<QVFieldProxy>(token);
            // The reference is built from the inside out. Field C reached through link L with the
            // word Max grows from C to L::C to Max::L::C and ends as [Max::L::C].
            QString inside = proxy.documentID();
            if (!proxy.parentFieldID().isEmpty())
                inside = proxy.parentFieldID() + QStringLiteral("::") + inside;
            if (!proxy.calculationType().isEmpty())
                inside = proxy.calculationType() + QStringLiteral("::") + inside;
            text += u'[' + inside + u']';
        }
        return text;
    }

    std::shared_ptr<QVForm> orders;
    std::shared_ptr<QVForm> items;
    std::shared_ptr<QVField> price, qty, link, cost, lines, amount, note, total;
};

TEST_F(FormulaFieldReferencesTest, IdentifiersNamesTokensAndCopiesRoundTrip)
{
    qvtest::ExpectWarning unresolved(QStringLiteral("names no field"));
    qvtest::ExpectWarning unmapped(QStringLiteral("has no new field"));
    struct Case
    {
        const char* stored;
        const char* names;
    };
    // The cases keep what is not a reference to a known field: spaces and line breaks, a bracketed
    // name inside quotes, an identifier no field has, and a bracket that is not closed. Total is
    // also the name of the calculation here, yet in front of a link it stays the aggregate word.
    const Case cases[] = {
        {"[{price}] + [{qty}]", "[Price] + [Qty]"},
        {"  [{price}]*2\n  -[{qty}] ", "  [Price]*2\n  -[Qty] "},
        {"CONCAT(\"[Price] is\";[{price}])", "CONCAT(\"[Price] is\";[Price])"},
        {"[fld-00000000000000000000000000000000] + [{qty}]",
         "[fld-00000000000000000000000000000000] + [Qty]"},
        {"[Total::{link}::{cost}] / [{link}::{cost}]", "[Total::Items::Cost] / [Items::Cost]"},
        {"[sum::{lines}::{amount}]+[1", "[sum::Lines::Amount]+[1"},
    };
    auto copyOfPrice = newModel<QVField>();
    auto copyOfLink = newModel<QVField>();
    // Quantity, cost and the table have no copy, so a formula that names them shows what happens
    // to unmapped references. In [link::cost] only the link part is exchanged.
    const QMap<QString, std::shared_ptr<QVField>> copies{{price->documentID(), copyOfPrice},
                                                         {link->documentID(), copyOfLink}};
    for (const Case& c : cases) {
        const QString stored = ids(QString::fromUtf8(c.stored));
        const QString names = ids(QString::fromUtf8(c.names));
        SCOPED_TRACE(qPrintable(stored));
        setFormula(stored);
        EXPECT_EQ(total->formulaWithFieldNames(), names);
        EXPECT_EQ(total->formulaForDisplay(), names);
        EXPECT_EQ(total->formulaWithFieldIdsForText(names), stored);

        const auto tokens = total->formulaWithFieldsForTokenizer();
        ASSERT_TRUE(tokens);
        EXPECT_EQ(tokensText(*tokens), stored);
        total->setFormulaWithFieldsForTokenizer(*tokens);
        EXPECT_EQ(total->formulaWithFieldsForTokenizer(), tokens) << "the token layout reads back";
        // Setting tokens stores them with separators, which the display text shows as spaces. The
        // original had none or other ones, so both sides are compared without spaces.
        EXPECT_EQ(total->formulaForDisplay().value_or(QString()).remove(u' '),
                  QString(names).remove(u' '));

        // The token setter above rewrote the formula in its own layout, so the original text is
        // put back before the copy step.
        setFormula(stored);
        QString copied = stored;
        copied.replace(price->documentID(), copyOfPrice->documentID());
        copied.replace(link->documentID(), copyOfLink->documentID());
        EXPECT_EQ(total->formulaWithNewFields(copies), copied)
            << "link references keep their field; others stay as written";
    }
}

TEST_F(FormulaFieldReferencesTest, MigrationResolvesOldKeysAndKeepsTheRest)
{
    qvtest::ExpectWarning unresolved(QStringLiteral("names no field"));
    price->setValueForKey(QStringLiteral("oldPK"), QStringLiteral("12"));
    // Only the bare [12] matches a field's old key. The identifier is already current, no field
    // has the old key 99, and the quoted [12] is text, so these three stay.
    setFormula(ids("[12] * [{qty}] + [99] + \"[12]\""));
    EXPECT_EQ(total->migratedFormula(), ids("[{price}] * [{qty}] + [99] + \"[12]\""));
    setFormula(QString());
    EXPECT_EQ(total->migratedFormula(), QString());
}

TEST_F(FormulaFieldReferencesTest, TokenLayoutPiecesAndStoring)
{
    qvtest::ExpectWarning empty(QStringLiteral("reference [] names no field"));
    // The bars split this into six tokens, but the bar inside the quotes does not split. Empty
    // brackets and a lone bracket come back as text, not as proxies.
    setFormula(ids("[{price}]|+|[]|[|[Max::{link}::{cost}]|\"a|b\""));
    const auto tokens = total->formulaWithFieldsForTokenizer();
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 6);
    EXPECT_EQ(std::get<QVFieldProxy>(tokens->at(0)), QVFieldProxy(price->documentID()));
    EXPECT_EQ(std::get<QString>(tokens->at(1)), QStringLiteral("+"));
    EXPECT_EQ(std::get<QString>(tokens->at(2)), QStringLiteral("[]"));
    EXPECT_EQ(std::get<QString>(tokens->at(3)), QStringLiteral("["));
    EXPECT_EQ(std::get<QVFieldProxy>(tokens->at(4)),
              QVFieldProxy(cost->documentID(), link->documentID(), QStringLiteral("Max")));
    EXPECT_EQ(std::get<QString>(tokens->at(5)), QStringLiteral("\"a|b\""));
    EXPECT_EQ(total->formulaForDisplay(), QStringLiteral("[Price] + [] [ [Max::Items::Cost] \"a|b\""));

    // An aggregate word without a link field has nothing to apply to.
    total->setFormulaWithFieldsForTokenizer(
        {QVFieldProxy(qty->documentID(), {}, QStringLiteral("sum")), QStringLiteral("*2")});
    EXPECT_EQ(total->formula(), ids("[{qty}]|*2"));
    // An empty token list removes the stored key instead of storing an empty text, and the readers
    // then return no value.
    total->setFormulaWithFieldsForTokenizer({});
    EXPECT_FALSE(total->valueForKey(QStringLiteral("formula")).isValid());
    EXPECT_FALSE(total->formulaWithFieldsForTokenizer());
    EXPECT_FALSE(total->formulaWithFieldNames());
}

TEST_F(FormulaFieldReferencesTest, FieldsAFormulaNamesAndSubFieldsForFormulas)
{
    // Quantity comes before price in the formula but after it in the form, which tells scope order
    // from formula order. Cost is reached through the link and the last reference is quoted, so
    // neither is listed.
    setFormula(ids("[{qty}] + [{link}::{cost}] + [{price}] + \"[{total}]\""));
    const auto named = total->fieldsInCalculationFormula();
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, QVField::FieldList({price, qty})) << "in scope order";
    // A formula without references gives no list at all rather than an empty one.
    setFormula(QStringLiteral("1+2"));
    EXPECT_FALSE(total->fieldsInCalculationFormula());

    auto onLine = subField(QStringLiteral("calc"), QStringLiteral("Line total"));
    onLine->setValueForKey(QStringLiteral("formula"), ids("[{amount}]*2"));
    EXPECT_EQ(onLine->fieldsInCalculationFormula(), QVField::FieldList({amount}))
        << "a sub-field's scope is its table";
    // The photo sub-field is left out of the fields offered for formulas, while the note and the
    // calculation itself are in.
    EXPECT_EQ(lines->fieldsForCalculation(), QVField::FieldList({amount, note, onLine}));
}

} // namespace
