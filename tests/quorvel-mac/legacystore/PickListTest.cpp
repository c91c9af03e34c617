/*
 * Runs pick lists and their values against a store built for each test, comparing what the objects
 * report with what SQL finds in the rows. Tests plant rows with the store's helpers or raw SQL,
 * load the list through the lookup by key, then act on it and look again. Values are read from the
 * database at each request while the colour map is kept between requests, so many checks depend on
 * whether a change went through an object's save or straight to the table.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "utilities/SQLiteDatabase.h"

#include <gtest/gtest.h>

namespace {

using legacy::PickList;
using legacy::PickListValue;

// GoogleTest builds a new fixture for each test, so rows, triggers and cached maps never carry
// over from one test to the next.
class LegacyPickListTest : public testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests can count on list "L"
    // being there.
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addPickList(QStringLiteral("L"), QStringLiteral("Sizes")));
    }

    // Gives null when the lookup finds nothing or finds an object of another type, which is why
    // tests assert the result before using it. Two calls give two separate objects for the same
    // row.
    std::shared_ptr<PickList> loadList(const QString& key = QStringLiteral("L"))
    {
        std::shared_ptr<PickList> list;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            list = std::dynamic_pointer_cast<PickList>(
                legacy::DBUtils::objectWithPrimaryKey(key, QStringLiteral("PickList"), db));
        });
        return list;
    }

    // Keeps the order of the values, so one comparison checks both content and sorting.
    QStringList texts(const QList<std::shared_ptr<PickListValue>>& values)
    {
        QStringList result;
        for (const auto& v : values)
            result.append(v->value());
        return result;
    }

    legacytest::LegacyModelStore store;
};

TEST_F(LegacyPickListTest, ValuesAreReadFreshByOrderThenTextAndKnowTheirList)
{
    // M and L share order 1 and are added in reverse alphabetical order, so only the sort by text
    // can put L first. XL leads with order 0. V4 belongs to another list and V5 is marked deleted,
    // so neither may appear.
    store.addPickListValue(QStringLiteral("V1"), QStringLiteral("L"), QStringLiteral("M"), 1);
    store.addPickListValue(QStringLiteral("V2"), QStringLiteral("L"), QStringLiteral("L"), 1);
    store.addPickListValue(QStringLiteral("V3"), QStringLiteral("L"), QStringLiteral("XL"), 0);
    store.addPickListValue(QStringLiteral("V4"), QStringLiteral("OTHER"), QStringLiteral("S"), 0);
    store.exec(QStringLiteral("INSERT INTO pick_list_value (id, pick_list_id, value, sort_order, "
                              "is_deleted) VALUES ('V5', 'L', 'gone', 0, 1)"));
    const auto list = loadList();
    ASSERT_TRUE(list);
    EXPECT_EQ(texts(list->values()), (QStringList{"XL", "L", "M"}));
    EXPECT_EQ(list->values().first()->pickList(), list);

    // An unsaved value is gone at the next read.
    auto extra = std::make_shared<PickListValue>();
    // Fills the list before the insertion, so the extra value joins values already loaded; the
    // next read then finds the three stored rows again.
    list->values();
    list->insertObjectInValuesAtIndex(extra, 0);
    EXPECT_EQ(list->values().size(), 3);

    // A list without a key has no values.
    EXPECT_TRUE(std::make_shared<PickList>()->values().isEmpty());
}

TEST_F(LegacyPickListTest, ColourMapTakesTheLaterValueAndIsRebuiltAfterAValueIsSaved)
{
    // Both values read "Red": order 0 gives 0xFFFF0000, then order 1 replaces it with 0xFF880000.
    // "Plain" has no colour and so gets no entry.
    store.addPickListValue(QStringLiteral("V1"), QStringLiteral("L"), QStringLiteral("Red"), 0,
                           QStringLiteral("0xFFFF0000"));
    store.addPickListValue(QStringLiteral("V2"), QStringLiteral("L"), QStringLiteral("Red"), 1,
                           QStringLiteral("0xFF880000"));
    store.addPickListValue(QStringLiteral("V3"), QStringLiteral("L"), QStringLiteral("Plain"), 2);
    const auto list = loadList();
    const auto map = list->valuesColourMap();
    EXPECT_EQ(map, (QHash<QString, QString>{{"Red", "0xFF880000"}}));

    // The map is kept while nothing is saved…
    store.exec(QStringLiteral("UPDATE pick_list_value SET value_colour = '0xFF00FF00' WHERE id = 'V3'"));
    // The SQL update goes past the value objects, so nothing tells the list that its map is out of
    // date.
    EXPECT_FALSE(list->valuesColourMap().contains(QStringLiteral("Plain")));
    // …and rebuilt after one of the list's values was.
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // The first value is V1, not the V3 that was changed: saving one value renews the whole
        // map, which then picks up V3's new colour.
        auto value = list->values().first();
        ASSERT_TRUE(value->saveChangesInDatabase(db));
    });
    EXPECT_EQ(list->valuesColourMap().value(QStringLiteral("Plain")), u"0xFF00FF00");
}

TEST_F(LegacyPickListTest, DeletingStopsAtAFailedValueButAlwaysDetachesTheFields)
{
    store.addPickListValue(QStringLiteral("V1"), QStringLiteral("L"), QStringLiteral("S"), 0);
    store.addField(QStringLiteral("F1"), QStringLiteral("FORM-1"), QStringLiteral("Size"),
                   QStringLiteral("text"), 5);
    store.exec(QStringLiteral("UPDATE field SET pick_list_id = 'L' WHERE id = 'F1'"));
    // The trigger makes SQLite refuse every removal of a value row, which forces the failure
    // partway through deleting the list.
    store.exec(QStringLiteral("CREATE TRIGGER keep_values BEFORE DELETE ON pick_list_value "
                              "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    const auto list = loadList();
    bool deleted = true;
    qvtest::ExpectWarning failed(QStringLiteral("kept"));
    store.inDatabase([&](qv::SQLiteDatabase& db) { deleted = list->deleteFromDatabase(db); });
    EXPECT_FALSE(deleted);
    // The list row outlives the failed delete, yet the field's link is already cleared: the
    // failure does not undo the detaching.
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM pick_list WHERE id = 'L'")), 1);
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM field WHERE id = 'F1' AND "
                                         "pick_list_id IS NULL")),
              1);

    // Without the obstacle everything goes, and a list without values empties at once.
    store.exec(QStringLiteral("DROP TRIGGER keep_values"));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        EXPECT_TRUE(list->deleteAllValuesFromDatabase(db));
        // The second call finds no rows left and must still report success.
        EXPECT_TRUE(list->deleteAllValuesFromDatabase(db));
        EXPECT_TRUE(list->deleteFromDatabase(db));
    });
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM pick_list_value WHERE pick_list_id = 'L'")), 0);
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM pick_list WHERE id = 'L'")), 0);
}

TEST_F(LegacyPickListTest, CopiesInsertNewRowsAndListsAreEqualByKey)
{
    store.addPickListValue(QStringLiteral("V1"), QStringLiteral("L"), QStringLiteral("S"), 3,
                           QStringLiteral("0xFF0000FF"));
    const auto list = loadList();
    const auto original = list->values().first();
    const auto copy = original->copy();
    // A copy starts without a key, so saving it inserts a row instead of overwriting the
    // original's.
    EXPECT_TRUE(copy->primaryKey().isEmpty());
    EXPECT_FALSE(copy->pickList());
    EXPECT_EQ(copy->value(), u"S");
    EXPECT_EQ(copy->valueColour(), u"0xFF0000FF");
    EXPECT_EQ(copy->sortOrder().toLongLong(), 3);
    store.inDatabase([&](qv::SQLiteDatabase& db) { ASSERT_TRUE(copy->saveChangesInDatabase(db)); });
    EXPECT_NE(copy->primaryKey(), original->primaryKey());
    // Although the copy has no list object, its saved row still counts among L's values, so the
    // list's key was copied along.
    EXPECT_EQ(list->values().size(), 2);

    const auto again = loadList();
    EXPECT_NE(again.get(), list.get());
    EXPECT_TRUE(*again == *list);
    // Equal lists must hash alike, or a QHash or QSet could hold the same list twice.
    EXPECT_EQ(qHash(*again), qHash(*list));
    EXPECT_FALSE(*again == *std::make_shared<PickList>());
}

TEST_F(LegacyPickListTest, ArchivesAndEntityDictionariesRoundTrip)
{
    store.addPickListValue(QStringLiteral("V1"), QStringLiteral("L"), QStringLiteral("S"), 0);
    store.addPickListValue(QStringLiteral("V2"), QStringLiteral("L"), QStringLiteral("M"), 1,
                           QStringLiteral("0xFF00FF00"));
    const auto list = loadList();
    const auto values = list->values();
    // A value without a colour leaves the entry out of its archive altogether.
    EXPECT_FALSE(values.at(0)->archive().contains(QStringLiteral("valueColour")));
    EXPECT_EQ(values.at(1)->archive().value(QStringLiteral("valueColour")).toString(), u"0xFF00FF00");

    const auto restored = PickList::fromArchive(list->archive());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->primaryKey(), u"L");
    EXPECT_EQ(restored->name(), u"Sizes");

    // The dictionary carries the values; reading it into another store's list recreates them.
    const QVariantMap dictionary = list->serializedEntity();
    ASSERT_EQ(dictionary.value(QStringLiteral("pickListValues")).toList().size(), 2);
    // The dictionary was made beforehand, so emptying both tables leaves it as the only source,
    // and key "L" is free to be inserted again.
    store.exec(QStringLiteral("DELETE FROM pick_list_value"));
    store.exec(QStringLiteral("DELETE FROM pick_list"));
    auto fresh = std::make_shared<PickList>();
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // This list was not loaded from the store, so it is handed its database before it reads
        // the dictionary.
        fresh->setDatabase(&db);
        fresh->deserializeEntityFromDictionary(dictionary, &db);
    });
    EXPECT_EQ(fresh->primaryKey(), u"L");
    // Since values are read from the table, finding S and M shows that rows were written, not
    // merely objects made.
    EXPECT_EQ(texts(fresh->values()), (QStringList{"S", "M"}));
}

TEST_F(LegacyPickListTest, SavingSettersWriteInTheirOwnTransaction)
{
    const auto list = loadList();
    // No save call follows these setters; counting rows by SQL shows that the change reached the
    // table and not just the object.
    list->setNameForSaving(QStringLiteral("Shoe sizes"));
    list->setIsMultiSelectForSaving(true);
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM pick_list WHERE id = 'L' AND "
                                         "name = 'Shoe sizes' AND is_multi_select = 1")),
              1);
    store.addPickListValue(QStringLiteral("V1"), QStringLiteral("L"), QStringLiteral("S"), 0);
    list->values().first()->setValueForSaving(QStringLiteral("Small"));
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM pick_list_value WHERE value = 'Small'")), 1);
}

} // namespace
