/*
 * Checks what happens to the values in a form's records when one of its fields changes type. Each
 * test builds a form, field and records, saves them, gives the field its new type and then calls
 * switchField with the old one, since by then the field no longer knows it. Results are read from
 * the stored documents, and the fixture counts the notifications posted for its document object.
 * Other tests cover the field's own pick list and default, rollback after a failed write, unique
 * names and grouping by section.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelNotifications.h"
#include "model/QVPickList.h"
#include "utilities/DateUtilities.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/JSONDate.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QCoreApplication>

namespace {

const QString kDate = QStringLiteral("date");

// The date goes in last, so it wins over a date already among the extra keys, while the other
// extra keys are kept.
QVariantMap dateValue(const QDateTime& date, const QVariantMap& extra = {})
{
    QVariantMap value = extra;
    value.insert(kDate, docstore::JSONDate::toText(date));
    return value;
}

// Builds the moment in local time, so the stored text depends on the time zone that the fixture
// pins.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Adds to the model fixture what a type change needs: document settings, an object to post
// notifications for, and a count of those notifications.
class FieldTypeChangeTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the settings file below lives in its temporary directory.
        ModelFixture::SetUp();
        defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("DocumentProperties.plist"))));
        // Filtering on the document's address means that only notifications posted for the object
        // handed to switchField are counted.
        observer = qv::NotificationCenter::defaultCenter().addObserver(
            nullptr, QVFieldUpdatedNotification, &document, [this](const qv::Notification&) {
                ++notifications;
            });
    }

    void TearDown() override
    {
        // The callback writes to this fixture, so it has to be removed before the fixture goes
        // away.
        qv::NotificationCenter::defaultCenter().removeObserver(observer);
        ModelFixture::TearDown();
    }

    // Runs what the change queued on the main queue; the number of notifications it posted.
    int postedNotifications()
    {
        // Notifications arrive through the event loop, so the count is right only after it has
        // run. Resetting it makes each call report what came since the previous one.
        QCoreApplication::processEvents();
        const int count = notifications;
        notifications = 0;
        return count;
    }

    // Goes to the stored document and not to the record model, so a conversion that changed only
    // memory would not pass.
    QVariantMap storedValues(const QVFormEntryPtr& record)
    {
        return stored(record->documentID()).value(QStringLiteral("values")).toMap();
    }

    // A member and not a local, so that the locale and zone hold for every test body as well as
    // for the helpers above.
    qvtest::PinnedLocale locale{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
    std::shared_ptr<QVUserDefaults> defaults;
    // A bare QObject is enough, as the tests use it only as the identity that notifications are
    // posted for.
    QObject document;
    qv::ObserverToken observer;
    int notifications = 0;
};

// The last two look the same in the store, as neither writes a new revision. They differ in the
// notification: a conversion that changes nothing still posts one, a skipped conversion posts
// none.
enum class Outcome
{
    Becomes,       // the stored value is replaced by `expected`
    Removed,       // the key is gone
    Unchanged,     // converted, but the value stays
    NotConverted,  // no conversion at all: nothing written, no notification
};

// One row of the conversion table. The target may carry a formula return type after a colon, as in
// "calc:2", and the trailing members have defaults so that most rows can leave them out.
struct Case
{
    const char* what;
    QString from;
    QString to;
    QVariant value;
    Outcome outcome;
    QVariant expected = {};
    QString datePattern = {};
    QString localeName = QStringLiteral("en_US");
};

} // namespace

// Gives every row a form, field and record of its own, so no row sees the values of another.
TEST_F(FieldTypeChangeTest, ValuesAreConvertedByTheirOldAndNewKinds)
{
    // The time of 15:30 makes lost parts visible: going from date and time to date has to give
    // midnight of the same day.
    const QDateTime afternoon = local(2026, 3, 4, 15, 30);
    const QVariantMap photos{{QStringLiteral("filename"), QStringLiteral("a.jpg")}};
    // Text to location splits at the bracket: "  Home [ 45.5,-73.6]" gives the title "Home ",
    // without the leading spaces but with the one before the bracket, and the coordinates as
    // trimmed texts. In the other direction a missing longitude is written as 0, and the German
    // row shows that the decimal point stays a point. Of two photos, the text takes the first file
    // name.
    const QList<Case> cases{
        {"text to number", "text", "number", "12.5", Outcome::Becomes, 12.5},
        {"unreadable text to number", "text", "number", "abc", Outcome::Removed},
        {"number to rating", "number", "rating", 5, Outcome::NotConverted},
        {"contact to number", "contact", "number", QVariantMap{{"name", "Ann"}},
         Outcome::NotConverted},
        {"number to calculation", "number", "calc", 5, Outcome::NotConverted},
        {"date to date and time", "date", "date_time", dateValue(afternoon),
         Outcome::NotConverted},
        {"time to date and time", "time", "date_time", dateValue(afternoon),
         Outcome::NotConverted},
        {"linked-from to link", "from_form", "form", "x", Outcome::NotConverted},
        {"date and time to date keeps the other keys", "date_time", "date",
         dateValue(afternoon, {{"alert", true}}), Outcome::Becomes,
         dateValue(local(2026, 3, 4), {{"alert", true}})},
        {"date and time to time", "date_time", "time", dateValue(afternoon), Outcome::Becomes,
         dateValue(DateUtilities::timeOnlyFromDate(afternoon))},
        {"date to a calculation with a date result", "date", "calc:2", dateValue(afternoon),
         Outcome::Unchanged},
        {"date to text in the import pattern", "date", "text", dateValue(local(2026, 3, 4)),
         Outcome::Becomes, "2026-03-04", "yyyy-MM-dd"},
        {"date to text without a pattern", "date", "text", dateValue(local(2026, 3, 4)),
         Outcome::Becomes, docstore::JSONDate::toText(local(2026, 3, 4))},
        {"text to date in the import pattern", "text", "date", "2026-03-04", Outcome::Becomes,
         dateValue(local(2026, 3, 4)), "yyyy-MM-dd"},
        {"text to date that does not match", "text", "date", "soon", Outcome::Removed,
         {}, "yyyy-MM-dd"},
        {"date to number", "date", "number", dateValue(afternoon), Outcome::Removed},
        {"text to location with coordinates", "text", "location", "  Home [ 45.5,-73.6]",
         Outcome::Becomes,
         QVariantMap{{"title", "Home "}, {"lat", "45.5"}, {"lon", "-73.6"}}},
        {"text to location without coordinates", "text", "location", "Home", Outcome::Becomes,
         QVariantMap{{"title", "Home"}}},
        {"location to text, missing longitude", "location", "text",
         QVariantMap{{"title", "Home"}, {"lat", "45.5"}}, Outcome::Becomes, "Home [45.5,0]"},
        {"location to text keeps plain coordinates", "location", "text",
         QVariantMap{{"title", "Home"}, {"lat", 45.5}, {"lon", -73.25}}, Outcome::Becomes,
         "Home [45.5,-73.25]", {}, QStringLiteral("de_DE")},
        {"text to contact", "text", "contact", "Ann", Outcome::Becomes,
         QVariantMap{{"name", "Ann"}}},
        {"contact to text", "contact", "text", QVariantMap{{"name", "Ann"}}, Outcome::Becomes,
         "Ann"},
        {"contact without a name to text", "contact", "text", QVariantMap{{"email", "a@b"}},
         Outcome::Removed},
        {"Yes to check mark", "text", "check_mark", "Yes", Outcome::Becomes, true},
        {"TRUE to check mark", "text", "check_mark", "TRUE", Outcome::Becomes, true},
        {"1 to check mark", "text", "check_mark", "1", Outcome::Becomes, true},
        {"no to check mark", "text", "check_mark", "no", Outcome::Becomes, false},
        {"photos to check mark", "photo", "check_mark", QVariantList{photos}, Outcome::Becomes,
         false},
        {"photos to text", "photo", "text",
         QVariantList{photos, QVariantMap{{"filename", "b.jpg"}}}, Outcome::Becomes, "a.jpg"},
        {"files to text", "file", "text", QVariantList{QVariantMap{{"filename", "doc.pdf"}}},
         Outcome::Becomes, "doc.pdf"},
        {"text to photo", "text", "photo", "a.jpg", Outcome::Becomes, QVariantList{photos}},
        {"number to text", "number", "text", 2.5, Outcome::Becomes, "2.5"},
        {"check mark to text", "check_mark", "text", true, Outcome::Becomes, "1"},
        {"photos to number", "photo", "number", QVariantList{photos}, Outcome::Removed},
        {"text to note", "text", "note", "same", Outcome::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for this pass only, so a row with another locale does not affect the rows after
        // it. The zone is given again because the expected dates depend on it.
        std::optional<qvtest::PinnedLocale> pinned;
        if (c.localeName != u"en_US")
            pinned.emplace(c.localeName, QStringLiteral("America/New_York"));
        // Set on every pass, also for rows without a pattern, since the settings object is shared
        // and would otherwise still hold the pattern of an earlier row.
        defaults->setObject(c.datePattern.isEmpty() ? QVariant() : QVariant(c.datePattern),
                            QStringLiteral("import_date_format"));
        auto form = newModel<QVForm>();
        auto field = addField(form, c.from);
        auto record = newRecord(form);
        // The second value belongs to no field under test; it is there to show that a conversion
        // leaves its neighbours alone.
        record->setValues({{field->documentID(), c.value}, {QStringLiteral("other"), 1}});
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        // Taken after the save and before the switch, so any write made by the conversion gives a
        // different revision.
        const QString revision = db->document(record->documentID())->currentRevisionID();

        // "calc:2" splits into the type and the return type 2; a target without a colon gives a
        // single part.
        const QStringList to = c.to.split(u':');
        field->setFieldType(to[0]);
        // Has to be set before the switch, because whether a date may stay in a calculation
        // depends on the kind of result it returns.
        if (to.size() > 1)
            field->setFormulaReturnType(to[1].toLongLong());
        QVError error;
        ASSERT_TRUE(form->switchField(field, c.from, &document, defaults, &error))
            << error.description().toStdString();

        const QVariantMap values = storedValues(record);
        EXPECT_EQ(postedNotifications(), c.outcome == Outcome::NotConverted ? 0 : 1);
        switch (c.outcome) {
        case Outcome::Becomes:
            EXPECT_TRUE(sameValue(values.value(field->documentID()), c.expected));
            break;
        case Outcome::Removed:
            EXPECT_FALSE(values.contains(field->documentID()));
            break;
        case Outcome::Unchanged:
        case Outcome::NotConverted:
            // Comparing revisions is stricter than comparing values: writing the same value again
            // would also fail here.
            EXPECT_EQ(db->document(record->documentID())->currentRevisionID(), revision);
            break;
        }
        EXPECT_TRUE(sameValue(values.value(QStringLiteral("other")), qlonglong(1)));
    }
}

// Takes a date and a location to text and back within one record, so each step reads what the step
// before it has stored.
TEST_F(FieldTypeChangeTest, WhatIsWrittenReadsBack)
{
    // date -> text -> date and location -> text -> location come back as they were.
    defaults->setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("import_date_format"));
    auto form = newModel<QVForm>();
    auto date = addField(form, QStringLiteral("date"));
    auto place = addField(form, QStringLiteral("location"));
    auto record = newRecord(form);
    // Midnight is chosen because the pattern has no time part: the text 31.12.2026 could not bring
    // back an hour.
    const QVariantMap day = dateValue(local(2026, 12, 31));
    const QVariantMap home{{"title", "Home"}, {"lat", "45.5"}, {"lon", "-73.6"}};
    record->setValues({{date->documentID(), day}, {place->documentID(), home}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    for (const auto& [field, type] : {std::pair{date, QStringLiteral("date")},
                                      std::pair{place, QStringLiteral("location")}}) {
        // The new type is set before each switch and the old one is passed along, in both
        // directions.
        field->setFieldType(QStringLiteral("text"));
        ASSERT_TRUE(form->switchField(field, type, &document, defaults));
        field->setFieldType(type);
        ASSERT_TRUE(form->switchField(field, QStringLiteral("text"), &document, defaults));
    }
    EXPECT_TRUE(sameValue(storedValues(record).value(date->documentID()), day));
    QVariantMap expectedPlace = home;
    // The title gains a space on the way: it is written in front of the bracket, as in "Home
    // [45.5,-73.6]", and reading takes everything up to the bracket.
    expectedPlace.insert(QStringLiteral("title"), QStringLiteral("Home "));
    EXPECT_TRUE(sameValue(storedValues(record).value(place->documentID()), expectedPlace));
    // The test gives the settings to the form only through switchField, and the form still answers
    // with their pattern afterwards.
    EXPECT_EQ(form->importDatePattern(), QStringLiteral("dd.MM.yyyy"));
}

// Follows two settings of the field itself through two switches. The pick list goes at the first
// one, while the default stays until some record of the form holds values.
TEST_F(FieldTypeChangeTest, PickListGoesAndDefaultValueGoesOnceARecordHoldsValues)
{
    auto form = newModel<QVForm>();
    auto field = addField(form, QStringLiteral("text"));
    auto pickList = newModel<QVPickList>();
    field->setToOne(QStringLiteral("pickList"), pickList);
    field->setDefaultValue(QStringLiteral("7"));
    // This record exists but holds no values, so it does not count against the default in the
    // first switch.
    auto empty = newRecord(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    field->setFieldType(QStringLiteral("number"));
    ASSERT_TRUE(form->switchField(field, QStringLiteral("text"), &document, defaults));
    EXPECT_FALSE(field->pickList());
    EXPECT_EQ(field->defaultValue(), QStringLiteral("7"));

    auto holding = newRecord(form);
    // The value is filed under another key, not under this field. That is enough for the default
    // to be dropped in the second switch.
    holding->setValues({{QStringLiteral("other"), 1}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    field->setFieldType(QStringLiteral("text"));
    ASSERT_TRUE(form->switchField(field, QStringLiteral("number"), &document, defaults));
    EXPECT_TRUE(field->defaultValue().isEmpty());
    // Nothing was drained in between, so this is the total for both switches, and neither had a
    // value of this field to convert.
    EXPECT_EQ(postedNotifications(), 2);
}

// Makes the write of one of two records fail and checks that neither keeps a converted value.
TEST_F(FieldTypeChangeTest, AFailedWriteRollsBackAndIsReported)
{
    auto form = newModel<QVForm>();
    auto field = addField(form, QStringLiteral("text"));
    auto first = newRecord(form);
    first->setValues({{field->documentID(), QStringLiteral("1")}});
    auto second = newRecord(form);
    second->setValues({{field->documentID(), QStringLiteral("2")}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Whichever record comes second in the view fails.
    auto query = form->recordsQuery();
    // Asks for the plain rows, one for each record, instead of a reduced result.
    query->setMapOnly(true);
    const auto rows = query->run();
    ASSERT_TRUE(rows && rows->size() == 2);
    // Failing on the last row lets the other record be written first, so there is something to
    // roll back. In SQLite, ABORT undoes only the failing statement and leaves the transaction
    // open, so restoring the first record is left to the code under test. A TEMP trigger belongs
    // to this connection and does not become part of the database file.
    ASSERT_TRUE(db->sql().exec(
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                       "NEW.doc_id = (SELECT doc_id FROM docs WHERE docid = '%1') BEGIN SELECT "
                       "RAISE(ABORT, 'injected fault'); END")
            .arg(rows->last().documentID)
            .toUtf8()
            .constData()));
    field->setFieldType(QStringLiteral("number"));
    QVError error;
    EXPECT_FALSE(form->switchField(field, QStringLiteral("text"), &document, defaults, &error));
    EXPECT_TRUE(error.isSet());
    // Dropped as soon as the failure has been seen, so that later writes on this connection work
    // again.
    ASSERT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    // The texts are back in both records; a lasting conversion would have left the numbers 1 and
    // 2.
    EXPECT_TRUE(sameValue(storedValues(first).value(field->documentID()), QStringLiteral("1")));
    EXPECT_TRUE(sameValue(storedValues(second).value(field->documentID()), QStringLiteral("2")));
    // Windows still reload the field: its type did change.
    EXPECT_EQ(postedNotifications(), 1);
}

// Checks how a free name is found and how fields are split at their section headers.
TEST_F(FieldTypeChangeTest, UniqueNamesAndSections)
{
    auto form = newModel<QVForm>();
    for (const char* name : {"Notes", "Notes 1", "Size 2"})
        addField(form, QStringLiteral("text"), QString::fromLatin1(name));
    EXPECT_EQ(form->uniqueNameForFieldName(QStringLiteral("Title")), QStringLiteral("Title"));
    // "Notes" and "Notes 1" are both taken, so counting goes on to 2.
    EXPECT_EQ(form->uniqueNameForFieldName(QStringLiteral("Notes")), QStringLiteral("Notes 2"));
    // A number at the end is replaced and not extended: "Size 2" is taken, counting starts again
    // from "Size", and the first free result is "Size 1".
    EXPECT_EQ(form->uniqueNameForFieldName(QStringLiteral("Size 2")), QStringLiteral("Size 1"));

    // The order of adding decides the groups: a section starts a new one, and the fields after it
    // belong to it until the next section.
    auto sectioned = newModel<QVForm>();
    auto loose = addField(sectioned, QStringLiteral("text"), QStringLiteral("Loose"));
    auto details = addField(sectioned, QStringLiteral("section"), QStringLiteral("Details"));
    auto inside = addField(sectioned, QStringLiteral("text"), QStringLiteral("Inside"));
    auto hidden = addField(sectioned, QStringLiteral("text"), QStringLiteral("Hidden"));
    hidden->setValueForKey(QStringLiteral("hideField"), true);
    auto closed = addField(sectioned, QStringLiteral("section"), QStringLiteral("Closed"));
    auto folded = addField(sectioned, QStringLiteral("text"), QStringLiteral("Folded"));
    // The settings come first, as a section keeps its collapsed state there.
    closed->setDocumentDefaults(defaults);
    closed->setIsCollapsed(true);
    // Fields that stand before the first section have a group of their own with no title, so
    // titles and groups match index by index.
    EXPECT_EQ(sectioned->sectionTitlesForList({}), (QStringList{"", "Details", "Closed"}));
    const auto groups = sectioned->fieldsGroupedBySectionForList({});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0], QVForm::FieldList{loose});
    // The section field itself leads its group, and the hidden field is left out.
    EXPECT_EQ(groups[1], (QVForm::FieldList{details, inside}));
    // A collapsed section still shows its header, but the field inside it is not listed.
    EXPECT_EQ(groups[2], QVForm::FieldList{closed});
    EXPECT_EQ(sectioned->fieldsGroupedBySection().size(), 3);
    Q_UNUSED(folded);
}
