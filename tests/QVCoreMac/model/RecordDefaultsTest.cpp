/*
 * Checks the values a new record receives from its fields' defaults, and the upkeep of its alert
 * count and one-time alerts. The fixture pins the locale and the clock and gives each test one
 * form, to which the test adds fields before it creates records. A call to setupDefaultValues
 * fills the record in memory only, yet it may save a field as a side effect, namely a rating's
 * missing maximum or the next auto-increment number. Most tests run a table of cases and compare
 * either the model or the stored document.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"

#include "docstore/model/JSONDate.h"

namespace {

// 14:30:45 in New York.
const QString kNowRecordDefaults = QStringLiteral("2026-03-04T19:30:45.000Z");

// The trailing Z in the text makes the result a UTC time, whatever zone the machine is in.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Date and time fields hold a map with the text under "date", not the bare text.
QVariantMap dateValueRecordDefaults(const QString& text)
{
    return {{QStringLiteral("date"), text}};
}

class RecordDefaultsTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Tasks"));
    }

    // Hides the fixture's function of the same name, so that fields always land on this test's
    // form. Leaving out the default passes a null string, which stands for no default.
    std::shared_ptr<QVField> addField(const QString& type, const QString& defaultValue = {})
    {
        auto field = ModelFixture::addField(form, type);
        field->setDefaultValue(defaultValue);
        return field;
    }
    std::shared_ptr<QVFormEntry> newRecord() { return ModelFixture::newRecord(form); }

    // Both members are constructed before SetUp runs, so the form and everything after it are
    // created under the pinned locale and time. The locale matters for defaults such as "1,234.5",
    // where the comma groups digits.
    qvtest::PinnedLocale locale;
    IcuSupport::ManualClock clock{at(kNowRecordDefaults)};
    std::shared_ptr<QVForm> form;
};

} // namespace

TEST_F(RecordDefaultsTest, NewRecordTakesTheDefaultOfEachFieldInTheShapeOfItsType)
{
    const QDateTime now = at(kNowRecordDefaults);
    const QString today = docstore::JSONDate::toText(DateUtilities::dateOnlyFromDate(now));
    // New York is five hours behind UTC on this day, so 19:30:45 UTC is 14:30:45 there and its
    // midnight is 05:00 UTC. The test stops here if the conversion gives anything else, since the
    // table below is built on it.
    ASSERT_EQ(today, QStringLiteral("2026-03-04T05:00:00.000Z")); // midnight in New York
    const QString timeOfDay = docstore::JSONDate::toText(DateUtilities::timeOnlyFromDate(now));

    struct Case
    {
        const char* type;
        QString defaultValue;
        QVariant expected; // invalid: no value
    };
    // A check mark always gets a value: "1" gives true, while "yes" or no default gives false.
    // Other types get no entry when the default cannot be used, as with "many" for a number or a
    // fixed day for a date, where "now" is the word that works.
    const QList<Case> cases = {
        {"check_mark", "1", true},
        {"check_mark", "yes", false},
        {"check_mark", {}, false},
        {"date", "now", dateValueRecordDefaults(today)},
        {"date", "2020-01-01", {}},
        {"time", "now", dateValueRecordDefaults(timeOfDay)},
        {"date_time", "now", dateValueRecordDefaults(kNowRecordDefaults)},
        {"date_time", "tomorrow", {}},
        {"text", "Open", QStringLiteral("Open")},
        {"text", {}, {}},
        {"note", "", QStringLiteral("")},
        {"number", "1,234.5", 1234.5},
        {"number", "many", {}},
        {"number", {}, {}},
        {"location", "Home", QVariantMap{{QStringLiteral("title"), QStringLiteral("Home")}}},
        {"contact", "Ann", QVariantMap{{QStringLiteral("name"), QStringLiteral("Ann")}}},
        {"rating", "3", QStringLiteral("3")},
        {"file", "a.pdf", {}},
        {"section", "Heading", {}},
    };
    // All rows share one form, so a single record takes every default in one call. The field at an
    // index belongs to the case at the same index.
    QList<std::shared_ptr<QVField>> fields;
    for (const Case& c : cases)
        fields.append(addField(QString::fromLatin1(c.type), c.defaultValue));

    auto record = newRecord();
    record->setupDefaultValues();

    const QVariantMap values = record->values();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].type) + " \"" + cases[i].defaultValue.toStdString() +
                     "\"");
        const QString key = fields[i]->documentID();
        // No value means that the key is absent; an entry with an empty value would fail here.
        if (!cases[i].expected.isValid())
            EXPECT_FALSE(values.contains(key)) << values.value(key).toString().toStdString();
        else
            EXPECT_TRUE(sameValue(values.value(key), cases[i].expected));
    }
    // The values stay in memory for the caller to save.
    EXPECT_TRUE(record->isNew());
    EXPECT_TRUE(record->needsSave());
}

// Setting up a record also repairs its rating fields: one without a maximumValue gets 5, and one
// that has a maximum keeps it. Neither field has a default, so the record gets no rating.
TEST_F(RecordDefaultsTest, RatingWithoutMaximumGetsFiveAndNoValue)
{
    auto unset = addField(QStringLiteral("rating"));
    auto three = addField(QStringLiteral("rating"));
    three->setValueForKey(QStringLiteral("maximumValue"), qlonglong(3));

    auto record = newRecord();
    record->setupDefaultValues();

    EXPECT_FALSE(record->values().contains(unset->documentID()));
    EXPECT_FALSE(record->values().contains(three->documentID()));
    // The maximum is saved with the field; the other field is left unsaved.
    EXPECT_EQ(stored(unset->documentID()).value("maximumValue").toLongLong(), 5);
    EXPECT_TRUE(three->isNew());
    EXPECT_EQ(three->valueForKey(QStringLiteral("maximumValue")).toLongLong(), 3);
}

// Each call to setupDefaultValues takes the current default and then moves it on by the increment.
// From "0.5" with 0.25, the first record gets 0.5, the second 0.75, and "1" is left, written
// without decimals.
TEST_F(RecordDefaultsTest, AutoIncrementHandsOutEachNumberOnceAndSavesTheNextDefault)
{
    struct Case
    {
        QString defaultValue;
        QVariant increment; // invalid: none set
        double first;
        double second;
        QString nextDefault;
    };
    const QList<Case> cases = {
        {"1", 1.0, 1, 2, "3"},
        {"2.5", 1.0, 2.5, 3.5, "4.5"},
        {"0.5", 0.25, 0.5, 0.75, "1"},
        {"10", -5.0, 10, 5, "0"},
        // Without an increment amount every record takes the same default.
        {"7", {}, 7, 7, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultValue.toStdString());
        // Fields of earlier rows stay on the form and keep advancing with each new record; a row
        // therefore looks only at its own field.
        auto field = addField(QStringLiteral("number"), c.defaultValue);
        field->setValueForKey(QStringLiteral("autoIncrement"), true);
        field->setValueForKey(QStringLiteral("incrementAmount"), c.increment);

        auto first = newRecord();
        first->setupDefaultValues();
        auto second = newRecord();
        second->setupDefaultValues();

        EXPECT_EQ(first->values().value(field->documentID()).toDouble(), c.first);
        EXPECT_EQ(second->values().value(field->documentID()).toDouble(), c.second);
        EXPECT_EQ(field->defaultValue(), c.nextDefault);
        // Without an increment the default does not move, so only the value in memory is compared.
        if (c.increment.isValid()) {
            EXPECT_EQ(stored(field->documentID()).value("defaultValue").toString(), c.nextDefault);
        }
    }
}

// A sub-record must draw on the table's sub-fields and ignore the fields of its form, even though
// its form is set. The form's text field has a default of its own to show up a mix-up.
TEST_F(RecordDefaultsTest, TableSubRecordTakesTheDefaultsOfTheTableFieldsSubFields)
{
    auto formText = addField(QStringLiteral("text"), QStringLiteral("form"));
    auto table = addField(QStringLiteral("table"));
    auto sub = newModel<QVField>();
    sub->setFieldType(QStringLiteral("text"));
    sub->setDefaultValue(QStringLiteral("line"));
    sub->setToOne(QStringLiteral("tableField"), table);
    table->setToMany(QStringLiteral("tableFields"), {sub});

    auto parent = newRecord();
    auto line = newModel<QVFormEntry>();
    line->setType(table->documentID());
    line->setForm(form);
    line->setTableField(table);
    line->setParentRecord(parent);
    line->setupDefaultValues();

    EXPECT_EQ(line->values(), (QVariantMap{{sub->documentID(), QStringLiteral("line")}}));
    EXPECT_FALSE(line->values().contains(formText->documentID()));
}

TEST_F(RecordDefaultsTest, AlertCountStartsAtZeroAndNeverGoesBelowIt)
{
    struct Case
    {
        QVariant start; // invalid: missing
        bool increase;
        qint64 amount;
        qint64 expected;
    };
    const QList<Case> cases = {
        {{}, true, 2, 2},
        {qlonglong(1), true, 1, 2},
        {{}, false, 1, 0},
        {qlonglong(0), false, 1, 0},
        {qlonglong(3), false, 1, 2},
        {qlonglong(1), false, 4, 0},
    };
    // Taking 4 from a count of 1 has to stop at 0, and a missing count is treated as 0 in both
    // directions, so adding 2 to it gives 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString().toStdString() + (c.increase ? " + " : " - ") +
                     std::to_string(c.amount));
        auto record = newRecord();
        record->setValueForKey(QStringLiteral("alertCount"), c.start);
        if (c.increase)
            record->increaseAlertCountBy(c.amount);
        else
            record->decreaseAlertCountBy(c.amount);
        EXPECT_TRUE(sameValue(record->valueForKey(QStringLiteral("alertCount")),
                              QVariant(qlonglong(c.expected))));
    }
}

// Only the first two cases have an alert that is on, does not repeat and has passed, so the count
// drops from 5 to 5 - 2 = 3. The others are repeating, still to come, already off or without a
// date.
TEST_F(RecordDefaultsTest, PassedOneTimeAlertsAreSwitchedOffAndCountedOff)
{
    const QString past = QStringLiteral("2026-03-04T19:00:00.000Z");
    const QString future = QStringLiteral("2026-03-05T09:00:00.000Z");
    struct Case
    {
        QVariantMap value;
        bool alertAfter;
    };
    const QList<Case> cases = {
        {{{"date", past}, {"alert", true}}, false},
        {{{"date", kNowRecordDefaults}, {"alert", true}, {"repeat", -1}, {"title", "Call"}}, false},
        {{{"date", past}, {"alert", true}, {"repeat", 2}}, true},
        {{{"date", future}, {"alert", true}}, true},
        {{{"date", past}, {"alert", false}}, false},
        // No date, no time that could have passed.
        {{{"alert", true}}, true},
    };
    auto record = newRecord();
    QList<std::shared_ptr<QVField>> fields;
    for (const Case& c : cases) {
        fields.append(addField(QStringLiteral("date_time")));
        record->setValue(QVariant(c.value), fields.last());
    }
    // Saving first means that a clean record later on shows the update did its own save.
    record->setAlertCount(5);
    ASSERT_TRUE(record->save());

    // One minute on, the alert set for exactly the starting time has passed as well.
    clock.advance(60 * 1000);
    record->updateAlertStatusIfNeeded();

    EXPECT_FALSE(record->needsSave());
    const QVariantMap written = stored(record->documentID());
    EXPECT_EQ(written.value("alertCount").toLongLong(), 3);
    const QVariantMap values = written.value("values").toMap();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The whole map is compared with just the alert flag replaced, so a repeat or title lost
        // in the update would be noticed.
        QVariantMap expected = cases[i].value;
        expected.insert(QStringLiteral("alert"), cases[i].alertAfter);
        EXPECT_EQ(values.value(fields[i]->documentID()).toMap(), expected);
    }

    // Nothing left to switch off: no save, so the modification date stays.
    const QVariant modified = written.value("dateModified");
    // The clock moves again so that an unneeded save would show as a later modification date.
    clock.advance(60 * 1000);
    record->updateAlertStatusIfNeeded();
    EXPECT_EQ(stored(record->documentID()).value("dateModified"), modified);
    EXPECT_EQ(record->alertCount(), 3);
}
