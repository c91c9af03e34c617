/*
 * Checks how a calculation formula is converted between its stored text, which names fields by
 * key, and its display, text and token forms, and then what calculated values reach the database.
 * The first test needs only an in-memory form. The others share a fixture that seeds rows with
 * SQL, loads the record as objects through withRecord, triggers a recalculation inside that
 * callback and afterwards reads the raw column back through stored(). Results are thus judged by
 * what was written to field_value, not by what the objects still hold.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "utilities/IcuSupport.h"
#include "utilities/SQLiteDatabase.h"

#include <gtest/gtest.h>

namespace {

using legacy::Field;

// Builds a form that is not saved to any store: two number fields, then the calculation field
// last. The test picks fields by position, so the order matters. Keys and names differ (k1 is
// shown as A), so a conversion that mixed them up would show.
std::shared_ptr<legacy::Form> formulaTestForm()
{
    auto form = std::make_shared<legacy::Form>();
    form->setPrimaryKey("F");
    legacy::LegacyFieldList fields;
    for (const auto& [key, name] : {std::pair{"k1", "A"}, std::pair{"k2", "B"}}) {
        auto field = std::make_shared<Field>();
        field->setPrimaryKey(key);
        field->setName(name);
        field->setType("number");
        // The link is set in both directions. The calculation field is asked for names and tokens
        // without being handed a field list, so its form is its route to the sibling fields.
        field->setForm(form);
        fields.append(field);
    }
    auto calc = std::make_shared<Field>();
    calc->setPrimaryKey("c");
    calc->setName("Total");
    calc->setType("calc");
    calc->setForm(form);
    fields.append(calc);
    form->setFields(fields);
    return form;
}

// Flattens tokens to strings for easy comparison, e.g. "field k1" or "text +". A missing list and
// an empty list both come out empty here, so the test checks the missing case separately at its
// end.
QStringList formulaTokenTexts(const std::optional<QList<Field::FormulaToken>>& tokens)
{
    QStringList texts;
    for (const auto& token : tokens.value_or(QList<Field::FormulaToken>{}))
        texts.append(token.field ? "field " + token.field->primaryKey() : "text " + token.text);
    return texts;
}

TEST(LegacyFormulaFormsTest, ConversionsThroughOneScanner)
{
    const auto form = formulaTestForm();
    const auto calc = form->fields().last();
    struct Case
    {
        const char* stored;
        const char* display;
        QStringList tokens;
    };
    // A bar separates tokens in the stored text and becomes a blank on display. A reference to an
    // unknown key vanishes, brackets included, so "[zz]+1" shows as "+1". Keys are compared with
    // their blanks: "[k1 ]" does not match k1 and leaves nothing. Blanks before the first
    // reference are dropped, those after the last one stay on display but yield no token.
    const QList<Case> cases{
        {"[k1]+[k2]", "[A]+[B]", {"field k1", "text +", "field k2"}},
        {"[k1]|+|[k2]", "[A] + [B]", {"field k1", "text +", "field k2"}},
        {"[k1] * 2", "[A]* 2", {"field k1", "text * 2"}},
        {"[zz]+1", "+1", {"text +1"}},
        {"[k1]|[|2", "[A] ", {"field k1", "text [", "text 2"}},
        {"  [k1]  ", "[A]  ", {"field k1"}},
        {"[k1 ]", "", {}},
    };
    for (const auto& c : cases) {
        calc->setFormula(QString::fromLatin1(c.stored));
        EXPECT_EQ(calc->formulaForDisplay(), QString::fromLatin1(c.display)) << c.stored;
        EXPECT_EQ(formulaTokenTexts(calc->formulaWithFieldsForTokenizer()), c.tokens) << c.stored;
    }
    calc->setFormula("[k1]+[k2]");
    // The way back from typed text: the name A turns into its key k1, and a blank follows the
    // closing bracket.
    EXPECT_EQ(calc->formulaWithFieldIdsForText("[A]*2"), u"[k1] *2");
    // A name that no field has is dropped together with its brackets, leaving the operator behind.
    EXPECT_EQ(calc->formulaWithFieldIdsForText("[Nobody]*2"), u"*2");
    auto k9 = std::make_shared<Field>();
    k9->setPrimaryKey("k9");
    // The map goes from old key to replacement field. k1 becomes k9, while k2 has no entry and
    // loses its reference, so only the plus sign remains after [k9].
    EXPECT_EQ(calc->formulaWithNewFields({{"k1", k9}}), u"[k9]+");

    // Tokens are written in list order with bars between them. A token with a field is stored as
    // that field's key, one without as its own text.
    calc->setFormulaWithFieldsForTokenizer(QList<Field::FormulaToken>{
        {{}, form->fields().at(1)}, {"*", nullptr}, {{}, form->fields().at(0)}});
    EXPECT_EQ(calc->formula(), u"[k2]|*|[k1]");
    // An empty list stores null, not an empty string, and both readers then report no formula at
    // all.
    calc->setFormulaWithFieldsForTokenizer(QList<Field::FormulaToken>{});
    EXPECT_TRUE(calc->value("formula").isNull());
    EXPECT_FALSE(calc->formulaWithFieldsForTokenizer());
    EXPECT_FALSE(calc->formulaForDisplay());
}

// Each test starts with form F and its single record E, and adds the fields and values it needs. A
// failed ASSERT inside a helper ends only that helper, so the test body still runs on.
class LegacyFormulaStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('E', 'F')"));
    }
    // A formula needs a second statement after the plain insert. The return type decides which
    // column the tests read: 0 goes with number_value, 1 with text_value, 2 with date_value.
    void addField(const QString& key, const QString& name, const QString& type, int order,
                  const QString& formula = {}, int returnType = 0)
    {
        ASSERT_TRUE(store.addField(key, "F", name, type, order));
        if (!formula.isEmpty()) {
            ASSERT_TRUE(store.exec("UPDATE field SET formula = ?, formula_return_type = ?, "
                                   "decimal_places = 2 WHERE id = ?",
                                   {formula, returnType, key}));
        }
    }
    // The column name is put into the SQL text because SQLite cannot bind identifiers; the values
    // are bound. The row id comes from the field key, "V-T" for T, which suits one value per
    // field.
    void addValue(const QString& field, const QString& column, const QVariant& value)
    {
        ASSERT_TRUE(store.exec(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, "
                                              "field_id, %1) VALUES (?, 'F', 'E', ?, ?)")
                                   .arg(column),
                               {"V-" + field, field, value}));
    }
    // Runs `work` with the record and the form's field of each key.
    void withRecord(const std::function<void(qv::SQLiteDatabase&, legacy::FormEntry&,
                                             const QHash<QString, std::shared_ptr<Field>>&)>& work)
    {
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            // The result is dropped. The call lets the shared controller read the forms before the
            // record is asked for its own form below.
            legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
            const auto record = std::dynamic_pointer_cast<legacy::FormEntry>(
                legacy::DBUtils::objectWithPrimaryKey("E", "FormEntry", db));
            // Inside the lambda a failure returns from the lambda only, so `work` is skipped
            // rather than run on a null record.
            ASSERT_TRUE(record);
            QHash<QString, std::shared_ptr<Field>> fields;
            // A key missing from this hash gives a null pointer from value(), so tests must ask
            // only for fields they added.
            for (const auto& field : record->form()->fieldsInDatabase(db))
                fields.insert(field->primaryKey(), field);
            work(db, *record, fields);
        });
    }
    // Gives a null variant both when the row is missing and when its column is NULL. Tests that
    // expect a cleared value therefore seed an old one first.
    QVariant stored(const QString& field, const QString& column)
    {
        QVariant v;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            const auto rows = legacy::DBUtils::rawRowsForSQL(
                QStringLiteral("SELECT %1 FROM field_value WHERE field_id = ? AND form_entry_id = 'E'")
                    .arg(column),
                {field}, db);
            if (rows && !rows->isEmpty())
                v = rows->first().value(column);
        });
        return v;
    }

    legacytest::LegacyModelStore store{false};
};

TEST_F(LegacyFormulaStoreTest, ReferencesBecomeNumbersTextsAndDates)
{
    addField("T", "Weight", "text", 1);
    addField("W", "Word", "text", 2);
    addField("N", "Count", "number", 3);
    addField("D", "Due", "date", 4);
    addField("X", "Done", "check_mark", 5);
    addField("EMPTYT", "Empty text", "text", 6);
    addField("EMPTYD", "Empty date", "date", 7);
    addField("C-KG", "Double", "calc", 10, "[T]*2");
    // N never gets a value row, so the missing number counts as 0 and the result is 0 + 1 = 1.
    addField("C-NUM", "Plus", "calc", 11, "[N]+1");
    addField("C-WORD", "Echo", "calc", 12, "[W]", 1);
    addField("C-NULLTEXT", "Missing text", "calc", 13, "[EMPTYT]", 1);
    addField("C-NODATE", "Missing date", "calc", 14, "[EMPTYD]", 2);
    addField("C-DATE", "Seconds", "calc", 15, "[D]");
    addField("C-CHECK", "Ticked", "calc", 16, "[X]+0");
    addField("C-CHAIN", "Chained", "calc", 17, "[C-KG]+1");
    addValue("T", "text_value", "12 kg");
    addValue("W", "text_value", "Annulled");
    addValue("D", "date_value", 10.0);
    addValue("X", "boolean_value", 1);
    addValue("C-NULLTEXT", "text_value", "old");
    addValue("C-NODATE", "date_value", 99.0);
    addValue("C-KG", "number_value", 1.0); // stale: the chain must recompute it first

    withRecord([&](qv::SQLiteDatabase& db, legacy::FormEntry& record, const auto& fields) {
        // The field to compute is passed as an argument, so the value object of T can serve for
        // all of the calculations below.
        const auto receiver = record.fieldValueFor(fields.value("T"), db);
        ASSERT_TRUE(receiver);
        const auto me = std::static_pointer_cast<legacy::FormEntry>(record.shared_from_this());
        // C-KG is left out on purpose of the check: its new value 12 * 2 = 24 can only come from
        // computing C-CHAIN, which then gives 24 + 1 = 25.
        for (const char* calc : {"C-NUM", "C-WORD", "C-NULLTEXT", "C-NODATE", "C-DATE", "C-CHECK",
                                 "C-CHAIN"})
            receiver->updateCalculationField(fields.value(calc), db, me, {});
    });
    EXPECT_DOUBLE_EQ(stored("C-KG", "number_value").toDouble(), 24.0);
    EXPECT_DOUBLE_EQ(stored("C-CHAIN", "number_value").toDouble(), 25.0);
    EXPECT_DOUBLE_EQ(stored("C-NUM", "number_value").toDouble(), 1.0); // created for the record
    EXPECT_EQ(stored("C-WORD", "text_value").toString(), u"Annulled");
    EXPECT_TRUE(stored("C-NULLTEXT", "text_value").isNull());
    EXPECT_TRUE(stored("C-NODATE", "date_value").isNull());
    EXPECT_DOUBLE_EQ(stored("C-DATE", "number_value").toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(stored("C-CHECK", "number_value").toDouble(), 1.0);
}

TEST_F(LegacyFormulaStoreTest, DependentsAndLoopsEnd)
{
    addField("k1", "A", "number", 1);
    addField("C1", "First", "calc", 2, "[k1]*2");
    addField("C2", "Second", "calc", 3, "[C1]+1");
    addField("L1", "Loop one", "calc", 4, "[L2]+1");
    addField("L2", "Loop two", "calc", 5, "[L1]+[k1]");
    addValue("k1", "number_value", 3.0);
    addValue("L1", "number_value", 10.0);
    addValue("L2", "number_value", 20.0);

    withRecord([&](qv::SQLiteDatabase& db, legacy::FormEntry& record, const auto& fields) {
        QStringList keys;
        for (const auto& f : fields.value("k1")->calculationFieldsInDatabase(db))
            keys.append(f->primaryKey());
        // C1, C2 through C1, then the loop entered once from L2 and listed again without end.
        EXPECT_EQ(keys.mid(0, 2), (QStringList{"C1", "C2"}));
        EXPECT_TRUE(keys.contains("L2"));
        // Only an upper bound is checked, since the loop may list a field more than once; what
        // matters is that the walk ends.
        EXPECT_LE(keys.size(), 6);

        const auto used = fields.value("C2")->fieldsInCalculationFormula(db);
        ASSERT_TRUE(used);
        // Only direct references count: C2 names C1, and the k1 behind C1 is not included.
        EXPECT_EQ(used->size(), 1);
        auto probe = std::make_shared<Field>();
        probe->setForm(record.form());
        // This form has a k1 but no k2, so just one of the two references resolves.
        probe->setFormula("[k2]+[k1]");
        EXPECT_EQ(probe->fieldsInCalculationFormula(db)->size(), 1);
        probe->setFormula("1+1");
        // No reference at all gives no list, whereas a reference that resolves to nothing gives an
        // empty list, as the next check shows.
        EXPECT_FALSE(probe->fieldsInCalculationFormula(db));
        probe->setFormula("[zz]");
        EXPECT_TRUE(probe->fieldsInCalculationFormula(db)->isEmpty());

        const auto me = std::static_pointer_cast<legacy::FormEntry>(record.shared_from_this());
        const auto value = record.fieldValueFor(fields.value("k1"), db);
        ASSERT_TRUE(value);
        // Starting from k1 = 3, C1 becomes 3 * 2 = 6 and C2 becomes 6 + 1 = 7.
        value->updateCalculationResultForFormEntry(me, db, {});
    });
    EXPECT_DOUBLE_EQ(stored("C1", "number_value").toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(stored("C2", "number_value").toDouble(), 7.0);
    // Each recomputation of the loop reads the other's stored value once and ends.
    const double l1 = stored("L1", "number_value").toDouble();
    const double l2 = stored("L2", "number_value").toDouble();
    // The seeds 10 and 20 do not satisfy this, so it holds only after a recomputation. L2 = 10 + 3
    // = 13 followed by L1 = 14 would be one such outcome.
    EXPECT_DOUBLE_EQ(l1, l2 + 1);
}

TEST_F(LegacyFormulaStoreTest, NowFormulasTurnCommasIntoPoints)
{
    // With the clock fixed, two readings of $now in one formula are equal and cancel out exactly.
    IcuSupport::setClock([] { return QDateTime::fromSecsSinceEpoch(1000, Qt::UTC); });
    addField("NOW", "Now", "calc", 1, "$now*0+2,5");
    addField("k1", "A", "number", 3);
    // The value is 1 + 2.5 = 3.5, which needs both the field reference and the comma to be read
    // correctly.
    addField("REF", "Ref", "calc", 4, "[k1]+$now-$now+2,5");
    addValue("k1", "number_value", 1.0);
    withRecord([&](qv::SQLiteDatabase& db, legacy::FormEntry& record, const auto& fields) {
        const auto me = std::static_pointer_cast<legacy::FormEntry>(record.shared_from_this());
        fields.value("NOW")->recalculateFieldValueForFormEntry(me, db, {});
        fields.value("REF")->recalculateFieldValueForFormEntry(me, db, {});
    });
    // The clock is shared by the whole process, so the replacement is taken out again before the
    // test ends.
    IcuSupport::setClock({});
    EXPECT_DOUBLE_EQ(stored("NOW", "number_value").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(stored("REF", "number_value").toDouble(), 3.5);
}

} // namespace
