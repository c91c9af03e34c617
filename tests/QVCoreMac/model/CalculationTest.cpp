/*
 * Checks calculation fields from the formula on a field to the value stored on a record and the
 * text shown for it. A test adds fields to the orders or items form, writes formulas that refer to
 * fields by identifier, sets values on a record and asks that record to update the calculation.
 * Values reached through links, tables and joins are saved to the database before they are read.
 * Other tests cover the messages for faulty formulas, cycles, the recompute of all records after a
 * formula has changed, and the exactness of decimal results.
 */
#include "ModelFixture.h"

#include "model/FormulaCheck.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVSearch.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/IcuSupport.h"

#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"

#include <cmath>
#include <optional>

namespace {

// Orders with a few plain fields, and items reached from an order through links, a table field
// and a join.
class CalculationTest : public ModelFixture
{
protected:
    // The base SetUp comes first, since newModel and newRecord draw on the fixture's factory.
    void SetUp() override
    {
        ModelFixture::SetUp();
        orders = newModel<QVForm>();
        items = newModel<QVForm>();
        order = newRecord(orders);
    }

    // The return type decides the kind of the stored result: 0 gives a number, 1 a text and 2 a
    // date. Without a form the field goes to orders. Each call adds another field, so the
    // calculations of one test exist side by side.
    std::shared_ptr<QVField> calc(const QString& formula, qint64 returnType = 0,
                                  const std::shared_ptr<QVForm>& form = nullptr)
    {
        auto field = addField(form ? form : orders, QStringLiteral("calc"));
        field->setValueForKey(QStringLiteral("formula"), formula);
        field->setFormulaReturnType(returnType);
        return field;
    }

    // The link field on orders, of `kind`, to items.
    std::shared_ptr<QVField> linkField(const QString& kind)
    {
        auto field = addField(orders, QStringLiteral("form"));
        field->setToOne(QStringLiteral("linkToForm"), items);
        field->setLinkToFormType(kind);
        return field;
    }

    // The link starts at the record `order` in every case. It is only created here; the tests save
    // all models before they calculate over it.
    void link(const std::shared_ptr<QVField>& field, const std::shared_ptr<QVFormEntry>& to)
    {
        QVError error;
        ASSERT_TRUE(QVLinkRecord::create(*factory, orders, field, order, to, &error))
            << error.description().toStdString();
    }

    std::shared_ptr<QVFormEntry> item(const std::shared_ptr<QVField>& field, const QVariant& value)
    {
        auto record = newRecord(items);
        record->setValue(value, field);
        return record;
    }

    // Returns what the record holds after the update, or an invalid variant when the calculation
    // left no value. Nothing is saved, but the result stays on the record, so a later call starts
    // from it. Without a record it works on `order`.
    QVariant computed(const std::shared_ptr<QVField>& field,
                      const std::shared_ptr<QVFormEntry>& record = nullptr)
    {
        const auto target = record ? record : order;
        target->updateCalculationField(field);
        return target->mutableValues().value(field->documentID());
    }

    static QString ref(const std::shared_ptr<QVField>& field)
    {
        return u'[' + field->documentID() + u']';
    }
    // Builds [word::link::field]. With an empty word the first part and its separator are left
    // out, giving [link::field].
    static QString ref(const QString& word, const std::shared_ptr<QVField>& link,
                       const std::shared_ptr<QVField>& field)
    {
        return u'[' + (word.isEmpty() ? QString() : word + QStringLiteral("::")) +
               link->documentID() + QStringLiteral("::") + field->documentID() + u']';
    }

    // Keeps number texts independent of the computer for the whole test. A test that needs another
    // style pins its own on top, as the one with de_DE does.
    qvtest::PinnedLocale locale;
    std::shared_ptr<QVForm> orders;
    std::shared_ptr<QVForm> items;
    std::shared_ptr<QVFormEntry> order;
};

TEST_F(CalculationTest, TextValuesComeBackByteIdentical)
{
    const auto text = addField(orders, QStringLiteral("text"));
    const auto plain = calc(ref(text), 1);
    // The escaped semicolon in the quoted text yields a plain one, so the expected result is the
    // value followed by ";".
    const auto joined = calc(QStringLiteral("CONCAT(%1;\"\\;\")").arg(ref(text)), 1);
    const QString values[] = {
        QStringLiteral("say \"hi\""),
        QStringLiteral("a;b,c"),
        QStringLiteral("line\r\nnext\nlast"),
        QStringLiteral("backslash-n \\n and \\r \\; \\,"),
        QStringLiteral("pipe | and `#` and $now"),
        QStringLiteral("-5"),
    };
    for (const QString& value : values) {
        SCOPED_TRACE(qPrintable(value));
        // The value must arrive as data. If it were pasted into the formula, its quotes,
        // semicolons, backslashes, bars or $now could be read as syntax, and "-5" could come back
        // as a number.
        order->setValue(value, text);
        EXPECT_TRUE(sameValue(computed(plain), value));
        EXPECT_TRUE(sameValue(computed(joined), value + u';'));
    }
}

TEST_F(CalculationTest, NumbersDatesAndNowAreBoundWhateverTheDecimalSeparator)
{
    // Under this locale a comma in a formula marks decimals, so 1,5 below is one and a half.
    qvtest::PinnedLocale comma(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    // Stops the clock behind $now at half a second past ten, so the difference from a creation
    // date can be compared exactly: 10:00:00.500 less 09:00:00.250 is 3600.25 seconds.
    IcuSupport::ManualClock clock(docstore::JSONDate::fromText("2026-03-04T10:00:00.500Z"));
    const auto number = addField(orders, QStringLiteral("number"));
    const auto date = addField(orders, QStringLiteral("date"));
    // A field of this type reads the record's creation date, set by setDateCreated below; no value
    // is stored under the field itself.
    const auto created = addField(orders, QStringLiteral("date_created"));
    order->setDateCreated(docstore::JSONDate::fromText("2026-03-04T09:00:00.250Z"));
    order->setValue(docstore::JSONDate::fromText("2026-03-01T00:00:00.750Z"), date);
    order->setValue(-3, number);

    // The value is -3, so a minus sign in the formula meets a negative number: 2*-(-3) is 6.
    // Inserting the digits as text would give 2*--3 instead.
    EXPECT_TRUE(sameValue(computed(calc(QStringLiteral("2*-%1").arg(ref(number)))), 6.0));
    EXPECT_TRUE(sameValue(computed(calc(QStringLiteral("%1*1,5").arg(ref(number)))), -4.5));
    EXPECT_TRUE(sameValue(computed(calc(QStringLiteral("$now-%1").arg(ref(created)))), 3600.25));
    // Dates count in seconds, so 86400 moves the date on by one day, and the .750 of a second has
    // to survive the trip through a number.
    EXPECT_TRUE(
        sameValue(computed(calc(QStringLiteral("%1+86400").arg(ref(date)), 2)),
                  QStringLiteral("2026-03-02T00:00:00.750Z")));
    for (const qint64 type : {0, 1}) {
        SCOPED_TRACE(type);
        for (const char* formula : {"%1/0", "0/0*%1", "LN(0)+%1"})
            EXPECT_TRUE(sameValue(computed(calc(QString::fromLatin1(formula).arg(ref(number)), type)),
                                  QVariant()))
                << "NaN and the infinities store nothing";
        // -3 times 0 is a negative zero in binary arithmetic. The text form is compared because
        // the two zeros are equal as numbers.
        const QVariant zero = computed(calc(QStringLiteral("%1*0").arg(ref(number)), type));
        EXPECT_EQ(zero.toString(), QStringLiteral("0")) << "a negative zero is a zero";
    }
    // The factor turns the number into a switch: with 0 the date stays as it is, with 1 it moves
    // by 1E12 seconds, more than 31,000 years.
    const auto later = calc(QStringLiteral("%1+%2*1E12").arg(ref(date), ref(number)), 2);
    order->setValue(0, number);
    EXPECT_TRUE(sameValue(computed(later), QStringLiteral("2026-03-01T00:00:00.750Z")));
    order->setValue(1, number);
    EXPECT_TRUE(sameValue(computed(later), QVariant()))
        << "a date past the year 9999 replaces the earlier result with none";
    // Puts back the value that the price below counts on: -3 times -1,5 is 4,5.
    order->setValue(-3, number);

    // A text result that is a number takes the field's number style.
    const auto price = calc(QStringLiteral("%1*-1,5").arg(ref(number)), 1);
    price->setNumberFormatter(QStringLiteral("currency"));
    price->setDecimalPlaces(2);
    price->setCurrencyCode(QStringLiteral("EUR"));
    const QString text = computed(price).toString();
    // Only the digits and the sign are looked for, so their order and the spacing between them are
    // left to the locale.
    EXPECT_TRUE(text.contains(QStringLiteral("4,50")) && text.contains(u'€')) << qPrintable(text);
}

TEST_F(CalculationTest, GateAndFailures)
{
    const auto number = addField(orders, QStringLiteral("number"));
    order->setValue(2, number);

    // No formula, or not a calculation: the value stays.
    const auto noFormula = addField(orders, QStringLiteral("calc"));
    // The value set beforehand is the evidence: 7 must still be there after the update. An update
    // that cleared it or computed 1+1 would show.
    order->setValue(7, noFormula);
    EXPECT_TRUE(sameValue(computed(noFormula), 7));
    const auto notCalc = addField(orders, QStringLiteral("number"));
    notCalc->setValueForKey(QStringLiteral("formula"), QStringLiteral("1+1"));
    order->setValue(7, notCalc);
    EXPECT_TRUE(sameValue(computed(notCalc), 7));

    // dontRecalculate keeps a stored 0 but not a blank.
    const auto kept = calc(QStringLiteral("%1+1").arg(ref(number)), 1);
    // With this flag a calculation runs only while its value is blank. A stored 0 is a value and
    // stays. A text of blanks and a line break counts as blank, so 2+1 is computed and, being a
    // text result, stored as "3".
    kept->setValueForKey(QStringLiteral("dontRecalculate"), true);
    order->setValue(0, kept);
    EXPECT_TRUE(sameValue(computed(kept), 0));
    order->setValue(QStringLiteral("  \n"), kept);
    EXPECT_TRUE(sameValue(computed(kept), QStringLiteral("3")));

    // An empty formula, a reference to a field that is not stored, and a formula the parser
    // rejects all remove the value and are logged; the unknown field is never created.
    const auto empty = calc(QString());
    const auto unknown = calc(QStringLiteral("[fld-0000missing]+1"));
    const auto broken = calc(QStringLiteral("%1*(").arg(ref(number)));
    // Each field gets a value first, so the checks below tell a value that was removed from one
    // that never existed.
    for (const auto& field : {empty, unknown, broken})
        order->setValue(9, field);
    qvtest::ExpectWarning parse(QStringLiteral("invalid formula - unable to parse"));
    qvtest::ExpectWarning missing(QStringLiteral("names no field"));
    EXPECT_TRUE(sameValue(computed(empty), QVariant()));
    EXPECT_TRUE(sameValue(computed(unknown), QVariant()));
    // existingDocument is asked because it does not make the document by looking for it.
    EXPECT_FALSE(db->existingDocument(QStringLiteral("fld-0000missing")));
    EXPECT_TRUE(sameValue(computed(broken), QVariant()));
    // The failed calculations must not have touched the field they read.
    EXPECT_TRUE(sameValue(order->mutableValues().value(number->documentID()), 2));
}

TEST_F(CalculationTest, ReferencesInTextLayoutAndQuotes)
{
    const auto a = addField(orders, QStringLiteral("number"));
    const auto b = addField(orders, QStringLiteral("number"));
    const auto check = addField(orders, QStringLiteral("check_mark"));
    order->setValue(2, a);
    order->setValue(3, b);
    // Outside quotes the bars only separate the parts of a formula: [a]|+|[b] is read as 2+3.
    EXPECT_TRUE(sameValue(computed(calc(ref(a) + QStringLiteral("|+|") + ref(b))), 5.0));
    EXPECT_TRUE(sameValue(computed(calc(QStringLiteral("CONCAT(\"%1|x\";%2)").arg(ref(a), ref(b)), 1)),
                          QStringLiteral("%1|x3").arg(ref(a))))
        << "a reference and a \"|\" inside quotes are text";
    EXPECT_TRUE(sameValue(computed(calc(QStringLiteral("%1+1").arg(ref(check)))), 1.0))
        << "a check mark without a value is 0";
}

TEST_F(CalculationTest, LinkTableAndJoinReferencesWithAggregateWords)
{
    const auto price = addField(items, QStringLiteral("number"));
    const auto name = addField(items, QStringLiteral("text"));
    // A calculation on the items form, which the test itself never computes. It serves below to
    // show that linked records bring their own calculations up to date.
    const auto doubled = calc(QStringLiteral("%1*2").arg(ref(price)), 0, items);
    const auto many = linkField(QStringLiteral("toMany"));
    // The three values are picked so that the results can be told from one another: the sum is 9,
    // the count and the average are 3, the least is 1 and the greatest is 6.
    for (const double value : {1.0, 2.0, 6.0})
        link(many, item(price, value));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    struct Case
    {
        QString word;
        QVariant expected;
    };
    // An empty word means the total. The words are matched whatever their case, and several have a
    // longer or second form, such as avg and Average or total and sum.
    const Case cases[] = {{"", 9.0},     {"total", 9.0}, {"TOTAL", 9.0}, {"Total", 9.0},
                          {"sum", 9.0},  {"Count", 3.0}, {"avg", 3.0},   {"Average", 3.0},
                          {"min", 1.0},  {"MAXIMUM", 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.word));
        EXPECT_TRUE(sameValue(computed(calc(ref(c.word, many, price))), c.expected));
    }
    // The doubled prices are 2, 4 and 12. None is stored yet, so 12 can only come out if the
    // calculation of each linked item runs before the maximum is taken.
    EXPECT_TRUE(sameValue(computed(calc(ref(QStringLiteral("max"), many, doubled))), 12.0))
        << "linked calculations are computed first";
    qvtest::ExpectWarning unknownKind(QStringLiteral("unknown calculation type"));
    EXPECT_TRUE(sameValue(computed(calc(QStringLiteral("CONCAT(%1;\"!\")")
                                            .arg(ref(QStringLiteral("median"), many, price)),
                                        1)),
                          QStringLiteral("!")))
        << "an unknown aggregate reads as no value";

    // To one: the linked record's value; an empty link reads as empty.
    const auto one = linkField(QStringLiteral("toOne"));
    const auto oneCalc = calc(QStringLiteral("CONCAT(%1;\".\")").arg(ref({}, one, name)), 1);
    EXPECT_TRUE(sameValue(computed(oneCalc), QStringLiteral(".")));
    link(one, item(name, QStringLiteral("Bolt")));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The calculation has already run once with no link in place. Clearing the record's map of
    // linked records makes the next run look the link up again instead of using that empty result.
    order->clearLinkedRecordsByFieldMap();
    EXPECT_TRUE(sameValue(computed(oneCalc), QStringLiteral("Bolt.")));

    // A table field's sub-records.
    const auto table = addField(orders, QStringLiteral("table"));
    auto qty = newModel<QVField>();
    qty->setFieldType(QStringLiteral("number"));
    // The column points to its table field, and the table field lists the column in turn; both
    // directions are set by hand here.
    qty->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(qty, 0);
    for (const int value : {4, 5}) {
        auto sub = newModel<QVFormEntry>();
        sub->setForm(orders);
        // A sub-record takes the identifier of the table field as its type, not that of the form.
        // The table field and the parent record then tie it to one table of one order.
        sub->setType(table->documentID());
        sub->setTableField(table);
        sub->setParentRecord(order);
        sub->setValue(value, qty);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_TRUE(sameValue(computed(calc(ref(QStringLiteral("Sum"), table, qty))), 9.0));

    // A join: text keys match whatever their case; an empty join value joins nothing.
    const auto code = addField(orders, QStringLiteral("text"));
    const auto join = linkField(QStringLiteral("join"));
    // The join compares the text in `code` on the order with `name` on the items. No link records
    // are involved, so any stored item whose name matches is joined.
    join->setToOne(QStringLiteral("joinFromField"), code);
    join->setToOne(QStringLiteral("joinToField"), name);
    item(name, QStringLiteral("bolt"));
    item(name, QStringLiteral("NUT"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const auto joined = calc(ref(QStringLiteral("count"), join, name));
    order->setValue(QStringLiteral("BOLT"), code);
    // The item linked above as "Bolt" and the new "bolt" match, while "NUT" does not. Items
    // without a name are not counted either.
    EXPECT_TRUE(sameValue(computed(joined), 2.0)) << "\"Bolt\" and \"bolt\"";
    order->setValue(QStringLiteral("   "), code);
    // With nothing joined, a count is 0 and not a missing value.
    EXPECT_TRUE(sameValue(computed(joined), 0.0));
}

TEST_F(CalculationTest, FormulaProblemsAreToldAndSoundFormulasPass)
{
    auto qty = addField(orders, QStringLiteral("number"));
    // The only field with this name. A typed Qty is therefore told to be chosen, while Price,
    // which no field bears, is reported as unknown. Where both are typed, the row expects the
    // message about Qty.
    qty->setName(QStringLiteral("Qty"));
    const struct
    {
        const char* name;
        QString formula;
        QString problem; // a word the message holds; empty for a sound formula
    } cases[] = {
        {"references and a function", ref(qty) + QStringLiteral("|*2+ABS(-1.5)"), {}},
        {"the time of the evaluation", QStringLiteral("$now-1"), {}},
        {"a number alone", QStringLiteral("42"), {}},
        {"blank", QStringLiteral("  "), {}},
        {"quoted text", QStringLiteral("\"Qty*Price\""), {}},
        {"names typed, not chosen", QStringLiteral("Qty*Price"),
         QStringLiteral("“Qty” was typed, not chosen")},
        {"an unknown name beside a reference", ref(qty) + QStringLiteral("|*Price"),
         QStringLiteral("“Price” is not a field")},
        {"unbalanced brackets", QStringLiteral("(1+2"), QStringLiteral("cannot be read")},
        {"a dangling operator", ref(qty) + QStringLiteral("|*"), QStringLiteral("cannot be read")},
    };
    for (const auto& c : cases) {
        const auto field = calc(c.formula);
        // A sound formula gives no problem at all, which value_or turns into the empty text that
        // the table uses for such rows.
        const QString problem = FormulaCheck::formulaProblem(*field).value_or(QString());
        if (c.problem.isEmpty())
            EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(c.problem)) << c.name << ": " << problem.toStdString();
    }
}

// Sum = A+B and Same = A over numbers of 15, 16 and 17 digits: exact numbers pass through a
// calculation whole, binary arithmetic adds no noise; the record pane shows the typed number
// whole and the computed one as stored.
TEST_F(CalculationTest, ExactNumbersPassWholeAndOnlyNoiseIsDropped)
{
    const auto a = addField(orders, QStringLiteral("number"));
    const auto b = addField(orders, QStringLiteral("number"));
    const auto sum = calc(ref(a) + QStringLiteral("+") + ref(b));
    // Passes the value through without any arithmetic, so rounding that happens merely by running
    // a calculation would show up here.
    const auto same = calc(ref(a));
    // The sums are compared as exact doubles. Binary addition of 0.1 and 0.2 gives
    // 0.30000000000000004, which differs from the 0.3 expected. The same long number typed as an
    // operand has to stay, so rounding each result to fewer digits would not satisfy both rows.
    const struct
    {
        const char* name;
        double a;
        double b;
        double sum;
        const char* shownA;
        const char* shownSum;
    } cases[] = {
        {"15 digits", 123456789012345.0, 1, 123456789012346.0, "123456789012345", "123456789012346"},
        {"a card number", 4111111111111111.0, 7, 4111111111111118.0, "4111111111111111",
         "4111111111111118"},
        {"16 digits", 1234567890123456.0, 1, 1234567890123457.0, "1234567890123456",
         "1234567890123457"},
        {"16 decimals", 0.1234567890123456, 0, 0.1234567890123456, "0.1234567890123456",
         "0.1234567890123456"},
        {"17 decimals", 0.12345678901234567, 0, 0.12345678901234567, "0.12345678901234566",
         "0.12345678901234566"},
        {"noise", 0.1, 0.2, 0.3, "0.1", "0.3"},
        {"1.1 + 2.2", 1.1, 2.2, 3.3, "1.1", "3.3"},
        // Typed digits are the number the user means, not noise.
        {"17 digits typed", 0.30000000000000004, 0, 0.30000000000000004, "0.30000000000000004",
         "0.30000000000000004"},
        {"a half past 2^51", 4111111111111111.0, 0.5, 4111111111111111.5, "4111111111111111",
         "4111111111111111.5"},
        {"past 2^53", 10000000000000002.0, 0, 10000000000000002.0, "10000000000000002",
         "10000000000000002"},
        {"16 digits under a power of ten", 99999999999999.98, 0, 99999999999999.98,
         "99999999999999.98", "99999999999999.98"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both operands are set in each row, even where b is 0, so that nothing is left over from
        // the row before.
        order->setValue(c.a, a);
        order->setValue(c.b, b);
        // Within this loop the variable hides the sameValue helper used by the other tests, so the
        // comparisons here are made with EXPECT_EQ.
        const QVariant sameValue = computed(same);
        const QVariant sumValue = computed(sum);
        EXPECT_EQ(sumValue.toDouble(), c.sum);
        EXPECT_EQ(FieldValueCodec::displayText(*a, order->valueForField(a)), c.shownA);
        EXPECT_EQ(FieldValueCodec::displayText(*sum, sumValue), c.shownSum);
        EXPECT_EQ(sameValue.toDouble(), c.a);
        EXPECT_EQ(FieldValueCodec::displayText(*same, sameValue), c.shownA);
    }
}

// Averages, products and quotients worked in decimal: exact digits past 2^51, where a double's
// unit is 0.5 or 1, are kept, and decimal fractions give no noise.
TEST_F(CalculationTest, ArithmeticKeepsExactDigitsAndMakesNoNoise)
{
    const auto a = addField(orders, QStringLiteral("number"));
    const auto b = addField(orders, QStringLiteral("number"));
    const auto mean = calc(QStringLiteral("(") + ref(a) + QStringLiteral("+") + ref(b) +
                           QStringLiteral(")/2"));
    const auto triple = calc(ref(a) + QStringLiteral("*3"));
    const auto average = calc(QStringLiteral("AVGZ(") + ref(a) + QStringLiteral(";") + ref(b) +
                              QStringLiteral(")"));
    // A third has no finite decimal form, so this checks that the cut-off digits do not show:
    // 10/3*3 must be 10 and not 9.99 with more nines.
    const auto thirds = calc(ref(a) + QStringLiteral("/3*3"));
    // In binary, (0.1+0.2)/2 gives 0.15000000000000002 and 1.1*3 gives 3.3000000000000003; the
    // rows ask for 0.15 and 3.3. The large rows guard the other side, since the noise must go
    // without costing the final .5 of 3000000000000001.5.
    const struct
    {
        const char* name;
        std::shared_ptr<QVField> field;
        double a;
        double b;
        double result;
        const char* shown;
    } cases[] = {
        {"mean past 2^51", mean, 3000000000000001.0, 3000000000000002.0, 3000000000000001.5,
         "3000000000000001.5"},
        {"AVGZ past 2^51", average, 3000000000000001.0, 3000000000000002.0, 3000000000000001.5,
         "3000000000000001.5"},
        {"triple past 2^51", triple, 1234567890123456.5, 0, 3703703670370369.5,
         "3703703670370369.5"},
        {"mean of 0.1 and 0.2", mean, 0.1, 0.2, 0.15, "0.15"},
        {"AVGZ of 0.1 and 0.2", average, 0.1, 0.2, 0.15, "0.15"},
        {"1.1 * 3", triple, 1.1, 0, 3.3, "3.3"},
        {"a third of 10, times 3", thirds, 10, 0, 10, "10"},
        {"a third of 1, times 3", thirds, 1, 0, 1, "1"},
        {"mean of 229 and 0", mean, 229, 0, 114.5, "114.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order->setValue(c.a, a);
        order->setValue(c.b, b);
        const QVariant value = computed(c.field);
        // Compared without a tolerance, as a result one unit away would hide the very errors these
        // rows look for.
        EXPECT_EQ(value.toDouble(), c.result);
        EXPECT_EQ(FieldValueCodec::displayText(*c.field, value), c.shown);
    }
}

// A formula that stops too soon or holds a part the parser cannot read: the message names
// fields as the formula editor shows them, and the position is where the editor's caret goes.
TEST_F(CalculationTest, FaultsNameFieldsAsShownAndSayWhere)
{
    auto price = addField(orders, QStringLiteral("number"));
    price->setName(QStringLiteral("Price"));
    auto qty = addField(orders, QStringLiteral("number"));
    qty->setName(QStringLiteral("Qty"));
    // Positions count the characters before the fault, with a field as one character and the
    // separating bars as none. In the first row 2, *, field, +, field, +, (, 3 and * make nine, so
    // the position is the end. In the others the field and the * come first, so the fault is at 2.
    const struct
    {
        const char* name;
        QString formula;
        qsizetype position; // in the editor: a token is one character
        QString named;      // a text the message holds
    } cases[] = {
        // 2*▢+▢+(3*  stops at its end
        {"stops too soon", QStringLiteral("2*|") + ref(price) + QStringLiteral("|+|") + ref(qty) +
                               QStringLiteral("|+(3*"),
         9, QStringLiteral("cannot be read")},
        // ▢*)+▢: the stray bracket, before the second field
        {"a stray bracket", ref(price) + QStringLiteral("|*)+|") + ref(qty), 2, QStringLiteral("Qty")},
        {"a name typed", ref(price) + QStringLiteral("|*Qty"), 2,
         QStringLiteral("“Qty” was typed, not chosen")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = calc(c.formula);
        const auto fault = FormulaCheck::formulaFault(*field);
        // Asserted, because the fault is dereferenced in the lines that follow.
        ASSERT_TRUE(fault);
        // Fields have to appear in a message by their names; this internal word must not show
        // through.
        EXPECT_FALSE(fault->message.contains(QStringLiteral("QV_REF"))) << fault->message.toStdString();
        EXPECT_TRUE(fault->message.contains(c.named)) << fault->message.toStdString();
        EXPECT_EQ(fault->position, c.position) << fault->message.toStdString();
    }
}

TEST_F(CalculationTest, CyclesAndSelfReferencesEnd)
{
    const auto number = addField(orders, QStringLiteral("number"));
    order->setValue(1, number);
    const auto self = calc(QStringLiteral("CONCAT(\"x\";%1)"), 1);
    // The formula is set a second time because it needs the field's own identifier, which exists
    // only once the field has been made.
    self->setValueForKey(QStringLiteral("formula"),
                         QStringLiteral("CONCAT(\"x\";%1)").arg(ref(self)));
    // The inner reference meets the calculation already under way and reads as empty, which leaves
    // "x" and nothing after it.
    EXPECT_TRUE(sameValue(computed(self), QStringLiteral("x")));

    // A uses B and B uses A: each computation meets the other once and reads it as empty.
    const auto a = calc(QString(), 1);
    const auto b = calc(QString(), 1);
    a->setValueForKey(QStringLiteral("formula"), QStringLiteral("CONCAT(\"a\";%1)").arg(ref(b)));
    b->setValueForKey(QStringLiteral("formula"), QStringLiteral("CONCAT(\"b\";%1)").arg(ref(a)));
    // a writes "a" and asks for b; b writes "b" and asks for a, which is under way and reads as
    // empty. The result is "ab".
    EXPECT_TRUE(sameValue(computed(a), QStringLiteral("ab")));

    // Across records: two orders whose to-one links point at each other.
    const auto partner = addField(orders, QStringLiteral("form"));
    partner->setToOne(QStringLiteral("linkToForm"), orders);
    partner->setLinkToFormType(QStringLiteral("toOne"));
    const auto chain = calc(QString(), 1);
    chain->setValueForKey(QStringLiteral("formula"),
                          QStringLiteral("CONCAT(\"c\";%1)").arg(ref({}, partner, chain)));
    const auto other = newRecord(orders);
    QVError error;
    ASSERT_TRUE(QVLinkRecord::create(*factory, orders, partner, order, other, &error));
    // The second link closes the ring: order leads to other, and other leads back to order.
    ASSERT_TRUE(QVLinkRecord::create(*factory, orders, partner, other, order, &error));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The same field is computed once on each of the two records before the ring closes, which
    // gives "cc". A guard that knew only the field and not the record would stop one step earlier,
    // at "c".
    EXPECT_TRUE(sameValue(computed(chain), QStringLiteral("cc")));
}

// Each calculation reads the two before it, so one is read along many paths: every calculation
// is listed and computed once per change, not once per path (which grew exponentially and hung
// a form with a few dozen such calculations).
TEST_F(CalculationTest, CalculationsReadAlongManyPathsAreComputedOnce)
{
    const auto start = addField(orders, QStringLiteral("number"));
    QList<std::shared_ptr<QVField>> chain;
    std::shared_ptr<QVField> previous = start;
    // Both references start at the same field, so the first calculation is 1+1 = 2, the second 2+1
    // = 3 and the third 3+2 = 5.
    std::shared_ptr<QVField> beforePrevious = start;
    for (int i = 0; i < 40; ++i) {
        chain.append(calc(ref(previous) + u'+' + ref(beforePrevious)));
        beforePrevious = previous;
        previous = chain.last();
    }
    // The list has to hold each calculation once and in an order that puts the ones it reads
    // before it, which here is the order of creation.
    EXPECT_EQ(start->calculationFields(), chain);
    order->setValue(1, start);
    // Starts from the changed field and brings the calculations that depend on it up to date,
    // directly or through others.
    order->updateCalculationResultForField(start);
    // 2, 3, 5, 8, ...: the fortieth is the forty-second Fibonacci number.
    EXPECT_TRUE(sameValue(order->mutableValues().value(chain.last()->documentID()), 267914296.0));
    order->setValue(2, start);
    // Asks for the last calculation alone. The ones before it still hold results for a start of 1,
    // so they have to be computed again first. Doubling the start doubles each sum, which makes
    // the expected value twice the earlier one.
    order->updateCalculationField(chain.last());
    EXPECT_TRUE(sameValue(order->mutableValues().value(chain.last()->documentID()), 535828592.0))
        << "a later pass computes again";
}

// A changed formula reaches every record of the form, whichever way the recompute finds it: a
// row of the records view's last update, a loaded record changed since (saved, or with an
// unsaved change too), or one changed without a loaded model. Other forms' records and deleted
// ones stay as they are.
TEST_F(CalculationTest, ASavedFormulaReachesEveryRecordHoweverItIsHeld)
{
    const auto quantity = addField(orders, QStringLiteral("number"));
    const auto total = calc(QStringLiteral("%1*2").arg(ref(quantity)));
    const auto itemQuantity = addField(items, QStringLiteral("number"));
    const auto item = newRecord(items);
    item->setValue(5, itemQuantity);
    order->setValue(1, quantity);
    const auto saved = newRecord(orders);
    const auto unsaved = newRecord(orders);
    const auto deleted = newRecord(orders);
    for (const auto& record : {saved, unsaved, deleted})
        record->setValue(2, quantity);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The view's rows are written now: `order` stays one of them, the others change after.
    ASSERT_TRUE(orders->recordsQuery()->view()->updateIndex());
    saved->setValue(20, quantity);
    unsaved->setValue(30, quantity);
    item->setValue(6, itemQuantity);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Made after the save, so this record differs both from its row in the view and from its
    // stored revision. The recompute has to use 31, not the 30 in the database.
    unsaved->setValue(31, quantity);
    ASSERT_TRUE(deleted->deleteDocument());
    const QString unloaded = QStringLiteral("rec-%1").arg(QString(32, u'7'));
    // Written straight to the database after the view's update, so this record has neither a row
    // nor a model, as the assertion below confirms.
    ASSERT_TRUE(db->document(unloaded)->putProperties(
        {{QStringLiteral("type"), orders->documentID()},
         {QStringLiteral("form"), orders->documentID()},
         {QStringLiteral("values"), QVariantMap{{quantity->documentID(), 7}}}}));
    ASSERT_FALSE(factory->existingModel(unloaded));

    total->setValueForKey(QStringLiteral("formula"), QStringLiteral("%1*3").arg(ref(quantity)));
    QVError error;
    // The null argument means no saved search, so the records of the whole form are taken.
    ASSERT_TRUE(total->updateFieldValuesForFormulaUpdate(db, nullptr, &error))
        << error.description().toStdString();
    // The checks below read the stored documents, so the changed records have to be saved first.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const auto values = [&](const QString& id) {
        return stored(id).value(QStringLiteral("values")).toMap();
    };
    // Each total is three times the latest quantity: 1, 20, 31 and 7. A record that was passed
    // over would keep its old total or have none, and one read from an old row would give a
    // multiple of an earlier quantity.
    const struct
    {
        QString id;
        double total;
    } expected[] = {{order->documentID(), 3}, {saved->documentID(), 60},
                    {unsaved->documentID(), 93}, {unloaded, 21}};
    for (const auto& record : expected) {
        const QVariant value = values(record.id).value(total->documentID());
        EXPECT_TRUE(value.isValid() && value.toDouble() == record.total)
            << record.id.toStdString() << " " << value.toString().toStdString();
    }
    EXPECT_FALSE(values(item->documentID()).contains(total->documentID()));
    EXPECT_TRUE(db->document(deleted->documentID())->isDeleted());
}

// The recompute visits the records a plain reading lists (the records view's changed bodies
// read, each record looked up by identifier), in the same order, whether the records are all
// loaded, none or some, under a saved search, with one deleted meanwhile or one whose revision
// lost to a conflicting one, for a calculation or a script field.
TEST_F(CalculationTest, TheRecomputeVisitsWhatAPlainReadingLists)
{
    // Says how many records have a live model when the recompute starts. Some leaves out the
    // indexes 1, 4 and 7.
    enum Loaded { None, Some, All };
    // The flags are false unless a row sets them, so a row names only what sets it apart, and at
    // most one special condition applies at a time.
    const struct
    {
        const char* name;
        Loaded loaded;
        bool search = false;
        bool deleted = false;
        bool conflict = false;
        bool script = false;
        bool elsewhere = false;
        bool released = false;
        bool retyped = false;
    } cases[] = {
        {"all loaded", All},
        {"none loaded", None},
        {"some loaded", Some},
        {"a saved search", Some, true},
        {"a record deleted meanwhile", All, false, true},
        {"a conflicted record", All, false, false, true},
        {"a script field", All, false, false, false, true},
        {"a record changed by another connection", All, false, false, false, false, true},
        {"records released meanwhile", All, false, false, false, false, false, true},
        {"a loaded record given another type", All, false, false, false, false, false, false, true},
    };
    // Runs on across the cases, because they share one database and the identifiers of their
    // records must not meet.
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = newModel<QVForm>();
        const auto quantity = addField(form, QStringLiteral("number"));
        const auto field = c.script ? addField(form, QStringLiteral("script"))
                                    : calc(QStringLiteral("%1*2").arg(ref(quantity)), 0, form);
        if (c.script)
            field->setValueForKey(QStringLiteral("script"), QStringLiteral("return 1;"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        const auto put = [&](const QString& id, int n, const QVariantMap& more = {}) {
            auto document = db->document(id);
            // Starts from the stored properties, so a second call for the same identifier writes a
            // further revision that keeps its other keys. The extra entries are applied last and
            // may replace the type set here, as the retyped case does.
            QVariantMap p = document->exists() ? document->properties() : QVariantMap();
            p.insert(QStringLiteral("type"), form->documentID());
            p.insert(QStringLiteral("form"), form->documentID());
            p.insert(QStringLiteral("values"), QVariantMap{{quantity->documentID(), n}});
            for (auto it = more.cbegin(); it != more.cend(); ++it)
                p.insert(it.key(), it.value());
            ASSERT_TRUE(document->putProperties(p)) << id.toStdString();
        };
        // Identifiers out of key order, so the rows' order and the documents' differ.
        QStringList ids;
        // (7 * i) % 10 runs through 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, so each leading digit comes up
        // once. The serial, padded to 31 hexadecimal digits, follows it.
        for (int i = 0; i < 10; ++i)
            ids.append(QStringLiteral("rec-%1%2").arg((7 * i) % 10).arg(++serial, 31, 16, QLatin1Char('0')));
        for (int i = 0; i < ids.size(); ++i)
            put(ids[i], i);
        // A sub-record of a table field belongs to another list.
        put(QStringLiteral("rec-s%1").arg(++serial, 31, 16, QLatin1Char('0')), 50,
            {{QStringLiteral("parentRecord"), ids[0]}});
        // Half the records keep the rows of the view's last update; the others change after.
        ASSERT_TRUE(form->recordsQuery()->view()->updateIndex());
        // The records with an even index get the values 10, 12, 14, 16 and 18, while the odd ones
        // keep 1, 3, 5, 7 and 9.
        for (int i = 0; i < ids.size(); i += 2)
            put(ids[i], 10 + i);
        // Holding the pointers is what keeps the models loaded. Once a record is taken off this
        // list, the factory no longer finds a model for it, which the released case makes use of.
        QList<std::shared_ptr<QVFormEntry>> held;
        for (int i = 0; i < ids.size(); ++i)
            if (c.loaded == All || (c.loaded == Some && i % 3 != 1))
                held.append(QVFormEntry::recordForDocumentID(*factory, ids[i]));
        // A conflicting leaf wins over the revision a loaded record holds.
        if (c.conflict) {
            // The generation in front of the hyphen decides between conflicting leaves. Nine is
            // above that of any revision written here, so this one wins and its quantity of 3 is
            // the current one.
            ASSERT_TRUE(db->forceInsert({{QStringLiteral("_id"), ids[4]},
                                         {QStringLiteral("_rev"), QStringLiteral("9-ffff")},
                                         {QStringLiteral("type"), form->documentID()},
                                         {QStringLiteral("form"), form->documentID()},
                                         {QStringLiteral("values"), QVariantMap{{quantity->documentID(), 3}}}},
                                        {QStringLiteral("9-ffff")}));
        }
        if (c.elsewhere) {
            const auto otherManager = manager->copy();
            const auto other = otherManager->databaseNamed(db->name());
            ASSERT_TRUE(other);
            QVariantMap p = other->document(ids[6])->properties();
            p.insert(QStringLiteral("values"), QVariantMap{{quantity->documentID(), 77}});
            ASSERT_TRUE(other->document(ids[6])->putProperties(p));
        }
        if (c.released) {
            // The higher index goes first, since removing entry 3 would shift the later ones. All
            // the records are held in this case, so the positions match those in `ids`.
            held.removeAt(7);
            held.removeAt(3);
            ASSERT_FALSE(factory->existingModel(ids[3]));
        }
        if (c.retyped)
            put(ids[8], 8, {{QStringLiteral("type"), QStringLiteral("another-type")}});
        if (c.deleted) {
            ASSERT_TRUE(db->document(ids[2])->deleteDocument());
            ASSERT_TRUE(db->document(ids[5])->deleteDocument());
        }
        std::shared_ptr<QVSearch> search;
        if (c.search) {
            search = newModel<QVSearch>();
            form->addNewSearch(search);
            search->setSearchPredicate(QVPredicate::andPredicate(
                {QVPredicate::comparison(quantity->name(), QVPredicate::LessThan, 8)
                     .withFieldID(quantity->documentID())}));
            ASSERT_TRUE(search->save());
        }

        QVError error;
        // Taken before the plain reading below, because that one loads a model for each record and
        // would leave no unloaded records to find.
        const auto visited = field->recordsForFormulaUpdate(db, search, &error);
        ASSERT_TRUE(visited) << error.description().toStdString();
        const auto listed = search ? search->recordIDsMatchingRules(&error)
                                   : form->recordsQuery()->view()->documentIDsWithRows(
                                         &QVForm::recordsViewListsDocument,
                                         QVForm::recordsViewListsDocumentKeyPaths(), &error);
        ASSERT_TRUE(listed) << error.description().toStdString();
        QStringList expected, got;
        for (const QString& id : *listed)
            if (const auto record = QVFormEntry::recordForDocumentID(*factory, id)) {
                expected.append(id);
                // Compares the pointers and not the identifiers: the recompute must hand out the
                // one live model, as a second object for the same document would miss its unsaved
                // changes.
                EXPECT_TRUE(std::any_of(visited->cbegin(), visited->cend(),
                                        [&](const auto& r) { return r == record; }))
                    << "the live model of " << id.toStdString();
            }
        for (const auto& record : *visited)
            got.append(record->documentID());
        EXPECT_EQ(got, expected);
        // The search keeps the quantities 1, 3, 5 and 7, which makes four. Two records are deleted
        // in one case, leaving eight, and one changes its type in another, leaving nine. Elsewhere
        // all ten count, and the sub-record of the table never does.
        EXPECT_EQ(got.size(), c.search ? 4 : c.deleted ? 8 : c.retyped ? 9 : 10);
        // The view has to be as stale as before: finding the records may read the changed bodies
        // but must not update the index.
        EXPECT_TRUE(form->recordsQuery()->view()->isStale());

        ASSERT_TRUE(field->updateFieldValuesForFormulaUpdate(db, search, &error))
            << error.description().toStdString();
        if (!c.script)
            for (const auto& record : *visited) {
                const auto values = record->mutableValues();
                const QVariant value = values.value(field->documentID());
                // Reads quantity and result from the same model, so the check holds whichever
                // revision the record was brought to, the one from the other connection or from
                // the conflict included.
                EXPECT_TRUE(value.isValid() && value.toDouble() == values.value(quantity->documentID()).toDouble() * 2)
                    << record->documentID().toStdString() << " " << value.toString().toStdString();
            }
        // Saves the results of this case, so the next one does not start with unsaved records left
        // over from it.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    }
}

} // namespace

// A shared document may hold any number pattern in a calculation: patterns ICU has no parser
// for (six or more currency signs, the approximately sign) used to end the program when the
// field was computed from a text field. The field's value is then empty, and the records are
// saved with it.
TEST_F(CalculationTest, APatternICUCannotReadWithGivesAnEmptyValueNotACrash)
{
    const auto text = addField(orders, QStringLiteral("text"));
    const auto sixSigns = calc(QStringLiteral("FORMAT(%1;\"¤¤¤¤¤¤0\")").arg(ref(text)), 1);
    // Here the long run of signs stands in the part after the semicolon, the pattern for negative
    // numbers. It must be caught there too, although the value 12 is positive.
    const auto negative = calc(QStringLiteral("FORMAT(%1;\"0;¤¤¤¤¤¤¤-0\")").arg(ref(text)), 1);
    const auto plain = calc(QStringLiteral("FORMAT(%1;\"0.0\")").arg(ref(text)), 1);
    order->setValue(QStringLiteral("12"), text);
    for (const auto& field : {sixSigns, negative}) {
        const QVariant value = computed(field);
        // Accepts any form of emptiness, whether no value, a null or an empty text; what matters
        // is that computing it ended and left nothing to show.
        EXPECT_TRUE(!value.isValid() || value.isNull() || value.toString().isEmpty())
            << value.toString().toStdString();
    }
    // The same text under an ordinary pattern still gives a result, so the empty ones come from
    // the pattern and not from the value.
    EXPECT_TRUE(sameValue(computed(plain), QStringLiteral("12.0")));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
}

namespace {

// The neighbours of the four operations: powers, very large and tiny results, division by zero,
// negative zero and whole results, each stored and shown through the field's number format with
// every exact digit.
TEST_F(CalculationTest, NeighboursOfDecimalArithmeticKeepTheirDigitsThroughEveryFormat)
{
    const auto a = addField(orders, QStringLiteral("number"));
    const auto b = addField(orders, QStringLiteral("number"));
    const QString A = ref(a), B = ref(b);
    // Where `stored` holds nothing, the field must end up without a value: 1e308*10 is beyond the
    // largest double, and 1/0 and 0/0 have no finite result. 1e300*10 still fits and is stored. An
    // empty `shown` skips the check of the text, which the very large and tiny rows use.
    const struct
    {
        const char* name;
        QString formula;
        double a;
        double b;
        const char* format; // the number format, "" for none
        int places;
        std::optional<double> stored; // nothing: no value is stored
        const char* shown;
    } cases[] = {
        {"squared decimal", QStringLiteral("SQR(%1)").arg(A), 1.1, 0, "", 0, 1.21, "1.21"},
        {"power of a decimal", A + QStringLiteral("^") + B, 1.1, 2, "", 0, 1.21, "1.21"},
        {"whole power of a decimal", QStringLiteral("INTPOW(%1;%2)").arg(A, B), 0.1, 3, "", 0, 0.001, "0.001"},
        {"negative power", A + QStringLiteral("^") + B, 10, -2, "", 0, 0.01, "0.01"},
        {"fractional power stays binary", A + QStringLiteral("^") + B, 4, 0.5, "", 0, 2, "2"},
        {"very large", A + QStringLiteral("*10"), 1e300, 0, "", 0, 1e301, ""},
        {"too large", A + QStringLiteral("*10"), 1e308, 0, "", 0, std::nullopt, ""},
        {"tiny", A + QStringLiteral("/10"), 1e-300, 0, "", 0, 1e-301, ""},
        {"divided by zero", A + QStringLiteral("/") + B, 1, 0, "", 0, std::nullopt, ""},
        {"nought divided by zero", A + QStringLiteral("/") + B, 0, 0, "", 0, std::nullopt, ""},
        {"negative zero", A + QStringLiteral("*") + B, -0.5, 0, "", 0, 0.0, "0"},
        {"whole result", A + QStringLiteral("*") + B, 2.5, 4, "", 0, 10, "10"},
        {"currency past 2^51", QStringLiteral("(%1+%2)/2").arg(A, B), 3000000000000001, 3000000000000002,
         "currency", 2, 3000000000000001.5, "$3,000,000,000,000,001.50"},
        {"decimal past 2^51", A + QStringLiteral("+") + B, 4111111111111111, 0.5, "decimal", 1,
         4111111111111111.5, "4,111,111,111,111,111.5"},
        {"decimal 16 digits", A + QStringLiteral("+0"), 99999999999999.98, 0, "decimal", 2,
         99999999999999.98, "99,999,999,999,999.98"},
        {"percent of a noisy sum", A + QStringLiteral("+") + B, 0.1, 0.2, "percent", 0, 0.3, "30%"},
        {"percent with places", QStringLiteral("AVG(%1;%2)").arg(A, B), 0.1, 0.2, "percent", 1, 0.15, "15.0%"},
        {"decimal of 1.1 + 2.2", A + QStringLiteral("+") + B, 1.1, 2.2, "decimal", 3, 3.3, "3.300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = calc(c.formula);
        field->setValueForKey(QStringLiteral("numberFormatter"), QString::fromLatin1(c.format));
        // The places apply to the text alone. 0.15 as a percentage with one place reads "15.0%",
        // and 3.3 with three places reads "3.300", while the stored number stays the same.
        field->setValueForKey(QStringLiteral("decimalPlaces"), c.places);
        order->setValue(c.a, a);
        order->setValue(c.b, b);
        const QVariant value = computed(field);
        if (!c.stored) {
            EXPECT_FALSE(value.isValid()) << value.toString().toStdString();
            // Nothing is stored in these rows, so there is no number or text left to compare.
            continue;
        }
        EXPECT_EQ(value.toDouble(), *c.stored);
        // -0.5*0 is a negative zero, which EXPECT_EQ takes as equal to 0; only the sign bit tells
        // them apart. No row expects a negative result, so the check can stand for all of them.
        EXPECT_FALSE(std::signbit(value.toDouble()));
        if (*c.shown) {
            EXPECT_EQ(FieldValueCodec::displayText(*field, value), QString::fromUtf8(c.shown));
        }
    }
}

} // namespace
