/*
 * Checks in the database what duplicating a form, deleting it and removing the child records of
 * one link leave behind. The fixture builds form F with plain SQL; the tests then act on it
 * through legacy::Form objects, loaded with the help of the shared FormsController and DBUtils,
 * and read the tables back with counting queries. Triggers named refuse make a chosen statement
 * fail and show what survives: a failed form delete keeps the steps already done, whereas a failed
 * delete of linked records leaves its rows and files in place.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "TestSupport.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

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

    // Duplicates F within one inDatabase block and returns the copy, or null if none was made. The
    // loaded original stays in source for later use.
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

    // The tests count on starting from their own rows: one of them expects layout_item to be empty
    // once F is gone.
    legacytest::LegacyModelStore store{false};
    std::shared_ptr<legacy::Form> source;
};

TEST_F(LegacyFormChangesTest, CopiesPointAtTheCopiedFields)
{
    const auto copy = copyForm();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), u"Things copy");
    ASSERT_EQ(copy->fields().size(), 2);
    // Position 0 holds the copy of A because A has sort_order 1 and C has 2. If the new key were
    // K, the copied formula would have to read [K]*2, both in the object and in its row.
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

// A failure while storing the saved search must give null, so that the caller is not handed a
// partly stored form.
TEST_F(LegacyFormChangesTest, AFailedSaveGivesNoCopy)
{
    // The trigger aborts the insert of the copied search. SetUp has stored S already, so the
    // original is not affected.
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE INSERT ON form_search BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    qvtest::ExpectWarning refused("form copy not made");
    EXPECT_FALSE(copyForm());
}

} // namespace

namespace {

// Deletion runs in steps that are not undone together. The first try fails at field C after the
// records are gone, and the form row has to remain so that a second try on the same object can
// finish the job.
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

    // With the trigger gone, the retry starts from a state where the records are already deleted,
    // so finding nothing to remove there must not count as a failure.
    ASSERT_TRUE(store.exec("DROP TRIGGER refuse"));
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_TRUE(source->deleteFromDatabase(db)); });
    EXPECT_EQ(store.count("SELECT count(*) FROM form WHERE id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM form_search WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout WHERE form_id = 'F'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'LINK' AND link_to_form_id IS NULL"),
              1);
    // The deleted form must also leave the controller's list, or later readers would still be
    // given it.
    const auto& forms = legacy::FormsController::sharedFormsController().cachedForms();
    ASSERT_TRUE(forms);
    EXPECT_FALSE(forms->contains(source));
}

} // namespace

namespace {

// Deleting the records of one to-many link: only that record's children go (marked with cloud
// copies, removed otherwise), their photo files go unless cloud copies keep media files, and
// the form's count follows. A failing statement keeps every row and file.
TEST_F(LegacyFormChangesTest, DeletingOneLinksRecordsTakesOnlyItsChildren)
{
    ASSERT_TRUE(store.addField("P", "F", "Face", "photo", 3));
    ASSERT_TRUE(store.addForm("G", "Owners"));
    ASSERT_TRUE(store.addField("TM", "G", "Parts", "form", 0));
    ASSERT_TRUE(store.exec("UPDATE field SET link_to_form_type = 'toMany', link_to_form_id = 'F' "
                           "WHERE id = 'TM'"));
    ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('O', 'G')"));
    const QString photos = QVConstants::photosFolderPath();
    QDir().mkpath(photos);
    // Adds two records to F, with a photo value, a full-text row and a file apiece. child hangs on
    // record O through link TM; other has no link and must survive. A file is named after its
    // value, so child K0 has value VK0 and file VK0.jpg.
    const auto addRecords = [&](const QString& child, const QString& other) {
        EXPECT_TRUE(store.exec("INSERT INTO form_entry (id, form_id, link_from_form_entry_id, "
                               "link_from_field_id) VALUES (?, 'F', 'O', 'TM'), (?, 'F', NULL, NULL)",
                               {child, other}));
        EXPECT_TRUE(store.exec(
            "INSERT INTO field_value (id, form_id, form_entry_id, field_id, link_from_form_entry_id, "
            "link_from_field_id) VALUES (?, 'F', ?, 'P', 'O', 'TM'), (?, 'F', ?, 'P', NULL, NULL)",
            {"V" + child, child, "V" + other, other}));
        EXPECT_TRUE(store.exec("INSERT INTO field_value_fts3 (id, field_id, form_id, "
                               "form_entry_id, text_value) VALUES (?, 'P', 'F', ?, 'x'), "
                               "(?, 'P', 'F', ?, 'x')",
                               {"V" + child, child, "V" + other, other}));
        for (const QString& key : {child, other}) {
            QFile file(photos + "/V" + key + ".jpg");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("jpg");
        }
    };
    // Loads form, owner and link, deletes the link's children and returns the form's verdict.
    // Photo files are removed asynchronously, so it waits for the pending deletions; without that
    // the file checks could run too early.
    const auto deleteChildren = [&] {
        bool ok = false;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            auto& controller = legacy::FormsController::sharedFormsController();
            controller.allFormsInDatabase(db);
            const auto form = controller.formWithId("F");
            form->fieldsInDatabase(db);
            const auto owner = std::dynamic_pointer_cast<legacy::FormEntry>(
                legacy::DBUtils::objectWithPrimaryKey("O", "FormEntry", db));
            const auto link = std::dynamic_pointer_cast<legacy::Field>(
                legacy::DBUtils::objectWithPrimaryKey("TM", "Field", db));
            ok = form->deleteFormEntriesLinkedFromFormEntry(owner, link, db);
        });
        legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
        return ok;
    };

    struct Row
    {
        bool cloud;
        const char* service;
        bool filesGo;
    };
    // Without cloud copies the rows and the file go. With them the record is marked as deleted,
    // and the file stays for dropbox but goes for icloud.
    const Row rows[] = {{false, "", true}, {true, "dropbox", false}, {true, "icloud", true}};
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(round);
        const QString child = QStringLiteral("K%1").arg(round);
        const QString other = QStringLiteral("L%1").arg(round);
        ++round;
        defaults.setBool(row.cloud, "icloud-enabled");
        defaults.setObject(QString::fromLatin1(row.service), "cloud-service");
        addRecords(child, other);
        ASSERT_TRUE(deleteChildren());
        EXPECT_EQ(store.count(row.cloud ? "SELECT count(*) FROM form_entry WHERE id = ? AND "
                                          "is_deleted = 1"
                                        : "SELECT count(*) FROM form_entry WHERE id = ?",
                              {child}),
                  row.cloud ? 1 : 0);
        EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE id = ? AND is_deleted IS "
                              "NULL",
                              {other}),
                  1);
        // The full-text row of the child goes in both modes, even where the record itself is kept
        // and marked.
        EXPECT_EQ(store.count("SELECT count(*) FROM field_value_fts3 WHERE form_entry_id = ?",
                              {child}),
                  0);
        EXPECT_EQ(store.count("SELECT count(*) FROM field_value_fts3 WHERE form_entry_id = ?",
                              {other}),
                  1);
        EXPECT_EQ(QFile::exists(photos + "/V" + child + ".jpg"), !row.filesGo);
        EXPECT_TRUE(QFile::exists(photos + "/V" + other + ".jpg"));
        // Surviving records add up over the rounds: 1 after the first, 2 after the second and 3
        // after the third. The marked K1 and K2 stay in the table but must not be counted.
        EXPECT_EQ(store.count("SELECT record_count FROM form WHERE id = 'F'"),
                  store.count("SELECT count(*) FROM form_entry WHERE form_id = 'F' AND "
                              "(is_deleted IS NULL OR is_deleted <> 1)"));
    }

    // Cloud copies are off again, so the records would be deleted outright and the DELETE trigger
    // below gets to fire. Marking them would be an update, which the trigger does not see.
    defaults.setBool(false, "icloud-enabled");
    defaults.removeObjectForKey("cloud-service");
    addRecords("KX", "LX");
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE DELETE ON form_entry BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    {
        qvtest::ExpectWarning refused("not deleted");
        EXPECT_FALSE(deleteChildren());
    }
    // The trigger blocks form_entry alone, yet the value row and the photo have to survive too: a
    // file must not go while its row remains.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'KX'"), 1);
    EXPECT_TRUE(QFile::exists(photos + "/VKX.jpg"));
    defaults.removeObjectForKey("icloud-enabled");
}

} // namespace
