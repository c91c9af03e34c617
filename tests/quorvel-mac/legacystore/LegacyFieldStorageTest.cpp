/*
 * Checks what a stored field does to the database and the photo folder when its type changes, its
 * values are read, it is saved or it is deleted. The fixture fills an otherwise empty store with
 * one form, a text field T and a photo field P, plus values, links and files that depend on them.
 * Tests act through Field objects and then check the result with plain SQL and on disk. Triggers
 * that refuse a statement show that a failed change leaves everything as it was.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "TestSupport.h"

#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

class LegacyFieldStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("T", "F", "Note", "text", 1));
        ASSERT_TRUE(store.addField("P", "F", "Face", "photo", 2));
        for (const char* record : {"E1", "E2"})
            ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES (?, 'F')",
                                   {QString::fromLatin1(record)}));
        // Each row stands for a case. V2 is marked deleted, so reading values skips it while a
        // type change must still convert it. PH1 names its file in the text, PH2 has no text, so
        // its file goes by the key as PH2.jpg, and PH3 names a path outside the photo folder.
        ASSERT_TRUE(store.exec(
            "INSERT INTO field_value (id, form_id, form_entry_id, field_id, text_value, "
            "is_deleted, date_modified) VALUES ('V1', 'F', 'E1', 'T', '12', NULL, 1), "
            "('V2', 'F', 'E2', 'T', '7.5', 1, 1), "
            "('PH1', 'F', 'E1', 'P', 'beach.jpg', NULL, 1), ('PH2', 'F', 'E2', 'P', '', NULL, 1), "
            "('PH3', 'F', 'E2', 'P', '../outside.jpg', NULL, 1)"));
        // The layout item, the link row and the link columns of E2 all refer to field P, so
        // deleting it has to deal with more than its own row and its values.
        ASSERT_TRUE(store.exec("INSERT INTO layout_item (id, layout_id, field_id) VALUES "
                               "('I', 'L', 'P')"));
        ASSERT_TRUE(store.exec("INSERT INTO x_field_form_entry (link_from_field_id, "
                               "form_entry_id) VALUES ('P', 'E1')"));
        ASSERT_TRUE(store.exec("UPDATE form_entry SET link_from_field_id = 'P', "
                               "link_from_form_entry_id = 'E1' WHERE id = 'E2'"));
        photos = QVConstants::photosFolderPath();
        QDir().mkpath(photos);
        for (const QString& name : {photos + "/beach.jpg", photos + "/PH2.jpg",
                                    photos + "/../outside.jpg"}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("jpeg");
        }
    }
    void TearDown() override
    {
        // These settings are shared by the whole application, so one left behind would change how
        // later tests delete.
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        defaults.removeObjectForKey("icloud-enabled");
        defaults.removeObjectForKey("cloud-service");
        // This path leads through the photo folder, so the file has to go before the folder itself
        // is removed.
        QFile::remove(photos + "/../outside.jpg");
        QDir(photos).removeRecursively();
    }

    // Loads the forms, then looks for the key among the fields of form F, which must exist. It
    // gives null if no field has that key. Each call replaces the form kept by the fixture, so a
    // field from an earlier call relies on the same form object coming back.
    std::shared_ptr<legacy::Field> field(qv::SQLiteDatabase& db, const QString& key)
    {
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        // Fields refer to their form weakly: the fixture keeps it.
        form = std::dynamic_pointer_cast<legacy::Form>(
            legacy::DBUtils::objectWithPrimaryKey("F", "Form", db));
        for (const auto& f : form->fieldsInDatabase(db)) {
            if (f->primaryKey() == key)
                return f;
        }
        return nullptr;
    }
    // Opens the database itself. Code already inside inDatabase() uses the overload above with the
    // connection it was given.
    std::shared_ptr<legacy::Field> field(const QString& key)
    {
        std::shared_ptr<legacy::Field> found;
        store.inDatabase([&](qv::SQLiteDatabase& db) { found = field(db, key); });
        return found;
    }

    // Members are destroyed in reverse order, so the form is released before the store goes away.
    legacytest::LegacyModelStore store{false};
    std::shared_ptr<legacy::Form> form;
    QString photos;
};

TEST_F(LegacyFieldStorageTest, TypeChangesMoveValuesWithTheTypeInOneTransaction)
{
    const auto note = field("T");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->switchToType("email")); // same value column: only the type changes
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'T' AND "
                          "text_value IS NOT NULL AND date_modified = 1"),
              2);
    EXPECT_EQ(note->type(), u"email");

    // Text and number use different columns, so the values move: '12' becomes 12 in number_value,
    // text_value is emptied and the modification date rises above 1. The switch to email before it
    // left that date alone, because both types use text_value.
    EXPECT_TRUE(note->switchToType("number"));
    EXPECT_EQ(note->type(), u"number");
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'T' AND type = 'number'"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'T' AND text_value "
                          "IS NULL AND number_value IS NOT NULL AND date_modified > 1"),
              2); // the row marked deleted too
    EXPECT_EQ(store.count("SELECT number_value FROM field_value WHERE id = 'V1'"), 12);

    // A failure keeps the old type, in memory and stored, and the values where they were.
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE UPDATE OF type ON field BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    qvtest::ExpectWarning refused("keeps its type");
    // ABORT undoes only the statement that fails. Values already moved in the same transaction
    // would stay moved unless all of it is rolled back, so the values are checked as well as the
    // type.
    EXPECT_FALSE(note->switchToType("text"));
    EXPECT_EQ(note->type(), u"number");
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'T' AND "
                          "number_value IS NOT NULL AND text_value IS NULL"),
              2);

    // Without a type there is no column to move values from, so the switch is refused and the type
    // stays empty.
    auto untyped = std::make_shared<legacy::Field>();
    untyped->setValue("type", QVariant());
    EXPECT_FALSE(untyped->switchToType("number"));
    EXPECT_TRUE(untyped->type().isEmpty());
}

TEST_F(LegacyFieldStorageTest, ValueQueriesAndVersionTwoColumns)
{
    ASSERT_TRUE(store.exec("UPDATE form SET version = 2 WHERE id = 'F'"));
    ASSERT_TRUE(store.exec("CREATE TABLE \"things\" (id TEXT)"));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto note = field(db, "T");
        ASSERT_TRUE(note);
        // Only V1 is counted, as V2 is marked deleted. The reference is kept so that the next call
        // can be shown to return the same list object, even after a row was added.
        auto& values = note->fieldValuesInDatabase(db);
        EXPECT_EQ(values.size(), 1);
        db.executeUpdate("INSERT INTO field_value (id, form_id, form_entry_id, field_id) VALUES "
                         "('V3', 'F', 'E2', 'T')",
                         {});
        EXPECT_EQ(&note->fieldValuesInDatabase(db), &values);
        const auto first = note->fieldValueFor("E1", db);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->primaryKey(), u"V1");
        EXPECT_FALSE(note->fieldValueFor("", db));
        // fieldValuesFor() takes no connection and uses the one set on the field, so that has to
        // be set first.
        note->setDatabase(&db);
        // The key with an apostrophe would end a quoted SQL string early if it were pasted into
        // the query unescaped. For E2 the answer is V3, because V2 is marked deleted.
        const auto byRecord = note->fieldValuesFor({"E1", "E2", "O'Brien"});
        ASSERT_TRUE(byRecord);
        ASSERT_TRUE(byRecord->value("E2"));
        EXPECT_EQ(byRecord->value("E2")->primaryKey(), u"V3");
        // When no record matches, the result is none and not an empty map.
        EXPECT_FALSE(note->fieldValuesFor({"nobody"}));
        EXPECT_EQ(note->fieldValuesForType("text", db)->size(), 2);
        EXPECT_FALSE(note->fieldValuesForType("photo", db));

        ASSERT_EQ(note->form(), form);
        form->setValue("formTableName", "things");
        auto place = std::make_shared<legacy::Field>();
        place->setName("Where");
        place->setType("location");
        place->setFormId("F");
        place->setForm(form);
        ASSERT_TRUE(place->saveChangesInDatabase(db));
        // The second save must not add the columns again; SQLite refuses a column name that
        // exists. A location named "Where" takes two columns, qv_where and qv_where_coords, beside
        // the id the table began with.
        ASSERT_TRUE(place->saveChangesInDatabase(db));
        const auto columns = legacy::DBUtils::rawRowsForSQL("PRAGMA table_info(\"things\")", {}, db);
        QStringList names;
        for (const auto& row : columns.value_or(QList<QVariantMap>{}))
            names.append(row.value("name").toString());
        EXPECT_EQ(names, (QStringList{"id", "qv_where", "qv_where_coords"}));
    });
}

TEST_F(LegacyFieldStorageTest, DeletingAPhotoFieldUnderBothCloudSettings)
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    // A statement that fails keeps every row and every file.
    qvtest::ExpectWarning refused("not deleted");
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE DELETE ON layout_item BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_FALSE(field(db, "P")->deleteFromDatabase(db)); });
    // Files are deleted in the background. Without this wait the file could still exist merely
    // because its deletion had not run yet, and the check would prove nothing.
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_TRUE(QFile::exists(photos + "/beach.jpg"));
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'P'"), 3);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'P'"), 1);
    ASSERT_TRUE(store.exec("DROP TRIGGER refuse"));

    // Cloud copies on Dropbox: files kept, rows marked.
    defaults.setBool(true, "icloud-enabled");
    defaults.setObject("dropbox", "cloud-service");
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_TRUE(field(db, "P")->deleteFromDatabase(db)); });
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_TRUE(QFile::exists(photos + "/beach.jpg"));
    // The three values and the layout item are only marked, but the link from E2 is really
    // cleared, so a later deletion finds no such link left.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'P' AND is_deleted = 1"), 3);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item WHERE is_deleted = 1"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE link_from_field_id IS NOT NULL"), 0);

    // Without cloud copies: the files named by text or key go, nothing outside the folder.
    ASSERT_TRUE(store.exec("UPDATE field SET is_deleted = NULL WHERE id = 'P'"));
    ASSERT_TRUE(store.exec("UPDATE field_value SET is_deleted = NULL WHERE field_id = 'P'"));
    defaults.setBool(false, "icloud-enabled");
    // The objects loaded so far still carry the state from the first deletion. Dropping them makes
    // the field come from the store again, where the marks were just cleared with SQL.
    legacy::FormsController::sharedFormsController().resetAll();
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto photo = std::dynamic_pointer_cast<legacy::Field>(
            legacy::DBUtils::objectWithPrimaryKey("P", "Field", db));
        ASSERT_TRUE(photo);
        EXPECT_TRUE(photo->deleteFromDatabase(db));
    });
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_FALSE(QFile::exists(photos + "/beach.jpg"));
    EXPECT_FALSE(QFile::exists(photos + "/PH2.jpg"));
    EXPECT_TRUE(QFile::exists(photos + "/../outside.jpg"));
    // These counts do not filter on is_deleted, so they require the rows to be gone and not just
    // marked. That includes the layout item, which still had its mark from the deletion before,
    // and PH3, whose file outside the folder stays.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'P'"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM layout_item"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM x_field_form_entry"), 0);
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'P'"), 0);
}

} // namespace
