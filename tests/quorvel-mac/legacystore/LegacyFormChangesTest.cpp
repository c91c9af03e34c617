#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "TestSupport.h"
#include "utilities/SQLiteDatabase.h"

#include <gtest/gtest.h>

namespace {

class LegacyFormChangesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("A", "F", "Amount", "number", 1));
        ASSERT_TRUE(store.addField("C", "F", "Double", "calc", 2));
        ASSERT_TRUE(store.exec("UPDATE field SET formula = '[A]*2' WHERE id = 'C'"));
        ASSERT_TRUE(store.exec("UPDATE form SET sort_field1_id = 'A' WHERE id = 'F'"));
        ASSERT_TRUE(store.exec("INSERT INTO layout (id, form_id, name) VALUES ('L', 'F', 'Card')"));
        ASSERT_TRUE(store.exec("INSERT INTO layout_item (id, layout_id, field_id) VALUES "
                               "('I', 'L', 'A'), ('J', 'L', NULL)"));
        ASSERT_TRUE(store.exec("INSERT INTO form_search (id, form_id, name) VALUES "
                               "('S', 'F', 'Big')"));
    }

    std::shared_ptr<legacy::Form> copyForm()
    {
        std::shared_ptr<legacy::Form> copy;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
            source = std::dynamic_pointer_cast<legacy::Form>(
                legacy::DBUtils::objectWithPrimaryKey("F", "Form", db));
            copy = source->duplicateFormInDatabase(db);
        });
        return copy;
    }

    legacytest::LegacyModelStore store{false};
    std::shared_ptr<legacy::Form> source;
};

TEST_F(LegacyFormChangesTest, CopiesPointAtTheCopiedFields)
{
    const auto copy = copyForm();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), u"Things copy");
    ASSERT_EQ(copy->fields().size(), 2);
    const QString newA = copy->fields().at(0)->primaryKey();
    EXPECT_NE(newA, u"A");
    EXPECT_EQ(copy->fields().at(1)->formula(), "[" + newA + "]*2");
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE form_id = ? AND formula = ?",
                          {copy->primaryKey(), "[" + newA + "]*2"}),
              1);
    EXPECT_EQ(copy->sortField1Id(), newA);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout WHERE form_id = ? AND name = 'Card'",
                          {copy->primaryKey()}),
              1);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item li JOIN layout l ON li.layout_id = "
                          "l.id WHERE l.form_id = ? AND li.field_id = ?",
                          {copy->primaryKey(), newA}),
              1);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item li JOIN layout l ON li.layout_id = "
                          "l.id WHERE l.form_id = ? AND li.field_id IS NULL",
                          {copy->primaryKey()}),
              1);
    EXPECT_EQ(store.count("SELECT count(*) FROM form_search WHERE form_id = ? AND name = 'Big'",
                          {copy->primaryKey()}),
              1);
}

TEST_F(LegacyFormChangesTest, AFailedSaveGivesNoCopy)
{
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE INSERT ON form_search BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    qvtest::ExpectWarning refused("form copy not made");
    EXPECT_FALSE(copyForm());
}

} // namespace

namespace {

TEST_F(LegacyFormChangesTest, DeletingAFormTakesWhatItOwnsAndStopsAtAFailure)
{
    ASSERT_TRUE(store.addForm("OTHER", "Other"));
    ASSERT_TRUE(store.exec("INSERT INTO field (id, form_id, name, type, link_to_form_id) VALUES "
                           "('LINK', 'OTHER', 'Things', 'form', 'F')"));
    ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('E', 'F')"));
    ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                           "number_value) VALUES ('V', 'F', 'E', 'A', 3)"));

    // The second field refuses: the records are gone, the form row stays.
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE DELETE ON field WHEN old.id = 'C' BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    qvtest::ExpectWarning refused("not deleted");
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        source = std::dynamic_pointer_cast<legacy::Form>(
            legacy::DBUtils::objectWithPrimaryKey("F", "Form", db));
        EXPECT_FALSE(source->deleteFromDatabase(db));
    });
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM form WHERE id = 'F'"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'C'"), 1);

    ASSERT_TRUE(store.exec("DROP TRIGGER refuse"));
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_TRUE(source->deleteFromDatabase(db)); });
    EXPECT_EQ(store.count("SELECT count(*) FROM form WHERE id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM form_search WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'LINK' AND link_to_form_id IS NULL"),
              1);
    const auto& forms = legacy::FormsController::sharedFormsController().cachedForms();
    ASSERT_TRUE(forms);
    EXPECT_FALSE(forms->contains(source));
}

} // namespace
