/*
 * Checks how a changed field value spreads to the calculation and script fields that depend on it.
 * Most tests set a value on a record and call updateCalculationResultForField, which works through
 * the dependents and writes their results into the same record; the later ones recompute a whole
 * form or rely on the save of all models. Formulas name fields by id in square brackets, whereas
 * scripts list the fields that trigger them separately from their code. The order matters:
 * calculations follow what they depend on, and scripts come after them.
 */
#include "ScriptFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/model/JSONDate.h"
#include "foundation/NotificationCenter.h"
#include "scripting/QVScriptNotifications.h"

#include <QtCore/QCoreApplication>

namespace {

class RecalculationTest : public ScriptFixture
{
};

// Writes a field as formulas refer to it: the id f1 becomes [f1].
QString ref(const std::shared_ptr<QVField>& field)
{
    return u'[' + field->documentID() + u']';
}

} // namespace

TEST_F(RecalculationTest, ScriptResultsAreStoredByResultType)
{
    const auto trigger = addField(form, QStringLiteral("number"));
    const QString id = trigger->documentID();
    struct Case
    {
        const char* code;
        qint64 type;
        QVariant expected; // invalid: removed; "keep": unchanged
    };
    // A marker compared before anything else. It works because no case expects this very text as
    // its result.
    const QVariant keep = QStringLiteral("keep");
    const QDateTime date = docstore::JSONDate::fromText(QStringLiteral("2026-01-02T03:04:05.000Z"));
    // null removes the old value while undefined leaves it alone. The result type decides the
    // conversion: the number 12 under type 1 is stored as text, and the text '7.5' under type 0
    // reads back as 7.5. Under type 2 a Date and an object with a date text give the same value,
    // an unreadable date text keeps the old value, and a date in the year 12000 removes it.
    const QList<Case> cases = {
        {"null", 0, QVariant()},
        {"undefined", 0, keep},
        {"'abc'", 1, QStringLiteral("abc")},
        {"12", 1, QStringLiteral("12")},
        {"'7.5'", 0, 7.5},
        {"new Date(Date.UTC(2026, 0, 2, 3, 4, 5))", 2, date},
        {"({date: '2026-01-02T03:04:05.000Z'})", 2, date},
        {"({date: 'not a date'})", 2, keep},
        {"new Date(Date.UTC(12000, 0, 1))", 2, QVariant()},
        {"throw new Error('boom')", 1, keep},
    };
    // Covers the whole loop, although it is the throwing case that logs the warning.
    qvtest::ExpectWarning warning(QStringLiteral("Script error"));
    for (const Case& c : cases) {
        auto field = script(QStringLiteral("s"), QString::fromLatin1(c.code), {id}, c.type);
        auto record = newRecord(form);
        record->setValue(QStringLiteral("old"), field);
        // Read back after setting, so that the comparison uses what the record really holds for
        // this field and result type.
        const QVariant before = record->values().value(field->documentID());
        record->setValue(1, trigger);
        record->updateCalculationResultForField(trigger);
        const QVariant after = record->values().value(field->documentID());
        SCOPED_TRACE(c.code);
        // Has to come first: the marker is itself a valid variant and would otherwise be compared
        // as an expected text.
        if (c.expected == keep)
            EXPECT_EQ(after, before);
        else if (!c.expected.isValid())
            EXPECT_FALSE(record->values().contains(field->documentID()));
        else if (c.type == 2)
            EXPECT_EQ(docstore::JSONDate::fromText(after.toString()), date);
        else
            EXPECT_EQ(after.toString(), c.expected.toString());
        // Takes out the script field of this case, the last in the form, so that the next change
        // of the trigger does not run it again.
        form->removeFieldsAtIndexes({form->fields().size() - 1});
    }
}

TEST_F(RecalculationTest, AThrowingScriptIsReportedUnderItsName)
{
    const auto trigger = addField(form, QStringLiteral("number"));
    script(QStringLiteral("Broken"), QStringLiteral("\n\nundefinedFunction()"),
           {trigger->documentID()});
    QVariantMap reported;
    // Errors of earlier tests still waiting are delivered first, not coalesced with this one.
    QCoreApplication::processEvents();
    auto& center = qv::NotificationCenter::defaultCenter();
    // The observer writes into a local variable through a reference, so it has to be removed
    // before the test returns.
    const auto token = center.addObserver(nullptr, QVScriptErrorNotification, nullptr,
                                          [&](const qv::Notification& n) { reported = n.userInfo; });
    qvtest::ExpectWarning warning(QStringLiteral("Script error"));
    auto record = newRecord(form);
    record->setValue(1, trigger);
    record->updateCalculationResultForField(trigger);
    // The notification waits for the run loop to be idle.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    center.removeObserver(token);
    EXPECT_EQ(reported.value("scriptName").toString(), QStringLiteral("Broken"));
    EXPECT_TRUE(reported.value("error").toString().endsWith(QStringLiteral("line:3")))
        << reported.value("error").toString().toStdString();
    // The same error also goes to the console log of the context, exactly once.
    EXPECT_EQ(context->consoleLog().size(), 1);
}

TEST_F(RecalculationTest, DependentsInOrderCyclesEndAndScriptsRerunAfterCalculations)
{
    const auto price = addField(form, QStringLiteral("number"), QStringLiteral("Price"));
    // Listed before what it depends on: the list puts it after.
    const auto total = calc(QStringLiteral("Total"), QStringLiteral("0"));
    const auto net = calc(QStringLiteral("Net"), ref(price) + QStringLiteral(" * 2"));
    // Set afterwards because the formula needs the id of Net, which did not exist when Total was
    // made. With a price of 5, Net is 10 and Total is 10 + 5 = 15.
    total->setValueForKey(QStringLiteral("formula"), ref(net) + QStringLiteral(" + ") + ref(price));
    const auto loopA = calc(QStringLiteral("A"), QStringLiteral("0"));
    // A and B refer to each other, so A starts with a constant formula and gets its real one once
    // B has an id.
    const auto loopB = calc(QStringLiteral("B"), ref(loopA) + QStringLiteral(" + 1"));
    loopA->setValueForKey(QStringLiteral("formula"), ref(loopB) + QStringLiteral(" + 1"));
    // Depends on Total alone, which is itself calculated. The text 'total 15' can come out only if
    // the script runs after Total has been stored.
    const auto shown = script(QStringLiteral("Shown"),
                              QStringLiteral("'total ' + record.getFieldValue('%1')")
                                  .arg(total->documentID()),
                              {total->documentID()}, 1);
    // Triggered by both Price and Net, which change in the same update. The assignment is also the
    // value of the script, so the stored number is the count of runs.
    auto runs = script(QStringLiteral("Counter"), QStringLiteral("counter = (typeof counter === 'undefined') ? 1 : counter + 1"),
                       {price->documentID(), net->documentID()});

    const QStringList order = [&] {
        QStringList names;
        for (const auto& f : price->calculationFields())
            names.append(f->name());
        return names;
    }();
    EXPECT_EQ(order, (QStringList{"Net", "Total"}));
    EXPECT_EQ(loopA->calculationFields().size(), 2); // B, then A itself once: the cycle ends

    auto record = newRecord(form);
    record->setValue(5, price);
    record->updateCalculationResultForField(price);
    EXPECT_EQ(record->values().value(net->documentID()).toDouble(), 10);
    EXPECT_EQ(record->values().value(total->documentID()).toDouble(), 15);
    EXPECT_EQ(record->values().value(shown->documentID()).toString(), QStringLiteral("total 15"));
    // Named by two changed fields, run once.
    EXPECT_EQ(record->values().value(runs->documentID()).toDouble(), 1);
}

TEST_F(RecalculationTest, SubRecordDependentsComeFromTheirTableField)
{
    const auto table = addField(form, QStringLiteral("table"));
    // Made with newModel and not addField, because these fields belong to the table and must not
    // be listed among the fields of the form.
    const auto qty = newModel<QVField>();
    qty->setFieldType(QStringLiteral("number"));
    qty->setValueForKey(QStringLiteral("tableField"), table->documentID());
    const auto twice = newModel<QVField>();
    twice->setFieldType(QStringLiteral("calc"));
    twice->setValueForKey(QStringLiteral("tableField"), table->documentID());
    twice->setValueForKey(QStringLiteral("formula"), ref(qty) + QStringLiteral(" * 2"));
    const auto label = newModel<QVField>();
    label->setFieldType(QStringLiteral("script"));
    label->setValueForKey(QStringLiteral("tableField"), table->documentID());
    label->setValueForKey(QStringLiteral("script"), QStringLiteral("'x'"));
    label->setValueForKey(QStringLiteral("scriptReferencedFields"), QStringList{twice->documentID()});
    label->setFormulaReturnType(1);
    // The link is set on both sides: each field names its table by id, and the table lists the
    // fields.
    table->insertObjectInTableFieldsAtIndex(qty, 0);
    table->insertObjectInTableFieldsAtIndex(twice, 1);
    table->insertObjectInTableFieldsAtIndex(label, 2);
    // The calculation is found through the table that owns the number field, and the script field
    // is likewise listed by the table.
    EXPECT_EQ(qty->calculationFields().size(), 1);
    EXPECT_EQ(table->scriptFields().size(), 1);
    EXPECT_TRUE(form->calculationFields().isEmpty() || !form->calculationFields().contains(twice));
    EXPECT_EQ(label->tableField(), table);
}

TEST_F(RecalculationTest, FormWideRecomputeCoversEveryRecordAndKeepsDates)
{
    const auto price = addField(form, QStringLiteral("number"));
    const auto net = calc(QStringLiteral("Net"), ref(price) + QStringLiteral(" + 1"));
    // Lists no triggering fields although it reads the price.
    const auto label = script(QStringLiteral("Label"), QStringLiteral("'r' + record.getFieldValue('%1')")
                                                           .arg(price->documentID()),
                              {}, 1);
    ASSERT_TRUE(form->save());
    ASSERT_TRUE(price->save());
    ASSERT_TRUE(net->save());
    ASSERT_TRUE(label->save());
    QList<std::shared_ptr<QVFormEntry>> records;
    for (int i = 0; i < 5; ++i) {
        auto record = newRecord(form);
        record->setValues({{price->documentID(), i}});
        ASSERT_TRUE(record->save());
        records.append(record);
    }
    // A paged load is what the list holds; the recompute must not depend on it.
    ASSERT_TRUE(form->recordsGroupedBySection(2, 0));
    // Taken before the recompute, which must not make the records look edited.
    const QDateTime modified = records.first()->dateModified();
    QVError error;
    ASSERT_TRUE(form->updateCalculationsForFieldsWithNowInFormula(db, nullptr, &error))
        << error.message().toStdString();
    for (int i = 0; i < 5; ++i) {
        // The local variable hides the fixture's function of the same name even within its own
        // initializer, so the call needs this.
        const auto stored = this->stored(records[i]->documentID());
        const QVariantMap values = stored.value("values").toMap();
        // The price of record i is i: record 0 gets 1 and 'r0', record 4 gets 5 and 'r4'.
        EXPECT_EQ(values.value(net->documentID()).toDouble(), i + 1);
        EXPECT_EQ(values.value(label->documentID()).toString(), QStringLiteral("r%1").arg(i));
    }
    EXPECT_EQ(records.first()->dateModified(), modified);
}

TEST_F(RecalculationTest, DateCalculationsRefreshThroughTheSaveOfAllModels)
{
    const auto created = addField(form, QStringLiteral("date_modified"));
    const auto shown = calc(QStringLiteral("Stamp"), ref(created));
    // Makes the result a date; the formula merely passes on the modification date.
    shown->setFormulaReturnType(2);
    auto record = newRecord(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariant first = stored(record->documentID()).value("values").toMap().value(shown->documentID());
    EXPECT_EQ(docstore::JSONDate::fromText(first.toString()), record->dateModified());
    // Changes the record again so that the second save has something to write and gives it a new
    // modification date.
    record->setValue(QStringLiteral("x"), addField(form, QStringLiteral("text")));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariant second = stored(record->documentID()).value("values").toMap().value(shown->documentID());
    // Each stamp is compared with the record's own date and not with the other stamp, since two
    // quick saves may fall on the same clock reading.
    EXPECT_EQ(docstore::JSONDate::fromText(second.toString()), record->dateModified());
}
