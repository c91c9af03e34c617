/*
 * Exercises a stored form's names, saved searches, text merging, dictionary round trip and
 * background recalculation. A fixture fills form F with five fields and one record by SQL; the
 * tests load F through the shared FormsController and DBUtils and compare the objects with the
 * stored rows. The round trip serializes F, damages the rows and lets a fresh Form read the
 * dictionary back. The recalculation test has to run the event loop, since its second notification
 * arrives while events are being processed.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "foundation/NotificationCenter.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace {

class LegacyFormPartsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("NAME", "F", "Name", "text", 1));
        ASSERT_TRUE(store.addField("CITY", "F", "City", "text", 2));
        ASSERT_TRUE(store.addField("NOTES", "F", "Notes", "text", 3));
        ASSERT_TRUE(store.addField("NOTES1", "F", "Notes 1", "text", 4));
        ASSERT_TRUE(store.addField("PRICE2", "F", "Price 2", "number", 5));
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('E', 'F')"));
        // Ada is the record's one value, so City is a field without a value when text is merged.
        ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                               "text_value) VALUES ('V', 'F', 'E', 'NAME', 'Ada')"));
    }

    // Looks F up after the controller has read its forms. The cast gives null if the object found
    // is no legacy::Form, which is what the callers' checks catch.
    std::shared_ptr<legacy::Form> form(qv::SQLiteDatabase& db)
    {
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        return std::dynamic_pointer_cast<legacy::Form>(
            legacy::DBUtils::objectWithPrimaryKey("F", "Form", db));
    }

    legacytest::LegacyModelStore store{false};
};

TEST_F(LegacyFormPartsTest, NamesSearchesRecordsAndTemplates)
{
    // The insertion order differs from the expected one, and plain text order would put Search 10
    // before Search 2; the list must compare the numbers as numbers.
    ASSERT_TRUE(store.exec("INSERT INTO form_search (id, form_id, name) VALUES "
                           "('S10', 'F', 'Search 10'), ('S2', 'F', 'Search 2'), "
                           "('SA', 'F', 'Alpha')"));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto f = form(db);
        ASSERT_TRUE(f);
        // Notes and Notes 1 are taken, so the next free number is 2. For Price 2 the trailing
        // number is dropped and counting starts at 1, which is free. Weight is unused and stays as
        // it is.
        EXPECT_EQ(f->uniqueNameForFieldName("Notes", db), u"Notes 2");
        EXPECT_EQ(f->uniqueNameForFieldName("Price 2", db), u"Price 1");
        EXPECT_EQ(f->uniqueNameForFieldName("Weight", db), u"Weight");

        QStringList names;
        for (const auto& s : f->formSearchesInDatabase(db))
            names.append(s->name());
        EXPECT_EQ(names, (QStringList{"Alpha", "Search 2", "Search 10"}));
        EXPECT_EQ(f->formSearchesInDatabase(db).first()->form(), f);
        auto added = std::make_shared<legacy::FormSearch>();
        added->setName("Search 3");
        // Adding the same search twice must leave one entry: three stored plus one gives the 4
        // below. Its number puts it between Search 2 and Search 10, at index 2.
        f->addNewSearch(added);
        f->addNewSearch(added);
        EXPECT_EQ(added->formId(), u"F");
        EXPECT_EQ(f->formSearchesInDatabase(db).at(2), added); // sorted in on the next read
        EXPECT_EQ(f->formSearchesInDatabase(db).size(), 4);
        f->removeSearch(added);
        EXPECT_EQ(f->formSearchesInDatabase(db).size(), 3);
        EXPECT_FALSE(f->isLeaf());

        EXPECT_EQ(f->formEntryIdsInDatabase(db), QStringList{"E"});
        EXPECT_EQ(f->fieldsForType("number").size(), 1);
        EXPECT_EQ(f->searchableFields().size(), 5);
    });

    std::shared_ptr<legacy::Form> f;
    std::shared_ptr<legacy::FormEntry> record;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        f = form(db);
        record = std::dynamic_pointer_cast<legacy::FormEntry>(
            legacy::DBUtils::objectWithPrimaryKey("E", "FormEntry", db));
    });
    ASSERT_TRUE(record);
    EXPECT_EQ(f->attributedName()->toPlainText(), u"Things");
    // Brackets holding a field name are replaced: Name becomes Ada, and City, having no value,
    // becomes (null). [(null)] and [Nobody] match no field and stay as typed, brackets included.
    EXPECT_EQ(f->mergeString("Dear [Name] of [City], [(null)] [Nobody]", nullptr, record),
              u"Dear Ada of (null), [(null)] [Nobody]");
}

// Rows are matched by primary key when the dictionary is read into a new Form, so a marked field
// is revived in place and removed rows return under their old keys.
TEST_F(LegacyFormPartsTest, DictionariesBringBackDeletedRowsAndCarrySearchesAndLayouts)
{
    ASSERT_TRUE(store.exec("INSERT INTO form_search (id, form_id, name, search_predicate_data) "
                           "VALUES ('S', 'F', 'Mine', ?)",
                           {QVPredicate::orPredicate({QVPredicate::comparison("Name", 7),
                                                      QVPredicate::comparison("City", 7)})
                                .archivedData()}));
    ASSERT_TRUE(store.exec("INSERT INTO layout (id, form_id, name) VALUES ('L', 'F', 'Screen')"));
    ASSERT_TRUE(store.exec("INSERT INTO layout_item (id, layout_id, field_id) VALUES "
                           "('I', 'L', 'NAME')"));
    QVariantMap dictionary;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto f = form(db);
        ASSERT_TRUE(f);
        // serializedEntity takes no database argument, so the form is given the open connection
        // first.
        f->setDatabase(&db);
        dictionary = f->serializedEntity();
    });
    EXPECT_EQ(dictionary.value("fields").toList().size(), 5);
    EXPECT_EQ(dictionary.value("searches").toList().size(), 1);
    ASSERT_EQ(dictionary.value("layouts").toList().size(), 1);
    EXPECT_EQ(
        dictionary.value("layouts").toList().first().toMap().value("layoutItems").toList().size(), 1);

    // The field is deleted (only marked) and renamed, the rest removed; the dictionary brings
    // the field back instead of adding one, and stores the rest again under their keys.
    ASSERT_TRUE(store.exec("UPDATE field SET is_deleted = 1, name = 'Town' WHERE id = 'CITY'"));
    for (const char* table : {"form_search", "layout", "layout_item"})
        ASSERT_TRUE(store.exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table))));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        auto restored = std::make_shared<legacy::Form>();
        restored->deserializeEntityFromDictionary(dictionary, &db);
        EXPECT_EQ(restored->primaryKey(), u"F");
        EXPECT_EQ(restored->fields().size(), 5);
    });
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'CITY' AND is_deleted = 0 AND "
                          "name = 'City'"),
              1);
    // Still 5: had City been added instead of revived, there would be 6.
    EXPECT_EQ(store.count("SELECT count(*) FROM field"), 5);
    EXPECT_EQ(store.count("SELECT count(*) FROM form WHERE id = 'F'"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM form_search WHERE id = 'S' AND form_id = 'F'"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout WHERE id = 'L' AND form_id = 'F'"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item WHERE id = 'I' AND layout_id = 'L'"), 1);

    // The saved search's OR came through whole.
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto f = form(db);
        ASSERT_TRUE(f);
        f->clearFormSearches();
        const auto searches = f->formSearchesInDatabase(db);
        ASSERT_EQ(searches.size(), 1);
        const auto rules = searches.first()->searchPredicate();
        ASSERT_TRUE(rules);
        EXPECT_EQ(rules->compoundPredicateType(), QVPredicate::OrPredicateType);
        EXPECT_EQ(rules->subpredicates().size(), 2);
    });
}

// The start notice comes during the call, the finish notice later through the event loop, and both
// have to reach observers on the main thread.
TEST_F(LegacyFormPartsTest, RecalculationAnnouncesItselfAroundBackgroundWork)
{
    ASSERT_TRUE(store.addField("SEEN", "F", "Seen", "calc", 9));
    // The formula mentions $now, which selects it for this recalculation, yet a number times 0
    // plus 7 is 7, so the result does not depend on when the test runs.
    ASSERT_TRUE(store.exec("UPDATE field SET formula = '$now*0+7' WHERE id = 'SEEN'"));
    std::shared_ptr<legacy::Form> f;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        f = form(db);
        f->fieldsInDatabase(db);
    });
    ASSERT_TRUE(f);

    QStringList order;
    QList<QThread*> threads;
    auto& center = qv::NotificationCenter::defaultCenter();
    int owner = 0;
    for (const QString& name : {RecordListNotifications::recalculatingFieldFormulas,
                                RecordListNotifications::formulaValuesUpdated})
        center.addObserver(&owner, name, {}, [&](const qv::Notification& n) {
            order.append(n.name);
            threads.append(QThread::currentThread());
        });
    f->updateCalculationsForFieldsWithNowInFormulaWithEnryptionKey({});
    // No events have been processed yet, so just the first notice may have arrived when the call
    // returns.
    ASSERT_EQ(order, QStringList{RecordListNotifications::recalculatingFieldFormulas});
    // Waits about 30 seconds at most, handling events in slices of up to 50 ms; the loop ends as
    // soon as both notices are in.
    QDeadlineTimer guard(30000);
    while (order.size() < 2 && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The callbacks hold references to order and threads, so they must be removed before these
    // locals go away.
    center.removeObserver(&owner);
    EXPECT_EQ(order, (QStringList{RecordListNotifications::recalculatingFieldFormulas,
                                  RecordListNotifications::formulaValuesUpdated}));
    for (QThread* thread : threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'SEEN' AND "
                          "form_entry_id = 'E' AND number_value = 7"),
              1);
}

} // namespace
