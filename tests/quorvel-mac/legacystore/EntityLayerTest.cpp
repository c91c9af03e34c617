/*
 * Runs the entity layer against a real SQLite store that is built and migrated anew for each test.
 * Entities are changed in memory, saved through the open connection, and then read back both
 * through DBUtils and by plain SQL, so that what the layer reports can be compared with what the
 * table holds. The tests cover saving, deleting, querying, styled text, serialization and the
 * shared object cache. Two pieces of state reach beyond a single test, the application defaults
 * and the shared object store, and both are cleared again after use.
 */
#include "legacystore/store/AppInfo.h"
#include "legacystore/store/BaseEntity.h"
#include "legacystore/store/DBUtils.h"
#include "legacystore/store/QVObjectStore.h"
#include "support/LegacyBackupBuilder.h"

#include "foundation/ApplicationDefaults.h"

#include "TestSupport.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace {

using legacy::BaseEntity;
using legacy::DBUtils;

// Fixture that gives each test its own store in a temporary folder and one open connection, db,
// which the tests pass to every entity and DBUtils call that touches the store.
class EntityLayerTest : public testing::Test
{
protected:
    // The order matters: the builder has to write the store file before it is opened, and the
    // migration has to run before any entity is read or saved. The ASSERTs end the setup at the
    // first failure, so no test body runs on a half-prepared store.
    void SetUp() override
    {
        legacytest::LegacyBackupBuilder builder(dir.path());
        ASSERT_TRUE(builder.createStore(2));
        ASSERT_TRUE(builder.addSampleRows());
        db = std::make_unique<qv::SQLiteDatabase>(builder.storePath());
        ASSERT_TRUE(db->open(false));
        ASSERT_TRUE(DBUtils::migrateDatabase(*db));
    }

    // The standard defaults are shared by the whole process and outlive the fixture, so the switch
    // set by the delete test is removed here. Otherwise a later test would inherit its last value.
    void TearDown() override
    {
        qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(
            QStringLiteral("icloud-enabled"));
    }

    // Gives -1 when the query yields no value, so a failed query cannot pass for an expected count
    // of 0 or 1.
    qint64 rows(const QString& sql, const QVariantList& arguments = {})
    {
        return db->intForQuery(sql, arguments).value_or(-1);
    }

    // The entity layer alone: a plain entity of the form table, without the form class's own
    // saving (record recount, sort field default, forms controller upkeep).
    std::shared_ptr<BaseEntity> newForm(const QString& name)
    {
        // No primary key is set here. A test that needs a known key sets it before saving;
        // otherwise the key is there after the first save.
        auto form = std::make_shared<BaseEntity>(QStringLiteral("Form"));
        form->setValue(QStringLiteral("name"), name);
        return form;
    }

    // Declared before db so that it is destroyed after it: members go in reverse order, and the
    // connection is released while the folder still exists.
    qvtest::TempDir dir;
    std::unique_ptr<qv::SQLiteDatabase> db;
};

TEST_F(EntityLayerTest, SavingInsertsOnceThenUpdatesTheSameRow)
{
    auto form = newForm(QStringLiteral("Books"));
    form->setValue(QStringLiteral("recordCount"), 3);
    ASSERT_TRUE(form->saveChangesInDatabase(*db));
    EXPECT_FALSE(form->isNewObject());
    // The form got no key from the test, so this one was made during the save: uppercase
    // hexadecimal in groups of 8-4-4-4-12, where the repeated part matches the three middle groups
    // of four.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(form->primaryKey())
                    .hasMatch())
        << form->primaryKey().toStdString();
    EXPECT_TRUE(form->dateCreated().isValid());
    EXPECT_EQ(form->database(), db.get());

    form->setValue(QStringLiteral("name"), QStringLiteral("Novels"));
    form->setValue(QStringLiteral("recordCount"), QVariant()); // nothing is written as NULL
    ASSERT_TRUE(form->saveChangesInDatabase(*db));
    // The first count shows that one row carries the key after two saves. The second adds the new
    // values to the condition, so both the changed name and the cleared number must have reached
    // that row.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM form WHERE id = ?"), {form->primaryKey()}),
              1);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM form WHERE id = ? AND record_count IS NULL "
                                  "AND name = 'Novels'"),
                   {form->primaryKey()}),
              1);

    // NULL in an "NSNumber" column: nothing in an object, 0 in a raw row.
    const auto fetched =
        DBUtils::objectWithPrimaryKey(form->primaryKey(), QStringLiteral("Form"), *db);
    ASSERT_TRUE(fetched);
    EXPECT_FALSE(fetched->isNewObject());
    EXPECT_TRUE(fetched->value(QStringLiteral("recordCount")).isNull());
    EXPECT_EQ(fetched->value(QStringLiteral("name")), QStringLiteral("Novels"));
    // The three lists run in parallel: column record_count comes back under recordCount and is
    // read as NSNumber, and name under name as NSString.
    const auto raw = DBUtils::rawRowsForSQL(
        QStringLiteral("SELECT * FROM form WHERE id = ?"), {form->primaryKey()},
        {QStringLiteral("record_count"), QStringLiteral("name")},
        {QStringLiteral("recordCount"), QStringLiteral("name")},
        {QStringLiteral("NSNumber"), QStringLiteral("NSString")}, *db);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->first().value(QStringLiteral("recordCount")), QVariant::fromValue<qlonglong>(0));
    // The id column is in none of the three lists, yet the raw row still carries it, under
    // primaryKey.
    EXPECT_EQ(raw->first().value(QStringLiteral("primaryKey")), form->primaryKey());

    // A new object with a key keeps it, and replaces a row of that key.
    auto replacement = newForm(QStringLiteral("Replaced"));
    replacement->setPrimaryKey(form->primaryKey());
    ASSERT_TRUE(replacement->saveChangesInDatabase(*db));
    EXPECT_EQ(replacement->primaryKey(), form->primaryKey());
    // Read by plain SQL, so the name comes from the table and not from either of the two objects
    // that now share this key.
    EXPECT_EQ(db->stringForQuery(QStringLiteral("SELECT name FROM form WHERE id = ?"),
                                 {form->primaryKey()}),
              QStringLiteral("Replaced"));
}

// Runs the same delete with the cloud switch on and off. The plain count sees the rows physically
// left in the table, while the DBUtils lookups show what callers get to see.
TEST_F(EntityLayerTest, DeletesAreSoftWhileCloudIsOnAndEveryQuerySkipsDeletedRows)
{
    struct Case
    {
        const char* name;
        bool cloud;
        // Rows still in the table after the delete: a soft delete keeps the row (1), a hard delete
        // removes it (0).
        qint64 rowsLeft;
    };
    for (const Case& c : {Case{"soft", true, 1}, Case{"hard", false, 0}}) {
        SCOPED_TRACE(c.name);
        // Must be set before deleteFromDatabase, because the switch decides which kind of delete
        // takes place.
        qv::ApplicationDefaults::standardUserDefaults().setBool(c.cloud,
                                                                QStringLiteral("icloud-enabled"));
        auto form = newForm(QStringLiteral("Gone"));
        ASSERT_TRUE(form->saveChangesInDatabase(*db));
        const QString key = form->primaryKey();
        ASSERT_TRUE(form->deleteFromDatabase(*db));
        EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM form WHERE id = ?"), {key}),
                  c.rowsLeft);
        EXPECT_FALSE(DBUtils::objectWithPrimaryKey(key, QStringLiteral("Form"), *db));
        // The last argument asks for deleted rows as well. The soft-deleted form is then found,
        // while after a hard delete there is nothing left to find.
        EXPECT_EQ(bool(DBUtils::objectWithPrimaryKey(key, QStringLiteral("Form"), *db, true)),
                  c.cloud);
        EXPECT_TRUE(DBUtils::objectsWithPrimaryKeys({key}, QStringLiteral("Form"), *db).isEmpty());
        const auto matching = DBUtils::objectsMatchingKey(
            QStringLiteral("name"), QStringLiteral("Gone"), QStringLiteral("Form"), *db);
        ASSERT_TRUE(matching);
        // Both cases use the name Gone, so during the hard case the soft-deleted row of the first
        // case is still in the table. The result is empty only because that row is skipped too.
        EXPECT_TRUE(matching->isEmpty());
    }
}

TEST_F(EntityLayerTest, QueriesGiveNothingOrEmptyResultsAsDocumented)
{
    for (const QString& name :
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("O'Brien")}) {
        auto form = newForm(name);
        // Fixed keys make the rows addressable below, and the apostrophe in O'Brien ends up in
        // both the key and the name.
        form->setPrimaryKey(QStringLiteral("key-") + name);
        form->setValue(QStringLiteral("categoryId"), QStringLiteral("CAT-9"));
        ASSERT_TRUE(form->saveChangesInDatabase(*db));
    }
    const QString entity = QStringLiteral("Form");
    // Keys with quotes are written into the statement safely.
    const auto byKeys = DBUtils::objectsWithPrimaryKeys(
        {QStringLiteral("key-O'Brien"), QStringLiteral("key-A"), QStringLiteral("no-such")}, entity,
        *db);
    // Three keys are asked for and two exist. The result is a map by primary key, and an unknown
    // key is left out without failing the call.
    EXPECT_EQ(byKeys.size(), 2);
    EXPECT_EQ(byKeys.value(QStringLiteral("key-O'Brien"))->value(QStringLiteral("name")),
              QStringLiteral("O'Brien"));

    // Queries take the column name, category_id, whereas setValue above takes the property name,
    // categoryId. The last argument is an SQL sort order: descending by name gives O'Brien, B, A.
    const auto ordered =
        DBUtils::objectsMatchingKey(QStringLiteral("category_id"), QStringLiteral("CAT-9"), entity,
                                    *db, QStringLiteral("name desc"));
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->size(), 3);
    EXPECT_EQ(ordered->first()->value(QStringLiteral("name")), QStringLiteral("O'Brien"));

    // With a delegate: every object goes to it, numbered from 1.
    QList<qlonglong> counts;
    QVariantMap userInfo{{QStringLiteral("caller"), 1}};
    const legacy::FetchDelegate delegate = [&](const std::shared_ptr<BaseEntity>& object,
                                               QVariantMap& info, qv::SQLiteDatabase& connection) {
        EXPECT_EQ(&connection, db.get());
        EXPECT_EQ(object->entityName(), QStringLiteral("Form"));
        counts << info.value(QStringLiteral("count")).toLongLong();
    };
    // With a delegate this call returns nothing even though three rows match, so the return value
    // cannot be used to tell whether there were matches. The raw SQL variant below returns an
    // empty list instead.
    EXPECT_FALSE(DBUtils::objectsMatchingKey(QStringLiteral("category_id"), QStringLiteral("CAT-9"),
                                             entity, *db, {}, delegate, &userInfo));
    EXPECT_EQ(counts, (QList<qlonglong>{1, 2, 3}));
    // The caller's own entry survives the run, although the running count travels in the same kind
    // of map.
    EXPECT_EQ(userInfo.value(QStringLiteral("caller")), 1);
    counts.clear();
    const auto viaDelegate =
        DBUtils::objectsFromRawSQL(QStringLiteral("select * from form where category_id = ?"),
                                   {QStringLiteral("CAT-9")}, entity, *db, delegate, &userInfo);
    ASSERT_TRUE(viaDelegate);
    EXPECT_TRUE(viaDelegate->isEmpty());
    EXPECT_EQ(counts.size(), 3);

    // None and empty results.
    EXPECT_FALSE(DBUtils::objectsFromRawSQL(QStringLiteral("select * from form where name = 'x'"),
                                            {}, entity, *db));
    EXPECT_FALSE(DBUtils::objectsFromRawSQL(QString(), {}, entity, *db));
    // No match gives an empty list here, while objectsFromRawSQL above gives no list at all. This
    // call gives none only when it cannot run as asked, as with the empty column name and the null
    // value below. Callers have to test the result before dereferencing it.
    const auto noMatch =
        DBUtils::objectsMatchingKey(QStringLiteral("name"), QStringLiteral("x"), entity, *db);
    ASSERT_TRUE(noMatch);
    EXPECT_TRUE(noMatch->isEmpty());
    EXPECT_FALSE(DBUtils::objectsMatchingKey(QString(), QStringLiteral("x"), entity, *db));
    EXPECT_FALSE(DBUtils::objectsMatchingKey(QStringLiteral("name"), QVariant(), entity, *db));
    EXPECT_FALSE(
        DBUtils::rawRowsForSQL(QStringLiteral("select * from form where name = 'x'"), {}, *db));
    EXPECT_FALSE(DBUtils::objectWithPrimaryKey(QStringLiteral("nope"), entity, *db));
    const auto rawRows =
        DBUtils::rawRowsForSQL(QStringLiteral("select id, record_count from form where id = ?"),
                               {QStringLiteral("key-A")}, *db);
    ASSERT_TRUE(rawRows);
    // Without the mapping lists, the row is keyed by the raw column names and NULL stays null,
    // unlike the 0 an NSNumber mapping gives. The column is NULL because the form was saved
    // without a recordCount.
    EXPECT_TRUE(rawRows->first().contains(QStringLiteral("record_count")));
    EXPECT_TRUE(rawRows->first().value(QStringLiteral("record_count")).isNull());
}

// Styled text the program cannot decode is kept as bytes and written back unchanged.
TEST_F(EntityLayerTest, StyledTextBytesSurviveASaveWhetherOrNotTheyDecode)
{
    // The explicit length takes in the literal's closing zero byte: 33 written bytes plus one make
    // 34. The value thus ends in a NUL, which has to survive the save as well.
    const QByteArray garbage("bplist00 not really an archive \x01\x02", 34);
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO field_value (id, form_entry_id, "
                                                 "attributed_text_value) VALUES ('BAD', 'E', ?)"),
                                  {garbage}));
    // BAD is the row inserted above, and VALUE-1 is already in the store from SetUp. The first
    // cannot be decoded and the second can.
    for (const QString& key : {QStringLiteral("BAD"), QStringLiteral("VALUE-1")}) {
        SCOPED_TRACE(key.toStdString());
        // Taken before the object is loaded. Comparing hex text covers every byte, including
        // control bytes and the trailing NUL that a plain string read could lose.
        const QByteArray before =
            db->stringForQuery(
                  QStringLiteral("SELECT hex(attributed_text_value) FROM field_value WHERE id = ?"),
                  {key})
                .toLatin1();
        const auto value = DBUtils::objectWithPrimaryKey(key, QStringLiteral("FieldValue"), *db);
        ASSERT_TRUE(value);
        const auto archived =
            value->value(QStringLiteral("attributedTextValue")).value<qv::LegacyArchivedText>();
        // A failed decode still yields an object; only its optional text is empty, so it must be
        // tested before use.
        EXPECT_EQ(archived.text.has_value(), key == u"VALUE-1");
        if (archived.text) {
            EXPECT_EQ(archived.text->text, QStringLiteral("Bold note"));
        }
        // Only another property is changed, so a difference in the styled column after the save
        // would come from the load and save themselves.
        value->setValue(QStringLiteral("textValue"), QStringLiteral("changed"));
        ASSERT_TRUE(value->saveChangesInDatabase(*db));
        EXPECT_EQ(
            db->stringForQuery(
                  QStringLiteral("SELECT hex(attributed_text_value) FROM field_value WHERE id = ?"),
                  {key})
                .toLatin1(),
            before);
    }
}

// Sets one property of each kind, serializes the unsaved form, and feeds the resulting map to a
// second entity. No database is involved in the round trip.
TEST_F(EntityLayerTest, SerializationWritesScalarsAsTextAndReadsThemBack)
{
    auto form = newForm(QStringLiteral("Books"));
    form->setPrimaryKey(QStringLiteral("K"));
    form->setValue(QStringLiteral("recordCount"), QVariant::fromValue<qlonglong>(12));
    form->setValue(QStringLiteral("hideWhenLinked"), true);
    form->setValue(QStringLiteral("icon"), QByteArray("\x89PNG", 4));
    form->setDateModified(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC));
    const QVariantMap serialized = form->serializedEntity();
    EXPECT_EQ(serialized.value(QStringLiteral("primaryKey")), QStringLiteral("K"));
    // Numbers and booleans both turn into decimal text: 12 becomes "12" and true becomes "1". The
    // date is written in UTC with an explicit +0000 offset, while binary data stays a byte array.
    EXPECT_EQ(serialized.value(QStringLiteral("recordCount")), QStringLiteral("12"));
    EXPECT_EQ(serialized.value(QStringLiteral("hideWhenLinked")), QStringLiteral("1"));
    EXPECT_EQ(serialized.value(QStringLiteral("dateModified")),
              QStringLiteral("2012-03-04 05:06:07 +0000"));
    EXPECT_EQ(serialized.value(QStringLiteral("icon")), QByteArray("\x89PNG", 4));
    // A property that was never set is left out of the map altogether, not written as an empty or
    // null entry.
    EXPECT_FALSE(serialized.contains(QStringLiteral("formDescription")));

    auto copy = BaseEntity::makeEntity(QStringLiteral("Form"));
    copy->deserializeFromJSONObject(serialized);
    EXPECT_EQ(copy->primaryKey(), QStringLiteral("K"));
    EXPECT_EQ(copy->value(QStringLiteral("name")), QStringLiteral("Books"));
    // Reading back does not restore the type: the number set as 12 is now the string "12", so
    // users of a deserialized entity have to convert it.
    EXPECT_EQ(copy->value(QStringLiteral("recordCount")), QStringLiteral("12"));
}

TEST_F(EntityLayerTest, RegisteredClassesIdentityCacheAndApplicationState)
{
    // The cast succeeds only if DBUtils created an AppInfo object for this entity name; a plain
    // BaseEntity would give null and stop the test at the next check.
    const auto info = std::dynamic_pointer_cast<legacy::AppInfo>(
        DBUtils::objectWithPrimaryKey(QStringLiteral("APP-1"), QStringLiteral("AppInfo"), *db));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->dateFirstLaunched().isValid());
    // An object that was never loaded shows the defaults: 20 passcode attempts, 0 minutes for the
    // auto lock, a valid last launch date and no backup date.
    legacy::AppInfo fresh;
    EXPECT_EQ(fresh.maxPasscodeAttempts().toLongLong(), 20);
    EXPECT_EQ(fresh.autoLockMinutes().toLongLong(), 0);
    EXPECT_TRUE(fresh.dateLastLaunched().isValid());
    EXPECT_FALSE(fresh.dateLastBackup().isValid());
    // The table name differs from the entity name: QVLayout loses its QV, and FormSearch becomes
    // lower case with an underscore between the words.
    EXPECT_EQ(DBUtils::tableNameForEntityName(QStringLiteral("QVLayout")),
              QStringLiteral("layout"));
    EXPECT_EQ(DBUtils::tableNameForEntityName(QStringLiteral("FormSearch")),
              QStringLiteral("form_search"));

    auto& store = legacy::QVObjectStore::sharedQVObjectStore();
    store.addObject(info);
    // Adding null is allowed and leaves the object added before it in place.
    store.addObject(nullptr);
    // Compares shared pointers, so the cache has to hand back the very same object and not an
    // equal copy. Its key joins entity name and primary key, here AppInfo and APP-1.
    EXPECT_EQ(store.objectForEntityNamed(QStringLiteral("AppInfo"), QStringLiteral("APP-1")), info);
    EXPECT_EQ(info->objectStoreKey(), QStringLiteral("AppInfo-APP-1"));
    store.flushCacheForEntityNamed(QStringLiteral("AppInfo"));
    EXPECT_FALSE(store.objectForEntityNamed(QStringLiteral("AppInfo"), QStringLiteral("APP-1")));
    // Put back after the flush by entity name, so that flushCache has something to remove. That
    // last call also leaves the shared store empty for whatever runs next in the process.
    store.addObject(info);
    store.flushCache();
    EXPECT_FALSE(store.objectForEntityNamed(QStringLiteral("AppInfo"), QStringLiteral("APP-1")));
}

} // namespace
