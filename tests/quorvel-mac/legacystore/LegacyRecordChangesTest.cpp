/*
 * Checks what happens to a record's rows, links and files when it is copied, unlinked or deleted,
 * and which values a new record starts with. One fixture builds two linked forms with records and
 * a photo file, and the delete tests extend it with cloud settings. Another holds fields whose
 * defaults follow different rules. The tests call a model method inside inDatabase and then mostly
 * count rows in the tables, so they judge what was written rather than what the objects remember.
 * File removal runs in the background and has to be waited for before a file is looked up.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "TestSupport.h"

#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

// Record E is linked in both ways the store knows. CHILD points to it from its own row, while G1
// and G2 are tied to it by rows of x_field_form_entry. A copy or delete has to deal with each of
// them separately.
class LegacyRecordChangesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addForm("G", "Tags"));
        ASSERT_TRUE(store.addField("T", "F", "Note", "text", 1));
        ASSERT_TRUE(store.addField("P", "F", "Face", "photo", 2));
        ASSERT_TRUE(store.addField("A", "F", "Voice", "audio", 3));
        ASSERT_TRUE(store.addField("M", "F", "Tags", "form", 4));
        // M on form F and R on form G are the two ends of one relation. R names M in
        // link_to_field_id, and the link rows are stored under M, so work that starts from R has
        // to be translated to M.
        ASSERT_TRUE(store.exec("UPDATE field SET link_to_form_type = 'manyToMany', "
                               "link_to_form_id = 'G' WHERE id = 'M'"));
        ASSERT_TRUE(store.addField("R", "G", "Things", "from_form", 1));
        ASSERT_TRUE(store.exec("UPDATE field SET link_to_form_type = 'manyToMany', "
                               "link_to_form_id = 'F', link_to_field_id = 'M' WHERE id = 'R'"));
        ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('E', 'F'), "
                               "('CHILD', 'F'), ('G1', 'G'), ('G2', 'G')"));
        // A direct link lives in these two columns of the child and has no row in the join table.
        ASSERT_TRUE(store.exec("UPDATE form_entry SET link_from_form_entry_id = 'E', "
                               "link_from_field_id = 'M' WHERE id = 'CHILD'"));
        // No value row for the audio field: the copy has to make one.
        ASSERT_TRUE(store.exec(
            "INSERT INTO field_value (id, form_id, form_entry_id, field_id, text_value) VALUES "
            "('VT', 'F', 'E', 'T', 'hello'), ('VP', 'F', 'E', 'P', ''), "
            "('VA', 'F', 'E', 'A', NULL), ('VM', 'F', 'E', 'M', NULL)"));
        // Takes out the audio row again and leaves three values. A test that needs four has to add
        // one or have the code under test create it.
        ASSERT_TRUE(store.exec("DELETE FROM field_value WHERE id = 'VA'"));
        ASSERT_TRUE(store.exec("INSERT INTO x_field_form_entry (link_from_field_id, "
                               "link_from_form_entry_id, link_from_form_id, form_entry_id) VALUES "
                               "('M', 'E', 'F', 'G1'), ('M', 'E', 'F', 'G2')"));
        // Both folders come from the same functions the program uses, so the files written here
        // lie where the code under test looks for them.
        photos = QVConstants::photosFolderPath();
        audio = QVConstants::audioRecordingsFolderPath();
        // The folders live in the test run's private home, shared with earlier tests: start
        // them empty so the files counted are this test's own.
        QDir(photos).removeRecursively();
        QDir(audio).removeRecursively();
        QDir().mkpath(photos);
        QDir().mkpath(audio);
        // A photo file bears the primary key of its value row, here VP, and not the record's key.
        writeFile(photos + "/VP.jpg");
    }
    // These settings belong to the whole process. Left in place, a cloud setting from one delete
    // case would change how the next test deletes.
    void TearDown() override
    {
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        defaults.removeObjectForKey("icloud-enabled");
        defaults.removeObjectForKey("cloud-service");
    }
    // The file is closed when the QFile goes out of scope, so its content is on disk when the
    // helper returns. A failed open ends just this helper, not the calling test.
    static void writeFile(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    // Loads the controller's forms over the same connection before looking up the record. Most
    // callers use the result without checking it, so the key must belong to a stored record.
    std::shared_ptr<legacy::FormEntry> record(const QString& key, qv::SQLiteDatabase& db)
    {
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        return std::dynamic_pointer_cast<legacy::FormEntry>(
            legacy::DBUtils::objectWithPrimaryKey(key, "FormEntry", db));
    }

    legacytest::LegacyModelStore store{false};
    QString photos;
    QString audio;
};

// Copies E from the side that owns the link field, then G1 from the other side. Only the first
// copy involves values and files that the test checks.
TEST_F(LegacyRecordChangesTest, CopyMakesMissingValueRowsLinksAndFiles)
{
    // Declared outside the callback because the checks run after the callback has ended.
    std::shared_ptr<legacy::FormEntry> copy;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        copy = record("E", db)->duplicateFormEntryInDatabase(db);
    });
    ASSERT_TRUE(copy);
    const QString key = copy->primaryKey();
    // The source got an empty audio row, and the copy a copy of each of the four.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'E' AND "
                          "field_id = 'A'"),
              1);
    // One row for each of the fields T, P, A and M. The source had three rows, so the fourth
    // exists only because the copy creates the audio value.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = ?", {key}), 4);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = ? AND "
                          "field_id = 'T' AND text_value = 'hello'",
                          {key}),
              1);
    // The values are also read through the copy itself, over the connection it remembers, and must
    // agree with the count in the table.
    EXPECT_EQ(copy->fieldValuesInDatabase(*copy->database()).size(), 4);
    // The copy gets its own two link rows to the same tags. The tags themselves are not
    // duplicated.
    EXPECT_EQ(store.count("SELECT count(*) FROM x_field_form_entry WHERE link_from_field_id = "
                          "'M' AND link_from_form_entry_id = ? AND link_from_form_id = 'F' AND "
                          "form_entry_id IN ('G1', 'G2')",
                          {key}),
              2);
    const auto copiedPhoto = store.count(
        "SELECT count(*) FROM field_value WHERE form_entry_id = ? AND field_id = 'P'", {key});
    EXPECT_EQ(copiedPhoto, 1);
    // VP.jpg and the file of the copied value make two. The number would stay at one if the copy
    // shared the source's file.
    QStringList jpgs = QDir(photos).entryList({"*.jpg"}, QDir::Files);
    EXPECT_EQ(jpgs.size(), 2) << jpgs.join(",").toStdString();
    // No file with the .copying ending may be left behind once the copy is done.
    EXPECT_TRUE(QDir(photos).entryList({"*.copying"}, QDir::Files).isEmpty());

    // From the reverse side: a tag record copied keeps its links to the things.
    std::shared_ptr<legacy::FormEntry> tagCopy;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // G1 stands in the form_entry_id column of the link row. Its copy must take that place in
        // a new row, with E still on the linking side.
        tagCopy = record("G1", db)->duplicateFormEntryInDatabase(db);
    });
    ASSERT_TRUE(tagCopy);
    EXPECT_EQ(store.count("SELECT count(*) FROM x_field_form_entry WHERE link_from_field_id = "
                          "'M' AND link_from_form_entry_id = 'E' AND link_from_form_id = 'F' "
                          "AND form_entry_id = ?",
                          {tagCopy->primaryKey()}),
              1);
}

// Each call removes one of the two link rows, the first through field M and the second through its
// reverse R.
TEST_F(LegacyRecordChangesTest, RemovingOneLinkFromEitherSide)
{
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        const auto thing = record("E", db);
        const auto tag = record("G1", db);
        const auto forward = std::dynamic_pointer_cast<legacy::Field>(
            legacy::DBUtils::objectWithPrimaryKey("M", "Field", db));
        const auto reverse = std::dynamic_pointer_cast<legacy::Field>(
            legacy::DBUtils::objectWithPrimaryKey("R", "Field", db));
        // The tag is the receiver, and the record that links to it is passed along with the owning
        // field. This matches the stored row directly: field M, linking record E, linked record
        // G1.
        EXPECT_TRUE(tag->removeFromLinkedForm(nullptr, thing, forward, db));
        // Here the roles are swapped: E is the receiver, G2 the other record and R the field. No
        // row is stored under R, so the call has to find the row under M with E as the linking
        // record.
        EXPECT_TRUE(thing->removeFromLinkedForm(nullptr, record("G2", db), reverse, db));
    });
    // An empty table shows that both directions worked; either call failing to find its row would
    // leave a count of one.
    EXPECT_EQ(store.count("SELECT count(*) FROM x_field_form_entry"), 0);
}

// One combination of cloud settings with the outcome expected for the photo file and the value
// rows. The two outcomes are separate because they do not always go together.
struct RecordDeleteCase
{
    // Becomes part of the test's name, so it must be unique and hold letters and digits only, as
    // GoogleTest requires.
    const char* name;
    bool cloud;
    const char* service;
    bool photoKept;
    // True when the value rows stay with is_deleted set, false when they are removed from the
    // table.
    bool rowsMarked;
};

// Takes over the whole fixture, so each case starts with freshly stored records and ends with the
// settings cleared.
class LegacyRecordDeleteTest : public LegacyRecordChangesTest,
                               public ::testing::WithParamInterface<RecordDeleteCase>
{
};

TEST_P(LegacyRecordDeleteTest, DeletesRowsAndFilesByTheCloudSettings)
{
    const auto& row = GetParam();
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    // The settings have to be in place before the delete, which decides by them what to do with
    // rows and files.
    defaults.setBool(row.cloud, "icloud-enabled");
    defaults.setObject(QString::fromLatin1(row.service), "cloud-service");
    // Puts back the audio row that the fixture took out. The record then has four values, and the
    // file written next belongs to one of them.
    ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id) "
                           "VALUES ('VA', 'F', 'E', 'A')"));
    writeFile(audio + "/VA.caf");
    store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_TRUE(record("E", db)->deleteFromDatabase(db)); });
    // Files are deleted in the background. Without this wait the checks below could run before a
    // file is gone, or pass for a kept file that is about to go.
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_EQ(QFile::exists(photos + "/VP.jpg"), row.photoKept);
    // The audio file goes in each of the three cases, even where the photo is kept.
    EXPECT_FALSE(QFile::exists(audio + "/VA.caf"));
    // Deleting a record does not delete its child. The child stays as a record of its own, with
    // both link columns cleared.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE id = 'CHILD' AND "
                          "link_from_form_entry_id IS NULL AND link_from_field_id IS NULL"),
              1);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'E'"),
              row.rowsMarked ? 4 : 0);
    // Together with the count above this shows that all four rows carry the mark, and not just
    // some of them.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'E' AND "
                          "is_deleted = 1"),
              row.rowsMarked ? 4 : 0);
}

// With the cloud off, rows and photo are removed. With the cloud on the rows are only marked, and
// the photo is kept when the service is "dropbox" but deleted when no service is named.
INSTANTIATE_TEST_SUITE_P(
    Settings, LegacyRecordDeleteTest,
    ::testing::Values(RecordDeleteCase{"Local", false, "", false, false},
                      RecordDeleteCase{"CloudDropbox", true, "dropbox", true, true},
                      RecordDeleteCase{"CloudOnly", true, "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Makes one statement of the delete fail, checks that nothing has changed, then lifts the obstacle
// and deletes the same record.
TEST_F(LegacyRecordChangesTest, AFailedDeleteKeepsEveryRowAndFile)
{
    // RAISE(ABORT) makes SQLite fail the statement that deletes a link row, but by itself undoes
    // just that statement. Anything the delete changed before it has to be rolled back by the
    // delete.
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE DELETE ON x_field_form_entry BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    // E now also stands on the linked side of a row, so it takes part in links from both ends.
    ASSERT_TRUE(store.exec("INSERT INTO x_field_form_entry (link_from_field_id, "
                           "link_from_form_entry_id, form_entry_id) VALUES ('M', 'G1', 'E')"));
    // The photo value names a file two levels above the photo folder. With VT, VP and VM it brings
    // the record to four values.
    ASSERT_TRUE(store.exec("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                           "text_value) VALUES ('OUT', 'F', 'E', 'P', '../../escape.jpg')"));
    // The same relative path resolved from the photo folder, so the file created here is exactly
    // the one the stored name points to.
    const QString outside = QDir(photos + "/../..").absoluteFilePath("escape.jpg");
    writeFile(outside);
    {
        // The inner block limits both expected warnings to this one delete. The warning about the
        // path appears although the delete fails, so the file names are looked at in the failing
        // run too.
        qvtest::ExpectWarning refused("not deleted");
        qvtest::ExpectWarning escaped("outside its folder");
        store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_FALSE(record("E", db)->deleteFromDatabase(db)); });
    }
    // Waiting matters here as well: a deletion queued by mistake would otherwise escape the check
    // that follows.
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    EXPECT_TRUE(QFile::exists(photos + "/VP.jpg"));
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE id = 'E'"), 1);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE form_entry_id = 'E'"), 4);
    // The child must still be linked to E. Clearing its link columns is part of the same delete
    // and has to be undone with the rest.
    EXPECT_EQ(store.count("SELECT count(*) FROM form_entry WHERE link_from_form_entry_id = 'E'"), 1);

    // Once the statements go through, a stored name leading out of the folder is never followed.
    ASSERT_TRUE(store.exec("DROP TRIGGER refuse"));
    {
        qvtest::ExpectWarning escaped("outside its folder");
        store.inDatabase([&](qv::SQLiteDatabase& db) { EXPECT_TRUE(record("E", db)->deleteFromDatabase(db)); });
    }
    legacy::AsyncFileDeleter::shared().waitForPendingDeletions();
    // The ordinary photo is gone, so this delete did remove files and the surviving file outside
    // was left alone on purpose, not because nothing ran.
    EXPECT_FALSE(QFile::exists(photos + "/VP.jpg"));
    EXPECT_TRUE(QFile::exists(outside));
    // This file lies outside the folders that SetUp empties, so the test has to remove it itself.
    QFile::remove(outside);
}

// Each field stands for one rule about defaults: a counter, a date word that is understood, one
// that is not, a locked text, a check mark and a rating without any default.
class LegacyDefaultValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        ASSERT_TRUE(store.addForm("F", "Things"));
        ASSERT_TRUE(store.addField("N", "F", "Number", "number", 1));
        ASSERT_TRUE(store.exec("UPDATE field SET auto_increment = 1, increment_amount = 1, "
                               "default_value = '5' WHERE id = 'N'"));
        ASSERT_TRUE(store.addField("D", "F", "Day", "date", 2));
        ASSERT_TRUE(store.exec("UPDATE field SET default_value = 'now' WHERE id = 'D'"));
        ASSERT_TRUE(store.addField("D2", "F", "Other day", "date", 3));
        ASSERT_TRUE(store.exec("UPDATE field SET default_value = 'tomorrow' WHERE id = 'D2'"));
        ASSERT_TRUE(store.addField("S", "F", "Secret", "text", 4));
        ASSERT_TRUE(store.exec("UPDATE field SET default_value = 'pin 1234', is_locked = 1 "
                               "WHERE id = 'S'"));
        ASSERT_TRUE(store.addField("C", "F", "Done", "check_mark", 5));
        ASSERT_TRUE(store.exec("UPDATE field SET default_value = '1' WHERE id = 'C'"));
        // No default and no maximum are stored for the rating; the maximum is filled in while the
        // defaults are set up.
        ASSERT_TRUE(store.addField("R", "F", "Stars", "rating", 6));
    }
    // Returns a record that exists in memory and has neither a key nor a row yet. The forms are
    // loaded first, and the form key ties the record to the fields of F.
    std::shared_ptr<legacy::FormEntry> newRecord()
    {
        auto entry = std::make_shared<legacy::FormEntry>();
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
            entry->setFormId("F");
        });
        return entry;
    }
    legacytest::LegacyModelStore store{false};
};

TEST_F(LegacyDefaultValuesTest, DefaultsByTypeAndAutoIncrement)
{
    const auto entry = newRecord();
    entry->setupDefaultValuesWithEncryptionKey({});
    // Setting up the defaults also gives the new record its key, without a separate save by the
    // caller.
    ASSERT_FALSE(entry->primaryKey().isEmpty());
    // The counter is raised before it is used: the stored 5 becomes 6, and 6 is both written back
    // to the field and given to the record.
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'N' AND default_value = '6'"), 1);
    // Adding 0 makes SQLite compare numbers, so the check holds whether the column contains 6 or
    // the text '6'.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'N' AND "
                          "form_entry_id = ? AND number_value + 0 = 6",
                          {entry->primaryKey()}),
              1);
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'C' AND "
                          "boolean_value = 1"),
              1);
    // An unknown date word still produces a value row, but with no date in it.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'D2' AND "
                          "date_value IS NULL"),
              1);
    // The 5 is written to the field itself, so it applies to the form and not just to this record.
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'R' AND maximum_value = 5"), 1);
    std::shared_ptr<legacy::FieldValue> day;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        // Looking up a key that is not in the map gives a null pointer, which the assertion after
        // the callback catches.
        day = entry->fieldValuesKeyedByFieldIdInDatabase(db).value("D");
    });
    ASSERT_TRUE(day);
    // For a plain date field "now" means the start of today in local time. The hour and minute of
    // the moment are dropped.
    EXPECT_EQ(day->dateValue().toLocalTime(), QDate::currentDate().startOfDay());

    // The next record takes the next number.
    const auto second = newRecord();
    // The second record starts from the value the first one wrote back, so 6 becomes 7.
    second->setupDefaultValuesWithEncryptionKey({});
    EXPECT_EQ(store.count("SELECT count(*) FROM field WHERE id = 'N' AND default_value = '7'"), 1);
}

// Sets up the locked field S twice, first without a key and then with one, and looks at what
// reaches the store.
TEST_F(LegacyDefaultValuesTest, ALockedDefaultIsNeverStoredInClear)
{
    const auto unkeyed = newRecord();
    unkeyed->setupDefaultValuesWithEncryptionKey({});
    // With no key the text cannot be encrypted, so the row is stored with no text at all instead
    // of the readable default.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE field_id = 'S' AND "
                          "form_entry_id = ? AND text_value IS NULL",
                          {unkeyed->primaryKey()}),
              1);

    const auto keyed = newRecord();
    keyed->setupDefaultValuesWithEncryptionKey("master");
    std::shared_ptr<legacy::FieldValue> secret;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        secret = keyed->fieldValuesKeyedByFieldIdInDatabase(db).value("S");
    });
    ASSERT_TRUE(secret);
    // Not empty and not the plain text: the value was stored in encrypted form. Reading it with
    // the same key must give back the original default.
    EXPECT_FALSE(secret->textValue().isEmpty());
    EXPECT_NE(secret->textValue(), u"pin 1234");
    EXPECT_EQ(secret->decryptedValueForKey("textValue", "master"), u"pin 1234");
}

TEST_F(LegacyDefaultValuesTest, AlertCountsAndDueAlerts)
{
    struct Step
    {
        // An invalid QVariant stands for a record that has no count stored, which is treated as
        // zero.
        QVariant start;
        bool increase;
        qlonglong by;
        qlonglong expected;
    };
    // A decrease stops at zero: 2 - 3 gives 0, and no count less 1 gives 0 as well, while 4 - 1
    // gives 3. An increase starts from zero if there is no count, so adding 2 gives 2.
    const Step steps[] = {{2, false, 3, 0}, {QVariant(), false, 1, 0}, {4, false, 1, 3},
                          {QVariant(), true, 2, 2}, {1, true, 2, 3}};
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        for (const Step& step : steps) {
            auto entry = std::make_shared<legacy::FormEntry>();
            entry->setFormId("F");
            entry->setValue("alertCount", step.start);
            if (step.increase)
                entry->increaseAlertCountBy(step.by, db);
            else
                entry->decreaseAlertCountBy(step.by, db);
            EXPECT_EQ(entry->alertCount(), step.expected);
            // The records are new and were never saved by the test. A key here shows that changing
            // the count saves the record.
            EXPECT_FALSE(entry->primaryKey().isEmpty());
        }
    });

    ASSERT_TRUE(store.addField("W", "F", "When", "date_time", 7));
    ASSERT_TRUE(store.exec("INSERT INTO form_entry (id, form_id) VALUES ('E', 'F')"));
    // A date of 1000 seconds after the start of 1970 is long past, so the alert is due. This value
    // carries the number 2, which the next one lacks.
    ASSERT_TRUE(store.exec(
        "INSERT INTO field_value (id, form_id, form_entry_id, field_id, date_value, enable_alert, "
        "number_value) VALUES ('REPEATS', 'F', 'E', 'W', 1000, 1, '2')"));
    ASSERT_TRUE(store.addField("W2", "F", "Once", "date_time", 8));
    ASSERT_TRUE(store.exec(
        "INSERT INTO field_value (id, form_id, form_entry_id, field_id, date_value, enable_alert, "
        "number_value) VALUES ('ONCE', 'F', 'E', 'W2', 1000, 1, NULL)"));
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        legacy::FormsController::sharedFormsController().allFormsInDatabase(db);
        std::dynamic_pointer_cast<legacy::FormEntry>(
            legacy::DBUtils::objectWithPrimaryKey("E", "FormEntry", db))
            ->updateAlertStatusIfNeeded(db);
    });
    // A due alert stays switched on if its value has a number and is switched off if it has none.
    // The number is what separates the two rows, apart from their keys and fields.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE id = 'REPEATS' AND "
                          "enable_alert = 1"),
              1);
    // Either 0 or no value at all counts as switched off, so the check does not depend on which
    // one is written.
    EXPECT_EQ(store.count("SELECT count(*) FROM field_value WHERE id = 'ONCE' AND "
                          "(enable_alert = 0 OR enable_alert IS NULL)"),
              1);
}

} // namespace
