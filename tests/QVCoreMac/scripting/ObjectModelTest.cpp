/*
 * Runs short scripts against forms, records and fields, then checks both what the scripts got back
 * and what reached the C++ models and the store. A test builds its form with addField and script,
 * makes records with newRecord and hands code to run, which binds the given model for the script
 * to reach as record. Field ids are spliced into the code with arg, so fields must exist before
 * the code is built. Results return as a QJSValue or, through fromScriptValue, as plain variants.
 * Script failures are provoked under an ExpectWarning, and changed limits or interruptions are put
 * back before the closing run.
 */
#include "ScriptFixture.h"

#include "scripting/QVScriptObjects.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/model/JSONDate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonValue>
#include <QtCore/QPointer>
#include <QtQml/QJSValueIterator>

#include <chrono>
#include <thread>

namespace {

class ObjectModelTest : public ScriptFixture
{
};

// QJSValueIterator visits an object's own properties and not those of its prototype chain. The
// names go into a set, so the order of enumeration does not matter to the comparison.
QSet<QString> ownNames(const QJSValue& object)
{
    QSet<QString> names;
    QJSValueIterator it(object);
    while (it.hasNext()) {
        it.next();
        names.insert(it.name());
    }
    return names;
}

} // namespace

TEST_F(ObjectModelTest, EachClassExposesTheListedNamesAndNothingWritableBeyond)
{
    // Names every wrapper has from QObject itself. They are subtracted before comparing, so the
    // lists below hold just what each class adds.
    const QSet<QString> qobject{"objectName", "objectNameChanged", "destroyed"};
    auto record = newRecord(form);
    const auto field = addField(form, QStringLiteral("text"));
    const QList<std::pair<QJSValue, QSet<QString>>> cases = {
        {context->wrap(form),
         {"addNewRecord", "saveAllChanges", "getRecords", "deleteRecord", "getFieldIds",
          "getTotalOfField", "getMinOfField", "getMaxOfField", "getAvgOfField", "getID",
          "getSearchNamed", "selectRecord", "getFields", "getFieldsForType", "getFieldNamed",
          "getFieldWithId", "runScriptNamed", "name"}},
        {context->wrap(record),
         {"getFieldValue", "setFieldValue", "setNoteFieldValue", "setFieldIfEmptyValue",
          "setFieldValues", "description", "addPhotoFromUrlToField", "addNewRecordToField",
          "addRecordToField", "removeRecordFromField", "recordExistsInField", "getUrl", "getID",
          "getNoteFieldValue", "dateCreated", "dateModified", "deviceName", "username",
          "values"}},
        {context->wrap(field),
         {"getID", "name", "fieldType", "labelFont", "labelColour", "valueFont", "valueColour",
          "fieldDescription"}},
    };
    for (const auto& [object, expected] : cases) {
        const QSet<QString> names = ownNames(object);
        // Set equality works in both directions: a name that disappears fails, and so does a new
        // one that was not added to the list.
        EXPECT_EQ(names - qobject, expected);
    }
    // Read-only record properties cannot be overwritten by a script.
    const QJSValue refused = run(QStringLiteral(
        "var refused = 0; try { record.values = {}; } catch (e) { ++refused; }"
        "try { record.dateCreated = new Date(0); } catch (e) { ++refused; } refused"), record);
    // Each assignment has its own try block, so 2 means both threw. An assignment that was
    // silently ignored would leave the count lower.
    EXPECT_EQ(refused.toInt(), 2);
    // Had the second assignment gone through, the date would be the epoch, which is valid.
    EXPECT_FALSE(record->dateCreated().isValid());
}

TEST_F(ObjectModelTest, TheEngineIsMadeOnFirstUseWithEveryGlobal)
{
    // Every open document hands a context to its forms; most never run a script.
    QVScriptContext fresh;
    // Must be asked before anything else touches the context, since the evaluate call that follows
    // creates the engine.
    EXPECT_FALSE(fresh.hasEngine());
    EXPECT_EQ(fresh.evaluate(QStringLiteral("[QVRecord, QVForm, QVSearch, QVField, QVDocument, "
                                            "Utils, document, console.log].every(function(g) "
                                            "{ return g !== undefined && g !== null; })"),
                             nullptr, form, QStringLiteral("test"))
                  .toBool(),
              true);
    EXPECT_TRUE(fresh.hasEngine());
    QVScriptContext other;
    // Asking for utils creates the engine too, without any script being run.
    EXPECT_TRUE(other.utils());
    EXPECT_TRUE(other.hasEngine());
}

TEST_F(ObjectModelTest, WrappersSurviveCollectionAndBadArgumentsGiveNullOrFalse)
{
    auto record = newRecord(form);
    const auto text = addField(form, QStringLiteral("text"));
    record->setValue(QStringLiteral("kept"), text);
    const QString id = text->documentID();
    // The engine's collector never takes a wrapper (nor so the model it holds).
    const QJSValue wrapped = context->wrap(record);
    // A QPointer turns null when its object is destroyed, so a collected wrapper is detected
    // without touching freed memory.
    QPointer<QObject> wrapper = wrapped.toQObject();
    context->engine().collectGarbage();
    // An object released with deleteLater lives on until its deferred delete event is delivered.
    // Without this step a wrapper already given up by the collector could still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(run(QStringLiteral("record.getFieldValue('%1')").arg(id), record).toString(),
              QStringLiteral("kept"));

    // Passes numbers, a plain object, null and an unknown id where records or fields are expected.
    // The first entry shows only that deleteRecord gives something other than null, the next two
    // are the returned values themselves, and the last five compare the result with null.
    const QJSValue results = run(QStringLiteral(
        "[form.deleteRecord(42) !== null, form.selectRecord({}), record.recordExistsInField(7, '%1'),"
        " record.getFieldValue('fld-none') === null, record.getFieldValue(12) === null,"
        " form.getFieldWithId(null) === null, form.getTotalOfField('fld-none') === null,"
        " record.addNewRecordToField('fld-none') === null]").arg(id), record);
    EXPECT_EQ(QVScriptContext::fromScriptValue(results).toList(),
              (QVariantList{true, false, false, true, true, true, true, true}));
}

// The script field depends on the trigger and also writes to it, so without a record of the
// visited keys each write would start another recalculation. The test counts runs in a global
// variable of the engine and looks at the static set of keys after every call, including one whose
// script throws.
TEST_F(ObjectModelTest, GuardRecalculatesByRunSubScriptsAndClearsItsKeyAfterAThrow)
{
    const auto trigger = addField(form, QStringLiteral("number"), QStringLiteral("Trigger"));
    const auto counter = addField(form, QStringLiteral("number"), QStringLiteral("Count"));
    // Counts its runs and writes the field that triggered it.
    const auto echo = script(QStringLiteral("Echo"),
                             QStringLiteral("runs = (typeof runs === 'undefined') ? 1 : runs + 1;"
                                            "record.setFieldValue('%1', 99); runs")
                                 .arg(trigger->documentID()),
                             {trigger->documentID()});
    Q_UNUSED(counter);
    auto record = newRecord(form);
    const QString id = trigger->documentID();
    struct Case2
    {
        // Script text with a %1 for the id of the trigger.
        const char* call;
        int runs;
        int stored; // the script writes 99 over the value that triggered it
    };
    // Leaving out the third argument acts like true: the script runs once and its 99 replaces the
    // 1. With false no script runs, so the 1 that was written stays.
    for (const Case2& c : {Case2{"record.setFieldValue('%1', 1)", 1, 99},
                           Case2{"record.setFieldValue('%1', 1, true)", 1, 99},
                           Case2{"record.setFieldValue('%1', 1, false)", 0, 1}}) {
        // Globals outlive a run, so the count of the previous case has to be cleared. Starting at
        // 0, one run of the script gives 1.
        run(QStringLiteral("runs = 0"));
        run(QString::fromLatin1(c.call).arg(id), record);
        SCOPED_TRACE(c.call);
        EXPECT_EQ(context->engine().globalObject().property("runs").toInt(), c.runs);
        EXPECT_TRUE(QVRecordScriptObject::visitedRecordFieldIds().isEmpty());
        EXPECT_EQ(record->values().value(id).toInt(), c.stored);
    }
    // The self-triggering script ran once per change and stored its count.
    EXPECT_EQ(record->values().value(echo->documentID()).toInt(), 1);

    // A throw inside the recalculation leaves no key behind.
    echo->setValueForKey(QStringLiteral("script"), QStringLiteral("throw new Error('x')"));
    {
        // From here the script field throws instead of counting, so the expected warning covers
        // just this one run.
        qvtest::ExpectWarning warning(QStringLiteral("Script error"));
        run(QStringLiteral("record.setFieldValue('%1', 2)").arg(id), record);
    }
    EXPECT_TRUE(QVRecordScriptObject::visitedRecordFieldIds().isEmpty());
}

// Setting a value on the new record starts the Inner script while the outer script is still
// executing. That nested run binds its own record and script name, and both bindings must be back
// when control returns to the outer code.
TEST_F(ObjectModelTest, NestedRunsKeepTheOuterRecord)
{
    const auto trigger = addField(form, QStringLiteral("number"));
    script(QStringLiteral("Inner"), QStringLiteral("record.getID()"), {trigger->documentID()}, 1);
    auto outer = newRecord(form);
    auto inner = newRecord(form);
    context->wrap(inner);
    const QJSValue result = run(QStringLiteral(
        "var before = record.getID(); var other = form.addNewRecord();"
        "other.setFieldValue('%1', 3); [before, record.getID(), scriptName]").arg(trigger->documentID()),
                                outer);
    const QVariantList list = QVScriptContext::fromScriptValue(result).toList();
    ASSERT_EQ(list.size(), 3);
    // The ids were read before and after the nested run. Equality alone could also hold for a
    // wrong record, hence the check against the outer id. The script name must likewise be that of
    // the outer run and not Inner.
    EXPECT_EQ(list[0], list[1]);
    EXPECT_EQ(list[1].toString(), outer->documentID());
    EXPECT_EQ(list[2].toString(), QStringLiteral("test"));
}

TEST_F(ObjectModelTest, FieldValuesByType)
{
    qvtest::PinnedLocale pinned;
    auto record = newRecord(form);
    const auto date = addField(form, QStringLiteral("date"));
    // Gets no value, so that the script can show that an empty photo field reads as an array of
    // length 0 and not as null.
    const auto photo = addField(form, QStringLiteral("photo"));
    const auto check = addField(form, QStringLiteral("check_mark"));
    const auto number = addField(form, QStringLiteral("number"));
    const auto text = addField(form, QStringLiteral("text"));
    const auto note = addField(form, QStringLiteral("note"));
    record->setValue(docstore::JSONDate::fromText("2026-05-06T07:08:09.000Z"), date);
    record->setValue(4.5, number);
    record->setValue(QStringLiteral("hello"), text);
    record->setValue(true, check);
    // %1 is the date, used twice, then %2 the photo, %3 the check mark, %4 the number and %5 the
    // text. The seven entries are compared in this order below.
    const QString code = QStringLiteral(
        "var f = function(id) { return record.getFieldValue(id); };"
        "[f('%1') instanceof Date, f('%1').toISOString(), Array.isArray(f('%2')), f('%2').length,"
        " f('%3'), f('%4'), f('%5')]")
                             .arg(date->documentID(), photo->documentID(), check->documentID(),
                                  number->documentID(), text->documentID());
    const QVariantList got = QVScriptContext::fromScriptValue(run(code, record)).toList();
    EXPECT_EQ(got, (QVariantList{true, "2026-05-06T07:08:09.000Z", true, 0, true, 4.5, "hello"}));

    run(QStringLiteral("record.setFieldValue('%1', 'note text'); record.setFieldValue('%2', null);"
                       "record.setFieldValue('%3', new Date(Date.UTC(2020, 0, 1)))")
            .arg(note->documentID(), text->documentID(), date->documentID()),
        record);
    EXPECT_EQ(record->values().value(note->documentID()).toString(), QStringLiteral("note text"));
    // Writing null takes the key out of the values altogether instead of storing an empty entry.
    EXPECT_FALSE(record->values().contains(text->documentID()));
    // Reads the year in UTC. Midnight of 1 January 2020 UTC still falls in 2019 in time zones west
    // of it, so a local getter would depend on the machine.
    EXPECT_EQ(run(QStringLiteral("record.getFieldValue('%1').getUTCFullYear()").arg(date->documentID()),
                  record).toInt(), 2020);
    EXPECT_EQ(run(QStringLiteral("record.getNoteFieldValue('%1')").arg(note->documentID()), record)
                  .toString(),
              QStringLiteral("note text"));

    // Blanks are empty, a number is not.
    record->setValue(QStringLiteral("  "), text);
    // The text holds two spaces and counts as empty, so it is filled. The number already holds
    // 4.5, so the 9 is dropped.
    run(QStringLiteral("record.setFieldIfEmptyValue('%1', 'filled'); record.setFieldIfEmptyValue('%2', 9)")
            .arg(text->documentID(), number->documentID()), record);
    EXPECT_EQ(record->values().value(text->documentID()).toString(), QStringLiteral("filled"));
    EXPECT_EQ(record->values().value(number->documentID()).toDouble(), 4.5);
}

// The store refuses NaN, the infinities and texts holding half of a surrogate pair, and a
// record it refuses blocks every later save of the document: what a script writes is made
// storable first.
TEST_F(ObjectModelTest, WhateverAScriptWritesCanBeSaved)
{
    const auto text = addField(form, QStringLiteral("text"));
    const auto check = addField(form, QStringLiteral("check_mark"));
    const auto location = addField(form, QStringLiteral("location"));
    const auto note = addField(form, QStringLiteral("note"));
    const auto list = addField(form, QStringLiteral("text"));
    struct Case
    {
        std::shared_ptr<QVField> field;
        const char* value;
        QVariant expected; // invalid: no value
    };
    const QString replaced = QString(QChar::ReplacementCharacter);
    // An emoji takes two UTF-16 units. Cutting '😀x' at 1 leaves the second half and x, so the half
    // becomes the replacement character, while the whole emoji passes unchanged. A number that is
    // not finite removes the value when it stands alone, but inside a map or list it becomes null,
    // so keys and positions stay: [1, -1 / 0, half] is stored as 1, null, replacement.
    const Case cases[] = {
        {text, "'😀x'.substring(1)", replaced + u'x'},
        {text, "'a😀'.substring(0, 2)", QStringLiteral("a") + replaced},
        {text, "'😀'", QStringLiteral("😀")},
        {check, "NaN", QVariant()},
        {check, "1 / 0", QVariant()},
        {location, "({title: 'x', latitude: NaN})",
         QVariantMap{{QStringLiteral("title"), QStringLiteral("x")},
                     {QStringLiteral("latitude"), QVariant()}}},
        {list, "[1, -1 / 0, '😀'.charAt(0)]", QVariantList{1, QVariant(), replaced}},
        {note, "'😀'.charAt(1)", replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto record = newRecord(form);
        // Gives the field a value first, so that a missing key after the save proves that the
        // script removed it.
        record->setValue(QStringLiteral("old"), c.field);
        // The cases hold emoji as UTF-8 bytes. Decoding them as Latin-1 would turn each into
        // several unrelated characters and no surrogate pair would be tested.
        run(QStringLiteral("record.setFieldValue('%1', %2)")
                .arg(c.field->documentID(), QString::fromUtf8(c.value)),
            record);
        QVError error;
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error))
            << error.message().toStdString();
        // Reads the saved document and not the model, since the point is what the store accepted.
        const QVariantMap saved = stored(record->documentID()).value("values").toMap();
        // Both sides are compared as JSON, where an invalid variant is null and integers and
        // doubles are one kind of number.
        if (c.expected.isValid())
            EXPECT_EQ(QJsonValue::fromVariant(saved.value(c.field->documentID())),
                      QJsonValue::fromVariant(c.expected));
        else
            EXPECT_FALSE(saved.contains(c.field->documentID()));
    }
    // The result of a script field reaches the record by another path than setFieldValue, so the
    // same replacement is checked there, followed by a save.
    const auto half = script(QStringLiteral("Half"), QStringLiteral("'😀'.charAt(0)"), {}, 1);
    auto record = newRecord(form);
    record->updateScriptField(half);
    EXPECT_EQ(record->values().value(half->documentID()), replaced);
    EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
}

TEST_F(ObjectModelTest, UrlOfAnUnsavedRecordNamesItsDatabase)
{
    auto record = newRecord(form);
    // The path holds database name, form id and record id, in that order. All three must be
    // available although the record has not been saved.
    EXPECT_EQ(run(QStringLiteral("record.getUrl()"), record).toString(),
              QStringLiteral("quorvelz://record/view/%1/%2/%3")
                  .arg(kDatabaseName, form->documentID(), record->documentID()));
}

TEST_F(ObjectModelTest, WatchdogEndsAnEndlessLoop)
{
    // The limit is static and therefore outlives this test and its context, which is why it is set
    // to 0 again as soon as the run has ended.
    QVScriptContext::setTimeLimitMilliseconds(300);
    QString error;
    QElapsedTimer timer;
    timer.start();
    {
        qvtest::ExpectWarning warning(QStringLiteral("Script error"));
        run(QStringLiteral("while (true) {}"), nullptr, &error);
    }
    QVScriptContext::setTimeLimitMilliseconds(0);
    // Leaves ample room above the 300 ms for slow machines while still failing if the loop ran on
    // for long.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(error.isEmpty());
    // The engine works again afterwards.
    EXPECT_EQ(run(QStringLiteral("1 + 1")).toInt(), 2);
}

TEST_F(ObjectModelTest, InterruptionFromAnotherThreadStopsTheRunAndLaterOnesUntilCleared)
{
    // The time limit alone would let the loop run for the 30 s it allows.
    QString error;
    QElapsedTimer timer;
    timer.start();
    // run blocks this thread until the script ends, so the interruption has to come from a second
    // one. The 200 ms let the loop get going first; set earlier, the flag would keep the run from
    // starting and the test would miss the case of a running script.
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        context->setRunsInterrupted(true);
    });
    {
        qvtest::ExpectWarning warning(QStringLiteral("Script error"));
        run(QStringLiteral("while (true) {}"), nullptr, &error);
    }
    // A std::thread destroyed while still joinable terminates the program. Joining also ensures
    // the flag has been set before the next run relies on it.
    canceller.join();
    EXPECT_LT(timer.elapsed(), 5000);
    // The text differs from a plain script error, so it tells an interruption from other failures.
    EXPECT_EQ(error, QStringLiteral("The script was stopped"));
    {
        // A run that starts while interrupted does not start at all.
        qvtest::ExpectWarning warning(QStringLiteral("Script error"));
        EXPECT_TRUE(run(QStringLiteral("1 + 1"), nullptr, &error).isUndefined());
    }
    // The interruption lasts until it is cleared here, and the same engine then runs scripts
    // again.
    context->setRunsInterrupted(false);
    EXPECT_EQ(run(QStringLiteral("1 + 1")).toInt(), 2);
}

TEST_F(ObjectModelTest, AddingThroughAJoinFieldCopiesTheJoinValue)
{
    auto other = newModel<QVForm>();
    const auto code = addField(form, QStringLiteral("text"));
    const auto otherCode = addField(other, QStringLiteral("text"));
    const auto join = addField(form, QStringLiteral("form"));
    // The field links to the other form as a join: joinFromField names the field read on this
    // record, joinToField the one filled on the new record.
    join->setValueForKey(QStringLiteral("linkToForm"), other->documentID());
    join->setLinkToFormType(QStringLiteral("join"));
    join->setValueForKey(QStringLiteral("joinFromField"), code->documentID());
    join->setValueForKey(QStringLiteral("joinToField"), otherCode->documentID());
    auto record = newRecord(form);
    // The value is copied when the new record is added, so it has to be set before the script
    // runs.
    record->setValue(QStringLiteral("K-1"), code);
    const QJSValue added =
        run(QStringLiteral("record.addNewRecordToField('%1')").arg(join->documentID()), record);
    // The cast gives null if the script returned null or some other object, and the assertion then
    // ends the test before the pointer is used.
    auto* wrapper = qobject_cast<QVRecordScriptObject*>(added.toQObject());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->model()->values().value(otherCode->documentID()).toString(),
              QStringLiteral("K-1"));
    // A record's type is the id of its form, so this shows that the new record belongs to the
    // linked form and not to the one holding the join field.
    EXPECT_EQ(wrapper->model()->type(), other->documentID());
}
